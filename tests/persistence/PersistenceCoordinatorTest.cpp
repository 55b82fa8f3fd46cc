/*
 * Exercises the saving and restoring of a scan map by acting out successive launches of the
 * program on one data folder. All but the last test share a fixture that gives them a fresh
 * folder, a hand-driven clock and a sink recording reported failures. The usual path is to launch
 * a coordinator, restore, save a sample tree, destroy the coordinator so that its lock goes,
 * damage files or rows, and launch again. The outcome is then read from the restore result, from
 * the files, and from the metadata through a separate connection. Crashes are acted out by
 * replacing the tree reader or writer in the environment, or by forked children that exit inside
 * the read. The last test needs no folder and checks how errors are turned into reports.
 */
#include "persistence/PersistenceCoordinator.h"

#include "persistence/FailureRecord.h"
#include "persistence/StorageUsage.h"
#include "ScanFactsSupport.h"
#include "support/LockHolder.h"
#include "support/SampleScan.h"
#include "support/LinkedDataHome.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

namespace brackwyn {
namespace {

using testing::TempDir;
using testing::factsFor;
using namespace std::chrono_literals;

using testing::savedScanTree;
const QUuid& volumeUUID = testing::sampleVolumeUUID;
const QUuid& historyUUID = testing::sampleHistoryUUID;

using brackwyn::testing::exists;

using brackwyn::testing::readBytes;

// GoogleTest builds a new fixture for each test, so folder, clock and recorded failures start
// fresh. Tests that loop over cases share one fixture, and have to wipe the folder and allow for
// earlier failures themselves.
class CoordinatorTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // Failures may be reported from a coordinator's own thread while the test thread reads
        // them, hence the mutex. Identifier and domain are appended under one lock, so the last
        // entries of the two lists belong to the same failure.
        previousSink_ = FailureRecord::setFailureSink([this](const FailureRecord::Failure& f) {
            std::lock_guard lock(failuresMutex_);
            failures_.push_back(f.identifier);
            domains_.push_back(f.domain);
        });
    }
    // The sink captures this fixture, so it has to be replaced before the fixture is destroyed.
    // Coordinators local to a test body are already gone when this runs.
    void TearDown() override { FailureRecord::setFailureSink(previousSink_); }

    // Returns a copy taken under the lock, so a test can compare it at leisure while later
    // failures are still being added.
    std::vector<std::string> failures()
    {
        std::lock_guard lock(failuresMutex_);
        return failures_;
    }
    // The error domain of the last failure recorded.
    std::optional<std::string> lastDomain()
    {
        // An empty result has two meanings: nothing was recorded, or the last failure carried no
        // domain. Tests therefore check the identifier as well.
        std::lock_guard lock(failuresMutex_);
        return domains_.empty() ? std::nullopt : domains_.back();
    }

    // A coordinator as a separate launch would have it: its own data folder
    // object, so the lock belongs to it alone.
    std::unique_ptr<PersistenceCoordinator> launch(PersistenceEnvironment env = {})
    {
        // Only hooks the caller left empty are filled in, so a test can replace the reader or
        // writer alone. The fixed file system type makes the stored volume row the same on every
        // machine. The coordinator and its data folder share one clock.
        if (!env.clock) env.clock = &clock;
        if (!env.rootFileSystemType) env.rootFileSystemType = [] { return std::string("ext4"); };
        return std::make_unique<PersistenceCoordinator>(std::make_shared<DataDirectory>(root, clock), std::move(env));
    }

    // Waits for the save to finish, so files and rows can be examined as soon as it returns.
    // keepTree comes before isComplete here; a test of an incomplete scan has to pass both.
    PersistenceResult save(PersistenceCoordinator& c, std::uint64_t generation, const ScanTree& tree = savedScanTree(),
                           bool keepTree = true, bool isComplete = true)
    {
        return c.save(tree, isComplete, "/", factsFor(tree), generation, volumeUUID, historyUUID,
                      VolumeRole::startup, keepTree)
            .get();
    }

    // The metadata as a fresh connection sees it.
    std::optional<ScanStateRecord> stateRow()
    {
        // Opens a connection of its own, so what it returns was really stored and is not a value
        // remembered by a coordinator. It is empty when the store does not open or the volume has
        // no row; a caller that dereferences it directly relies on an earlier save having made the
        // row.
        auto store = MetadataStore::create(dir().databasePath());
        if (!store) return std::nullopt;
        const auto volume = (*store)->volume(PersistenceCoordinator::uuidText(volumeUUID));
        if (!volume || !volume->id) return std::nullopt;
        return (*store)->scanState(*volume->id);
    }

    // Reads the whole row, lets the caller change it and writes it back, so fields the caller does
    // not touch keep their values. A failed ASSERT leaves only this helper, not the calling test.
    // The connection closes on return, before the next launch opens the database.
    void editStateRow(const std::function<void(ScanStateRecord&)>& edit)
    {
        auto store = std::move(*MetadataStore::create(dir().databasePath()));
        const auto volume = store->volume(PersistenceCoordinator::uuidText(volumeUUID));
        ASSERT_TRUE(volume && volume->id);
        auto state = store->scanState(*volume->id);
        ASSERT_TRUE(state.has_value());
        edit(*state);
        ASSERT_TRUE(store->upsertScanState(*state).has_value());
    }

    // Used for its paths only. The folder objects that take locks are the ones made in launch().
    const DataDirectory& dir() { return paths_; }

    TempDir tmp;
    // Just a path at first: nothing is created there until a test or a coordinator does so. The
    // tests of a missing folder, and of a file in its place, depend on that.
    std::string root = tmp.file("data");
    platform::ManualClock clock;

private:
    // Members are initialised in the order they are declared, so root has to stay above this line,
    // and tmp above root.
    DataDirectory paths_{root};
    std::mutex failuresMutex_;
    std::vector<std::string> failures_;
    std::vector<std::optional<std::string>> domains_;
    // The sink in force before the test, put back by TearDown so that one test's recording does
    // not reach into the next.
    FailureRecord::FailureSink previousSink_;
};

// --------------------------------------------------------------------------
// Launch restore, end to end

TEST_F(CoordinatorTest, FreshStartThenSaveThenALaterLaunchLoadsTheMap)
{
    {
        // The inner block ends the first launch, and with it the hold on the data folder, before
        // the second coordinator asks for the lock.
        auto first = launch();
        EXPECT_FALSE(first->hasSavedTree());
        const auto result = first->restoreAtLaunch().get();
        EXPECT_TRUE(result.is<RestoreResult::CleanStart>());
        EXPECT_TRUE(exists(dir().scanPath()));
        EXPECT_TRUE(exists(dir().databasePath()));
        EXPECT_TRUE(first->dataDirectory().holdsLock());
        EXPECT_FALSE(first->isReadOnly());

        clock.advance(10s);
        ASSERT_TRUE(save(*first, 1).has_value());
        EXPECT_TRUE(first->hasSavedTree());
        const auto history = first->recentHistory(5).get();
        ASSERT_EQ(history.size(), 1u);
        // The sample tree has two files among its four nodes. The one unreadable item comes with
        // the facts handed to the save, not from the tree.
        EXPECT_EQ(history[0].fileCount, 2);
        EXPECT_EQ(history[0].unreadableCount, 1);
    }
    const auto state = stateRow();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->treeGeneration, 1);
    EXPECT_EQ(state->treeFormatVersion, 1);
    EXPECT_EQ(state->lastFSEventID, 42u);
    // The history identifier is stored as its 16 raw bytes, while the volume identifier is stored
    // as text, so the two are compared in different ways.
    const QByteArray historyBytes = historyUUID.toRfc4122();
    EXPECT_EQ(state->fseventsDatabaseUUID, std::vector<std::uint8_t>(historyBytes.begin(), historyBytes.end()));
    EXPECT_EQ(state->scanStatus, ScanStatus::idle);
    EXPECT_EQ(state->scanAttempts, 0);
    EXPECT_EQ(state->lastFullScanMs, 1500);
    // The two sample files hold 4096 and 8192 bytes, so a sum of 12288 shows that both were
    // counted.
    EXPECT_EQ(state->scannedBytes, 4096 + 8192);
    const auto volume = MetadataStore::create(dir().databasePath()).value()->volume(
        PersistenceCoordinator::uuidText(volumeUUID));
    ASSERT_TRUE(volume.has_value());
    // The stored text is upper case without braces, whereas QUuid's own toString gives lower case
    // with braces. Rows are looked up by this exact form, so a change of format would make
    // existing rows unfindable.
    EXPECT_EQ(volume->uuid, "1A2B3C4D-0000-4000-8000-00000000ABCD");
    EXPECT_EQ(volume->name, "File System");
    EXPECT_EQ(volume->fsType, "ext4");

    auto second = launch();
    auto result = second->restoreAtLaunch().get();
    // The pointer is null unless the result holds this alternative, and it points into result,
    // which therefore has to be a named variable that outlives it.
    auto* loaded = result.as<RestoreResult::Loaded>();
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->isOutdated);
    EXPECT_EQ(loaded->header.generation, 1u);
    EXPECT_EQ(loaded->tree.nodeCount(), 4);
    EXPECT_EQ(loaded->tree.total(rootID), 4096 + 8192);
    // The lookup takes the root path as well as the full path. Finding the second file and its own
    // size shows that names and structure survived, not just the total.
    const auto b = loaded->tree.nodeID("/docs/b.txt", "/");
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(loaded->tree.rawSize(*b), 8192);
    EXPECT_FALSE(exists(dir().loadingSentinelPath())) << "a finished load removes the sentinel";
    EXPECT_TRUE(failures().empty());
}

// Acts out a death before the new tree replaces the old one. The old file has to stay byte for
// byte, and the next launch has to show it while saying that a scan was under way.
TEST_F(CoordinatorTest, ASaveCutOffBeforeTheRenameReopensTheOldMapAsInterrupted)
{
    { auto first = launch(); first->restoreAtLaunch().get(); ASSERT_TRUE(save(*first, 1).has_value()); }
    // Kept to prove that the failed save left the file itself alone; comparing totals would miss a
    // rewrite with equal content.
    const std::string savedBytes = readBytes(dir().currentTreePath());
    {
        PersistenceEnvironment env;
        // The process dies while "current.tree.tmp" is half written.
        env.writeTree = [this](const TreeWriteRequest&) -> std::expected<void, TreeFileWriter::WriteError> {
            std::ofstream(dir().tmpTreePath()) << "half a tree";
            // The error stops the save after its start was recorded but before its result was,
            // which leaves the same rows as a real death at this point.
            return std::unexpected(TreeFileWriter::WriteError::withErrno(TreeFileWriter::WriteError::Kind::writeFailed, EIO));
        };
        auto crashing = launch(env);
        crashing->restoreAtLaunch().get();
        clock.advance(5s);
        // The argument makes the tree 4096 bytes larger than the default: 16384 in all instead of
        // 12288. The total seen after the restart thus tells which of the two trees was read.
        const auto failed = save(*crashing, 2, savedScanTree(4096));
        ASSERT_FALSE(failed.has_value());
        EXPECT_TRUE(std::holds_alternative<TreeFileWriter::WriteError>(failed.error()));
    }
    const auto running = stateRow();
    ASSERT_TRUE(running.has_value());
    // The start of a save is written to the row before the tree file, and the status returns to
    // idle only with success. After the failure the row therefore says full with one attempt, yet
    // still names generation 1.
    EXPECT_EQ(running->scanStatus, ScanStatus::full);
    EXPECT_EQ(running->scanAttempts, 1);
    EXPECT_TRUE(running->scanStartedAt.has_value());
    EXPECT_EQ(running->treeGeneration, 1);
    EXPECT_EQ(readBytes(dir().currentTreePath()), savedBytes) << "the previous tree stays";

    auto next = launch();
    auto result = next->restoreAtLaunch().get();
    // The row names the generation found in the file but its status is not idle, so the restore
    // returns the old tree as Interrupted and not as Loaded.
    auto* interrupted = result.as<RestoreResult::Interrupted>();
    ASSERT_NE(interrupted, nullptr);
    EXPECT_EQ(interrupted->status, ScanStatus::full);
    EXPECT_EQ(interrupted->header.generation, 1u);
    EXPECT_EQ(interrupted->tree.total(rootID), 4096 + 8192);
    EXPECT_FALSE(exists(dir().tmpTreePath()));
    next.reset();
    const auto after = stateRow();
    // Reporting the interruption also clears it. Otherwise each later launch would announce the
    // same lost scan again.
    EXPECT_EQ(after->scanStatus, ScanStatus::idle);
    EXPECT_EQ(after->scanStartedAt, std::nullopt);
}

// Acts out a death in the gap between the two steps of a save: the tree file is already generation
// 2 while the row still names 1. The file is complete, so the restore has to trust it and bring
// the row up to date.
TEST_F(CoordinatorTest, ASaveCutOffAfterTheRenameRollsForward)
{
    { auto first = launch(); first->restoreAtLaunch().get(); ASSERT_TRUE(save(*first, 1).has_value()); }
    {
        PersistenceEnvironment env;
        // The new file is in place, then the process dies before the rows.
        env.writeTree = [real = TreeFileWriter()](const TreeWriteRequest& r) -> std::expected<void, TreeFileWriter::WriteError> {
            // Forwards to the real writer, so a complete and valid file ends up in place.
            auto written = real.write(r.tree, r.isComplete, r.rootPath, r.scanDirectory, r.generation, r.volumeUUID,
                                      r.fseventsDatabaseUUID, r.lastFSEventID, r.fullScanDurationMs, r.osBuild,
                                      r.volumes);
            // A real failure is passed on as it is. Only a write that worked is turned into the
            // acted-out error below.
            if (!written) return written;
            return std::unexpected(TreeFileWriter::WriteError::withErrno(TreeFileWriter::WriteError::Kind::syncFailed, EIO));
        };
        auto crashing = launch(env);
        crashing->restoreAtLaunch().get();
        ASSERT_FALSE(save(*crashing, 2, savedScanTree(4096)).has_value());
    }
    // Checks that the gap really exists before the restore, since the test would prove nothing if
    // the save had updated the row.
    EXPECT_EQ(stateRow()->treeGeneration, 1);

    auto next = launch();
    auto result = next->restoreAtLaunch().get();
    auto* loaded = result.as<RestoreResult::Loaded>();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->header.generation, 2u);
    // The total of 16384 belongs to the second save. With the older tree it would be 12288.
    EXPECT_EQ(loaded->tree.total(rootID), 8192 + 8192);
    next.reset();
    const auto state = stateRow();
    // The row moves from 1 to 2 and the unfinished attempt is wiped, so the next launch sees an
    // ordinary finished save.
    EXPECT_EQ(state->treeGeneration, 2);
    EXPECT_EQ(state->scanStatus, ScanStatus::idle);
    EXPECT_EQ(state->scanAttempts, 0);
}

// The sentinel file counts loads that were begun but not finished. After three of them for one
// generation the tree is no longer read but moved aside, so that a tree which kills the process
// cannot do so at every launch.
TEST_F(CoordinatorTest, ThreeLoadsThatKilledTheProcessSetTheTreeAside)
{
    // Three launches die while reading the tree. They are forked before this
    // test starts any thread (a child of a threaded process may find a lock
    // held for ever), and each waits on its pipe for its turn; a child whose
    // pipe closes without a word, because the test stopped early, just ends.
    constexpr int launches = 3;
    // One pipe per child: index 0 is the end the child reads, index 1 the end the parent writes.
    int go[launches][2];
    // The loop variable hides the function of the same name, so the call needs its leading colons.
    for (auto& pipe : go) ASSERT_EQ(::pipe(pipe), 0);
    pid_t children[launches];
    for (int run = 0; run < launches; ++run) {
        children[run] = ::fork();
        ASSERT_GE(children[run], 0);
        if (children[run] == 0) {
            // A child inherits every pipe. If it kept a copy of a write end, its own included, the
            // parent's close would not give the reader an end of file, and the wait would never
            // finish.
            for (int other = 0; other < launches; ++other) {
                ::close(go[other][1]);
                if (other != run) ::close(go[other][0]);
            }
            char c;
            // A result other than 1 means the parent closed the pipe without giving a turn. _exit
            // is used because a forked copy must not run the test program's exit handlers or flush
            // its inherited output buffers.
            if (::read(go[run][0], &c, 1) != 1) ::_exit(0);
            PersistenceEnvironment env;
            // Ends the process inside the read. No destructor runs, so the sentinel stays on disk,
            // while the kernel drops the lock with the process. Status 7 tells this death apart
            // from the status 0 of the other exits.
            env.readTree = [](const std::string&) -> std::expected<TreeFileReader::Result, TreeFileReader::ReadError> {
                ::_exit(7);
            };
            auto dying = launch(env);
            dying->restoreAtLaunch().get();
            ::_exit(0);
        }
    }
    // From here on the parent holds the only write ends, and closing one is enough to release its
    // child.
    for (auto& pipe : go) ::close(pipe[0]);
    // Runs on each way out of the test, including a failed ASSERT. A child's pipe is closed before
    // the wait for it, because the child would otherwise still be reading and the wait would hang.
    // An entry of -1 means it has been dealt with already.
    struct Reaper {
        int (&go)[launches][2];
        pid_t (&children)[launches];
        ~Reaper()
        {
            for (int run = 0; run < launches; ++run) {
                if (go[run][1] >= 0) ::close(go[run][1]);
                if (children[run] > 0) ::waitpid(children[run], nullptr, 0);
            }
        }
    } reaper{go, children};

    { auto first = launch(); first->restoreAtLaunch().get(); ASSERT_TRUE(save(*first, 1).has_value()); }
    // One child at a time, each waited for before the next is released. They use the same data
    // folder, and each has to find the count its predecessor left behind.
    for (int run = 0; run < launches; ++run) {
        ASSERT_EQ(::write(go[run][1], "g", 1), 1);
        ::close(std::exchange(go[run][1], -1));
        int status = 0;
        // The entry is set to -1 before the checks, so a failing check cannot make the Reaper wait
        // for a process that was already collected.
        const pid_t child = std::exchange(children[run], -1);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 7) << "the child must die inside the read";
    }
    const auto attempts = DataDirectory(root).readLoadAttempts();
    ASSERT_TRUE(attempts.has_value());
    // Each child raised the count by one before it read: 1, 2, 3. The generation is kept beside
    // it, which ties the count to this particular tree.
    EXPECT_EQ(attempts->count, 3);
    EXPECT_EQ(attempts->generation, 1u);

    auto next = launch();
    const auto result = next->restoreAtLaunch().get();
    // The count already stands at 3, so this launch does not open the tree at all. It moves the
    // file to the quarantine path, drops the sentinel and asks for a new scan.
    const auto* rescan = result.as<RestoreResult::NeedsRescan>();
    ASSERT_NE(rescan, nullptr);
    EXPECT_EQ(rescan->reason,
              "Brackwyn stopped while opening your last scan 3 times in a row, so it was set aside. Scan Now to "
              "rebuild it.");
    EXPECT_FALSE(exists(dir().currentTreePath()));
    EXPECT_TRUE(exists(dir().quarantinedTreePath()));
    EXPECT_FALSE(exists(dir().loadingSentinelPath()));
    // The children recorded into their own copies of memory, so this list holds only what the
    // parent's last launch reported.
    EXPECT_EQ(failures(), std::vector<std::string>{"persistence.restore_crash_loop"});
    next.reset();
    // The row forgets the tree set aside, so the launch after this one
    // starts clean instead of reporting a tree missing from the disk.
    const auto state = stateRow();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->treeGeneration, std::nullopt);
    EXPECT_TRUE(launch()->restoreAtLaunch().get().is<RestoreResult::CleanStart>());
}

// The other side of the limit: a count of 2 still allows a read.
TEST_F(CoordinatorTest, TwoEarlierDeathsStillReadTheTreeAndCountTheThird)
{
    { auto first = launch(); first->restoreAtLaunch().get(); ASSERT_TRUE(save(*first, 1).has_value()); }
    // Written by hand in the sentinel's own format. The generation has to be 1, the one just
    // saved, for the count to concern this tree.
    std::ofstream(dir().loadingSentinelPath()) << R"({"count":2,"generation":1,"lastAttemptAt":0})";
    std::optional<std::int64_t> countDuringRead;
    PersistenceEnvironment env;
    env.readTree = [&](const std::string& path) {
        // Looks at the sentinel from inside the read. The count has to have gone from 2 to 3
        // already at this point, since a process that dies here has no later chance to record it.
        countDuringRead = DataDirectory(root).readLoadAttempts().value().count;
        return TreeFileReader().read(path);
    };
    auto next = launch(env);
    EXPECT_TRUE(next->restoreAtLaunch().get().is<RestoreResult::Loaded>());
    EXPECT_EQ(countDuringRead, 3);
    EXPECT_FALSE(exists(dir().loadingSentinelPath()));
}

// One way to spoil a saved tree and the outcome expected. The reason is compared by its beginning
// only, which leaves room for further detail after it.
struct BrokenTreeCase {
    const char* name;
    std::function<void(CoordinatorTest&)> damage;
    std::string reasonPrefix;
    std::string failure;
    std::optional<std::string> domain;  // of the error behind the failure
};

// For each kind of damage the file has to be moved to the quarantine path, the right failure
// reported, and the row freed of the tree it named.
TEST_F(CoordinatorTest, UnusableTreesAreSetAsideWithTheirSentence)
{
    const std::vector<BrokenTreeCase> cases{
        {"a link in place of the tree",
         [](CoordinatorTest& t) {
             // The real tree is moved out of the data folder and a link put in its place. Errno 40
             // is ELOOP on Linux, which an open that must not follow links gives when it meets
             // one.
             const std::string real = t.tmp.file("elsewhere.tree");
             ::rename(t.dir().currentTreePath().c_str(), real.c_str());
             ::symlink(real.c_str(), t.dir().currentTreePath().c_str());
         },
         "Saved tree validation failed: Could not open tree file (errno 40)", "persistence.tree_corrupted", "posix"},
        {"a 100-byte tree",
         [](CoordinatorTest& t) { ::truncate(t.dir().currentTreePath().c_str(), 100); },
         "Saved tree validation failed: Read failed for section 0 (errno 0)", "persistence.tree_corrupted",
         std::nullopt},
        {"a damaged body",
         [](CoordinatorTest& t) {
             // Opening for both reading and writing keeps the content, so a single byte changes
             // and the length stays the same. The damage is then found by the checksum and not by
             // a short read.
             std::fstream f(t.dir().currentTreePath(), std::ios::in | std::ios::out | std::ios::binary);
             // The position is 16386, counted from the start of the file.
             f.seekp(16384 + 2);  // inside the first section
             f.put('\x7f');
         },
         "Failed to read tree file: Section 1 CRC mismatch", "persistence.tree_unreadable", "Brackwyn.TreeFile"},
        {"a damaged body and a row naming another generation",
         [](CoordinatorTest& t) {
             // A row that disagrees with the file can normally be repaired from it. Here the file
             // is damaged as well, and the outcome has to be the same as for a damaged file alone.
             t.editStateRow([](ScanStateRecord& s) { s.treeGeneration = -1; });
             std::fstream f(t.dir().currentTreePath(), std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(16384 + 2);
             f.put('\x7f');
         },
         "Failed to read tree file: Section 1 CRC mismatch", "persistence.tree_unreadable", "Brackwyn.TreeFile"},
    };
    // The cases share one fixture, so the folder is removed and a new tree of generation 3 saved
    // before each. The list of failures does grow across cases, so its size is noted before each
    // launch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::system(("rm -rf '" + root + "'").c_str());
        { auto first = launch(); first->restoreAtLaunch().get(); ASSERT_TRUE(save(*first, 3).has_value()); }
        const std::string outside = tmp.file("elsewhere.tree");
        c.damage(*this);
        // The outside file exists only in the link case; for the others this stays empty and the
        // link checks below are skipped.
        const std::string outsideBefore = exists(outside) ? readBytes(outside) : std::string();

        const auto before = failures().size();
        auto next = launch();
        const auto result = next->restoreAtLaunch().get();
        const auto* rescan = result.as<RestoreResult::NeedsRescan>();
        ASSERT_NE(rescan, nullptr);
        EXPECT_TRUE(rescan->reason.starts_with(c.reasonPrefix)) << rescan->reason;
        EXPECT_FALSE(exists(dir().currentTreePath()));
        EXPECT_TRUE(exists(dir().quarantinedTreePath()));
        // One restore may report more than one failure, so only growth is required here, and the
        // last entry is then compared.
        EXPECT_GE(failures().size(), before + 1);
        EXPECT_EQ(failures().back(), c.failure);
        EXPECT_EQ(lastDomain(), c.domain);
        if (!outsideBefore.empty()) {
            EXPECT_EQ(readBytes(outside), outsideBefore) << "a link is moved aside, never followed";
            // lstat describes the link itself. stat would follow it to the real tree and report a
            // regular file.
            struct stat st {};
            ::lstat(dir().quarantinedTreePath().c_str(), &st);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            ::unlink(outside.c_str());
        }
        // Ends the launch before the row is read through a separate connection.
        next.reset();
        // Whatever set the tree aside, the row stops naming it: the next
        // session's first save is generation 1 again.
        const auto state = stateRow();
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->treeGeneration, std::nullopt) << "the row's tree fields are cleared";
    }
}

// Two states without a tree file: first the row names a tree that is gone, then a scan is marked
// as running with no tree ever named. They lead to different results, because only the first has
// lost something.
TEST_F(CoordinatorTest, MissingTreeAndFirstScanRows)
{
    { auto first = launch(); first->restoreAtLaunch().get(); ASSERT_TRUE(save(*first, 6).has_value()); }
    ::unlink(dir().currentTreePath().c_str());
    {
        auto next = launch();
        const auto result = next->restoreAtLaunch().get();
        ASSERT_TRUE(result.is<RestoreResult::NeedsRescan>());
        EXPECT_EQ(result.as<RestoreResult::NeedsRescan>()->reason, "Saved scan tree was missing from disk.");
    }
    // With the generation cleared, the same row can serve for the second half, where it has to
    // look like that of a first scan.
    EXPECT_EQ(stateRow()->treeGeneration, std::nullopt);

    // A running status with no generation is what a process leaves when it dies during its first
    // scan. With a generation and its tree present, the result would be Interrupted instead.
    editStateRow([](ScanStateRecord& s) {
        s.scanStatus = ScanStatus::full;
        s.scanStartedAt = 5;
    });
    {
        auto next = launch();
        const auto result = next->restoreAtLaunch().get();
        ASSERT_TRUE(result.is<RestoreResult::InterruptedFirstScan>());
        EXPECT_EQ(result.as<RestoreResult::InterruptedFirstScan>()->status, ScanStatus::full);
    }
    EXPECT_EQ(stateRow()->scanStatus, ScanStatus::idle);
    EXPECT_EQ(stateRow()->scanStartedAt, std::nullopt);
}

// The tree file alone is enough to rebuild the metadata. Identifier, generation 3 and event
// position 42 return from its header, while the file system type comes from the environment.
TEST_F(CoordinatorTest, ATreeWithoutRowsGetsStartupRowsAndLoads)
{
    { auto first = launch(); first->restoreAtLaunch().get(); ASSERT_TRUE(save(*first, 3).has_value()); }
    ::unlink(dir().databasePath().c_str());
    {
        auto next = launch();
        EXPECT_TRUE(next->restoreAtLaunch().get().is<RestoreResult::Loaded>());
    }
    // Moves the store out of the result without checking it first, which relies on the launch
    // above having left a database that opens.
    auto store = std::move(*MetadataStore::create(dir().databasePath()));
    const auto volume = store->startupVolume();
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(volume->name, "File System");
    EXPECT_EQ(volume->fsType, "ext4");
    EXPECT_EQ(volume->uuid, PersistenceCoordinator::uuidText(volumeUUID));
    const auto state = store->scanState(*volume->id);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->treeGeneration, 3);
    EXPECT_EQ(state->treeFormatVersion, 1);
    EXPECT_EQ(state->lastFSEventID, 42u);
}

// An unreadable database is replaced either way; whether a new scan is needed depends on the tree
// file alone.
TEST_F(CoordinatorTest, ADatabaseThatCannotBeOpenedIsRecreated)
{
    // Without a tree: a fresh scan is needed.
    DataDirectory(root).prepare();
    // 4096 times the letter x lacks the header text that begins an SQLite file, so the file is
    // rejected as not being a database.
    std::ofstream(dir().databasePath()) << std::string(4096, 'x');
    {
        auto next = launch();
        const auto result = next->restoreAtLaunch().get();
        ASSERT_TRUE(result.is<RestoreResult::NeedsRescan>());
        EXPECT_EQ(result.as<RestoreResult::NeedsRescan>()->reason,
                  "Metadata storage was reset. A fresh scan is required.");
    }
    EXPECT_TRUE(MetadataStore::create(dir().databasePath()).has_value()) << "a working database replaced it";
    EXPECT_EQ(failures().back(), "database.recreated");

    // With a tree: its rows are rebuilt from the header and it loads.
    { auto first = launch(); first->restoreAtLaunch().get(); ASSERT_TRUE(save(*first, 2).has_value()); }
    // Only the database is overwritten. The saved tree beside it stays intact, which is why this
    // half expects Loaded and no request to scan.
    std::ofstream(dir().databasePath(), std::ios::trunc) << std::string(4096, 'x');
    {
        auto next = launch();
        EXPECT_TRUE(next->restoreAtLaunch().get().is<RestoreResult::Loaded>());
    }
    EXPECT_EQ(stateRow()->treeGeneration, 2);
}

using testing::entriesStartingWith;

TEST_F(CoordinatorTest, SideFilesThatAreNotJournalsAreSetAsideBeforeTheDatabaseOpens)
{
    // A FIFO would hold SQLite's look for a journal to play back for ever,
    // and every save would queue behind the restore; a link could point
    // anywhere.
    struct Case {
        // The function receives the full path of the side file and puts the wrong kind of entry
        // there.
        const char* what;
        std::string suffix;
        std::function<void(const std::string&)> plant;
    };
    const Case cases[] = {
        {"a FIFO at the journal", "-journal", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to /dev/zero at the journal", "-journal",
         [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }},
        {"a folder at the journal", "-journal", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
        {"a FIFO at the write-ahead log", "-wal", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a FIFO at the shared memory file", "-shm",
         [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::system(("rm -rf '" + root + "'").c_str());
        { auto first = launch(); first->restoreAtLaunch().get(); ASSERT_TRUE(save(*first, 1).has_value()); }
        // SQLite forms the names of its side files by adding a suffix to the database path, so
        // these are the places it would look.
        const std::string side = dir().databasePath() + c.suffix;
        c.plant(side);

        auto next = launch();
        auto task = next->restoreAtLaunch();
        // The wait happens on another thread, so that the test thread can give up after a time
        // limit.
        auto restored = std::async(std::launch::async, [task]() mutable { return task.get(); });
        // The 20 seconds are real time, not the fixture's clock, which would not move while the
        // restore hangs.
        if (restored.wait_for(20s) != std::future_status::ready) {
            // Nothing can stop a hung restore: the test ends here, loudly.
            std::fprintf(stderr, "FAILED: the restore hangs on %s\n", c.what);
            // A return or a failed ASSERT would not get out: the destructor of a future from
            // std::async waits for its thread, which is the one that hangs. _Exit leaves without
            // running destructors.
            std::_Exit(1);
        }
        const RestoreResult result = restored.get();
        ASSERT_TRUE(result.is<RestoreResult::Loaded>());
        EXPECT_FALSE(exists(side));
        // The suffix comes before the set-aside marker, as in brackwyn.sqlite-journal.unusable-,
        // so these entries cannot be mistaken for a database set aside.
        EXPECT_EQ(entriesStartingWith(root, "brackwyn.sqlite" + c.suffix + ".unusable-").size(), 1u);
        clock.advance(5s);
        EXPECT_TRUE(save(*next, 2).has_value()) << "later saves go on";
    }
}

// A version number alone does not make a database usable; tables and columns have to match too. A
// mismatch moves the file aside, and new rows are built from the tree.
TEST_F(CoordinatorTest, ADatabaseWithoutThisBuildsTablesIsSetAsideAndTheMapKept)
{
    // Each used to be taken as good because of its version number: the map
    // loaded, and every later save failed ("no such table: volume").
    struct Case {
        const char* what;
        const char* sql;
    };
    const Case cases[] = {
        {"other tables", "CREATE TABLE notes (body TEXT); PRAGMA user_version = 1;"},
        {"version 99 and no tables", "PRAGMA user_version = 99;"},
        {"the right names with other columns",
         "CREATE TABLE volume (id INTEGER PRIMARY KEY, label TEXT);"
         "CREATE TABLE current_scan_state (volume_id INTEGER PRIMARY KEY);"
         "CREATE TABLE scan_history (id INTEGER PRIMARY KEY); PRAGMA user_version = 1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::system(("rm -rf '" + root + "'").c_str());
        { auto first = launch(); first->restoreAtLaunch().get(); ASSERT_TRUE(save(*first, 1).has_value()); }
        ::unlink(dir().databasePath().c_str());
        // The forged file is made with SQLite directly. Going through MetadataStore would put the
        // proper tables into it.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir().databasePath().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        // Closed before the launch, so the restore meets a finished file that nobody else has
        // open.
        sqlite3_close(db);

        {
            auto next = launch();
            const auto result = next->restoreAtLaunch().get();
            const auto* loaded = result.as<RestoreResult::Loaded>();
            ASSERT_NE(loaded, nullptr) << "the map is kept";
            EXPECT_EQ(loaded->header.generation, 1u);
            const auto aside = entriesStartingWith(root, "brackwyn.sqlite.unusable-");
            ASSERT_EQ(aside.size(), 1u) << "the forged file is kept for a look";
            clock.advance(5s);
            const auto saved = save(*next, 2);
            // GoogleTest evaluates the streamed text only when the check fails. That matters here,
            // because error() may not be called on a result that holds a value.
            EXPECT_TRUE(saved.has_value()) << describe(saved.error());
        }
        const auto state = stateRow();
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->treeGeneration, 2);
    }
}

// The check of the database must not depend on a restore having come first: whichever operation
// opens it has to notice the wrong content and start a new one.
TEST_F(CoordinatorTest, ASaveWithoutARestoreAlsoReplacesAForgedDatabase)
{
    DataDirectory(root).prepare();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir().databasePath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    auto c = launch();
    // No restore has run to take the lock, so the test takes it on the coordinator's own folder
    // object.
    ASSERT_TRUE(c->dataDirectory().acquireLock(1.0));
    EXPECT_TRUE(save(*c, 1).has_value());
    EXPECT_EQ(entriesStartingWith(root, "brackwyn.sqlite.unusable-").size(), 1u);
}

// The tree file decides and the rows follow. Whatever the database says or is, a readable tree of
// generation 3 has to load and the rows have to be put right after it.
TEST_F(CoordinatorTest, ADatabaseFaultNeverCostsAGoodMap)
{
    struct Case {
        const char* what;
        std::function<void(CoordinatorTest&)> fault;
    };
    // The folder case has to stay last. Each round wipes the data folder, and the checks after the
    // loop look at what the final round left behind.
    const Case cases[] = {
        {"a row naming a later generation",
         [](CoordinatorTest& t) { t.editStateRow([](ScanStateRecord& s) { s.treeGeneration = 9; }); }},
        {"a row naming no generation it could be",
         [](CoordinatorTest& t) { t.editStateRow([](ScanStateRecord& s) { s.treeGeneration = -1; }); }},
        {"a folder in place of the database",
         [](CoordinatorTest& t) {
             ::unlink(t.dir().databasePath().c_str());
             // A folder cannot be opened as a database and, with a file in it, cannot be removed
             // by a plain rmdir either. Renaming it keeps its content.
             ASSERT_EQ(::mkdir(t.dir().databasePath().c_str(), 0700), 0);
             std::ofstream(t.dir().databasePath() + "/kept.txt") << "kept";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::system(("rm -rf '" + root + "'").c_str());
        { auto first = launch(); first->restoreAtLaunch().get(); ASSERT_TRUE(save(*first, 3).has_value()); }
        c.fault(*this);
        {
            auto next = launch();
            const auto result = next->restoreAtLaunch().get();
            const auto* loaded = result.as<RestoreResult::Loaded>();
            ASSERT_NE(loaded, nullptr) << "the map is loaded, not set aside";
            EXPECT_EQ(loaded->header.generation, 3u);
            EXPECT_EQ(loaded->tree.total(rootID), 4096 + 8192);
            EXPECT_FALSE(exists(dir().quarantinedTreePath()));
            EXPECT_FALSE(exists(dir().loadingSentinelPath()));
        }
        // The rows describe the tree again, so the next launch loads it
        // without any repair and the next save follows on.
        const auto state = stateRow();
        ASSERT_TRUE(state.has_value());
        // The row is set to 3 from the tree's header in each case, whether it said 9, said -1 or
        // was lost with the database.
        EXPECT_EQ(state->treeGeneration, 3);
        EXPECT_EQ(state->lastFSEventID, 42u);
        EXPECT_EQ(state->scanStatus, ScanStatus::idle);
        // Counts failures before a second launch. No new ones may appear, which shows that the
        // first launch finished the repair and did not just work around it.
        const auto before = failures().size();
        auto again = launch();
        EXPECT_TRUE(again->restoreAtLaunch().get().is<RestoreResult::Loaded>());
        EXPECT_EQ(failures().size(), before);
        EXPECT_TRUE(save(*again, 4).has_value());
    }
    // The folder set aside still holds what was in it.
    const auto aside = entriesStartingWith(root, "brackwyn.sqlite.unusable-");
    // Exactly one, since the wipe at the start of the last round removed anything set aside
    // earlier.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readBytes(root + "/" + aside.front() + "/kept.txt"), "kept");
}

// The writer needs the temporary path for itself. A folder there is renamed with its content, so
// the save goes through and nothing of unknown origin is deleted.
TEST_F(CoordinatorTest, AFolderInPlaceOfTheTemporaryTreeDoesNotBlockSaves)
{
    auto c = launch();
    c->restoreAtLaunch().get();
    // Planted after the restore, so that it is the save that meets the folder.
    ASSERT_EQ(::mkdir(dir().tmpTreePath().c_str(), 0700), 0);
    std::ofstream(dir().tmpTreePath() + "/inside") << "inside";
    const auto saved = save(*c, 1);
    ASSERT_TRUE(saved.has_value()) << describe(saved.error());
    EXPECT_TRUE(c->hasSavedTree());
    const auto aside = entriesStartingWith(dir().scanPath(), "current.tree.tmp.unusable-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readBytes(dir().scanPath() + "/" + aside.front() + "/inside"), "inside");
    EXPECT_TRUE(save(*c, 2).has_value());
}

// With no data folder there can be neither tree nor database, yet the restore has to end with a
// reason that can be shown. The text after the colon is the system's message for ENOTDIR.
TEST_F(CoordinatorTest, ADataFolderThatCannotBeMadeAsksForARescan)
{
    std::ofstream(root) << "a file where the folder belongs";
    auto c = launch();
    const auto result = c->restoreAtLaunch().get();
    ASSERT_TRUE(result.is<RestoreResult::NeedsRescan>());
    EXPECT_EQ(result.as<RestoreResult::NeedsRescan>()->reason, "Failed to prepare data directory: Not a directory");
    EXPECT_EQ(failures(), std::vector<std::string>{"persistence.data_directory_unavailable"});
}

// Dotfile managers link ~/.local or ~/.local/share into a repository. The
// data folder below such a link of the person's own is theirs: the
// database is opened through it and kept, every save goes through, and
// the next launch reopens the map.
TEST_F(CoordinatorTest, ADataHomeLinkedByThePersonKeepsTheDatabaseAndEverySave)
{
    // Tries the link at two depths: at the data home itself and at its parent.
    for (const std::string linked : {".local/share", ".local"}) {
        SCOPED_TRACE(linked);
        testing::LinkedDataHome home(linked);
        ASSERT_TRUE(home.linkMade());
        const std::string& realData = home.realDataFolder();
        // The fixture's launch() cannot serve here, because it names its folder outright. With no
        // folder given, DataDirectory finds its own, and that path is the one running through the
        // link.
        const auto launchAtHome = [&] {
            PersistenceEnvironment env;
            env.clock = &clock;
            env.rootFileSystemType = [] { return std::string("ext4"); };
            return std::make_unique<PersistenceCoordinator>(std::make_shared<DataDirectory>(std::nullopt, clock),
                                                            std::move(env));
        };

        {
            auto first = launchAtHome();
            EXPECT_TRUE(first->restoreAtLaunch().get().is<RestoreResult::CleanStart>());
            const auto saved = save(*first, 1);
            ASSERT_TRUE(saved.has_value()) << describe(saved.error());
        }
        // Each round has to reopen what the round before saved: the launch that saves 2 loads 1,
        // and the launch that saves 3 loads 2.
        for (std::uint64_t generation = 2; generation <= 3; ++generation) {
            auto next = launchAtHome();
            const auto result = next->restoreAtLaunch().get();
            const auto* loaded = result.as<RestoreResult::Loaded>();
            ASSERT_NE(loaded, nullptr) << "the map saved by the launch before is reopened";
            EXPECT_EQ(loaded->header.generation, generation - 1);
            clock.advance(5s);
            const auto saved = save(*next, generation);
            EXPECT_TRUE(saved.has_value()) << describe(saved.error());
        }
        // Looked up at the real location, which shows that the files went through the link and not
        // into a new folder in its place.
        EXPECT_TRUE(exists(realData + "/brackwyn.sqlite"));
        EXPECT_TRUE(exists(realData + "/scan/current.tree"));
        EXPECT_TRUE(entriesStartingWith(realData, "brackwyn.sqlite.unusable-").empty()) << "the database was kept";
        EXPECT_TRUE(failures().empty());
    }
}

// A link inside the data folder is not the person's path to it: the map is
// never written through one, and the reason is said in words.
TEST_F(CoordinatorTest, ALinkInPlaceOfTheScanFolderIsRefusedInWords)
{
    { auto first = launch(); first->restoreAtLaunch().get(); ASSERT_TRUE(save(*first, 1).has_value()); }
    const std::string elsewhere = tmp.mkdir("elsewhere");
    ::system(("rm -rf '" + dir().scanPath() + "'").c_str());
    ASSERT_EQ(::symlink(elsewhere.c_str(), dir().scanPath().c_str()), 0);
    const std::string sentence = dir().scanPath() + " is a symbolic link, not a folder";

    auto next = launch();
    const auto result = next->restoreAtLaunch().get();
    ASSERT_TRUE(result.is<RestoreResult::NeedsRescan>());
    EXPECT_EQ(result.as<RestoreResult::NeedsRescan>()->reason, "Failed to prepare data directory: " + sentence);
    const auto saved = save(*next, 2);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(describe(saved.error()), sentence);
    // Checked after the restore and the save, so neither may have left so much as a temporary file
    // behind.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "nothing was written through the link";
}

// --------------------------------------------------------------------------
// Saves, marks and reads

TEST_F(CoordinatorTest, SaveRefusalsWriteNothing)
{
    // The folder is made beforehand, so an absent database afterwards is due to the refusal and
    // not to a missing folder.
    DataDirectory(root).prepare();
    auto c = launch();
    // The two flags are keepTree and then isComplete: the tree would be kept, but the scan is not
    // finished.
    const auto incomplete = save(*c, 1, savedScanTree(), true, false);
    ASSERT_FALSE(incomplete.has_value());
    EXPECT_EQ(std::get<TreeFileWriter::WriteError>(incomplete.error()), TreeFileWriter::WriteError::incompleteTree());
    EXPECT_FALSE(exists(dir().databasePath())) << "not even the volume row";

    // The values lie on either side of the allowed range. Zero is no generation, and 2^63 is the
    // first value that does not fit the signed 64-bit integer in which the row keeps it.
    for (const std::uint64_t generation : {std::uint64_t{0}, std::uint64_t{1} << 63}) {
        const auto refused = save(*c, generation);
        ASSERT_FALSE(refused.has_value());
        ASSERT_TRUE(std::holds_alternative<SaveRefusal>(refused.error()));
        EXPECT_TRUE(describe(refused.error()).starts_with("Refused to save a tree with generation"));
    }
    EXPECT_FALSE(exists(dir().databasePath()));
    EXPECT_FALSE(exists(dir().currentTreePath()));
}

// Saving without keeping the tree still records the scan, but erases the current tree, the
// temporary one and the sentinel. A tree set aside earlier is left alone; clearSavedScan is what
// removes that.
TEST_F(CoordinatorTest, SaveWithoutKeepingTheTreeRemovesItButKeepsTheQuarantine)
{
    auto c = launch();
    c->restoreAtLaunch().get();
    ASSERT_TRUE(save(*c, 1).has_value());
    std::ofstream(dir().loadingSentinelPath()) << "{}";
    std::ofstream(dir().tmpTreePath()) << "x";
    std::ofstream(dir().quarantinedTreePath()) << "old";
    ASSERT_TRUE(save(*c, 2, savedScanTree(), false).has_value());
    EXPECT_FALSE(exists(dir().currentTreePath()));
    EXPECT_FALSE(exists(dir().loadingSentinelPath()));
    EXPECT_FALSE(exists(dir().tmpTreePath()));
    EXPECT_TRUE(exists(dir().quarantinedTreePath()));
    const auto state = c->scanState(volumeUUID).get();
    ASSERT_TRUE(state.has_value());
    // Generation, format, event position and history identifier are cleared together, since each
    // of them describes a tree that no longer exists.
    EXPECT_EQ(state->treeGeneration, std::nullopt);
    EXPECT_EQ(state->treeFormatVersion, std::nullopt);
    EXPECT_EQ(state->lastFSEventID, std::nullopt);
    EXPECT_EQ(state->fseventsDatabaseUUID, std::nullopt);
    EXPECT_EQ(state->scanStatus, ScanStatus::idle);
}

TEST_F(CoordinatorTest, SuccessiveSavesKeepTheirOwnStartTimes)
{
    auto c = launch();
    c->restoreAtLaunch().get();
    // Sets the clock outright, so the start times can be compared as exact seconds.
    clock.setNow(platform::Clock::WallTime(1000s));
    ASSERT_TRUE(save(*c, 1).has_value());
    // The save counts an attempt when it starts and returns the count to 0 when it succeeds, so
    // the second save begins from 0 as well.
    EXPECT_EQ(c->scanState(volumeUUID).get()->scanAttempts, 0);
    clock.setNow(platform::Clock::WallTime(2000s));
    ASSERT_TRUE(save(*c, 2).has_value());
    EXPECT_EQ(c->scanState(volumeUUID).get()->scanAttempts, 0);
    const auto history = c->recentHistory(10).get();
    ASSERT_EQ(history.size(), 2u);
    // History comes back with the newest scan first, so the save at 2000 precedes the one at 1000.
    EXPECT_EQ(history[0].startedAt, 2000);
    EXPECT_EQ(history[1].startedAt, 1000);
}

TEST_F(CoordinatorTest, MarksCountAttemptsAndNeverInventVolumes)
{
    auto c = launch();
    c->restoreAtLaunch().get();
    const QUuid unknown("{00000000-0000-4000-8000-000000000077}");
    // Marking an unknown volume idle has nothing to change and must not create a row for it.
    c->markScanIdle(unknown).get();
    EXPECT_EQ(MetadataStore::create(dir().databasePath()).value()->volume(PersistenceCoordinator::uuidText(unknown)),
              std::nullopt);

    c->markScanStarted(volumeUUID, ScanStatus::full).get();
    c->markScanStarted(volumeUUID, ScanStatus::full).get();
    auto state = c->scanState(volumeUUID).get();
    ASSERT_TRUE(state.has_value());
    // Two starts with no finished save between them add up to 2.
    EXPECT_EQ(state->scanAttempts, 2);
    EXPECT_EQ(state->scanStatus, ScanStatus::full);
    EXPECT_TRUE(state->scanStartedAt.has_value());

    c->markScanIdle(volumeUUID).get();
    state = c->scanState(volumeUUID).get();
    EXPECT_EQ(state->scanStatus, ScanStatus::idle);
    EXPECT_EQ(state->scanStartedAt, std::nullopt);
    // Going idle ends the running state but keeps the count of attempts. A successful save is what
    // sets it back to 0.
    EXPECT_EQ(state->scanAttempts, 2);
}

// Reading and clearing have to succeed when there is nothing stored, and must not make the folder
// or the database as a side effect.
TEST_F(CoordinatorTest, NothingIsCreatedByReadsOrClearingWithoutADatabase)
{
    {
        auto c = launch();  // no data folder at all
        EXPECT_TRUE(c->recentHistory(5).get().empty());
        EXPECT_TRUE(c->clearScanHistory().get().has_value());
        EXPECT_TRUE(c->clearSavedScan().get().has_value());
        EXPECT_FALSE(c->isReadOnly()) << "a missing folder is not another instance";
        EXPECT_FALSE(exists(root));
    }
    // Second round: the folder now exists but holds no database, so any file found at the end
    // would come from these calls.
    DataDirectory(root).prepare();
    auto c = launch();
    EXPECT_TRUE(c->clearScanHistory().get().has_value());
    EXPECT_TRUE(c->clearSavedScan().get().has_value());
    EXPECT_TRUE(c->recentHistory(5).get().empty());
    EXPECT_FALSE(exists(dir().databasePath()));
}

// The two clearings are separate. Removing the saved scan deletes both tree files and resets the
// row but leaves the two history entries, which go only with the second call.
TEST_F(CoordinatorTest, ClearingErasesTreeFilesAndResetsRows)
{
    {
        auto c = launch();
        c->restoreAtLaunch().get();
        ASSERT_TRUE(save(*c, 1).has_value());
        ASSERT_TRUE(save(*c, 2).has_value());
    }
    auto c = launch();  // a process that never restored opens the existing database
    std::ofstream(dir().quarantinedTreePath()) << "old";
    ASSERT_TRUE(c->clearSavedScan().get().has_value());
    for (const auto& p : {dir().currentTreePath(), dir().quarantinedTreePath()}) EXPECT_FALSE(exists(p)) << p;
    auto state = c->scanState(volumeUUID).get();
    EXPECT_EQ(state->treeGeneration, std::nullopt);
    EXPECT_EQ(c->recentHistory(10).get().size(), 2u);
    ASSERT_TRUE(c->clearScanHistory().get().has_value());
    EXPECT_TRUE(c->recentHistory(10).get().empty());
}

// Eight threads race for one claim and exactly one may win. A claim is not given back, so a later
// call is refused too.
TEST_F(CoordinatorTest, ClaimingTheRestoreSucceedsOnce)
{
    auto c = launch();
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { winners += c->claimLaunchRestore() ? 1 : 0; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1);
    EXPECT_FALSE(c->claimLaunchRestore());
}

// Saves are asked for from six threads at once, but the tree file and its temporary path exist
// once, so the writes have to run one after another.
TEST_F(CoordinatorTest, WritesOfTheTreeFileNeverOverlap)
{
    std::atomic<int> inFlight{0};
    std::atomic<int> most{0};
    PersistenceEnvironment env;
    env.writeTree = [&, real = TreeFileWriter()](const TreeWriteRequest& r) {
        // Counts this writer in and keeps the highest number seen at the same time.
        most = std::max(most.load(), ++inFlight);
        // Holds each write open long enough for an overlap to show in the count.
        std::this_thread::sleep_for(2ms);
        auto written = real.write(r.tree, r.isComplete, r.rootPath, r.scanDirectory, r.generation, r.volumeUUID,
                                  r.fseventsDatabaseUUID, r.lastFSEventID, r.fullScanDurationMs, r.osBuild, r.volumes);
        --inFlight;
        return written;
    };
    auto c = launch(env);
    c->restoreAtLaunch().get();
    // Sized in advance, so each thread fills its own slot and no lock is needed.
    std::vector<PersistenceTask<PersistenceResult>> saves(6);
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            // The tree lives only as long as this thread's function, while the save may still be
            // waiting its turn, so the coordinator must not depend on the caller's tree after the
            // call returns.
            const ScanTree tree = savedScanTree(i);
            saves[i] = c->save(tree, true, "/", factsFor(tree), 10 + i, volumeUUID, historyUUID, VolumeRole::startup,
                               true);
        });
    for (auto& t : threads) t.join();
    // The generations run from 10 to 15 but reach the queue in any order, and all of them have to
    // be accepted.
    for (auto& s : saves) EXPECT_TRUE(s.get().has_value());
    EXPECT_EQ(most.load(), 1);
    EXPECT_TRUE(TreeFileReader().read(dir().currentTreePath()).has_value());
}

// Results are worked out elsewhere but delivered through the main thread's event loop, and only
// while the context object exists.
TEST_F(CoordinatorTest, ContinuationsRunOnTheMainThreadWhileTheirContextLives)
{
    auto c = launch();
    QObject context;
    bool ran = false;
    QThread* ranOn = nullptr;
    c->restoreAtLaunch().then(&context, [&](RestoreResult r) {
        ran = r.is<RestoreResult::CleanStart>();
        ranOn = QThread::currentThread();
    });
    auto gone = std::make_unique<QObject>();
    bool lateRan = false;
    // This result is ready before its context is destroyed but has not been delivered, because no
    // events have been processed yet.
    c->recentHistory(1).then(gone.get(), [&](std::vector<ScanHistoryRecord>) { lateRan = true; });
    c->scanState(volumeUUID).get();  // the queue has run both by now
    gone.reset();
    // Delivery needs a running event loop, which a test does not have, so events are handled here
    // in at most 100 rounds of up to 10 ms each.
    for (int i = 0; i < 100 && !ran; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // One more pass gives a wrongly kept continuation the chance to run before lateRan is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
    EXPECT_FALSE(lateRan) << "a result for a destroyed context is dropped";
}

// --------------------------------------------------------------------------
// Another instance holds the data folder


TEST_F(CoordinatorTest, ClearingWhileAnotherProcessHoldsTheLockIsRefusedAndTurnsReadOnly)
{
    { auto first = launch(); first->restoreAtLaunch().get(); ASSERT_TRUE(save(*first, 1).has_value()); }
    const std::string treeBefore = readBytes(dir().currentTreePath());
    // The lock is held by something other than this test's coordinators for as long as this object
    // lives.
    testing::LockHolder other(dir().lockPath());
    ASSERT_TRUE(other.held());

    auto c = launch();
    // Measured on the fixture's clock, which nothing in this test advances. The second that passes
    // can only come from the waiting between attempts at the lock.
    const auto start = clock.monotonicNow();
    const auto refused = c->clearSavedScan().get();
    const std::chrono::duration<double> waited = clock.monotonicNow() - start;
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(std::get<MetadataStore::StoreError>(refused.error()),
              MetadataStore::StoreError::executionFailed(
                  "Storage is read-only while another Brackwyn instance is using it."));
    EXPECT_GE(waited.count(), 1.0) << "the lock was tried for a second of the data folder's clock";
    EXPECT_TRUE(c->isReadOnly());

    // From now on this process writes nothing.
    EXPECT_TRUE(save(*c, 2, savedScanTree(4096)).has_value());
    // A save or mark made while read-only is skipped without an error, so a success value there
    // does not mean that anything was written. Clearing does return an error, because the person
    // asked for it and has to be told.
    c->markScanStarted(volumeUUID, ScanStatus::full).get();
    EXPECT_FALSE(c->clearScanHistory().get().has_value());
    EXPECT_EQ(readBytes(dir().currentTreePath()), treeBefore);
    const auto state = c->scanState(volumeUUID).get();
    ASSERT_TRUE(state.has_value()) << "reading still works";
    EXPECT_EQ(state->treeGeneration, 1);
    // Still 0, so the start marked above never reached the row.
    EXPECT_EQ(state->scanAttempts, 0);
    EXPECT_EQ(c->recentHistory(10).get().size(), 1u);
}

// A restore that does not get the lock may show the saved map, but has to leave the sentinel, the
// temporary tree and the rows to the instance that holds it.
TEST_F(CoordinatorTest, AReadOnlyRestoreReadsButChangesNothing)
{
    { auto first = launch(); first->restoreAtLaunch().get(); ASSERT_TRUE(save(*first, 1).has_value()); }
    editStateRow([](ScanStateRecord& s) { s.scanStatus = ScanStatus::full; });  // the other instance is scanning
    std::ofstream(dir().tmpTreePath()) << "the other instance is writing";
    const std::string treeBefore = readBytes(dir().currentTreePath());
    // A second coordinator in this same process can play the other instance, because the lock
    // belongs to each one's own data folder object.
    auto holder = launch();
    ASSERT_TRUE(holder->dataDirectory().acquireLock(0));

    auto c = launch();
    auto result = c->restoreAtLaunch().get();
    EXPECT_TRUE(c->isReadOnly());
    // The row says a scan is running and a tree is present, hence Interrupted. That is the
    // holder's live scan, so unlike an ordinary restore this one must not set the status back to
    // idle.
    ASSERT_TRUE(result.is<RestoreResult::Interrupted>()) << "the map is shown all the same";
    EXPECT_TRUE(exists(dir().tmpTreePath())) << "another instance's temporary tree is left alone";
    EXPECT_FALSE(exists(dir().loadingSentinelPath())) << "no load attempt is recorded";
    EXPECT_EQ(stateRow()->scanStatus, ScanStatus::full) << "the other instance's row is not reset";

    EXPECT_TRUE(save(*c, 2, savedScanTree(4096)).has_value());
    EXPECT_EQ(readBytes(dir().currentTreePath()), treeBefore);
    EXPECT_EQ(c->recentHistory(10).get().size(), 1u);
    // Measuring the space used needs no lock, so it has to work while read-only too.
    const auto usage = StorageUsageService::measure(c->dataDirectory());
    EXPECT_TRUE(usage.totalBytes().has_value());
}

}  // namespace
}  // namespace brackwyn

namespace brackwyn {
namespace {

// Each kind of error is reported under a domain of its own, with its kind as the code. A failed
// tree write also carries the system error behind it, and that cause decides whether the failure
// counts as expected.
TEST(PersistenceError, ReportedInItsOwnDomainWithTheCauseOfATreeWrite)
{
    using Kind = TreeFileWriter::WriteError::Kind;
    const ReportedError store = reportedError(MetadataStore::StoreError::openFailed("Database closed"));
    EXPECT_EQ(store.domain, "Brackwyn.MetadataStore");
    EXPECT_EQ(store.code, static_cast<std::int64_t>(MetadataStore::StoreError::Kind::openFailed));
    EXPECT_FALSE(store.underlying);
    EXPECT_FALSE(CrashReportingManager::isExpectedError(store));

    const ReportedError full = reportedError(TreeFileWriter::WriteError::withErrno(Kind::writeFailed, ENOSPC));
    EXPECT_EQ(full.domain, "Brackwyn.TreeFile");
    EXPECT_EQ(full.code, static_cast<std::int64_t>(Kind::writeFailed));
    ASSERT_TRUE(full.underlying);
    EXPECT_EQ(full.underlying->domain, "posix");
    EXPECT_EQ(full.underlying->code, ENOSPC);
    // Both errors are tree writes that failed with an errno. ENOSPC is an ordinary condition of
    // the machine and counts as expected, while EIO does not.
    EXPECT_TRUE(CrashReportingManager::isExpectedError(full)) << "a full disk";
    EXPECT_FALSE(CrashReportingManager::isExpectedError(
        reportedError(TreeFileWriter::WriteError::withErrno(Kind::syncFailed, EIO))));
    EXPECT_FALSE(reportedError(TreeFileWriter::WriteError::incompleteTree()).underlying) << "no errno, no cause";

    // A bare system error is its own report: the errno is the code, with no outer error around it.
    const ReportedError posix = reportedError(PosixError{EACCES});
    EXPECT_EQ(posix.domain, "posix");
    EXPECT_EQ(posix.code, EACCES);

    const ReportedError refusal = reportedError(SaveRefusal{SaveRefusal::Kind::generationOutOfRange, 0});
    EXPECT_EQ(refusal.domain, "BrackwynError");
}

}  // namespace
}  // namespace brackwyn
