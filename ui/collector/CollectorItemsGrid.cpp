/*
 * Lays out, paints and animates the staged items as cards on one scrolling viewport, filled column
 * by column from left to right. Places are worked out from a card's index, the row count and the
 * edge margin in content coordinates, and painting, hit tests and accessibility subtract the
 * scroll value from them. Animation records are kept by item id, because indices shift when an
 * item goes. A change of the list runs through itemsChanged, which brings those records in step,
 * and startArrivals, which starts waiting cards once the grid is visible and has a width; a frame
 * timer then repaints until nothing moves. Removal from the grid goes through removeItem, which
 * notes the old places before the view model changes.
 */
#include "ui/collector/CollectorItemsGrid.h"

#include "ui/collector/CollectorDropZone.h"
#include "ui/collector/CollectorItemCard.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Motion.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/VisibleCardsAccessible.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace brackwyn {

namespace CollectorGridLayout {

// Splits the room left beside one card evenly, so a narrow view centres its single column. A view
// 240 wide leaves 20, which is 10 a side before the limits tightInset and inset apply.
double insetFor(double viewWidth)
{
    return std::clamp((viewWidth - CollectorCard::width) / 2, tightInset, inset);
}

// Adding one spacing before the division means the last row needs no gap below it. A height too
// small for one row, or a negative one, still gives 1, because the layout functions divide by the
// row count.
int rowCount(double availableHeight)
{
    const double bands = std::floor((availableHeight + spacing) / rowPitch);
    return std::max(1, static_cast<int>(std::max(bands, 0.0)));
}

double gridHeight(double availableHeight) { return std::max(availableHeight, 0.0); }

// Fills a column from top to bottom before starting the next: with 3 rows, index 7 lands in column
// 2, row 1, and its left side is edge + 2 * (220 + spacing). The result is in content coordinates,
// so callers subtract the scroll value themselves. `rows` must be at least 1.
QRectF cardRect(std::size_t index, int rows, double edge)
{
    const auto column = static_cast<double>(index / static_cast<std::size_t>(rows));
    const auto row = static_cast<double>(index % static_cast<std::size_t>(rows));
    return QRectF(edge + column * (CollectorCard::width + spacing), row * rowPitch, CollectorCard::width, rowHeight);
}

double contentWidth(std::size_t count, int rows, double edge)
{
    // An empty list has to leave here: `columns - 1` below is unsigned and would wrap round to a
    // huge number.
    if (count == 0) return 2 * edge;
    // Division rounded up, so a partly filled column counts as a whole one: 7 items in 3 rows give
    // (7 + 2) / 3 = 3 columns, which is 660 of cards plus two gaps and two edges.
    const std::size_t columns = (count + static_cast<std::size_t>(rows) - 1) / static_cast<std::size_t>(rows);
    return 2 * edge + static_cast<double>(columns) * CollectorCard::width + static_cast<double>(columns - 1) * spacing;
}

namespace {

double stride() { return CollectorCard::width + spacing; }

// Whole columns a view shows.
int wholeColumns(double viewWidth, double edge)
{
    // The added spacing makes up for the last column, which has no gap after it. A view narrower
    // than one card still counts as showing one, so the callers' column arithmetic has something
    // to step by.
    return std::max(1, static_cast<int>((viewWidth - 2 * edge + spacing) / stride()));
}

// Where the view starts to show `column` first: the gap before its card
// at the view's edge, so that nothing of the card before it shows.
double columnStart(int column, double edge) { return column == 0 ? 0.0 : column * stride() + edge - spacing; }

}  // namespace

// The scroll range ends where a column starts rather than where the content ends, so the far end
// also begins with a whole card. With 5 columns and room for 3, the maximum is the start of column
// 2. When all columns fit, what remains is the plain overflow of the content, or zero.
double scrollMaximum(std::size_t count, int rows, double viewWidth, double edge)
{
    if (count == 0 || rows < 1) return 0;
    const auto columns = static_cast<int>((count + static_cast<std::size_t>(rows) - 1) / static_cast<std::size_t>(rows));
    const int shown = wholeColumns(viewWidth, edge);
    if (columns <= shown) return std::max(0.0, contentWidth(count, rows, edge) - viewWidth);
    return columnStart(columns - shown, edge);
}

// Gives the scroll position that brings a card into view, or `left` unchanged when the card
// already shows with its margin. A card off to the left becomes the first column; one off to the
// right becomes the last whole column, so column 6 with 3 whole columns puts column 4 first. The
// result is not limited to the scroll range, which scrollToCard does afterwards.
double scrollTarget(std::size_t index, int rows, double left, double viewWidth, double edge)
{
    if (rows < 1) return left;
    const QRectF card = cardRect(index, rows, edge);
    const auto column = static_cast<int>(index / static_cast<std::size_t>(rows));
    double target = left;
    if (card.left() - edge < left)
        target = columnStart(column, edge);
    else if (card.right() + edge > left + viewWidth)
        target = columnStart(std::max(0, column - wholeColumns(viewWidth, edge) + 1), edge);
    return target;
}

// Returns a half-open range of indices made of whole columns, cut off at `count`. It looks at the
// horizontal direction alone, so rows below the visible height are still in it.
std::pair<std::size_t, std::size_t> visibleRange(std::size_t count, int rows, double left, double right, double edge)
{
    const double pitch = CollectorCard::width + spacing;
    // The spacing moves the switch to the moment a card's right side reaches the view's left side.
    // Column 0 ends at edge + 220, and with `left` there the sum is exactly one pitch, so column 1
    // becomes the first.
    const double firstColumn = std::floor((left - edge + spacing) / pitch);
    const double lastColumn = std::floor((right - edge) / pitch);
    const auto first = static_cast<std::size_t>(std::max(firstColumn, 0.0)) * static_cast<std::size_t>(rows);
    // Must come before the conversion to an unsigned type below, which a negative column would not
    // survive.
    if (lastColumn < 0) return {0, 0};
    const std::size_t end = std::min(count, (static_cast<std::size_t>(lastColumn) + 1) * static_cast<std::size_t>(rows));
    // Scrolled past the last item, `first` could exceed `end`; lowering it gives an empty range
    // that the loops over it simply skip.
    return {std::min(first, end), end};
}

// A staging date later than `now` gives a negative difference and so counts as new as well.
bool isNew(Date stagedDate, Date now) { return now - stagedDate < std::chrono::milliseconds(1500); }

// Matches an item to the latest drop by time. The item may be dated up to 100 ms before the drop
// and less than 3 s after it: 2.9 s later still flies from the drop point, 3 s later does not.
std::optional<QPointF> arrivalOrigin(Date stagedDate, const std::optional<CollectorDrop>& lastDrop)
{
    if (!lastDrop) return std::nullopt;
    const auto delta = stagedDate - lastDrop->date;
    if (delta >= -std::chrono::milliseconds(100) && delta < std::chrono::seconds(3)) return QPointF(lastDrop->x, lastDrop->y);
    return std::nullopt;
}

}  // namespace CollectorGridLayout

namespace {

// One visible card for assistive technology: its text, its place and the
// action that takes it out of the Collector.
class CardAccessible : public CardItemAccessible<CollectorItemsGrid>, public QAccessibleActionInterface {
public:
    CardAccessible(CollectorItemsGrid* grid, std::string id) : CardItemAccessible(grid), id_(std::move(id)) {}

    // The card is held by id and looked up again at each question, because the list may have
    // changed since this interface was made. Once the item is no longer staged, the interface
    // reports itself invalid.
    bool isValid() const override { return view_ && view_->stagedItem(id_); }
    QString text(QAccessible::Text t) const override
    {
        const StagedItem* staged = view_ ? view_->stagedItem(id_) : nullptr;
        if (!staged) return {};
        if (t == QAccessible::Name) return CollectorCard::accessibleText(*staged, view_->freesOf(id_));
        if (t == QAccessible::Description) return CollectorCard::toolTip(*staged);
        return {};
    }
    QRect rect() const override
    {
        if (!view_) return {};
        const auto card = view_->visibleCardRect(id_);
        if (!card) return {};
        // visibleCardRect answers in viewport coordinates, so the mapping to the screen has to
        // start from the viewport and not from the grid.
        return QRect(view_->viewport()->mapToGlobal(card->topLeft().toPoint()), card->size().toSize());
    }
    QAccessible::State state() const override { return {}; }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt finds the remove action through this cast; without it the action methods below would
        // not be reached by assistive technology.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {CollectorCard::removeActionName()}; }
    void doAction(const QString& name) override
    {
        // Takes the same way as a click on the remove button, so the card fades and its neighbours
        // slide here too.
        if (view_ && name == CollectorCard::removeActionName()) view_->removeItem(id_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    const std::string& id() const { return id_; }

private:
    std::string id_;
};

// The viewport as assistive technology sees it: a list whose children are
// the cards in view, one interface each, made when first asked for and
// kept (registered with QAccessible) while their card stays in view.
QAccessibleInterface* gridFactory(const QString&, QObject* object)
{
    // The grid itself: its children are all its child widgets, the drop
    // zone placed by hand over it among them (Qt hears only a scroll
    // area's viewport and scroll bars, and the zone's words would go
    // unheard).
    if (auto* whole = qobject_cast<CollectorItemsGrid*>(object)) return new QAccessibleWidget(whole, QAccessible::Client);
    QPointer<CollectorItemsGrid> grid = viewOfViewport<CollectorItemsGrid>(object, QLatin1String("collector.grid.viewport"));
    if (!grid) return nullptr;
    // The list of ids is read through a QPointer, so an interface that outlives the grid reports
    // no children instead of reading a destroyed widget.
    return new VisibleCardsAccessible(
        static_cast<QWidget*>(object), [grid] { return grid ? grid->visibleIDs() : std::vector<std::string>{}; },
        [grid](const std::string& id) -> QAccessibleInterface* { return new CardAccessible(grid, id); });
}

}  // namespace

CollectorItemsGrid::CollectorItemsGrid(CollectorViewModel& viewModel, NodeActions actions,
                                       platform::Scheduler* scheduler, QWidget* parent)
    : QAbstractScrollArea(parent), viewModel_(viewModel), actions_(std::move(actions)), scheduler_(scheduler)
{
    // A local static runs its initializer once per process, so a second grid does not install the
    // factory again.
    static const bool registered = [] {
        QAccessible::installFactory(gridFactory);
        return true;
    }();
    (void)registered;
    // A scheduler passed in stays the caller's and must outlive the grid, whose destructor still
    // cancels tasks on it.
    if (!scheduler_) {
        ownScheduler_ = std::make_unique<platform::QtScheduler>(this);
        scheduler_ = ownScheduler_.get();
    }
    setObjectName(QStringLiteral("collector.grid"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setObjectName(QStringLiteral("collector.grid.viewport"));
    // Without tracking, Qt sends mouse moves only while a button is held, and hover, with the
    // remove button that depends on it, would not follow the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Items in the Collector"));
    dropZone_ = new CollectorDropZone(this);
    frames_ = new QTimer(this);
    // 16 ms is about 60 frames a second. The timer runs only while something moves; tick stops it.
    frames_->setInterval(16);
    connect(frames_, &QTimer::timeout, this, &CollectorItemsGrid::tick);
    scrollAnimation_ = Motion::spring(0.3, 0.85, this);
    connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { horizontalScrollBar()->setValue(static_cast<int>(std::lround(value.toDouble()))); });
    connect(&viewModel_, &CollectorViewModel::stagedItemsChanged, this, &CollectorItemsGrid::itemsChanged);
    connect(&viewModel_, &CollectorViewModel::freedSpaceChanged, viewport(), qOverload<>(&QWidget::update));
    // What is staged when the grid first shows arrives if it is new, but
    // does not scroll.
    const auto& items = viewModel_.stagedItems();
    // itemsChanged scrolls when the last id differs from lastID_, so this has to be set before the
    // call below.
    if (!items.empty()) lastID_ = std::string(items.back().node.id());
    itemsChanged();
    setAvailableHeight(availableHeight_);
}

CollectorItemsGrid::~CollectorItemsGrid()
{
    // These are the delayed scrolls from itemsChanged. The tasks from scheduleRingOff are not in
    // the list and rely on their QPointer check instead.
    for (const platform::Scheduler::TaskId task : pendingTasks_) scheduler_->cancel(task);
}

platform::Scheduler& CollectorItemsGrid::scheduler() const { return *scheduler_; }
const platform::Clock& CollectorItemsGrid::clock() const { return scheduler_->clock(); }
Date CollectorItemsGrid::now() const { return clock().now(); }

void CollectorItemsGrid::setAvailableHeight(double height)
{
    availableHeight_ = height;
    setFixedHeight(static_cast<int>(std::lround(CollectorGridLayout::gridHeight(height))));
    updateGeometryOfContent();
    viewport()->update();
}

void CollectorItemsGrid::setDropTargeted(bool targeted)
{
    if (targeted == isDropTargeted_) return;
    isDropTargeted_ = targeted;
    // The drop zone and the viewport take turns being visible, depending on whether anything is
    // staged, so both are told of the change.
    dropZone_->setTargeted(targeted);
    viewport()->update();
}

bool CollectorItemsGrid::showsDropZone() const { return viewModel_.stagedItems().empty(); }

// Pairs the view model's shares with the items by position. No value means the card has nothing to
// add to its size: the shares do not reach this index, or removing the item frees exactly its
// size. An item of 600 MB with a share of 75.7 MB returns the share; with a share of 600 MB it
// returns nothing.
std::optional<std::int64_t> CollectorItemsGrid::freesOf(std::size_t index) const
{
    const std::vector<std::int64_t>& shares = viewModel_.freedSpace().itemBytes;
    const auto& items = viewModel_.stagedItems();
    if (index >= shares.size() || index >= items.size() || shares[index] == items[index].node.size()) return std::nullopt;
    return shares[index];
}

std::optional<std::int64_t> CollectorItemsGrid::freesOf(std::string_view id) const
{
    const auto& items = viewModel_.stagedItems();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].node.id() == id) return freesOf(i);
    return std::nullopt;
}

// The pointer leads into the view model's list and must not be kept across a change to it.
const StagedItem* CollectorItemsGrid::stagedItem(std::string_view id) const
{
    for (const StagedItem& item : viewModel_.stagedItems())
        if (item.node.id() == id) return &item;
    return nullptr;
}

double CollectorItemsGrid::edge() const { return CollectorGridLayout::insetFor(viewport()->width()); }

std::pair<std::size_t, std::size_t> CollectorItemsGrid::visibleRange() const
{
    const double left = horizontalScrollBar()->value();
    return CollectorGridLayout::visibleRange(viewModel_.stagedItems().size(), rows(), left, left + viewport()->width(),
                                             edge());
}

std::vector<std::string> CollectorItemsGrid::visibleIDs() const
{
    std::vector<std::string> ids;
    if (showsDropZone()) return ids;
    const auto [first, end] = visibleRange();
    const auto& items = viewModel_.stagedItems();
    for (std::size_t i = first; i < end; ++i) {
        // A row below the visible height is not in view either.
        if (CollectorGridLayout::cardRect(i, rows(), edge()).top() >= viewport()->height()) continue;
        ids.emplace_back(items[i].node.id());
    }
    return ids;
}

// Gives the card's resting place in viewport coordinates, even while the card is drawn elsewhere
// during a slide. A card scrolled out of range gives no value.
std::optional<QRectF> CollectorItemsGrid::visibleCardRect(std::string_view id) const
{
    const auto& items = viewModel_.stagedItems();
    const auto [first, end] = visibleRange();
    for (std::size_t i = first; i < end; ++i)
        if (items[i].node.id() == id)
            return CollectorGridLayout::cardRect(i, rows(), edge()).translated(-horizontalScrollBar()->value(), 0);
    return std::nullopt;
}

// Tests resting places, not animated ones, and only those in the visible columns, so the cost does
// not grow with the length of the list. A point in a gap between cards hits nothing.
std::optional<std::size_t> CollectorItemsGrid::cardAt(QPointF point) const
{
    const auto [first, end] = visibleRange();
    for (std::size_t i = first; i < end; ++i)
        if (CollectorGridLayout::cardRect(i, rows(), edge()).translated(-horizontalScrollBar()->value(), 0).contains(point)) return i;
    return std::nullopt;
}

// Brings the animation records in step with the list: adds missing ones, drops those whose item is
// gone, records slides after a removal, then updates scroll, visibility and focus. It also runs
// once from the constructor, for items staged before the grid existed.
void CollectorItemsGrid::itemsChanged()
{
    const auto& items = viewModel_.stagedItems();
    const Date current = now();
    // An empty grid takes every item as new without looking each one up
    // (the first staging of a large selection).
    const bool fresh = arrivals_.empty();
    arrivals_.reserve(items.size());
    for (const StagedItem& item : items) {
        const std::string_view id = item.node.id();
        if (!fresh && arrivals_.find(id) != arrivals_.end()) continue;
        // A card is built: new when staged moments ago, flying from the
        // latest drop when staged near it.
        Arrival arrival;
        arrival.isNew = CollectorGridLayout::isNew(item.stagedDate, current);
        if (arrival.isNew) arrival.origin = CollectorGridLayout::arrivalOrigin(item.stagedDate, lastDrop_);
        arrival.startOpacity = arrival.isNew ? 0 : 1;
        // The counter goes up only when the record was really inserted, so an id that appears
        // twice in the list is counted once.
        if (arrivals_.emplace(std::string(id), arrival).second && arrival.isNew) ++unstartedArrivals_;
    }
    // Every item has its card now, so as many cards as items means none
    // left; only then is the list read a second time.
    if (arrivals_.size() != items.size()) {
        std::unordered_set<std::string_view> present;
        present.reserve(items.size());
        for (const StagedItem& item : items) present.insert(item.node.id());
        for (auto it = arrivals_.begin(); it != arrivals_.end();) {
            if (present.contains(it->first)) {
                ++it;
                continue;
            }
            // unstartedArrivals_ has to match the records still waiting. Left too high, it would
            // make startArrivals read the whole list each time in search of a card that no longer
            // exists.
            if (it->second.isNew && !it->second.started) --unstartedArrivals_;
            it = arrivals_.erase(it);
        }
        std::erase_if(moves_, [&](const auto& entry) { return !arrivals_.contains(entry.first); });
    }
    // Filled only while removeItem is calling the view model, so other changes to the list move
    // cards without a slide.
    if (rectsBeforeRemoval_) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto before = rectsBeforeRemoval_->find(items[i].node.id());
            if (before == rectsBeforeRemoval_->end()) continue;
            // Cards ahead of the removed one keep their place and get no slide. With 2 rows,
            // removing index 1 moves index 2 from the top of column 1 to the bottom of column 0,
            // and index 3 to the top of column 1.
            if (before->second != CollectorGridLayout::cardRect(i, rows(), edge()))
                moves_[std::string(items[i].node.id())] = Move{before->second, clock().monotonicNow()};
        }
    }
    // A kept id would show the card as hovered again if the same item were staged later without
    // the pointer near it.
    if (hoveredID_ && !stagedItem(*hoveredID_)) hoveredID_.reset();

    // The newest card scrolls into view when it was staged moments ago.
    std::optional<std::string> last;
    if (!items.empty()) last = std::string(items.back().node.id());
    // Removing the last item also changes the last id, but the card that takes its place is
    // usually older than the isNew limit and then causes no scroll.
    if (last != lastID_) {
        lastID_ = last;
        if (last && CollectorGridLayout::isNew(items.back().stagedDate, current)) {
            const std::string id = *last;
            QPointer<CollectorItemsGrid> guard(this);
            // The task carries the id rather than an index, since the list may change during the
            // 120 ms; scrollToCard looks it up again and does nothing if it is gone.
            pendingTasks_.push_back(scheduler().schedule(std::chrono::milliseconds(120), [guard, id] {
                if (guard) guard->scrollToCard(id);
            }));
        }
    }
    dropZone_->setVisible(items.empty());
    viewport()->setVisible(!items.empty());
    // Its keys move along the cards: without cards it is no stop for Tab.
    setFocusPolicy(items.empty() ? Qt::NoFocus : Qt::StrongFocus);
    // Comes before startArrivals: a smaller range can pull the scroll value back, and the flight
    // of an arriving card is measured from that value.
    updateGeometryOfContent();
    startArrivals();
    viewport()->update();
}

void CollectorItemsGrid::updateGeometryOfContent()
{
    const double maximum =
        CollectorGridLayout::scrollMaximum(viewModel_.stagedItems().size(), rows(), viewport()->width(), edge());
    QScrollBar* bar = horizontalScrollBar();
    // The bar counts in whole pixels; rounding up keeps a fractional maximum within reach.
    bar->setRange(0, static_cast<int>(std::ceil(maximum)));
    bar->setPageStep(viewport()->width());
    bar->setSingleStep(static_cast<int>(CollectorCard::width / 4));
    // The drop zone is in no layout, so its size has to be set by hand whenever the grid's size
    // may have changed.
    dropZone_->setGeometry(rect());
}

// Starts the animation of cards that are new but still waiting. It is called after list changes,
// resizes and shows, so a card staged while the grid was hidden begins when it can be seen;
// `started` keeps it from beginning twice.
void CollectorItemsGrid::startArrivals()
{
    // A card whose frame has no width yet waits for the next layout.
    if (viewport()->width() <= 0 || !isVisible()) return;
    const auto& items = viewModel_.stagedItems();
    bool moving = false;
    QWidget* top = window();
    // The cards started now ring together; reduced motion rings shorter.
    std::vector<std::string> ringing, ringingReduced;
    // New cards are staged last: from the end until every waiting one is
    // found, so a long list is not read for each card added.
    for (std::size_t i = items.size(); i-- > 0 && unstartedArrivals_ > 0;) {
        auto it = arrivals_.find(items[i].node.id());
        if (it == arrivals_.end()) continue;
        Arrival& arrival = it->second;
        if (!arrival.isNew || arrival.started) continue;
        arrival.started = true;
        --unstartedArrivals_;
        arrival.start = clock().monotonicNow();
        arrival.reduceMotion = Motion::reduceMotion();
        arrival.ring = true;
        if (arrival.reduceMotion) {
            // Reduced motion leaves out flight and growth: the card stands in place at once and
            // only its ring tells that it is new.
            arrival.startOpacity = 1;
            ringingReduced.push_back(it->first);
            continue;
        }
        if (arrival.origin) {
            const QRectF card = CollectorGridLayout::cardRect(i, rows(), edge()).translated(-horizontalScrollBar()->value(), 0);
            const QPointF centre = viewport()->mapTo(top, card.center().toPoint());
            // The way from the card's centre back to the drop point, both in window coordinates.
            // With the drop at (100, 50) and the centre at (400, 80) it is (-300, -30);
            // arrivalLook shrinks it to nothing as the spring moves from 0 to 1.
            arrival.startOffset = *arrival.origin - centre;
            arrival.startScale = 0.6;
            arrival.startOpacity = 0.7;
        } else {
            arrival.startScale = 0.85;
            arrival.startOpacity = 0;
        }
        ringing.push_back(it->first);
        moving = true;
    }
    scheduleRingOff(std::move(ringingReduced), std::chrono::milliseconds(800));
    scheduleRingOff(std::move(ringing), std::chrono::milliseconds(900));
    // Cards with reduced motion do not need frames yet, as their ring stays steady until its task
    // starts the fade and the timer with it.
    if (moving) frames_->start();
}

void CollectorItemsGrid::scheduleRingOff(std::vector<std::string> ids, std::chrono::milliseconds after)
{
    if (ids.empty()) return;
    const std::uint64_t batch = ++lastRingBatch_;
    // The lookup is not checked, so the ids passed in must have records; startArrivals takes them
    // straight from arrivals_.
    for (const std::string& id : ids) arrivals_.find(id)->second.ringBatch = batch;
    QPointer<CollectorItemsGrid> guard(this);
    scheduler().schedule(after, [guard, batch, ids = std::move(ids)] {
        if (!guard) return;
        const platform::Clock::Monotonic now = guard->clock().monotonicNow();
        bool any = false;
        for (const std::string& id : ids) {
            auto found = guard->arrivals_.find(id);
            // Gone, or taken out and staged again since: not this batch's.
            if (found == guard->arrivals_.end() || found->second.ringBatch != batch) continue;
            // Marks the start of the fade; arrivalLook works out the ring's strength from this
            // moment.
            found->second.ringOffAt = now;
            found->second.ringBatch = 0;
            any = true;
        }
        if (!any) return;
        guard->frames_->start();
        guard->viewport()->update();
    });
}

CardArrivalLook CollectorItemsGrid::arrivalLook(std::string_view id) const
{
    const auto it = arrivals_.find(id);
    if (it == arrivals_.end() || !it->second.isNew) return {};
    const Arrival& arrival = it->second;
    if (!arrival.started) return {QPointF(), 1, 0, 0};
    const auto nowMono = clock().monotonicNow();
    CardArrivalLook look;
    double ring = 1;
    // The ring is full until its switch-off time, then fades evenly over 0.35 s, or 0.3 s with
    // reduced motion: 0.175 s into the longer fade it stands at 0.5.
    if (arrival.ringOffAt)
        ring = std::max(0.0, 1 - Motion::secondsBetween(*arrival.ringOffAt, nowMono) / (arrival.reduceMotion ? 0.3 : 0.35));
    look.ring = ring;
    if (arrival.reduceMotion) return look;
    // One spring value drives offset, scale and opacity together. For a card flying from a drop, p
    // = 0.5 gives half the offset, a scale of 0.6 + 0.4 * 0.5 = 0.8 and an opacity of 0.85. The
    // clamp on opacity covers values of p outside 0 to 1.
    const double p = Motion::springPosition(0.45, 0.82, Motion::secondsBetween(arrival.start, nowMono));
    look.offset = arrival.startOffset * (1 - p);
    look.scale = arrival.startScale + (1 - arrival.startScale) * p;
    look.opacity = std::clamp(arrival.startOpacity + (1 - arrival.startOpacity) * p, 0.0, 1.0);
    return look;
}

bool CollectorItemsGrid::hasArrivalStarted(std::string_view id) const
{
    const auto it = arrivals_.find(id);
    return it != arrivals_.end() && it->second.started;
}

void CollectorItemsGrid::tick()
{
    const auto nowMono = clock().monotonicNow();
    const double settle = Motion::springSettlingTime(0.45, 0.82);
    bool busy = false;
    for (const auto& [id, arrival] : arrivals_) {
        if (!arrival.isNew || !arrival.started) continue;
        const bool springing = !arrival.reduceMotion && Motion::secondsBetween(arrival.start, nowMono) < settle;
        // A ring not yet switched off counts as busy, so the timer keeps running until the fade is
        // over. The 0.35 s also covers the shorter fade of reduced motion.
        const bool ringing = !arrival.ringOffAt || Motion::secondsBetween(*arrival.ringOffAt, nowMono) < 0.35;
        busy = busy || springing || ringing;
    }
    const double transition = Motion::springSettlingTime(0.25, 0.85);
    // Settled entries are dropped; from then on a removed card is no longer painted and a moved
    // one is drawn at its resting place.
    std::erase_if(leaving_, [&](const Leaving& l) { return Motion::secondsBetween(l.start, nowMono) >= transition; });
    std::erase_if(moves_, [&](const auto& entry) { return Motion::secondsBetween(entry.second.start, nowMono) >= transition; });
    busy = busy || isTransitioning();
    if (!busy) frames_->stop();
    // Repaints on the stopping frame as well, so the last picture shows the cards at rest and not
    // just short of it.
    viewport()->update();
}

void CollectorItemsGrid::scrollToCard(const std::string& id)
{
    const auto& items = viewModel_.stagedItems();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].node.id() != id) continue;
        ++scrollCount_;
        QScrollBar* bar = horizontalScrollBar();
        const double left = bar->value();
        // Into view by whole columns: the cards already shown stay whole.
        const double target = std::clamp(CollectorGridLayout::scrollTarget(i, rows(), left, viewport()->width(), edge()), 0.0,
                                         static_cast<double>(bar->maximum()));
        // The running scroll is stopped first, and the new one starts from the bar's present
        // value, so a second arrival continues smoothly from where the first had got to.
        scrollAnimation_->stop();
        Motion::run(scrollAnimation_, left, target);
        return;
    }
}

// Notes the places of all cards, removes the item, then clears the notes. The slides depend on
// itemsChanged running inside the view model's remove, while the notes are still there. An id no
// longer staged does nothing.
void CollectorItemsGrid::removeItem(const std::string& id)
{
    const StagedItem* item = stagedItem(id);
    if (!item) return;
    // With reduced motion nothing is noted, so the card vanishes and the others take their new
    // places at once.
    if (!Motion::reduceMotion()) {
        std::map<std::string, QRectF, std::less<>> rects;
        const auto& items = viewModel_.stagedItems();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const QRectF rect = CollectorGridLayout::cardRect(i, rows(), edge());
            // Keeps the item itself, since its card is still painted while it fades, after the
            // view model has let it go.
            if (items[i].node.id() == id) leaving_.push_back({items[i], rect, clock().monotonicNow()});
            rects.emplace(std::string(items[i].node.id()), rect);
        }
        rectsBeforeRemoval_ = std::move(rects);
    }
    viewModel_.remove(id);
    rectsBeforeRemoval_.reset();
    if (isTransitioning()) frames_->start();
}

QRectF CollectorItemsGrid::shownRect(std::size_t index, std::string_view id, platform::Clock::Monotonic nowMono) const
{
    const QRectF target = CollectorGridLayout::cardRect(index, rows(), edge());
    const auto move = moves_.find(id);
    if (move == moves_.end()) return target;
    const double p = Motion::springPosition(0.25, 0.85, Motion::secondsBetween(move->second.start, nowMono));
    const QPointF at = move->second.from.topLeft() + (target.topLeft() - move->second.from.topLeft()) * p;
    return QRectF(at, target.size());
}

void CollectorItemsGrid::paintCards(QPainter& painter)
{
    const auto& items = viewModel_.stagedItems();
    const auto [first, end] = visibleRange();
    const double scroll = horizontalScrollBar()->value();
    const auto nowMono = clock().monotonicNow();
    // Fading cards are painted first, so the neighbours sliding into the free place pass over
    // them.
    for (const Leaving& leaving : leaving_) {
        const double p = Motion::springPosition(0.25, 0.85, Motion::secondsBetween(leaving.start, nowMono));
        const QRectF card = leaving.rect.translated(-scroll, 0);
        const double scale = 1 - 0.15 * p;
        painter.save();
        painter.setOpacity(std::clamp(1 - p, 0.0, 1.0));
        // Moving the origin to the centre and back makes the card shrink about its middle, down to
        // 0.85 of its size; scaling alone would also pull it towards the viewport's corner.
        painter.translate(card.center());
        painter.scale(scale, scale);
        painter.translate(-card.center());
        CollectorCard::paint(painter, card, leaving.item, {});
        painter.restore();
    }
    // A card sliding in from the right may come from beyond the range.
    const std::size_t last = moves_.empty() ? end : std::min(items.size(), end + static_cast<std::size_t>(rows()));
    // One extra column is enough, because removing one item moves a later card by a single slot,
    // which is at most one column.
    for (std::size_t i = first; i < last; ++i) {
        const StagedItem& item = items[i];
        const QRectF card = shownRect(i, item.node.id(), nowMono).translated(-scroll, 0);
        const CardArrivalLook look = arrivalLook(item.node.id());
        // A card waiting for its start, or at the very beginning of a fade-in, has no opacity and
        // is left out.
        if (look.opacity <= 0) continue;
        painter.save();
        painter.setOpacity(look.opacity);
        painter.translate(card.center() + look.offset);
        painter.scale(look.scale, look.scale);
        painter.translate(-card.center());
        const double hover = hoveredID_ && *hoveredID_ == item.node.id() ? 1.0 : 0.0;
        CollectorCard::paint(painter, card, item, {hover, look.ring, freesOf(i)});
        painter.restore();
    }
}

void CollectorItemsGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    paintCards(painter);
    if (isDropTargeted_) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(ThemeColors::accent(), 2);
        // Qt measures dashes in pen widths, so with a pen of 2 these are dashes of 6 and gaps of 4
        // pixels.
        pen.setDashPattern({3, 2});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The extra 1 is half the pen's width: the stroke is centred on its path and would
        // otherwise reach beyond the margin and be cut off at the top and bottom.
        painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(10 + 1, 1, -10 - 1, -1), 12, 12);
    }
    // The arrow keys scroll the cards while the grid has the focus.
    if (hasFocus()) FocusRing::paint(painter, QRectF(viewport()->rect()).adjusted(10, 0, -10, 0), 12);
}

void CollectorItemsGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateGeometryOfContent();
    // Cards that waited because the viewport had no width can start now.
    startArrivals();
}

bool CollectorItemsGrid::event(QEvent* event)
{
    const bool handled = QAbstractScrollArea::event(event);
    // A scroll area hears of its own new size only through its viewport,
    // which is hidden while the Collector is empty: the drop zone over it
    // follows the grid's size from here, or it keeps an old one.
    if (event->type() == QEvent::Resize) updateGeometryOfContent();
    return handled;
}

void CollectorItemsGrid::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    updateGeometryOfContent();
    startArrivals();
}

void CollectorItemsGrid::scrollContentsBy(int, int)
{
    // The whole viewport is painted again because the cards are placed from the bar's value, while
    // the focus ring and the drop outline stay fixed to the view and must not travel with them.
    viewport()->update();
}

bool CollectorItemsGrid::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* move = static_cast<QMouseEvent*>(event);
        std::optional<std::string> hovered;
        if (const auto index = cardAt(move->position())) hovered = std::string(viewModel_.stagedItems()[*index].node.id());
        // Compares ids, so moving about within one card causes no repaint.
        if (hovered != hoveredID_) {
            hoveredID_ = hovered;
            viewport()->update();
        }
        break;
    }
    case QEvent::Leave:
        if (hoveredID_) {
            hoveredID_.reset();
            viewport()->update();
        }
        break;
    case QEvent::MouseButtonRelease: {
        const auto* release = static_cast<QMouseEvent*>(event);
        const auto index = cardAt(release->position());
        if (release->button() != Qt::LeftButton || !index) break;
        const StagedItem& item = viewModel_.stagedItems()[*index];
        // The remove button takes clicks only while it shows.
        if (!hoveredID_ || *hoveredID_ != item.node.id()) break;
        const QRectF card = CollectorGridLayout::cardRect(*index, rows(), edge()).translated(-horizontalScrollBar()->value(), 0);
        // The layout gets the same frees value as the painting, so the button is tested where it
        // was drawn, with 2 pixels more on each side to make it easier to hit.
        if (CollectorCard::layout(card, item.node, freesOf(*index)).removeButton.adjusted(-2, -2, 2, 2).contains(release->position())) {
            // The id is copied first, because `item` refers into the list that removeItem is about
            // to change.
            removeItem(std::string(item.node.id()));
            return true;
        }
        break;
    }
    case QEvent::ContextMenu: {
        const auto* request = static_cast<QContextMenuEvent*>(event);
        const auto index = cardAt(request->pos());
        if (!index) break;
        // Node and id are copied because the menu's actions run later, when the list may have
        // changed and the index may mean another item.
        const DiskNode node = viewModel_.stagedItems()[*index].node;
        const std::string id(node.id());
        auto* menu = new QMenu(this);
        // popup returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<CollectorItemsGrid> guard(this);
        CollectorCard::populateMenu(
            *menu, [guard, node] { if (guard && guard->actions_.showInfo) guard->actions_.showInfo(node); },
            [guard, node] { if (guard && guard->actions_.reveal) guard->actions_.reveal(node); },
            [guard, id] { if (guard) guard->removeItem(id); });
        menu->popup(request->globalPos());
        return true;
    }
    case QEvent::ToolTip: {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const auto index = cardAt(help->pos()))
            QToolTip::showText(help->globalPos(), CollectorCard::toolTip(viewModel_.stagedItems()[*index]), viewport());
        else
            QToolTip::hideText();
        // Handled in either case: a point between cards hides the tooltip of the last one.
        return true;
    }
    default: break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace brackwyn

#include "moc_CollectorItemsGrid.cpp"
