#pragma once

// Work for the shared background pool with its result as a QFuture: the
// caller attaches a continuation with QFuture::then(context, ...), which
// runs on the context's thread and is dropped when the context is gone.
// Cancelling the future is seen by the work through the function it is
// given.

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <utility>

namespace brackwyn::platform {

// Asks whether the work's result is still wanted.
using IsCancelled = std::function<bool()>;

// Whether the work was cancelled; work without the question never is.
inline bool wasCancelled(const IsCancelled& isCancelled) { return isCancelled && isCancelled(); }

// Runs `work(isCancelled)` on the global thread pool.
template <typename T, typename Work>
QFuture<T> inBackground(Work work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        if (!promise->isCanceled()) {
            const IsCancelled isCancelled = [promise] { return promise->isCanceled(); };
            promise->addResult(work(isCancelled));
        }
        promise->finish();
    });
    return future;
}

}  // namespace brackwyn::platform
