/*
 * Runs queued work one item at a time on a single detached thread, which the first enqueue()
 * starts; mutex_ guards work_, and ready_ wakes the thread.
 */
#include "config/BlockingWorkQueue.h"

#include <pthread.h>

namespace brackwyn {

BlockingWorkQueue& BlockingWorkQueue::shared()
{
    // Lives for the whole process; its thread is never joined.
    static BlockingWorkQueue* queue = new BlockingWorkQueue();
    return *queue;
}

void BlockingWorkQueue::enqueue(std::function<void()> work)
{
    std::call_once(started_, [this] {
        std::thread([this] {
            pthread_setname_np(pthread_self(), "bkwn.incremental");
            loop();
        }).detach();
    });
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    ready_.notify_one();
}

void BlockingWorkQueue::loop()
{
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return !work_.empty(); });
            next = std::move(work_.front());
            work_.pop_front();
        }
        // Called after the lock is released, so a running body can itself queue more work.
        next();
    }
}

}  // namespace brackwyn
