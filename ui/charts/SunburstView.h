#pragma once

// The sunburst mode of the explorer's canvas: the folder on screen as
// concentric rings (SunburstLayout) with a legend beside it, or below it
// when the view is narrow. The view never changes a model: choices leave
// through `NodeActions` and `onNavigateUp`, the selection comes back in.
//
// Layout. A new layout key (the root's id and size and its first 30
// children) starts the layout and its colour map on the thread pool with a
// stop token and a request number; the result comes back to the main
// thread and is applied only while its request is the newest and was not
// stopped, so a slow, superseded layout never overwrites a newer one.
//
// Painting. The rings are painted into a QImage at the device pixel ratio
// and kept until a new layout is applied or the size or the highlight set
// changes; hover, selection and the centre are painted over that picture.
//
// Drags. Every real segment outside the root ring is a drag source (found
// by the hit test, so the sources always follow the applied layout); the
// drag layer's own equality (key and count) is kept for what it decides.

#include "ui/kit/Text.h"
#include "model/DiskNode.h"
#include "platform/Clock.h"
#include "ui/charts/SunburstLayout.h"
#include "ui/nodes/NodeActions.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

class QMenu;
class QScrollArea;
class QLabel;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace brackwyn {

class DraggableNode;
class NodeHoverCard;
class RotatingQuipText;
class SunburstView;

namespace SunburstChartRules {

// The container is narrow when its width is below max(1.25 × height, 700).
bool isNarrow(QSizeF container);
// Where the chart and the legend go in a container (view coordinates).
// Narrow: the chart on top, as wide as the container and min(0.66 × height,
// width) tall but at least the chart's least side, the legend 12 below it
// in what is left. Wide: the chart on the left, the legend to its right,
// min(0.3 × width, 280) wide. The legend gives way first: where the room
// below the chart is less than its first line, it is hidden and the chart
// takes the whole container. The chart never reaches outside the
// container: in one smaller than the least side its rings are smaller,
// and it is for the window to give the chart its room.
struct Arrangement {
    bool narrow = true;
    bool legendShown = false;
    QRect chart;
    QRect legend;
    friend bool operator==(const Arrangement&, const Arrangement&) = default;
};
Arrangement arrangement(QSize container);
// The first segment, in list order, whose ring band and sweep hold `point`
// (bands half-open, the outer edge at most R; sweeps start <= a < end).
std::optional<std::size_t> segmentAt(const std::vector<SunburstSegment>& segments, QSizeF chart, QPointF point);
// Inside the centre hole (closer than 0.17 R to the centre).
bool isCenterHit(QSizeF chart, QPointF point);
// Segments that may be dragged: outside the root ring, with a node that is
// not synthetic, in list order.
std::vector<std::size_t> dragSources(const std::vector<SunburstSegment>& segments);
// The drag layer's equality: the same layout key and as many segments.
struct DragLayer {
    std::string layoutKey;
    std::size_t segmentCount = 0;
    friend bool operator==(const DragLayer& a, const DragLayer& b)
    {
        return a.layoutKey == b.layoutKey && a.segmentCount == b.segmentCount;
    }
};
// The formatted size split at its first blank (number, unit).
QStringList centreLines(std::int64_t size);
// Colour of each laid-out node id; the first segment of an id wins.
std::unordered_map<std::string, QColor> colorMap(const std::vector<SunburstSegment>& segments);

}  // namespace SunburstChartRules

// The legend: the listed folder (swatch, name, size, path) and its largest
// items as an outline, ten per level and a remainder row.
namespace SunburstLegendRules {

struct Entry {
    std::string id;
    DiskNode node;
};
// The rows of one level: rollups left out, largest first, ten, then any
// hidden space, then one remainder row for the rest. Entry ids are the
// parent's id, "/", the item's id (with "#" and the position for a
// repeated id).
std::vector<Entry> entries(const DiskNode& node, const std::optional<std::string>& parentID, Date now);

}  // namespace SunburstLegendRules

class SunburstLegend : public QWidget {
    Q_OBJECT
public:
    explicit SunburstLegend(QWidget* parent = nullptr);

    void setInputs(const DiskNode& node, const QColor& color, const std::unordered_map<std::string, QColor>* colors,
                   std::optional<std::string> hoveredID, const NodeActions& actions);
    // The clock that dates the rows' folds; the machine's until set. The
    // rows are made again with the next inputs.
    void setClock(const platform::Clock& clock)
    {
        clock_ = &clock;
        listed_ = false;
    }
    // Grows each time another folder is listed (and its rows fade in).
    int listingCount() const { return listings_; }

    QTreeView* outline() const { return outline_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* sizeLabel() const { return size_; }
    QLabel* pathLabel() const { return path_; }
    // The entry ids of the rows at the top level, and whether a row is
    // emphasised.
    QStringList topLevelIDs() const;
    bool isEmphasised(const QString& entryID) const;
    // Node of an entry id; none when no row has it.
    std::optional<DiskNode> node(const QString& entryID) const;
    void activate(const QString& entryID, bool doubleClick);

private:
    void rebuild();
    void fill(QStandardItem* parent, const DiskNode& node, const std::optional<std::string>& parentID);
    void ensureChildren(QStandardItem* item);
    void restyle(QStandardItem* item);
    void fitHeight();
    QStandardItem* find(const QString& entryID) const;

    DiskNode node_;
    std::unordered_map<std::string, QColor> colors_;
    std::optional<std::string> hoveredID_;
    NodeActions actions_;
    std::unordered_map<std::string, DiskNode> nodes_;
    QLabel* swatch_;
    MiddleElidedLabel* name_;
    QLabel* size_;
    QLabel* path_;
    QTreeView* outline_;
    QStandardItemModel* model_;
    std::string listedID_;
    bool listed_ = false;
    int listings_ = 0;
    const platform::Clock* clock_;
};

class SunburstView : public QWidget {
    Q_OBJECT
public:
    using HighlightIDs = std::optional<std::set<std::string>>;

    // The rings, every ring drawn, span at least this much where the
    // window has the room: the outer rings are easy to tell apart and to
    // point at. The chart's least square is the side that gives them this
    // (its 12-pixel margin included); a window too small for it makes the
    // legend give way and the Collector's drawer lower.
    static constexpr double leastRingsDiameter = 220;
    static constexpr int leastChartSide = 272;
    // Where the panes the person opened leave less than that, the rings
    // shrink, whole, rather than close a pane, down to this floor: rings
    // 180 across (a square of 227 with the margin), whose 34 px hole
    // still holds the centre's two lines of the smallest text. Below it
    // the panes around the chart give way.
    static constexpr double floorRingsDiameter = 180;
    static constexpr int floorChartSide = 227;
    // The least room for the legend below a narrow chart: its first line.
    static constexpr int leastLegendHeight = 60;

    SunburstView(DiskNode rootNode, std::optional<std::string> selectedNodeID, HighlightIDs highlightIDs,
                 NodeActions actions, bool isScanning, bool canNavigateUp, std::function<void()> onNavigateUp,
                 QWidget* parent = nullptr);
    ~SunburstView() override;

    // --- inputs -----------------------------------------------------------------------
    const DiskNode& rootNode() const { return rootNode_; }
    void setRootNode(DiskNode root);
    void setSelectedNodeID(std::optional<std::string> id);
    void setHighlightIDs(HighlightIDs ids);
    void setActions(NodeActions actions);
    void setScanning(bool scanning);
    void setNavigation(bool canNavigateUp, std::function<void()> onNavigateUp);
    const NodeActions& actions() const { return actions_; }
    // The clock that dates folds (layout and legend); the machine's until
    // set. Setting one lays the chart out again.
    void setClock(const platform::Clock& clock);
    bool canNavigateUp() const { return canNavigateUp_; }
    bool isScanning() const { return isScanning_; }
    // The accessibility action "Go to Parent Folder" and the centre click:
    // nothing unless the folder has a parent.
    void navigateUp();

    // --- state ------------------------------------------------------------------------
    const std::vector<SunburstSegment>& segments() const { return segments_; }
    const std::unordered_map<std::string, QColor>& segmentColors() const { return segmentColors_; }
    const std::optional<SunburstSegment>& hoveredSegment() const { return hovered_; }
    bool isCenterHovered() const { return centerHovered_; }
    std::string layoutKey() const { return layoutKey_; }
    // Grows with every applied layout.
    std::uint64_t appliedCount() const { return applied_; }
    bool isLayoutPending() const { return pending_.has_value(); }
    bool isNarrow() const { return narrow_; }
    QWidget* chart() const { return chart_; }
    SunburstLegend* legend() const { return legend_; }
    NodeHoverCard* hoverCard() const { return hoverCard_; }
    RotatingQuipText* quips() const { return quips_; }
    // The spinner above the quips while scanning.
    QWidget* scanningIndicator() const { return scanning_; }
    // Grows with every switch between the narrow and wide arrangements
    // after the first (each switch is animated).
    int arrangementSwitches() const { return switches_; }
    DraggableNode* dragSource() const { return drag_; }
    int ringPaintCount() const { return ringPaints_; }
    SunburstChartRules::DragLayer dragLayer() const;
    // The segment outlined as the selection: the first of the selected id
    // outside the root ring; none for the root or a node hidden in a fold.
    std::optional<std::size_t> selectedSegment() const;

    // --- the legend's inputs -----------------------------------------------------------
    DiskNode legendNode() const;
    QColor legendColor() const;

    // --- handlers (chart coordinates) ----------------------------------------------------
    void handleHover(std::optional<QPointF> point);
    void handleTap(QPointF point);
    // A right press: the segment under it becomes the selected and the
    // hovered one, so the menu that follows acts on the item highlighted.
    void handleMenuPress(QPointF point);
    void handleDoubleTap(QPointF point);
    std::optional<DiskNode> contextMenuTarget() const;
    // The node a drag from `point` carries; none on the root ring, a
    // synthetic segment or nothing.
    std::optional<DiskNode> dragNode(QPointF point) const;
    // The centre's text (one or two lines), and its help tag.
    QStringList centreText() const;
    QString centreToolTip() const { return centreToolTip_; }

    // The layout work as it runs on the pool, and its application; tests
    // call them to order a stale and a fresh result.
    struct LayoutResult {
        std::uint64_t request = 0;
        std::vector<SunburstSegment> segments;
        std::unordered_map<std::string, QColor> colors;
    };
    static std::optional<LayoutResult> computeLayout(const DiskNode& root, std::uint64_t request, Date now,
                                                     std::stop_token stop);
    void applyLayout(LayoutResult result);
    // Starts a layout for the current root (cancelling the running one) and
    // returns its request number.
    std::uint64_t relayout();

    // Paints the chart (rings and overlay) into `painter` for `size`.
    void paintChart(QPainter& painter, QSizeF size);
    // The two layers: every segment (dimmed at 22 % when a highlight set
    // lacks its node) with thin edges, and the hover and selection on top.
    static void drawRings(QPainter& painter, const std::vector<SunburstSegment>& segments, QSizeF size,
                          const HighlightIDs& highlightIDs);
    static void drawOverlay(QPainter& painter, QSizeF size, const SunburstSegment* hovered,
                            const SunburstSegment* selected);

signals:
    // A layout was applied: the rings drawn are the folder's.
    void laidOut();

private:
    friend class SunburstChart;
    void arrange();
    void updateHoverCard();
    void updateCentre();
    void refreshLegend();
    void invalidateRings();

    DiskNode rootNode_;
    // The folder the rings on screen were laid out for, which the centre
    // and the legend name: the one before until the new rings come.
    DiskNode shownRoot_;
    DiskNode pendingRoot_;
    std::optional<std::string> selectedNodeID_;
    HighlightIDs highlightIDs_;
    NodeActions actions_;
    bool isScanning_;
    bool canNavigateUp_;
    std::function<void()> onNavigateUp_;
    std::string layoutKey_;

    std::vector<SunburstSegment> segments_;
    std::unordered_map<std::string, QColor> segmentColors_;
    std::optional<SunburstSegment> hovered_;
    QPointF pointer_;
    bool centerHovered_ = false;
    QString centreToolTip_;
    bool narrow_ = true;
    bool arranged_ = false;
    int switches_ = 0;
    const platform::Clock* clock_;
    std::uint64_t nextRequest_ = 0;
    std::optional<std::uint64_t> pending_;
    std::stop_source stop_;
    std::uint64_t applied_ = 0;

    QImage rings_;
    bool ringsValid_ = false;
    int ringPaints_ = 0;

    QWidget* chart_;
    QScrollArea* legendScroll_;
    SunburstLegend* legend_;
    NodeHoverCard* hoverCard_ = nullptr;
    QWidget* scanning_ = nullptr;
    RotatingQuipText* quips_ = nullptr;
    DraggableNode* drag_ = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace brackwyn
