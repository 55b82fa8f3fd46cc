#include "scan/engine/ScanWorkerPool.h"

#include "platform/System.h"

#include <pthread.h>

#include <algorithm>

namespace brackwyn {

ScanWorkerPool& ScanWorkerPool::shared()
{
    // Room for two whole-volume passes at their widest at once; a further
    // worker waits for a thread instead of making one.
    static ScanWorkerPool* pool = new ScanWorkerPool(
        std::max<std::size_t>(16, static_cast<std::size_t>(platform::processorCount()) * 2));
    return *pool;
}

ScanWorkerPool::ScanWorkerPool(std::size_t maxThreads) : maxThreads_(std::max<std::size_t>(maxThreads, 1)) {}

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
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --idle_;
        if (tasks_.empty()) return;  // stopping with nothing left
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
}

}  // namespace brackwyn
