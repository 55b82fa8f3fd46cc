#pragma once

#include <chrono>

namespace brackwyn {

// A point in time as the platform gives it (modification dates, when an item
// was staged, when a scan finished). Times stored in a scan tree are 32-bit
// seconds instead.
using Date = std::chrono::system_clock::time_point;

}  // namespace brackwyn
