#include "platform/Channel.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <semaphore>
#include <vector>
#include <thread>
#include <utility>

using namespace brackwyn::platform;

namespace {

// A step to run on this thread just before it next goes to sleep on a
// condition variable, after its last check of what it waits for: every
// wait of this executable passes through the definition below.
thread_local std::function<void()> beforeNextWait;

}  // namespace

extern "C" int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex)
{
    using Wait = int (*)(pthread_cond_t*, pthread_mutex_t*);
    static const auto next = reinterpret_cast<Wait>(::dlsym(RTLD_NEXT, "pthread_cond_wait"));
    if (beforeNextWait) std::exchange(beforeNextWait, nullptr)();
    return next(cond, mutex);
}

TEST(Channel, KeepNewestDropsOlderUnreadValues)
{
    Channel<int> channel(BufferingPolicy::keepNewest, 2);
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(channel.send(i));
    EXPECT_EQ(channel.tryReceive(), 4);
    EXPECT_EQ(channel.tryReceive(), 5);
    EXPECT_EQ(channel.tryReceive(), std::nullopt);
}

TEST(Channel, FinishDeliversBufferedValuesThenEnds)
{
    Channel<int> channel;
    std::atomic<int> terminated{0};
    channel.onTermination([&] { ++terminated; });
    std::thread producer([&] {
        for (int i = 0; i < 1000; ++i) channel.send(i);
        channel.finish();
    });
    int expected = 0;
    while (auto v = channel.receive()) EXPECT_EQ(*v, expected++);
    // The callback runs on the finishing thread, after the consumer may
    // already have seen the end: wait for that thread before counting.
    producer.join();
    EXPECT_EQ(expected, 1000);
    EXPECT_EQ(terminated, 1);
    EXPECT_FALSE(channel.send(7));
    channel.finish();
    EXPECT_EQ(terminated, 1);
}

TEST(Channel, CancelDropsValuesAndCallsLateRegistrationAtOnce)
{
    Channel<int> channel;
    channel.send(1);
    channel.cancel();
    EXPECT_EQ(channel.receive(), std::nullopt);
    bool called = false;
    channel.onTermination([&] { called = true; });
    EXPECT_TRUE(called);
}

// A stop requested while receive() is between its check and its wait must
// still wake it. Many rounds race the two on one receiving thread: the stop
// comes a varying few hundred nanoseconds after the receiver announces its
// call, so that some rounds land inside that window. A receive that has not
// returned by its deadline fails the test, and a value then releases it so
// that the thread can end.
TEST(Channel, StopRacingReceiveAlwaysWakesIt)
{
    constexpr int rounds = 10'000;
    Channel<int> channel;
    std::vector<std::stop_source> stops(rounds);
    std::atomic<int> calling{-1};
    std::binary_semaphore returned(0);
    std::atomic<bool> quit{false};
    std::atomic<int> values{0};
    std::thread receiver([&] {
        for (int round = 0; round < rounds && !quit; ++round) {
            calling.store(round, std::memory_order_release);
            if (channel.receive(stops[round].get_token())) ++values;
            returned.release();
        }
    });
    std::minstd_rand spin(5);
    int round = 0;
    bool woke = true;
    for (; round < rounds && woke; ++round) {
        while (calling.load(std::memory_order_acquire) != round) {
        }
        // A short, varying spin so the stop lands at different moments of the receive.
        [[maybe_unused]] volatile unsigned sink = 0;
        for (unsigned i = 0, n = spin() % 1500; i < n; ++i) {
            sink = i;
        }
        stops[round].request_stop();
        woke = returned.try_acquire_for(std::chrono::seconds(10));
    }
    if (!woke) {
        quit = true;
        channel.send(0);
    }
    receiver.join();
    EXPECT_TRUE(woke) << "receive slept through the stop in round " << round - 1;
    EXPECT_EQ(values, woke ? 0 : 1);
}

// The same race made certain: the stop is requested, from another thread,
// exactly when the receiver has checked and is about to sleep. It is given
// a while to finish; with a wait that takes the stop token it cannot finish
// before the receiver sleeps (its wake-up waits for the lock the sleep
// releases), and the receiver wakes.
TEST(Channel, StopBetweenTheCheckAndTheSleepWakesTheReceiver)
{
    Channel<int> channel;
    std::stop_source stop;
    std::thread stopper;
    std::promise<std::optional<int>> received;
    std::future<std::optional<int>> result = received.get_future();
    std::thread receiver([&] {
        beforeNextWait = [&] {
            std::promise<void> requested;
            std::future<void> done = requested.get_future();
            stopper = std::thread([&stop, requested = std::move(requested)]() mutable {
                stop.request_stop();
                requested.set_value();
            });
            done.wait_for(std::chrono::milliseconds(500));
        };
        received.set_value(channel.receive(stop.get_token()));
    });
    const bool woke = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!woke) channel.send(0);
    receiver.join();
    stopper.join();
    EXPECT_TRUE(woke) << "receive slept through a stop requested just before its sleep";
}

TEST(Channel, ReceiveAfterStopStillTakesAWaitingValue)
{
    Channel<int> channel;
    std::stop_source stop;
    stop.request_stop();
    channel.send(3);
    EXPECT_EQ(channel.receive(stop.get_token()), 3);
    EXPECT_EQ(channel.receive(stop.get_token()), std::nullopt);
}

TEST(Channel, ReadyCallbackRunsForWaitingValuesEachSendAndTheEndOnce)
{
    Channel<int> channel(BufferingPolicy::keepNewest, 2);
    channel.send(1);
    int calls = 0;
    channel.onReady([&] { ++calls; });
    EXPECT_EQ(calls, 1);  // a value was already waiting
    channel.send(2);
    channel.send(3);
    EXPECT_EQ(calls, 3);
    // The drain still sees only the newest values.
    EXPECT_EQ(channel.tryReceive(), 2);
    EXPECT_EQ(channel.tryReceive(), 3);
    channel.finish();
    EXPECT_EQ(calls, 4);
    channel.cancel();
    EXPECT_FALSE(channel.send(4));
    EXPECT_EQ(calls, 4);

    Channel<int> ended;
    ended.finish();
    bool called = false;
    ended.onReady([&] { called = true; });
    EXPECT_TRUE(called);
}
