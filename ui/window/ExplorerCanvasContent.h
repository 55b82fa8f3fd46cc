#pragma once

// What fills the canvas card of the main window: the placeholder while the
// saved map opens at launch, the scan prompt for a target without a map,
// the local-snapshots lens, the "No Matching Items" message of a filter
// that finds nothing, or the chart of the explorer's mode. The choice is a
// pure function of a few observations of the explorer (a fixed precedence,
// tested as a table); the widget only builds what it returns, and starts,
// for the folder on screen, the resolution of the items the chart marks.
//
// The canvas holds no state of its own: every change of the explorer or of
// its session schedules one re-evaluation on the next turn of the event
// loop, so a burst of changes rebuilds at most once.

#include "explorer/ExplorerTypes.h"
#include "explorer/ExplorerViewModel.h"
#include "model/DiskNode.h"
#include "model/FolderLoadState.h"
#include "model/SmartLens.h"
#include "model/VisualizationMode.h"
#include "ui/charts/DiskListView.h"
#include "ui/charts/SunburstView.h"
#include "ui/charts/TreemapCanvasView.h"
#include "ui/nodes/NodeActions.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

class QStackedLayout;

namespace brackwyn {

namespace ExplorerCanvas {

// The rows of the precedence, first matching wins.
enum class State { restoringSavedMap, scanPrompt, snapshotsLens, noMatchingItems, chart };

struct Observations {
    bool isRestoringSavedMap = false;
    bool needsScanForDisplayedTarget = false;
    SmartLens activeLens = SmartLens::all;
    bool showsNoMatchingItems = false;
    // Any scan runs.
    bool isScanning = false;
};

State state(const Observations& observations);

// What the snapshots lens shows for its listing state.
enum class SnapshotsView { progress, unavailable, noSnapshots, listing };
SnapshotsView snapshotsView(SnapshotLensState state, bool hasEntries);

// The symbol of the no-match message: the filter symbol for All Files,
// else the lens's own.
std::string noMatchSymbol(SmartLens lens);

// The scan prompt's button and, without a home message, its two-line text.
QString scanButtonTitle(bool requiresThisMacScanForHome);
QString scanPromptMessage(const std::optional<std::string>& homeMessage);

// The folder state the treemap's overlay shows: a lens result is always
// ready, so it never shows the folder's loading, empty or not-scanned
// overlay.
FolderLoadState treemapLoadState(FolderLoadState loadState, SmartLens lens);

// The charts this build draws; a mode without one leaves the chart slot
// empty.
bool isChartAvailable(VisualizationMode mode);

// The selection the list writes: the node of that id under the canvas's
// root, or none (an unknown id clears the selection rather than keeping a
// stale one).
std::optional<DiskNode> listSelection(const DiskNode& root, const std::optional<std::string>& id);

// The sunburst's centre shows the scanning quips while the displayed target
// is being scanned and its folder is not ready.
bool sunburstIsScanning(bool displayedTargetRuns, FolderLoadState loadState);

// How the canvas moves from one state view to the next: the placeholder,
// the scan prompt, the snapshots lens and the no-match message fade in and
// out; one chart replacing another does not. A change that comes with a
// scan starting or ending, or with the scan prompt coming or going, moves
// on the canvas's spring; any other fades with a short ease.
enum class Transition { none, fade, springFade };
Transition transition(State from, State to, bool scanningFlipped, bool needsScanFlipped);

}  // namespace ExplorerCanvas

class ExplorerCanvasContent : public QWidget {
    Q_OBJECT
public:
    // `actions` is asked for the window's node actions whenever a chart is
    // given them (they change with the scan state).
    ExplorerCanvasContent(ExplorerViewModel& explorer, std::function<NodeActions()> actions,
                          std::function<void()> onScanDisplayedTarget, QWidget* parent = nullptr);
    ~ExplorerCanvasContent() override;

    ExplorerCanvas::State state() const { return state_; }
    // The view of the current state (for the chart state, the chart, or an
    // empty widget when the mode has no chart here).
    QWidget* shown() const { return shown_; }
    // The ids the chart marks, once resolved for the current root.
    const std::optional<std::set<std::string>>& highlightIDs() const { return highlightIDs_; }
    // The treemap while it is the chart on screen; null otherwise.
    TreemapCanvasView* treemap() const { return treemap_; }
    // The list while it is the chart on screen; null otherwise.
    DiskListView* list() const { return list_; }
    // The sunburst while it is the chart on screen; null otherwise.
    SunburstView* sunburst() const { return sunburst_; }
    // The room around the sunburst inside the canvas: less above and below
    // it in a window too low for its rings (the chart keeps a margin of its
    // own), and what that gives back.
    static constexpr QMargins sunburstPadding(bool compact)
    {
        return {16, compact ? 0 : 16, 0, compact ? 0 : 16};
    }
    static constexpr int compactHeightSaved()
    {
        return sunburstPadding(false).top() + sunburstPadding(false).bottom() - sunburstPadding(true).top() -
               sunburstPadding(true).bottom();
    }
    void setSunburstCompact(bool compact);
    // The view fading out over the new one, or held still over a chart not
    // laid out yet; null when none is (under Reduce Motion views change at
    // once, once the chart is laid out).
    QWidget* leaving() const { return leaving_; }
    // Whether the chart on screen (if any) is laid out for its folder.
    bool isChartReady() const;
    // How the last change of view moved.
    ExplorerCanvas::Transition lastTransition() const { return lastTransition_; }

    // Re-evaluates now (otherwise it happens on the next turn of the loop).
    void refresh();
    // The window's node actions changed (a scan started or ended).
    void actionsChanged();

signals:
    // At every re-evaluation: the node the canvas draws (the status bar
    // shows the same one).
    void rootChanged(const brackwyn::DiskNode& root);
    // A new view fills the canvas (another state or another chart).
    void viewChanged();

private:
    void scheduleRefresh();
    ExplorerCanvas::Observations observe() const;
    QWidget* build(ExplorerCanvas::State state);
    // Replaces `old` by `view` as `move` says.
    void crossFade(QWidget* old, QWidget* view, ExplorerCanvas::Transition move);
    // Fades the old view's picture out over `view`, which fades in.
    void fadeOut(QWidget* picture, QWidget* view, ExplorerCanvas::Transition move);
    QWidget* buildScanPrompt();
    QWidget* buildSnapshotsLens();
    QWidget* buildNoMatch();
    QWidget* buildChart();
    // Pushes the current root, selection, highlights and load state into
    // the chart.
    void updateChart();
    std::optional<std::string> selectedID() const;
    void restartHighlightTask(const DiskNode& root);
    bool sunburstScanning() const;
    void navigateUp();

    ExplorerViewModel& explorer_;
    std::function<NodeActions()> actions_;
    std::function<void()> onScanDisplayedTarget_;
    QStackedLayout* stack_;
    ExplorerCanvas::State state_ = ExplorerCanvas::State::chart;
    // What the shown view was built for; a change rebuilds it.
    std::optional<std::string> builtFor_;
    QPointer<QWidget> shown_;
    QPointer<TreemapCanvasView> treemap_;
    QPointer<DiskListView> list_;
    QPointer<SunburstView> sunburst_;
    bool sunburstCompact_ = false;
    // The root the list's rows were made from.
    DiskNode listRoot_;
    bool refreshPosted_ = false;
    // What the last evaluation saw of the two flags that move the canvas.
    bool wasScanning_ = false;
    bool neededScan_ = false;
    QPointer<QWidget> leaving_;
    ExplorerCanvas::Transition lastTransition_ = ExplorerCanvas::Transition::none;
    std::optional<std::set<std::string>> highlightIDs_;
    std::optional<ExplorerViewModel::HighlightProjectionKey> highlightKey_;
    std::stop_source highlightStop_;
};

}  // namespace brackwyn
