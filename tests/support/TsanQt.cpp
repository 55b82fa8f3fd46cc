// The project's calls into Qt that hand something to another thread, wrapped
// in a build with ThreadSanitizer (see TsanQt.h). Each wrapper publishes the
// caller's writes, then calls Qt's own function, found by its versioned
// name; pool tasks are wrapped so that the pool thread takes them in before
// it runs them (the wrapped task is made before the publishing, so that the
// pool thread sees it whole). The calls bind to these definitions because they live in
// the test executable itself.

#include "support/TsanQt.h"

#if defined(BRACKWYN_TSAN_QT)

#include <QDeadlineTimer>
#include <QFutureInterfaceBase>
#include <QMetaObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace brackwyn::testing::TsanQt {

void* handOff()
{
    static char object;
    return &object;
}

namespace {

template <class Fn>
Fn real(const char* name)
{
    void* found = ::dlvsym(RTLD_NEXT, name, "Qt_6");
    if (!found) found = ::dlsym(RTLD_NEXT, name);
    if (!found) {
        std::fprintf(stderr, "TsanQt: %s not found\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(found);
}

// A pool task that takes in what its submitter published, then runs.
std::function<void()> receiving(std::function<void()> work)
{
    return [work = std::move(work)] {
        received();
        work();
        published();
    };
}

std::function<void()> receiving(QRunnable* runnable)
{
    return [runnable] {
        received();
        const bool autoDelete = runnable->autoDelete();
        runnable->run();
        published();
        if (autoDelete) delete runnable;
    };
}

}  // namespace
}  // namespace brackwyn::testing::TsanQt

using namespace brackwyn::testing::TsanQt;

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    using Fn = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
    static const Fn next =
        real<Fn>("_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    published();
    const bool done = next(object, slot, type, ret);
    received();
    return done;
}

void QMetaObject::activate(QObject* sender, const QMetaObject* meta, int localSignalIndex, void** argv)
{
    using Fn = void (*)(QObject*, const QMetaObject*, int, void**);
    static const Fn next = real<Fn>("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    published();
    next(sender, meta, localSignalIndex, argv);
    received();
}

void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority)
{
    using Fn = void (*)(QObject*, QEvent*, int);
    static const Fn next = real<Fn>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    published();
    next(receiver, event, priority);
}

void QObject::deleteLater()
{
    using Fn = void (*)(QObject*);
    static const Fn next = real<Fn>("_ZN7QObject11deleteLaterEv");
    published();
    next(this);
}

void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    using Fn = void (*)(QThreadPool*, std::function<void()>, int);
    static const Fn next = real<Fn>("_ZN11QThreadPool5startESt8functionIFvvEEi");
    auto task = receiving(std::move(functionToRun));
    published();
    next(this, std::move(task), priority);
}

void QThreadPool::start(QRunnable* runnable, int priority)
{
    using Fn = void (*)(QThreadPool*, std::function<void()>, int);
    static const Fn next = real<Fn>("_ZN11QThreadPool5startESt8functionIFvvEEi");
    auto task = receiving(runnable);
    published();
    next(this, std::move(task), priority);
}

bool QThreadPool::tryStart(std::function<void()> functionToRun)
{
    using Fn = bool (*)(QThreadPool*, std::function<void()>);
    static const Fn next = real<Fn>("_ZN11QThreadPool8tryStartESt8functionIFvvEE");
    auto task = receiving(std::move(functionToRun));
    published();
    return next(this, std::move(task));
}

bool QThreadPool::tryStart(QRunnable* runnable)
{
    using Fn = bool (*)(QThreadPool*, std::function<void()>);
    static const Fn next = real<Fn>("_ZN11QThreadPool8tryStartESt8functionIFvvEE");
    auto task = receiving(runnable);
    published();
    return next(this, std::move(task));
}

void QFutureInterfaceBase::reportResultsReady(int beginIndex, int endIndex)
{
    using Fn = void (*)(QFutureInterfaceBase*, int, int);
    static const Fn next = real<Fn>("_ZN20QFutureInterfaceBase18reportResultsReadyEii");
    published();
    next(this, beginIndex, endIndex);
}

void QFutureInterfaceBase::reportFinished()
{
    using Fn = void (*)(QFutureInterfaceBase*);
    static const Fn next = real<Fn>("_ZN20QFutureInterfaceBase14reportFinishedEv");
    published();
    next(this);
}

void QFutureInterfaceBase::waitForResult(int resultIndex)
{
    using Fn = void (*)(QFutureInterfaceBase*, int);
    static const Fn next = real<Fn>("_ZN20QFutureInterfaceBase13waitForResultEi");
    next(this, resultIndex);
    received();
}

void QFutureInterfaceBase::waitForFinished()
{
    using Fn = void (*)(QFutureInterfaceBase*);
    static const Fn next = real<Fn>("_ZN20QFutureInterfaceBase15waitForFinishedEv");
    next(this);
    received();
}

bool QThread::wait(QDeadlineTimer deadline)
{
    using Fn = bool (*)(QThread*, QDeadlineTimer);
    static const Fn next = real<Fn>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool done = next(this, deadline);
    received();
    return done;
}

#endif
