#pragma once

// The CPU and I/O priority of one thread: how background work yields to the
// person's own. A thread's nice value and I/O class are its own on Linux
// (setpriority and ioprio_set with the thread's id), so a pool of threads
// keeps the priority it was given for every task it runs.
//
// Without privileges a thread may lower its priority but never raise it
// again; callers therefore give each priority its own threads.

#include <optional>

namespace brackwyn::platform::ThreadPriority {

enum class IoClass { bestEffort, idle };

struct Priority {
    int niceIncrement = 0;  // added to the process's own nice value (0...19)
    IoClass ioClass = IoClass::bestEffort;
    int ioLevel = 4;        // best effort: 0 (first) ... 7 (last); ignored when idle

    friend bool operator==(const Priority&, const Priority&) = default;
};

// Applies `priority` to the calling thread. A nice value below the thread's
// present one needs a privilege the process may lack; the thread then keeps
// its present one. True when both calls succeeded.
bool applyToCurrentThread(const Priority& priority);

// The calling thread's nice value and I/O class and level, as the kernel
// reports them; absent when it cannot be read.
struct Current {
    int nice = 0;
    IoClass ioClass = IoClass::bestEffort;
    int ioLevel = 4;
};
std::optional<Current> currentThread();

}  // namespace brackwyn::platform::ThreadPriority
