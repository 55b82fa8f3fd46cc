#pragma once

// The memory of the check made when the network comes back: after an
// update check failed because the network was unreachable, the next return
// of the network starts one background check, at most once per cooldown.

#include "config/CrashReporting.h"
#include "platform/Clock.h"

#include <optional>

namespace brackwyn {

struct NetworkRecoveryPolicy {
    // How many errors of a chain isOffline looks at.
    static constexpr int maxErrorsExamined = 6;

    double cooldown = 1800;  // seconds between two recovery checks
    bool lastCycleFailedOffline = false;
    std::optional<platform::Clock::WallTime> lastRecoveryCheck;
    bool wasOffline = false;

    // Whether the error, or one of the errors it was caused by (six errors
    // at most), is a network error that means the network was unreachable.
    static bool isOffline(const ReportedError& error);
};

}  // namespace brackwyn
