// The launch road over real saves: a map of a real folder tree saved into a
// temporary data folder by one persistence coordinator and restored by the
// next, as at the next launch; the change history is Linux's own (none) or
// a scripted one behind the real journal.

#include "SessionTestSupport.h"

#include "changes/UpdaterTestSupport.h"
#include "persistence/TreeFileReader.h"
#include "session/LaunchCoordinator.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <thread>

using namespace brackwyn;
using namespace brackwyn::testing;
using LaunchState = LaunchCoordinator::LaunchState;

namespace {

constexpr const char* savedBuild = "6.1.0-18-amd64";

// A history that delivers the given events, then says it is done.
class ScriptedHistory final : public platform::ChangeHistory::ReplaySource {
public:
    explicit ScriptedHistory(std::shared_ptr<platform::SerialQueue> queue) : queue_(std::move(queue)) {}

    class Stream final : public platform::ChangeHistory::ReplayStream {
    public:
        Stream(std::shared_ptr<platform::SerialQueue> queue, Deliver deliver, std::vector<std::string> paths)
            : queue_(std::move(queue)), deliver_(std::move(deliver)), paths_(std::move(paths))
        {
        }
        bool start() override
        {
            platform::ChangeHistory::EventBatch batch;
            batch.paths.emplace();
            for (const auto& p : paths_) {
                batch.paths->push_back(p);
                batch.flags.push_back(platform::ChangeHistory::EventFlags::itemIsDir);
            }
            batch.paths->push_back("/");
            batch.flags.push_back(platform::ChangeHistory::EventFlags::historyDone);
            batch.count = batch.paths->size();
            queue_->async([deliver = deliver_, batch] { deliver(batch); });
            return true;
        }

    private:
        std::shared_ptr<platform::SerialQueue> queue_;
        Deliver deliver_;
        std::vector<std::string> paths_;
    };

    std::unique_ptr<platform::ChangeHistory::ReplayStream> create(const std::vector<std::string>& paths,
                                                                  std::uint64_t, double, std::uint32_t,
                                                                  Deliver deliver) override
    {
        opened.push_back(paths);
        return std::make_unique<Stream>(queue_, std::move(deliver), changed);
    }

    std::vector<std::string> changed;
    std::vector<std::vector<std::string>> opened;

private:
    std::shared_ptr<platform::SerialQueue> queue_;
};

}  // namespace

class LaunchTest : public SessionTest {
protected:
    void SetUp() override
    {
        tree.write("a/one.bin", std::string(8192, 'a'));
        tree.write("c/two.bin", std::string(4096, 'c'));
        defaults.setBool("hasCompletedScan", true);
    }
    void TearDown() override
    {
        launch.reset();
        session.reset();
    }

    PersistenceEnvironment persistenceEnvironment()
    {
        PersistenceEnvironment e;
        e.clock = &dataClock;
        e.osBuild = [] { return std::optional<std::string>(savedBuild); };
        return e;
    }

    std::unique_ptr<PersistenceCoordinator> openData()
    {
        return std::make_unique<PersistenceCoordinator>(std::make_shared<DataDirectory>(data.file("data"), dataClock),
                                                        persistenceEnvironment());
    }

    // A save of the real tree, made by a launch before this one; the map is
    // current to `eventID` (an event identifier: real-time nanoseconds).
    void saveEarlier(std::string rootPath = {}, std::uint64_t eventID = 77)
    {
        auto earlier = openData();
        (void)earlier->restoreAtLaunch().get();  // takes the data folder
        auto store = scanFolder(tree.path());
        FinishedScanFacts facts;
        facts.rootName = "tree";
        facts.targetPath = tree.path();
        facts.totalBytes = store->rootTotalBytes();
        facts.fileCount = store->rootFileCount();
        facts.eventID = eventID;
        facts.elapsedSeconds = 9;
        const auto saved = earlier
                               ->save(store->tree(), true, rootPath.empty() ? tree.path() : rootPath, facts, 1,
                                      QUuid::createUuid(), ScanSession::placeholderVolumeUUID(), VolumeRole::startup,
                                      true)
                               .get();
        ASSERT_TRUE(saved.has_value()) << describe(saved.error());
    }

    // The session and coordinator of this launch, `age` after the save.
    void openLaunch(std::chrono::seconds age, std::shared_ptr<ChangeJournal> journal = nullptr)
    {
        scheduler.manualClock().setNow(savedAt() + age);
        coordinator = openData();
        persistence = coordinator.get();
        session = make();
        launch = makeCoordinator(std::move(journal));
    }

    // When the saved map was written, from its header; now when none is.
    Date savedAt()
    {
        const auto header = TreeFileReader().readHeader(DataDirectory(data.file("data"), dataClock).currentTreePath());
        if (!header) return dataClock.now();
        return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(header->lastUpdatedAt)));
    }

    std::unique_ptr<LaunchCoordinator> makeCoordinator(std::shared_ptr<ChangeJournal> journal = nullptr)
    {
        LaunchCoordinatorEnvironment environment;
        environment.clock = &scheduler.clock();
        environment.recordEvent = [this](const CrashReportEvent& e) { events.push_back(e.name()); };
        environment.remembersLastScan = [this] { return remembers; };
        if (currentEventID) environment.currentEventID = currentEventID;
        if (launchClock) environment.clock = launchClock;
        auto made = std::make_unique<LaunchCoordinator>(*session, std::move(journal), nullptr,
                                                        [this] { return build; }, defaults, environment);
        QObject::connect(made.get(), &LaunchCoordinator::stateChanged,
                         [this, raw = made.get()] { states.push_back(raw->state()); });
        return made;
    }

    std::shared_ptr<ChangeJournal> scriptedJournal(std::vector<std::string> changed)
    {
        auto queue = std::make_shared<platform::SerialQueue>("test-journal");
        history = std::make_shared<ScriptedHistory>(queue);
        history->changed = std::move(changed);
        return std::make_shared<ChangeJournal>(queue, ChangeJournal::defaultMaxChangedDirs,
                                               ChangeJournalEnvironment{history, &journalTimers});
    }

    bool waitForFinal()
    {
        return QTest::qWaitFor(
            [&] {
                pool.waitForDone(10);
                const LaunchState& s = launch->state();
                return s.is<LaunchState::Idle>() || s.is<LaunchState::UpToDate>() || s.is<LaunchState::Outdated>() ||
                       s.is<LaunchState::CouldNotOpen>() || s.is<LaunchState::InterruptedFirstScan>();
            },
            30'000);
    }

    TempDir tree;
    TempDir data;
    platform::ManualClock dataClock;
    platform::ManualScheduler journalTimers;
    platform::UserDefaults defaults{QString::fromStdString(data.file("defaults.json"))};
    std::string build = savedBuild;
    std::unique_ptr<PersistenceCoordinator> coordinator;
    std::unique_ptr<LaunchCoordinator> launch;
    std::shared_ptr<ScriptedHistory> history;
    std::vector<LaunchState> states;
    std::vector<std::string> events;
    // Set: the current change-history identifier and the clock this
    // launch's coordinator reads.
    std::function<std::uint64_t()> currentEventID;
    const platform::Clock* launchClock = nullptr;
};

namespace {

// A clock for a coordinator whose folder checks take their time: every
// reading of its monotonic time is a minute and a second after the last.
class SlowSweepClock final : public platform::Clock {
public:
    explicit SlowSweepClock(const platform::Clock& wall) : wall_(wall) {}
    WallTime now() const override { return wall_.now(); }
    Monotonic monotonicNow() const override { return Monotonic(std::chrono::seconds(61) * ++readings_); }

private:
    const platform::Clock& wall_;
    mutable std::atomic<int> readings_{0};
};

}  // namespace

// Linux keeps no change history, but each folder records when its entries
// last changed: a restored map is checked folder by folder, the folders
// changed since it was made are read again, and the map is monitored from
// then on. No notice: the map is current.
TEST_F(LaunchTest, ARestoredMapIsCaughtUpFromItsFoldersChangeTimesThenMonitored)
{
    // The tree is older than the map by more than the change times' margin.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    saveEarlier({}, platform::ChangeHistory::currentEventID());

    // Nothing changed since.
    openLaunch(std::chrono::hours(2));
    launch->start();
    EXPECT_EQ(launch->state(), LaunchState::restoring());
    launch->start();  // a second call finds the road running
    ASSERT_TRUE(waitForFinal());
    EXPECT_EQ(states, (std::vector<LaunchState>{LaunchState::restoring(), LaunchState::checkingForChanges(),
                                                LaunchState::upToDate(scheduler.clock().now())}));
    EXPECT_EQ(events, (std::vector<std::string>{"brackwyn.persistence.restore.started"}));
    const auto state = session->state(thisMac);
    ASSERT_TRUE(state && state->completeStore);
    EXPECT_EQ(state->completeStore->rootPath(), tree.path());
    EXPECT_EQ(state->completeSummary->fileCount, 2);
    EXPECT_EQ(session->monitoredTarget(), thisMac);
    EXPECT_FALSE(session->needsUserScan());
    EXPECT_FALSE(session->hasDeferredNotice());
    launch.reset();
    session.reset();
    coordinator.reset();

    // Then a folder gains a file, another is removed and a new one appears:
    // the next launch reads those folders again and no others.
    tree.write("c/three.bin", std::string(12288, 'n'));
    std::filesystem::remove_all(tree.file("a"));
    tree.write("d/four.bin", std::string(4096, 'd'));
    states.clear();
    openLaunch(std::chrono::hours(3));
    launch->start();
    ASSERT_TRUE(waitForFinal());
    EXPECT_EQ(launch->state(), LaunchState::upToDate(scheduler.clock().now()));
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[states.size() - 2], LaunchState::updating(2));  // the root and "c"
    EXPECT_EQ(session->monitoredTarget(), thisMac);
    EXPECT_FALSE(session->hasDeferredNotice());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pool.waitForDone(10);
            return session->state(thisMac)->completeSummary->fileCount == 3;
        },
        10'000));
    expectSameAsFreshScan(*session->state(thisMac)->completeStore, tree.path());

    // A second coordinator over the same persistence stops at the claim.
    auto second = makeCoordinator();
    events.clear();
    second->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->state() == LaunchState::idle(); }, 10'000));
    EXPECT_TRUE(events.empty());
}

// Only where the folders cannot be checked does the map end out of date,
// its notice held back while the map is young.
TEST_F(LaunchTest, AMapWhoseFoldersCannotBeCheckedEndsOutdatedWithTheNoticeHeldBack)
{
    saveEarlier();
    std::filesystem::rename(tree.path(), tree.path() + "-moved");
    openLaunch(std::chrono::hours(2));
    launch->start();
    ASSERT_TRUE(waitForFinal());
    std::filesystem::rename(tree.path() + "-moved", tree.path());

    const std::string message = "Saved scan from 2 hours ago \u00B7 Scan Now to update";
    EXPECT_EQ(states, (std::vector<LaunchState>{LaunchState::restoring(), LaunchState::checkingForChanges(),
                                                LaunchState::outdated(FullScanReason::historyUnavailable, message)}));
    EXPECT_EQ(session->stage(), ScanStage::completed(savedAt()));
    EXPECT_FALSE(session->needsUserScan());
    ASSERT_TRUE(session->hasDeferredNotice());
    scheduler.advance(std::chrono::hours(70));
    EXPECT_TRUE(session->needsUserScan());
    EXPECT_EQ(session->needsUserScanReason(),
              "Brackwyn couldn't check which folders changed since the last scan. Saved scan from 2 hours ago.");
    EXPECT_FALSE(session->monitoredTarget().has_value());
}

// Writing into a file changes no folder. A disk image that grew by 64 MB
// while the application was closed, in a folder whose entries stayed as
// they were, is measured again at the next launch: its folder is read
// again, the map shows what is there, and the saved map holds it too.
TEST_F(LaunchTest, AFileThatGrewInPlaceWhileClosedIsMeasuredAgainAtLaunch)
{
    tree.mkdir("vm");
    const std::string image = tree.file("vm/disk.img");
    appendBytes(image, 64 * MiB);
    // The map is made after the tree settled by more than the change times'
    // margin, and the history's clock has passed that moment at each launch.
    const std::uint64_t madeAt = platform::ChangeHistory::currentEventID() + 3'000'000'000ULL;
    currentEventID = [madeAt] { return std::max(madeAt, platform::ChangeHistory::currentEventID()); };
    saveEarlier({}, madeAt);
    const std::int64_t saved = allocated(image);
    ASSERT_GE(saved, 64 * MiB);
    appendBytes(image, 64 * MiB);
    const std::int64_t grown = allocated(image);
    ASSERT_GE(grown, 128 * MiB);

    openLaunch(std::chrono::hours(2));
    launch->start();
    ASSERT_TRUE(waitForFinal());
    EXPECT_EQ(states, (std::vector<LaunchState>{LaunchState::restoring(), LaunchState::checkingForChanges(),
                                                LaunchState::updating(1),
                                                LaunchState::upToDate(scheduler.clock().now())}));
    auto sizeInMap = [&] {
        const auto store = session->state(thisMac)->completeStore;
        return store->inspectTree([&](const ScanTree& t) -> std::int64_t {
            const auto id = t.nodeID(image, tree.path());
            return id ? t.rawSize(*id) : -1;
        });
    };
    EXPECT_EQ(sizeInMap(), grown);
    expectSameAsFreshScan(*session->state(thisMac)->completeStore, tree.path());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pool.waitForDone(10);
            return session->state(thisMac)->completeSummary->totalBytes ==
                   session->state(thisMac)->completeStore->rootTotalBytes();
        },
        10'000));
    EXPECT_EQ(session->monitoredTarget(), thisMac);
    EXPECT_FALSE(session->hasDeferredNotice());
    session->waitForPendingSaves().get();
    launch.reset();
    session.reset();
    coordinator.reset();

    // The next launch restores the grown file from the saved map and finds
    // nothing more to read.
    states.clear();
    openLaunch(std::chrono::hours(3));
    launch->start();
    ASSERT_TRUE(waitForFinal());
    EXPECT_EQ(states, (std::vector<LaunchState>{LaunchState::restoring(), LaunchState::checkingForChanges(),
                                                LaunchState::upToDate(scheduler.clock().now())}));
    EXPECT_EQ(sizeInMap(), grown);
}

// A small file grown in place and another whose date changed while the
// application was closed leave their folders' change times as they were:
// the launch measures every file of the map again and reads those folders,
// so the map is exact once the catch-up ends.
TEST_F(LaunchTest, FilesChangedInPlaceWhileClosedAreFoundAtLaunchWhateverTheirSize)
{
    tree.write("docs/report.txt", std::string(4096, 'r'));
    tree.write("docs/keep.txt", "k");
    const std::uint64_t madeAt = platform::ChangeHistory::currentEventID() + 3'000'000'000ULL;
    currentEventID = [madeAt] { return std::max(madeAt, platform::ChangeHistory::currentEventID()); };
    saveEarlier({}, madeAt);
    const int fd = ::open(tree.file("docs/report.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string more(500 * 1024, 'g');
    ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    ::close(fd);
    const timespec lastYear[2] = {{UTIME_OMIT, 0}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.file("c/two.bin").c_str(), lastYear, AT_SYMLINK_NOFOLLOW), 0);

    openLaunch(std::chrono::hours(2));
    launch->start();
    ASSERT_TRUE(waitForFinal());
    EXPECT_EQ(states, (std::vector<LaunchState>{LaunchState::restoring(), LaunchState::checkingForChanges(),
                                                LaunchState::updating(2),
                                                LaunchState::upToDate(scheduler.clock().now())}));
    expectSameAsFreshScan(*session->state(thisMac)->completeStore, tree.path());
}

// While the application was closed, a folder was renamed and files were
// made inside it a few levels down, where no change time under its old
// name shows them, and a file the map holds with one link got a second
// name elsewhere. The launch reads the renamed folder's subtree where the
// folder is now and pairs the link with the file it shares: the map is
// what a fresh scan finds, folder by folder, and so is the map the next
// launch opens from the save the catch-up made.
TEST_F(LaunchTest, ChangesInsideAFolderRenamedWhileClosedAndNewLinksAreReadAtLaunch)
{
    tree.write(".cache_f/yarn/v6/d1/pkg.tgz", std::string(40'000, 'p'));
    tree.write(".cache_f/yarn/v6/meta.json", "{}");
    tree.write("media/film.mkv", std::string(300'000, 'f'));
    tree.mkdir("backup");
    // The tree is older than the map by more than the change times' margin.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    saveEarlier({}, platform::ChangeHistory::currentEventID());

    std::filesystem::rename(tree.file(".cache_f"), tree.file(".cache"));
    tree.write(".cache/yarn/v6/d2/a.tgz", std::string(30'000, 'a'));
    tree.write(".cache/yarn/v6/d2/b.tgz", std::string(20'000, 'b'));
    tree.write(".cache/yarn/v6/d1/more.tgz", std::string(10'000, 'm'));
    ASSERT_EQ(::link(tree.file("media/film.mkv").c_str(), tree.file("backup/film.mkv").c_str()), 0);
    const std::int64_t fresh = scanFolder(tree.path())->rootTotalBytes();

    for (const int launch_ : {1, 2}) {
        SCOPED_TRACE(launch_);
        openLaunch(std::chrono::hours(2 + launch_));
        launch->start();
        ASSERT_TRUE(waitForFinal());
        EXPECT_EQ(launch->state(), LaunchState::upToDate(scheduler.clock().now()));
        const auto store = session->state(thisMac)->completeStore;
        expectCountedAsFreshScan(*store, tree.path());
        EXPECT_EQ(store->rootTotalBytes(), fresh);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                pool.waitForDone(10);
                return session->state(thisMac)->completeSummary->totalBytes == fresh;
            },
            10'000));
        session->waitForPendingSaves().get();
        launch.reset();
        session.reset();
        coordinator.reset();
    }
}

// The folder checks are bounded as a replay of the change history is: past
// the journal's cap of changed folders, or past its time-out, the map stays
// as saved, with the notice, and is not monitored.
TEST_F(LaunchTest, TheFolderChecksGiveUpPastTheReplaysBounds)
{
    struct Case {
        const char* name;
        std::int64_t maxChangedFolders;
        bool slow;
        FullScanReason reason;
    };
    const Case cases[] = {
        {"more changed folders than the cap", 2, false, FullScanReason::tooManyChanges},
        {"past the time-out", ChangeJournal::defaultMaxChangedDirs, true, FullScanReason::historyReadTooSlow},
    };
    saveEarlier();  // at event 77: every folder changed since
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlowSweepClock slow(scheduler.clock());
        launchClock = c.slow ? &slow : nullptr;
        states.clear();
        auto journal = std::make_shared<ChangeJournal>(std::make_shared<platform::SerialQueue>("test-journal"),
                                                       c.maxChangedFolders);
        openLaunch(std::chrono::hours(2), journal);
        launch->start();
        ASSERT_TRUE(waitForFinal());
        const LaunchState::Outdated* outdated = launch->state().get<LaunchState::Outdated>();
        ASSERT_NE(outdated, nullptr);
        EXPECT_EQ(outdated->reason, c.reason);
        EXPECT_EQ(states.size(), 3u);  // no catch-up ran
        EXPECT_EQ(session->state(thisMac)->completeSummary->fileCount, 2);
        EXPECT_TRUE(session->hasDeferredNotice());
        EXPECT_FALSE(session->monitoredTarget().has_value());
        launch.reset();
        session.reset();
        coordinator.reset();
    }
    launchClock = nullptr;
}

TEST_F(LaunchTest, FreshnessTestsDecideBeforeTheReplay)
{
    struct Case {
        std::string name;
        std::chrono::seconds age;
        std::string build;
        std::optional<FullScanReason> reason;
        std::string notice;
    };
    // Where every test passes, the folders are checked and the map caught
    // up (no reason).
    const std::vector<Case> cases{
        {"a new kernel", std::chrono::hours(48), "6.5.0-1-amd64", FullScanReason::osUpdated,
         "Linux was updated since the last scan. Saved scan from 2 days ago."},
        {"an unknown build skips the build test", std::chrono::hours(48), "", std::nullopt, ""},
        {"exactly 30 days passes", std::chrono::seconds(2'592'000), savedBuild, std::nullopt, ""},
        {"a second more is a periodic sweep", std::chrono::seconds(2'592'001), savedBuild,
         FullScanReason::periodicSweep, "The last full scan is over 30 days old. Saved scan from 1 month ago."},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(data.file("data"));
        saveEarlier();
        build = c.build;
        openLaunch(c.age);
        launch->start();
        ASSERT_TRUE(waitForFinal()) << c.name;
        if (!c.reason) {
            EXPECT_TRUE(launch->state().is<LaunchState::UpToDate>()) << c.name;
            EXPECT_EQ(session->monitoredTarget(), thisMac) << c.name;
            launch.reset();
            session.reset();
            coordinator.reset();
            continue;
        }
        const auto* outdated = launch->state().get<LaunchState::Outdated>();
        ASSERT_TRUE(outdated) << c.name;
        EXPECT_EQ(outdated->reason, c.reason) << c.name;
        // Old maps show the notice at once.
        if (!session->needsUserScan()) scheduler.advance(std::chrono::hours(72));
        EXPECT_EQ(session->needsUserScanReason(), c.notice) << c.name;
        launch.reset();
        session.reset();
        coordinator.reset();
    }
    launchClock = nullptr;
}

TEST_F(LaunchTest, ARestoreWithoutAMapEndsByItsResult)
{
    // Nothing saved: a clean start.
    openLaunch(std::chrono::hours(1));
    launch->start();
    ASSERT_TRUE(waitForFinal());
    EXPECT_EQ(launch->state(), LaunchState::idle());
    EXPECT_EQ(events, (std::vector<std::string>{"brackwyn.persistence.restore.started"}));
    launch.reset();
    session.reset();
    coordinator.reset();

    // A save whose tree went missing.
    saveEarlier();
    std::filesystem::remove(DataDirectory(data.file("data"), dataClock).currentTreePath());
    events.clear();
    openLaunch(std::chrono::hours(1));
    launch->start();
    ASSERT_TRUE(waitForFinal());
    EXPECT_EQ(launch->state(), LaunchState::couldNotOpen("Saved scan tree was missing from disk."));
    EXPECT_EQ(events, (std::vector<std::string>{"brackwyn.persistence.restore.started",
                                                "brackwyn.persistence.restore.failed"}));
    EXPECT_FALSE(session->state(thisMac).has_value());
}

TEST_F(LaunchTest, AFirstScanThatNeverFinishedBlocksAutomaticScans)
{
    {
        auto earlier = openData();
        earlier->markScanStarted(QUuid::createUuid(), ScanStatus::full).get();
    }
    openLaunch(std::chrono::hours(1));
    launch->start();
    ASSERT_TRUE(waitForFinal());
    EXPECT_EQ(launch->state(), LaunchState::interruptedFirstScan());
    EXPECT_TRUE(session->interruptedFirstScan());
    EXPECT_TRUE(session->autoScanPolicy().blockedByInterruption);
    EXPECT_FALSE(session->state(thisMac).has_value());
}

// The road needs a map to open and maps kept. A saved map opens even when
// the settings no longer remember the scan that made it (a damaged settings
// file was reset to the defaults).
TEST_F(LaunchTest, StartNeedsASavedMapOrACompletedScanAndMapsKept)
{
    defaults.setBool("hasCompletedScan", false);
    openLaunch(std::chrono::hours(1));
    launch->start();
    EXPECT_EQ(launch->state(), LaunchState::idle()) << "nothing saved, nothing remembered";
    launch.reset();
    session.reset();

    saveEarlier();
    openLaunch(std::chrono::hours(1));
    remembers = false;
    launch->start();
    EXPECT_EQ(launch->state(), LaunchState::idle());

    // Switched off between the start and the road.
    remembers = true;
    launch->start();
    EXPECT_EQ(launch->state(), LaunchState::restoring());
    remembers = false;
    ASSERT_TRUE(waitForFinal());
    EXPECT_EQ(launch->state(), LaunchState::idle());
    EXPECT_TRUE(events.empty());

    // Kept, it opens.
    remembers = true;
    launch->start();
    ASSERT_TRUE(waitForFinal());
    EXPECT_TRUE(session->state(thisMac).has_value());
    EXPECT_FALSE(launch->state().is<LaunchState::Idle>());
}

TEST_F(LaunchTest, AHistoryWithoutChangesIsUpToDateAndMonitored)
{
    saveEarlier();
    openLaunch(std::chrono::hours(2), scriptedJournal({}));
    launch->start();
    ASSERT_TRUE(waitForFinal());
    EXPECT_EQ(launch->state(), LaunchState::upToDate(scheduler.clock().now()));
    ASSERT_EQ(history->opened.size(), 1u);
    EXPECT_EQ(history->opened[0], std::vector<std::string>{tree.path()});
    EXPECT_EQ(session->monitoredTarget(), thisMac);
    EXPECT_FALSE(session->needsUserScan());
    EXPECT_FALSE(session->hasDeferredNotice());
}

TEST_F(LaunchTest, ChangedFoldersAreCaughtUpThenMonitored)
{
    saveEarlier();
    tree.write("a/new.bin", std::string(4096, 'n'));
    openLaunch(std::chrono::hours(2), scriptedJournal({tree.file("a")}));
    launch->start();
    ASSERT_TRUE(waitForFinal());
    EXPECT_EQ(launch->state(), LaunchState::upToDate(scheduler.clock().now()));
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[states.size() - 2], LaunchState::updating(1));
    EXPECT_EQ(session->monitoredTarget(), thisMac);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pool.waitForDone(10);
            return session->state(thisMac)->completeSummary->fileCount == 3;
        },
        10'000));
    // The catch-up's save went through the map-loss check and the chain.
    session->waitForPendingSaves().get();
    EXPECT_EQ(session->persistedGeneration(), 2u);
}

TEST(LaunchCoordinator, TheCaptureTimeIsClampedToThirtyTwoBits)
{
    const std::vector<std::pair<double, std::uint32_t>> cases{
        {-5, 0},
        {0, 0},
        {1'700'000'000.75, 1'700'000'000},
        {4'294'967'295, 4'294'967'295u},
        {5e12, 4'294'967'295u},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& [createdAt, expected] : cases) EXPECT_EQ(LaunchCoordinator::captureTime(createdAt), expected);
}
