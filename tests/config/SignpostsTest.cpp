/*
 * Reads signposts back as the log lines they write through Qt. The fixture empties a shared list
 * and installs a process-wide message handler before each test, and puts the earlier handler back
 * afterwards. The handler adds the category and text of a message under a mutex, and the tests
 * compare a copy of that list by count, order and prefix.
 */
#include "config/Log.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

using namespace brackwyn;

namespace {

std::mutex gMutex;
QStringList gCaptured;

// Qt calls a message handler on whichever thread logs, hence the lock.
void capture(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    std::lock_guard lock(gMutex);
    gCaptured << QString::fromUtf8(context.category) + " " + message;
}

class CapturedLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        gCaptured.clear();
        previous_ = qInstallMessageHandler(capture);
    }
    void TearDown() override { qInstallMessageHandler(previous_); }
    QStringList lines()
    {
        std::lock_guard lock(gMutex);
        return gCaptured;
    }
    QtMessageHandler previous_ = nullptr;
};

}  // namespace

TEST_F(CapturedLog, DisabledSignposterEmitsNothing)
{
    Signposter off(false);
    auto interval = off.beginInterval("Highlight Report Index");
    // A disabled signposter hands out no interval, and ending that empty one must stay silent too.
    EXPECT_FALSE(interval.has_value());
    off.endInterval("Highlight Report Index", interval);
    off.event("Stage Review Ready");
    EXPECT_TRUE(lines().isEmpty());
}

TEST_F(CapturedLog, DoubleEndIsReportedInTheStream)
{
    Signposter on(true);
    auto interval = on.beginInterval("Cleanup Execute Purge");
    ASSERT_TRUE(interval.has_value());
    // The second end gets a copy, so it names the same interval whatever the first call does to
    // its argument.
    auto copy = interval;
    on.endInterval("Cleanup Execute Purge", interval);
    on.endInterval("Cleanup Execute Purge", copy);
    on.event("Stage Review Ready");

    const QStringList l = lines();
    // Begin, end, the repeated end and the event; fatal, because the lines are indexed below.
    ASSERT_EQ(l.size(), 4);
    EXPECT_TRUE(l[0].startsWith("com.Brackwyn.signposts begin Cleanup Execute Purge"));
    EXPECT_TRUE(l[1].startsWith("com.Brackwyn.signposts end Cleanup Execute Purge"));
    EXPECT_FALSE(l[1].contains("[Error]"));
    EXPECT_TRUE(l[2].endsWith("[Error] Interval already ended"));
    EXPECT_TRUE(l[3].startsWith("com.Brackwyn.signposts event Stage Review Ready"));
}

TEST_F(CapturedLog, WithIntervalEndsOnceEvenWhenTheBodyThrows)
{
    Signposter on(true);
    EXPECT_EQ(Signposts::withInterval("Cleanup Review Filter", [] { return 7; }, on), 7);
    EXPECT_THROW(Signposts::withInterval(
                     "Cleanup Review Filter", []() -> int { throw std::runtime_error("x"); }, on),
                 std::runtime_error);
    const QStringList l = lines();
    // Two calls with a begin and an end each; the throwing body adds its end as well.
    ASSERT_EQ(l.size(), 4);
    EXPECT_EQ(l.filter(" end ").size(), 2);
    EXPECT_TRUE(l.filter("[Error]").isEmpty());
}

TEST_F(CapturedLog, CategoriesUseTheSubsystemName)
{
    EXPECT_STREQ(Log::scan().categoryName(), "com.Brackwyn.scan");
    EXPECT_STREQ(Log::updates().categoryName(), "com.Brackwyn.updates");
    EXPECT_STREQ(Log::category("scan-session").categoryName(), "com.Brackwyn.scan-session");
    // Compares addresses: asking twice for one name must give the same category object.
    EXPECT_EQ(&Log::category("agent"), &Log::category("agent"));
}
