/*
 * Checks the coordinator that builds folder snapshots from a ScanStore on a thread pool and hands
 * them to an Apply callback. Only the newest request counts: a later request or a cancel
 * supersedes the one in flight, whose result is then dropped. The tests make a request, advance a
 * manual clock, call settle to bring the result back, and compare what the callback received with
 * the reported outcomes.
 */
#include "session/ProjectionCoordinator.h"

#include "scan/tree/ListingFixture.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace brackwyn;
using namespace std::chrono_literals;
using Outcome = ProjectionCoordinator::Outcome;
using Request = ProjectionCoordinator::Request;

namespace {

class ProjectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coordinator->setOnOutcome([this](const Request& r, Outcome o) { outcomes.emplace_back(r, o); });
    }

    // Lets the builds finish and their results come back.
    void settle()
    {
        // The wait has to come first: a build posts its result when it is done, so sending the
        // events earlier could miss it.
        pool.waitForDone();
        QCoreApplication::sendPostedEvents();
    }

    // The vector is captured by reference and must outlive the request. The answer returned to the
    // coordinator decides between applied and rejected.
    ProjectionCoordinator::Apply recordingApply(std::vector<std::optional<FolderSnapshot>>& applied, bool answer = true)
    {
        return [&applied, answer](std::optional<FolderSnapshot> s) {
            applied.push_back(std::move(s));
            return answer;
        };
    }

    Request project(const std::string& path, ProjectionCoordinator::Apply apply,
                    const ScanTarget& target = ScanTarget::folder("/data"))
    {
        // The 9 is the generation, which comes back unchanged in the snapshot.
        return coordinator->request(target, path, store, ProjectionBudget::treemap(), 9, std::nullopt, std::move(apply));
    }

    // The clock and the pool are declared before the coordinator that is given them, so they are
    // built before it and destroyed after it.
    platform::ManualClock clock;
    QThreadPool pool;
    std::shared_ptr<ScanStore> store =
        std::make_shared<ScanStore>(brackwyn::testing::sampleTree(), 0, "/data", true);
    std::unique_ptr<ProjectionCoordinator> coordinator = std::make_unique<ProjectionCoordinator>(clock, &pool);
    std::vector<std::pair<Request, Outcome>> outcomes;
};

}  // namespace

TEST_F(ProjectionTest, TheNewestRequestWinsAndItsExchangeIsTimed)
{
    std::vector<std::optional<FolderSnapshot>> first, second;
    const Request a = project("/data", recordingApply(first));
    EXPECT_EQ(a.id, 1u);
    EXPECT_TRUE(coordinator->isProjecting());
    clock.advance(4ms);
    // This request has another target as well as another path and still supersedes the first, so
    // requests for different targets do not run side by side.
    const Request b = project("/data/docs", recordingApply(second), ScanTarget::thisMac());
    EXPECT_EQ(b.id, 2u);
    ASSERT_EQ(outcomes.size(), 1u);  // reported at the second call
    EXPECT_EQ(outcomes[0], std::make_pair(a, Outcome::superseded));

    clock.advance(10ms);
    settle();
    EXPECT_TRUE(first.empty());
    ASSERT_EQ(second.size(), 1u);
    ASSERT_TRUE(second[0]);
    EXPECT_EQ(second[0]->folderPath, "/data/docs");
    EXPECT_EQ(second[0]->generation, 9u);
    EXPECT_EQ(second[0]->sequence, 2u);
    EXPECT_EQ(outcomes.back(), std::make_pair(b, Outcome::applied));
    // Counted from the newest request, so the 4 ms before it are left out. The clock is manual, so
    // the real build time adds nothing.
    EXPECT_EQ(coordinator->lastDuration(), 10ms);
    EXPECT_FALSE(coordinator->isProjecting());
}

TEST_F(ProjectionTest, SettlesAsNotFoundAppliedOrRejected)
{
    struct Case {
        const char* path;
        bool answer;
        Outcome expected;
        bool hasSnapshot;
    };
    // The last path ends in a folder name that exists under /data but lies outside the store's
    // root. In both notFound rows the callback answers true, and the outcome is still notFound.
    const Case cases[] = {
        {"/data/media", true, Outcome::applied, true},
        {"/data/media", false, Outcome::rejected, true},
        {"/data/nowhere", true, Outcome::notFound, false},
        {"/elsewhere/docs", true, Outcome::notFound, false},
    };
    for (const auto& c : cases) {
        std::vector<std::optional<FolderSnapshot>> applied;
        const Request r = project(c.path, recordingApply(applied, c.answer));
        settle();
        ASSERT_EQ(applied.size(), 1u) << c.path;  // called also without a snapshot
        EXPECT_EQ(applied[0].has_value(), c.hasSnapshot) << c.path;
        EXPECT_EQ(outcomes.back(), std::make_pair(r, c.expected)) << c.path;
    }
}

TEST_F(ProjectionTest, CancelAbandonsOnlyARequestInFlight)
{
    std::vector<std::optional<FolderSnapshot>> applied;
    project("/data", recordingApply(applied));
    clock.advance(3ms);
    settle();
    // A known duration to compare with later: the cancelled request runs for 50 ms and must not
    // replace it.
    ASSERT_EQ(coordinator->lastDuration(), 3ms);
    outcomes.clear();

    coordinator->cancel();  // idle: nothing to report
    EXPECT_TRUE(outcomes.empty());

    const Request r = project("/data/docs", recordingApply(applied));
    clock.advance(50ms);
    coordinator->cancel();
    EXPECT_FALSE(coordinator->isProjecting());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], std::make_pair(r, Outcome::superseded));
    // Cancelling does not wait for the build, so its result may still arrive. Settling here makes
    // sure that the checks below see it dropped.
    settle();
    EXPECT_EQ(applied.size(), 1u);  // the late result was dropped
    EXPECT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(coordinator->lastDuration(), 3ms);
}

TEST_F(ProjectionTest, AResultArrivingAfterTheCoordinatorIsGoneHasNoEffect)
{
    bool applied = false;
    project("/data", [&](std::optional<FolderSnapshot>) { return applied = true; });
    // Destroyed before settle, so the build's result has nowhere to go. Unlike cancel, destruction
    // reports no superseded outcome for the request in flight.
    coordinator.reset();
    settle();
    EXPECT_FALSE(applied);
    EXPECT_TRUE(outcomes.empty());
}
