#pragma once

// The Applications screen: the header, up to two banners (the model's
// transient notice above the permission hint of a refused uninstall), the
// content panel and, while apps are selected, the selection bar. It keeps
// nothing of its own: the content follows the model (finding apps, no
// apps, no match for the filters, no results, then the grid or the table,
// all from one visible list computed once per change), and every act goes
// to the model or the actions bundle.
//
// While it is shown it watches the running applications (the monitor
// reads them once a second: launches of unlisted apps reach the model,
// which re-reads the inventory; terminations clear running marks) and it
// runs the model's appearance; hiding it stops the monitor and cancels
// the appearance. Changes of the model are applied once per turn of the
// event loop, however many arrive.

#include "platform/Clock.h"
#include "removal/PermissionHint.h"
#include "ui/apps/ApplicationActions.h"
#include "ui/apps/ApplicationsViewModel.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace brackwyn {

class ApplicationsGrid;
class ApplicationsHeader;
class ApplicationsSelectionBar;
class ApplicationsTable;
class AppsNotice;
class ContentUnavailableView;
class RunningAppsMonitor;

namespace platform {
class UserDefaults;
}

struct ApplicationsViewEnvironment {
    // The monitor's timer; null: Qt timers.
    platform::Scheduler* scheduler = nullptr;
    // Where the table keeps its columns; null: the model's defaults.
    platform::UserDefaults* storage = nullptr;
};

class ApplicationsView final : public QWidget {
    Q_OBJECT
public:
    using Environment = ApplicationsViewEnvironment;

    // What the content panel shows, first rule that holds.
    enum class Content { findingApps, noApps, noMatchingFilters, noResults, grid, list };
    static Content content(const ApplicationsViewModel& model, const std::vector<InstalledApp>& visible);
    // The permission banner's sentence for a hint, in this system's words.
    static QString permissionMessage(PermissionHint hint);
    // The placeholder of a search without results for a filter text.
    static QString noResultsTitle(const std::string& filterText);

    ApplicationsView(ApplicationsViewModel& model, ApplicationActions actions, Environment environment = {},
                     QWidget* parent = nullptr);
    ~ApplicationsView() override;

    ApplicationsViewModel& model() const { return model_; }
    void setActions(ApplicationActions actions);
    const ApplicationActions& actions() const { return actions_; }

    // Applies the model's state now (otherwise on the next turn).
    void refreshNow();
    Content shownContent() const { return shown_; }

    ApplicationsHeader* header() const { return header_; }
    ApplicationsTable* table() const { return table_; }
    ApplicationsGrid* grid() const { return grid_; }
    // The placeholder shown now; null while a list or "Finding apps…" is.
    ContentUnavailableView* placeholder() const { return placeholder_; }
    QWidget* findingApps() const { return finding_; }
    AppsNotice* noticeBanner() const { return notice_; }
    AppsNotice* permissionBanner() const { return permission_; }
    ApplicationsSelectionBar* selectionBar() const { return selectionBar_; }
    RunningAppsMonitor& monitor() const { return *monitor_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scheduleRefresh();
    void updateNotice();
    void updatePermission();
    void updateSelectionBar();
    void showPlaceholder(Content content, const std::vector<InstalledApp>& visible);
    // Slides a banner or the bar in on the kit's spring.
    void slideIn(QWidget* widget);

    ApplicationsViewModel& model_;
    ApplicationActions actions_;
    Environment environment_;
    std::unique_ptr<platform::Scheduler> ownScheduler_;
    std::unique_ptr<RunningAppsMonitor> monitor_;
    std::stop_source appearance_;
    bool refreshPending_ = false;
    Content shown_ = Content::findingApps;
    QString placeholderKey_;

    ApplicationsHeader* header_;
    QVBoxLayout* noticeSlot_;
    QVBoxLayout* permissionSlot_;
    AppsNotice* notice_ = nullptr;
    AppsNotice* permission_ = nullptr;
    QStackedWidget* stack_;
    QWidget* finding_;
    QWidget* placeholderPage_;
    ContentUnavailableView* placeholder_ = nullptr;
    ApplicationsTable* table_;
    ApplicationsGrid* grid_;
    QVBoxLayout* barSlot_;
    ApplicationsSelectionBar* selectionBar_ = nullptr;
};

}  // namespace brackwyn
