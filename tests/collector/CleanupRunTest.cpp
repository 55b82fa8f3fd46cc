// The cleanup run without a window: its three roads on real folders with
// the real purge and the real uninstaller moving into a Trash of the test's
// own, the result recorded in a real Collector, and the order in which the
// window hears of it. Stops are held at the removal's own steps, so a batch
// is caught with an item in hand.

#include "collector/CleanupProgressModel.h"
#include "collector/CleanupRun.h"
#include "collector/CollectorViewModel.h"
#include "removal/AppUninstaller.h"
#include "removal/PurgeTestSupport.h"
#include "support/Gate.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <map>

namespace brackwyn {
namespace {

using testing::Gate;
using testing::itemNode;
using testing::namesIn;

const char* originName(CleanupOrigin origin)
{
    switch (origin) {
    case CleanupOrigin::collector: return "collector";
    case CleanupOrigin::freeUpSpace: return "freeUp";
    case CleanupOrigin::uninstall: return "uninstall";
    }
    return "?";
}

std::vector<std::string> sorted(std::vector<std::string> paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

class CleanupRunTest : public testing::PurgeFixture {
protected:
    CleanupRunTest()
    {
        pool.setMaxThreadCount(4);
        reader.isWritableByUser = [](std::string_view) { return true; };
        reader.protectionStatus = [this](std::string_view path, const std::optional<std::string>&) {
            return path == systemApp ? InstalledApp::Protection::system : InstalledApp::Protection::none;
        };
        reader.launcherEntries = [this](std::string_view path) {
            std::lock_guard lock(mutex);
            const auto found = launchers.find(std::string(path));
            return found == launchers.end() ? std::vector<std::string>{} : found->second;
        };
    }
    ~CleanupRunTest() override
    {
        purgeGate.open();
        secondGate.open();
        appGate.open();
        run.reset();
        pool.waitForDone();
    }

    // The run over the real purge and uninstaller. The purge waits, ready to
    // act, at the gate `hold` gave an item; the uninstaller waits at
    // `appGate` as it opens an application's folder while `holdApps`.
    CleanupRun& make(std::function<std::optional<std::unordered_set<std::string>>()> refresh = {})
    {
        auto service = std::make_shared<CleanupService>(environment([this](RemovalStep step, const DiskNode& node) {
            if (step != RemovalStep::readyToAct) return;
            if (Gate* gate = gateOf(std::string(node.path()))) gate->pass();
        }));
        RemovalEnvironment removal = environment();
        removal.stepHook = [this](RemovalStep step, const DiskNode&) {
            if (step == RemovalStep::parentOpened && holdApps) appGate.pass();
        };
        uninstaller = std::make_shared<AppUninstaller>(AppRemovalStrategies::standard(reader, removal), reader);
        CleanupRun::Environment e;
        e.cleanupService = [service] { return service; };
        e.uninstaller = [this] { return uninstaller; };
        e.refreshRunningApps = std::move(refresh);
        e.runningAppPaths = [this] {
            ++workerReads;
            std::lock_guard lock(mutex);
            return running;
        };
        e.pool = &pool;
        e.applyRemovals = [this](std::vector<std::string> paths, std::function<void()> done) {
            log.push_back("maps " + std::to_string(paths.size()));
            mapped.insert(mapped.end(), paths.begin(), paths.end());
            // The maps are cut later, as a real session does.
            QMetaObject::invokeMethod(qApp, std::move(done), Qt::QueuedConnection);
        };
        e.refreshStorage = [this] { log.emplace_back("storage"); };
        run = std::make_unique<CleanupRun>(collector, std::move(e));
        QObject::connect(run.get(), &CleanupRun::resultArrived, [this](CleanupOrigin origin, const PurgeSummary& s) {
            log.push_back(std::string("result ") + originName(origin));
            arrived.push_back(s);
            // Nothing is recorded before the window has heard of it.
            EXPECT_NE(collector.lastPurgeSummary(), s);
        });
        QObject::connect(run.get(), &CleanupRun::purgeRecorded, [this](CleanupOrigin origin, const PurgeSummary& s) {
            log.push_back(std::string("recorded ") + originName(origin));
            EXPECT_EQ(collector.lastPurgeSummary(), s);
            EXPECT_EQ(collector.lastPurgeOrigin(), origin);
        });
        QObject::connect(run.get(), &CleanupRun::batchEnded, [this] { log.emplace_back("ended"); });
        QObject::connect(&run->progress(), &CleanupProgressModel::progressChanged, [this] {
            if (run->progress().progress()) reports.push_back(*run->progress().progress());
        });
        return *run;
    }

    // The purge waits at `gate` with `path` in hand, ready to act.
    void hold(const std::string& path, Gate& gate)
    {
        std::lock_guard lock(mutex);
        held[path] = &gate;
    }
    Gate* gateOf(const std::string& path)
    {
        std::lock_guard lock(mutex);
        const auto found = held.find(path);
        return found == held.end() ? nullptr : found->second;
    }

    // A staged item of the Collector for a real path.
    StagedItem stage(const std::string& path, bool isDirectory = false)
    {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        const DiskNode node = itemNode(path, static_cast<std::int64_t>(st.st_blocks) * 512).setIsDirectory(isDirectory);
        EXPECT_TRUE(collector.insert(node)) << path;
        return collector.stagedItems().back();
    }
    std::string app(const std::string& name) { return temp.write("work/" + name, name); }

    void waitForBatches(int left = 0)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return run->runningBatches() == left; }, 30'000));
    }
    std::vector<std::string> stagedPaths() const
    {
        std::vector<std::string> paths;
        for (const StagedItem& item : collector.stagedItems()) paths.emplace_back(item.node.path());
        return paths;
    }

    QThreadPool pool;
    platform::ManualScheduler scheduler;
    CollectorViewModel collector{std::make_shared<CleanupService>(),
                                 CollectorViewModel::Environment{&scheduler, [](auto, auto) {}, nullptr}};
    AppUninstallReader reader;
    std::shared_ptr<AppUninstaller> uninstaller;
    std::unique_ptr<CleanupRun> run;

    std::mutex mutex;
    std::unordered_set<std::string> running;
    std::map<std::string, Gate*> held;
    std::map<std::string, std::vector<std::string>> launchers;
    std::string systemApp;
    Gate purgeGate{false};
    Gate secondGate{false};
    Gate appGate{false};
    std::atomic<bool> holdApps = false;
    std::atomic<int> workerReads = 0;

    std::vector<std::string> log;
    std::vector<PurgeSummary> arrived;
    std::vector<std::string> mapped;
    std::vector<PurgeProgress> reports;
};

// The Collector's batch: ordinary items to the purge, applications to the
// uninstaller, one summary with the purge's part first; an open application
// stays. Then the window hears in order, and the maps and capacities follow.
TEST_F(CleanupRunTest, ACollectorBatchSplitsApplicationsFromItemsAndMergesTheSummaries)
{
    const std::string notes = temp.write("work/notes.txt", std::string(5000, 'n'));
    temp.write("work/Cache/blob", std::string(9000, 'c'));
    const std::string cache = temp.file("work/Cache");
    const std::string tool = app("Tool.AppImage");
    temp.write("work/Held.app/bin/held", "program");
    const std::string held = temp.file("work/Held.app");
    running = {held};
    CleanupRun& r = make();
    const std::vector<StagedItem> items{stage(notes), stage(tool), stage(cache, true), stage(held, true)};

    r.startCollectorCleanup(PurgeMode::trash, items);
    EXPECT_TRUE(r.progress().isRunning());
    EXPECT_EQ(r.runningBatches(), 1);
    waitForBatches();

    ASSERT_EQ(arrived.size(), 1u);
    const PurgeSummary& summary = arrived.front();
    EXPECT_EQ(summary.successfulPaths, (std::vector<std::string>{notes, cache, tool}));
    ASSERT_EQ(summary.failedPaths.size(), 1u);
    EXPECT_NE(summary.failedPaths.at(held).find("is open"), std::string::npos) << summary.failedPaths.at(held);
    EXPECT_FALSE(summary.wasCancelled);
    EXPECT_EQ(summary.trashedItemPaths, (PurgeSummary::PathSet{notes, cache, tool}));
    EXPECT_EQ(namesIn(trash + "/files"), (std::vector<std::string>{"Cache", "Tool.AppImage", "notes.txt"}));
    EXPECT_TRUE(testing::exists(held));
    // Read once, on the worker; progress counts the purge's two items.
    EXPECT_EQ(workerReads, 1);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (PurgeProgress{2, 2}));

    EXPECT_EQ(collector.lastPurgeSummary(), summary);
    EXPECT_EQ(collector.lastPurgeOrigin(), CleanupOrigin::collector);
    EXPECT_EQ(stagedPaths(), std::vector<std::string>{held});
    EXPECT_EQ(sorted(mapped), sorted(summary.successfulPaths));
    EXPECT_EQ(log, (std::vector<std::string>{"result collector", "recorded collector", "maps 3", "storage", "ended"}));
    EXPECT_FALSE(r.progress().isRunning());
    EXPECT_FALSE(r.progress().progress());

    // Only applications: the purge gets nothing and reports (0, 0); nothing
    // removed, nothing to cut from the maps.
    reports.clear();
    log.clear();
    r.startCollectorCleanup(PurgeMode::permanent, {StagedItem(itemNode(held).setIsDirectory(true), {})});
    waitForBatches();
    EXPECT_EQ(reports.front(), (PurgeProgress{0, 0}));
    EXPECT_TRUE(testing::exists(held));
    EXPECT_EQ(log, (std::vector<std::string>{"result collector", "recorded collector", "storage", "ended"}));
}

// A free-up batch leaves applications and synthetic nodes out again, and
// takes the running applications the window read on the main thread.
TEST_F(CleanupRunTest, AFreeUpBatchPurgesOnlyWhatAFreeUpMayRemove)
{
    const std::string inside = temp.write("work/Held.app/data.bin", "data");
    const std::string held = temp.file("work/Held.app");
    const std::string old = temp.write("work/old.log", std::string(3000, 'o'));
    const std::string tool = app("Tool.AppImage");
    const DiskNode synthetic("::hidden", "::hidden", "/");
    int refreshes = 0;
    CleanupRun& r = make([&]() -> std::optional<std::unordered_set<std::string>> {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        ++refreshes;
        return std::unordered_set<std::string>{held};
    });

    const std::vector<DiskNode> request{itemNode(inside, 4), itemNode(tool), itemNode(old, 3000), synthetic,
                                        itemNode(held).setIsDirectory(true)};
    EXPECT_EQ(testing::pathsOf(CleanupRun::freeUpBatchNodes(request)), (std::vector<std::string>{inside, old}));

    std::vector<StagedItem> items;
    for (const DiskNode& node : request) items.emplace_back(node, Date{});
    r.startFreeUp(PurgeMode::permanent, std::move(items));
    waitForBatches();

    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(workerReads, 0);
    ASSERT_EQ(arrived.size(), 1u);
    const PurgeSummary& summary = arrived.front();
    EXPECT_EQ(summary.successfulPaths, std::vector<std::string>{old});
    ASSERT_EQ(summary.failedPaths.size(), 1u);
    EXPECT_NE(summary.failedPaths.at(inside).find("which is open"), std::string::npos) << summary.failedPaths.at(inside);
    EXPECT_FALSE(testing::exists(old));
    EXPECT_TRUE(testing::exists(inside));
    EXPECT_TRUE(testing::exists(tool));
    EXPECT_TRUE(namesIn(trash + "/files").empty());
    EXPECT_EQ(collector.lastPurgeOrigin(), CleanupOrigin::freeUpSpace);
    EXPECT_EQ(log, (std::vector<std::string>{"result freeUp", "recorded freeUp", "maps 1", "storage", "ended"}));
}

// The uninstall road: what the uninstaller refuses is exactly what the
// Applications screen is told before it offers to quit anything, and none
// of it is touched; an open application is refused for being open; the
// one that may go leaves with its launcher. One batch at a time.
TEST_F(CleanupRunTest, TheUninstallRoadRefusesWhatTheCheckBeforeQuittingNames)
{
    const std::string plain = app("Plain.AppImage");
    const std::string launcher =
        temp.write("home/applications/plain.desktop", "[Desktop Entry]\nExec=" + plain + "\n");
    launchers[plain] = {launcher};
    systemApp = app("System.AppImage");
    const std::string open = app("Open.AppImage");
    running = {open};
    CleanupRun& r = make();
    const std::vector<DiskNode> apps{itemNode(systemApp, 13), itemNode(open, 11), itemNode(plain, 14)};

    // The check the Applications screen makes before a quit.
    std::map<std::string, std::string> problems;
    for (const DiskNode& node : apps)
        if (std::optional<std::string> problem = uninstaller->removalProblem(node))
            problems.emplace(std::string(node.path()), *problem);
    EXPECT_EQ(problems, (std::map<std::string, std::string>{{systemApp, "It's part of the system and can't be removed."}}));

    int changes = 0;
    QObject::connect(&r, &CleanupRun::isUninstallingChanged, [&] { ++changes; });
    holdApps = true;
    std::vector<StagedItem> items;
    for (const DiskNode& node : apps) items.emplace_back(node, Date{});
    ASSERT_TRUE(r.startUninstall(PurgeMode::trash, items));
    EXPECT_TRUE(r.isUninstalling());
    EXPECT_FALSE(r.progress().isRunning());  // not the progress model's
    EXPECT_FALSE(r.startUninstall(PurgeMode::trash, items));
    holdApps = false;
    appGate.open();
    waitForBatches();

    EXPECT_FALSE(r.isUninstalling());
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(arrived.size(), 1u);
    const PurgeSummary& summary = arrived.front();
    EXPECT_EQ(summary.successfulPaths, std::vector<std::string>{plain});
    EXPECT_EQ(summary.failedPaths.at(systemApp), problems.at(systemApp));
    EXPECT_NE(summary.failedPaths.at(open).find("is open"), std::string::npos) << summary.failedPaths.at(open);
    EXPECT_EQ(summary.failedPaths.size(), 2u);
    EXPECT_EQ(summary.trashedItemPaths, (PurgeSummary::PathSet{plain, launcher}));
    EXPECT_TRUE(testing::exists(systemApp));
    EXPECT_TRUE(testing::exists(open));
    EXPECT_EQ(namesIn(trash + "/files"), (std::vector<std::string>{"Plain.AppImage", "plain.desktop"}));
    EXPECT_EQ(collector.lastPurgeOrigin(), CleanupOrigin::uninstall);
    EXPECT_EQ(log, (std::vector<std::string>{"result uninstall", "recorded uninstall", "maps 1", "storage", "ended"}));
}

// Stops: a Collector batch stopped with an item in hand finishes that item,
// leaves the rest and never reaches the uninstaller; an uninstall stopped
// while an application moves finishes it and cancels the next.
TEST_F(CleanupRunTest, AStopLeavesEverythingAfterTheItemInHand)
{
    const std::string one = temp.write("work/one", "1");
    const std::string two = temp.write("work/two", "2");
    const std::string tool = app("Tool.AppImage");
    hold(one, purgeGate);
    CleanupRun& r = make();
    const std::vector<StagedItem> items{stage(tool), stage(one), stage(two)};
    r.startCollectorCleanup(PurgeMode::permanent, items);
    purgeGate.waitForArrivals(1);
    r.progress().requestCancellation();
    EXPECT_TRUE(r.progress().cancellationRequested());
    purgeGate.open();
    waitForBatches();

    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_TRUE(arrived[0].wasCancelled);
    EXPECT_EQ(arrived[0].successfulPaths, std::vector<std::string>{one});
    EXPECT_EQ(arrived[0].remainingPaths, (std::vector<std::string>{two, tool}));
    EXPECT_TRUE(testing::exists(tool));
    EXPECT_EQ(stagedPaths(), (std::vector<std::string>{tool, two}));
    EXPECT_FALSE(r.progress().cancellationRequested());

    // The uninstall, stopped while its first application moves.
    const std::string second = app("Second.AppImage");
    arrived.clear();
    holdApps = true;
    appGate.close();
    int changes = 0;
    QObject::connect(&r, &CleanupRun::isUninstallingChanged, [&] { ++changes; });
    ASSERT_TRUE(r.startUninstall(PurgeMode::trash, {StagedItem(itemNode(tool), {}), StagedItem(itemNode(second), {})}));
    appGate.waitForArrivals(1);
    EXPECT_FALSE(r.uninstallStopRequested());
    r.stopUninstall();
    EXPECT_TRUE(r.uninstallStopRequested());
    EXPECT_EQ(changes, 2);  // started, asked to stop
    holdApps = false;
    appGate.open();
    waitForBatches();
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].successfulPaths, std::vector<std::string>{tool});
    EXPECT_EQ(arrived[0].failedPaths,
              (PurgeSummary::PathMap{{second, std::string(AppUninstaller::cancelledSentence)}}));
    EXPECT_TRUE(testing::exists(second));
    EXPECT_FALSE(r.uninstallStopRequested());
    // Nothing runs: asking again changes nothing.
    r.stopUninstall();
    EXPECT_EQ(changes, 3);
}

// A batch started while another runs stops the older one after its item in
// hand. The older result, arriving while the newer batch runs, is not the
// run's: no sheet closes and the newer progress stays; what it did is
// recorded, and what it removed leaves the Collector and the maps.
TEST_F(CleanupRunTest, AResultArrivingAfterANewerBatchStartedIsNotShown)
{
    const std::string first = temp.write("work/first", "1");
    const std::string later = temp.write("work/later", "3");
    const std::string second = temp.write("work/second", "2");
    hold(first, purgeGate);
    hold(second, secondGate);
    CleanupRun& r = make();
    const std::vector<StagedItem> older{stage(first), stage(later)};
    const StagedItem newer = stage(second);
    r.startCollectorCleanup(PurgeMode::permanent, older);
    purgeGate.waitForArrivals(1);
    const std::optional<CleanupProgressModel::BatchId> olderBatch = r.progress().currentBatch();
    r.startFreeUp(PurgeMode::permanent, {newer});
    EXPECT_NE(r.progress().currentBatch(), olderBatch);
    EXPECT_EQ(r.runningBatches(), 2);
    secondGate.waitForArrivals(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.progress().progress() == PurgeProgress{0, 1}; }, 30'000));

    // The older batch returns while the newer one is held.
    purgeGate.open();
    waitForBatches(1);
    EXPECT_TRUE(arrived.empty());
    ASSERT_TRUE(collector.lastPurgeSummary());
    EXPECT_EQ(collector.lastPurgeSummary()->successfulPaths, std::vector<std::string>{first});
    EXPECT_EQ(collector.lastPurgeOrigin(), CleanupOrigin::collector);
    EXPECT_TRUE(r.progress().isRunning());
    EXPECT_EQ(r.progress().progress(), (PurgeProgress{0, 1}));
    // It removed its item in hand and stopped before the next.
    EXPECT_FALSE(testing::exists(first));
    EXPECT_TRUE(testing::exists(later));
    EXPECT_EQ(stagedPaths(), (std::vector<std::string>{later, second}));
    EXPECT_EQ(mapped, std::vector<std::string>{first});
    EXPECT_EQ(log, (std::vector<std::string>{"recorded collector", "maps 1", "storage", "ended"}));

    // The newer batch's result is the one shown and recorded.
    log.clear();
    secondGate.open();
    waitForBatches();
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].successfulPaths, std::vector<std::string>{second});
    EXPECT_EQ(collector.lastPurgeSummary(), arrived[0]);
    EXPECT_EQ(collector.lastPurgeOrigin(), CleanupOrigin::freeUpSpace);
    EXPECT_FALSE(r.progress().isRunning());
    EXPECT_EQ(stagedPaths(), std::vector<std::string>{later});
    EXPECT_EQ(log, (std::vector<std::string>{"result freeUp", "recorded freeUp", "maps 1", "storage", "ended"}));
}

}  // namespace
}  // namespace brackwyn
