// Background priority is per thread: the thread that asks runs niced down
// in the idle I/O class, and the others keep what they had.

#include "platform/BackgroundPriority.h"

#include <gtest/gtest.h>

#include <linux/ioprio.h>

#include <thread>

using namespace brackwyn::platform;

TEST(BackgroundPriority, LowersOnlyTheCallingThread)
{
    const BackgroundPriority::ThreadPriority before = BackgroundPriority::currentThread();
    ASSERT_TRUE(before.nice.has_value());
    ASSERT_TRUE(before.ioClass.has_value());
    ASSERT_NE(before.nice, BackgroundPriority::niceValue) << "the test runner itself runs at background priority";

    BackgroundPriority::ThreadPriority worker;
    std::thread([&] {
        BackgroundPriority::lowerCurrentThread();
        worker = BackgroundPriority::currentThread();
    }).join();
    EXPECT_EQ(worker.nice, BackgroundPriority::niceValue);
    EXPECT_EQ(worker.ioClass, IOPRIO_CLASS_IDLE);

    const BackgroundPriority::ThreadPriority after = BackgroundPriority::currentThread();
    EXPECT_EQ(after.nice, before.nice);
    EXPECT_EQ(after.ioClass, before.ioClass);
}
