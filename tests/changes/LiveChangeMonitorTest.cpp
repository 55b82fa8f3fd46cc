#include "changes/LiveChangeMonitor.h"

#include "changes/IncrementalUpdater.h"
#include "platform/InotifyWatcher.h"
#include "support/TempDir.h"
#include "UpdaterTestSupport.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>
#include <future>
#include <mutex>

using namespace brackwyn;
using namespace brackwyn::testing;
using namespace std::chrono_literals;
using platform::ChangeHistory::Event;
namespace Flags = platform::ChangeHistory::EventFlags;

namespace {

constexpr std::uint64_t kSecond = 1'000'000'000ULL;

struct Received {
    PathSet changed;
    PathSet recursive;
    std::uint64_t eventID = 0;
};

class MonitorTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string root = dir.path();
    std::shared_ptr<platform::SerialQueue> queue = std::make_shared<platform::SerialQueue>("test.monitor");
    platform::ManualScheduler timers;
    platform::WakeNotifier wake;
    std::unique_ptr<LiveChangeMonitor> monitor;

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Received> batches;
    std::vector<std::string> outdated;
    std::vector<std::string> unavailable;
    std::vector<LiveChangeMonitor::Overflow> overflows;
    // When set, each batch is applied to this store before it is finished.
    std::shared_ptr<ScanStore> applyTo;

    void make(std::optional<std::int64_t> watchLimit = std::nullopt, std::vector<std::string> exclusions = {})
    {
        monitor = std::make_unique<LiveChangeMonitor>(queue, std::move(exclusions), 1.0, 2.0,
                                                      LiveChangeMonitor::Environment{&timers, &wake, watchLimit});
    }

    LiveChangeMonitor::Handlers handlers()
    {
        LiveChangeMonitor::Handlers h;
        h.onBatch = [this](PathSet changed, PathSet recursive, std::uint64_t id, std::function<void()> finished) {
            if (applyTo) {
                const auto result = IncrementalUpdater()
                                        .apply(changed, recursive, id, applyTo, 0, ScanContext::background, false)
                                        .get();
                EXPECT_TRUE(result.has_value());
            }
            {
                std::lock_guard lock(mutex);
                batches.push_back({std::move(changed), std::move(recursive), id});
            }
            arrived.notify_all();
            finished();
        };
        h.onOutdated = [this](const std::string& reason) { outdated.push_back(reason); };
        h.onUnavailable = [this](const std::string& reason) { unavailable.push_back(reason); };
        h.onOverflow = [this](LiveChangeMonitor::Overflow lost) { overflows.push_back(std::move(lost)); };
        return h;
    }

    // Starts on a map of `root` scanned now; changes older than the start
    // are not reported.
    std::shared_ptr<ScanStore> startWatching(std::optional<std::uint64_t> since = std::nullopt)
    {
        auto store = scanFolder(root);
        if (!monitor) make();
        monitor->start({root}, since.value_or(platform::ChangeHistory::currentEventID() + kSecond), store,
                       handlers());
        (void)monitor->status();
        return store;
    }

    // Lets every flush, batch and batch completion run.
    void settle()
    {
        queue->sync([] {});
        QThreadPool::globalInstance()->waitForDone();
        queue->sync([] {});
    }

    // The flush timer fires once.
    void flushByTimer()
    {
        timers.advance(2000ms);
        settle();
    }

    std::size_t batchCount()
    {
        std::lock_guard lock(mutex);
        return batches.size();
    }

    Received lastBatch()
    {
        std::lock_guard lock(mutex);
        return batches.empty() ? Received{} : batches.back();
    }

    std::string p(const std::string& relative) const { return relative.empty() ? root : root + "/" + relative; }
};

void append(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::app);
    out << text;
}

}  // namespace

TEST_F(MonitorTest, WritesAreReportedOnceForTheirFolderPerFlush)
{
    dir.write("a/f.txt", "1");
    dir.mkdir("b");
    auto store = startWatching();
    const auto status = monitor->status();
    EXPECT_TRUE(status.isRunning);
    EXPECT_EQ(status.watchCount, 3u);

    applyTo = store;
    for (int i = 0; i < 20; ++i) append(dir.file("a/f.txt"), std::string(1000, 'x'));
    dir.write("a/g.txt", "new");
    flushByTimer();
    ASSERT_EQ(batchCount(), 1u);
    EXPECT_EQ(lastBatch().changed, PathSet{p("a")});
    EXPECT_TRUE(lastBatch().recursive.empty());
    expectSameAsFreshScan(*store, root);

    // Nothing new: the next flush sends nothing.
    flushByTimer();
    EXPECT_EQ(batchCount(), 1u);
    EXPECT_TRUE(outdated.empty());
    EXPECT_TRUE(unavailable.empty());
}

TEST_F(MonitorTest, AQuietMapLetsTheFlushTimerRestUntilTheNextChange)
{
    dir.write("a/f.txt", "1");
    auto store = startWatching();
    applyTo = store;
    // Read on the queue, where a notification wakes the timer.
    const auto timersPending = [&] {
        std::size_t n = 0;
        queue->sync([&] { n = timers.pendingCount(); });
        return n;
    };

    // A few flushes find nothing, then no timer is left to wake the process.
    for (int i = 0; i < LiveChangeMonitor::idleFlushesBeforeRest; ++i) {
        ASSERT_EQ(timersPending(), 1u);
        flushByTimer();
    }
    flushByTimer();
    EXPECT_EQ(timersPending(), 0u);
    EXPECT_EQ(batchCount(), 0u);

    // The next change wakes it and arrives at its flush.
    dir.write("a/g.txt", "new");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (timersPending() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(timersPending(), 1u);
    flushByTimer();
    ASSERT_EQ(batchCount(), 1u);
    EXPECT_EQ(lastBatch().changed, PathSet{p("a")});
    expectSameAsFreshScan(*store, root);
    // Ticking again until the next quiet spell.
    EXPECT_EQ(timersPending(), 1u);
}

TEST_F(MonitorTest, NewFolderTreesAreWatchedAndReported)
{
    dir.mkdir("a");
    auto store = startWatching();
    applyTo = store;
    std::filesystem::create_directories(dir.file("n/b/c"));
    flushByTimer();
    ASSERT_EQ(batchCount(), 1u);
    // The folder above, and the new folder and each one found in it.
    EXPECT_EQ(lastBatch().changed, (PathSet{p(""), p("n"), p("n/b"), p("n/b/c")}));
    EXPECT_EQ(monitor->status().watchCount, 5u);

    dir.write("n/b/c/deep.txt", std::string(5000, 'd'));
    flushByTimer();
    ASSERT_EQ(batchCount(), 2u);
    EXPECT_EQ(lastBatch().changed, PathSet{p("n/b/c")});
    expectSameAsFreshScan(*store, root);
}

TEST_F(MonitorTest, RenamedFoldersAreFollowed)
{
    dir.write("a/inner/f.txt", "f");
    dir.write("b/g.txt", "g");
    TempDir elsewhere;
    auto store = startWatching();
    applyTo = store;

    ASSERT_EQ(::rename(dir.file("a").c_str(), dir.file("z").c_str()), 0);
    flushByTimer();
    ASSERT_EQ(batchCount(), 1u);
    EXPECT_EQ(lastBatch().changed, (PathSet{p(""), p("z"), p("z/inner")}));
    EXPECT_EQ(monitor->status().watchCount, 4u);

    // Events inside it now carry the new name.
    dir.write("z/inner/h.txt", "h");
    flushByTimer();
    EXPECT_EQ(lastBatch().changed, PathSet{p("z/inner")});

    // A folder moved out of the map is no longer watched.
    ASSERT_EQ(::rename(dir.file("b").c_str(), elsewhere.file("b").c_str()), 0);
    flushByTimer();
    EXPECT_EQ(lastBatch().changed, PathSet{p("")});
    EXPECT_EQ(monitor->status().watchCount, 3u);
    const std::size_t before = batchCount();
    append(elsewhere.file("b/g.txt"), "outside");
    flushByTimer();
    EXPECT_EQ(batchCount(), before);
    expectSameAsFreshScan(*store, root);
}

TEST_F(MonitorTest, PauseFlushAndWake)
{
    dir.write("a/f.txt", "1");
    auto store = startWatching();

    // A wake flushes at once instead of waiting for the timer.
    append(dir.file("a/f.txt"), "2");
    wake.post();
    settle();
    ASSERT_EQ(batchCount(), 1u);
    EXPECT_EQ(lastBatch().changed, PathSet{p("a")});

    // Paused: the watches are freed and nothing is collected or sent.
    monitor->pause();
    auto status = monitor->status();
    EXPECT_TRUE(status.isPaused);
    EXPECT_EQ(status.watchCount, 0u);
    append(dir.file("a/f.txt"), "3");
    wake.post();
    flushByTimer();
    EXPECT_EQ(batchCount(), 1u);

    // Started again, it watches from the new event on.
    const std::uint64_t since = platform::ChangeHistory::currentEventID() + kSecond;
    monitor->start({root}, since, store, handlers());
    status = monitor->status();
    EXPECT_FALSE(status.isPaused);
    EXPECT_EQ(status.watchCount, 2u);
    dir.write("b.txt", "b");
    flushByTimer();
    ASSERT_EQ(batchCount(), 2u);
    EXPECT_EQ(lastBatch().changed, PathSet{p("")});
    EXPECT_EQ(lastBatch().eventID, since);
}

TEST_F(MonitorTest, ABatchInProgressHoldsTheNextOne)
{
    dir.write("a/f.txt", "1");
    startWatching();
    std::function<void()> finishLater;
    std::mutex held;
    LiveChangeMonitor::Handlers h = handlers();
    h.onBatch = [&](PathSet changed, PathSet recursive, std::uint64_t id, std::function<void()> finished) {
        std::lock_guard lock(held);
        batches.push_back({std::move(changed), std::move(recursive), id});
        finishLater = std::move(finished);
    };
    monitor->start({root}, platform::ChangeHistory::currentEventID() + kSecond, scanFolder(root), h);
    (void)monitor->status();  // the start has run: its flush timer is set
    append(dir.file("a/f.txt"), "2");
    flushByTimer();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_TRUE(monitor->status().isApplyingBatch);

    dir.write("c.txt", "c");
    flushByTimer();
    EXPECT_EQ(batches.size(), 1u);  // waits for the batch in progress

    finishLater();
    finishLater();  // a second call changes nothing
    settle();
    flushByTimer();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches.back().changed, PathSet{p("")});
}

TEST_F(MonitorTest, EventsBecomeFoldersByTheRules)
{
    make(std::nullopt, {"/data/app", "/data/x/"});
    monitor->start({}, 10, nullptr, handlers());
    auto status = monitor->status();
    EXPECT_FALSE(status.isRunning);  // no roots: nothing watched

    queue->sync([&] {
        monitor->handleEvents({
            {"/home/a/b.txt", 0, 20},
            {"/home/a/c", Flags::itemIsDir, 21},
            {"/home/r", Flags::rootChanged, 22},
            {"/home/m", Flags::mustScanSubDirs, 23},
            {"/run/user/1/x", 0, 24},
            {"/data/app/f", 0, 25},
            {"/data/app", Flags::itemIsDir, 26},
            {"/data/x/y/z", 0, 27},
            {"/data/apple/f", 0, 28},
            {"top.txt", 0, 29},
        });
    });
    flushByTimer();
    ASSERT_EQ(batchCount(), 1u);
    EXPECT_EQ(lastBatch().changed, (PathSet{"/home/a", "/home/a/c", "/data/apple"}));
    EXPECT_EQ(lastBatch().recursive, (PathSet{"/home/r", "/home/m"}));
    EXPECT_EQ(lastBatch().eventID, 29u);

    // Lost events: what was gathered goes with the loss, the rest of the
    // delivery is ignored, and nothing more is sent until the next start.
    queue->sync([&] {
        monitor->handleEvents({{"/home/b/x", 0, 30}, {"/home/s", Flags::mustScanSubDirs, 31}});
        monitor->handleEvents({{"", Flags::kernelDropped, 40}, {"/home/late/f", 0, 41}});
    });
    ASSERT_EQ(overflows.size(), 1u);
    EXPECT_EQ(overflows[0].changed, PathSet{"/home/b"});
    EXPECT_EQ(overflows[0].recursive, PathSet{"/home/s"});
    EXPECT_EQ(monitor->status().lastEventID, 40u);
    EXPECT_TRUE(outdated.empty());
    flushByTimer();
    EXPECT_EQ(batchCount(), 1u);
}

// The kernel's queue overflows while the monitor is busy: the monitor stops
// watching and hands over what it gathered, with a moment before the first
// change it may have lost.
TEST_F(MonitorTest, LostNotificationsFromTheKernelHandOverWhatWasGatheredAndWhenTheLossCouldBegin)
{
    const auto queued = [] {
        std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
        std::int64_t n = 0;
        in >> n;
        return n;
    }();
    if (queued <= 0 || queued > 65536) GTEST_SKIP() << "the kernel queue is too long to fill here (" << queued << ")";
    dir.mkdir("a");
    const std::uint64_t started = platform::ChangeHistory::currentEventID();
    startWatching();
    // Hold the monitor's queue while more changes happen than the kernel
    // keeps for it. The changes start only once the hold runs: a read
    // already under way would otherwise drain the kernel's queue as it fills.
    std::mutex gate;
    std::unique_lock hold(gate);
    std::promise<void> holding;
    queue->async([&] {
        holding.set_value();
        std::lock_guard wait(gate);
    });
    holding.get_future().wait();
    const std::uint64_t flooded = platform::ChangeHistory::currentEventID();
    for (std::int64_t i = 0; i <= queued; ++i) {
        const std::string path = dir.file("a/f" + std::to_string(i));
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    hold.unlock();
    flushByTimer();
    ASSERT_EQ(overflows.size(), 1u);
    EXPECT_GE(overflows[0].since, started);
    EXPECT_LE(overflows[0].since, flooded);
    EXPECT_EQ(overflows[0].changed, PathSet{p("a")});
    EXPECT_EQ(batchCount(), 0u);
    EXPECT_FALSE(monitor->status().isRunning);
    EXPECT_EQ(monitor->status().watchCount, 0u);
}

TEST_F(MonitorTest, AMapLargerThanTheBudgetIsNotWatchedAtAll)
{
    dir.mkdir("a");
    dir.mkdir("b");
    make(4);  // budget 2, the map has 3 folders
    startWatching();
    auto status = monitor->status();
    EXPECT_FALSE(status.isRunning);
    EXPECT_EQ(status.watchCount, 0u);
    EXPECT_EQ(status.watchBudget, 2);
    ASSERT_EQ(unavailable.size(), 1u);
    EXPECT_EQ(unavailable[0], LiveChangeMonitor::message(LiveChangeMonitor::Unavailability::tooManyFolders));
    EXPECT_EQ(unavailable[0], "This map has more folders than Linux lets Brackwyn watch for changes, so it isn't "
                              "kept up to date. Rescan to update it.");
    dir.write("a/f.txt", "f");
    flushByTimer();
    EXPECT_EQ(batchCount(), 0u);
}

TEST_F(MonitorTest, GrowingPastTheBudgetDropsEveryWatch)
{
    dir.mkdir("a");
    make(8);  // budget 4
    startWatching();
    EXPECT_EQ(monitor->status().watchCount, 2u);
    std::filesystem::create_directories(dir.file("n/m/o"));
    flushByTimer();
    const auto status = monitor->status();
    EXPECT_FALSE(status.isRunning);
    EXPECT_EQ(status.watchCount, 0u);
    ASSERT_EQ(unavailable.size(), 1u);
    EXPECT_EQ(unavailable[0], LiveChangeMonitor::message(LiveChangeMonitor::Unavailability::tooManyFolders));
}

TEST_F(MonitorTest, ChangesMadeWhileTheScanRanAreCaughtAtStart)
{
    dir.write("a/f.txt", "1");
    dir.mkdir("b");
    auto store = scanFolder(root);
    // The map's event lies just after the change times of what existed
    // (file systems stamp them from a coarse clock, less than a second off);
    // then an entry changes before the monitor starts.
    const auto changeTime = [](const std::string& path) {
        struct statx stx {};
        EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_CTIME, &stx), 0);
        return static_cast<std::uint64_t>(stx.stx_ctime.tv_sec) * kSecond + stx.stx_ctime.tv_nsec;
    };
    const std::uint64_t newest = std::max({changeTime(root), changeTime(dir.file("a")), changeTime(dir.file("b"))});
    const std::uint64_t mapEvent = newest + kSecond + 1;
    for (int i = 0; changeTime(dir.file("a")) <= newest; ++i) dir.write("a/late" + std::to_string(i), "late");
    make();
    monitor->start({root}, mapEvent, store, handlers());
    (void)monitor->status();
    flushByTimer();
    ASSERT_EQ(batchCount(), 1u);
    EXPECT_EQ(lastBatch().changed, PathSet{p("a")});
}

// A build writes thousands of times into a few folders: each folder is
// named once per batch, whatever the number of notifications, and the
// next batch names it again when it changes again.
TEST_F(MonitorTest, ManyNotificationsOfOneFolderNameItOncePerBatch)
{
    dir.write("a/f.txt", "1");
    dir.mkdir("b");
    for (int i = 0; i < 40; ++i) dir.mkdir("c" + std::to_string(i));
    auto store = startWatching();
    applyTo = store;
    for (int i = 0; i < 300; ++i) dir.write("a/obj" + std::to_string(i) + ".o", std::string(100, 'o'));
    dir.write("b/g.txt", "g");
    flushByTimer();
    ASSERT_EQ(batchCount(), 1u);
    EXPECT_EQ(lastBatch().changed, (PathSet{p("a"), p("b")}));
    auto status = monitor->status();
    EXPECT_GE(status.notifications, 600u);  // a creation and a close each, at least
    EXPECT_EQ(status.namedChanges, 2u);

    dir.write("a/obj0.o", "again");
    flushByTimer();
    ASSERT_EQ(batchCount(), 2u);
    EXPECT_EQ(lastBatch().changed, PathSet{p("a")});
    EXPECT_EQ(monitor->status().namedChanges, 3u);
    expectSameAsFreshScan(*store, root);
}

// A few notifications are read as they come. After a busy read the
// kernel's queue is left alone for a moment: what comes meanwhile is read
// in one go when the pause ends (or at the flush), not as it arrives.
TEST_F(MonitorTest, NotificationsAfterABusyReadWaitForThePauseToEnd)
{
    dir.mkdir("a");
    auto store = startWatching();
    applyTo = store;
    const auto reads = [&] { return monitor->status().reads; };
    const auto readsPass = [&](std::uint64_t n) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (reads() <= n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        return reads() > n;
    };
    dir.write("a/first", "1");
    ASSERT_TRUE(readsPass(0));
    std::this_thread::sleep_for(50ms);
    queue->sync([] {});
    const std::uint64_t afterFirst = reads();
    dir.write("a/second", "2");
    ASSERT_TRUE(readsPass(afterFirst));  // no pause after a read of a few

    // A busy read: made while the queue is held, read at once as it goes.
    const std::uint64_t beforeBusy = reads();
    std::mutex gate;
    std::unique_lock hold(gate);
    std::promise<void> holding;
    queue->async([&] {
        holding.set_value();
        std::lock_guard wait(gate);
    });
    holding.get_future().wait();
    for (int i = 0; i < 100; ++i) dir.write("a/busy" + std::to_string(i), "b");
    hold.unlock();
    ASSERT_TRUE(readsPass(beforeBusy));
    queue->sync([] {});
    const std::uint64_t afterBusy = reads();

    for (int i = 0; i < 200; ++i) dir.write("a/more" + std::to_string(i), "m");
    std::this_thread::sleep_for(100ms);
    queue->sync([] {});
    EXPECT_EQ(reads(), afterBusy);

    const std::uint64_t before = monitor->status().notifications;
    timers.advance(LiveChangeMonitor::readPause);
    EXPECT_TRUE(readsPass(afterBusy));
    queue->sync([] {});
    EXPECT_GE(monitor->status().notifications - before, 400u);
    flushByTimer();
    ASSERT_EQ(batchCount(), 1u);
    EXPECT_EQ(lastBatch().changed, PathSet{p("a")});
    expectSameAsFreshScan(*store, root);
}

// A folder left out of the watch on purpose (the application's own data)
// is read when the monitor is told it changed, in the next batch, whole;
// a paused monitor takes no such word.
TEST_F(MonitorTest, AChangeNoWatchSeesGoesWithTheNextBatchWhenTold)
{
    dir.write("data/cache/f", "f");
    dir.mkdir("a");
    make(std::nullopt, {p("data")});
    auto store = startWatching();
    applyTo = store;
    dir.write("data/cache/g", std::string(9000, 'g'));
    flushByTimer();
    EXPECT_EQ(batchCount(), 0u);

    monitor->noteChanged(p("data"), true);
    monitor->noteChanged(root, false);
    flushByTimer();
    ASSERT_EQ(batchCount(), 1u);
    EXPECT_EQ(lastBatch().recursive, PathSet{p("data")});
    EXPECT_EQ(lastBatch().changed, PathSet{root});
    expectSameAsFreshScan(*store, root);

    monitor->pause();
    monitor->noteChanged(p("data"), true);
    flushByTimer();
    EXPECT_EQ(batchCount(), 1u);
}

TEST_F(MonitorTest, ExcludedFoldersAreNeitherWatchedNorReported)
{
    dir.write("data/cache/f", "f");
    dir.write("a/g", "g");
    make(std::nullopt, {p("data")});
    startWatching();
    EXPECT_EQ(monitor->status().watchCount, 2u);  // the root and a
    append(dir.file("data/cache/f"), "more");
    std::filesystem::create_directories(dir.file("data/new/deeper"));
    flushByTimer();
    EXPECT_EQ(batchCount(), 0u);
    EXPECT_EQ(monitor->status().watchCount, 2u);
    dir.write("a/h", "h");
    flushByTimer();
    ASSERT_EQ(batchCount(), 1u);
    EXPECT_EQ(lastBatch().changed, PathSet{p("a")});
}

TEST_F(MonitorTest, TheRootGoingAwayIsReadWhole)
{
    dir.write("m/a/f", "f");
    root = dir.file("m");
    startWatching();
    std::filesystem::remove_all(root);
    flushByTimer();
    ASSERT_GE(batchCount(), 1u);
    EXPECT_TRUE(lastBatch().recursive.contains(root));
    monitor->stop();
    EXPECT_FALSE(monitor->status().isRunning);
}

// A new folder appears in a watched one while a folder above the map's root
// is swapped for a link to a decoy of the same shape outside. Reached by its
// path, the new folder would be the decoy's, and a watch outside the map
// would report the decoy's changes as the map's (no watched folder sees the
// swap). Reached through the watched folder's own identity, the swapped path
// is seen for what it is: nothing outside the map is watched, and the
// folder is read again whole.
TEST_F(MonitorTest, NoWatchLandsOutsideTheMapThroughAFolderSwappedForALink)
{
    dir.write("holder/maproot/w/keep.txt", "k");
    root = dir.file("holder/maproot");
    TempDir outside;
    outside.write("decoy/maproot/w/n/decoy.txt", "d");
    auto store = startWatching();
    ASSERT_EQ(monitor->status().watchCount, 2u);

    // The monitor's queue is held while the tree changes, so that it meets
    // the new folder only after the swap.
    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    queue->async([held] { held.wait(); });
    ASSERT_TRUE(std::filesystem::create_directory(p("w/n")));
    ASSERT_EQ(::rename(dir.file("holder").c_str(), outside.file("moved-holder").c_str()), 0);
    ASSERT_EQ(::symlink(outside.file("decoy").c_str(), dir.file("holder").c_str()), 0);
    release.set_value();
    flushByTimer();
    ASSERT_EQ(batchCount(), 1u);
    EXPECT_TRUE(lastBatch().recursive.contains(p("w"))) << "the folder is read again whole";
    EXPECT_EQ(monitor->status().watchCount, 1u) << "only the root's watch is left";

    outside.write("decoy/maproot/w/n/later.txt", "later");
    outside.write("decoy/maproot/w/later.txt", "later");
    flushByTimer();
    EXPECT_EQ(batchCount(), 1u) << "a change outside the map was reported as the map's";
}

// A folder of the map replaced by another folder under the same name after
// the scan is not watched as if it were the map's: its parent is read again.
TEST_F(MonitorTest, AFolderReplacedSinceTheScanIsNotWatchedAsTheMapsOwn)
{
    dir.write("top/a/f.txt", "f");
    dir.write("other/g.txt", "g");
    auto store = scanFolder(root);
    std::filesystem::remove_all(dir.file("top/a"));
    ASSERT_EQ(::rename(dir.file("other").c_str(), dir.file("top/a").c_str()), 0);
    make();
    monitor->start({root}, platform::ChangeHistory::currentEventID() + kSecond, store, handlers());
    // root and top only: "top/a" is not the folder the map holds, and the
    // map's "other" is gone.
    EXPECT_EQ(monitor->status().watchCount, 2u);
    flushByTimer();
    ASSERT_EQ(batchCount(), 1u);
    EXPECT_EQ(lastBatch().changed, (PathSet{p(""), p("top")}));
}
