#pragma once

// The threads traversal workers run on: created on demand, named "bkwn.scan",
// and parked between tasks so that a pass that starts and ends workers often
// does not create a thread each time. Shared by every pass of the process.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brackwyn {

class ScanWorkerPool {
public:
    // The process's pool (never destroyed while tasks may still run).
    static ScanWorkerPool& shared();

    explicit ScanWorkerPool(std::size_t maxThreads);
    ~ScanWorkerPool();
    ScanWorkerPool(const ScanWorkerPool&) = delete;
    ScanWorkerPool& operator=(const ScanWorkerPool&) = delete;

    // Runs `task` on a parked thread, or a new one while fewer than the
    // limit exist; otherwise it waits for the next thread to come free.
    void dispatch(std::function<void()> task);

    std::size_t threadCount() const;

private:
    void run();

    const std::size_t maxThreads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace brackwyn
