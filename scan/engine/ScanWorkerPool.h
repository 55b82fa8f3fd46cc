#pragma once

// The threads traversal workers run on: created on demand, named "bkwn.scan",
// and parked between tasks so that a pass that starts and ends workers often
// does not create a thread each time. The process keeps one pool per
// scheduling class: a pool's threads take the class's CPU and I/O priority
// when they start and keep it (a thread that lowered its priority cannot
// raise it again without privileges), so a background scan never slows the
// person's own work and a later foreground scan still runs at full speed.
// Workers keep no buffers once they leave, and a pool that stays idle after
// a pass gives the memory its workers freed back.

#include "config/AppConfig.h"
#include "platform/ThreadPriority.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brackwyn {

class ScanWorkerPool {
public:
    // The process's pool for one scheduling class (never destroyed while
    // tasks may still run).
    static ScanWorkerPool& shared(SchedulingClass schedulingClass);

    // The priority a scheduling class gives its threads: none for the
    // person's own classes (the threads keep the process's own CPU and I/O
    // priority), a little below it for utility, the lowest CPU priority and
    // the disk only when it is idle for background.
    static std::optional<platform::ThreadPriority::Priority> priorityOf(SchedulingClass schedulingClass);

    // `priority`: applied by each thread when it starts; absent leaves the
    // threads as created.
    explicit ScanWorkerPool(std::size_t maxThreads,
                            std::optional<platform::ThreadPriority::Priority> priority = std::nullopt);
    ~ScanWorkerPool();
    ScanWorkerPool(const ScanWorkerPool&) = delete;
    ScanWorkerPool& operator=(const ScanWorkerPool&) = delete;

    // Runs `task` on a parked thread, or a new one while fewer than the
    // limit exist; otherwise it waits for the next thread to come free.
    void dispatch(std::function<void()> task);

    std::size_t threadCount() const;

private:
    void run();

    // How long the pool stays idle before it gives freed memory back.
    static constexpr std::chrono::milliseconds kReleaseDelay{200};

    const std::size_t maxThreads_;
    const std::optional<platform::ThreadPriority::Priority> priority_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    bool releaseDue_ = false;
};

}  // namespace brackwyn
