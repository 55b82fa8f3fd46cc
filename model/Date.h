#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace brackwyn {

// A point in time as the platform gives it (modification dates, when an item
// was staged, when a scan finished). Times stored in a scan tree are 32-bit
// seconds instead.
using Date = std::chrono::system_clock::time_point;

// A file's time stamp (seconds and nanoseconds since 1970) as a Date. The
// seconds are clamped to what the clock's nanoseconds can hold (some 285
// years either side of 1970); a file system may store any value.
inline Date dateFromFileTime(std::int64_t seconds, std::int64_t nanoseconds)
{
    const std::int64_t clamped = std::clamp<std::int64_t>(seconds, -9'000'000'000, 9'000'000'000);
    return Date(std::chrono::seconds(clamped)) + std::chrono::nanoseconds(nanoseconds);
}

}  // namespace brackwyn
