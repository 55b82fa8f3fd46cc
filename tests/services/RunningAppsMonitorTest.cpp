// The running-apps monitor: one read a second while started, launches and
// terminations of real children running "from" AppImages, nothing read
// while stopped.

#include "platform/Clock.h"
#include "services/RunningAppsMonitor.h"
#include "support/AppFixture.h"
#include "support/SleepingChild.h"

#include <QDBusConnection>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

namespace brackwyn {
namespace {

using namespace std::chrono_literals;
using PathSet = std::unordered_set<std::string>;

struct Record {
    std::vector<PathSet> sets;
    std::vector<std::string> launched;
    std::vector<std::string> terminated;

    // The callbacks hold this object's address, so the record must stay in place and outlive the
    // monitor. The test declares it first, which makes it destroyed last.
    RunningAppsMonitor::Listener listener()
    {
        return {[this](const PathSet& paths) { sets.push_back(paths); },
                [this](const std::string& path) { launched.push_back(path); },
                [this](const std::string& path) { terminated.push_back(path); }};
    }
};

TEST(RunningAppsMonitorTest, ReportsLaunchesAndEndsOfRealChildren)
{
    testing::AppFixture f;
    const std::string tool = f.home + "/Applications/Tool.AppImage";
    RunningAppsEnvironment environment;
    environment.layout = f.layout;
    // No connection has this name, so the service works without a bus.
    environment.bus = QDBusConnection(QStringLiteral("none"));
    const RunningAppsService service = RunningAppsService::live(environment);
    int reads = 0;
    platform::ManualScheduler scheduler;
    Record record;
    RunningAppsMonitor monitor(
        [&] {
            ++reads;
            PathSet paths = service.runningAppPaths();
            // Only this test's application: the machine's own come and go.
            std::erase_if(paths, [&](const std::string& p) { return p != tool; });
            return paths;
        },
        scheduler, record.listener());

    // Stopped: nothing is read.
    scheduler.advance(5s);
    EXPECT_EQ(reads, 0);
    monitor.start();
    // Starting reads at once, without waiting for the first second.
    EXPECT_EQ(reads, 1);
    // The first set is reported even when empty, so the listener has a starting point.
    EXPECT_EQ(record.sets, (std::vector<PathSet>{PathSet{}}));

    auto child = std::make_unique<testing::SleepingChild>(tool);
    // Until the child runs with its AppImage environment, a read could miss it.
    ASSERT_TRUE(child->waitUntilStarted());
    scheduler.advance(999ms);
    // One millisecond short of the interval nothing is read; the next millisecond completes the
    // second.
    EXPECT_EQ(reads, 1);
    scheduler.advance(1ms);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(record.launched, (std::vector<std::string>{tool}));
    EXPECT_EQ(record.sets.back(), (PathSet{tool}));
    // An unchanged set reports nothing.
    scheduler.advance(1s);
    // Still two sets, the empty one and the one with the tool, although a third read took place.
    EXPECT_EQ(record.sets.size(), 2u);

    ::kill(child->pid, SIGTERM);
    // The child must be gone before the clock moves, or the next read could still list it.
    ASSERT_EQ(child->endingSignal(), SIGTERM);
    scheduler.advance(1s);
    EXPECT_EQ(record.terminated, (std::vector<std::string>{tool}));
    EXPECT_EQ(record.sets.back(), PathSet{});

    monitor.stop();
    const int before = reads;
    scheduler.advance(10s);
    EXPECT_EQ(reads, before);
    // Stopping also removes the waiting timer, which could otherwise call into a destroyed
    // monitor.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

}  // namespace
}  // namespace brackwyn
