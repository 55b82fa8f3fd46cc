#pragma once

// The privacy permissions the application would ask for, their states, the
// small service that probes them, and what can be done about them here.
//
// This system has none of these permissions to grant. What Brackwyn may
// read and remove follows the account's own permissions: folders of other
// users or of the system stay closed to it (the explorer reads "Full Disk
// Access" as denied when the displayed map skipped folders for that reason),
// the file manager is reached over D-Bus without any grant, and removing an
// application needs write access to its folder. The one thing a person can
// grant is inside a Flatpak sandbox: the host's file system, with one
// command. There are no settings pages to open, so no address is kept.

#include "platform/SandboxEnvironment.h"
#include "removal/PermissionHint.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

enum class AppPermission { fullDiskAccess, automation, appManagement, filesAndFolders };

inline constexpr std::array<AppPermission, 4> allAppPermissions{
    AppPermission::fullDiskAccess, AppPermission::automation, AppPermission::appManagement,
    AppPermission::filesAndFolders};

std::string_view rawValue(AppPermission permission);
// Exact match of a raw value; nothing for any other text.
std::optional<AppPermission> appPermissionFromRaw(std::string_view raw);

std::string title(AppPermission permission);
// The symbol's semantic name, as the icon table knows it.
std::string_view symbolName(AppPermission permission);
// The hint whose settings link belongs to the permission; none for Files &
// Folders, which has no page of its own.
std::optional<PermissionHint> hint(AppPermission permission);
std::string explanation(AppPermission permission);

enum class PermissionStatus { granted, denied, notDetermined, unknown };

std::string_view label(PermissionStatus status);

// A record of function objects, so that tests and other systems pass their
// own probes.
struct PermissionsService {
    // Nothing when no item exists at the path; true when the folder can be
    // listed; false otherwise.
    std::function<std::optional<bool>(const std::string& path)> canListFolder;
    // The status code of the automation check; `askIfNeeded` may ask the
    // person where the system asks at all.
    std::function<std::int32_t(bool askIfNeeded)> automationStatus;
    // Folders that only Full Disk Access lets the application list.
    std::vector<std::string> fullDiskAccessProbes;

    // Granted at the first probe that can be listed, else unknown: a folder
    // that cannot be listed does not prove the permission is off. Reads the
    // file system: call it off the main thread.
    PermissionStatus fullDiskAccessStatus() const;
    // 0 granted, -1743 denied, -1744 not determined, anything else unknown.
    PermissionStatus automationPermissionStatus(bool askIfNeeded) const;

    static PermissionsService standard();
    static std::optional<bool> defaultCanListFolder(const std::string& path);
    // The probes of this process.
    static std::vector<std::string> defaultFullDiskAccessProbes();
    // The probes for a real home folder, a sandbox state and whether that
    // sandbox grants the host's file system: the home folder itself, unless
    // it is unknown or a sandbox keeps the host's files away.
    static std::vector<std::string> fullDiskAccessProbesFor(const std::optional<std::string>& realHome,
                                                            platform::SandboxState sandbox, bool hostFileSystem);
};

// The one command that lets Brackwyn read the host's files: only inside a
// Flatpak sandbox whose metadata keeps them out. Outside a Flatpak there is
// no permission an application can be granted (folders open by their
// owners' permissions alone), so there is nothing.
std::optional<std::string> fileSystemAccessCommand();
// The same for a sandbox state, whether the sandbox grants the host's file
// system, and the application's id (absent: this build's).
std::optional<std::string> fileSystemAccessCommandFor(platform::SandboxState sandbox, bool hostFileSystem,
                                                      const std::optional<std::string>& appID);

}  // namespace brackwyn
