#include "session/ScanProgressModel.h"

#include <gtest/gtest.h>

using namespace brackwyn;
using namespace std::chrono_literals;

namespace {

ScanProgress value(std::int64_t files, double elapsed, std::int64_t bytes = 0, std::int64_t folders = 0)
{
    ScanProgress p;
    p.filesCount = files;
    p.directoriesCount = folders;
    p.totalBytes = bytes;
    p.elapsedSeconds = elapsed;
    return p;
}

class ProgressModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(&model, &ScanProgressModel::progressChanged, [this] { ++notifications; });
    }

    platform::ManualScheduler scheduler;
    ScanProgressModel model{100, scheduler};
    int notifications = 0;
};

}  // namespace

TEST_F(ProgressModelTest, HoldsValuesWithinTheIntervalAndPublishesTheNewestAtItsEnd)
{
    model.publish(value(1, 0.1));
    EXPECT_EQ(model.progress().filesCount, 1);  // the first value goes out at once

    scheduler.advance(30ms);
    model.publish(value(2, 0.2));
    EXPECT_EQ(model.progress().filesCount, 1);
    ASSERT_TRUE(model.pending());
    scheduler.advance(20ms);
    model.publish(value(3, 0.3));  // replaces the held value
    EXPECT_EQ(scheduler.pendingCount(), 1u);

    scheduler.advance(49ms);
    EXPECT_EQ(model.progress().filesCount, 1);
    scheduler.advance(1ms);  // 70 ms after the second value: the interval's end
    EXPECT_EQ(model.progress().filesCount, 3);
    EXPECT_FALSE(model.pending());
    EXPECT_EQ(notifications, 2);

    // An equal value notifies nobody.
    scheduler.advance(200ms);
    model.publish(value(3, 0.3));
    EXPECT_EQ(notifications, 2);
}

TEST_F(ProgressModelTest, AnOlderValueIsDroppedEntirelyAndBytesAloneAreNoMovement)
{
    model.publish(value(5, 2.0));
    const auto changedAt = model.lastChangeAt();
    scheduler.advance(500ms);

    model.publish(value(9, 1.5));  // older than what was published
    EXPECT_EQ(model.progress().filesCount, 5);
    EXPECT_EQ(model.lastChangeAt(), changedAt);

    model.setIsStalled(true);
    model.publish(value(5, 2.5, 1'000'000));  // only bytes moved
    EXPECT_EQ(model.progress().totalBytes, 1'000'000);
    EXPECT_EQ(model.lastChangeAt(), changedAt);
    EXPECT_TRUE(model.isStalled());

    // Counts moved: the flag clears at once, although the value is held.
    scheduler.advance(10ms);
    model.publish(value(5, 2.6, 1'000'000, 1));
    EXPECT_FALSE(model.isStalled());
    EXPECT_EQ(model.lastChangeAt(), scheduler.clock().bootTimeNow());
    EXPECT_EQ(model.progress().directoriesCount, 0);

    // A value older than the held one is dropped too; an equal time counts.
    model.publish(value(6, 2.55));
    EXPECT_EQ(model.pending()->filesCount, 5);
    model.publish(value(7, 2.6));
    EXPECT_EQ(model.pending()->filesCount, 7);
}

TEST_F(ProgressModelTest, FlushAndResetSettleTheHeldValue)
{
    model.publish(value(1, 0.1));
    model.publish(value(2, 0.2));
    model.flush();
    EXPECT_EQ(model.progress().filesCount, 2);
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    // Nothing held: flush changes nothing.
    model.flush();
    EXPECT_EQ(model.progress().filesCount, 2);
    EXPECT_EQ(notifications, 2);

    // Reset while a publication is scheduled: the held value never shows.
    model.publish(value(4, 0.4));
    model.setIsStalled(true);
    scheduler.advance(1s);  // ... but first let the flush of value 4 run
    model.publish(value(5, 0.5));
    model.publish(value(6, 0.6));
    ASSERT_TRUE(model.pending());
    model.reset();
    EXPECT_EQ(model.progress(), ScanProgress{});
    EXPECT_FALSE(model.pending());
    EXPECT_FALSE(model.isStalled());
    EXPECT_EQ(model.lastChangeAt(), scheduler.clock().bootTimeNow());
    scheduler.advance(1s);
    EXPECT_EQ(model.progress(), ScanProgress{});

    // After a reset the first value goes out at once again.
    model.publish(value(7, 0.1));
    EXPECT_EQ(model.progress().filesCount, 7);
}

TEST(ScanProgressModel, ANegativeIntervalPublishesEveryValue)
{
    platform::ManualScheduler scheduler;
    ScanProgressModel model(-50, scheduler);
    EXPECT_EQ(model.minInterval(), 0ms);
    for (int i = 1; i <= 3; ++i) {
        model.publish(value(i, i));
        EXPECT_EQ(model.progress().filesCount, i);
    }
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(ScanProgressModel, AScheduledPublicationOfADestroyedModelDoesNothing)
{
    platform::ManualScheduler scheduler;
    {
        ScanProgressModel model(100, scheduler);
        model.publish(value(1, 0.1));
        model.publish(value(2, 0.2));
    }
    scheduler.advance(1s);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}
