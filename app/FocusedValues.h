#pragma once

// The models that the key main window publishes for the menu commands, as
// the commands see them: the explorer always, the Applications screen's
// model while that screen is shown, the search overlay's model while the
// overlay is open. Each is absent while nothing publishes it (no main
// window in front, or its subsystem not landed yet). The publisher calls
// `notifyChanged` whenever a property the commands read changes, so that
// titles and enablement are right even when a shortcut fires with the
// menus closed.

#include "model/DiskNode.h"
#include "model/InstalledApp.h"
#include "model/ScanLocation.h"
#include "model/VisualizationMode.h"
#include "search/FinderSearchQuery.h"

#include <QObject>

#include <optional>
#include <vector>

namespace brackwyn {

class ExplorerCommandTarget {
public:
    virtual ~ExplorerCommandTarget() = default;
    virtual std::optional<DiskNode> selectedNode() const = 0;
    virtual void setSelectedNode(std::optional<DiskNode> node) = 0;
    virtual bool isShowingApplications() const = 0;
    virtual VisualizationMode visualizationMode() const = 0;
    virtual void setVisualizationMode(VisualizationMode mode) = 0;
    // Whether the window can show the mode's chart at all.
    virtual bool isModeAvailable(VisualizationMode) const { return true; }
    virtual bool isSidebarVisible() const = 0;
    virtual void setSidebarVisible(bool visible) = 0;
    virtual bool isInspectorVisible() const = 0;
    virtual void setInspectorVisible(bool visible) = 0;
    virtual bool isCollectorVisible() const = 0;
    virtual void setCollectorVisible(bool visible) = 0;
    // The inspector's Info tab.
    virtual void showInfoTab() = 0;
    virtual int historyIndex() const = 0;
    virtual int historyCount() const = 0;
    virtual std::vector<DiskNode> breadcrumbNodes() const = 0;
    virtual void chooseFolderToScan() = 0;
    virtual void openLocation(const ScanLocation& location) = 0;
    virtual void startThisMacScan() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void open(const DiskNode& node) = 0;
    virtual void quickLook(const DiskNode& node) = 0;
    virtual void showApplications() = 0;
    // Leaves the Applications screen for the map.
    virtual void showMap() = 0;
};

class ApplicationsCommandTarget {
public:
    virtual ~ApplicationsCommandTarget() = default;
    virtual std::vector<InstalledApp> selectedApps() const = 0;
    virtual bool isEditingFilter() const = 0;
    virtual void requestUninstall(const std::vector<InstalledApp>& apps) = 0;
};

class FinderCommandTarget {
public:
    virtual ~FinderCommandTarget() = default;
    virtual FinderSearchScope scope() const = 0;
    virtual void setScope(FinderSearchScope scope) = 0;
    // The node of the selected result, else of the first; nothing without
    // results.
    virtual std::optional<DiskNode> selectedFileNode() const = 0;
};

class FocusedValues : public QObject {
    Q_OBJECT
public:
    explicit FocusedValues(QObject* parent = nullptr) : QObject(parent) {}

    ExplorerCommandTarget* explorer() const { return explorer_; }
    ApplicationsCommandTarget* applications() const { return applications_; }
    FinderCommandTarget* finder() const { return finder_; }
    // Whether the application has an Applications screen to show.
    bool hasApplicationsScreen() const { return hasApplicationsScreen_; }

    void publish(ExplorerCommandTarget* explorer, ApplicationsCommandTarget* applications, FinderCommandTarget* finder)
    {
        explorer_ = explorer;
        applications_ = applications;
        finder_ = finder;
        emit changed();
    }
    void setHasApplicationsScreen(bool value)
    {
        hasApplicationsScreen_ = value;
        emit changed();
    }
    void notifyChanged() { emit changed(); }

signals:
    void changed();

private:
    ExplorerCommandTarget* explorer_ = nullptr;
    ApplicationsCommandTarget* applications_ = nullptr;
    FinderCommandTarget* finder_ = nullptr;
    bool hasApplicationsScreen_ = false;
};

}  // namespace brackwyn
