/*
 * Shows a folder's items as a sortable tree table with size, share, kind and date columns. The
 * free functions at the top hold the rules for sorting, widths and texts; the model turns a node
 * tree into rows and builds nested ones when they are first asked for; the view joins the model to
 * a tree widget and translates clicks and keys into selection callbacks and node actions. Nodes
 * are matched by id, which is how selection and expansion carry over when the root is replaced.
 * Two flags mark changes the view makes itself, so that they are not taken for the person's.
 */
#include "ui/charts/DiskListView.h"

#include "config/Formatting.h"
#include "model/DragToken.h"
#include "model/ParallelSort.h"
#include "model/RunningAppHold.h"
#include "rules/KindIndexer.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/nodes/NodeContextMenu.h"
#include "ui/nodes/NodeSymbol.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <numeric>

namespace brackwyn {

namespace DiskList {

namespace {

// Sizes and dates read once into one small flat row per item, signed so
// that every key sorts ascending; the index ends each row, which keeps
// equal items in their folder order without a stable sort.
template <std::size_t N>
void sortByNumbers(const std::vector<DiskNode>& nodes, const std::vector<SortKey>& keys,
                   std::vector<std::size_t>& indices)
{
    // N is the number of values compared per row. With no numeric key the values stay 0 and the
    // index alone decides, which gives the folder's own order.
    struct Entry {
        std::array<std::int64_t, N> values{};
        std::uint32_t index = 0;
    };
    std::vector<Entry> entries(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        Entry& entry = entries[i];
        entry.index = static_cast<std::uint32_t>(i);
        // Descending by size, 5 and 9 are stored as -6 and -10, so the 9 comes first in an
        // ascending compare. Keys beyond N are passed over.
        for (std::size_t k = 0; k < keys.size() && k < N; ++k) {
            const std::int64_t value = keys[k].column == Column::size
                                           ? nodes[i].size()
                                           : nodes[i].modifiedDate().time_since_epoch().count();
            // ~v orders exactly opposite to v, without overflow.
            entry.values[k] = keys[k].order == Qt::AscendingOrder ? value : ~value;
        }
    }
    ParallelWork::parallelSort(entries, [](const Entry& a, const Entry& b) {
        // Arrays compare from the front, so the second key counts only where the first is equal.
        if (a.values != b.values) return a.values < b.values;
        return a.index < b.index;
    });
    for (std::size_t i = 0; i < entries.size(); ++i) indices[i] = entries[i].index;
}

}  // namespace

// One key to begin with. afterClick never takes the last key away, and the view relies on that
// when it reads the front of the order.
SortOrder initialSortOrder() { return {SortKey{Column::size, Qt::DescendingOrder}}; }

bool isSortable(Column column) { return column == Column::name || column == Column::size || column == Column::modified; }

// Puts the clicked column first and keeps the other keys behind it in their old rank, one key per
// column. From Size descending, a click on Name gives Name ascending, then Size descending: files
// of equal name stay largest first. A column that cannot sort leaves the order as it was.
SortOrder afterClick(const SortOrder& current, Column column, Qt::SortOrder order)
{
    if (!isSortable(column)) return current;
    SortOrder next{SortKey{column, order}};
    for (const SortKey& key : current)
        if (key.column != column) next.push_back(key);
    return next;
}

const ColumnSpec& columnSpec(Column column)
{
    // Found by the enum's value, so the entries must stand in the order of Column. A maximum of 0
    // means no upper limit.
    static const ColumnSpec specs[columnCount] = {{"Name", 200, 340, 0},
                                                  {"Size", 70, 90, 120},
                                                  {"Share", 60, 110, 180},
                                                  {"Kind", 60, 80, 110},
                                                  {"Modified", 90, 110, 140}};
    return specs[static_cast<int>(column)];
}

// Shares the available width out in three steps: leave out columns until the minimums fit, shrink
// the remaining ones towards their minimums, and give Name what is left. A width of 0 in the
// result means the column is left out. With 400 available, the ideal widths chosen and a size text
// of 80, the minimums add up to 490; without Share they need 430, without Kind 370, so Modified
// stays and Name gets 200.
std::array<int, columnCount> fittedWidths(int available, const std::array<int, columnCount>& chosen, int sizeWidth)
{
    const auto index = [](Column c) { return static_cast<int>(c); };
    const int size = index(Column::size);
    // Size never goes below its widest text, even where the table of specs would allow less.
    const auto minimum = [&](int c) {
        const int spec = columnSpec(static_cast<Column>(c)).minimum;
        return c == size ? std::max(spec, sizeWidth) : spec;
    };
    std::array<int, columnCount> widths{};
    for (int c = 0; c < columnCount; ++c) widths[c] = clampedWidth(static_cast<Column>(c), chosen[c]);
    // Applied after the clamp, so a large font can push Size past its maximum rather than cut its
    // numbers.
    widths[size] = std::max(widths[size], minimum(size));
    // Nothing to fit into yet; the chosen widths are returned within their limits and no column is
    // left out.
    if (available <= 0) return widths;
    const auto sumOf = [&](auto&& width) {
        int sum = 0;
        for (int c = 0; c < columnCount; ++c) sum += width(c);
        return sum;
    };
    // Columns left out first, least missed first, until the minimums fit.
    for (const Column dropped : {Column::share, Column::kind, Column::modified}) {
        // A column already left out counts as 0 here. Name and Size are not among the candidates,
        // so they remain however narrow the table is.
        if (sumOf([&](int c) { return widths[c] ? minimum(c) : 0; }) <= available) break;
        widths[index(dropped)] = 0;
    }
    const int name = index(Column::name);
    int others = sumOf([&](int c) { return c == name ? 0 : widths[c]; });
    // How far the others must shrink for Name to reach its minimum; zero or less means there is
    // room. At 500 with the ideal widths and a size text of 80 it is 200 + 390 - 500 = 90: Share
    // gives 50, then Kind and Modified 20 each.
    int shortfall = minimum(name) + others - available;
    // The others give back what they have above their minimums, the widest
    // spare first.
    while (shortfall > 0) {
        int widest = -1;
        for (int c = 0; c < columnCount; ++c)
            if (c != name && widths[c] > 0 && widths[c] > minimum(c) &&
                (widest < 0 || widths[c] - minimum(c) > widths[widest] - minimum(widest)))
                widest = c;
        // No spare is left. Name still keeps its minimum, so the columns together may be wider
        // than the table.
        if (widest < 0) break;
        const int give = std::min(shortfall, widths[widest] - minimum(widest));
        widths[widest] -= give;
        others -= give;
        shortfall -= give;
    }
    widths[name] = std::max(minimum(name), available - others);
    return widths;
}

int sizeColumnWidth(const QFont& font, const QStyle* style, const QWidget* widget)
{
    // The widest of the byte texts: three digits and two decimals before
    // a unit, or three digits of bytes, in the widest digit of the font.
    const QFontMetrics metrics(font);
    // Digits need not be equally wide in a proportional font, so the widest one stands in for each
    // digit of the sample texts.
    QChar digit = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d)
        if (metrics.horizontalAdvance(QLatin1Char(d)) > metrics.horizontalAdvance(digit)) digit = QLatin1Char(d);
    const QString whole(3, digit);
    int widest = metrics.horizontalAdvance(whole + QStringLiteral(" bytes"));
    for (const char* unit : {"KB", "MB", "GB", "TB"})
        widest = std::max(widest, metrics.horizontalAdvance(whole + QLatin1Char('.') + QString(2, digit) +
                                                            QLatin1Char(' ') + QLatin1String(unit)));
    // An item view insets its text by this margin on both sides, hence the doubling below.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // A pixel for the fractions the cell's layout rounds.
    return widest + 2 * margin + 1;
}

// Brings a width within the column's limits: 300 for Size becomes 120, 40 becomes 70. Name has no
// maximum and keeps 300.
int clampedWidth(Column column, int width)
{
    const ColumnSpec& spec = columnSpec(column);
    width = std::max(width, spec.minimum);
    if (spec.maximum > 0) width = std::min(width, spec.maximum);
    return width;
}

// Makes one collation key per node, in the order of the nodes, so that entry i belongs to node i.
// Comparing ready keys spares the sort a full collation at each compare.
std::vector<QCollatorSortKey> nameKeys(const std::vector<DiskNode>& nodes)
{
    // The C locale's collator compares code points and ignores numeric
    // mode; names then sort as in English.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    // A collator per thread: one shared collator is not safe to use from
    // several at once.
    const std::size_t parts = ParallelWork::threadsFor(nodes.size());
    std::vector<std::vector<QCollatorSortKey>> pieces(parts);
    ParallelWork::forEachPart(nodes.size(), parts, [&](std::size_t part, std::size_t begin, std::size_t end) {
        QCollator collator(locale);
        // Runs of digits compare as numbers: "file 2" sorts before "file 10".
        collator.setNumericMode(true);
        // Each part writes to a vector of its own, so the threads need no lock.
        std::vector<QCollatorSortKey>& keys = pieces[part];
        keys.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) keys.push_back(collator.sortKey(displayText(nodes[i].name())));
    });
    if (pieces.size() == 1) return std::move(pieces.front());
    std::vector<QCollatorSortKey> keys;
    keys.reserve(nodes.size());
    // Joined in part order, which puts the keys back in step with the nodes.
    for (auto& piece : pieces) std::move(piece.begin(), piece.end(), std::back_inserter(keys));
    return keys;
}

// Returns child indices in display order: entry i names the node for row i. Without name keys, a
// Name key in the order is passed over and the numbers decide.
std::vector<std::size_t> sortedIndices(const std::vector<DiskNode>& nodes, const SortOrder& order,
                                       const std::vector<QCollatorSortKey>* keys)
{
    std::vector<std::size_t> indices(nodes.size());
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    const bool byName = keys && std::any_of(order.begin(), order.end(),
                                            [](const SortKey& key) { return key.column == Column::name; });
    if (!byName) {
        // Size and Modified are the two numeric columns and afterClick keeps one key for each, so
        // two values per row are enough.
        std::vector<SortKey> numeric;
        for (const SortKey& key : order)
            if (key.column == Column::size || key.column == Column::modified) numeric.push_back(key);
        if (numeric.size() <= 1)
            sortByNumbers<1>(nodes, numeric, indices);
        else
            sortByNumbers<2>(nodes, numeric, indices);
        return indices;
    }
    // Each item's key and numbers side by side, so a compare touches one
    // entry and its key; the index last keeps equal items in folder order.
    struct Entry {
        const QCollatorSortKey* key;
        std::int64_t size;
        std::int64_t modified;
        std::uint32_t index;
    };
    // The entries point into the caller's keys, which must number at least as many as the nodes
    // and stay in place during the sort.
    std::vector<Entry> entries(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        entries[i] = Entry{&(*keys)[i], nodes[i].size(), nodes[i].modifiedDate().time_since_epoch().count(),
                           static_cast<std::uint32_t>(i)};
    // Columns without an order are dropped here, which lets the compare treat whatever is neither
    // Name nor Size as Modified.
    std::vector<SortKey> used;
    for (const SortKey& key : order)
        if (key.column == Column::name || key.column == Column::size || key.column == Column::modified)
            used.push_back(key);
    ParallelWork::parallelSort(entries, [&used](const Entry& a, const Entry& b) {
        // The first key that tells the two apart decides; later ones are not looked at.
        for (const SortKey& key : used) {
            int c = 0;
            switch (key.column) {
            case Column::name: c = a.key->compare(*b.key); break;
            case Column::size: c = a.size < b.size ? -1 : (a.size > b.size ? 1 : 0); break;
            default: c = a.modified < b.modified ? -1 : (a.modified > b.modified ? 1 : 0); break;
            }
            if (c != 0) return key.order == Qt::AscendingOrder ? c < 0 : c > 0;
        }
        return a.index < b.index;
    });
    for (std::size_t i = 0; i < entries.size(); ++i) indices[i] = entries[i].index;
    return indices;
}

QString nameText(const DiskNode& node)
{
    // This row is known by its id, and its label is fixed whatever name the node carries.
    if (node.id() == "::hidden") return QStringLiteral("Hidden Space");
    return displayText(node.name());
}

std::string_view nameSymbol(const DiskNode& node)
{
    // Tested before the synthetic check, so the row keeps its own symbol even if that check holds
    // for it too.
    if (node.id() == "::hidden") return "eye.slash";
    if (RunningAppHold::isSyntheticByIdOrName(node)) return "ellipsis.circle";
    return nodeSymbol(node, true);
}

QString toolTipText(const DiskNode& node)
{
    if (node.id() == "::hidden") return QStringLiteral("Used disk space that isn't in any folder Brackwyn could list");
    if (RunningAppHold::isSyntheticByIdOrName(node)) return QStringLiteral("Items folded into rollup to preserve responsiveness");
    return displayText(node.path());
}

QString sizeText(const DiskNode& node) { return QString::fromStdString(ByteFormatter::format(node.size())); }

// The part of the root's size as a number from 0 to 1: 25 bytes of 200 give 0.125. A root below
// one byte gives 0, which avoids a division by zero, and the clamp holds the bar inside its track.
double share(const DiskNode& node, const DiskNode& root)
{
    if (root.size() < 1) return 0;
    return std::clamp(static_cast<double>(node.size()) / static_cast<double>(root.size()), 0.0, 1.0);
}

QString kindLabel(const DiskNode& node)
{
    if (node.id() == "::hidden") return QStringLiteral("Hidden");
    if (RunningAppHold::isSyntheticByIdOrName(node)) return QString::fromUtf8("\u2014");
    if (node.isDirectory()) return QStringLiteral("Folder");
    const std::string_view kind = node.kindTitle();
    // Built with an explicit length, because a string view need not end in a null character.
    return QString::fromUtf8(kind.data(), static_cast<qsizetype>(kind.size()));
}

QString modifiedText(const DiskNode& node)
{
    if (RunningAppHold::isSyntheticByIdOrName(node)) return QString::fromUtf8("\u2014");
    // Converted to local time, so the day shown is the day in the person's time zone.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(node.modifiedDate().time_since_epoch()).count());
    // Day, abbreviated month and year in the person's locale; no time.
    return QLocale().toString(when.date(), QStringLiteral("d MMM yyyy"));
}

// Decides from the node alone, without building rows. Synthetic items stay closed even if they
// have children.
bool isExpandable(const DiskNode& node)
{
    const DiskNode::Children* children = node.children();
    return !RunningAppHold::isSyntheticByIdOrName(node) && children && !children->empty();
}

// Looks at the direct children only, so rollup rows deeper down do not count.
bool hasRollupRows(const DiskNode& root)
{
    const DiskNode::Children* children = root.children();
    return children && std::any_of(children->begin(), children->end(), RunningAppHold::isSyntheticByIdOrName);
}

}  // namespace DiskList

using DiskList::Column;

// --- the model ----------------------------------------------------------------------------

struct DiskListModel::Row {
    DiskNode node;
    // Null for a top-level row, which is how parent() knows where the tree ends.
    Row* parent = nullptr;
    // Its place among the rows shown, and in the folder's child list.
    int position = 0;
    // Filled in for top-level rows; nested ones leave it at 0.
    std::size_t childIndex = 0;
    // Set once the children were asked for, even if there were none, so the question is not
    // repeated.
    bool built = false;
    // Each child is allocated on its own, so its address stays the same while the vector changes.
    std::vector<std::unique_ptr<Row>> children;
};

DiskListModel::DiskListModel(QObject* parent) : QAbstractItemModel(parent) {}

DiskListModel::~DiskListModel() = default;

// Replaces the whole tree. Old indexes point at rows freed here, so the work has to stay between
// the begin and end of the reset, and callers must not keep node pointers across it.
void DiskListModel::setRootNode(DiskNode root)
{
    beginResetModel();
    root_ = std::move(root);
    // The keys match the old children one to one and would be wrong for the new ones.
    nameKeys_.reset();
    // These point into the store cleared next.
    top_.clear();
    topStore_.clear();
    if (const DiskNode::Children* children = root_.children()) {
        // One block for a folder's rows: a reset of a folder of 100,000
        // items would otherwise spend most of its time in the allocator.
        // The block is never grown afterwards, so row addresses (the
        // indexes' internal pointers) stay put until the next reset.
        topStore_.reserve(children->size());
        for (std::size_t i = 0; i < children->size(); ++i) {
            Row& row = topStore_.emplace_back();
            row.node = (*children)[i];
            row.childIndex = i;
        }
    }
    orderTopLevel();
    endResetModel();
}

// Recomputes which stored row stands at which place. It emits nothing, so callers wrap it in a
// reset or a layout change.
void DiskListModel::orderTopLevel()
{
    const DiskNode::Children* children = root_.children();
    if (!children || topStore_.empty()) return;
    const bool byName = std::any_of(sortOrder_.begin(), sortOrder_.end(),
                                    [](const DiskList::SortKey& key) { return key.column == Column::name; });
    // Name keys are costly, so they are made when Name first takes part in the order and then kept
    // until the root changes.
    if (byName && !nameKeys_) nameKeys_ = DiskList::nameKeys(*children);
    const std::vector<std::size_t> order =
        DiskList::sortedIndices(*children, sortOrder_, nameKeys_ ? &*nameKeys_ : nullptr);
    // The stored rows are in the folder's child order, so the sorted child
    // indices name them directly.
    top_.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        Row* row = &topStore_[order[i]];
        // parent() and sort() build indexes from this number, so it has to match the place in
        // top_.
        row->position = static_cast<int>(i);
        top_[i] = row;
    }
}

const DiskNode* DiskListModel::node(const QModelIndex& index) const
{
    Row* row = rowOf(index);
    return row ? &row->node : nullptr;
}

DiskListModel::Row* DiskListModel::rowOf(const QModelIndex& index) const
{
    // An index of another model carries a pointer of a different kind, so it is turned away before
    // the cast.
    if (!index.isValid() || index.model() != this) return nullptr;
    return static_cast<Row*>(index.internalPointer());
}

// Creates the rows below a folder on first need, so a deep tree costs nothing until it is opened.
// It is reached from const queries such as rowCount, and a second call returns at once.
void DiskListModel::buildChildren(Row& row) const
{
    if (row.built) return;
    row.built = true;
    if (!DiskList::isExpandable(row.node)) return;
    // Nested rows are always largest first.
    std::optional<DiskNode::Children> sorted = row.node.sizeSortedChildren();
    if (!sorted) return;
    row.children.reserve(sorted->size());
    for (std::size_t i = 0; i < sorted->size(); ++i) {
        auto child = std::make_unique<Row>();
        child->node = std::move((*sorted)[i]);
        child->parent = &row;
        // These rows are not reordered by sort(), so the position given here holds for their
        // lifetime.
        child->position = static_cast<int>(i);
        row.children.push_back(std::move(child));
    }
}

// Top-level rows come from the sorted list, nested ones from their parent's children, built here
// if needed. The index carries the row's address, which rowOf reads back; a place out of range
// gives an invalid index.
QModelIndex DiskListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= DiskList::columnCount) return {};
    if (!parent.isValid()) {
        if (row >= static_cast<int>(top_.size())) return {};
        return createIndex(row, column, top_[static_cast<std::size_t>(row)]);
    }
    Row* p = rowOf(parent);
    if (!p) return {};
    buildChildren(*p);
    if (row >= static_cast<int>(p->children.size())) return {};
    return createIndex(row, column, p->children[static_cast<std::size_t>(row)].get());
}

QModelIndex DiskListModel::parent(const QModelIndex& child) const
{
    Row* row = rowOf(child);
    if (!row || !row->parent) return {};
    // Parents are named by their first column, the one column that has children in this model.
    return createIndex(row->parent->position, 0, row->parent);
}

int DiskListModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) return static_cast<int>(top_.size());
    if (parent.column() != 0) return 0;
    Row* row = rowOf(parent);
    if (!row) return 0;
    // An exact count needs the rows, so asking for it builds them. hasChildren answers the simpler
    // question without that.
    buildChildren(*row);
    return static_cast<int>(row->children.size());
}

int DiskListModel::columnCount(const QModelIndex&) const { return DiskList::columnCount; }

// Lets the tree draw its expansion arrows from the node's data, so showing a folder does not yet
// build what is inside it.
bool DiskListModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid()) return !top_.empty();
    if (parent.column() != 0) return false;
    Row* row = rowOf(parent);
    return row && DiskList::isExpandable(row->node);
}

QIcon DiskListModel::symbolIcon(std::string_view symbol, const QColor& color) const
{
    // Symbol and colour together form the cache key, since one symbol appears in several colours.
    const QString key = QString::fromLatin1(symbol.data(), static_cast<qsizetype>(symbol.size())) + QLatin1Char('|') +
                        color.name(QColor::HexArgb);
    auto it = icons_.find(key);
    if (it != icons_.end()) return *it;
    QIcon icon;
    // Both densities are added so that the icon stays sharp on normal and on doubled displays.
    for (const qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(Symbols::pixmap(symbol, 16, color, ratio));
        // On the blue of a selected row a coloured symbol would sink into
        // it: there the symbol takes the selected text's colour.
        icon.addPixmap(Symbols::pixmap(symbol, 16, ThemeColors::palette().color(QPalette::HighlightedText), ratio),
                       QIcon::Selected);
    }
    icons_.insert(key, icon);
    return icon;
}

// Answers for one cell, first by column and then by role. A role without an answer gets an empty
// value, which leaves the view's default in place.
QVariant DiskListModel::data(const QModelIndex& index, int role) const
{
    const Row* row = rowOf(index);
    if (!row) return {};
    const DiskNode& node = row->node;
    const bool synthetic = RunningAppHold::isSyntheticByIdOrName(node);
    const Column column = static_cast<Column>(index.column());
    switch (column) {
    case Column::name:
        switch (role) {
        case Qt::DisplayRole: return DiskList::nameText(node);
        case Qt::DecorationRole: {
            const QColor color = node.id() == "::hidden" ? ThemeColors::textSecondary()
                                 : synthetic             ? ThemeColors::textTertiary()
                                                         : TreemapPalette::color(node);
            return symbolIcon(DiskList::nameSymbol(node), color);
        }
        case Qt::ForegroundRole:
            if (synthetic) return ThemeColors::textSecondary();
            return {};
        case Qt::ToolTipRole:
            // A tooltip guesses rich text; a name is never markup.
            return Qt::convertFromPlainText(DiskList::toolTipText(node), Qt::WhiteSpaceNormal);
        default: return {};
        }
    case Column::size:
        if (role == Qt::DisplayRole) return DiskList::sizeText(node);
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Column::share:
        // The bar gets its numbers through two roles of its own and no display text; ShareDelegate
        // reads them when it paints.
        if (role == shareRole) return DiskList::share(node, root_);
        if (role == shareColorRole) return TreemapPalette::color(node);
        // The column is drawn without text, so a screen reader is told what the bar measures.
        if (role == Qt::AccessibleTextRole) return QStringLiteral("Share of ") + displayText(root_.name());
        return {};
    case Column::kind:
        if (role == Qt::DisplayRole) return DiskList::kindLabel(node);
        if (role == Qt::ForegroundRole) return ThemeColors::textSecondary();
        return {};
    case Column::modified:
        if (role == Qt::DisplayRole) return DiskList::modifiedText(node);
        if (role == Qt::ForegroundRole) return ThemeColors::textSecondary();
        return {};
    }
    return {};
}

QVariant DiskListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= DiskList::columnCount) return {};
    const Column column = static_cast<Column>(section);
    if (role == Qt::DisplayRole) return QString::fromUtf8(DiskList::columnSpec(column).title);
    // A first click on another column therefore starts ascending, although the list opens with the
    // largest first.
    if (role == Qt::InitialSortOrderRole) return static_cast<int>(Qt::AscendingOrder);
    if (role == Qt::TextAlignmentRole && column == Column::size)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags DiskListModel::flags(const QModelIndex& index) const
{
    const Row* row = rowOf(index);
    if (!row) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Synthetic rows can be selected but not dragged.
    if (!RunningAppHold::isSyntheticByIdOrName(row->node)) flags |= Qt::ItemIsDragEnabled;
    // Spares the view from asking for children that cannot come.
    if (!DiskList::isExpandable(row->node)) flags |= Qt::ItemNeverHasChildren;
    return flags;
}

// Changes the order while selection, expansion and the current row stay with their items. The
// persistent indexes are noted by row address, the rows are moved, and the indexes are then
// rebuilt from the new positions.
void DiskListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= DiskList::columnCount) return;
    DiskList::SortOrder next = DiskList::afterClick(sortOrder_, static_cast<Column>(column), order);
    // Also taken for a column that cannot sort, and when sorting is first enabled with the order
    // already in force.
    if (next == sortOrder_) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Taken before the reorder: the address still names the same item afterwards, while its row
    // number may not.
    std::vector<std::pair<Row*, int>> kept;
    kept.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before) kept.emplace_back(rowOf(index), index.column());
    sortOrder_ = std::move(next);
    orderTopLevel();
    // Rows keep their identity: only the top-level rows change places.
    QModelIndexList after;
    after.reserve(before.size());
    // Nested rows kept their position, so their indexes come out as they went in.
    for (const auto& [row, column] : kept) after.append(row ? createIndex(row->position, column, row) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QModelIndex DiskListModel::indexOf(std::string_view id) const
{
    // The way down to the node: a depth-first search of the folder's
    // projected subtree, then the rows along that path.
    std::vector<std::string_view> path;
    // On success the path holds the ids from below the root down to the match; a branch that fails
    // takes its last id off again.
    std::function<bool(const DiskNode&)> find = [&](const DiskNode& node) {
        if (node.id() == id) return true;
        if (!DiskList::isExpandable(node)) return false;
        for (const DiskNode& child : *node.children()) {
            path.push_back(child.id());
            if (find(child)) return true;
            path.pop_back();
        }
        return false;
    };
    const DiskNode::Children* children = root_.children();
    // The root has no row of its own, so a search for the root's id finds nothing.
    if (!children) return {};
    bool found = false;
    for (const DiskNode& child : *children) {
        // Each top-level branch starts a new path.
        path.assign(1, child.id());
        if (child.id() == id || find(child)) {
            found = true;
            break;
        }
    }
    if (!found) return {};
    QModelIndex at;
    // Goes down one level per id, building the rows of that level on the way. Rows are sorted
    // differently from the child lists, so they are matched by id and not by place.
    for (const std::string_view step : path) {
        const int n = rowCount(at);
        QModelIndex next;
        for (int r = 0; r < n; ++r) {
            QModelIndex candidate = index(r, 0, at);
            if (rowOf(candidate)->node.id() == step) {
                next = candidate;
                break;
            }
        }
        if (!next.isValid()) return {};
        at = next;
    }
    return at;
}

QStringList DiskListModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list"),
            QString::fromLatin1(DragToken::privateMimeType.data(),
                                static_cast<qsizetype>(DragToken::privateMimeType.size()))};
}

// Makes the data for a drag out of the table. A selected row arrives as one index per column, so
// the first stands for them all, and the caller owns the result.
QMimeData* DiskListModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty()) return nullptr;
    const Row* row = rowOf(indexes.first());
    if (!row) return nullptr;
    // Synthetic rows give nothing and do not call prepareDrag.
    return actions_.itemProvider(row->node).release();
}

// --- the view -----------------------------------------------------------------------------

namespace {

// The Share column: a bar from 0 to 1 in the item's chart colour, no text.
class ShareDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Lets the base class draw the background and selection with the text emptied, then lays the
    // bar over it. A cell 110 wide has a track of 98, and a share of 0.25 fills 24.5 of it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        QStyledItemDelegate::paint(painter, base, index);
        const double value = index.data(DiskListModel::shareRole).toDouble();
        const QColor color = index.data(DiskListModel::shareColorRole).value<QColor>();
        const QRectF track = QRectF(option.rect).adjusted(6, 0, -6, 0);
        // A cell narrower than its two margins gets a bar of no width instead of a negative one.
        const QRectF bar(track.left(), track.center().y() - 3, std::max(0.0, track.width()), 6);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath trackPath;
        trackPath.addRoundedRect(bar, 3, 3);
        painter->fillPath(trackPath, QColor::fromRgbF(1, 1, 1, 0.1));
        if (value > 0) {
            QPainterPath fill;
            fill.addRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * value, bar.height()), 3, 3);
            painter->fillPath(fill, color);
        }
        painter->restore();
    }
};

}  // namespace

// The tree widget inside the list. It turns resizing, keys and right clicks into calls on the
// list, which holds the selected id and the actions, and hands the rest to the base class. It
// paints the keyboard ring itself.
class DiskListTree : public QTreeView {
public:
    DiskListTree(DiskListView* list, QWidget* parent) : QTreeView(parent), list_(list) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The base class goes first, so fitColumns measures the viewport after the resize.
        QTreeView::resizeEvent(event);
        list_->fitColumns();
    }
    void paintEvent(QPaintEvent* event) override
    {
        QTreeView::paintEvent(event);
        // The row the keyboard is on is ringed across every column.
        const QModelIndex current = currentIndex();
        if (!hasFocus() || !current.isValid()) return;
        // Only the top and height of the first cell are used; the ring takes its width from the
        // viewport.
        const QRect row = visualRect(current.siblingAtColumn(0));
        QPainter painter(viewport());
        FocusRing::paint(painter, QRectF(0, row.top(), viewport()->width(), row.height()), 4);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // A right press selects the row under it before its menu opens, so
        // that the row the menu acts on is the one highlighted. It starts
        // no drag; below the last row it changes nothing.
        if (event->button() == Qt::RightButton) {
            const QModelIndex at = indexAt(event->position().toPoint());
            if (at.isValid())
                selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            // Not passed on, since the base class would treat the press like a left one.
            event->accept();
            return;
        }
        QTreeView::mousePressEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // The Enter key of the number pad carries the keypad modifier and must still count as
        // plain.
        const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
        if (plain && event->key() == Qt::Key_Space) {
            // Before the base class, which would search for a blank.
            if (list_->handleSpace()) {
                event->accept();
                return;
            }
        } else if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            // With nothing selected, the key goes on to the base class.
            if (list_->selectedNodeID_) {
                list_->primaryAction(list_->selectedNodeID_);
                event->accept();
                return;
            }
        }
        QTreeView::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        // The keyboard's place shows at once: without a current row the
        // view would show nothing until an arrow was pressed. The selected
        // row, else the first, becomes current without being selected.
        if (!currentIndex().isValid() && model()->rowCount() > 0) {
            const QModelIndexList selected = selectionModel()->selectedRows();
            selectionModel()->setCurrentIndex(selected.isEmpty() ? model()->index(0, 0) : selected.front(),
                                              QItemSelectionModel::NoUpdate);
        }
        QTreeView::focusInEvent(event);
        // The focus change alters the ring, which lies outside the current cell, so the whole
        // viewport is redrawn.
        viewport()->update();
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // Delivered through the viewport: the position is the viewport's.
        const QModelIndex at = indexAt(event->pos());
        // The row under the pointer wins; the selected one serves when the pointer is over no row.
        std::optional<std::string> id = list_->selectedNodeID_;
        if (const DiskNode* node = list_->model_->node(at)) id = std::string(node->id());
        const std::optional<DiskNode> target = list_->contextMenuTarget(id);
        if (!target) {
            event->ignore();
            return;
        }
        QMenu menu(this);
        NodeContextMenu::populate(menu, *target, list_->actions_);
        menu.exec(event->globalPos());
        event->accept();
    }

private:
    DiskListView* list_;
};

// Builds the table and the footnote. The order matters: the model has its root before it is
// attached, the selection model exists from then on and can be connected, and the given selection
// is applied last, when there are rows to find it in.
DiskListView::DiskListView(DiskNode rootNode, std::optional<std::string> selectedNodeID, OnSelect onSelect,
                           NodeActions actions, QWidget* parent)
    : QWidget(parent), model_(new DiskListModel(this)), tree_(new DiskListTree(this, this)),
      selectedNodeID_(std::move(selectedNodeID)), onSelect_(std::move(onSelect)), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("list.view"));
    model_->setActions(actions_);
    model_->setRootNode(std::move(rootNode));
    tree_->setAccessibleName(QStringLiteral("List of ") + displayText(model_->rootNode().name()));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    tree_->setObjectName(QStringLiteral("list.table"));
    tree_->setModel(model_);
    Accessibility::keepCurrentOnlyWithTheKeyboard(tree_);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setAlternatingRowColors(true);
    // The canvas shows through the table.
    tree_->viewport()->setAutoFillBackground(false);
    QPalette palette = tree_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::AlternateBase, QColor::fromRgbF(1, 1, 1, 0.03));
    tree_->setPalette(palette);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A double click runs the primary action instead and must not open the folder as well.
    tree_->setExpandsOnDoubleClick(false);
    // Lets the tree measure one row for all, which matters in folders with very many items.
    tree_->setUniformRowHeights(true);
    tree_->setTextElideMode(Qt::ElideMiddle);
    tree_->setDragEnabled(true);
    tree_->setDragDropMode(QAbstractItemView::DragOnly);
    tree_->setDefaultDropAction(Qt::CopyAction);
    tree_->setItemDelegateForColumn(static_cast<int>(Column::share), new ShareDelegate(tree_));
    tree_->setContextMenuPolicy(Qt::DefaultContextMenu);

    QHeaderView* header = tree_->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSortIndicatorClearable(false);
    // Runs before the resize handler is connected, so these first widths are not taken for the
    // person's choice.
    for (int c = 0; c < DiskList::columnCount; ++c) {
        header->setSectionResizeMode(c, QHeaderView::Interactive);
        chosenWidths_[c] = DiskList::columnSpec(static_cast<Column>(c)).ideal;
        header->resizeSection(c, chosenWidths_[c]);
    }
    // One floor for every section, so it uses 60, the smallest of the column minimums; the handler
    // below enforces the larger ones.
    header->setMinimumSectionSize(DiskList::columnSpec(Column::share).minimum);
    connect(header, &QHeaderView::sectionResized, this, [this, header](int section, int, int width) {
        // fitColumns is setting the widths, and a squeezed width must not replace the one the
        // person chose.
        if (fittingColumns_) return;
        int clamped = DiskList::clampedWidth(static_cast<Column>(section), width);
        if (section == static_cast<int>(Column::size))
            clamped = std::max(clamped, DiskList::sizeColumnWidth(tree_->font(), tree_->style(), tree_));
        // Resizing here calls this handler again; the second time the width is within its limits
        // and nothing more happens.
        if (clamped != width) header->resizeSection(section, clamped);
        // The person's width for this column; Name follows the table.
        if (section != static_cast<int>(Column::name)) chosenWidths_[static_cast<std::size_t>(section)] = clamped;
    });
    const DiskList::SortKey first = model_->sortOrder().front();
    // Set before sorting is enabled, because enabling it sorts at once by the indicator.
    header->setSortIndicator(static_cast<int>(first.column), first.order);
    tree_->setSortingEnabled(true);
    // A click on a column that cannot sort leaves the indicator where the
    // order is.
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this, header] {
        const DiskList::SortKey front = model_->sortOrder().front();
        if (header->sortIndicatorSection() != static_cast<int>(front.column) ||
            header->sortIndicatorOrder() != front.order) {
            // Without the block, moving the indicator back would ask for another sort. The
            // header's own signals are silent meanwhile, hence the explicit repaint.
            const QSignalBlocker block(header);
            header->setSortIndicator(static_cast<int>(front.column), front.order);
            header->viewport()->update();
        }
    });

    connect(tree_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const DiskNode* node = model_->node(index)) primaryAction(std::string(node->id()));
    });
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // The change comes from applySelection or a reset, not from the person, and is not
        // reported.
        if (applyingSelection_) return;
        const QModelIndexList rows = tree_->selectionModel()->selectedRows();
        std::optional<std::string> id;
        if (!rows.isEmpty())
            if (const DiskNode* node = model_->node(rows.first())) id = std::string(node->id());
        if (id == selectedNodeID_) return;
        // Stored before the callback runs, so that an owner who answers by setting the same id
        // ends in the early return of setSelectedNodeID.
        selectedNodeID_ = id;
        if (onSelect_) onSelect_(std::move(id));
    });
    column->addWidget(tree_, 1);

    footnote_ = new QWidget(this);
    footnote_->setObjectName(QStringLiteral("list.footnote"));
    footnote_->setAutoFillBackground(true);
    QPalette notePalette = footnote_->palette();
    notePalette.setColor(QPalette::Window, ThemeColors::withOpacity(ThemeColors::raisedSurface(), 0.5));
    footnote_->setPalette(notePalette);
    auto* note = new QHBoxLayout(footnote_);
    note->setContentsMargins(14, 4, 14, 4);
    note->setSpacing(6);
    auto* symbol = new QLabel(footnote_);
    symbol->setPixmap(Symbols::pixmap("info.circle", 11, ThemeColors::textTertiary(), devicePixelRatioF()));
    note->addWidget(symbol);
    QLabel* text = plainLabel(QString::fromUtf8(DiskList::footnoteText), textFont(TextStyle::caption),
                              ThemeColors::textTertiary(), footnote_);
    text->setObjectName(QStringLiteral("list.footnote.text"));
    note->addWidget(text);
    note->addStretch();
    column->addWidget(footnote_);

    updateFootnote();
    applySelection();
}

QTreeView* DiskListView::tree() const { return tree_; }

// Lays the columns out for the current viewport. It starts from the widths the person chose, which
// it leaves untouched, so columns that were squeezed or hidden come back as the table grows.
void DiskListView::fitColumns()
{
    QHeaderView* header = tree_->header();
    const std::array<int, DiskList::columnCount> widths = DiskList::fittedWidths(
        tree_->viewport()->width(), chosenWidths_, DiskList::sizeColumnWidth(tree_->font(), tree_->style(), tree_));
    fittingColumns_ = true;
    for (int c = 0; c < DiskList::columnCount; ++c) {
        header->setSectionHidden(c, widths[static_cast<std::size_t>(c)] == 0);
        if (widths[static_cast<std::size_t>(c)] > 0) header->resizeSection(c, widths[static_cast<std::size_t>(c)]);
    }
    fittingColumns_ = false;
}

void DiskListView::setRootNode(DiskNode root)
{
    // Rows are keyed by id: expanded rows and the selection that survive
    // the new tree stay.
    const std::set<std::string> expanded = expandedIDs();
    {
        // The reset empties the selection. With the signals held back, selectedNodeID_ keeps its
        // value and applySelection can look the item up in the new tree.
        const QSignalBlocker block(tree_->selectionModel());
        applyingSelection_ = true;
        model_->setRootNode(std::move(root));
        applyingSelection_ = false;
    }
    tree_->setAccessibleName(QStringLiteral("List of ") + displayText(model_->rootNode().name()));
    // Expanded ids that the new tree no longer has match no row and drop out.
    restoreExpansion({}, expanded);
    updateFootnote();
    applySelection();
}

// Takes a selection from outside. onSelect_ is not called, so an owner who passes its own state in
// gets no echo.
void DiskListView::setSelectedNodeID(std::optional<std::string> id)
{
    if (id == selectedNodeID_) return;
    selectedNodeID_ = std::move(id);
    applySelection();
}

void DiskListView::setActions(NodeActions actions)
{
    actions_ = std::move(actions);
    // The model needs its own set for drags; the view uses the other for keys, double clicks and
    // menus. Both must change together.
    model_->setActions(actions_);
}

// Brings the tree's highlight in line with selectedNodeID_. The flag keeps the resulting signal
// from being reported as the person's act.
void DiskListView::applySelection()
{
    applyingSelection_ = true;
    QItemSelectionModel* selection = tree_->selectionModel();
    const QModelIndex index = selectedNodeID_ ? model_->indexOf(*selectedNodeID_) : QModelIndex();
    if (index.isValid()) {
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        tree_->scrollTo(index);
    } else {
        // The id itself is kept, so an item missing now is selected again once a later tree
        // contains it.
        selection->clearSelection();
        // Clearing the selection leaves the current row in place, and the keyboard ring would go
        // on showing it.
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    applyingSelection_ = false;
}

// Goes down through open rows only. Closed folders are skipped, so their rows are not built, and
// what was open inside them is not recorded.
void DiskListView::collectExpanded(const QModelIndex& parent, std::set<std::string>& ids) const
{
    const int n = model_->rowCount(parent);
    for (int r = 0; r < n; ++r) {
        const QModelIndex index = model_->index(r, 0, parent);
        if (!tree_->isExpanded(index)) continue;
        if (const DiskNode* node = model_->node(index)) ids.insert(std::string(node->id()));
        collectExpanded(index, ids);
    }
}

std::set<std::string> DiskListView::expandedIDs() const
{
    std::set<std::string> ids;
    collectExpanded({}, ids);
    return ids;
}

// Opens a folder before looking inside it, and skips the whole branch of one that is not in the
// set.
void DiskListView::restoreExpansion(const QModelIndex& parent, const std::set<std::string>& ids)
{
    if (ids.empty()) return;
    const int n = model_->rowCount(parent);
    for (int r = 0; r < n; ++r) {
        const QModelIndex index = model_->index(r, 0, parent);
        const DiskNode* node = model_->node(index);
        if (!node || !ids.contains(std::string(node->id()))) continue;
        tree_->expand(index);
        restoreExpansion(index, ids);
    }
}

void DiskListView::updateFootnote() { footnote_->setVisible(DiskList::hasRollupRows(model_->rootNode())); }

// Looks the id up in the tree shown now, so an id that has since disappeared gives no menu.
// Synthetic items give none either.
std::optional<DiskNode> DiskListView::contextMenuTarget(const std::optional<std::string>& id) const
{
    if (!id) return std::nullopt;
    std::optional<DiskNode> node = descendant(model_->rootNode(), *id);
    if (!node || RunningAppHold::isSyntheticByIdOrName(*node)) return std::nullopt;
    return node;
}

void DiskListView::primaryAction(const std::optional<std::string>& id)
{
    if (!id) return;
    const std::optional<DiskNode> node = descendant(model_->rootNode(), *id);
    if (!node) return;
    // A local copy keeps the closure alive while it runs, even if it leads to setActions replacing
    // the member.
    const NodeActions actions = actions_;
    actions.activate(*node);
}

// Returns whether the key is used up. That holds for a real selected item even when no quickLook
// is set, which keeps the tree from starting a search for a blank; otherwise the tree handles the
// key.
bool DiskListView::handleSpace()
{
    if (!selectedNodeID_) return false;
    const std::optional<DiskNode> node = descendant(model_->rootNode(), *selectedNodeID_);
    if (!node || RunningAppHold::isSyntheticByIdOrName(*node)) return false;
    const NodeActions actions = actions_;
    if (actions.quickLook) actions.quickLook(*node);
    return true;
}

}  // namespace brackwyn

#include "moc_DiskListView.cpp"
