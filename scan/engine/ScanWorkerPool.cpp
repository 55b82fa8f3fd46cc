#include "scan/engine/ScanWorkerPool.h"

#include "platform/System.h"

#include <pthread.h>

#include <algorithm>
#include <array>

namespace brackwyn {

std::optional<platform::ThreadPriority::Priority> ScanWorkerPool::priorityOf(SchedulingClass schedulingClass)
{
    using platform::ThreadPriority::IoClass;
    using platform::ThreadPriority::Priority;
    switch (schedulingClass) {
    case SchedulingClass::userInteractive:
    case SchedulingClass::userInitiated:
    case SchedulingClass::defaultClass: return std::nullopt;
    case SchedulingClass::utility: return Priority{10, IoClass::bestEffort, 7};
    case SchedulingClass::background: return Priority{19, IoClass::idle, 7};
    }
    return std::nullopt;
}

ScanWorkerPool& ScanWorkerPool::shared(SchedulingClass schedulingClass)
{
    // Room for two whole-volume passes at their widest at once; a further
    // worker waits for a thread instead of making one.
    static const std::size_t limit =
        std::max<std::size_t>(16, static_cast<std::size_t>(platform::processorCount()) * 2);
    static std::array<std::once_flag, 5> once;
    static std::array<ScanWorkerPool*, 5> pools{};
    const auto index = static_cast<std::size_t>(schedulingClass);
    std::call_once(once.at(index), [&] { pools[index] = new ScanWorkerPool(limit, priorityOf(schedulingClass)); });
    return *pools[index];
}

ScanWorkerPool::ScanWorkerPool(std::size_t maxThreads, std::optional<platform::ThreadPriority::Priority> priority)
    : maxThreads_(std::max<std::size_t>(maxThreads, 1)), priority_(priority)
{
}

ScanWorkerPool::~ScanWorkerPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void ScanWorkerPool::dispatch(std::function<void()> task)
{
    std::unique_lock lock(mutex_);
    tasks_.push_back(std::move(task));
    if (idle_ >= tasks_.size() || threads_.size() >= maxThreads_) {
        lock.unlock();
        wake_.notify_one();
        return;
    }
    threads_.emplace_back([this] { run(); });
}

std::size_t ScanWorkerPool::threadCount() const
{
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void ScanWorkerPool::run()
{
    ::pthread_setname_np(::pthread_self(), "bkwn.scan");
    if (priority_) (void)platform::ThreadPriority::applyToCurrentThread(*priority_);
    const auto ready = [this] { return stopping_ || !tasks_.empty(); };
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        if (releaseDue_ && !ready()) {
            // The pass is over: once the pool has stayed idle a moment (not
            // while the scan's summary is being made), what its workers freed
            // goes back to the system, so that parked threads hold next to
            // nothing between scans.
            if (!wake_.wait_for(lock, kReleaseDelay, ready) && releaseDue_) {
                releaseDue_ = false;
                lock.unlock();
                platform::releaseFreeMemory();
                lock.lock();
            }
        }
        wake_.wait(lock, ready);
        --idle_;
        if (tasks_.empty()) return;  // stopping with nothing left
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        if (tasks_.empty() && idle_ + 1 == threads_.size()) releaseDue_ = true;  // the last running thread
    }
}

}  // namespace brackwyn
