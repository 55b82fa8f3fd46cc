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
#include <sched.h>

#include <cstdarg>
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

// A continuation (QFuture::then) is made on the thread that asks for it and
// run on the thread that finishes the future.
void QFutureInterfaceBase::setContinuation(std::function<void(const QFutureInterfaceBase&)> func)
{
    using Fn = void (*)(QFutureInterfaceBase*, std::function<void(const QFutureInterfaceBase&)>);
    static const Fn next = real<Fn>("_ZN20QFutureInterfaceBase15setContinuationESt8functionIFvRKS_EE");
    published();
    next(this, std::move(func));
}

void QFutureInterfaceBase::setContinuation(std::function<void(const QFutureInterfaceBase&)> func,
                                           QFutureInterfaceBasePrivate* continuationFutureData)
{
    using Fn = void (*)(QFutureInterfaceBase*, std::function<void(const QFutureInterfaceBase&)>,
                        QFutureInterfaceBasePrivate*);
    static const Fn next =
        real<Fn>("_ZN20QFutureInterfaceBase15setContinuationESt8functionIFvRKS_EEP27QFutureInterfaceBasePrivate");
    published();
    next(this, std::move(func), continuationFutureData);
}

void QFutureInterfaceBase::runContinuation() const
{
    using Fn = void (*)(const QFutureInterfaceBase*);
    static const Fn next = real<Fn>("_ZNK20QFutureInterfaceBase15runContinuationEv");
    received();
    next(this);
    published();
}

bool QThread::wait(QDeadlineTimer deadline)
{
    using Fn = bool (*)(QThread*, QDeadlineTimer);
    static const Fn next = real<Fn>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool done = next(this, deadline);
    received();
    return done;
}

// A future's shared state (Qt's bookkeeping and the results) lives as long as
// any future or promise holds it, and whichever lets go last frees it, often
// a promise on a pool thread after the main thread has read the result. Qt
// orders the holders with its own atomic counts, which the sanitizer cannot
// see. The results' count is dropped here: each holder publishes what it did
// with the state before, and the last one takes in every other's after, on
// the state itself, before it destroys the results.
bool QFutureInterfaceBase::derefT() const noexcept
{
    using Fn = bool (*)(const QFutureInterfaceBase*);
    static const Fn next = real<Fn>("_ZNK20QFutureInterfaceBase6derefTEv");
    void* const state = d;
    if (state) __tsan_release(state);
    const bool stillHeld = next(this);
    if (state && !stillHeld) __tsan_acquire(state);
    return stillHeld;
}

// The state's own count is dropped inside Qt's destructor of a future's base,
// which also frees the state when it was the last holder: with nothing of
// ours between the count and the free, its accesses (Qt's, and the freeing)
// are not watched. Defined under the destructor's own names, so that the
// project's futures and promises, whose destructors call it, reach this.
namespace {
void destroyUnwatched(QFutureInterfaceBase* base, void (*destroy)(QFutureInterfaceBase*))
{
    __tsan_ignore_thread_begin();
    destroy(base);
    __tsan_ignore_thread_end();
}
}  // namespace

extern "C" void destroyFutureBaseObject(QFutureInterfaceBase* base) __asm__("_ZN20QFutureInterfaceBaseD2Ev");
extern "C" void destroyFutureBaseObject(QFutureInterfaceBase* base)
{
    using Fn = void (*)(QFutureInterfaceBase*);
    static const Fn next = real<Fn>("_ZN20QFutureInterfaceBaseD2Ev");
    destroyUnwatched(base, next);
}

extern "C" void destroyCompleteFutureBase(QFutureInterfaceBase* base) __asm__("_ZN20QFutureInterfaceBaseD1Ev");
extern "C" void destroyCompleteFutureBase(QFutureInterfaceBase* base)
{
    using Fn = void (*)(QFutureInterfaceBase*);
    static const Fn next = real<Fn>("_ZN20QFutureInterfaceBaseD1Ev");
    destroyUnwatched(base, next);
}

// Qt starts a process with clone(CLONE_VM | CLONE_VFORK): a child that shares
// the parent's memory until it executes the program. The sanitizer takes
// every clone for a fork and, in the child, marks the process as forked from
// a threaded one: memory being shared, the mark lands in the parent, which
// from then on ignores its main thread's locks (reporting races that are
// none) and dies at its next new thread. Such a clone is made a plain fork
// here, as the sanitizer does with vfork itself; Qt's child only sets up its
// descriptors and executes, and reports a failure through a pipe.
extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) noexcept
{
    va_list more;
    va_start(more, arg);
    void* const parentTid = va_arg(more, void*);
    void* const tls = va_arg(more, void*);
    void* const childTid = va_arg(more, void*);
    va_end(more);
    using Fn = int (*)(int (*)(void*), void*, int, void*, ...);
    static const Fn next = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) && !(flags & CLONE_THREAD)) flags &= ~(CLONE_VM | CLONE_VFORK);
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}

#endif
