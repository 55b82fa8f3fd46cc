#pragma once

// The Permissions tab: one row per privacy permission, each saying what
// holds on this computer, with a status badge, and a button only where
// there is something to do.
//
// Linux has no privacy permissions an application is granted: what
// Brackwyn reads and removes follows the account's own permissions.
// - Folder access follows what the displayed map met: the folders it
//   skipped for lack of permission, with their count (the explorer's
//   reading), else the probe of the home folder. Inside a Flatpak sandbox
//   that keeps the host's files out, the one command that grants them is
//   offered to copy.
// - The file manager is reached over D-Bus with no grant, or the folder
//   opened in the application that opens folders; where there is neither,
//   the row says so (Show in Files says the same) and shows no status.
// - Removing an app needs write access to its folder; the last uninstall
//   ("appManagementBlocked", written by the Applications screen) says
//   whether it was refused or removed an app; before any, nothing is known.
// - Personal folders are read with no prompt.
// The folder status is read again when the application becomes active while
// the tab is shown, and whenever the explorer's reading changes.

#include "removal/PrivacyPermissions.h"
#include "services/FileOpeningService.h"
#include "ui/sheets/FullDiskAccessSheet.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QVBoxLayout;

namespace brackwyn {

namespace platform {
class UserDefaults;
}
class ExplorerViewModel;

struct PermissionsSettingsEnvironment {
    // The explorer whose displayed map says which folders could not be
    // read; null: the service's probe alone.
    ExplorerViewModel* explorer = nullptr;
    // The command that lets Brackwyn read the host's files; absent: none.
    std::optional<std::string> accessCommand = fileSystemAccessCommand();
    // Empty: the clipboard.
    std::function<void(const QString&)> copy;
    // What Show in Files shows items with here; asked off the main thread.
    std::function<std::optional<FileOpeningService::FolderViewer>()> folderViewer = [] {
        return FileOpeningService::folderViewer(FileOpeningEnvironment::running());
    };
};

class PermissionsSettingsTab : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* appManagementBlockedKey = "appManagementBlocked";

    using Environment = PermissionsSettingsEnvironment;

    struct Action {
        QString title;
        std::function<void()> perform;
    };

    PermissionsSettingsTab(PermissionsService service, platform::UserDefaults& defaults, QWidget* parent = nullptr,
                           Environment environment = {});

    PermissionStatus status(AppPermission permission) const;
    // Whether the row shows its status: not for a file manager this
    // computer doesn't have.
    bool showsStatus(AppPermission permission) const;
    // What the row says of the permission on this computer now.
    QString explanationText(AppPermission permission) const;
    std::optional<Action> action(AppPermission permission);
    // The folders the displayed map skipped for lack of permission; 0
    // without an explorer.
    std::int64_t unreadableCount() const;

    // Probes the folder access off the main thread.
    void refresh();

signals:
    // A status changed and the rows were redrawn.
    void statusesChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    // What the unreadable folders' owners are read for: the map and the
    // count.
    std::string unreadableKey() const;
    void loadOwners();

    PermissionsService service_;
    platform::UserDefaults& defaults_;
    Environment environment_;
    PermissionStatus probedFolderAccess_ = PermissionStatus::unknown;
    // Outer: asked yet; inner: what shows items in the file manager.
    std::optional<std::optional<FileOpeningService::FolderViewer>> folderViewer_;
    // The number of the last probe started and of the last landed.
    std::uint64_t started_ = 0;
    std::uint64_t landed_ = 0;
    // The count of unreadable folders the rows say.
    std::int64_t shownUnreadable_ = 0;
    // The largest of those folders with their owners, for `ownersKey_`.
    std::string ownersKey_;
    std::optional<std::vector<FullDiskAccessSheet::Folder>> owners_;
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
