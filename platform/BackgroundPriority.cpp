#include "platform/BackgroundPriority.h"

#include <linux/ioprio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace brackwyn::platform::BackgroundPriority {

namespace {

// glibc has no wrapper for the I/O priority calls.
int ioprioSet(int value)
{
    return static_cast<int>(::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, ::gettid(), value));
}

int ioprioGet() { return static_cast<int>(::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, ::gettid())); }

}  // namespace

void lowerCurrentThread()
{
    // PRIO_PROCESS with a thread id names that thread alone on Linux.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), niceValue);
    ioprioSet(IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0));
}

ThreadPriority currentThread()
{
    ThreadPriority out;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (errno == 0) out.nice = nice;
    const int io = ioprioGet();
    if (io >= 0) out.ioClass = IOPRIO_PRIO_CLASS(io);
    return out;
}

}  // namespace brackwyn::platform::BackgroundPriority
