#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace brackwyn::platform::ThreadPriority {

namespace {

// The kernel's I/O priority encoding (linux/ioprio.h).
constexpr int kWhoProcess = 1;  // a thread id is a process id here
constexpr int kClassShift = 13;
constexpr int kClassBestEffort = 2;
constexpr int kClassIdle = 3;
// A thread without an explicit I/O priority follows its nice value.
constexpr int kClassNone = 0;

int encode(IoClass ioClass, int level)
{
    if (ioClass == IoClass::idle) return kClassIdle << kClassShift;
    return (kClassBestEffort << kClassShift) | std::clamp(level, 0, 7);
}

pid_t threadID() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

}  // namespace

bool applyToCurrentThread(const Priority& priority)
{
    const pid_t tid = threadID();
    bool ok = true;

    // The process's own nice value is that of its main thread.
    errno = 0;
    const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    const int wanted = std::clamp((errno == 0 ? base : 0) + std::clamp(priority.niceIncrement, 0, 39), -20, 19);
    errno = 0;
    const int present = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno != 0 || present != wanted) {
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), wanted) != 0) ok = false;
    }
    if (::syscall(SYS_ioprio_set, kWhoProcess, tid, encode(priority.ioClass, priority.ioLevel)) != 0) ok = false;
    return ok;
}

std::optional<Current> currentThread()
{
    const pid_t tid = threadID();
    Current c;
    errno = 0;
    c.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno != 0) return std::nullopt;
    const long io = ::syscall(SYS_ioprio_get, kWhoProcess, tid);
    if (io < 0) return std::nullopt;
    const int ioClass = static_cast<int>(io) >> kClassShift;
    c.ioClass = ioClass == kClassIdle ? IoClass::idle : IoClass::bestEffort;
    // Without its own class a thread's best-effort level follows its nice
    // value (the kernel's rule: (nice + 20) / 5).
    c.ioLevel = ioClass == kClassNone ? std::clamp((c.nice + 20) / 5, 0, 7) : static_cast<int>(io & 7);
    return c;
}

}  // namespace brackwyn::platform::ThreadPriority
