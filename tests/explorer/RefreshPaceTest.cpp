// When a pass over the whole map follows outside changes: a few seconds
// after the first of them, after a rest of many times the last pass's
// length, and never later than the bound.

#include "explorer/RefreshPace.h"

#include <gtest/gtest.h>

using namespace brackwyn;
using namespace std::chrono_literals;

namespace {

RefreshPace::Time at(std::chrono::nanoseconds t) { return RefreshPace::Time(t); }

}  // namespace

TEST(RefreshPace, ThePassIsDueAfterTheRestOfTheLastWithinTheBounds)
{
    const RefreshPace::Time changed = at(1000s);
    struct Row {
        const char* name;
        std::optional<RefreshPace::Pass> last;
        RefreshPace::Time due;
    };
    const std::vector<Row> rows{
        {"no pass yet", std::nullopt, changed + 3s},
        {"a pass that took no time", RefreshPace::Pass{changed, 0ns}, changed + 3s},
        {"a short pass long ago", RefreshPace::Pass{changed - 60s, 2ms}, changed + 3s},
        {"a 2 ms pass just ended rests 2 s", RefreshPace::Pass{changed, 2ms}, changed + 3s},
        {"a 8 ms pass just ended rests 8 s", RefreshPace::Pass{changed, 8ms}, changed + 8s},
        {"the rest counts from the pass's end", RefreshPace::Pass{changed - 5s, 8ms}, changed + 3s},
        {"a pass ending after the change", RefreshPace::Pass{changed + 1s, 8ms}, changed + 9s},
        {"a 1 s pass rests no longer than the bound", RefreshPace::Pass{changed, 1s}, changed + 25s},
        {"a pass across a suspend of hours", RefreshPace::Pass{changed, 5h}, changed + 25s},
        {"a length the clock ran backwards for", RefreshPace::Pass{changed, -3s}, changed + 3s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RefreshPace::due(changed, row.last), row.due);
    }
}

TEST(RefreshPace, ChangesThatKeepComingKeepTheFirstOnesTurn)
{
    RefreshPace pace;
    EXPECT_FALSE(pace.isWaiting());
    // The first change waits the few seconds that gather a burst.
    EXPECT_EQ(pace.changed(at(100s)), 3000ms);
    EXPECT_TRUE(pace.isWaiting());
    // Later ones never put the pass off.
    EXPECT_EQ(pace.changed(at(101s)), 2000ms);
    EXPECT_EQ(pace.changed(at(103s)), 0ms);
    EXPECT_EQ(pace.delay(at(110s)), 0ms);

    // A pass of 12 ms ran: the next change waits out its rest of 12 s.
    pace.started();
    EXPECT_FALSE(pace.isWaiting());
    pace.finished(at(110s) + 12ms, 12ms);
    ASSERT_TRUE(pace.lastPass());
    EXPECT_EQ(pace.lastPass()->length, 12ms);
    EXPECT_EQ(pace.changed(at(111s)), 11012ms);
    // Nothing waits any more once the next starts; without a waiting change
    // the delay is that of a change now.
    pace.started();
    EXPECT_EQ(pace.delay(at(130s)), 3000ms);
}
