#pragma once

// The permission to have the file manager remove applications by event.
// This system has no such events and no such permission: the state is
// always "process not found" (-600), which the permissions list shows as
// "Status unavailable". Nothing is ever asked of the person.

#include <cstdint>

namespace brackwyn::platform::AutomationPermission {

inline constexpr std::int32_t statusUnavailable = -600;

// The permission's state; `askIfNeeded` has nothing to ask here.
constexpr std::int32_t status(bool askIfNeeded)
{
    static_cast<void>(askIfNeeded);
    return statusUnavailable;
}

}  // namespace brackwyn::platform::AutomationPermission
