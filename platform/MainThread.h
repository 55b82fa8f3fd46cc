#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <tuple>
#include <utility>

namespace brackwyn::platform {

// Runs `fn` later on the thread of `context`. Qt drops the call when the
// context is destroyed before it runs; the context must still exist when
// this is called, so work on another thread uses replyOnMain instead.
template <typename F>
void postTo(QObject* context, F&& fn)
{
    QMetaObject::invokeMethod(context, std::forward<F>(fn), Qt::QueuedConnection);
}

// Runs `fn` later on the main thread (the application object's thread).
template <typename F>
void postToMain(F&& fn)
{
    postTo(QCoreApplication::instance(), std::forward<F>(fn));
}

// The way back for work that ends on another thread: made on the main
// thread for `context` (an object of the main thread) when the work starts,
// called from any thread with the work's result when it ends. `fn` then runs
// on the main thread with that result, unless the context is gone by then:
// the context is looked at only on the main thread, where it lives and dies,
// and the call travels through the application object, which outlives every
// requester. Once the application object is gone the result is dropped.
// Call it once.
template <typename F>
auto replyOnMain(QObject* context, F fn)
{
    return [guard = QPointer<QObject>(context), fn = std::move(fn)](auto&&... result) mutable {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [guard, fn = std::move(fn), result = std::make_tuple(std::forward<decltype(result)>(result)...)]() mutable {
                if (guard) std::apply(fn, std::move(result));
            },
            Qt::QueuedConnection);
    };
}

}  // namespace brackwyn::platform
