#pragma once

// Background priority for work the person did not wait for: the calling
// thread is niced down and its disk requests go to the idle I/O class, so
// a long preparation never makes the interface or a scan wait. Linux keeps
// both per thread, so this touches only the thread that asks.

#include <optional>

namespace brackwyn::platform::BackgroundPriority {

// The nice value background threads run at.
inline constexpr int niceValue = 19;

// What a thread reports about itself; absent fields could not be read.
struct ThreadPriority {
    std::optional<int> nice;
    // The I/O class (IOPRIO_CLASS_*), 0 when none was set.
    std::optional<int> ioClass;
};

// Lowers the calling thread. Failures leave the thread as it was: the work
// still runs, only sooner than it needs to.
void lowerCurrentThread();

// The calling thread's priority, for tests and diagnostics.
ThreadPriority currentThread();

}  // namespace brackwyn::platform::BackgroundPriority
