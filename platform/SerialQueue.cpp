/*
 * Runs closures one at a time on a dedicated thread, whose loop also serves timers and one watched
 * descriptor. Callers put work or timers into a shared core under its mutex, then write to an
 * eventfd so that the loop leaves its poll and looks again. Queued work goes first, then a due
 * timer; the loop polls only when neither is ready. The queue object and its thread each hold a
 * reference to the core, so it outlives whichever ends first.
 */
#include "platform/SerialQueue.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>

namespace brackwyn::platform {

struct SerialQueue::Core {
    struct TimerKey {
        std::chrono::steady_clock::time_point due;
        TaskId id;
        // The id breaks ties, so timers due at the same instant stay separate keys and run in the
        // order they were scheduled.
        bool operator<(const TimerKey& o) const { return due != o.due ? due < o.due : id < o.id; }
    };

    UniqueFd wakeFd{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    std::map<TimerKey, std::function<void()>> timers;
    TaskId nextTimer = 1;
    bool stopping = false;
    // The default id matches no running thread, so isCurrent() is false until run() stores its
    // own.
    std::atomic<std::thread::id> threadID{};
    // Touched on the queue only.
    int watchedFd = -1;
    std::function<void()> onReadable;

    void wake()
    {
        const std::uint64_t one = 1;
        // A full counter still wakes the poll; nothing to do on failure.
        [[maybe_unused]] const ssize_t n = ::write(wakeFd.get(), &one, sizeof one);
    }

    void run()
    {
        threadID.store(std::this_thread::get_id(), std::memory_order_release);
        for (;;) {
            // Queued work first, one item at a time so that work queued by
            // work keeps its order.
            std::function<void()> next;
            int timeoutMs = -1;
            {
                std::lock_guard lock(mutex);
                if (!work.empty()) {
                    next = std::move(work.front());
                    work.pop_front();
                } else if (stopping) {
                    // Reached only once `work` is empty, so work accepted before the stop still
                    // runs.
                    return;
                } else if (!timers.empty()) {
                    const auto now = std::chrono::steady_clock::now();
                    auto first = timers.begin();
                    if (first->first.due <= now) {
                        next = std::move(first->second);
                        timers.erase(first);
                    } else {
                        // Rounded up, because 0.4 ms cut to 0 would make the loop spin until the
                        // timer is due. A timer five minutes away polls for 60 seconds at a time
                        // and is looked at again after each.
                        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(first->first.due - now);
                        timeoutMs = static_cast<int>(std::min<std::int64_t>(wait.count(), 60'000));
                    }
                }
            }
            if (next) {
                // Runs with the mutex released, so the work may itself call async, schedule or
                // cancel, which lock it.
                next();
                continue;
            }

            pollfd fds[2] = {{wakeFd.get(), POLLIN, 0}, {watchedFd, POLLIN, 0}};
            const nfds_t count = watchedFd >= 0 ? 2 : 1;
            const int ready = ::poll(fds, count, timeoutMs);
            if (ready < 0) continue;  // EINTR: look again
            if (fds[0].revents & POLLIN) {
                std::uint64_t drained = 0;
                // One read resets the counter to 0, however many wakes added to it; left unread,
                // it would end every later poll at once.
                [[maybe_unused]] const ssize_t n = ::read(wakeFd.get(), &drained, sizeof drained);
            }
            // Any event counts, errors and hang-ups included, not just readable data.
            if (count == 2 && fds[1].revents != 0 && onReadable) {
                // Copied: the handler may replace or clear the watch.
                auto handler = onReadable;
                handler();
            }
        }
    }
};

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), core_(std::make_shared<Core>())
{
    if (!core_->wakeFd) {
        std::fprintf(stderr, "%s: eventfd failed (errno %d)\n", label_.c_str(), errno);
        std::abort();
    }
    // Captures the core and not `this`, so the thread can outlive the queue object.
    thread_ = std::thread([core = core_] { core->run(); });
    // Linux limits a thread name to 15 characters and refuses longer ones.
    pthread_setname_np(thread_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
        // Timers still waiting are dropped, unlike queued work.
        core_->timers.clear();
    }
    core_->wake();
    if (!thread_.joinable()) return;
    if (isCurrent()) {
        thread_.detach();  // it ends when this task returns
    } else {
        thread_.join();
    }
}

// Once work is queued it may run at once and release the queue's last owner
// (a monitor let go of from its own callback), so an entry point that hands
// work over touches only its own reference to the core afterwards, never a
// member of this queue.

void SerialQueue::async(std::function<void()> work)
{
    const std::shared_ptr<Core> core = core_;
    {
        std::lock_guard lock(core->mutex);
        if (core->stopping) return;
        core->work.push_back(std::move(work));
    }
    core->wake();
}

void SerialQueue::sync(const std::function<void()>& work)
{
    // Queueing from the queue's own thread would wait for itself forever.
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    const std::shared_ptr<Core> core = core_;
    {
        std::lock_guard lock(core->mutex);
        if (core->stopping) return;
        // Capturing locals by reference works because the caller stays blocked until set_value().
        core->work.push_back([&] {
            work();
            done.set_value();
        });
    }
    core->wake();
    finished.wait();
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == core_->threadID.load(std::memory_order_acquire);
}

void SerialQueue::requireCurrent() const
{
    if (isCurrent()) return;
    std::fprintf(stderr, "precondition failed: not on queue %s\n", label_.c_str());
    std::abort();
}

Scheduler::TaskId SerialQueue::schedule(std::chrono::milliseconds delay, std::function<void()> task)
{
    TaskId id;
    const std::shared_ptr<Core> core = core_;
    {
        std::lock_guard lock(core->mutex);
        id = core->nextTimer++;
        // The caller still gets a unique id; cancelling it finds nothing.
        if (core->stopping) return id;
        core->timers.emplace(Core::TimerKey{std::chrono::steady_clock::now() + delay, id}, std::move(task));
    }
    core->wake();
    return id;
}

void SerialQueue::cancel(TaskId id)
{
    std::lock_guard lock(core_->mutex);
    // The map is ordered by due time, so an id needs a linear search. A task the loop has already
    // taken out is no longer found and still runs.
    for (auto it = core_->timers.begin(); it != core_->timers.end(); ++it) {
        if (it->first.id == id) {
            core_->timers.erase(it);
            return;
        }
    }
}

void SerialQueue::watchDescriptor(int fd, std::function<void()> onReadable)
{
    // On the queue's thread the loop cannot be inside poll, so these fields need no lock and the
    // next poll sees the change without a wake.
    requireCurrent();
    core_->watchedFd = fd;
    core_->onReadable = std::move(onReadable);
}

void SerialQueue::clearDescriptorWatch()
{
    requireCurrent();
    core_->watchedFd = -1;
    core_->onReadable = nullptr;
}

}  // namespace brackwyn::platform
