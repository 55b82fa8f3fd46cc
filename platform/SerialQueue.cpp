#include "platform/SerialQueue.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <future>

namespace brackwyn::platform {

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (!wakeFd_) {
        std::fprintf(stderr, "%s: eventfd failed (errno %d)\n", label_.c_str(), errno);
        std::abort();
    }
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        timers_.clear();
    }
    wake();
    if (thread_.joinable()) thread_.join();
}

void SerialQueue::wake()
{
    const std::uint64_t one = 1;
    // A full counter still wakes the poll; nothing to do on failure.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_.get(), &one, sizeof one);
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        work_.push_back(std::move(work));
    }
    wake();
}

void SerialQueue::sync(const std::function<void()>& work)
{
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        work_.push_back([&] {
            work();
            done.set_value();
        });
    }
    wake();
    finished.wait();
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == threadID_.load(std::memory_order_acquire); }

void SerialQueue::requireCurrent() const
{
    if (isCurrent()) return;
    std::fprintf(stderr, "precondition failed: not on queue %s\n", label_.c_str());
    std::abort();
}

Scheduler::TaskId SerialQueue::schedule(std::chrono::milliseconds delay, std::function<void()> task)
{
    TaskId id;
    {
        std::lock_guard lock(mutex_);
        id = nextTimer_++;
        if (stopping_) return id;
        timers_.emplace(TimerKey{std::chrono::steady_clock::now() + delay, id}, std::move(task));
    }
    wake();
    return id;
}

void SerialQueue::cancel(TaskId id)
{
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->first.id == id) {
            timers_.erase(it);
            return;
        }
    }
}

void SerialQueue::watchDescriptor(int fd, std::function<void()> onReadable)
{
    requireCurrent();
    watchedFd_ = fd;
    onReadable_ = std::move(onReadable);
}

void SerialQueue::clearDescriptorWatch()
{
    requireCurrent();
    watchedFd_ = -1;
    onReadable_ = nullptr;
}

void SerialQueue::run()
{
    threadID_.store(std::this_thread::get_id(), std::memory_order_release);
    for (;;) {
        // Queued work first, one item at a time so that work queued by work
        // keeps its order.
        std::function<void()> next;
        int timeoutMs = -1;
        {
            std::lock_guard lock(mutex_);
            if (!work_.empty()) {
                next = std::move(work_.front());
                work_.pop_front();
            } else if (stopping_) {
                return;
            } else if (!timers_.empty()) {
                const auto now = std::chrono::steady_clock::now();
                auto first = timers_.begin();
                if (first->first.due <= now) {
                    next = std::move(first->second);
                    timers_.erase(first);
                } else {
                    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(first->first.due - now);
                    timeoutMs = static_cast<int>(std::min<std::int64_t>(wait.count(), 60'000));
                }
            }
        }
        if (next) {
            next();
            continue;
        }

        pollfd fds[2] = {{wakeFd_.get(), POLLIN, 0}, {watchedFd_, POLLIN, 0}};
        const nfds_t count = watchedFd_ >= 0 ? 2 : 1;
        const int ready = ::poll(fds, count, timeoutMs);
        if (ready < 0) continue;  // EINTR: look again
        if (fds[0].revents & POLLIN) {
            std::uint64_t drained = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_.get(), &drained, sizeof drained);
        }
        if (count == 2 && fds[1].revents != 0 && onReadable_) {
            // Copied: the handler may replace or clear the watch.
            auto handler = onReadable_;
            handler();
        }
    }
}

}  // namespace brackwyn::platform
