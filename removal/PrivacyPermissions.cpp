/*
 * Gives each permission its stored name, texts and symbol, and works out how much can be said of
 * its status. PermissionsService asks through functions it holds: standard() fills in the real
 * ones, and the status methods turn their answers into a PermissionStatus, with a missing function
 * giving unknown. The folder probes and the Flatpak command both depend on the sandbox state,
 * which thin wrappers read and pass to functions that decide from their arguments alone.
 */
#include "removal/PrivacyPermissions.h"

#include "platform/AutomationPermission.h"
#include "platform/BuildInfo.h"
#include "platform/LinuxDirent.h"
#include "platform/UniqueFd.h"
#include "platform/UserDirectories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace brackwyn {

// appPermissionFromRaw compares against these strings, so changing one here also changes what is
// accepted when a raw value is read back.
std::string_view rawValue(AppPermission permission)
{
    switch (permission) {
    case AppPermission::fullDiskAccess: return "fullDiskAccess";
    case AppPermission::automation: return "automation";
    case AppPermission::appManagement: return "appManagement";
    case AppPermission::filesAndFolders: return "filesAndFolders";
    }
    return "fullDiskAccess";
}

std::optional<AppPermission> appPermissionFromRaw(std::string_view raw)
{
    // Only permissions listed in allAppPermissions can be found, so a new one must be added there
    // as well as to rawValue. The match is exact, including case.
    for (const AppPermission permission : allAppPermissions)
        if (rawValue(permission) == raw) return permission;
    return std::nullopt;
}

std::string title(AppPermission permission)
{
    switch (permission) {
    case AppPermission::fullDiskAccess: return "Folder Access";
    case AppPermission::automation: return "File Manager";
    case AppPermission::appManagement: return "Removing Apps";
    case AppPermission::filesAndFolders: return "Personal Folders";
    }
    return {};
}

std::string_view symbolName(AppPermission permission)
{
    switch (permission) {
    case AppPermission::fullDiskAccess: return "externaldrive.badge.checkmark";
    case AppPermission::automation: return "gearshape.2";
    case AppPermission::appManagement: return "square.grid.2x2";
    case AppPermission::filesAndFolders: return "folder";
    }
    return {};
}

std::optional<PermissionHint> hint(AppPermission permission)
{
    switch (permission) {
    case AppPermission::fullDiskAccess: return PermissionHint::fullDiskAccess;
    case AppPermission::automation: return PermissionHint::automation;
    case AppPermission::appManagement: return PermissionHint::appManagement;
    // PermissionHint has no counterpart for this one, so callers must cope with nothing.
    case AppPermission::filesAndFolders: return std::nullopt;
    }
    return std::nullopt;
}

std::string explanation(AppPermission permission)
{
    switch (permission) {
    case AppPermission::fullDiskAccess:
        return "Brackwyn reads what your user account may read. Folders that belong to other users or to the system "
               "stay closed to it, and what they hold is counted in the hidden space.";
    case AppPermission::automation:
        return "Brackwyn reaches the file manager over D-Bus to show items; nothing needs to be allowed for it.";
    case AppPermission::appManagement:
        return "Removing an app needs write access to its folder; apps installed for all users need an "
               "administrator.";
    case AppPermission::filesAndFolders:
        return "Nothing asks before Brackwyn reads your Desktop, Documents, Downloads or another drive: your user "
               "account's permissions decide.";
    }
    return {};
}

std::string_view label(PermissionStatus status)
{
    switch (status) {
    case PermissionStatus::granted: return "Allowed";
    case PermissionStatus::denied: return "Not allowed";
    case PermissionStatus::notDetermined: return "Not asked yet";
    case PermissionStatus::unknown: return "Status unavailable";
    }
    return "Status unavailable";
}

// The answer is granted or unknown, never denied: one folder that lists is proof, while a failure
// may have other causes than a missing permission.
PermissionStatus PermissionsService::fullDiskAccessStatus() const
{
    if (!canListFolder) return PermissionStatus::unknown;
    // The comparison with true matters, because the probe returns an optional: a bare test would
    // take a present false for success. Both false and nothing move on to the next folder.
    for (const std::string& probe : fullDiskAccessProbes)
        if (canListFolder(probe) == true) return PermissionStatus::granted;
    return PermissionStatus::unknown;
}

PermissionStatus PermissionsService::automationPermissionStatus(bool askIfNeeded) const
{
    if (!automationStatus) return PermissionStatus::unknown;
    // A code not listed here becomes unknown and not denied, so an unexpected answer is not shown
    // as a refusal.
    switch (automationStatus(askIfNeeded)) {
    case 0: return PermissionStatus::granted;
    case -1743: return PermissionStatus::denied;
    case -1744: return PermissionStatus::notDetermined;
    default: return PermissionStatus::unknown;
    }
}

PermissionsService PermissionsService::standard()
{
    // The values are given by position: the folder probe, the automation query, then the folders
    // to try.
    return PermissionsService{defaultCanListFolder, platform::AutomationPermission::status,
                              defaultFullDiskAccessProbes()};
}

// Three answers are possible: nothing when the path cannot be looked at, for instance because it
// is missing; false when it is there but does not open as a folder or cannot be read; true when
// its entries can be read.
std::optional<bool> PermissionsService::defaultCanListFolder(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // O_DIRECTORY makes the open fail for a regular file, which therefore gives false.
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return false;
    // Reading the first entries is what listing needs that opening does not.
    alignas(platform::LinuxDirent64) char buffer[4096];
    // Only success counts, so the entries in the buffer are never looked at, and a result of zero
    // bytes still means the folder can be read.
    return ::syscall(SYS_getdents64, fd.get(), buffer, sizeof buffer) >= 0;
}

std::vector<std::string> PermissionsService::defaultFullDiskAccessProbes()
{
    const platform::SandboxState sandbox = platform::SandboxEnvironment::shared().state;
    // Host access is asked only inside a sandbox. Outside one this stays false, which does no harm
    // because fullDiskAccessProbesFor ignores it there.
    const bool host = sandbox != platform::SandboxState::disabled &&
                      platform::SandboxEnvironment::hasHostFileSystemAccess();
    return fullDiskAccessProbesFor(platform::UserDirectories::realHome(), sandbox, host);
}

std::vector<std::string> PermissionsService::fullDiskAccessProbesFor(const std::optional<std::string>& realHome,
                                                                     platform::SandboxState sandbox, bool hostFileSystem)
{
    // An empty list leaves fullDiskAccessStatus with nothing to try, so it reports unknown.
    if (!realHome || realHome->empty()) return {};
    // Inside a sandbox the home folder may be the sandbox's own: only one
    // that shows the host's files says anything about them.
    if (sandbox != platform::SandboxState::disabled && !hostFileSystem) return {};
    return {*realHome};
}

std::optional<std::string> fileSystemAccessCommand()
{
    const platform::SandboxState sandbox = platform::SandboxEnvironment::shared().state;
    // Returning here spares the two lookups below, whose results could not lead to a command
    // outside a sandbox.
    if (sandbox == platform::SandboxState::disabled) return std::nullopt;
    return fileSystemAccessCommandFor(sandbox, platform::SandboxEnvironment::hasHostFileSystemAccess(),
                                      platform::SandboxEnvironment::currentFlatpakAppID());
}

std::optional<std::string> fileSystemAccessCommandFor(platform::SandboxState sandbox, bool hostFileSystem,
                                                      const std::optional<std::string>& appID)
{
    // A command is given only for the enabled state, and only while the host's files are still out
    // of reach.
    if (sandbox != platform::SandboxState::enabled || hostFileSystem) return std::nullopt;
    // Run outside the sandbox, by the person, for their own installation;
    // the next launch of the application sees the host's files.
    // Flatpak ids are letters, digits, '.', '_' and '-'; anything else is
    // no id, and a command a person copies must not carry it.
    const auto isID = [](const std::string& id) {
        // The emptiness test is needed because all_of is true for an empty text. The characters
        // are taken as unsigned char because isalnum is undefined for negative values.
        return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '.' || c == '_' || c == '-';
        });
    };
    // An id that is absent or fails the test is replaced by the built-in identifier:
    // "org.example.App" is used as it is, "a b;c" is not.
    return "flatpak override --user --filesystem=host " +
           (appID && isID(*appID) ? *appID : std::string(platform::BuildInfo::identifier));
}

}  // namespace brackwyn
