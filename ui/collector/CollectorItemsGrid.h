#pragma once

// The body of the Collector drawer: the staged items as cards in a grid
// that scrolls sideways, as many rows as the drawer's height allows, laid
// out column by column (top to bottom, then the next column), the newest
// card last. While nothing is staged it shows the empty drop zone.
//
// The grid is virtualised: it paints only the cards in view, each with
// CollectorCard::paint, and keeps no widget per card, so ten thousand
// staged items scroll as smoothly as ten. The row count comes from the
// height the drawer grants (never from the width left by a scroll bar),
// and the card rectangles are a pure function of index and rows.
//
// A card staged moments ago arrives: flying from the latest drop's point
// when it was staged near that drop, else fading in where it lies, with a
// short accent ring. Its frame of reference is the window, so a drop on the
// toolbar's button or anywhere on the drawer gives the same origin. The
// waits (the ring's 0.8 s and 0.9 s, the 0.12 s before scrolling to a new
// card) go through the Scheduler; the motion follows the kit's springs and
// stands still under Reduce Motion.
//
// The grid takes no drops itself: the drawer around it is the one drop
// target (Qt would otherwise send leave and enter between the two), and it
// tells the grid whether a drag hovers and where the latest drop fell.

#include "collector/CollectorDropReceiver.h"
#include "collector/CollectorViewModel.h"
#include "platform/Clock.h"
#include "ui/nodes/NodeActions.h"

#include <QAbstractScrollArea>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QVariantAnimation;

namespace brackwyn {

class CollectorDropZone;

namespace CollectorGridLayout {

inline constexpr double rowHeight = 56;
inline constexpr double spacing = 8;
inline constexpr double inset = 16;
// The inset a grid too narrow for one card between the usual insets
// closes up to, so that a drawer beside two side panes on a small screen
// still shows its first column whole.
inline constexpr double tightInset = 4;
inline constexpr double rowPitch = rowHeight + spacing;

// The inset on each side of the cards in a view `viewWidth` wide: the
// usual one where a card fits between, else what is left beside one card,
// down to the tight inset.
double insetFor(double viewWidth);
// Rows that fit: whole 64-point bands in availableHeight + 8, at least 1.
int rowCount(double availableHeight);
// The grid's height: availableHeight, never below 0.
double gridHeight(double availableHeight);
// The card at `index`, in content coordinates.
QRectF cardRect(std::size_t index, int rows, double edge = inset);
// The content's width for `count` cards (at least the insets).
double contentWidth(std::size_t count, int rows, double edge = inset);
// The furthest the grid scrolls for `count` cards in a view `viewWidth`
// wide: far enough to show the last column whole, and no further than
// keeps the first column shown whole too (a whole number of columns; the
// end may show room for part of one more).
double scrollMaximum(std::size_t count, int rows, double viewWidth, double edge = inset);
// Where to scroll to show the card at `index` whole, from `left`, moving
// whole columns: unchanged when it is shown, else the least move that
// starts the view at a column's edge.
double scrollTarget(std::size_t index, int rows, double left, double viewWidth, double edge = inset);
// The indices of the cards that meet the horizontal span [left, right).
std::pair<std::size_t, std::size_t> visibleRange(std::size_t count, int rows, double left, double right,
                                                 double edge = inset);

// Staged less than 1.5 s ago.
bool isNew(Date stagedDate, Date now);
// The drop's point when the item was staged from 0.1 s before to less
// than 3 s after it.
std::optional<QPointF> arrivalOrigin(Date stagedDate, const std::optional<CollectorDrop>& lastDrop);

}  // namespace CollectorGridLayout

// How one card is drawn now while it arrives.
struct CardArrivalLook {
    QPointF offset;
    double scale = 1;
    double opacity = 1;
    double ring = 0;  // the accent ring's opacity
    friend bool operator==(const CardArrivalLook&, const CardArrivalLook&) = default;
};

class CollectorItemsGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    CollectorItemsGrid(CollectorViewModel& viewModel, NodeActions actions, platform::Scheduler* scheduler = nullptr,
                       QWidget* parent = nullptr);
    ~CollectorItemsGrid() override;

    void setActions(NodeActions actions) { actions_ = std::move(actions); }
    // The height the drawer grants (drawer height − 56).
    void setAvailableHeight(double height);
    double availableHeight() const { return availableHeight_; }
    int rows() const { return CollectorGridLayout::rowCount(availableHeight_); }
    // The cards' inset at the grid's width now.
    double edge() const;
    void setDropTargeted(bool targeted);
    bool isDropTargeted() const { return isDropTargeted_; }
    void setLastDrop(std::optional<CollectorDrop> drop) { lastDrop_ = drop; }
    const std::optional<CollectorDrop>& lastDrop() const { return lastDrop_; }

    CollectorDropZone* dropZone() const { return dropZone_; }
    bool showsDropZone() const;
    // The card of `id` in viewport coordinates; nothing when not in view.
    std::optional<QRectF> visibleCardRect(std::string_view id) const;
    // The indices of the cards in view.
    std::pair<std::size_t, std::size_t> visibleRange() const;
    // The look of the card of `id` now (offset, scale, opacity, ring).
    CardArrivalLook arrivalLook(std::string_view id) const;
    bool hasArrivalStarted(std::string_view id) const;
    int scrollCount() const { return scrollCount_; }
    // The staged item of `id`, if it is still staged.
    const StagedItem* stagedItem(std::string_view id) const;
    // What removing the staged item at `index` frees with the others, where
    // hard links make it differ from its size; nothing otherwise.
    std::optional<std::int64_t> freesOf(std::size_t index) const;
    std::optional<std::int64_t> freesOf(std::string_view id) const;
    // The identifiers of the cards in view, in order.
    std::vector<std::string> visibleIDs() const;
    // The card under a viewport point, if any.
    std::optional<std::size_t> cardAt(QPointF viewportPoint) const;
    std::optional<std::string> hoveredID() const { return hoveredID_; }
    // Paints the visible cards into `painter` (the viewport's picture).
    void paintCards(QPainter& painter);
    // Removes the card's item (the card's remove button, menu and
    // accessible action), the card leaving with its transition.
    void removeItem(const std::string& id);
    // Cards leaving or sliding to a new place now.
    bool isTransitioning() const { return !leaving_.empty() || !moves_.empty(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Arrival {
        bool isNew = false;
        std::optional<QPointF> origin;  // window coordinates
        bool started = false;
        bool reduceMotion = false;
        platform::Clock::Monotonic start;
        QPointF startOffset;
        double startScale = 1;
        double startOpacity = 1;
        bool ring = false;
        std::optional<platform::Clock::Monotonic> ringOffAt;
        // The batch of cards whose ring one scheduled task turns off
        // (0: none); one task per batch, not per card, so staging ten
        // thousand items arms one timer instead of ten thousand.
        std::uint64_t ringBatch = 0;
    };

    // A card taken out by the person shrinks and fades while the cards
    // after it slide into their new places with a spring.
    std::uint64_t lastRingBatch_ = 0;

    struct Leaving {
        StagedItem item;
        QRectF rect;  // content coordinates
        platform::Clock::Monotonic start;
    };
    struct Move {
        QRectF from;  // content coordinates
        platform::Clock::Monotonic start;
    };
    QRectF shownRect(std::size_t index, std::string_view id, platform::Clock::Monotonic now) const;

    void itemsChanged();
    void updateGeometryOfContent();
    void startArrivals();
    void scheduleRingOff(std::vector<std::string> ids, std::chrono::milliseconds after);
    void scrollToCard(const std::string& id);
    void tick();
    platform::Scheduler& scheduler() const;
    const platform::Clock& clock() const;
    Date now() const;

    CollectorViewModel& viewModel_;
    NodeActions actions_;
    platform::Scheduler* scheduler_;
    std::unique_ptr<platform::Scheduler> ownScheduler_;
    double availableHeight_ = 144;
    bool isDropTargeted_ = false;
    std::optional<CollectorDrop> lastDrop_;
    // By card id; looked up once per staged item on every change of the
    // list, so hashed rather than ordered.
    struct IdHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
    };
    std::unordered_map<std::string, Arrival, IdHash, std::equal_to<>> arrivals_;
    // Arrivals made and not yet started (startArrivals looks for them from
    // the end of the list, where new cards are).
    std::size_t unstartedArrivals_ = 0;
    std::optional<std::string> lastID_;
    std::optional<std::string> hoveredID_;
    CollectorDropZone* dropZone_ = nullptr;
    QTimer* frames_ = nullptr;
    QVariantAnimation* scrollAnimation_ = nullptr;
    int scrollCount_ = 0;
    std::vector<platform::Scheduler::TaskId> pendingTasks_;
    std::optional<std::map<std::string, QRectF, std::less<>>> rectsBeforeRemoval_;
    std::vector<Leaving> leaving_;
    std::map<std::string, Move, std::less<>> moves_;
};

}  // namespace brackwyn
