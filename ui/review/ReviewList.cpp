/*
 * Shows the entries of a staging review sheet as a list whose rows can be ticked in or out, with
 * an optional last row, the tail, that holds a line of text. The model copies just the entry count
 * and whether there is a tail; names, tick states and the rest are read from the sheet at each
 * data() call. For painting, the delegate takes an item's address from the model, works out the
 * row's texts and boxes afresh and draws them. A click or key goes through the delegate's
 * editorEvent to setData and on into the sheet, then comes back as a dataChanged for the check
 * state alone, which the view handles without a new layout. The sheet is held by reference and
 * must outlive the model.
 */
#include "ui/review/ReviewList.h"

#include "config/Formatting.h"
#include "model/DevBloatFilter.h"
#include "ui/collector/CollectorItemCard.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace brackwyn {

namespace {

// Cuts at the last slash: "/a/b/c" gives "/a/b", "/tmp" gives "/", and a path without a slash
// gives an empty view. The result points into the argument's characters, so it has to be used
// while they live; layout() does so within one expression.
std::string_view parentPath(std::string_view path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // A top-level item's folder is the root itself.
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// Puts one space between the parts; an empty list gives an empty string.
QString joined(const std::vector<std::string>& parts)
{
    QStringList list;
    for (const std::string& part : parts) list << QString::fromStdString(part);
    return list.join(QLatin1Char(' '));
}

}  // namespace

// --- the model ---------------------------------------------------------------------

ReviewListModel::ReviewListModel(StageReviewSheetModel& sheet, QObject* parent) : QAbstractListModel(parent), sheet_(sheet)
{
    // Taken before the first signal, so that a sheet already filled shows its rows at once; from
    // then on sync() keeps both copies up to date.
    shownEntries_ = sheet_.entryCount();
    shownTail_ = sheet_.tail() != StageReviewSheetModel::Tail::none;
    connect(&sheet_, &StageReviewSheetModel::listChanged, this, &ReviewListModel::sync);
}

// Brings the shown rows in line with the sheet, which has already changed when this runs. Views
// still count by the old copies until the begin call announces the change, so the copies are
// replaced between the begin and end calls, and oldRows is worked out from them beforehand.
void ReviewListModel::sync(bool appended)
{
    const std::int64_t entries = sheet_.entryCount();
    const bool tail = sheet_.tail() != StageReviewSheetModel::Tail::none;
    const int oldRows = static_cast<int>(shownEntries_) + (shownTail_ ? 1 : 0);
    const int newRows = static_cast<int>(entries) + (tail ? 1 : 0);
    // Fewer entries cannot be growth at the end, whatever `appended` says, so that case is reset
    // too. A reset makes views drop their selection and current row.
    if (!appended || entries < shownEntries_) {
        beginResetModel();
        shownEntries_ = entries;
        shownTail_ = tail;
        endResetModel();
        return;
    }
    // The same list grew at its end (or only its tail changed): rows are
    // added or taken away after the old entries, so the view keeps its place.
    if (newRows > oldRows) {
        beginInsertRows({}, oldRows, newRows - 1);
        shownEntries_ = entries;
        shownTail_ = tail;
        endInsertRows();
    } else if (newRows < oldRows) {
        beginRemoveRows({}, newRows, oldRows - 1);
        shownEntries_ = entries;
        shownTail_ = tail;
        endRemoveRows();
    } else {
        // The row count can stay the same while the content moves: 200 entries and a tail becoming
        // 201 entries without one is 201 rows both times. The dataChanged below reports it.
        shownEntries_ = entries;
        shownTail_ = tail;
    }
    // The old tail's row may now hold an entry, which the insertion did not report. From 200
    // entries with a tail to 300 with a tail, rows 201 to 300 are inserted, and min(300, 201) - 1
    // = 200 makes the former tail row the first one refreshed. If only the tail's text changed, it
    // starts at row 199 and reaches the tail at 200. An empty old list gives -1, raised to 0; an
    // empty new list has no index to report.
    const int firstChanged = static_cast<int>(std::min<std::int64_t>(entries, oldRows)) - 1;
    if (newRows > 0)
        emit dataChanged(index(std::max(0, firstChanged)), index(newRows - 1));
}

int ReviewListModel::rowCount(const QModelIndex& parent) const
{
    // Answers from the copies, not from the sheet, so the number changes only when sync()
    // announces it. A valid parent has no rows, as a flat list model requires.
    return parent.isValid() ? 0 : static_cast<int>(shownEntries_) + (shownTail_ ? 1 : 0);
}

int ReviewListModel::tailRow() const
{
    // The tail follows the last entry, so its row number equals the entry count; -1 means there is
    // none.
    return shownTail_ ? static_cast<int>(shownEntries_) : -1;
}

// Null for the tail and for any row outside the shown entries; callers have to check.
const StageReview::Item* ReviewListModel::itemAt(int row) const
{
    if (row < 0 || row >= shownEntries_) return nullptr;
    return sheet_.entry(row).item;
}

QVariant ReviewListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // The tail is dealt with before the sheet is asked for an entry, since its row is one past the
    // last of them.
    if (index.row() == tailRow()) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return sheet_.tailText();
        case isTailRole: return true;
        case tailIdentityRole: return sheet_.tailIdentity();
        default: return {};
        }
    }
    const StageReviewSheetModel::Entry entry = sheet_.entry(index.row());
    if (!entry.item) return role == isTailRole ? QVariant(false) : QVariant();
    const StageReview::Item& item = *entry.item;
    switch (role) {
    case Qt::DisplayRole: return brackwyn::displayText(item.node.name());
    case Qt::CheckStateRole: return sheet_.isIncluded(item, entry.globalIndex) ? Qt::Checked : Qt::Unchecked;
    // The row may cut the path short; the tooltip carries it whole, with the reason on a second
    // line where the item is refused.
    case Qt::ToolTipRole:
        return plainToolTip(brackwyn::displayText(item.node.path()) +
                            (item.refusal ? QLatin1Char('\n') + brackwyn::displayText(*item.refusal) : QString()));
    case Qt::AccessibleTextRole:
        return brackwyn::displayText(item.node.name()) + QStringLiteral(", ") + CollectorCard::sizeText(item.node, item.frees);
    case Qt::AccessibleDescriptionRole:
        if (item.refusal) return brackwyn::displayText(*item.refusal);
        // Reads out all the evidence and risks, while the painted row has room for the first piece
        // of evidence and two lines of risks.
        return joined(item.metadata.evidence) + QLatin1Char(' ') + joined(item.metadata.risks);
    // The item's address travels as an integer, and paint() casts it back to the same type. It is
    // valid only while the sheet keeps that item, so use it at once and do not store it.
    case itemRole: return QVariant::fromValue(reinterpret_cast<quintptr>(entry.item));
    case globalIndexRole: return QVariant::fromValue(static_cast<qint64>(entry.globalIndex));
    case isTailRole: return false;
    default: return {};
    }
}

bool ReviewListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || index.row() == tailRow()) return false;
    const StageReviewSheetModel::Entry entry = sheet_.entry(index.row());
    if (!entry.item || sheet_.areRowsLocked()) return false;
    // Anything but Checked counts as left out, a partial state too.
    sheet_.setIncluded(*entry.item, entry.globalIndex, value.value<Qt::CheckState>() == Qt::Checked);
    // Naming this one role is what lets ReviewListView::dataChanged take its short way; a further
    // role here would bring back the layout on each tick.
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags ReviewListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    // The tail can be neither selected nor ticked.
    if (index.row() == tailRow()) return Qt::ItemIsEnabled;
    // Shown with their state but not togglable while locked, nor ever
    // when this person's removal would not take the item.
    if (sheet_.areRowsLocked()) return Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const StageReview::Item* item = itemAt(index.row());
    // Still enabled, so the row and its reason are drawn at full strength; only the checkbox looks
    // disabled, because ItemIsUserCheckable is left out.
    if (item && item->refusal) return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

// --- the view ----------------------------------------------------------------------

void ReviewListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // A tick changes no row's size, so the base class's repaint is enough. QListView's own handler
    // would also schedule a layout of the whole list. An empty role list means that anything may
    // have changed and takes the full way.
    if (roles.size() == 1 && roles.front() == Qt::CheckStateRole) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    QListView::dataChanged(topLeft, bottomRight, roles);
}

void ReviewListView::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    // The rows draw themselves: the one the keyboard is on gets the ring.
    if (!hasFocus() || !currentIndex().isValid()) return;
    QPainter painter(viewport());
    FocusRing::paint(painter, QRectF(visualRect(currentIndex())), 6);
}

// --- the delegate ------------------------------------------------------------------

ReviewRowDelegate::ReviewRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QString ReviewRowDelegate::tierText(CleanupTier tier)
{
    return brackwyn::displayText(compactLabel(tier));
}

QColor ReviewRowDelegate::tierTextColor(CleanupTier tier)
{
    // Tier a alone gets the success colour; the other tiers share the warning colour.
    return tier == CleanupTier::a ? ThemeColors::success() : ThemeColors::warning();
}

// Draws each combination of name, colour with alpha, and pixel ratio once and keeps it, so a theme
// change or a move to another screen makes a new entry instead of reusing a wrong one. The
// reference points into the cache; use it before another call can insert.
const QPixmap& ReviewRowDelegate::symbol(std::string_view name, const QColor& color, qreal ratio) const
{
    const QString key = brackwyn::displayText(name) + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(ratio);
    auto found = symbols_.find(key);
    if (found == symbols_.end()) found = symbols_.insert(key, Symbols::pixmap(name, 18, color, ratio));
    return *found;
}

namespace {

// The space above and below a row's lines, and between its lines.
constexpr int rowMargin = 8;
// Shared by rowHeight() and layout(): change the stacking of lines in one and the other must
// follow, or the texts no longer fit the row.
constexpr int lineGap = 2;
constexpr int riskLinesAtMost = 2;

}  // namespace

// Room for the name, location, evidence and two risk lines. With a name line of 20 and caption
// lines of 16 that is 8 + 20 + 2 * 18 + 2 + 32 + 8 = 106.
int ReviewRowDelegate::rowHeight()
{
    const int name = lineBoxHeight(sharedTextFont(TextStyle::body, QFont::Medium));
    const int caption = lineBoxHeight(sharedTextFont(TextStyle::caption));
    return rowMargin + name + 2 * (lineGap + caption) + lineGap + riskLinesAtMost * caption + rowMargin;
}

QSize ReviewRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // No width of its own: a list of one column gives each row the
    // viewport's width, and a row asking for more (the sheet's first, wider
    // layout pass) left a horizontal scroll bar and cut off the sizes.
    // One height for every row, the tail's too: the list takes the height
    // of one sample row for all of them (its last, which is the tail while
    // more items come), and a row is as tall as its longest content.
    (void)option;
    (void)index;
    return {0, rowHeight()};
}

// Places everything from the outside in: checkbox and symbol from the left, size and tier from the
// right, texts in what remains. The texts are cut to width with the fonts used here, so paint()
// must draw each with the same font.
ReviewRowDelegate::Layout ReviewRowDelegate::layout(const QRect& row, const StageReview::Item& item)
{
    Layout out;
    const QRect r = row.adjusted(10, 0, -10, 0);
    out.checkbox = QRect(r.left(), r.center().y() - 8, 16, 16);
    // The symbol, 22 wide.
    out.icon = QRect(out.checkbox.right() + 8, r.center().y() - 9, 22, 18);

    // The right column: size and tier.
    const QFont& sizeFont = sharedTextFont(TextStyle::callout);
    const QFont& tierFont = sharedTextFont(10.0);
    // Where hard links keep some of it, what removing it frees beside its
    // size, as the Collector's cards say it.
    out.sizeText = CollectorCard::sizeText(item.node, item.frees);
    out.tierText = tierText(item.metadata.tier);
    const QFontMetrics sizeMetrics(sizeFont);
    const QFontMetrics tierMetrics(tierFont);
    const int rightWidth = std::max(sizeMetrics.horizontalAdvance(out.sizeText), tierMetrics.horizontalAdvance(out.tierText));
    // QRect::right() is the last pixel inside, hence the + 1. In a row 400 wide starting at 0,
    // r.right() is 389; a right column of 60 starts at 330, the texts start at 64, and their width
    // is 330 - 8 - 64 = 258.
    const int rightLeft = r.right() + 1 - rightWidth;
    const int sizeHeight = lineBoxHeight(sizeFont);
    const int tierHeight = lineBoxHeight(tierFont);
    const int rightHeight = sizeHeight + 4 + tierHeight;
    out.size = QRect(rightLeft, r.center().y() - rightHeight / 2, rightWidth, sizeHeight);
    out.tier = QRect(rightLeft, out.size.bottom() + 1 + 4, rightWidth, tierHeight);

    // The texts between: one line each (Qt cuts at grapheme boundaries),
    // the risks on as many lines as they need up to two, the block centred.
    const int left = out.icon.right() + 10;
    // A long size text in a narrow row could make this negative; 0 keeps the boxes valid.
    const int width = std::max(0, rightLeft - 8 - left);
    const QFont& nameFont = sharedTextFont(TextStyle::body, QFont::Medium);
    const QFont& caption = sharedTextFont(TextStyle::caption);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics captionMetrics(caption);
    out.nameText = nameMetrics.elidedText(brackwyn::displayText(item.node.name()), Qt::ElideMiddle, width);
    const QString where = brackwyn::displayText(title(item.category)) + QStringLiteral(" · ") +
                          brackwyn::displayText(parentPath(item.node.path()));
    out.locationText = captionMetrics.elidedText(where, Qt::ElideMiddle, width);
    // Only the first piece of evidence fits; without any, the line shows the action instead.
    const QString evidence = item.metadata.evidence.empty() ? QString::fromStdString(item.metadata.action)
                                                            : QString::fromStdString(item.metadata.evidence.front());
    out.evidenceText = captionMetrics.elidedText(evidence, Qt::ElideRight, width);
    // A row the removal would not take says why in place of its risks.
    if (item.refusal)
        out.riskLines = elidedLines(brackwyn::displayText(*item.refusal), caption, width, riskLinesAtMost);
    else if (!item.metadata.risks.empty())
        out.riskLines = elidedLines(joined(item.metadata.risks), caption, width, riskLinesAtMost);

    // Each line in a box that holds it whole: a path's underscores and a
    // name's descenders show.
    const int nameHeight = lineBoxHeight(nameFont);
    const int captionHeight = lineBoxHeight(caption);
    const int risksHeight = static_cast<int>(out.riskLines.size()) * captionHeight;
    // Without risk lines their gap goes too, so the shorter block is still centred. With the
    // heights of 20 and 16 it is 56 tall and starts 25 below the top of a 106 row; with two risk
    // lines it is 90 and starts at 8.
    const int height = nameHeight + 2 * (lineGap + captionHeight) + (risksHeight > 0 ? lineGap + risksHeight : 0);
    int y = r.top() + (r.height() - height) / 2;
    out.name = QRect(left, y, width, nameHeight);
    y += nameHeight + lineGap;
    out.location = QRect(left, y, width, captionHeight);
    y += captionHeight + lineGap;
    out.evidence = QRect(left, y, width, captionHeight);
    y += captionHeight + lineGap;
    for (qsizetype i = 0; i < out.riskLines.size(); ++i) {
        out.risks.emplace_back(left, y, width, captionHeight);
        y += captionHeight;
    }
    return out;
}

void ReviewRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Font, pen and opacity change below, so every way out needs its restore(), or they would
    // carry over into the next row.
    painter->save();
    if (index.data(ReviewListModel::isTailRole).toBool()) {
        painter->setFont(textFont(TextStyle::caption));
        painter->setPen(ThemeColors::textSecondary());
        painter->drawText(option.rect.adjusted(10, 0, -10, 0), Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }
    const auto* item = reinterpret_cast<const StageReview::Item*>(index.data(ReviewListModel::itemRole).value<quintptr>());
    if (!item) {
        painter->restore();
        return;
    }
    // Both must agree: the view's state and the model's flags, which drop the enabled flag while
    // the rows are locked.
    const bool enabled = option.state & QStyle::State_Enabled && index.flags() & Qt::ItemIsEnabled;
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, ThemeColors::withOpacity(ThemeColors::accent(), 0.18));
    // Set after the selection fill, so the highlight keeps its strength while all that follows
    // fades.
    if (!enabled) painter->setOpacity(0.6);
    const Layout parts = layout(option.rect, *item);

    QStyleOptionButton box;
    box.rect = parts.checkbox;
    const bool checkable = index.flags() & Qt::ItemIsUserCheckable;
    box.state = (enabled && checkable ? QStyle::State_Enabled : QStyle::State_None) |
                (index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked ? QStyle::State_On
                                                                                         : QStyle::State_Off);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);

    // A folder, else the category's symbol, in its colour.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QColor tint = toQColor(color(item->category));
    const std::string_view symbolName = item->node.isDirectory() ? std::string_view("folder.fill") : systemImage(item->category);
    // The symbol is 18 wide in a box of 22; the 2 centres it.
    painter->drawPixmap(parts.icon.left() + 2, parts.icon.top(), symbol(symbolName, tint, ratio));

    // The application font's digits are of equal width already.
    painter->setFont(sharedTextFont(TextStyle::callout));
    painter->setPen(ThemeColors::textSecondary());
    painter->drawText(parts.size, Qt::AlignRight | Qt::AlignVCenter, parts.sizeText);
    painter->setFont(sharedTextFont(10.0));
    painter->setPen(tierTextColor(item->metadata.tier));
    painter->drawText(parts.tier, Qt::AlignRight | Qt::AlignVCenter, parts.tierText);

    painter->setFont(sharedTextFont(TextStyle::body, QFont::Medium));
    painter->setPen(ThemeColors::textPrimary());
    painter->drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter, parts.nameText);
    painter->setFont(sharedTextFont(TextStyle::caption));
    painter->setPen(ThemeColors::textSecondary());
    painter->drawText(parts.location, Qt::AlignLeft | Qt::AlignVCenter, parts.locationText);
    painter->setPen(ThemeColors::textTertiary());
    painter->drawText(parts.evidence, Qt::AlignLeft | Qt::AlignVCenter, parts.evidenceText);
    painter->setPen(ThemeColors::warning());
    for (std::size_t i = 0; i < parts.risks.size(); ++i)
        painter->drawText(parts.risks[i], Qt::AlignLeft | Qt::AlignVCenter, parts.riskLines[static_cast<qsizetype>(i)]);
    painter->restore();
}

// Turns a left click released anywhere on the row, or Space or Select, into the opposite tick
// state. Returns true only for input it has used; the rest goes back to the view, which needs it
// for selection and keyboard movement.
bool ReviewRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    // Asked before the event is looked at, so locked rows, refused items and the tail never reach
    // setData() from here.
    if (!(index.flags() & Qt::ItemIsUserCheckable) || !(index.flags() & Qt::ItemIsEnabled)) return false;
    bool toggle = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The whole row is the checkbox's label.
        toggle = mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        return true;  // the release already toggled
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        toggle = key == Qt::Key_Space || key == Qt::Key_Select;
    }
    if (!toggle) return false;
    const bool checked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    // Passes on setData()'s answer, so a change the model turned down is not reported as handled.
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

}  // namespace brackwyn

#include "moc_ReviewList.cpp"
