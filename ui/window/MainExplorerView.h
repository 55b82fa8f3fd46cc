#pragma once

// The root view of the main window: the spine that holds the models the
// application hands it, owns every piece of window-level state, and wraps
// the pane row (sidebar, canvas column, inspector, side by side with
// resize handles) in the window's outer layers: the toolbar with its
// hairline, the minimum width the visible panes need, and the alerts.
//
// It also keeps the scan progress card's compact form in step with the
// running scan, gives the explorer its folder chooser (a window-modal
// folder dialog), fills the node actions every view that shows items
// receives, and re-reads the Full Disk Access status and the volume
// capacities whenever the application becomes active again.
//
// The pane widths the person chose are stored in the explorer's defaults
// ("sidebarWidth", "inspectorWidth", "collectorDrawerHeight") on every
// change, and laid out through PaneLayout::solve, which clamps them
// without changing what is stored.
//
// Sheets and alerts go through one SheetPresenter: window-modal dialogs,
// each driven by one value of a model or of this view, shown one at a time
// in the order requested, clearing their value when closed and closed when
// it goes away. An action that must wait until a sheet has gone is parked
// in `afterSheet` and run on the sheet's dismissal. The sheets whose views
// arrive later get their content through setSheetContent; until then their
// values wait unshown.
//
// Removal is the window's cleanup run (collector/CleanupRun.h): the
// Collector's, the free-up and the uninstall sheets hand it what the person
// confirmed; the window shows its progress on the sheets, closes a sheet
// when its result arrives and shows the result alert. A window closed while
// a batch runs asks the run to stop after the item in hand and closes once
// the last batch has ended.
//
// With the Applications model the window shows the "Quit Application?"
// alert while the model holds a quit prompt and the uninstall confirmation
// (sheet 5) while it presents one; the node actions uninstall a listed
// application, and a dropped token naming one stages its node.
//
// The sidebar (storage card, locations, Trash row, highlights) fills the
// left pane; the inspector the right one. The Collector drawer sits
// above the status bar while the explorer shows it; it and the toolbar's
// Collector button take drops (stageDroppedItems).

#include "collector/CleanupOrigin.h"
#include "collector/CollectorDropReceiver.h"
#include "model/DiskNode.h"
#include "model/StagedItem.h"
#include "platform/Channel.h"
#include "platform/Clock.h"
#include "services/ItemDetails.h"
#include "services/ItemDetailsReader.h"
#include "removal/PurgeRecords.h"
#include "model/PathSafetyCheck.h"
#include "scan/engine/ScanTypes.h"
#include "ui/apps/ApplicationActions.h"
#include "screens/apps/ApplicationsViewModel.h"
#include "ui/window/StatusBarView.h"
#include "ui/inspector/QuickLookPreviewSheet.h"
#include "ui/nodes/NodeActions.h"
#include "ui/sidebar/TrashSheet.h"
#include "ui/window/PaneLayout.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <QMessageBox>
#include <unordered_set>
#include <vector>
class QDialog;
class QThreadPool;
class QSpacerItem;
class QVBoxLayout;

namespace brackwyn {

class AccessPreflight;
class ApplicationsView;
class AgentCoordinator;
class AppEnvironment;
class BrackwynAnalyticsManager;
class CleanupProgressModel;
class CleanupRun;
class SheetPresenter;
class StageReview;
class CanvasHeaderView;
class CollectorDrawer;
class CollectorViewModel;
class ExplorerCanvasContent;
class ExplorerStatusBar;
class ExplorerToolbar;
class FinderOverlayHost;
class ScanProgressHeader;
class ExplorerViewModel;
class InspectorView;
class PaneResizeHandle;
class PaneRow;
class SidebarView;

struct MainExplorerEnvironment {
    // Shows the folder chooser over `window` and calls back once with the
    // chosen folder's name as Qt gives it, or nothing when cancelled.
    // Empty: a window-modal folder dialog whose accept button reads "Scan
    // Folder".
    using ChooseFolder = std::function<void(QWidget* window, std::function<void(std::optional<QString>)> done)>;
    ChooseFolder chooseFolder;
    // Empty: the clipboard.
    std::function<void(const QString&)> copyText;
    // Shows the item in the file manager; empty: the opening service's
    // reveal (of `opening` below), off the main thread, with a failure told
    // in an alert.
    std::function<void(const DiskNode&)> reveal;

    // The service container the cleanup batches take their removal
    // services from; null: the live one.
    AppEnvironment* services = nullptr;
    // The owner's authentication before a cleanup; null: the process's
    // own, over the polkit client.
    AccessPreflight* preflight = nullptr;
    // The Applications screen's model (not owned, outlives the window);
    // null: no uninstall road, and no application is known by its path.
    ApplicationsViewModel* applications = nullptr;
    // The roots of the applications running now, read on the batch's
    // worker when there is no Applications model; empty: the live
    // running-applications service.
    std::function<std::unordered_set<std::string>()> runningAppPaths;
    // Told of every Collector batch's result after the Applications model.
    std::function<void(const PurgeSummary&)> didFinishUninstall;
    // Where the batches' work runs; null: the global pool.
    QThreadPool* batchPool = nullptr;
    // The path-safety gate dropped files are judged by; empty: the real one.
    PathSafetyCheck pathSafety;
    // The inspector's detail records of an item; empty: the real reader.
    std::function<std::shared_ptr<platform::Channel<ItemDetails>>(const DiskNode&)> readDetails;
    // The timers of the inspector's acknowledgements; null: Qt timers.
    platform::Scheduler* scheduler = nullptr;
    // The item-opening service of Quick Look and of the window's reveals;
    // empty: the live one.
    std::function<FileOpeningService()> opening;
    // The Trash the Trash sheet lists and deletes from, built for each
    // showing; empty: the home Trash, measured as the scan measures.
    std::function<std::shared_ptr<const TrashServicing>()> trashService;
    // The Trash sheet's reveal, clock and icons; empty: the live ones.
    TrashSheetEnvironment trashSheet;
    // Where the Trash's listing and deletion run; null: the global pool.
    QThreadPool* trashPool = nullptr;
    // Starts the application at a path; empty: its desktop entry, off the
    // main thread.
    std::function<void(const std::string& path)> launchApp;
    // The usage-statistics consent the banner records; null: the shared one.
    BrackwynAnalyticsManager* analytics = nullptr;
};

class MainExplorerView : public QWidget {
    Q_OBJECT
public:
    using Environment = MainExplorerEnvironment;

    static constexpr const char* sidebarWidthKey = "sidebarWidth";
    static constexpr const char* inspectorWidthKey = "inspectorWidth";
    static constexpr const char* collectorHeightKey = "collectorDrawerHeight";
    static constexpr double defaultCollectorHeight = 200;

    // The explorer and the Collector are required; the assistant may be
    // absent. None is owned: they outlive the window.
    MainExplorerView(ExplorerViewModel& explorer, CollectorViewModel& collector, AgentCoordinator* agent,
                     Environment environment = {}, QWidget* parent = nullptr);
    ~MainExplorerView() override;

    ExplorerViewModel& explorer() const { return explorer_; }
    CollectorViewModel& collector() const { return collector_; }

    // --- panes ---------------------------------------------------------------

    // The solve for a content width with the explorer's visibility and the
    // stored widths; width 0 gives the minimum window width.
    PaneLayout paneLayout(double width) const;
    double sidebarWidth() const { return sidebarWidth_; }
    double inspectorWidth() const { return inspectorWidth_; }
    double collectorHeight() const { return collectorHeight_; }
    std::optional<double> dragStartWidth() const { return dragStartWidth_; }
    // The handlers of the two resize handles (translation since the drag
    // began, positive to the right) and of their ends and double clicks.
    void resizeSidebar(double translation);
    void resizeInspector(double translation);
    void endPaneDrag();
    void resetSidebar();
    void resetInspector();
    // Runs `change` and moves the panes to the new layout with a spring of
    // `response` seconds and damping 0.85.
    void animatePanes(double response, const std::function<void()>& change);
    // Shows the panes the person has open that the room lets show
    // (panesShown): a pane gives way to the Collector drawer, while it is
    // shown, when the canvas column is too narrow for its cards beside its
    // summary, and to the sunburst, while it shows, when its area is too
    // small for its rings even at the smallest they shrink to; a pane that
    // gave way shows again once its room is back.
    void givePanesWay();
    // The panes as the person asked for them.
    const PaneRequest& paneRequest() const { return paneRequest_; }
    // The panes the person wants open, whether or not the room shows them
    // now: what the pane buttons and the View menu say. A Collector that
    // staging showed is wanted while it shows; one waiting for its room
    // is the person's to ask for.
    PaneVisibility panesWanted() const;
    // The person's wish for one pane, from a button or a menu: the pane
    // shows where the room lets it (the others give way to it), and a
    // wish closed keeps it closed when the room comes back.
    void setPaneWanted(PaneSide side, bool wanted);
    // The room the panes leave the canvas now, and the side of the least
    // square its chart needs (none: the chart shown needs none): the one
    // it keeps where the room allows, and the floor its rings shrink to
    // before a pane gives way.
    PaneRoom paneRoom() const;
    std::optional<double> chartSideNeeded() const;
    std::optional<double> chartSideFloor() const;
    // Whether the canvas has closed up the space above and below its chart
    // (the tabs' row, the card's margins, the sunburst's padding): only
    // while the chart needs a least square that the usual spacing, with
    // the drawer at its usual least height, leaves it short of.
    bool isCanvasCompact() const { return canvasCompact_; }

    QWidget* sidebarPane() const;
    QWidget* inspectorPane() const;
    QWidget* canvasColumn() const;
    PaneResizeHandle* sidebarHandle() const;
    PaneResizeHandle* inspectorHandle() const;
    // The inspector in its pane.
    InspectorView* inspectorView() const { return inspectorView_; }
    // The sidebar in its pane.
    SidebarView* sidebarView() const { return sidebarView_; }
    PaneRow* paneRow() const { return row_; }
    ExplorerCanvasContent* canvas() const { return canvas_; }
    // The slot of the Collector drawer, and the drawer while it is shown.
    QWidget* drawerSlot() const { return drawerSlot_; }
    CollectorDrawer* collectorDrawer() const { return drawer_; }
    ExplorerToolbar* toolbar() const { return toolbar_; }
    // The file-name search: its model, overlay and shortcuts.
    FinderOverlayHost* finder() const { return finder_; }
    // Opens the search as Ctrl+F does.
    void presentSearch();
    ScanProgressHeader* progressHeader() const { return progressHeader_; }
    ExplorerStatusBar* statusBar() const { return statusBar_; }

    // --- node actions --------------------------------------------------------

    NodeActions makeNodeActions();
    // The Applications screen's bundle, with the window's node actions.
    ApplicationActions makeApplicationActions();
    // The Applications screen, once it has been shown; null before.
    ApplicationsView* applicationsView() const { return appsView_; }
    // The status bar on the Applications destination and its figures.
    StatusBarView* appsStatusBar() const { return appsStatusBar_; }
    StatusBarView::Inputs appsStatusInputs() const;
    // The Quick Look sheet's actions for the item it shows.
    QuickLookActions makeQuickLookActions(const DiskNode& node);
    // Slides the Collector drawer in when it is hidden, for what was just
    // staged: where the panes open leave it no room it stays closed (it
    // comes as its room does) rather than close one of them.
    void revealCollector();
    // Reads a drop on a Collector target of the window (measuring dropped
    // files off the main thread), stages what it names and shows the
    // drawer, also when nothing could be resolved. Returns at once.
    void stageDroppedItems(DropInput input);

    // --- scan progress card ----------------------------------------------------

    bool isScanProgressCollapsed() const { return isScanProgressCollapsed_; }
    void setScanProgressCollapsed(bool collapsed);
    std::optional<std::uint64_t> autoCollapsedScanGeneration() const { return autoCollapsedScanGeneration_; }
    void scanGenerationDidChange();
    void autoCollapseScanProgress(std::uint64_t generation);
    void reevaluateScanProgressCollapse();
    void scanningDidChange(bool running);

    // --- cancel request and alerts --------------------------------------------

    // Records which scan a cancel request is about; the confirmation
    // follows.
    void requestCancelScan();
    const std::optional<ScanTarget>& pendingCancelTarget() const { return pendingCancelTarget_; }
    bool pendingCancelHasCompleteMap() const { return pendingCancelHasCompleteMap_; }
    void keepScanning();
    void confirmCancelScan();
    void showTrashSheet();
    // The quit alert's confirm button: "Quit “Name”" for one app, else
    // "Quit N Apps".
    static QString quitButtonTitle(const QuitPrompt& prompt);
    // Asks the presented prompt's apps to quit, from a later turn of the
    // event loop (after the alert's button has returned).
    void confirmQuit(const QuitPrompt& prompt);
    // The alert on screen; null when none is (or a sheet is).
    QMessageBox* alert() const;
    // Asks before every chat with the assistant is deleted; `answer` hears
    // true only from "Delete All Chats".
    void askToClearChats(std::function<void(bool deleteAll)> answer);

    // --- sheets -------------------------------------------------------------------

    // The window's sheets, inner first.
    enum class Sheet {
        quickLook,
        syntheticDetail,
        collectorCleanup,
        freeUp,
        uninstall,
        stageReview,
        trash,
        fullDiskAccess,
    };
    using SheetContent = std::function<QDialog*(QWidget* window)>;
    // Gives a sheet its view (the views of later screens); a value already
    // waiting is shown then.
    void setSheetContent(Sheet sheet, SheetContent content);
    SheetPresenter& sheets() const { return *sheets_; }
    // The sheet or alert on screen.
    QDialog* presentedDialog() const;

    // The action parked until the next dismissal of the detail sheet or the
    // stage review; a second one replaces the first.
    bool hasAfterSheet() const { return static_cast<bool>(afterSheet_); }
    void setAfterSheet(std::function<void()> action) { afterSheet_ = std::move(action); }
    void runAfterSheet();
    // The folded-items sheet's `closeThen`: park the action, close the
    // detail sheet.
    void closeDetailThen(std::function<void()> action);
    void stageReviewDidDismiss();
    void confirmStageReview(const StageReview& review, std::vector<DiskNode> nodes);
    void presentFreeUp(std::vector<DiskNode> nodes);
    // Items the Trash sheet deleted for good.
    void trashItemsDeleted(std::vector<std::string> paths);

    // --- cleanup batches ------------------------------------------------------------

    // The window's cleanup run, and the progress of its Collector and
    // free-up batches that their sheets show.
    CleanupRun& cleanupRun() const { return *run_; }
    CleanupProgressModel& cleanupOperation() const;
    // The window's authentication and service container, read on first
    // use (the live ones unless the environment gave others).
    AccessPreflight& preflight() const;
    AppEnvironment& services() const;
    // What a free-up batch runs of a request: no applications, no synthetic
    // nodes. Its sheet lists the same.
    static std::vector<DiskNode> freeUpBatchNodes(const std::vector<DiskNode>& nodes);
    // Starts the Collector batch with exactly the confirmed items.
    void confirmCollectorCleanup(PurgeMode mode, std::vector<StagedItem> items);
    void confirmFreeUp(std::vector<StagedItem> items, PurgeMode mode);
    // Starts the uninstall batch with the confirmed applications; ignored
    // while one runs or without the Applications model.
    void confirmUninstall(PurgeMode mode, std::vector<StagedItem> items);
    bool isUninstalling() const;
    // Cuts removed paths out of every map in memory; `done` runs on the main
    // thread afterwards (at once when there are none).
    void refreshMapsAfterRemoval(std::vector<std::string> paths, std::function<void()> done = {});
    // Batches that have not ended yet.
    int runningBatches() const;
    // The window asked to close while a batch ran: it closes when the last
    // batch ends.
    bool closesAfterBatch() const { return closeAfterBatch_; }

    // --- activation --------------------------------------------------------------

    void refreshAfterActivation();

    // Scans what the canvas shows: This Computer, or the folder or volume
    // target by its address.
    void scanDisplayedTarget();

    // The Tab key's stops in the window, in the order Tab visits them: the
    // toolbar, the sidebar, the canvas (its tabs and its chart), the
    // Collector drawer under it, then the inspector. Rows of one kind side by side
    // (the sidebar's rows, the chart tabs) are one stop, entered at their
    // first; the arrow keys move along them.
    // `placed`, when given, stands among them where it is on screen though
    // it is no stop of its own.
    std::vector<QWidget*> tabStops(const QWidget* placed = nullptr) const;

signals:
    // The panes the person wants changed (panesWanted).
    void panesWantedChanged();
    // An uninstall batch started or ended.
    void isUninstallingChanged();
    // The node actions were rebuilt (a scan started or the last one ended).
    void nodeActionsChanged();
    // A batch's worker returned and its results were applied.
    void batchEnded();
    // A drop was read and its items handed to the Collector.
    void droppedItemsStaged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    // Gives the Collector drawer the room its column leaves it.
    void fitDrawer();
    // The chart's area's height while the drawer is closed, as laid out
    // now, and as it would be at the usual spacing.
    double chartHeightWithoutDrawer() const;
    double usualChartHeightWithoutDrawer() const;
    // Closes up or restores the canvas's spacing as the chart's need says.
    void fitCanvasSpacing();
    void showEvent(QShowEvent* event) override;

private:
    enum class AlertKind { cancelScan, quitApps, cleanupResult, scanError, clearChats, revealFailed, trashRefused };
    void answerClearChats(bool deleteAll);

    QWidget* buildCanvasColumn();
    void applyMinimumWidth();
    void storeWidth(const char* key, double& field, double value);
    void chooseFolder(std::function<void(bool accepted, std::optional<std::string> path)> completion);
    void updateAlerts();
    bool isAlertValuePresent(AlertKind kind) const;
    QDialog* makeAlert(AlertKind kind, QWidget* parent);
    void alertClosed(AlertKind kind, int role, bool destructive, const QString& buttonText);
    void clearAlertValue(AlertKind kind);
    void addSheetSlots();
    QDialog* makePurgeSheet(QWidget* parent, Sheet sheet);
    QDialog* makeUninstallSheet(QWidget* parent);
    std::vector<StagedItem> uninstallItems() const;
    void closeUninstallSheet();
    void showQuitPrompt();
    QDialog* makeStageReviewSheet(QWidget* parent);
    std::vector<StagedItem> freeUpItems() const;
    // Builds the cleanup run over the window's services and maps.
    void buildCleanupRun();
    // The inspector's and Quick Look's reader of item details: the
    // environment's, else the real one with the maps' hard links.
    std::function<ItemDetailsStream(const DiskNode&)> detailsReader();
    // The cleanup run's result on its way: the road's sheet closes, and
    // the Applications screen hears of a Collector or uninstall result.
    void cleanupResultArrived(CleanupOrigin origin);
    void cleanupRecorded(CleanupOrigin origin, const PurgeSummary& result);
    // A batch ended: the window may close now.
    void cleanupBatchEnded();
    // Shows the item in the file manager off the main thread; a failure is
    // told in the window's alert.
    void revealNode(const DiskNode& node);
    void buildSidebar();
    void buildInspector();
    // Shows the explorer or the Applications screen as the destination says.
    void updateDestination();
    void followFirstSelectedApp();
    void refreshAppsStatusBar();
    QDialog* makeQuickLookSheet(QWidget* parent);
    QDialog* makeTrashSheet(QWidget* parent);
    // Sheet 2 by the detail's case, and sheet 8 (the folders a scan could
    // not read).
    QDialog* makeSyntheticDetailSheet(QWidget* parent);
    QDialog* makeFullDiskAccessSheet(QWidget* parent);
    // Shows or removes the drawer as the explorer says.
    void updateCollectorDrawer();
    // Moves the drawer slot's height limit from `from` to `to` on the
    // drawer's spring, then lifts it and runs `done`.
    void slideDrawer(int from, int to, std::function<void()> done);
    bool collectorButtonEvent(QEvent* event);

    ExplorerViewModel& explorer_;
    CollectorViewModel& collector_;
    AgentCoordinator* agent_;
    std::function<void(bool)> clearChatsAnswer_;
    // Why the last "Show in Files" showed nothing, until its alert closes.
    std::optional<std::string> revealFailure_;
    // Why "Move to Trash…" was refused before its sheet: the item's name
    // and the removal's words.
    std::optional<std::pair<std::string, std::string>> trashRefusal_;
    Environment environment_;

    double sidebarWidth_ = PaneSizing::sidebar.defaultWidth;
    double inspectorWidth_ = PaneSizing::inspector.defaultWidth;
    double collectorHeight_ = defaultCollectorHeight;
    std::optional<double> dragStartWidth_;
    bool isScanProgressCollapsed_ = false;
    std::optional<std::uint64_t> autoCollapsedScanGeneration_;
    std::optional<ScanTarget> pendingCancelTarget_;
    bool pendingCancelHasCompleteMap_ = false;
    bool wasScanning_ = false;
    bool inPaneAnimation_ = false;
    bool givingWay_ = false;
    // The panes the person has open, whether shown or given way.
    PaneRequest paneRequest_;
    // The person opened or closed a pane (the toolbar, a menu, a shortcut,
    // a drag that collapsed it).
    void paneToggled(PaneSide side, bool open);

    QVBoxLayout* layout_ = nullptr;
    PaneRow* row_ = nullptr;
    InspectorView* inspectorView_ = nullptr;
    SidebarView* sidebarView_ = nullptr;
    ExplorerCanvasContent* canvas_ = nullptr;
    QWidget* drawerSlot_ = nullptr;
    QWidget* drawerColumn_ = nullptr;
    CanvasHeaderView* canvasHeader_ = nullptr;
    QVBoxLayout* cardMargins_ = nullptr;
    QSpacerItem* filterBarGap_ = nullptr;
    bool canvasCompact_ = false;
    // The drawer on its way out, and the slot's slide in or out.
    QPointer<QWidget> leavingDrawer_;
    QPointer<QVariantAnimation> drawerMotion_;
    CollectorDrawer* drawer_ = nullptr;
    FinderOverlayHost* finder_ = nullptr;
    ExplorerToolbar* toolbar_ = nullptr;
    ScanProgressHeader* progressHeader_ = nullptr;
    ExplorerStatusBar* statusBar_ = nullptr;
    SheetPresenter* sheets_ = nullptr;
    std::map<Sheet, SheetContent> sheetContent_;
    std::function<void()> afterSheet_;
    CleanupRun* run_ = nullptr;
    mutable AccessPreflight* preflight_ = nullptr;
    mutable AppEnvironment* services_ = nullptr;
    bool closeAfterBatch_ = false;
    QPointer<QWidget> watchedWindow_;
    // Stops the measuring of dropped folders when the window goes.
    std::stop_source dropStop_;
    ApplicationsViewModel* apps_ = nullptr;
    QWidget* explorerContent_ = nullptr;
    QWidget* appsContent_ = nullptr;
    ApplicationsView* appsView_ = nullptr;
    StatusBarView* appsStatusBar_ = nullptr;
    // The first selected app the inspector was last given.
    std::optional<std::optional<InstalledApp>> shownFirstApp_;
    // The quit alert on screen, its confirm button and the prompt it shows
    // (it follows a prompt that shrinks while shown).
    QPointer<QMessageBox> quitAlert_;
    QPointer<QAbstractButton> quitConfirm_;
    std::optional<QuitPrompt> shownQuitPrompt_;
};

// The row of the three panes, laid out by hand from the solve: the
// sidebar, its handle, the canvas column, the inspector's handle and the
// inspector. A hidden side pane has width 0 and is not shown. Changes made
// inside MainExplorerView::animatePanes move the panes with a spring.
class PaneRow : public QWidget {
    Q_OBJECT
public:
    PaneRow(MainExplorerView& root, QWidget* canvasColumn, QWidget* parent = nullptr);

    QWidget* sidebar() const { return sidebar_; }
    QWidget* inspector() const { return inspector_; }
    QWidget* canvasColumn() const { return canvas_; }
    PaneResizeHandle* sidebarHandle() const { return sidebarHandle_; }
    PaneResizeHandle* inspectorHandle() const { return inspectorHandle_; }
    // The widths laid out now (during an animation, the moving ones).
    const PaneLayout& shownLayout() const { return shown_; }

    // Lays the panes out for the current state, at once or with a spring.
    void relayout();
    void animateTo(double response);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(const PaneLayout& layout);

    MainExplorerView& root_;
    QWidget* sidebar_;
    QWidget* inspector_;
    QWidget* canvas_;
    PaneResizeHandle* sidebarHandle_;
    PaneResizeHandle* inspectorHandle_;
    PaneLayout shown_;
    QPointer<QObject> animation_;
};

}  // namespace brackwyn
