/*
 * Checks timed work on a hand-driven clock and on the real Qt event loop. The manual tests
 * schedule closures, advance the clock and compare what ran, so they never wait for real time to
 * pass. The Qt test has no running loop and pumps events itself until its task fires or two
 * seconds pass.
 */
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <vector>

using namespace brackwyn::platform;
using namespace std::chrono_literals;

TEST(ManualScheduler, RunsDueTasksInOrderAndHonoursCancel)
{
    ManualScheduler scheduler;
    std::vector<int> ran;
    scheduler.schedule(100ms, [&] { ran.push_back(2); });
    scheduler.schedule(50ms, [&] { ran.push_back(1); });
    const auto dropped = scheduler.schedule(60ms, [&] { ran.push_back(99); });
    scheduler.schedule(100ms, [&] { ran.push_back(3); });
    scheduler.cancel(dropped);

    const auto start = scheduler.clock().monotonicNow();
    scheduler.advance(49ms);
    EXPECT_TRUE(ran.empty());
    // 49 ms and 51 ms add up to exactly 100 ms: a task due at the very end of an advance runs in
    // it, and the two due together keep the order in which they were scheduled.
    scheduler.advance(51ms);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(scheduler.clock().monotonicNow() - start, 100ms);
}

TEST(ManualScheduler, TasksScheduledByTasksRunWhenDue)
{
    ManualScheduler scheduler;
    int count = 0;
    // The closure schedules itself again through a reference, so it has to outlive the advance
    // below.
    std::function<void()> tick = [&] {
        ++count;
        scheduler.schedule(10ms, tick);
    };
    scheduler.schedule(10ms, tick);
    // Ticks fall at 10, 20 and 30 ms within this one advance; the third queues another for 40 ms,
    // which stays pending.
    scheduler.advance(35ms);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(scheduler.pendingCount(), 1u);
}

TEST(QtScheduler, RunsOnTheEventLoopAndCancels)
{
    QObject context;
    QtScheduler scheduler(&context);
    int ran = 0;
    scheduler.schedule(1ms, [&] { ran += 1; });
    const auto cancelled = scheduler.schedule(1ms, [&] { ran += 100; });
    scheduler.cancel(cancelled);
    QElapsedTimer timer;
    timer.start();
    while (ran == 0 && timer.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // One more pass gives the cancelled task, due after the same 1 ms, its chance to run; its 100
    // would show in the sum.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
}

TEST(Clock, BootTimeCountsSuspendAndTheMonotonicClockDoesNot)
{
    const Clock& real = Clock::system();
    const auto boot = real.bootTimeNow();
    const auto mono = real.monotonicNow();
    // Time asleep since boot only ever adds to the boot clock.
    EXPECT_GE(boot.time_since_epoch(), mono.time_since_epoch() - 1s);
    EXPECT_GE(real.bootTimeNow(), boot);

    ManualScheduler scheduler;
    ManualClock& clock = scheduler.manualClock();
    const auto boot0 = clock.bootTimeNow();
    const auto mono0 = clock.monotonicNow();
    const auto wall0 = clock.now();
    int ran = 0;
    scheduler.schedule(10s, [&] { ++ran; });
    clock.suspend(1h);
    EXPECT_EQ(clock.bootTimeNow() - boot0, 1h);
    EXPECT_EQ(clock.now() - wall0, 1h);
    EXPECT_EQ(clock.monotonicNow(), mono0);
    // The advance moves the boot clock too, which therefore ends at the hour asleep plus ten
    // seconds.
    scheduler.advance(10s);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(clock.bootTimeNow() - boot0, 1h + 10s);
}
