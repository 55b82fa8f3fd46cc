#pragma once

// The Settings window: one top-level window, not modal, fixed at 560 × 500,
// holding the five tabs ("General" first). "Settings…" opens it or brings
// it forward; it keeps its tab for the run. The tabs read and write the
// user defaults directly: there is no apply step.

#include "shell/AppLinks.h"
#include "removal/PrivacyPermissions.h"
#include "ui/settings/PermissionsSettingsTab.h"
#include "ui/settings/PrivacySettingsTab.h"
#include "ui/settings/StorageSettingsTab.h"

#include <QTabWidget>
#include <QWidget>

#include <optional>

namespace brackwyn {

namespace platform {
class UserDefaults;
}
class AgentCoordinator;
class ExplorerViewModel;
class PersistenceCoordinator;
class UpdateManager;

struct SettingsEnvironment {
    // The long-lived models; all null in a test host.
    UpdateManager* updates = nullptr;
    ExplorerViewModel* explorer = nullptr;
    AgentCoordinator* agent = nullptr;
    // Null: the standard user defaults.
    platform::UserDefaults* defaults = nullptr;
    // Absent or null: the service container's.
    std::optional<PermissionsService> permissions;
    PersistenceCoordinator* persistence = nullptr;
    AppLinks links = AppLinks::build();
    UrlOpener open = openWithDesktop;
    // The Permissions tab's sandbox command and clipboard; its explorer is
    // the one above.
    PermissionsSettingsEnvironment permissionsTab;
    // The Privacy tab's reporters and analytics; the Storage tab's
    // measuring. The links and models above replace theirs.
    PrivacySettingsEnvironment privacy;
    StorageSettingsEnvironment storage;
};

// The tab view: the five tabs in their order, 560 × 500 where the screen
// has the room, lower where it has not (the tabs scroll).
class SettingsView : public QTabWidget {
    Q_OBJECT
public:
    static constexpr int width = 560;
    static constexpr int height = 500;

    explicit SettingsView(SettingsEnvironment environment = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;
};

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(SettingsEnvironment environment = {}, QWidget* parent = nullptr);

    SettingsView* view() const { return view_; }
    // Shows the window, or brings it forward when it is open.
    void present();

private:
    SettingsView* view_;
};

}  // namespace brackwyn
