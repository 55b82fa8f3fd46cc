#pragma once

#include <optional>
#include <string_view>

namespace brackwyn {

// Why an item could not be read or removed. Stored with skipped items and
// passed through unchanged; the raw values are the case names.
//
// `readFailed` is a folder the file system failed to list for a reason that
// is neither a refusal nor a disk gone away: damage (EUCLEAN), an entry it
// cannot describe (EOVERFLOW, EINVAL), or a system out of memory or of
// descriptors. It comes last so that the raw values stored before it keep
// their meaning.
enum class PermissionDenialReason {
    sandboxDenied,
    grantStale,
    volumeUnavailable,
    tccProtected,
    systemProtected,
    posixDenied,
    needsFullDiskAccess,
    backgroundSuppressed,
    readFailed,
};

constexpr std::string_view rawValue(PermissionDenialReason reason)
{
    switch (reason) {
    case PermissionDenialReason::sandboxDenied: return "sandboxDenied";
    case PermissionDenialReason::grantStale: return "grantStale";
    case PermissionDenialReason::volumeUnavailable: return "volumeUnavailable";
    case PermissionDenialReason::tccProtected: return "tccProtected";
    case PermissionDenialReason::systemProtected: return "systemProtected";
    case PermissionDenialReason::posixDenied: return "posixDenied";
    case PermissionDenialReason::needsFullDiskAccess: return "needsFullDiskAccess";
    case PermissionDenialReason::backgroundSuppressed: return "backgroundSuppressed";
    case PermissionDenialReason::readFailed: return "readFailed";
    }
    return "posixDenied";
}

constexpr std::optional<PermissionDenialReason> permissionDenialReasonFromRaw(std::string_view raw)
{
    for (int i = 0; i <= static_cast<int>(PermissionDenialReason::readFailed); ++i) {
        const auto reason = static_cast<PermissionDenialReason>(i);
        if (rawValue(reason) == raw) return reason;
    }
    return std::nullopt;
}

// Whether the folder was refused to this person (its permissions, the
// system's protection, privacy rules): what the unreadable-folders banner
// and the Full Disk Access row count. A disk that went away, a read that
// failed and a folder put off during a background scan are not refusals.
constexpr bool isPermissionRefusal(PermissionDenialReason reason)
{
    switch (reason) {
    case PermissionDenialReason::posixDenied:
    case PermissionDenialReason::systemProtected:
    case PermissionDenialReason::tccProtected:
    case PermissionDenialReason::needsFullDiskAccess: return true;
    case PermissionDenialReason::sandboxDenied:
    case PermissionDenialReason::grantStale:
    case PermissionDenialReason::volumeUnavailable:
    case PermissionDenialReason::backgroundSuppressed:
    case PermissionDenialReason::readFailed: return false;
    }
    return false;
}

}  // namespace brackwyn
