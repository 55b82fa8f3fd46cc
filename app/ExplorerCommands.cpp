/*
 * Adapts the explorer's view model to the interface that the menu commands are written against.
 * Reads and actions go straight to the model, and its change signals are funnelled into the single
 * change signal of the published values. The three pane properties differ: they share paneWanted
 * and wantPane, which turn to the window when there is one and to the model otherwise. No explorer
 * state is kept here, so a getter gives the value of the moment it is called.
 */
#include "app/ExplorerCommands.h"

#include "explorer/ExplorerViewModel.h"
#include "ui/window/ExplorerCanvasContent.h"
#include "ui/window/ExplorerToolbar.h"
#include "ui/window/MainExplorerView.h"

namespace brackwyn {

ExplorerCommands::ExplorerCommands(ExplorerViewModel& explorer, FocusedValues& focused, QObject* parent,
                                   MainExplorerView* window)
    : QObject(parent), explorer_(explorer), window_(window)
{
    // With a window the pane getters answer from its wanted panes, so the menus need its signal as
    // well as the model's three visibility signals.
    if (window_) connect(window_, &MainExplorerView::panesWantedChanged, &focused, &FocusedValues::notifyChanged);
    // The braced list deduces one type, so a signal added here needs the same signature as the
    // others. A property that a command reads but that has no signal here would leave its menu
    // item stale until some other change.
    for (auto signal : {&ExplorerViewModel::selectedNodeChanged, &ExplorerViewModel::destinationChanged,
                        &ExplorerViewModel::visualizationModeChanged, &ExplorerViewModel::isSidebarVisibleChanged,
                        &ExplorerViewModel::isInspectorVisibleChanged, &ExplorerViewModel::isCollectorVisibleChanged,
                        &ExplorerViewModel::historyChanged, &ExplorerViewModel::historyIndexChanged,
                        &ExplorerViewModel::currentPathChanged, &ExplorerViewModel::snapshotChanged,
                        &ExplorerViewModel::displayedTargetChanged})
        connect(&explorer_, signal, &focused, &FocusedValues::notifyChanged);
}

std::optional<DiskNode> ExplorerCommands::selectedNode() const { return explorer_.selectedNode(); }
void ExplorerCommands::setSelectedNode(std::optional<DiskNode> node) { explorer_.setSelectedNode(std::move(node)); }
bool ExplorerCommands::isShowingApplications() const
{
    return explorer_.destination() == SidebarDestination::applications;
}
VisualizationMode ExplorerCommands::visualizationMode() const { return explorer_.visualizationMode(); }
void ExplorerCommands::setVisualizationMode(VisualizationMode mode)
{
    // A mode the canvas can't draw is dropped silently and the current mode stays.
    if (ExplorerCanvas::isChartAvailable(mode)) explorer_.setVisualizationMode(mode);
}
bool ExplorerCommands::isModeAvailable(VisualizationMode mode) const { return ExplorerCanvas::isChartAvailable(mode); }
bool ExplorerCommands::paneWanted(PaneSide side) const
{
    // The QPointer turns null when the window is destroyed, so the pane items then fall back to
    // what the model shows.
    if (window_) return pane(window_->panesWanted(), side);
    return pane(PaneVisibility{explorer_.isSidebarVisible(), explorer_.isInspectorVisible(),
                               explorer_.isCollectorVisible()},
                side);
}
void ExplorerCommands::wantPane(PaneSide side, bool wanted)
{
    // Has to choose between window and model the same way as paneWanted, or a toggle would read
    // one state and write another.
    if (window_)
        window_->setPaneWanted(side, wanted);
    else
        setPaneShown(explorer_, side, wanted);
}
bool ExplorerCommands::isSidebarVisible() const { return paneWanted(PaneSide::sidebar); }
void ExplorerCommands::setSidebarVisible(bool visible) { wantPane(PaneSide::sidebar, visible); }
bool ExplorerCommands::isInspectorVisible() const { return paneWanted(PaneSide::inspector); }
void ExplorerCommands::setInspectorVisible(bool visible) { wantPane(PaneSide::inspector, visible); }
bool ExplorerCommands::isCollectorVisible() const { return paneWanted(PaneSide::collector); }
void ExplorerCommands::setCollectorVisible(bool visible) { wantPane(PaneSide::collector, visible); }
void ExplorerCommands::showInfoTab() { explorer_.setInspectorTab(InspectorTab::info); }
int ExplorerCommands::historyIndex() const { return static_cast<int>(explorer_.historyIndex()); }
int ExplorerCommands::historyCount() const { return static_cast<int>(explorer_.history().size()); }
std::vector<DiskNode> ExplorerCommands::breadcrumbNodes() const { return explorer_.breadcrumbNodes(); }
void ExplorerCommands::chooseFolderToScan() { explorer_.chooseFolderToScan(); }
void ExplorerCommands::openLocation(const ScanLocation& location) { explorer_.openLocation(location); }
void ExplorerCommands::startThisMacScan() { explorer_.startThisMacScan(); }
void ExplorerCommands::goBack() { explorer_.goBack(); }
void ExplorerCommands::goForward() { explorer_.goForward(); }
void ExplorerCommands::open(const DiskNode& node) { explorer_.open(node); }
void ExplorerCommands::quickLook(const DiskNode& node) { explorer_.quickLook(node); }
void ExplorerCommands::showApplications() { explorer_.showApplications(); }
void ExplorerCommands::showMap() { explorer_.showMap(); }

}  // namespace brackwyn

#include "moc_ExplorerCommands.cpp"
