// The preflighted cleanup run: items running applications hold are withheld
// with their sentence, the rest go to the purge in one call, and progress
// counts over the whole batch.

#include "PurgeTestSupport.h"

#include "removal/CleanupPreflight.h"

#include <stop_token>
#include <utility>

namespace brackwyn {
namespace {

using testing::itemNode;
using Reports = std::vector<std::pair<std::int64_t, std::int64_t>>;

// A purge that does not touch the disk: it records what it was given and
// reports what the test asks, so the run's own arithmetic shows.
class RecordingService final : public CleanupServiceProtocol {
public:
    mutable std::vector<std::vector<std::string>> calls;
    std::vector<PurgeProgress> reports;  // sent in order during the purge
    PurgeSummary result;

    std::expected<void, PathSafetyError> validate(const DiskNode&) const override { return {}; }
    PurgeSummary purge(const ConfirmedItems& nodes, PurgeMode, std::stop_token) const override
    {
        calls.push_back(testing::pathsOf(nodes));
        return result;
    }
    PurgeSummary purgeWithProgress(const ConfirmedItems& nodes, PurgeMode mode, std::stop_token stop,
                                   const ProgressCallback& progress) const override
    {
        if (reports.empty()) return CleanupServiceProtocol::purgeWithProgress(nodes, mode, stop, progress);
        for (const PurgeProgress& report : reports) progress(report);
        return purge(nodes, mode, stop);
    }
};

ConfirmedItems nodes(int count, int held)
{
    ConfirmedItems list;
    for (int i = 0; i < count; ++i)
        list.push_back(itemNode(i < held ? "/opt/Tool.app/part" + std::to_string(i) : "/data/item" + std::to_string(i)));
    return list;
}

const CleanupPreflight::RunningAppPaths kRunning{"/opt/Tool.app"};
const std::string kInside = "It's inside \u201CTool\u201D, which is open. Quit the app, then try again.";

TEST(CleanupRun, EmptyBatchReportsNothingDoneAndSkipsThePurge)
{
    RecordingService service;
    Reports reports;
    const PurgeSummary summary = CleanupPreflight::checkRunningApps(
        {}, PurgeMode::trash, kRunning, service, {}, [&](auto c, auto t) { reports.emplace_back(c, t); });
    EXPECT_EQ(summary, PurgeSummary{});
    EXPECT_EQ(reports, (Reports{{0, 0}}));
    EXPECT_TRUE(service.calls.empty());
}

TEST(CleanupRun, EveryItemHeldReportsOnceWithTheirSentences)
{
    RecordingService service;
    Reports reports;
    ConfirmedItems held = nodes(2, 2);
    held.push_back(itemNode("/opt/Tool.app"));
    const PurgeSummary summary = CleanupPreflight::checkRunningApps(
        held, PurgeMode::permanent, kRunning, service, {}, [&](auto c, auto t) { reports.emplace_back(c, t); });
    EXPECT_EQ(reports, (Reports{{3, 3}}));
    EXPECT_TRUE(service.calls.empty());
    EXPECT_EQ(summary.failedPaths, (PurgeSummary::PathMap{
                                       {"/opt/Tool.app", "\u201CTool\u201D is open. Quit it, then try again."},
                                       {"/opt/Tool.app/part0", kInside},
                                       {"/opt/Tool.app/part1", kInside},
                                   }));
    EXPECT_FALSE(summary.wasCancelled);
    EXPECT_TRUE(summary.successfulPaths.empty() && summary.remainingPaths.empty());
}

TEST(CleanupRun, ProgressCountsTheWithheldItemsFirst)
{
    const ConfirmedItems batch = nodes(10, 3);
    struct Case {
        std::vector<PurgeProgress> purgeReports;
        Reports expected;
    };
    const std::vector<Case> cases{
        // A purge without reports of its own: (0, 7) before, (7, 7) after.
        {{}, {{3, 10}, {3, 10}, {10, 10}}},
        {{{0, 7}, {9, 7}}, {{3, 10}, {3, 10}, {10, 10}}},  // never beyond the total
    };
    for (const Case& c : cases) {
        RecordingService service;
        service.reports = c.purgeReports;
        service.result.successfulPaths = {"/data/item3"};
        service.result.failedPaths = {{"/opt/Tool.app/part0", "The purge's own sentence."}};
        Reports reports;
        const PurgeSummary summary = CleanupPreflight::checkRunningApps(
            batch, PurgeMode::trash, kRunning, service, {}, [&](auto d, auto t) { reports.emplace_back(d, t); });
        EXPECT_EQ(reports, c.expected);
        ASSERT_EQ(service.calls.size(), 1u);
        EXPECT_EQ(service.calls[0], testing::pathsOf(ConfirmedItems{batch.begin() + 3, batch.end()}));
        // The purge's fields stand; the withheld items join its failures,
        // its own sentence winning on a clash.
        EXPECT_EQ(summary.successfulPaths, std::vector<std::string>{"/data/item3"});
        EXPECT_EQ(summary.failedPaths, (PurgeSummary::PathMap{{"/opt/Tool.app/part0", "The purge's own sentence."},
                                                             {"/opt/Tool.app/part1", kInside},
                                                             {"/opt/Tool.app/part2", kInside}}));
    }
}

TEST(CleanupRun, StopBeforeTheRunLeavesEveryPathRemaining)
{
    RecordingService service;
    std::stop_source stop;
    stop.request_stop();
    Reports reports;
    const ConfirmedItems batch = nodes(4, 1);
    const PurgeSummary summary = CleanupPreflight::checkRunningApps(
        batch, PurgeMode::trash, kRunning, service, stop.get_token(), [&](auto c, auto t) { reports.emplace_back(c, t); });
    EXPECT_EQ(summary, (PurgeSummary(0, 0, {}, {}, {}, {}, std::nullopt, true, testing::pathsOf(batch))));
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(service.calls.empty());
}

class CleanupRunOnDisk : public testing::PurgeFixture {};

// With the real purge: a synthetic node passes the preflight and the purge
// refuses it; items of a running application stay where they are.
TEST_F(CleanupRunOnDisk, SyntheticNodesAreLeftToThePurge)
{
    const std::string app = temp.mkdir("work/Tool.app");
    const std::string inside = temp.write("work/Tool.app/data", "d");
    const std::string free = temp.write("work/free.txt", "f");
    const DiskNode synthetic("::smaller:" + work, "Smaller items", work + "/Tool.app/x");
    const CleanupService cleanup = service();
    Reports reports;
    const PurgeSummary summary = CleanupPreflight::checkRunningApps(
        {itemNode(inside), synthetic, itemNode(free, 1)}, PurgeMode::permanent, {app}, cleanup, {},
        [&](auto c, auto t) { reports.emplace_back(c, t); });
    EXPECT_EQ(summary.successfulPaths, std::vector<std::string>{free});
    EXPECT_EQ(summary.failedPaths,
              (PurgeSummary::PathMap{
                  {inside, "It's inside \u201CTool\u201D, which is open. Quit the app, then try again."},
                  {work + "/Tool.app/x", "Synthetic system rollup cannot be removed."}}));
    EXPECT_EQ(reports, (Reports{{1, 3}, {1, 3}, {2, 3}, {3, 3}}));
    EXPECT_TRUE(testing::exists(inside));
}

}  // namespace
}  // namespace brackwyn
