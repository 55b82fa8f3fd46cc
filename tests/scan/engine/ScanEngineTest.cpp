/*
 * Runs whole scans over temporary folders and checks the events they send, the store they fill and
 * the summary they end with. A scan hands back a stream, which a test either reads to its end or
 * samples without waiting. To stop a scan at a known point, tests hook a gate into the moment
 * before a folder is opened and replace the periodic waits with ticks they give by hand. With one
 * worker, the next folder waiting at the gate means the previous one is merged. Checks that need
 * other rights or mounts run in a forked child and return a text, which begins with "skip:" where
 * the machine cannot provide the set-up.
 */
#include "scan/engine/ScanEngine.h"

#include "platform/ChangeHistory.h"
#include "support/DiskImage.h"
#include "support/TempDir.h"
#include "support/ForkServer.h"
#include "ScanSeams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

using namespace brackwyn;
using brackwyn::testing::GateRelease;
using brackwyn::testing::ManualTicks;
using brackwyn::testing::OpenGate;
using brackwyn::testing::TempDir;

namespace {

// Short intervals so that a test scan sees periodic events; set before the
// configuration is first read.
const bool kFastIntervals = [] {
    ::setenv("BRACKWYN_PROGRESS_INTERVAL_MS", "10", 1);
    ::setenv("BRACKWYN_PARTIAL_MIN_MS", "50", 1);
    // The work is in the setenv calls, which run during static initialisation and replace values
    // already in the environment. The result just gives a test something to refer to.
    return true;
}();

// Blocks until the stream has ended, so a test that holds the scan at a gate has to open the gate
// before calling this.
std::vector<ScanEvent> drain(const ScanStream& stream)
{
    std::vector<ScanEvent> events;
    while (auto e = stream->receive()) events.push_back(std::move(*e));
    return events;
}

// Whatever the stream holds now, without waiting.
std::vector<ScanEvent> pending(const ScanStream& stream)
{
    // No event here means that none is waiting at this moment. It does not mean that the stream
    // has ended.
    std::vector<ScanEvent> events;
    while (auto e = stream->tryReceive()) events.push_back(std::move(*e));
    return events;
}

// A store passed in by the test can still be examined after a cancelled or failed scan, which
// gives no summary to take it from. It starts at version 0 with the root as its one node.
std::shared_ptr<ScanStore> newStore() { return std::make_shared<ScanStore>(ScanTree(1024), 0, "/", false); }

// Until `predicate` holds; false at the deadline.
template <class Predicate>
bool eventually(Predicate predicate)
{
    // The steady clock keeps the deadline unaffected by changes to the system time. The predicate
    // is tried before the deadline is looked at, so a condition that already holds succeeds at
    // once.
    const auto deadline = std::chrono::steady_clock::now() + brackwyn::testing::kDeadline;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

TEST(ScanEngine, EventsComeInOrderAndEndWithASummary)
{
    ASSERT_TRUE(kFastIntervals);
    TempDir dir;
    dir.write("a", std::string(10000, 'a'));
    dir.write("sub/b", std::string(20000, 'b'));
    dir.mkdir("sub/empty");

    ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    // The path is given with a trailing slash, and the store's root path is expected without it.
    const auto target = ScanTarget::folder(dir.path() + "/");
    const auto stream = engine.scan(target);
    const auto events = drain(stream);

    // The least a successful scan sends is Started, a closing Progress and Finished.
    ASSERT_GE(events.size(), 3u);
    ASSERT_TRUE(events.front().is<ScanEvent::Started>());
    EXPECT_EQ(events.front().get<ScanEvent::Started>()->target, target);
    ASSERT_TRUE(events.back().is<ScanEvent::Finished>());
    const auto& beforeLast = events[events.size() - 2];
    ASSERT_TRUE(beforeLast.is<ScanEvent::Progress>());
    // Runs from the second event to the one before the last. With 3 events that is index 1 alone.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_TRUE(events[i].is<ScanEvent::Progress>() || events[i].is<ScanEvent::StoreChanged>()) << i;
    }

    const auto& summary = events.back().get<ScanEvent::Finished>()->summary;
    const auto& finalProgress = beforeLast.get<ScanEvent::Progress>()->progress;
    EXPECT_EQ(finalProgress.filesCount, 2);
    // Progress leaves the root out: sub and sub/empty make 2, where the summary counts 3.
    EXPECT_EQ(finalProgress.directoriesCount, 2);
    EXPECT_FALSE(finalProgress.fractionCompleted.has_value());
    ASSERT_TRUE(summary.store);
    EXPECT_TRUE(summary.store->isComplete());
    EXPECT_EQ(summary.store->rootPath(), dir.path());
    EXPECT_EQ(summary.fileCount, 2);
    EXPECT_EQ(summary.directoryCount, 3);  // the root and two folders
    EXPECT_EQ(summary.totalBytes, summary.store->rootTotalBytes());
    // Sizes are allocated blocks, so the 10000 and 20000 bytes of content are a lower bound. With
    // 4 KiB blocks they take 12288 + 20480 = 32768.
    EXPECT_GE(summary.totalBytes, 30000);
    EXPECT_EQ(summary.unreadableCount, 0);
    EXPECT_GT(summary.elapsedSeconds, 0.0);
    ASSERT_TRUE(summary.coverage);
    EXPECT_EQ(summary.coverage->measuredBytes, summary.totalBytes);
    // Two files and three folders, the root among them.
    EXPECT_EQ(summary.coverage->measuredItemCount, 5);
    EXPECT_TRUE(summary.coverage->isComplete());
    EXPECT_EQ(summary.rootNode.size(), summary.totalBytes);
    // Adds up the work still open at each node. A finished scan leaves 0 everywhere, while a
    // cancelled one keeps the count of its unread folders.
    EXPECT_EQ(summary.store->inspectTree([](const ScanTree& t) {
        std::int32_t outstanding = 0;
        for (NodeID i = 0; i < t.nodeCount(); ++i) outstanding += t.outstanding(i);
        return outstanding;
    }), 0);
}


TEST(ScanEngine, TheEventIDPredatesChangesMadeDuringTheScan)
{
    TempDir dir;
    dir.write("a/f", "a");
    dir.write("b/f", "b");
    auto gate = OpenGate::make();
    GateRelease release{gate};
    // Written by a scan worker inside the gate's callback and read by the test's thread, hence
    // atomic.
    std::atomic<std::uint64_t> changeID{0};
    const std::string b = dir.file("b");
    // Makes a change once the scan has reached folder b, then notes the event ID, which is
    // therefore at or after that change.
    gate->onPass([&](const WorkItem& item) {
        if (item.path != b) return;
        dir.write("made-during-the-scan", "x");
        changeID = platform::ChangeHistory::currentEventID();
    });
    // The gate holds nothing back in this test; it serves to run the callback at a known folder.
    gate->openAll();
    ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    engine.setBeforeOpen(gate->hook());
    const std::uint64_t before = platform::ChangeHistory::currentEventID();
    const auto events = drain(engine.scan(ScanTarget::folder(dir.path())));
    ASSERT_TRUE(events.back().is<ScanEvent::Finished>());
    const auto id = events.back().get<ScanEvent::Finished>()->summary.eventID;
    ASSERT_NE(changeID.load(), 0u);
    // The summary's ID must lie in the range from before up to but not including changeID. An ID
    // taken at the end of the scan would be too late: changes followed from it would leave out the
    // file made meanwhile.
    EXPECT_GE(id, before);
    EXPECT_LT(id, changeID.load());
}

TEST(ScanEngine, StoreChangedFollowsTheStoreVersionAtItsPace)
{
    TempDir dir;
    dir.write("in-root", std::string(5000, 'r'));
    dir.write("a/f", std::string(5000, 'a'));
    dir.write("b/f", std::string(5000, 'b'));
    auto gate = OpenGate::make();
    GateRelease release{gate};
    auto ticks = ManualTicks::make();
    ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    // With a single worker, a folder waiting at the gate shows that the folder before it has been
    // read and merged. Several workers would break that conclusion.
    engine.overrideWorkerCount(1);
    engine.setBeforeOpen(gate->hook());
    // The first wait paces Progress and does not come due here, so the events seen between ticks
    // are StoreChanged alone. The second is released by the test, one look at a time.
    engine.setPeriodicWaits(brackwyn::testing::never(), ticks->wait());
    auto store = newStore();
    const auto stream = engine.scan(ScanTarget::folder(dir.path()), store);
    // Started is taken off the stream first, so that the counts of pending events below start from
    // nothing.
    const auto started = stream->receive();
    ASSERT_TRUE(started && started->is<ScanEvent::Started>());

    // Nothing merged: a look sends nothing.
    ASSERT_TRUE(gate->waitForWaiting(1));
    ASSERT_TRUE(ticks->tick());
    EXPECT_TRUE(pending(stream).empty());

    // The root merged: the next look says so once, the one after not again.
    gate->allow(1);
    // Passed is a running total over the scan, whereas waiting is the number at the gate now. That
    // is why the next round asks for 2 passed but again for 1 waiting.
    ASSERT_TRUE(gate->waitForPassed(1));
    ASSERT_TRUE(gate->waitForWaiting(1));  // the next folder: the root's merge is done
    // The events are collected without waiting right after this, so the test relies on the tick
    // returning once the look is finished.
    ASSERT_TRUE(ticks->tick());
    auto events = pending(stream);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(events[0].is<ScanEvent::StoreChanged>());
    const auto first = events[0].get<ScanEvent::StoreChanged>()->scannedBytes;
    // Just in-root has been counted so far; the files in a and b belong to folders not yet read.
    EXPECT_GE(first, 5000);
    ASSERT_TRUE(ticks->tick());
    EXPECT_TRUE(pending(stream).empty());

    // One more folder: one more event, with the bytes it added.
    gate->allow(1);
    ASSERT_TRUE(gate->waitForPassed(2));
    ASSERT_TRUE(gate->waitForWaiting(1));
    ASSERT_TRUE(ticks->tick());
    events = pending(stream);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(events[0].is<ScanEvent::StoreChanged>());
    EXPECT_GT(events[0].get<ScanEvent::StoreChanged>()->scannedBytes, first);

    gate->openAll();
    events = drain(stream);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().is<ScanEvent::Finished>());
    // Every look waited the pacing interval.
    const auto pace = std::chrono::milliseconds(StreamCoordinator::configured().minIntervalMs);
    EXPECT_GE(pace, std::chrono::milliseconds(50));
    // The test gave four ticks, so at least four waits were recorded; one more may have begun
    // before the scan ended.
    EXPECT_GE(ticks->intervals().size(), 4u);
    for (const auto interval : ticks->intervals()) EXPECT_EQ(interval, pace);
}

TEST(ScanEngine, CancellingEndsTheStreamWithoutASummary)
{
    TempDir dir;
    for (int i = 0; i < 10; ++i) dir.write("d" + std::to_string(i) + "/f", std::string(3000, 'x'));
    auto gate = OpenGate::make();
    GateRelease release{gate};
    auto store = newStore();
    std::vector<ScanEvent> before;
    {
        ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
        // One worker makes the number of folders read exact: nobody else can be reading when the
        // cancel comes.
        engine.overrideWorkerCount(1);
        engine.setBeforeOpen(gate->hook());
        engine.setPeriodicWaits(brackwyn::testing::never(), brackwyn::testing::never());
        const auto stream = engine.scan(ScanTarget::folder(dir.path()), store);
        // Mid-scan: the root and two folders read, the third at the door.
        gate->allow(3);
        ASSERT_TRUE(gate->waitForPassed(3));
        ASSERT_TRUE(gate->waitForWaiting(1));
        // Collected before the cancel, because the stream gives no more events after it.
        before = pending(stream);
        // The cancel comes before the gate opens. In the other order the worker could read more
        // folders before noticing it, and the counts below would vary.
        stream->cancel();
        gate->openAll();
        EXPECT_FALSE(stream->receive().has_value());
    }  // the engine waits for its threads

    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(before.front().is<ScanEvent::Started>());
    for (const auto& e : before) EXPECT_FALSE(e.is<ScanEvent::Finished>() || e.is<ScanEvent::Failed>());
    // What was merged stays; the map is not complete and no further folder
    // was read after the cancellation.
    EXPECT_FALSE(store->isComplete());
    // Three were allowed through, and the fourth already stood at the gate when it opened. That
    // one passes the gate, but its folder is not read.
    EXPECT_EQ(gate->passed().size(), 4u);
    store->inspectTree([&](const ScanTree& t) {
        // Reading the root was enough to enter all ten folders in the map, although just two of
        // them were read.
        EXPECT_EQ(t.liveChildCount(rootID), 10);
        int read = 0;
        for (int i = 0; i < 10; ++i) {
            const auto id = t.nodeID("d" + std::to_string(i), dir.path());
            ASSERT_TRUE(id);
            // Each folder holds one file, so a first child shows that the folder was read.
            if (t.firstChild(*id) != noneID) ++read;
        }
        EXPECT_EQ(read, 2);
        // No closing step ran: the unread folders still count as outstanding.
        EXPECT_EQ(t.outstanding(rootID), 8);
    });
}

TEST(ScanEngine, ACancelBeforeTheFirstFolderSendsOnlyStarted)
{
    TempDir dir;
    dir.write("a/f", "x");
    auto gate = OpenGate::make();
    GateRelease release{gate};
    auto store = newStore();
    std::vector<ScanEvent> received;
    {
        ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
        engine.setBeforeOpen(gate->hook());
        engine.setPeriodicWaits(brackwyn::testing::never(), brackwyn::testing::never());
        const auto stream = engine.scan(ScanTarget::folder(dir.path()), store);
        // The worker is held before the root is opened, so Started is the one event that can have
        // been sent.
        ASSERT_TRUE(gate->waitForWaiting(1));  // the root, at the door
        received = pending(stream);
        stream->cancel();
        gate->openAll();
        EXPECT_FALSE(stream->receive().has_value());
    }
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].is<ScanEvent::Started>());
    // The root itself goes through the gate once it opens, but the cancel is seen before the
    // folder is read.
    EXPECT_EQ(gate->passed().size(), 1u);
    EXPECT_EQ(store->nodeCount(), 1);  // the root was never read
    // The version moves when something is merged, so 0 shows that the store was left as it was
    // made.
    EXPECT_EQ(store->version(), 0u);
    EXPECT_FALSE(store->isComplete());
}

TEST(ScanEngine, ATargetThatIsNoFolderFailsWithoutAMap)
{
    TempDir dir;
    ASSERT_TRUE(brackwyn::testing::makeNonFolders(dir));
    struct Case {
        ScanTarget target;
        ScanEngineError error;
    };
    // Both kinds of target report an absent path with the same error. A path that exists but is no
    // folder gets a different one, so the two can be told apart.
    const Case cases[] = {{ScanTarget::folder(dir.file("missing")), ScanEngineError::targetMissing},
                          {ScanTarget::volume(dir.file("unmounted")), ScanEngineError::targetMissing},
                          {ScanTarget::folder(dir.file("plain")), ScanEngineError::targetNotAFolder},
                          {ScanTarget::folder(dir.file("fifo")), ScanEngineError::targetNotAFolder},
                          {ScanTarget::folder(dir.file("alias")), ScanEngineError::targetNotAFolder}};
    // One engine takes the cases in turn, so a failed scan must leave it able to run the next.
    ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    engine.setPeriodicWaits(brackwyn::testing::never(), brackwyn::testing::never());
    for (const auto& c : cases) {
        auto store = newStore();
        const auto events = drain(engine.scan(c.target, store));
        // A failure ends the stream right after Started, with neither a closing Progress nor a
        // Finished.
        ASSERT_EQ(events.size(), 2u) << c.target.path();
        EXPECT_TRUE(events[0].is<ScanEvent::Started>());
        const auto* failed = events[1].get<ScanEvent::Failed>();
        ASSERT_NE(failed, nullptr) << c.target.path();
        EXPECT_EQ(failed->error.error, c.error);
        EXPECT_EQ(failed->error.description, ScanFailure::sentence(c.error));
        EXPECT_FALSE(failed->error.description.empty());
        EXPECT_FALSE(store->isComplete());
    }
}

namespace {

// As nobody: a target the scan may not open finishes with the target skipped.
std::string checkRefusedTargetIsSkipped(const std::string& target)
{
    ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    const auto events = drain(engine.scan(ScanTarget::folder(target)));
    // A target that exists but refuses access is no failure: the scan still ends with Finished,
    // unlike one for a missing target. The single unreadable folder is the target itself.
    if (events.empty() || !events.back().is<ScanEvent::Finished>()) return "no summary";
    const auto& summary = events.back().get<ScanEvent::Finished>()->summary;
    if (!summary.targetWasSkipped()) return "the target is not reported as skipped";
    if (summary.unreadableCount != 1) return "unreadable count " + std::to_string(summary.unreadableCount);
    return {};
}

}  // namespace

TEST(ScanEngine, ATargetItMayNotOpenFinishesAsSkipped)
{
    TempDir dir;
    // Lets the child pass through the parent, so that the refusal comes from the target and not
    // from the way to it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    dir.write("private/x", "x");
    ASSERT_EQ(::chmod(dir.file("private").c_str(), 0700), 0);
    const auto result = brackwyn::testing::runForkedAsNobody(checkRefusedTargetIsSkipped, dir.file("private"));
    if (!result.ran) GTEST_SKIP() << result.message;
    EXPECT_EQ(result.exitCode, 0) << result.message;
}

TEST(ScanEngine, TheWholeComputerIsTheRootPassAndItsGraftPasses)
{
    // A stand-in for the whole computer: "vol" plays another local volume,
    // which the root's pass completes unread and a graft pass fills. "gone"
    // is a graft path that disappears before its pass, "missing" one that is
    // not in the map and "plainfile" one that is a file: each is passed by.
    TempDir dir;
    const std::string root = dir.path();
    dir.write("base/file", std::string(5000, 'b'));
    dir.write("base/shared", std::string(9000, 's'));
    dir.write("vol/inner/file", std::string(7000, 'v'));
    // One inode with a name on either side of the pretended volume border. Within one volume it
    // would count once; here it has to count twice.
    ASSERT_EQ(::link(dir.file("base/shared").c_str(), dir.file("vol/hard").c_str()), 0);
    dir.write("plainfile", "p");
    dir.write("gone/g", "g");
    struct stat shared {};
    ASSERT_EQ(::stat(dir.file("base/shared").c_str(), &shared), 0);

    ScanEngine::Topology topology;
    topology.wholeComputerPath = root;
    // The plan is asked for once per pass root. For the computer's root it names what to skip and
    // what to graft; for a graft it holds just the target path.
    topology.plan = [root](const std::string& passRoot) {
        VolumePlan plan;
        plan.targetPath = passRoot;
        if (passRoot == root) {
            // Skipped folders stay in the map as unread nodes, which gives a graft pass a place to
            // fill.
            plan.skippedPaths = {root + "/vol", root + "/gone"};
            // vol stands last, behind the three paths that cannot be grafted, so that giving up at
            // one of them would leave it empty.
            plan.graftPaths = {root + "/gone", root + "/missing", root + "/plainfile", root + "/vol"};
        }
        return plan;
    };
    auto gate = OpenGate::make();
    GateRelease release{gate};
    gate->openAll();
    gate->onPass([&](const WorkItem& item) {
        // The root's listing has been read by the time base is opened, so gone is already in the
        // map. Removing it now lets its graft pass find nothing on disk.
        if (item.path == root + "/base") std::filesystem::remove_all(root + "/gone");
    });
    ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    engine.setTopology(topology);
    engine.setBeforeOpen(gate->hook());
    const auto events = drain(engine.scan(ScanTarget::thisMac()));
    ASSERT_TRUE(events.back().is<ScanEvent::Finished>());
    const auto& summary = events.back().get<ScanEvent::Finished>()->summary;
    EXPECT_EQ(summary.store->rootPath(), root);

    // The graft filled "vol"; the hard link across the two volumes counts on
    // each (the graft's entries carry their own volume index).
    std::int64_t expected = 0;
    for (const char* f : {"base/file", "base/shared", "vol/inner/file", "plainfile"}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.file(f).c_str(), &st), 0);
        expected += st.st_blocks * 512;
    }
    // The loop counts shared under its name in base; this adds it again for vol/hard. The five
    // files are the four in the loop and that link.
    expected += shared.st_blocks * 512;
    EXPECT_EQ(summary.totalBytes, expected);
    EXPECT_EQ(summary.fileCount, 5);
    summary.store->inspectTree([&](const ScanTree& t) {
        EXPECT_TRUE(t.nodeID("vol/inner/file", root).has_value());
        const auto gone = t.nodeID("gone", root);
        ASSERT_TRUE(gone);
        // The folder that disappeared keeps its node, with no children.
        EXPECT_EQ(t.firstChild(*gone), noneID);
    });
    // The gate records the paths that reached opening, so vol must be among them, while the file
    // and the missing path must have been dropped before that point.
    const auto passed = gate->passed();
    EXPECT_NE(std::find(passed.begin(), passed.end(), root + "/vol"), passed.end());
    EXPECT_EQ(std::find(passed.begin(), passed.end(), root + "/plainfile"), passed.end());
    EXPECT_EQ(std::find(passed.begin(), passed.end(), root + "/missing"), passed.end());
}

namespace {

// In a mount namespace of the child's own, a small computer whose root is an
// ext4 disk with its folder /usr/lib mounted a second time at /srv/x, as the
// child's root (chroot, with its own /proc). The scan of this computer, with
// the plan its mount table gives, counts the files of /usr/lib once and
// shows /srv/x as a mount it did not enter. The argument is the folder and
// the disk image, one per line.
std::string checkThisComputerCountsAFolderMountedTwiceOnce(const std::string& argument)
{
    const std::string root = argument.substr(0, argument.find('\n'));
    const std::string image = argument.substr(argument.find('\n') + 1);
    // Mounts made from here on belong to the child's namespace and go away with it.
    if (::unshare(CLONE_NEWNS) != 0) return std::string("skip: unshare: ") + std::strerror(errno);
    // A new namespace can still share mount events with the one it was copied from. Making the
    // whole tree private keeps the mounts below from spreading back.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("skip: private mounts: ") + std::strerror(errno);
    if (const std::string failed = brackwyn::testing::loopMount(image, root); !failed.empty())
        return "skip: no loop-mounted ext4 here (" + failed + ")";
    std::int64_t bytes = 0;
    for (const auto& [name, size] : std::vector<std::pair<std::string, std::size_t>>{
             {"usr/lib/libone.so", 40'000}, {"usr/lib/python3/two.py", 9'000}, {"home/ann/notes.txt", 3'000}}) {
        const std::string path = root + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << std::string(size, 'x');
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return "writing " + name + " failed";
        // Each file is added once, under its path in the new root. This has to be done before the
        // chroot, after which these paths no longer lead there.
        bytes += st.st_blocks * 512;
    }
    std::filesystem::create_directories(root + "/srv/x");
    std::filesystem::create_directories(root + "/proc");
    // A bind mount has the same device number as its source, so comparing devices would not keep
    // the scan out of it. The mount table is what tells the two apart.
    if (::mount((root + "/usr/lib").c_str(), (root + "/srv/x").c_str(), nullptr, MS_BIND, nullptr) != 0)
        return std::string("bind: ") + std::strerror(errno);
    // After the chroot the former /proc is out of reach, and with it the mount table that the plan
    // is made from.
    if (::mount("proc", (root + "/proc").c_str(), "proc", 0, nullptr) != 0)
        return std::string("skip: proc: ") + std::strerror(errno);
    // chroot leaves the working directory where it was, so the chdir is needed to bring it inside
    // the new root.
    if (::chroot(root.c_str()) != 0 || ::chdir("/") != 0) return std::string("skip: chroot: ") + std::strerror(errno);

    ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    const auto events = drain(engine.scan(ScanTarget::thisMac()));
    if (events.empty() || !events.back().is<ScanEvent::Finished>()) return "no summary";
    const ScanSummary& summary = events.back().get<ScanEvent::Finished>()->summary;
    std::string failure;
    // Entering /srv/x as well would give 5 files, since libone.so and two.py would be counted
    // twice.
    if (summary.fileCount != 3 || summary.totalBytes != bytes)
        failure = std::to_string(summary.fileCount) + " files of 3 and " + std::to_string(summary.totalBytes) +
                  " bytes of " + std::to_string(bytes) + "; ";
    // Mismatches are added to one text and not returned at the first, so a wrong count and a wrong
    // node are reported together.
    summary.store->inspectTree([&](const ScanTree& tree) {
        const auto x = tree.nodeID("/srv/x", "/");
        if (!x)
            failure += "no /srv/x";
        else if (tree.type(*x) != ScanNodeType::mountPoint || tree.firstChild(*x) != noneID)
            failure += "/srv/x is no mount left unread";
    });
    return failure;
}

}  // namespace

TEST(ScanEngine, ThisComputerCountsAFolderMountedTwiceOnce)
{
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a disk image needs the administrator";
    TempDir dir;
    const std::string image = dir.file("root.img");
    // The image is 64 << 20 = 67108864 bytes. With -F mke2fs accepts a plain file in place of a
    // block device.
    if (const std::string failed = brackwyn::testing::makeFileSystemImage(image, "ext4", 64 << 20, {"-q", "-F"});
        !failed.empty())
        GTEST_SKIP() << "no ext4 image: " << failed;
    const auto result = brackwyn::testing::runForked(checkThisComputerCountsAFolderMountedTwiceOnce,
                                                     dir.mkdir("computer") + "\n" + image);
    if (!result.ran) GTEST_SKIP() << result.message;
    // The child did run but could not make its mounts, which is a matter of the machine and not of
    // the scan.
    if (result.message.starts_with("skip:")) GTEST_SKIP() << result.message;
    EXPECT_EQ(result.exitCode, 0) << result.message;
}

// A folder that moved while the scan ran is in the summary once, and its
// coverage says where it went.
TEST(ScanEngine, TheCoverageNamesAFolderThatMovedDuringTheScan)
{
    TempDir dir;
    dir.write("T/a/b/f", std::string(4096, 'f'));
    dir.write("T/a/c/g", std::string(4096, 'g'));
    dir.mkdir("d2");
    std::mutex mutex;
    std::condition_variable changed;
    bool moved = false;
    ScanEngine engine(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    // More than one worker is needed: one waits at d2 while another must reach T/a/c to make the
    // move. A single worker would sit out the deadline.
    engine.overrideWorkerCount(4);
    engine.setBeforeOpen([&](const WorkItem& item) {
        // To get here the scan has read T and T/a under their old names, so the move happens with
        // part of T already in the map.
        if (item.path == dir.file("T/a/c")) {
            std::lock_guard lock(mutex);
            // Workers call the hook at the same time, so the flag is read and set under the mutex,
            // and the rename is not repeated once it has succeeded.
            if (!moved) moved = ::rename(dir.file("T").c_str(), dir.file("d2/T").c_str()) == 0;
            changed.notify_all();
        } else if (item.path == dir.file("d2")) {
            std::unique_lock lock(mutex);
            // d2 is held unopened until T is inside it, so T is met a second time under its new
            // path. The predicate covers a move made before this wait began, and the deadline ends
            // the wait if the rename fails.
            changed.wait_for(lock, brackwyn::testing::kDeadline, [&] { return moved; });
        }
    });
    const auto events = drain(engine.scan(ScanTarget::folder(dir.path())));
    ASSERT_TRUE(moved);
    ASSERT_TRUE(events.back().is<ScanEvent::Finished>());
    const auto& summary = events.back().get<ScanEvent::Finished>()->summary;
    // f and g are counted once each, although T could be found at two paths.
    EXPECT_EQ(summary.fileCount, 2);
    ASSERT_TRUE(summary.coverage);
    // The old path comes first, then the new one.
    EXPECT_EQ(summary.coverage->movedFolders, (std::vector<MovedFolder>{{dir.file("T"), dir.file("d2/T")}}));
    EXPECT_TRUE(summary.coverage->isComplete());
}

TEST(ScanEngine, ItsEndWaitsOnlyABoundedTimeForAStuckWorker)
{
    // The worker stands in for one stuck in a read of a hung mount: it
    // blocks opening a FIFO that has no writer.
    TempDir dir;
    dir.write("data/f", "x");
    const std::string fifo = dir.file("stuck");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto stuck = std::make_shared<std::promise<void>>();
    auto stuckNow = stuck->get_future();
    // Tells later whether the left-behind scan still holds the store. The test's own strong
    // reference ends with the block that starts the scan.
    std::weak_ptr<ScanStore> weakStore;

    auto engine = std::make_unique<ScanEngine>(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    // Bounds how long the engine's destructor waits for its workers.
    engine->setShutdownWait(std::chrono::milliseconds(100));
    auto once = std::make_shared<std::atomic<bool>>(false);
    // The worker can outlive the engine, so the hook holds its state by value and through shared
    // pointers, not by reference to the test's locals.
    engine->setBeforeOpen([fifo, stuck, once](const WorkItem&) {
        // Lets just the first arrival block. A second set_value on the same promise would throw.
        if (once->exchange(true)) return;
        stuck->set_value();
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);  // blocks until a writer comes
        if (fd >= 0) ::close(fd);
    });
    {
        auto store = newStore();
        weakStore = store;
        (void)engine->scan(ScanTarget::folder(dir.file("data")), store);
    }
    // The engine must not be ended before the worker is truly on its way into the blocking open,
    // or there would be nothing stuck to wait for.
    ASSERT_EQ(stuckNow.wait_for(brackwyn::testing::kDeadline), std::future_status::ready);

    // The engine is destroyed on another thread, so that the test can time it and report a hang
    // rather than hang itself.
    auto ended = std::async(std::launch::async, [&engine] { engine.reset(); });
    const bool endedInTime = ended.wait_for(brackwyn::testing::kDeadline) == std::future_status::ready;
    // Free the worker either way (a writer lets its open return), so that
    // nothing is left blocked behind the test.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // A non-blocking open for writing fails when the FIFO has no reader, so there may be nothing
    // to close.
    if (writer >= 0) ::close(writer);
    // Checked after the worker is freed: leaving the test destroys the future from std::async,
    // which waits for its task and would block if the engine were still held up.
    ASSERT_TRUE(endedInTime) << "the engine's end waited for a stuck worker";
    ended.get();
    // The scan it left behind ends on its own once the worker is free.
    EXPECT_TRUE(eventually([&] { return weakStore.expired(); }));
}
