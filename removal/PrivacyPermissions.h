#pragma once

// The privacy permissions the application would ask for, their states, the
// small service that probes them, and the links to their settings pages.
//
// This system has none of these permissions. Full Disk Access reads as
// granted when the application can list the person's home folder, which
// outside a sandbox it always may; inside a Flatpak only a sandbox that
// grants the host's file system counts, so the state is otherwise unknown.
// Automation reads as unavailable (platform/AutomationPermission). The
// settings links keep their page addresses, and opening one only logs it:
// there is no page to show.

#include "platform/SandboxEnvironment.h"
#include "removal/PermissionHint.h"

#include <QUrl>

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

// The address of the settings page for the hint.
std::optional<QUrl> settingsURL(PermissionHint hint);

// The Privacy & Security page itself.
QUrl privacySettingsURL();

// Opens the page (the Privacy & Security page when none is given). There is
// no such page here: the address is logged and nothing else happens.
void openPrivacySettings(const std::optional<QUrl>& url);

}  // namespace brackwyn
