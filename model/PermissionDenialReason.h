#pragma once

#include <optional>
#include <string_view>

namespace brackwyn {

// Why an item could not be read or removed. Stored with skipped items and
// passed through unchanged; the raw values are the case names.
enum class PermissionDenialReason {
    sandboxDenied,
    grantStale,
    volumeUnavailable,
    tccProtected,
    systemProtected,
    posixDenied,
    needsFullDiskAccess,
    backgroundSuppressed,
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
    }
    return "posixDenied";
}

constexpr std::optional<PermissionDenialReason> permissionDenialReasonFromRaw(std::string_view raw)
{
    for (int i = 0; i <= static_cast<int>(PermissionDenialReason::backgroundSuppressed); ++i) {
        const auto reason = static_cast<PermissionDenialReason>(i);
        if (rawValue(reason) == raw) return reason;
    }
    return std::nullopt;
}

}  // namespace brackwyn
