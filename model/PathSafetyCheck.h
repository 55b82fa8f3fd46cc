#pragma once

// How a value of this library asks whether a path is protected without
// depending on the removal layer that owns the path-safety gate: the caller
// passes the gate in as a function object that answers with the gate's
// refusal, or nothing when the path may be removed.

#include <functional>
#include <optional>
#include <string_view>

namespace brackwyn {

// The kinds of refusal the path-safety gate gives, by name.
enum class PathSafetyRefusal {
    relativePath,
    systemCriticalPath,
    sipProtectedPath,
    protectedContainer,
    symlinkToProtectedLocation,
    invalidPath,
    emptyPath,
    rootDirectoryForbidden,
    // A volume is mounted there: the root of a disk, wherever it is mounted.
    // The cleanup service's verdict gives it; the gate judges paths alone.
    mountPoint,
    // The item lies in a Trash: emptying the Trash is what frees it, and
    // it is not moved to the Trash again. The cleanup service's verdict
    // gives it, for staging and for a move to the Trash.
    insideTrash,
    // The file is the image of a disk attached now (a loop device). The
    // cleanup service's verdict gives it.
    diskImageInUse,
};

using PathSafetyCheck = std::function<std::optional<PathSafetyRefusal>(std::string_view path)>;

// Whether a refusal means the item belongs to the system: a critical system
// location, a protected system path, a link into one, or the root itself.
// Refusals for malformed paths or protected containers do not.
constexpr bool isSystemProtection(std::optional<PathSafetyRefusal> refusal)
{
    if (!refusal) return false;
    switch (*refusal) {
    case PathSafetyRefusal::systemCriticalPath:
    case PathSafetyRefusal::sipProtectedPath:
    case PathSafetyRefusal::symlinkToProtectedLocation:
    case PathSafetyRefusal::rootDirectoryForbidden: return true;
    case PathSafetyRefusal::relativePath:
    case PathSafetyRefusal::protectedContainer:
    case PathSafetyRefusal::invalidPath:
    case PathSafetyRefusal::emptyPath:
    case PathSafetyRefusal::mountPoint:
    case PathSafetyRefusal::insideTrash:
    case PathSafetyRefusal::diskImageInUse: return false;
    }
    return false;
}

}  // namespace brackwyn
