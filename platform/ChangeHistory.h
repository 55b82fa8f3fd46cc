#pragma once

#include <cstdint>

namespace brackwyn::platform::ChangeHistory {

// The identifier a scan stamps itself with before it reads anything, so that
// later changes have later identifiers. Linux keeps no change history across
// runs; the identifier is the real-time clock in nanoseconds, which grows
// with every change made afterwards.
std::uint64_t currentEventID();

}  // namespace brackwyn::platform::ChangeHistory
