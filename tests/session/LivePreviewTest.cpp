/*
 * Drives the live preview of a running scan on a manual clock. A test starts a scan, puts byte
 * counts into the engine's last scan through storeChanged, moves the scheduler and compares the
 * changes the session reported for the target. The first change refreshes at once, later ones
 * share a held refresh at the end of the interval, and reaching the byte limit ends the preview.
 * Changes are consumed when read, so each check covers only what came since the one before.
 */
#include "SessionTestSupport.h"

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

class PreviewTest : public SessionTest {
protected:
    // Takes the whole list and filters it, so changes of other targets are dropped along with it.
    std::vector<TargetDataChange> changesOf(const ScanTarget& target)
    {
        std::vector<TargetDataChange> of;
        for (const auto& [t, change] : takeChanges())
            if (t == target) of.push_back(change);
        return of;
    }
    void storeChanged(std::int64_t bytes)
    {
        engine->last().storeChanged(bytes);
        settle();
    }
};

using Changes = std::vector<TargetDataChange>;
constexpr auto preview = TargetDataChange::preview;
constexpr auto previewFinished = TargetDataChange::previewFinished;

}  // namespace

TEST_F(PreviewTest, TheIntervalFollowsTheLastProjectionWithinTheConfiguredBounds)
{
    auto store = std::make_shared<ScanStore>(sampleTree(), 0, "/data/a", false);
    // The pairs fit eight times the projection, held between 250 and 2000 ms: 10 ms gives 80,
    // raised to 250; 100 ms gives 800; 500 ms gives 4000, lowered to 2000.
    const std::pair<std::chrono::milliseconds, std::chrono::milliseconds> cases[] = {
        {0ms, 250ms}, {10ms, 250ms}, {100ms, 800ms}, {500ms, 2000ms}};
    for (const auto& [projection, interval] : cases) {
        session->projector().request(folderA, "/data/a", store, ProjectionBudget::treemap(), 1, std::nullopt,
                                     [](std::optional<FolderSnapshot>) { return true; });
        // The clock moves between the request and the settling, so the projection is measured as
        // taking exactly this long.
        scheduler.manualClock().advance(projection);
        settle();
        ASSERT_EQ(session->projector().lastDuration(), projection);
        EXPECT_EQ(session->previewInterval(), interval) << projection.count();
    }

    // The spacing in use: after a 100 ms projection, refreshes come every
    // 800 ms.
    session->projector().request(folderA, "/data/a", store, ProjectionBudget::treemap(), 1, std::nullopt,
                                 [](std::optional<FolderSnapshot>) { return true; });
    scheduler.manualClock().advance(100ms);
    settle();
    session->startScan(folderA);
    takeChanges();
    storeChanged(10);
    scheduler.advance(799ms);
    storeChanged(20);
    EXPECT_EQ(changesOf(folderA), (Changes{preview}));
    scheduler.advance(1ms);
    EXPECT_EQ(changesOf(folderA), (Changes{preview}));
}

TEST_F(PreviewTest, EarlyChangesProduceOneTrailingRefreshAtTheEndOfTheInterval)
{
    session->startScan(folderA);
    takeChanges();
    storeChanged(100);  // the first change refreshes at once
    EXPECT_EQ(changesOf(folderA), (Changes{preview}));

    // The changes fall at 50, 100 and 150 ms and share one held refresh. They do not push it back:
    // it is due at 150 + 99 + 1 = 250 ms.
    for (int i = 0; i < 3; ++i) {
        scheduler.advance(50ms);
        storeChanged(200 + i);
    }
    EXPECT_TRUE(changesOf(folderA).empty());
    EXPECT_TRUE(session->hasPendingPreviewRefresh());
    EXPECT_EQ(session->trailingPreviewTarget(), folderA);

    scheduler.advance(99ms);
    EXPECT_TRUE(changesOf(folderA).empty());
    scheduler.advance(1ms);  // 250 ms after the first refresh
    EXPECT_EQ(changesOf(folderA), (Changes{preview}));
    EXPECT_FALSE(session->hasPendingPreviewRefresh());
    EXPECT_FALSE(session->trailingPreviewTarget());
    scheduler.advance(2s);
    EXPECT_TRUE(changesOf(folderA).empty());

    // A change after the interval refreshes at once again.
    storeChanged(300);
    EXPECT_EQ(changesOf(folderA), (Changes{preview}));
}

TEST_F(PreviewTest, ThePreviewEndsAtTheByteLimit)
{
    struct Case {
        std::int64_t limit;
        std::vector<std::int64_t> bytes;
        Changes expected;
    };
    // Reaching the limit is enough: 1000 of 1000 finishes, 999 does not. Counts after the finish
    // report nothing more, and a limit of 0 is met by the first count, even 0.
    const Case cases[] = {
        {1000, {999}, {preview}},
        {1000, {10, 1000, 2000}, {preview, previewFinished}},
        {1000, {1000}, {previewFinished}},
        {0, {0, 5}, {previewFinished}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        session = make(c.limit);
        session->startScan(folderA);
        takeChanges();
        for (const auto bytes : c.bytes) storeChanged(bytes);
        // Long enough for a held refresh to fire, so one that outlived the finish would show up in
        // the list.
        scheduler.advance(5s);
        EXPECT_EQ(changesOf(folderA), c.expected);
        const bool finished = c.expected.back() == previewFinished;
        EXPECT_EQ(session->previewPhase(folderA), finished ? PreviewPhase::background : PreviewPhase::preview);
        EXPECT_FALSE(session->hasPendingPreviewRefresh());
        session->cancelScan(folderA);
    }
}

TEST_F(PreviewTest, ARescanOfACompleteMapIsNotPreviewed)
{
    session->startScan(folderA);
    engine->last().finish();
    settle();
    session->startScan(folderA);
    takeChanges();
    storeChanged(10);
    // Even a huge count reports neither a refresh nor a finished preview.
    storeChanged(20'000'000'000);
    scheduler.advance(5s);
    EXPECT_TRUE(changesOf(folderA).empty());
}

TEST_F(PreviewTest, AHeldRefreshOfAnEndedRunIsNotDelivered)
{
    session->startScan(folderA);
    storeChanged(10);
    scheduler.advance(10ms);
    storeChanged(20);
    ASSERT_TRUE(session->hasPendingPreviewRefresh());
    session->cancelScan(folderA);
    EXPECT_FALSE(session->hasPendingPreviewRefresh());
    takeChanges();
    scheduler.advance(1s);
    EXPECT_TRUE(changesOf(folderA).empty());

    // Likewise when the map passes the limit while a refresh is held.
    session = make(1000);
    session->startScan(folderA);
    storeChanged(10);
    scheduler.advance(10ms);
    storeChanged(20);
    storeChanged(5000);
    // Drops the finish that 5000 bytes caused, so only a late delivery of the held refresh could
    // fill the list below.
    takeChanges();
    scheduler.advance(1s);
    EXPECT_TRUE(changesOf(folderA).empty());
}
