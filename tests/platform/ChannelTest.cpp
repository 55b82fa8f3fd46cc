#include "platform/Channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace brackwyn::platform;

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

TEST(Channel, ReceiveWakesOnStopRequest)
{
    Channel<int> channel;
    std::stop_source stop;
    std::jthread stopper([&] { stop.request_stop(); });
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
