#pragma once

// The explorer as the menu commands see it: the main window publishes one
// of these for its explorer model, and every change of a property the
// commands read is passed on as a change of the published values, so that
// titles and enablement are right even when a shortcut fires with the
// menus closed.

#include "app/FocusedValues.h"
#include "ui/window/PaneLayout.h"

#include <QObject>
#include <QPointer>

namespace brackwyn {

class ExplorerViewModel;
class MainExplorerView;

class ExplorerCommands final : public QObject, public ExplorerCommandTarget {
    Q_OBJECT
public:
    // With the window, the pane items say and change the panes the person
    // wants (a pane given way for room is still wanted); without, the
    // panes shown.
    ExplorerCommands(ExplorerViewModel& explorer, FocusedValues& focused, QObject* parent = nullptr,
                     MainExplorerView* window = nullptr);

    std::optional<DiskNode> selectedNode() const override;
    void setSelectedNode(std::optional<DiskNode> node) override;
    bool isShowingApplications() const override;
    VisualizationMode visualizationMode() const override;
    void setVisualizationMode(VisualizationMode mode) override;
    // Only the charts the canvas draws can be chosen.
    bool isModeAvailable(VisualizationMode mode) const override;
    bool isSidebarVisible() const override;
    void setSidebarVisible(bool visible) override;
    bool isInspectorVisible() const override;
    void setInspectorVisible(bool visible) override;
    bool isCollectorVisible() const override;
    void setCollectorVisible(bool visible) override;
    void showInfoTab() override;
    int historyIndex() const override;
    int historyCount() const override;
    std::vector<DiskNode> breadcrumbNodes() const override;
    void chooseFolderToScan() override;
    void openLocation(const ScanLocation& location) override;
    void startThisMacScan() override;
    void goBack() override;
    void goForward() override;
    void open(const DiskNode& node) override;
    void quickLook(const DiskNode& node) override;
    void showApplications() override;
    void showMap() override;

private:
    bool paneWanted(PaneSide side) const;
    void wantPane(PaneSide side, bool wanted);

    ExplorerViewModel& explorer_;
    QPointer<MainExplorerView> window_;
};

}  // namespace brackwyn
