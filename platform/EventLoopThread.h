#pragma once

// A serial executor with a Qt event loop: the thread of a model object.
// Work posted to it runs one item at a time, in order, and what arrives
// from elsewhere (a streamed snapshot, a tool's answer, a network reply)
// arrives as another posted item, so other operations of the same object
// run in between. Objects that need an event loop of their own (a network
// access manager, a future watcher) are made on it with context() as their
// parent and die with it, on the thread.
//
// Executor is the copyable handle that others post through. It holds no
// thread: once the thread has ended, posting drops the work (destroying it
// on the poster's thread), so a late callback never reaches a dead object.
//
// QFuture's own then(context, …) asserts that its context still exists when
// the future finishes; whenFinished() instead hands a finished or cancelled
// future to the executor and drops it quietly when the executor is gone.

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

class QThread;

namespace brackwyn::platform {

namespace detail {
struct ExecutorCore {
    std::mutex mutex;
    QObject* context = nullptr;  // null once the executor has ended
};
}  // namespace detail

class Executor {
public:
    Executor() = default;

    // An executor over an object that already lives on a thread with an
    // event loop (the main thread's application object, say). The caller
    // keeps the object alive for as long as the executor is used.
    static Executor onThreadOf(QObject* context);

    // Queues `work`; false (and the work dropped) once the executor has
    // ended or when it has none.
    bool post(std::function<void()> work) const;
    // Whether the caller runs on this executor's thread.
    bool isCurrent() const;
    // The object living on the thread; use it only from work running there.
    QObject* context() const;

    // Runs `fn` on the executor once `future` has finished: with its result,
    // or with nothing when it was cancelled. For QFuture<void>, `fn` takes a
    // bool (true: finished, false: cancelled).
    template <typename T, typename F>
    void whenFinished(QFuture<T> future, F fn) const;

    // Calls `work` with a started promise on the executor; the work
    // fulfils it then or later. The future is cancelled when the work never
    // runs (the executor has ended) or drops the promise unfulfilled.
    template <typename T, typename F>
    QFuture<T> start(F work) const;
    // Runs `work` on the executor; its result is the future's.
    template <typename F>
    auto run(F work) const -> QFuture<std::invoke_result_t<F&>>;

private:
    friend class EventLoopThread;
    using Core = detail::ExecutorCore;
    explicit Executor(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    std::shared_ptr<Core> core_;
};

class EventLoopThread {
public:
    // `name` names the thread (its first 15 bytes, for debuggers and top).
    explicit EventLoopThread(const std::string& name);
    // Stops taking work, ends the loop and waits for the thread; work still
    // queued is dropped. Must not run on the thread itself.
    ~EventLoopThread();
    EventLoopThread(const EventLoopThread&) = delete;
    EventLoopThread& operator=(const EventLoopThread&) = delete;

    Executor executor() const { return Executor(core_); }

private:
    std::shared_ptr<detail::ExecutorCore> core_;
    QThread* thread_ = nullptr;
};

template <typename T, typename F>
void Executor::whenFinished(QFuture<T> future, F fn) const
{
    // QFuture keeps continuations in std::function, which copies: the
    // handler is shared instead.
    auto handler = std::make_shared<F>(std::move(fn));
    const Executor self = *this;
    if constexpr (std::is_void_v<T>) {
        future
            .then(QtFuture::Launch::Sync,
                  [self, handler] { self.post([handler] { (*handler)(true); }); })
            .onCanceled([self, handler] { self.post([handler] { (*handler)(false); }); });
    } else {
        future
            .then(QtFuture::Launch::Sync,
                  [self, handler](QFuture<T> done) {
                      auto value = std::make_shared<std::optional<T>>(done.result());
                      self.post([handler, value] { (*handler)(std::move(*value)); });
                  })
            .onCanceled([self, handler] { self.post([handler] { (*handler)(std::nullopt); }); });
    }
}

template <typename T, typename F>
QFuture<T> Executor::start(F work) const
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    post([promise, work = std::move(work)]() mutable { work(promise); });
    return future;
}

template <typename F>
auto Executor::run(F work) const -> QFuture<std::invoke_result_t<F&>>
{
    using T = std::invoke_result_t<F&>;
    return start<T>([work = std::move(work)](const std::shared_ptr<QPromise<T>>& promise) mutable {
        if constexpr (std::is_void_v<T>) {
            work();
        } else {
            promise->addResult(work());
        }
        promise->finish();
    });
}

}  // namespace brackwyn::platform
