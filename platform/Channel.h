#pragma once

// A stream of values from producers to one consumer with a buffering policy:
// unbounded, or keep only the newest N (older unread values are dropped).
// finish() ends the stream after the buffered values; cancel() (consumer
// side) ends it at once and drops them. Either runs the termination callback
// once, so a producer can stop its work. A consumer without a thread of
// its own asks to be told when to drain (onReady) and takes values with
// tryReceive().

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace brackwyn::platform {

enum class BufferingPolicy { unbounded, keepNewest };

template <typename T>
class Channel {
public:
    explicit Channel(BufferingPolicy policy = BufferingPolicy::unbounded, std::size_t limit = 0)
        : policy_(policy), limit_(limit == 0 ? 1 : limit)
    {
    }

    // Returns false when the stream has already ended (the value is dropped).
    bool send(T value)
    {
        std::shared_ptr<const std::function<void()>> readyCallback;
        {
            std::lock_guard lock(mutex_);
            if (ended_) return false;
            buffer_.push_back(std::move(value));
            if (policy_ == BufferingPolicy::keepNewest) {
                while (buffer_.size() > limit_) buffer_.pop_front();
            }
            readyCallback = readyCallback_;
        }
        ready_.notify_one();
        if (readyCallback && *readyCallback) (*readyCallback)();
        return true;
    }

    void finish() { end(false); }
    void cancel() { end(true); }

    bool isEnded() const
    {
        std::lock_guard lock(mutex_);
        return ended_;
    }

    // Called once when the stream ends, on the thread that ends it; at once
    // when it has already ended.
    void onTermination(std::function<void()> callback)
    {
        std::unique_lock lock(mutex_);
        if (ended_) {
            lock.unlock();
            if (callback) callback();
            return;
        }
        termination_ = std::move(callback);
    }

    // Called on the sending thread after every value sent, and once more on
    // the ending thread when the stream ends (then released); at once when
    // values are already waiting or the stream has already ended. It should
    // only hand work elsewhere; it may run again before that work drained.
    void onReady(std::function<void()> callback)
    {
        auto shared = std::make_shared<const std::function<void()>>(std::move(callback));
        bool callNow = false;
        {
            std::lock_guard lock(mutex_);
            callNow = ended_ || !buffer_.empty();
            if (!ended_) readyCallback_ = shared;
        }
        if (callNow && *shared) (*shared)();
    }

    // Blocks until a value arrives, the stream ends or a stop is requested
    // (then nothing, unless a value is waiting). The wait takes the stop
    // token itself: a stop requested between the check and the wait would
    // otherwise notify nobody and leave the receiver asleep.
    std::optional<T> receive(std::stop_token stop = {})
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, stop, [&] { return !buffer_.empty() || ended_; });
        return popLocked();
    }

    std::optional<T> tryReceive()
    {
        std::lock_guard lock(mutex_);
        return popLocked();
    }

private:
    std::optional<T> popLocked()
    {
        if (buffer_.empty()) return std::nullopt;
        T value = std::move(buffer_.front());
        buffer_.pop_front();
        return value;
    }

    void end(bool dropBuffered)
    {
        std::function<void()> callback;
        std::shared_ptr<const std::function<void()>> readyCallback;
        {
            std::lock_guard lock(mutex_);
            if (dropBuffered) buffer_.clear();
            if (ended_) return;
            ended_ = true;
            callback = std::move(termination_);
            readyCallback = std::move(readyCallback_);
        }
        ready_.notify_all();
        if (callback) callback();
        if (readyCallback && *readyCallback) (*readyCallback)();
    }

    const BufferingPolicy policy_;
    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<T> buffer_;
    bool ended_ = false;
    std::function<void()> termination_;
    std::shared_ptr<const std::function<void()>> readyCallback_;
};

}  // namespace brackwyn::platform
