#pragma once

// The Permissions tab: the four privacy permissions with a status badge
// each and a button that opens the matching settings page or, for
// Automation, asks for it. Full Disk Access and Automation are probed off
// the main thread; App Management is known only from a refused uninstall
// ("appManagementBlocked"); Files & Folders is never known. The statuses
// are read again whenever the application becomes active while the tab is
// shown, without asking the person anything.

#include "removal/PrivacyPermissions.h"

#include <QUrl>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace brackwyn {

namespace platform {
class UserDefaults;
}

class PermissionsSettingsTab : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* appManagementBlockedKey = "appManagementBlocked";

    struct Action {
        QString title;
        std::function<void()> perform;
    };

    using OpenSettings = std::function<void(const std::optional<QUrl>&)>;

    PermissionsSettingsTab(PermissionsService service, platform::UserDefaults& defaults, QWidget* parent = nullptr,
                           OpenSettings openSettings = openPrivacySettings);

    // The Files & Folders page, which has no hint of its own.
    static QUrl filesAndFoldersURL();

    PermissionStatus status(AppPermission permission) const;
    std::optional<Action> action(AppPermission permission);
    bool isAskingForAutomation() const { return isAskingForAutomation_; }

    // Reads Full Disk Access, then Automation without asking.
    void refresh();
    // Asks for Automation; the answer lands when the probe returns.
    void requestAutomation();

signals:
    // A status or the asking flag changed and the rows were redrawn.
    void statusesChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Row { fullDiskAccess, automation };

    // Runs `probe` on a worker and stores its answer in `row`, unless a
    // read of that row started later has already landed.
    void read(Row row, std::function<PermissionStatus()> probe, std::function<void()> then = {});
    void rebuild();

    PermissionsService service_;
    platform::UserDefaults& defaults_;
    OpenSettings openSettings_;
    PermissionStatus fullDiskAccess_ = PermissionStatus::unknown;
    PermissionStatus automation_ = PermissionStatus::unknown;
    bool isAskingForAutomation_ = false;
    // Per row: the number of the last read started and of the last landed.
    std::array<std::uint64_t, 2> started_{};
    std::array<std::uint64_t, 2> landed_{};
    QVBoxLayout* rows_ = nullptr;
};

// The badge of a status: its label in the status colour on a capsule of
// the same colour.
class StatusBadge : public QWidget {
    Q_OBJECT
public:
    explicit StatusBadge(PermissionStatus status, QWidget* parent = nullptr);
    static QColor color(PermissionStatus status);
};

}  // namespace brackwyn
