#pragma once

// ThreadSanitizer and Qt. Debian's Qt is not instrumented: its mutexes are
// futexes the sanitizer never sees, so every hand-over through Qt (a queued
// call, a pool task, a future's result or continuation, a finished thread)
// looks to it like two threads touching memory with nothing in between. In
// a build with -fsanitize=thread the test mains tell it about those
// hand-overs: the project's calls into Qt that hand work to another thread
// are wrapped (TsanQt.cpp) to publish what was written so far, and every
// event Qt delivers, every pool task, every continuation and every wait for
// a future or a thread takes it in. The hand-over points share one
// synchronisation object, so this may hide a race that only a hand-over of
// someone else's happened to order; it never invents one. A future's shared
// state, freed by whichever holder lets go last, is ordered on the state
// itself. Races in the project's own code that do not cross Qt (std::mutex,
// atomics, plain threads) are seen as they are.
//
// Qt starts processes with a clone that shares the parent's memory until it
// executes the program; TsanQt.cpp makes it a plain fork, so that the
// sanitizer's bookkeeping for the child stays in the child.
//
// Nothing here exists in other builds.

#if defined(__SANITIZE_THREAD__)
#define BRACKWYN_TSAN_QT 1
#endif

#if defined(BRACKWYN_TSAN_QT)
#include <QCoreApplication>

extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

namespace brackwyn::testing::TsanQt {

// The one synchronisation object of every hand-over through Qt.
void* handOff();
inline void received() { __tsan_acquire(handOff()); }
inline void published() { __tsan_release(handOff()); }

// An application whose event delivery takes in what the poster published.
template <class Application>
class Instrumented : public Application {
public:
    using Application::Application;
    bool notify(QObject* receiver, QEvent* event) override
    {
        received();
        const bool handled = Application::notify(receiver, event);
        published();
        return handled;
    }
};

}  // namespace brackwyn::testing::TsanQt
#endif
