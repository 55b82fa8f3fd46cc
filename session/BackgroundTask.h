#pragma once

// The handle of work the session started on a worker thread: the owner
// keeps it in a field and cancels it before a replacement starts. The work
// itself runs to its end (a snapshot or index build is not interrupted);
// its result comes back to the main thread, where a cancelled handle, or
// one the owner no longer holds, makes it drop the result.

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <utility>

namespace brackwyn {

class BackgroundTask {
public:
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> cancelled_{false};
};

// Runs `fn(object)` on the main thread unless `object` is gone by then. Safe
// to call from a worker: the guard was made on the main thread and is only
// read there, and the call is queued on the application object, which
// outlives every model.
template <class Object, class Fn>
void postToObject(QPointer<Object> guard, Fn fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;  // shutting down: nobody is left to receive it
    QMetaObject::invokeMethod(
        app,
        [guard = std::move(guard), fn = std::move(fn)]() mutable {
            if (Object* object = guard.data()) fn(*object);
        },
        Qt::QueuedConnection);
}

}  // namespace brackwyn
