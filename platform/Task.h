#pragma once

// The one-shot result of work that runs on a queue of its own (the
// persistence queue, the incremental-update queue, a change journal's
// queue). A model on the main thread attaches a continuation with then();
// a worker thread or a test may wait with get(). Cancellation is not part
// of the task: the caller hands the work a std::stop_token, and work that
// stops early says so in its own result (see TaskCancelled).

#include "platform/MainThread.h"

#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace brackwyn::platform {

// What work reports when its caller cancelled it before it finished.
struct TaskCancelled {
    friend bool operator==(TaskCancelled, TaskCancelled) = default;
};

template <typename T>
class Task {
public:
    Task() : state_(std::make_shared<State>()) {}

    // Waits for the result. Never call it on the main thread.
    T get()
    {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return state_->value.has_value(); });
        return std::move(*state_->value);
    }

    bool isReady() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->value.has_value();
    }

    // Runs `done` with the result on the main thread, unless `context` (an
    // object of the main thread) is gone by then. Use either then() or
    // get(), once.
    void then(QObject* context, std::function<void(T)> done)
    {
        std::function<void(T)> continuation = platform::replyOnMain(context, std::move(done));
        std::unique_lock lock(state_->mutex);
        if (state_->value) {
            T value = std::move(*state_->value);
            lock.unlock();
            continuation(std::move(value));
            return;
        }
        state_->continuation = std::move(continuation);
    }

    // For the queue: hands over the result. Only the first call counts, so
    // work that can end two ways (finished, or cancelled meanwhile) cannot
    // deliver twice.
    void fulfil(T value) const
    {
        std::unique_lock lock(state_->mutex);
        if (state_->fulfilled) return;
        state_->fulfilled = true;
        if (state_->continuation) {
            auto continuation = std::move(state_->continuation);
            lock.unlock();
            continuation(std::move(value));
            return;
        }
        state_->value.emplace(std::move(value));
        lock.unlock();
        state_->ready.notify_all();
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable ready;
        std::optional<T> value;
        std::function<void(T)> continuation;
        bool fulfilled = false;
    };
    std::shared_ptr<State> state_;
};

}  // namespace brackwyn::platform
