#pragma once

// The permission a person should grant after a removal failed for lack of
// it. Summaries of removals carry a set of hints; the screens turn a hint
// into a notice or a settings link.

#include <array>
#include <optional>
#include <string_view>

namespace brackwyn {

enum class PermissionHint { appManagement, fullDiskAccess, automation };

inline constexpr std::array<PermissionHint, 3> allPermissionHints{
    PermissionHint::appManagement, PermissionHint::fullDiskAccess, PermissionHint::automation};

constexpr std::string_view rawValue(PermissionHint hint)
{
    switch (hint) {
    case PermissionHint::appManagement: return "appManagement";
    case PermissionHint::fullDiskAccess: return "fullDiskAccess";
    case PermissionHint::automation: return "automation";
    }
    return "appManagement";
}

// Exact match of a raw value; nothing for any other text.
constexpr std::optional<PermissionHint> permissionHintFromRaw(std::string_view raw)
{
    for (const PermissionHint hint : allPermissionHints)
        if (rawValue(hint) == raw) return hint;
    return std::nullopt;
}

}  // namespace brackwyn
