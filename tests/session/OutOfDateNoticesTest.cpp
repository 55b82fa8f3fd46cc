/*
 * Checks when the session tells the user that a map is out of date, and when it starts a rescan by
 * itself instead. markOutOfDate shows a notice at once or holds it back until the target's last
 * complete map reaches the minimum age; scans and clearNeedsUserScan take it away again. Most of
 * the tests first complete a map through the fake engine, then ask for a notice relative to that
 * map's date. Held-back notices wait on the fixture's scheduler, which moves only when a test
 * advances it, so limits can be checked to the millisecond.
 */
#include "SessionTestSupport.h"

#include "config/TelemetryTestSupport.h"

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

// In seconds: 3 x 86,400.
constexpr double minimumAge = 259'200;  // the default three days

}  // namespace

class NoticeTest : public SessionTest {
protected:
    // A complete map of the target; its completion date (the fake engine
    // stamps every summary with the same date).
    Date completeMapOf(const ScanTarget& target)
    {
        // The order matters: last() is the run that startScan has just begun, and settle lets its
        // result reach the session. Without a complete map the session has no age to count from
        // and would show notices at once.
        session->startScan(target);
        const ScanSummary summary = engine->last().finish();
        settle();
        return summary.timestamp;
    }
    // Also checks that nothing is held back, since a notice is either shown or waiting, not both.
    void expectNotice(const std::optional<std::string>& reason, const ScanTarget& target)
    {
        EXPECT_TRUE(session->needsUserScan());
        EXPECT_EQ(session->needsUserScanReason(), reason);
        EXPECT_EQ(session->needsUserScanTarget(), target);
        EXPECT_FALSE(session->hasDeferredNotice());
    }
    // Says nothing about a held-back notice, so tests that need that absent check
    // hasDeferredNotice themselves.
    void expectNoNotice()
    {
        EXPECT_FALSE(session->needsUserScan());
        EXPECT_EQ(session->needsUserScanReason(), std::nullopt);
        EXPECT_EQ(session->needsUserScanTarget(), std::nullopt);
    }
};

TEST_F(NoticeTest, AYoungMapHoldsTheNoticeBackUntilItIsThreeDaysOld)
{
    ASSERT_EQ(session->outdatedNoticeMinimumAge(), minimumAge);
    const Date completed = completeMapOf(thisMac);
    CapturedLog log;
    // The last argument is taken as the present time. The map is 10 h old, so 72 h - 10 h = 62 h
    // remain to wait, which the two advances below approach to the last millisecond.
    session->markOutOfDate(std::string("The saved map is stale."), thisMac, false, completed + 10h);

    EXPECT_EQ(log.count("Out-of-date notice held back (map updated 10 h ago): The saved map is stale."), 1);
    EXPECT_FALSE(session->needsUserScan());
    EXPECT_TRUE(session->hasDeferredNotice());
    EXPECT_EQ(session->deferredNoticeTarget(), thisMac);

    scheduler.advance(62h - 1ms);
    EXPECT_FALSE(session->needsUserScan());
    scheduler.advance(1ms);
    expectNotice(std::string("The saved map is stale."), thisMac);
    EXPECT_EQ(session->deferredNoticeTarget(), std::nullopt);
    EXPECT_EQ(log.count("Map marked out of date: The saved map is stale."), 0) << "shown without a log line";
}

TEST_F(NoticeTest, WhenTheNoticeIsShownAtOnce)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds age;  // of the map when the notice is asked for
        bool immediate;
        bool shownAtOnce;
    };
    // The limit is inclusive: an age of exactly 259,200 s shows the notice, and one millisecond
    // less holds it back.
    const Case cases[] = {
        {"three days and a second", 259'201s, false, true},
        {"exactly three days", 259'200s, false, true},
        {"a millisecond short of three days", 259'200s - 1ms, false, false},
        {"immediate, however young", 1s, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each row, so that a notice left by the row before cannot be taken for
        // this one's.
        session = make();
        const Date completed = completeMapOf(thisMac);
        session->markOutOfDate(std::string("stale"), thisMac, c.immediate, completed + c.age);
        EXPECT_EQ(session->needsUserScan(), c.shownAtOnce);
        EXPECT_EQ(session->hasDeferredNotice(), !c.shownAtOnce);
    }

    // Without a complete map there is no age to hold back for.
    session = make();
    // The present time is the zero date here, which does not matter because folderA has no
    // complete map to measure from.
    session->markOutOfDate(std::string("stale"), folderA, false, Date{});
    expectNotice(std::string("stale"), folderA);
}

TEST_F(NoticeTest, AnImmediateNoticeDropsTheOneHeldBack)
{
    const Date completed = completeMapOf(thisMac);
    session->markOutOfDate(std::string("later"), thisMac, false, completed + 1h);
    ASSERT_TRUE(session->hasDeferredNotice());
    // The new notice is about another target and still drops the waiting one, so the session keeps
    // a single notice and not one per target.
    session->markOutOfDate(std::string("now"), folderA, true, completed + 1h);
    expectNotice(std::string("now"), folderA);
    // The dropped notice would have been due after 71 h, so 100 h is well past it.
    scheduler.advance(100h);
    EXPECT_EQ(session->needsUserScanReason(), std::string("now")) << "the held-back notice never shows";
}

TEST_F(NoticeTest, AMapFromTheFutureHoldsTheNoticeBackEvenWithoutAMinimumAge)
{
    session->setOutdatedNoticeMinimumAge(0);  // outdatedNoticeMinDays 0
    const Date completed = completeMapOf(thisMac);

    // Age 0 already meets a minimum of 0, so the notice is shown at once.
    session->markOutOfDate(std::string("stale"), thisMac, false, completed);
    expectNotice(std::string("stale"), thisMac);
    session->clearNeedsUserScan();

    // Completed 2 h "after" now: held back for those 2 h.
    session->markOutOfDate(std::string("stale"), thisMac, false, completed - 2h);
    EXPECT_FALSE(session->needsUserScan());
    scheduler.advance(2h - 1ms);
    EXPECT_FALSE(session->needsUserScan());
    scheduler.advance(1ms);
    expectNotice(std::string("stale"), thisMac);
}

TEST_F(NoticeTest, ANoticeWithoutAReasonLogsUnspecified)
{
    CapturedLog log;
    // The missing reason stays missing in the session's state. Only the log line puts a word in
    // its place.
    session->markOutOfDate(std::nullopt, thisMac, true, Date{});
    expectNotice(std::nullopt, thisMac);
    EXPECT_EQ(log.count("Map marked out of date: unspecified"), 1);
}

TEST_F(NoticeTest, NotNowAndScansClearTheNoticeAboutTheirTarget)
{
    const Date completed = completeMapOf(thisMac);
    session->markOutOfDate(std::string("stale"), thisMac, false, completed + 1h);
    session->clearNeedsUserScan();  // "Not Now" while it waits
    EXPECT_FALSE(session->hasDeferredNotice());
    scheduler.advance(100h);
    expectNoNotice();

    session->markOutOfDate(std::string("stale"), thisMac, true, completed);
    session->startScan(folderA);
    EXPECT_TRUE(session->needsUserScan()) << "a scan of another target leaves it";
    // Starting the scan is enough to clear a notice that is already shown; it does not have to
    // finish.
    session->startScan(thisMac);
    expectNoNotice();

    // A held-back notice about a target goes with a scan of it, too.
    session->markOutOfDate(std::string("stale"), thisMac, false, completed + 1h);
    ASSERT_TRUE(session->hasDeferredNotice());
    engine->last().finish();
    settle();
    EXPECT_FALSE(session->hasDeferredNotice());
    scheduler.advance(100h);
    expectNoNotice();
}

TEST_F(NoticeTest, OneAutomaticRescanPerLaunch)
{
    const Date completed = completeMapOf(thisMac);
    // requestAutomaticRescan takes no date, so the clock itself is moved. At 100 h the map is past
    // the 72 h minimum, and the refused request further down can show its notice at once. The scan
    // finished in between does not make the map younger, because the fake engine gives it the same
    // date.
    scheduler.manualClock().setNow(completed + 100h);
    EXPECT_TRUE(session->requestAutomaticRescan(thisMac, std::string("drifted"), false));
    EXPECT_TRUE(session->runs().contains(thisMac));
    EXPECT_EQ(session->autoScanPolicy().automaticScansStarted, 1);
    expectNoNotice();

    // While any scan runs: no rescan, no notice.
    EXPECT_FALSE(session->requestAutomaticRescan(folderA, std::string("drifted"), true));
    expectNoNotice();

    engine->last().finish();
    settle();
    // The one automatic scan is used up, so the request returns false and turns into a notice with
    // the same reason.
    EXPECT_FALSE(session->requestAutomaticRescan(thisMac, std::string("drifted"), false));
    EXPECT_FALSE(session->runs().contains(thisMac));
    expectNotice(std::string("drifted"), thisMac);
    EXPECT_EQ(session->autoScanPolicy().automaticScansStarted, 1);
}

TEST_F(NoticeTest, AnInterruptedScanBlocksTheRescanUntilSomeScanFinishes)
{
    session->blockAutomaticScans();
    EXPECT_TRUE(session->autoScanPolicy().blockedByInterruption);
    EXPECT_FALSE(session->requestAutomaticRescan(thisMac, std::string("drifted"), true));
    expectNotice(std::string("drifted"), thisMac);
    // A blocked request does not use up the one automatic scan, which is why the later request can
    // still start it.
    EXPECT_EQ(session->autoScanPolicy().automaticScansStarted, 0);
    session->clearNeedsUserScan();

    // A finished scan of folderA lifts the block, although the request is about thisMac.
    completeMapOf(folderA);
    EXPECT_FALSE(session->autoScanPolicy().blockedByInterruption);
    EXPECT_TRUE(session->requestAutomaticRescan(thisMac, std::string("drifted"), true));
    expectNoNotice();
}

TEST_F(NoticeTest, TheHeldBackNoticeOfADestroyedSessionNeverRuns)
{
    const Date completed = completeMapOf(thisMac);
    session->markOutOfDate(std::string("stale"), thisMac, false, completed + 1h);
    // The scheduler belongs to the fixture and outlives the session. Advancing it past the 71 h
    // wait would run a callback on a destroyed object if the session left one behind.
    session.reset();
    scheduler.advance(100h);  // nothing left to touch
}
