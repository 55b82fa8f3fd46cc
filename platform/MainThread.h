#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <utility>

namespace brackwyn::platform {

// Runs `fn` later on the thread of `context`. Qt drops the call when the
// context has been destroyed by then, so a late result never reaches a model
// that is gone.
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

}  // namespace brackwyn::platform
