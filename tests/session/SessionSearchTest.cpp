/*
 * Checks what a session answers to searches when it has no map, while a map grows and once the map
 * is finished. The fake engine's last run supplies the map, searchFor reads a search stream to its
 * end, and settle lets index builds finish and delivers their results. What a test sees between a
 * query and settle is therefore the state during a build. The rebuild interval runs on the manual
 * scheduler, so the tests cross it by advancing that.
 */
#include "SessionTestSupport.h"

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

class SearchTest : public SessionTest {
protected:
    // Adds a file to the growing map of the last run.
    void grow(const std::string& name)
    {
        // Writes straight into the store and sends no event on the stream.
        engine->last().store->withTree([&](ScanTree& t) { Listing().file(name, 4096).into(t, rootID); });
    }
    static std::vector<std::string> names(const SearchResults& results)
    {
        std::vector<std::string> out;
        for (const auto& f : results.files) out.push_back(f.name());
        // Sorted so that the expectations do not depend on the order of the results.
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace

TEST_F(SearchTest, WithoutAMapAQueryGetsTheEmptyResultOnce)
{
    EXPECT_FALSE(session->isReady());
    EXPECT_FALSE(session->isIndexing());
    EXPECT_EQ(session->indexedCount(), 0);
    EXPECT_EQ(searchFor("report"), std::vector<SearchResults>{SearchResults::empty()});

    // The completion interface answers later, on the main thread.
    auto answer = std::make_shared<std::optional<SearchResults>>();
    session->search(query("report"), FinderSearchScope::thisMac, std::nullopt, 200, {}, session.get(),
                    [answer](SearchResults r) { *answer = std::move(r); });
    // Tests whether an answer has arrived at all, not whether it holds files.
    EXPECT_FALSE(*answer);
    settle();
    EXPECT_EQ(*answer, SearchResults::empty());

    // A requester gone before the answer gets none.
    auto late = std::make_shared<std::optional<SearchResults>>();
    {
        // Destroyed at the closing brace, before settle delivers anything, so its answer is still
        // pending when it goes.
        QObject requester;
        session->search(query("report"), FinderSearchScope::thisMac, std::nullopt, 200, {}, &requester,
                        [late](SearchResults r) { *late = std::move(r); });
    }
    settle();
    EXPECT_FALSE(*late);
}

TEST_F(SearchTest, AnEmptyGrowingMapIsPreparedWithoutABuild)
{
    session->startScan(folderA);
    EXPECT_TRUE(session->isReady());
    EXPECT_EQ(searchFor("report"), std::vector<SearchResults>{SearchResults::preparing(true)});
    EXPECT_FALSE(session->isIndexing());
    EXPECT_FALSE(session->liveSearchIndex());
    EXPECT_FALSE(session->lastUpdated());
}

TEST_F(SearchTest, AGrowingMapIsSearchedThroughALiveIndexRebuiltAtMostEveryTenSeconds)
{
    session->startScan(folderA);
    grow("first-report.txt");
    EXPECT_EQ(searchFor("report"), std::vector<SearchResults>{SearchResults::preparing(true)});
    EXPECT_TRUE(session->isIndexing());
    settle();
    ASSERT_TRUE(session->liveSearchIndex());
    EXPECT_FALSE(session->isIndexing());
    EXPECT_EQ(session->indexedCount(), session->liveSearchIndex()->count());

    // Three seconds later, the map having changed: the same live index.
    const auto firstIndex = session->liveSearchIndex();
    // Manual time stands still during settle, so these 3 s and the 7 s below make exactly 10 s
    // since the index was installed, which is already enough for a rebuild.
    scheduler.advance(3s);
    grow("second-report.txt");
    auto results = searchFor("report");
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(names(results.back()), std::vector<std::string>{"first-report.txt"});
    EXPECT_TRUE(results.back().isScanInProgress);
    EXPECT_FALSE(session->isIndexing());

    // Ten seconds after it was installed: a rebuild, answered meanwhile
    // from the old index.
    scheduler.advance(7s);
    results = searchFor("report");
    EXPECT_TRUE(session->isIndexing());
    EXPECT_EQ(names(results.back()), std::vector<std::string>{"first-report.txt"});
    settle();
    EXPECT_NE(session->liveSearchIndex(), firstIndex);
    EXPECT_EQ(names(searchFor("report").back()),
              (std::vector<std::string>{"first-report.txt", "second-report.txt"}));

    // Unchanged since: no rebuild however old the index is.
    scheduler.advance(30s);
    searchFor("report");
    EXPECT_FALSE(session->isIndexing());
}

TEST_F(SearchTest, AFinishedMapIsPreparedWhileIndexedThenAnsweredAsComplete)
{
    session->startScan(thisMac);
    {
        // Must take the pool's one thread before finish is called, so that the index build stays
        // queued until the closing brace opens the gate.
        PoolGate gate(pool);
        engine->last().finish();
        // settle cannot be used here: it waits for the pool without a time limit, and the gate
        // would block it forever.
        QCoreApplication::sendPostedEvents();
        // The build is under way: a query is told so and starts no second
        // one.
        EXPECT_TRUE(session->isBuildingIndex());
        EXPECT_TRUE(session->isIndexing());
        EXPECT_FALSE(session->searchIndex());
        EXPECT_EQ(searchFor("report"), std::vector<SearchResults>{SearchResults::preparing(false)});
    }
    settle();
    const auto events = telemetry.eventNames();
    EXPECT_EQ(std::count(events.begin(), events.end(), std::string("brackwyn.search.index.started")), 1);
    ASSERT_TRUE(session->searchIndex());
    EXPECT_FALSE(session->isIndexing());
    EXPECT_EQ(session->indexedCount(), session->searchIndex()->count());
    ASSERT_TRUE(session->lastUpdated());
    // This is the timestamp finish() puts in the summary, not the time at which the index was
    // built.
    EXPECT_EQ(*session->lastUpdated(), Date(std::chrono::seconds(1'700'000'100)));

    // Even while another scan runs, the full index answers as complete.
    session->startScan(folderA);
    // The new scan clears the date, while the finished map's index stays in use for queries.
    EXPECT_FALSE(session->lastUpdated());
    const auto results = searchFor("report");
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(names(results.back()), std::vector<std::string>{"report.txt"});
    EXPECT_FALSE(results.back().isScanInProgress);

    const auto answer = answerOf(*session, "report");
    ASSERT_TRUE(answer);
    EXPECT_EQ(names(*answer), std::vector<std::string>{"report.txt"});
    EXPECT_FALSE(answer->isScanInProgress);

    engine->last().fail("gone");
    settle();
    // A failed scan does not bring the earlier date back.
    EXPECT_FALSE(session->lastUpdated());
}
