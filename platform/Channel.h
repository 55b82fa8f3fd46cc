#pragma once

// A stream of values from producers to one consumer with a buffering policy:
// unbounded, or keep only the newest N (older unread values are dropped).
// finish() ends the stream after the buffered values; cancel() (consumer
// side) ends it at once and drops them. Either runs the termination callback
// once, so a producer can stop its work.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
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
        {
            std::lock_guard lock(mutex_);
            if (ended_) return false;
            buffer_.push_back(std::move(value));
            if (policy_ == BufferingPolicy::keepNewest) {
                while (buffer_.size() > limit_) buffer_.pop_front();
            }
        }
        ready_.notify_one();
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
        {
            std::lock_guard lock(mutex_);
            if (dropBuffered) buffer_.clear();
            if (ended_) return;
            ended_ = true;
            callback = std::move(termination_);
        }
        ready_.notify_all();
        if (callback) callback();
    }

    const BufferingPolicy policy_;
    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<T> buffer_;
    bool ended_ = false;
    std::function<void()> termination_;
};

}  // namespace brackwyn::platform
