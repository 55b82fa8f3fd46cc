/*
 * Draws the sunburst with its legend and answers the pointer. relayout sends a copy of the root to
 * a pool thread, and applyLayout puts segments, colours and shown root in place together, for the
 * newest request only; until then the old picture stands. SunburstChart forwards its events to
 * SunburstView, which finds the segment with segmentAt, keeps a copy of the hovered one and passes
 * node and colours to SunburstLegend. The rings are cached as an image, so hover and selection
 * repaint just an overlay; a change to the rings' own look has to go through invalidateRings.
 */
#include "ui/charts/SunburstView.h"

#include "config/Formatting.h"
#include "model/FoldedItemsNode.h"
#include "model/Hasher.h"
#include "model/RunningAppHold.h"
#include "platform/MainThread.h"
#include "platform/Saturating.h"
#include "scan/tree/HiddenSpaceBreakdown.h"
#include "ui/nodes/DraggableNode.h"
#include "ui/charts/TreemapCanvasView.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/ActivitySpinner.h"
#include "ui/kit/LoadingStatusView.h"
#include "scan/tree/TreeProjector.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/nodes/NodeContextMenu.h"
#include "ui/nodes/NodeHoverCard.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QThreadPool>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brackwyn {

namespace {

QColor faded(const QColor& color, double opacity) { return ThemeColors::withOpacity(color, opacity); }

}  // namespace

// --- rules ------------------------------------------------------------------------------

namespace SunburstChartRules {

// Wide needs both 700 across and 1.25 times the height. 1000 by 700 is wide, as the limit is 875;
// 1000 by 900 is narrow, with a limit of 1125.
bool isNarrow(QSizeF container) { return container.width() < std::max(1.25 * container.height(), 700.0); }

Arrangement arrangement(QSize container)
{
    Arrangement a;
    const int w = std::max(container.width(), 0);
    const int h = std::max(container.height(), 0);
    a.narrow = isNarrow(QSizeF(w, h));
    constexpr int gap = 12;
    if (a.narrow) {
        // The chart takes 66% of the height but no more than the width, since a round chart can't
        // use the extra height. At 600 by 1000 that is min(660, 600) = 600, unless leastChartSide
        // is more, and the legend gets the 388 left under the gap. If less than leastLegendHeight
        // is left, the chart takes the whole area.
        const int chartHeight = std::max(SunburstView::leastChartSide, static_cast<int>(std::min(0.66 * h, double(w))));
        a.legendShown = h - chartHeight - gap >= SunburstView::leastLegendHeight;
        if (a.legendShown) {
            a.chart = QRect(0, 0, w, chartHeight);
            a.legend = QRect(0, chartHeight + gap, w, h - chartHeight - gap);
        } else {
            a.chart = QRect(0, 0, w, h);
        }
        return a;
    }
    // Wide means at least 700 across: the legend's 280 at most leave the
    // chart more than its least side.
    const int legendWidth = static_cast<int>(std::min(0.3 * w, 280.0));
    a.legendShown = true;
    // At 800 across the legend takes 30%, which is 240; from 934 on it stays at 280 and the chart
    // gets the rest.
    a.chart = QRect(0, 0, w - legendWidth, h);
    a.legend = QRect(w - legendWidth, 0, legendWidth, h);
    return a;
}

// Converts the point to the layout's own terms, a fraction of the radius and a clockwise angle
// from the top, and scans the list. Both tests include the lower bound and leave out the upper, so
// a point on a shared edge hits one segment only. The centre hole and a gap left by tiny children
// hit none.
std::optional<std::size_t> segmentAt(const std::vector<SunburstSegment>& segments, QSizeF chart, QPointF point)
{
    const double radius = SunburstLayout::chartRadius(chart);
    if (radius <= 0) return std::nullopt;
    const double dx = point.x() - chart.width() / 2;
    const double dy = point.y() - chart.height() / 2;
    const double rho = std::hypot(dx, dy) / radius;
    // Taking (dx, -dy) instead of (y, x) puts 0 at the top and turns clockwise: straight right
    // gives 90, straight left gives -90 and becomes 270.
    double angle = std::atan2(dx, -dy) * 180 / std::numbers::pi;
    if (angle < 0) angle += 360;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const SunburstSegment& s = segments[i];
        const auto [inner, outer] = SunburstLayout::ringBand(s.depth);
        if (rho < inner || rho >= std::min(outer, 1.0)) continue;
        if (s.startAngle <= angle && angle < s.endAngle) return i;
    }
    return std::nullopt;
}

// The strict comparison is the counterpart of segmentAt, whose innermost ring starts at exactly
// this fraction, so no point is both centre and segment. With a radius of 0 nothing hits.
bool isCenterHit(QSizeF chart, QPointF point)
{
    const double radius = std::max(SunburstLayout::chartRadius(chart), 0.0);
    const QPointF centre(chart.width() / 2, chart.height() / 2);
    return std::hypot(point.x() - centre.x(), point.y() - centre.y()) < SunburstLayout::holeFraction * radius;
}

// The root ring and synthetic nodes are left out. dragNode applies the same rule to the segment
// under a point, so the two have to change together.
std::vector<std::size_t> dragSources(const std::vector<SunburstSegment>& segments)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const SunburstSegment& s = segments[i];
        if (s.depth >= 1 && s.node && !RunningAppHold::isSyntheticByIdOrName(*s.node)) out.push_back(i);
    }
    return out;
}

// Splits at the first blank, so a text like "12.5 GB" gives the number and the unit a line each. A
// text without a blank stays one line, and empty pieces are dropped.
QStringList centreLines(std::int64_t size)
{
    const QString text = QString::fromStdString(ByteFormatter::format(size));
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    QStringList lines;
    if (blank < 0) {
        lines << text;
    } else {
        lines << text.left(blank) << text.mid(blank + 1);
    }
    lines.removeAll(QString());
    return lines;
}

// Keyed by the node's id, not the segment's, because the legend looks colours up by node. When an
// id occurs twice the first segment in the list wins.
std::unordered_map<std::string, QColor> colorMap(const std::vector<SunburstSegment>& segments)
{
    std::unordered_map<std::string, QColor> colors;
    for (const SunburstSegment& s : segments)
        if (s.node) colors.try_emplace(std::string(s.node->id()), s.color);
    return colors;
}

}  // namespace SunburstChartRules

namespace SunburstLegendRules {

// Lists the ten largest children, the ::hidden child wherever it sorts, and one last row for the
// rest. Of 13 children with ::hidden in twelfth place, 11 keep a row and the last row reads "2
// smaller items". Children whose id starts with ::smaller: are left out.
std::vector<Entry> entries(const DiskNode& node, const std::optional<std::string>& parentID, Date now)
{
    std::vector<DiskNode> items;
    if (const DiskNode::Children* children = node.children())
        for (const DiskNode& child : *children)
            if (!child.id().starts_with("::smaller:")) items.push_back(child);
    TreeProjector::sortBySize(items);
    std::vector<DiskNode> shown;
    std::int64_t foldedSize = 0;
    std::int64_t foldedCount = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i < 10 || items[i].id() == "::hidden") {
            shown.push_back(std::move(items[i]));
        } else {
            foldedSize = platform::saturatingAdd(foldedSize, items[i].size());
            ++foldedCount;
        }
    }
    if (foldedCount > 0) {
        DiskNode rest = foldedItemsNode(node.path(), foldedCount, foldedSize, now);
        // The legend writes its count with grouping ("1,234 smaller items").
        const std::string name = USNumberFormat::format(foldedCount) + " smaller item" + (foldedCount == 1 ? "" : "s");
        // A new node is built to carry the grouped name. It takes over the id and path of the fold
        // node, but size, dates and count have to be set again.
        DiskNode named(rest.id(), name, rest.path());
        named.setSize(foldedSize).setModifiedDate(now).setAccessedDate(now).setFileCount(foldedCount);
        shown.push_back(std::move(named));
    }
    // The entry id is the row's path through the legend, such as a/b for b under a, so a node
    // listed under two parents gets two ids. A repeat within one list gets its index added: a
    // second a/b at index 3 becomes a/b#3. The legend finds nodes and open rows by these ids, so
    // they must differ.
    const std::string prefix = parentID ? *parentID + "/" : std::string();
    std::vector<Entry> out;
    std::set<std::string> used;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        std::string id = prefix + std::string(shown[i].id());
        if (used.contains(id)) id += "#" + std::to_string(i);
        used.insert(id);
        out.push_back({std::move(id), std::move(shown[i])});
    }
    return out;
}

}  // namespace SunburstLegendRules

// --- the chart widget -----------------------------------------------------------------

class SunburstChart : public QWidget {
public:
    explicit SunburstChart(SunburstView* view) : QWidget(view), view_(view)
    {
        // The object name is more than a label: chartAccessibleFactory looks for it. Mouse
        // tracking makes move events come without a pressed button, which hovering needs.
        setObjectName(QStringLiteral("sunburst.chart"));
        setMouseTracking(true);
        setFocusPolicy(Qt::ClickFocus);
    }
    SunburstView* view() const { return view_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        view_->paintChart(painter, QSizeF(size()));
    }
    void resizeEvent(QResizeEvent*) override
    {
        // The cached rings fit the old size, and the scanning stack's place and font follow the
        // chart's size too.
        view_->invalidateRings();
        view_->updateCentre();
    }
    void mouseMoveEvent(QMouseEvent* event) override { view_->handleHover(event->position()); }
    void leaveEvent(QEvent*) override { view_->handleHover(std::nullopt); }
    void mousePressEvent(QMouseEvent* event) override
    {
        // The right button opens nothing here: it hovers and selects the segment under the press,
        // so that the context menu event finds its target in contextMenuTarget.
        if (event->button() == Qt::LeftButton) view_->handleTap(event->position());
        if (event->button() == Qt::RightButton) view_->handleMenuPress(event->position());
    }
    // Qt sends this event in place of the second press, so handleTap runs once per double click.
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // The first click of a double click has selected already.
        if (event->button() == Qt::LeftButton) view_->handleDoubleTap(event->position());
    }
    bool event(QEvent* event) override
    {
        // The help tag belongs to the centre, not to the rings around it
        // (they have their hover card).
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            if (SunburstChartRules::isCenterHit(QSizeF(size()), help->pos()))
                QToolTip::showText(help->globalPos(), view_->centreToolTip(), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // The target is a copy, so it outlives a change of hover while the menu's own event loop
        // runs. Without a target the event is ignored and goes on to the parent widget.
        const std::optional<DiskNode> target = view_->contextMenuTarget();
        if (!target) {
            event->ignore();
            return;
        }
        QMenu menu(this);
        NodeContextMenu::populate(menu, *target, view_->actions());
        // The item's card would stand beside its menu, over the chart's
        // centre; the pointer's next move brings it back.
        if (NodeHoverCard* card = view_->hoverCard()) card->hide();
        menu.exec(event->globalPos());
    }

private:
    SunburstView* view_;
};

namespace {

// One element for the whole chart, named by its folder and size.
class ChartAccessible : public QAccessibleWidget {
public:
    explicit ChartAccessible(QWidget* chart) : QAccessibleWidget(chart, QAccessible::Graphic) {}
    SunburstView* view() const { return static_cast<SunburstChart*>(widget())->view(); }

    QString text(QAccessible::Text t) const override
    {
        const DiskNode& root = view()->rootNode();
        if (t == QAccessible::Name)
            return QStringLiteral("Sunburst of ") + displayText(root.name()) + QStringLiteral(", ") +
                   QString::fromStdString(ByteFormatter::format(HiddenSpaceBreakdown::sizeWithHiddenSpace(root)));
        if (t == QAccessible::Help)
            return view()->canNavigateUp() ? QStringLiteral("Click the chart center to go to the parent folder")
                                           : QStringLiteral("Explore the storage chart");
        return QAccessibleWidget::text(t);
    }
    // The chart widget does have children, such as the scanning stack and the hover card;
    // reporting none keeps them out of the accessible tree.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {goUp()}; }
    QString localizedActionName(const QString& name) const override { return name; }
    QString localizedActionDescription(const QString& name) const override { return name; }
    void doAction(const QString& name) override
    {
        // navigateUp tests canNavigateUp_ itself, so the action can be listed at the top folder
        // too and does nothing there.
        if (name == goUp()) view()->navigateUp();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    static QString goUp() { return QStringLiteral("Go to Parent Folder"); }
};

// A null answer leaves the object to Qt's other factories. SunburstChart has no Q_OBJECT, so
// className can't tell it from a plain QWidget; the object name and the dynamic_cast decide
// instead. The cast comes last and runs only for widgets that carry the name.
QAccessibleInterface* chartAccessibleFactory(const QString& className, QObject* object)
{
    if (object && object->isWidgetType() && object->objectName() == QLatin1String("sunburst.chart") &&
        dynamic_cast<SunburstChart*>(object))
        return new ChartAccessible(static_cast<QWidget*>(object));
    (void)className;
    return nullptr;
}

}  // namespace

// --- the legend -----------------------------------------------------------------------

namespace {

// The entry id and the mark that children are built sit on the item in column 0 only, so the slots
// go to siblingAtColumn(0) before they read the id.
constexpr int entryIDRole = Qt::UserRole + 1;
constexpr int builtRole = Qt::UserRole + 2;

// The pixmap holds size times ratio pixels while the painter works in logical units: size 8 at
// ratio 2 gives 16 pixels across, and the ellipse is still drawn as 8 wide.
QPixmap swatch(const QColor& color, int size, qreal ratio)
{
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, size, size));
    return pixmap;
}

}  // namespace

SunburstLegend::SunburstLegend(QWidget* parent) : QWidget(parent), clock_(&platform::Clock::system())
{
    setObjectName(QStringLiteral("sunburst.legend"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 20, 22, 0);
    column->setSpacing(12);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 4);
    row->setSpacing(10);
    swatch_ = new QLabel(header);
    row->addWidget(swatch_);
    // A name wider than the legend loses its middle at the legend's width,
    // whatever it becomes; the whole name is in its tooltip.
    name_ = new MiddleElidedLabel(QString(), header);
    name_->setFont(textFont(18));
    setTextColor(name_, ThemeColors::textPrimary());
    name_->setObjectName(QStringLiteral("sunburst.legend.name"));
    row->addWidget(name_, 1);
    row->addSpacing(8);
    size_ = plainLabel({}, textFont(17, QFont::Light), ThemeColors::textPrimary(), header);
    row->addWidget(size_);
    column->addWidget(header);

    path_ = plainLabel({}, textFont(TextStyle::caption), ThemeColors::textTertiary(), this);
    path_->setObjectName(QStringLiteral("sunburst.legend.path"));
    // Ignored keeps a long path from setting the legend's least width.
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(path_);

    model_ = new QStandardItemModel(this);
    model_->setColumnCount(2);
    // The headers are hidden, but a screen reader still reads them: by
    // their names, not as the numbers Qt gives columns without one.
    model_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
    outline_ = new QTreeView(this);
    outline_->setObjectName(QStringLiteral("sunburst.legend.outline"));
    outline_->setAccessibleName(QStringLiteral("Contents"));
    outline_->setModel(model_);
    Accessibility::keepCurrentOnlyWithTheKeyboard(outline_);
    outline_->setHeaderHidden(true);
    outline_->setFrameShape(QFrame::NoFrame);
    outline_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    outline_->setSelectionMode(QAbstractItemView::NoSelection);
    // A double click activates the node, so it must not open or close the row as well.
    outline_->setExpandsOnDoubleClick(false);
    outline_->setTextElideMode(Qt::ElideMiddle);
    // One scroll area holds the whole legend: the outline grows instead.
    outline_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outline_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outline_->viewport()->setAutoFillBackground(false);
    outline_->header()->setStretchLastSection(false);
    outline_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    outline_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    outline_->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(outline_);
    column->addStretch();

    // The children have to be in the model before the height is counted, or the outline stays too
    // short for the rows just made.
    connect(outline_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        ensureChildren(model_->itemFromIndex(index.siblingAtColumn(0)));
        fitHeight();
    });
    connect(outline_, &QTreeView::collapsed, this, [this] { fitHeight(); });
    connect(outline_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        activate(index.siblingAtColumn(0).data(entryIDRole).toString(), false);
    });
    connect(outline_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        activate(index.siblingAtColumn(0).data(entryIDRole).toString(), true);
    });
    // Qt gives the position in the viewport's coordinates for a scroll area, so indexAt takes it
    // as it is and the viewport, not the outline, maps it to the screen.
    connect(outline_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = outline_->indexAt(at);
        const std::optional<DiskNode> target = node(index.siblingAtColumn(0).data(entryIDRole).toString());
        if (!target) return;
        QMenu menu(this);
        NodeContextMenu::populate(menu, *target, actions_);
        menu.exec(outline_->viewport()->mapToGlobal(at));
    });
}

// Updates the header each time but makes the rows anew only for another folder or another set of
// children. Otherwise, as when the pointer goes from one file's segment to another's, the rows are
// just restyled and stay open. colors_ and hoveredID_ are set first because both paths style rows
// from them. A null colors keeps the former map.
void SunburstLegend::setInputs(const DiskNode& node, const QColor& color,
                               const std::unordered_map<std::string, QColor>* colors,
                               std::optional<std::string> hoveredID, const NodeActions& actions)
{
    actions_ = actions;
    if (colors) colors_ = *colors;
    const QString shownName = displayText(node.name());
    swatch_->setPixmap(swatch(color, 13, devicePixelRatioF()));
    name_->setFullText(shownName);
    // The disk's root reads its used space, hidden space included, as the
    // centre does.
    size_->setText(QString::fromStdString(ByteFormatter::format(HiddenSpaceBreakdown::sizeWithHiddenSpace(node))));
    path_->setText(displayText(node.path()));
    setPlainToolTip(path_, displayText(node.path()));
    // Has to be worked out before node_ is overwritten, since it compares with the old children.
    const bool newFolder = !listed_ || listedID_ != node.id() || node.sharedChildren() != node_.sharedChildren();
    node_ = node;
    hoveredID_ = std::move(hoveredID);
    if (newFolder) {
        // Another folder's rows fade in; a refresh of the same one does not.
        const bool anotherFolder = listed_ && listedID_ != node.id();
        // anotherFolder is worked out before this call because rebuild sets listedID_ to the new
        // id.
        rebuild();
        if (anotherFolder) {
            ++listings_;
            Motion::fadeIn(this, 0.12);
        }
    } else {
        for (int r = 0; r < model_->rowCount(); ++r) restyle(model_->item(r));
    }
}

// Throws the rows away, makes them again from node_ and opens those that were open. The ids are
// gathered before the removal, descending only into open rows, so a row left open inside a closed
// parent comes back closed.
void SunburstLegend::rebuild()
{
    // Rows stay expanded while their entry id survives.
    std::set<QString> expanded;
    std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& parent) {
        for (int r = 0; r < model_->rowCount(parent); ++r) {
            const QModelIndex index = model_->index(r, 0, parent);
            if (outline_->isExpanded(index)) {
                expanded.insert(index.data(entryIDRole).toString());
                collect(index);
            }
        }
    };
    collect({});
    model_->removeRows(0, model_->rowCount());
    nodes_.clear();
    listed_ = true;
    listedID_ = std::string(node_.id());
    outline_->setAccessibleName(QStringLiteral("Largest items in ") + displayText(node_.name()));
    fill(model_->invisibleRootItem(), node_, std::nullopt);
    // Works from the top down: inner rows exist only after ensureChildren has built them, so the
    // recursion can't look for them any earlier.
    std::function<void(QStandardItem*)> reopen = [&](QStandardItem* parent) {
        for (int r = 0; r < parent->rowCount(); ++r) {
            QStandardItem* item = parent->child(r, 0);
            if (!expanded.contains(item->data(entryIDRole).toString())) continue;
            ensureChildren(item);
            outline_->expand(item->index());
            reopen(item);
        }
    };
    reopen(model_->invisibleRootItem());
    fitHeight();
}

void SunburstLegend::fill(QStandardItem* parent, const DiskNode& node, const std::optional<std::string>& parentID)
{
    const Date now = clock_->now();
    for (SunburstLegendRules::Entry& entry : SunburstLegendRules::entries(node, parentID, now)) {
        auto* name = new QStandardItem(displayText(entry.node.name()));
        name->setData(QString::fromStdString(entry.id), entryIDRole);
        name->setToolTip(Qt::convertFromPlainText(displayText(entry.node.name())));
        auto* size = new QStandardItem(QString::fromStdString(ByteFormatter::format(entry.node.size())));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        size->setForeground(ThemeColors::textSecondary());
        // The empty child row gives this row its expansion arrow; ensureChildren takes it out when
        // the real ones are made.
        const DiskNode::Children* children = entry.node.children();
        // Children are made when the row first opens.
        if (children && !children->empty()) name->appendRow(new QStandardItem());
        // Goes in before restyle, which finds the node through its entry id.
        nodes_.emplace(entry.id, entry.node);
        parent->appendRow({name, size});
        restyle(name);
    }
}

// Builds one row's children once; builtRole stops a second expansion from building them again.
void SunburstLegend::ensureChildren(QStandardItem* item)
{
    if (!item || item->data(builtRole).toBool()) return;
    item->setData(true, builtRole);
    const std::string id = item->data(entryIDRole).toString().toStdString();
    auto it = nodes_.find(id);
    if (it == nodes_.end()) return;
    item->removeRows(0, item->rowCount());
    // A copy, because fill adds entries to nodes_ while it reads this node.
    const DiskNode node = it->second;
    fill(item, node, id);
}

// The colour comes from the chart by node id; a node without a segment there, being folded or too
// deep, gets the synthetic grey. The emphasis compares node ids too, not entry ids. Child rows are
// restyled as well, even under a closed row, so they are up to date when it opens.
void SunburstLegend::restyle(QStandardItem* item)
{
    if (!item) return;
    const std::string id = item->data(entryIDRole).toString().toStdString();
    auto it = nodes_.find(id);
    if (it != nodes_.end()) {
        const DiskNode& node = it->second;
        const auto colour = colors_.find(std::string(node.id()));
        item->setIcon(QIcon(swatch(colour != colors_.end() ? colour->second : SunburstLayout::syntheticColor(), 8,
                                   devicePixelRatioF())));
        const bool hovered = hoveredID_ && *hoveredID_ == node.id();
        item->setFont(textFont(14, hovered ? QFont::DemiBold : QFont::Normal));
        item->setForeground(hovered ? ThemeColors::textPrimary() : faded(ThemeColors::textPrimary(), 0.85));
    }
    for (int r = 0; r < item->rowCount(); ++r) restyle(item->child(r, 0));
}

// Counts the rows on show by stepping with indexBelow, which skips the children of closed rows,
// and multiplies by the height of the first row, so it relies on rows of one height. 5 rows of 20
// give 102 with the 2 spare pixels. An empty outline ends up 2 high.
void SunburstLegend::fitHeight()
{
    int rows = 0;
    for (QModelIndex index = model_->index(0, 0); index.isValid(); index = outline_->indexBelow(index)) ++rows;
    const int rowHeight = std::max(outline_->sizeHintForRow(0), 18);
    outline_->setFixedHeight(rows * rowHeight + 2);
}

// Searches the rows that exist now, so the children of a row that was never opened aren't found.
QStandardItem* SunburstLegend::find(const QString& entryID) const
{
    const QModelIndexList hits =
        model_->match(model_->index(0, 0), entryIDRole, entryID, 1, Qt::MatchExactly | Qt::MatchRecursive);
    return hits.isEmpty() ? nullptr : model_->itemFromIndex(hits.front());
}

QStringList SunburstLegend::topLevelIDs() const
{
    QStringList ids;
    for (int r = 0; r < model_->rowCount(); ++r) ids << model_->item(r)->data(entryIDRole).toString();
    return ids;
}

// Reads the emphasis back from the font weight that restyle sets, so the two weights have to
// match.
bool SunburstLegend::isEmphasised(const QString& entryID) const
{
    const QStandardItem* item = find(entryID);
    return item && item->font().weight() == QFont::DemiBold;
}

std::optional<DiskNode> SunburstLegend::node(const QString& entryID) const
{
    auto it = nodes_.find(entryID.toStdString());
    if (it == nodes_.end()) return std::nullopt;
    return it->second;
}

// The actions are copied first: a callback may lead back to setInputs, which replaces actions_
// while the called function is still running.
void SunburstLegend::activate(const QString& entryID, bool doubleClick)
{
    const std::optional<DiskNode> target = node(entryID);
    if (!target) return;
    const NodeActions actions = actions_;
    if (doubleClick)
        actions.activate(*target);
    else if (actions.select)
        actions.select(*target);
}

// --- the view ---------------------------------------------------------------------------

SunburstView::SunburstView(DiskNode rootNode, std::optional<std::string> selectedNodeID, HighlightIDs highlightIDs,
                           NodeActions actions, bool isScanning, bool canNavigateUp,
                           std::function<void()> onNavigateUp, QWidget* parent)
    : QWidget(parent), rootNode_(std::move(rootNode)), selectedNodeID_(std::move(selectedNodeID)),
      highlightIDs_(std::move(highlightIDs)), actions_(std::move(actions)), isScanning_(isScanning),
      canNavigateUp_(canNavigateUp), onNavigateUp_(std::move(onNavigateUp)), clock_(&platform::Clock::system())
{
    // The static makes this happen once per process, with the first view.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(chartAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(QStringLiteral("sunburst.view"));
    // Placed by hand where the arrangement says (arrange).
    chart_ = new SunburstChart(this);
    legendScroll_ = new QScrollArea(this);
    // Its rows and controls take the keyboard; the area itself is no stop.
    legendScroll_->setFocusPolicy(Qt::NoFocus);
    legendScroll_->setFrameShape(QFrame::NoFrame);
    legendScroll_->setWidgetResizable(true);
    legendScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    legendScroll_->viewport()->setAutoFillBackground(false);
    legend_ = new SunburstLegend(legendScroll_);
    legendScroll_->setWidget(legend_);
    drag_ = new DraggableNode(
        chart_, [this](QPointF point) { return dragNode(point); }, [this] { return actions_; }, this);
    // While scanning, the centre holds a small spinner above the quips.
    scanning_ = new QWidget(chart_);
    // Lets hover and clicks in the centre reach the chart beneath the stack.
    scanning_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* scanningStack = new QVBoxLayout(scanning_);
    scanningStack->setContentsMargins(0, 0, 0, 0);
    scanningStack->setSpacing(3);
    scanningStack->addWidget(new ActivitySpinner(scanning_, 14), 0, Qt::AlignHCenter);
    quips_ = new RotatingQuipText(LoadingQuips::sunburst(), std::chrono::milliseconds(2200), nullptr, scanning_);
    quips_->setObjectName(QStringLiteral("sunburst.quips"));
    quips_->setAttribute(Qt::WA_TransparentForMouseEvents);
    scanningStack->addWidget(quips_, 0, Qt::AlignHCenter);
    // From here on the order counts. The legend reads shownRoot_, and updateCentre places the
    // scanning stack by the size that arrange gave the chart. Legend and centre thus show the
    // folder already while the first rings are being worked out.
    layoutKey_ = TreemapCanvasView::layoutKey(rootNode_);
    shownRoot_ = rootNode_;
    arrange();
    refreshLegend();
    updateCentre();
    relayout();
}

// Ends a layout that is still running on the pool early, as its result is no longer wanted.
SunburstView::~SunburstView() { stop_.request_stop(); }

// Only the address is kept, so the clock has to outlive the view. The new layout is needed because
// fold nodes carry the clock's time.
void SunburstView::setClock(const platform::Clock& clock)
{
    clock_ = &clock;
    legend_->setClock(clock);
    refreshLegend();
    relayout();
}

void SunburstView::setRootNode(DiskNode root)
{
    // The same folder given again: the rings, legend and centre stand.
    if (root == rootNode_) return;
    rootNode_ = std::move(root);
    std::string key = TreemapCanvasView::layoutKey(rootNode_);
    if (key != layoutKey_) {
        layoutKey_ = std::move(key);
        relayout();
        // The legend and the centre change with the rings, when their
        // layout comes: until then the chart stays the whole picture of
        // the folder before, not its rings under this folder's names.
    } else {
        // A layout in flight puts pendingRoot_ in place when it lands, so the newer node goes
        // there and not into shownRoot_, which still belongs to the rings on screen.
        if (pending_)
            pendingRoot_ = rootNode_;
        else
            shownRoot_ = rootNode_;
        refreshLegend();
        updateCentre();
    }
    if (QAccessible::isActive()) {
        QAccessibleEvent event(chart_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void SunburstView::setSelectedNodeID(std::optional<std::string> id)
{
    if (id == selectedNodeID_) return;
    selectedNodeID_ = std::move(id);
    // The selection is painted in the overlay, so the cached rings stay.
    chart_->update();
}

void SunburstView::setHighlightIDs(HighlightIDs ids)
{
    if (ids == highlightIDs_) return;
    highlightIDs_ = std::move(ids);
    // The fading is painted into the cached image, so that has to be drawn again.
    invalidateRings();
}

void SunburstView::setActions(NodeActions actions)
{
    actions_ = std::move(actions);
    // The legend holds its own copy of the actions; the chart's menu, clicks and drag read
    // actions_ when they need it.
    refreshLegend();
}

void SunburstView::setScanning(bool scanning)
{
    if (scanning == isScanning_) return;
    isScanning_ = scanning;
    updateCentre();
}

void SunburstView::setNavigation(bool canNavigateUp, std::function<void()> onNavigateUp)
{
    // Stored ahead of the early return: functions can't be compared, and a new callback must take
    // effect even when the flag stays the same.
    onNavigateUp_ = std::move(onNavigateUp);
    if (canNavigateUp == canNavigateUp_) return;
    canNavigateUp_ = canNavigateUp;
    if (!canNavigateUp_) centerHovered_ = false;
    updateCentre();
}

// Finds the selection by node id in the applied layout. It gives nothing for the root ring, or for
// an item that is folded or too deep to have a segment.
std::optional<std::size_t> SunburstView::selectedSegment() const
{
    if (!selectedNodeID_) return std::nullopt;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const SunburstSegment& s = segments_[i];
        if (s.depth > 0 && s.node && s.node->id() == *selectedNodeID_) return i;
    }
    return std::nullopt;
}

void SunburstView::navigateUp()
{
    if (!canNavigateUp_) return;
    // A copy, since the callback may call setNavigation and replace the function that is running.
    const std::function<void()> up = onNavigateUp_;
    if (up) up();
}

SunburstChartRules::DragLayer SunburstView::dragLayer() const
{
    // The sources themselves follow the applied layout (the hit test); this
    // is the drag layer's equality as the key and the count decide it.
    return {layoutKey_, segments_.size()};
}

// --- layout -------------------------------------------------------------------------------

std::optional<SunburstView::LayoutResult> SunburstView::computeLayout(const DiskNode& root, std::uint64_t request,
                                                                      Date now, std::stop_token stop)
{
    // Works on its arguments alone, as it runs on a pool thread. The token is asked between the
    // steps, and a stopped run gives nothing instead of part of a layout.
    if (stop.stop_requested()) return std::nullopt;
    std::optional<std::vector<SunburstSegment>> segments = SunburstLayout::segments(root, now, stop);
    if (!segments || stop.stop_requested()) return std::nullopt;
    std::unordered_map<std::string, QColor> colors = SunburstChartRules::colorMap(*segments);
    if (stop.stop_requested()) return std::nullopt;
    return LayoutResult{request, std::move(*segments), std::move(colors)};
}

// Stops the layout in flight and starts another. It takes a new stop source because a stopped one
// can't be reset. pending_ names the one request whose result counts, and pendingRoot_ is the node
// that goes with it.
std::uint64_t SunburstView::relayout()
{
    stop_.request_stop();
    stop_ = std::stop_source();
    const std::uint64_t request = ++nextRequest_;
    pending_ = request;
    pendingRoot_ = rootNode_;
    auto reply = platform::replyOnMain(this, [this](std::optional<LayoutResult> result) {
        if (result) applyLayout(std::move(*result));
    });
    // The job gets copies of root, time and token, so later changes to the view don't reach into
    // it.
    QThreadPool::globalInstance()->start(
        [root = rootNode_, request, now = clock_->now(), stop = stop_.get_token(), reply = std::move(reply)]() mutable {
            reply(computeLayout(root, request, now, stop));
        });
    return request;
}

// With request 5 pending, a late result of request 4 is dropped. An accepted result replaces root,
// segments and colours before the legend and the centre are refreshed, since those read them.
void SunburstView::applyLayout(LayoutResult result)
{
    // Only the newest request applies: a superseded one was stopped.
    if (!pending_ || result.request != *pending_) return;
    pending_.reset();
    shownRoot_ = pendingRoot_;
    segments_ = std::move(result.segments);
    segmentColors_ = std::move(result.colors);
    ++applied_;
    if (hovered_) {
        // A surviving hovered segment takes its new arc and size.
        auto it = std::find_if(segments_.begin(), segments_.end(),
                               [&](const SunburstSegment& s) { return s.id == hovered_->id; });
        if (it == segments_.end())
            hovered_.reset();
        else
            hovered_ = *it;
    }
    invalidateRings();
    updateHoverCard();
    refreshLegend();
    updateCentre();
    emit laidOut();
}

// --- arrangement --------------------------------------------------------------------------

void SunburstView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void SunburstView::arrange()
{
    const SunburstChartRules::Arrangement arrangement = SunburstChartRules::arrangement(size());
    const bool wasNarrow = narrow_;
    narrow_ = arrangement.narrow;
    // A switch between the arrangements (not the first one, from the empty
    // size every view starts with) settles in with a spring.
    const bool animate = arranged_ && narrow_ != wasNarrow && isVisible();
    if (!size().isEmpty()) arranged_ = true;
    chart_->setGeometry(arrangement.chart);
    legendScroll_->setVisible(arrangement.legendShown);
    if (arrangement.legendShown) legendScroll_->setGeometry(arrangement.legend);
    if (animate) {
        ++switches_;
        Motion::springIn(this, 0.25, 0.85, 0.35);
    }
}

void SunburstView::refreshLegend()
{
    const DiskNode node = legendNode();
    std::optional<std::string> hoveredID;
    if (hovered_ && hovered_->node) hoveredID = std::string(hovered_->node->id());
    legend_->setInputs(node, legendColor(), &segmentColors_, std::move(hoveredID), actions_);
}

// Hovering a folder with children lists that folder; a file, an empty folder or no hover falls
// back to the root of the rings on screen.
DiskNode SunburstView::legendNode() const
{
    if (hovered_ && hovered_->node && hovered_->node->isDirectory()) {
        const DiskNode::Children* children = hovered_->node->children();
        if (children && !children->empty()) return *hovered_->node;
    }
    return shownRoot_;
}

// The hovered segment lends its colour only if the legend really shows its node. Over a file the
// legend shows the root and takes the root's colour.
QColor SunburstView::legendColor() const
{
    if (hovered_ && hovered_->node && hovered_->node->id() == legendNode().id()) return hovered_->color;
    return SunburstLayout::rootColor();
}

// --- painting -----------------------------------------------------------------------------

void SunburstView::invalidateRings()
{
    ringsValid_ = false;
    chart_->update();
}

// Draws in three layers: the cached rings, the overlay for hover and selection, and the centre
// text. The cache is drawn anew when it was invalidated or when size or pixel ratio differ, as
// after a move to another screen.
void SunburstView::paintChart(QPainter& painter, QSizeF size)
{
    const double radius = SunburstLayout::chartRadius(size);
    const QPointF centre(size.width() / 2, size.height() / 2);
    const qreal ratio = chart_->devicePixelRatioF();
    // Rounded up so that a part of a pixel isn't cut off: 401 at ratio 1.5 is 601.5 and gives 602.
    // The least of 1 keeps the image valid for an empty size.
    const QSize pixels(std::max(1, static_cast<int>(std::ceil(size.width() * ratio))),
                       std::max(1, static_cast<int>(std::ceil(size.height() * ratio))));
    if (!ringsValid_ || rings_.size() != pixels || rings_.devicePixelRatio() != ratio) {
        rings_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        rings_.setDevicePixelRatio(ratio);
        rings_.fill(Qt::transparent);
        {
            QPainter p(&rings_);
            drawRings(p, segments_, size, highlightIDs_);
        }
        ringsValid_ = true;
        ++ringPaints_;
    }
    painter.drawImage(QPointF(0, 0), rings_);
    if (radius <= 0) return;
    const std::optional<std::size_t> selected = selectedSegment();
    drawOverlay(painter, size, hovered_ ? &*hovered_ : nullptr, selected ? &segments_[*selected] : nullptr);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isScanning_) return;  // the quips show in the centre
    const QStringList lines = centreText();
    const double r = std::max(radius, 0.0);
    painter.setPen(SunburstLayout::rootColor());
    if (centerHovered_ && canNavigateUp_) {
        const QFont font = textFont(std::max(0.04 * r, 7.0), QFont::Medium);
        painter.setFont(font);
        // This is 88% of the hole's diameter: at a radius of 200 the hole is 68 across and the box
        // about 60. The box starts 2 above the centre and the arrow ends 3 above it, so the two
        // don't overlap.
        const double width = 0.88 * 2 * SunburstLayout::holeFraction * r;
        const QRectF box(centre.x() - width / 2, centre.y() - 2, width, QFontMetricsF(font).height() + 4);
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, lines.value(0));
        const QPixmap arrow = Symbols::pixmap("arrow.up", std::max(8, static_cast<int>(QFontMetricsF(font).height())),
                                              SunburstLayout::rootColor(), ratio);
        painter.drawPixmap(QPointF(centre.x() - arrow.deviceIndependentSize().width() / 2,
                                   centre.y() - 3 - arrow.deviceIndependentSize().height()),
                           arrow);
        return;
    }
    const QFont font = textFont(std::max(0.075 * r, 11.0));
    painter.setFont(font);
    const double lineHeight = QFontMetricsF(font).height();
    // Centres the block as a whole: two lines of 20 start 20 above the centre.
    double y = centre.y() - lineHeight * static_cast<double>(lines.size()) / 2;
    for (const QString& line : lines) {
        painter.drawText(QRectF(centre.x() - r, y, 2 * r, lineHeight), Qt::AlignCenter, line);
        y += lineHeight;
    }
}

void SunburstView::drawRings(QPainter& painter, const std::vector<SunburstSegment>& segments, QSizeF size,
                             const HighlightIDs& highlightIDs)
{
    const double radius = SunburstLayout::chartRadius(size);
    if (radius <= 0) return;
    const QPointF centre(size.width() / 2, size.height() / 2);
    painter.setRenderHint(QPainter::Antialiasing);
    // The edges draw thin gaps in the background's colour between segments.
    const QPen edge(ThemeColors::raisedSurface(), 0.8);
    for (const SunburstSegment& s : segments) {
        const QPainterPath path = SunburstLayout::segmentPath(s.startAngle, s.endAngle, s.depth, centre, radius);
        QColor fill = s.color;
        // Without a highlight set nothing fades. With one, a segment whose node isn't in it drops
        // to 0.22 opacity, so a set that is there but empty fades each segment that has a node.
        if (s.node && highlightIDs && !highlightIDs->contains(std::string(s.node->id()))) fill = faded(s.color, 0.22);
        painter.fillPath(path, fill);
        painter.strokePath(path, edge);
    }
}

// The selection is stroked after the hover, so its outline stays on top when both are the same
// segment.
void SunburstView::drawOverlay(QPainter& painter, QSizeF size, const SunburstSegment* hovered,
                               const SunburstSegment* selected)
{
    const double radius = std::max(SunburstLayout::chartRadius(size), 0.0);
    if (radius <= 0) return;
    const QPointF centre(size.width() / 2, size.height() / 2);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovered) {
        const QPainterPath path =
            SunburstLayout::segmentPath(hovered->startAngle, hovered->endAngle, hovered->depth, centre, radius);
        painter.fillPath(path, QColor::fromRgbF(1, 1, 1, 0.22));
        painter.strokePath(path, QPen(QColor::fromRgbF(1, 1, 1, 0.55), 1.2));
    }
    if (selected)
        painter.strokePath(
            SunburstLayout::segmentPath(selected->startAngle, selected->endAngle, selected->depth, centre, radius),
            QPen(Qt::white, 2));
}

// The cases stand in the order paintChart uses: scanning first, then the hovered centre, then the
// size. The two have to agree for this text to be the one on show.
QStringList SunburstView::centreText() const
{
    if (isScanning_) return {quips_->text()};
    if (centerHovered_ && canNavigateUp_) return {QStringLiteral("Parent folder")};
    // The disk's root reads its used space, hidden space included.
    return SunburstChartRules::centreLines(HiddenSpaceBreakdown::sizeWithHiddenSpace(shownRoot_));
}

// The font is set before sizeHint is read, because the stack's height depends on it. At a radius
// of 200 the font size is 13; in small charts it stops at 9.5.
void SunburstView::updateCentre()
{
    const double radius = std::max(SunburstLayout::chartRadius(QSizeF(chart_->size())), 0.0);
    quips_->setFont(textFont(std::max(0.065 * radius, 9.5), QFont::Medium));
    setTextColor(quips_, SunburstLayout::rootColor());
    scanning_->setVisible(isScanning_);
    // As wide as the chart, so a longer quip stays centred without a new
    // placement each time it rotates.
    const int stackHeight = scanning_->sizeHint().height();
    scanning_->setGeometry(0, chart_->height() / 2 - stackHeight / 2, chart_->width(), stackHeight);
    centreToolTip_ = canNavigateUp_ ? QString::fromUtf8("Parent folder \u2014 click to go up one level")
                                    : QStringLiteral("Current folder size");
    chart_->update();
}

// --- pointer --------------------------------------------------------------------------------

void SunburstView::handleHover(std::optional<QPointF> point)
{
    const QSizeF chart(chart_->size());
    if (!point) {
        const bool changed = hovered_.has_value() || centerHovered_;
        hovered_.reset();
        centerHovered_ = false;
        if (changed) {
            updateHoverCard();
            refreshLegend();
            chart_->update();
        }
        return;
    }
    // Kept for updateHoverCard, which also runs from applyLayout, where no pointer event gives a
    // position.
    pointer_ = *point;
    const bool centre = canNavigateUp_ && SunburstChartRules::isCenterHit(chart, *point);
    const std::optional<std::size_t> hit = SunburstChartRules::segmentAt(segments_, chart, *point);
    const std::optional<std::string> hitID = hit ? std::optional<std::string>(segments_[*hit].id) : std::nullopt;
    const std::optional<std::string> hoveredID = hovered_ ? std::optional<std::string>(hovered_->id) : std::nullopt;
    bool changed = centre != centerHovered_;
    centerHovered_ = centre;
    // Written only when the id changes, not on every move.
    if (hitID != hoveredID) {
        hovered_ = hit ? std::optional<SunburstSegment>(segments_[*hit]) : std::nullopt;
        changed = true;
        refreshLegend();
    }
    // Called on each move, since the card follows the pointer; the legend and the repaint wait for
    // a real change.
    updateHoverCard();
    if (changed) chart_->update();
}

void SunburstView::updateHoverCard()
{
    // The root ring can be hovered, and the overlay then marks it, but it gets no card.
    const bool shows = hovered_ && hovered_->node && hovered_->depth > 0;
    if (!shows) {
        if (hoverCard_) hoverCard_->hide();
        return;
    }
    if (!hoverCard_) {
        hoverCard_ = new NodeHoverCard(*hovered_->node, chart_);
    } else {
        hoverCard_->setNode(*hovered_->node);
    }
    hoverCard_->move(NodeHoverCard::cardOrigin(pointer_, QSizeF(chart_->size())).toPoint());
    hoverCard_->show();
    hoverCard_->raise();
}

// The node and the actions are copied because select may set new inputs on the view while this
// function goes on. There is no depth test here, unlike in the double click, so a click on the
// root ring selects the root.
void SunburstView::handleTap(QPointF point)
{
    const QSizeF chart(chart_->size());
    if (canNavigateUp_ && SunburstChartRules::isCenterHit(chart, point)) {
        navigateUp();
        return;
    }
    const std::optional<std::size_t> hit = SunburstChartRules::segmentAt(segments_, chart, point);
    if (!hit || !segments_[*hit].node) return;
    const DiskNode node = *segments_[*hit].node;
    const NodeActions actions = actions_;
    if (actions.select) actions.select(node);
    if (RunningAppHold::isSyntheticByIdOrName(node)) {
        // The hover is cleared before explain runs, so the hover card is gone by then and the
        // legend is back on the root.
        hovered_.reset();
        updateHoverCard();
        refreshLegend();
        chart_->update();
        if (actions.explain) actions.explain(node);
    }
}

void SunburstView::handleMenuPress(QPointF point)
{
    // The pointer may not have moved since another segment was hovered:
    // the menu's target is the segment under the press. The root ring has
    // no menu and changes nothing.
    handleHover(point);
    const std::optional<std::size_t> hit = SunburstChartRules::segmentAt(segments_, QSizeF(chart_->size()), point);
    if (!hit || segments_[*hit].depth < 1 || !segments_[*hit].node) return;
    const DiskNode node = *segments_[*hit].node;
    const NodeActions actions = actions_;
    if (actions.select) actions.select(node);
}

// The centre hole has no segment, so a double click there does nothing beyond its first click and
// goes up one level, not two.
void SunburstView::handleDoubleTap(QPointF point)
{
    const std::optional<std::size_t> hit = SunburstChartRules::segmentAt(segments_, QSizeF(chart_->size()), point);
    if (!hit || segments_[*hit].depth < 1 || !segments_[*hit].node) return;
    const DiskNode node = *segments_[*hit].node;
    const NodeActions actions = actions_;
    actions.activate(node);
}

// Goes by the hover and not by a position; for a right press, handleMenuPress has just brought the
// hover up to date.
std::optional<DiskNode> SunburstView::contextMenuTarget() const
{
    if (hovered_ && hovered_->node && hovered_->depth > 0) return *hovered_->node;
    return std::nullopt;
}

// Tests the point itself instead of relying on the hover. The centre, a gap, the root ring and
// synthetic nodes give nothing.
std::optional<DiskNode> SunburstView::dragNode(QPointF point) const
{
    const std::optional<std::size_t> hit = SunburstChartRules::segmentAt(segments_, QSizeF(chart_->size()), point);
    if (!hit) return std::nullopt;
    const SunburstSegment& s = segments_[*hit];
    if (s.depth < 1 || !s.node || RunningAppHold::isSyntheticByIdOrName(*s.node)) return std::nullopt;
    return *s.node;
}

}  // namespace brackwyn

#include "moc_SunburstView.cpp"
