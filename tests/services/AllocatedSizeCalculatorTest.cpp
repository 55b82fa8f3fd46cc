// Measuring real trees in temporary folders with all three measurers: what
// counts (blocks, links as items, hard links once per root), roots that are
// missing or plain files, a folder that cannot be read, the worker rule, and
// the measurer's stream and cancellation.

#include "services/AllocatedSizeCalculator.h"
#include "support/AllocatedBytes.h"
#include "support/ForkServer.h"
#include "support/TempDir.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace brackwyn {
namespace {

using testing::TempDir;
using testing::blocksOf;

// The parallel measurer over some roots: each root's result by index, and
// the order of delivery.
struct ParallelRun {
    // A root that could not be measured has an entry holding nullopt, while a root that was not
    // delivered has no entry at all.
    std::map<std::size_t, std::optional<Measurement>> results;
    std::vector<std::size_t> order;
};

ParallelRun measureInParallel(const std::vector<std::string>& roots, int workers = 3)
{
    ParallelRun run;
    // The callback runs on worker threads, several at once, so the map and the order need a lock.
    std::mutex mutex;
    auto measurer = ParallelBundleMeasurer::start(roots, workers, [&](std::size_t index, std::optional<Measurement> measurement) {
        std::lock_guard lock(mutex);
        run.results[index] = measurement;
        run.order.push_back(index);
    }, {});
    // The callback writes to locals of this function, so it must not return before the last
    // delivery.
    measurer->waitUntilFinished();
    return run;
}

// The three measurers as one signature: nothing when they give nothing or fail.
using Measurer = std::function<std::optional<Measurement>(const std::string&)>;

// Each test loops over this list, so the three ways of measuring are held to the same numbers.
// Errors are flattened to nullopt here; tests that care about the reason call the calculator
// directly.
const std::vector<std::pair<std::string, Measurer>>& measurers()
{
    static const std::vector<std::pair<std::string, Measurer>> all{
        {"measure",
         [](const std::string& path) {
             auto result = AllocatedSizeCalculator::measure(path);
             return result ? std::optional<Measurement>(*result) : std::nullopt;
         }},
        {"measureBulk",
         [](const std::string& path) {
             // The bulk reader has two ways to give nothing: an error, or a success whose optional
             // is empty. Dereferencing the result passes the second one through.
             auto result = AllocatedSizeCalculator::measureBulk(path);
             return result ? *result : std::nullopt;
         }},
        {"parallel", [](const std::string& path) { return measureInParallel({path}).results.at(0); }},
    };
    return all;
}

TEST(AllocatedSizeCalculatorTest, HardLinksCountOncePerRootAndInEveryRoot)
{
    TempDir dir;
    // This file ends up with three names: two below "a" and one below "b".
    const std::string file = dir.write("a/deep/shared.bin", std::string(20000, 'x'));
    dir.write("a/other.txt", "hello");
    dir.mkdir("b");
    ASSERT_EQ(::link(file.c_str(), dir.file("a/second-link.bin").c_str()), 0);
    ASSERT_EQ(::link(file.c_str(), dir.file("b/third-link.bin").c_str()), 0);
    // Taken from the file system, not from the 20000 bytes written, because allocation goes by
    // blocks.
    const std::int64_t shared = blocksOf(file);
    const std::int64_t other = blocksOf(dir.file("a/other.txt"));

    for (const auto& [name, measure] : measurers()) {
        SCOPED_TRACE(name);
        // "a" holds three names but only two files, as the second link adds neither blocks nor an
        // item. The folder "deep" is not counted either.
        EXPECT_EQ(measure(dir.file("a")), (Measurement{shared + other, 2}));
        EXPECT_EQ(measure(dir.file("b")), (Measurement{shared, 1}));
    }
    // Measured together, each root still counts the file once for itself.
    const ParallelRun both = measureInParallel({dir.file("a"), dir.file("b")});
    // The record of links already seen must belong to one root. Shared between the roots, it would
    // leave one of them without the file.
    EXPECT_EQ(both.results.at(0), (Measurement{shared + other, 2}));
    EXPECT_EQ(both.results.at(1), (Measurement{shared, 1}));
}

TEST(AllocatedSizeCalculatorTest, SparseFilesCountBlocksAndLinksAreItemsOfTheirOwn)
{
    TempDir dir;
    dir.mkdir("tree");
    const std::string sparse = dir.file("tree/sparse.img");
    {
        const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // The file is 64 MiB long, but only four bytes at 32 MiB are written, so nearly all of it
        // is a hole.
        ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
        ASSERT_EQ(::pwrite(fd, "data", 4, 32 << 20), 4);
        ::close(fd);
    }
    // The target lies outside the measured tree. Following either link would add its blocks and
    // show up in the sum.
    const std::string big = dir.write("outside/big.bin", std::string(100000, 'y'));
    ASSERT_EQ(::symlink(big.c_str(), dir.file("tree/to-big").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("tree/to-folder").c_str()), 0);
    const std::int64_t expected =
        blocksOf(sparse) + blocksOf(dir.file("tree/to-big")) + blocksOf(dir.file("tree/to-folder"));
    // Stops the test on a file system that does not keep holes, where length and blocks would not
    // differ enough to prove anything.
    ASSERT_LT(blocksOf(sparse), 1 << 20);

    for (const auto& [name, measure] : measurers()) {
        SCOPED_TRACE(name);
        // Three items: the sparse file and the two links, each link with its own blocks, which may
        // be none.
        EXPECT_EQ(measure(dir.file("tree")), (Measurement{expected, 3}));
        // A link as the root is the link, not where it leads.
        EXPECT_EQ(measure(dir.file("tree/to-folder")), (Measurement{blocksOf(dir.file("tree/to-folder")), 1}));
    }
}

TEST(AllocatedSizeCalculatorTest, AFileRootIsOneItemAndAMissingRootIsNone)
{
    TempDir dir;
    const std::string file = dir.write("plain.bin", std::string(5000, 'z'));
    for (const auto& [name, measure] : measurers()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(measure(file), (Measurement{blocksOf(file), 1}));
        EXPECT_EQ(measure(dir.file("missing")), std::nullopt);
    }
    const auto walked = AllocatedSizeCalculator::measure(dir.file("missing"));
    // An assertion and not an expectation, because the error may only be read when there is no
    // value.
    ASSERT_FALSE(walked.has_value());
    // The walk names the cause and the path, while the other two measurers were only seen to give
    // nothing above.
    EXPECT_EQ(walked.error(), MeasureError::unreadable(ENOENT, dir.file("missing")));
}

TEST(AllocatedSizeCalculatorTest, AMissingRootIsDeliveredFirst)
{
    TempDir dir;
    dir.write("one/a/b/c.txt", "c");
    dir.write("two/x.txt", "x");
    const ParallelRun run = measureInParallel({dir.file("one"), dir.file("gone"), dir.file("two")});
    ASSERT_EQ(run.order.size(), 3u);
    // The missing root is the second of three, so being delivered first cannot come from its
    // position in the list. The other two may follow in either order.
    EXPECT_EQ(run.order.front(), 1u);
    EXPECT_EQ(run.results.at(1), std::nullopt);
    // One file although it lies two folders deep: folders are not items.
    EXPECT_EQ(run.results.at(0)->files, 1);
    EXPECT_EQ(run.results.at(2)->files, 1);
}

// Run as "nobody" on the tree the test below made in `folder`.
std::string checkUnreadableFolder(const std::string& folder)
{
    // The returned text describes the first check that failed, and an empty one means that all
    // held. No test assertions are used, as this runs in another process.
    const std::string app = folder + "/app";
    const std::string sibling = folder + "/sibling";
    // A user who may ignore file modes could still read the file, and the checks below would then
    // prove nothing.
    if (::access((app + "/closed/secret.txt").c_str(), R_OK) == 0) return "the folder is still readable";
    const Measurement siblingSize{blocksOf(sibling + "/b.txt") + blocksOf(sibling + "/sub/c.txt"), 2};
    // Both roots go through the same run, so a failure in "app" has the chance to disturb its
    // sibling.
    const ParallelRun run = measureInParallel({app, sibling}, 3);
    if (run.results.size() != 2) return "not every root was delivered";
    if (run.results.at(0)) return "the root with an unreadable folder was measured";
    if (run.results.at(1) != siblingSize) return "the sibling was not measured completely";
    // The bulk reader is expected to succeed with an empty optional: the unreadable folder is no
    // error, but a partial sum must not be returned either.
    const auto bulk = AllocatedSizeCalculator::measureBulk(app);
    if (!bulk || *bulk)
        return "the bulk reader measured the root: " + std::to_string(bulk.has_value()) + " " +
               std::to_string(bulk && *bulk ? (*bulk)->files : -1);
    // The plain walk does report an error, with EACCES and the folder it could not open, not the
    // root.
    const auto walked = AllocatedSizeCalculator::measure(app);
    if (walked || walked.error() != MeasureError::unreadable(EACCES, app + "/closed"))
        return "the walk did not fail at the closed folder";
    return {};
}

TEST(AllocatedSizeCalculatorTest, AnUnreadableFolderMakesOnlyItsRootAbsent)
{
    TempDir dir;
    // Opens the temporary folder to other users, since the check runs as a different one and has
    // to reach the tree.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    dir.write("app/readable/a.txt", std::string(3000, 'a'));
    dir.write("app/closed/secret.txt", "s");
    dir.write("sibling/b.txt", std::string(3000, 'b'));
    dir.write("sibling/sub/c.txt", "c");
    // Set only after the files are written. The mode is restored after the run and before a
    // possible skip, so the folder can be cleaned up in either case.
    ASSERT_EQ(::chmod(dir.file("app/closed").c_str(), 0), 0);
    // The measurers run threads, which a fork of this threaded program must
    // not start: the check runs in a child of the fork server.
    const auto result = testing::runForkedAsNobody(checkUnreadableFolder, dir.path());
    ::chmod(dir.file("app/closed").c_str(), 0755);
    if (!result.ran) GTEST_SKIP() << "cannot run as an unprivileged user here: " << result.message;
    EXPECT_EQ(result.exitCode, 0) << result.message;
}

TEST(AllocatedSizeCalculatorTest, CancelledMeasurementsFail)
{
    TempDir dir;
    dir.write("tree/a.txt", "a");
    const platform::IsCancelled always = [] { return true; };
    EXPECT_EQ(AllocatedSizeCalculator::measure(dir.file("tree"), always).error(), MeasureError::cancelled());
    EXPECT_EQ(AllocatedSizeCalculator::measureBulk(dir.file("tree"), always).error(), MeasureError::cancelled());
    // The walk looks again every 512 items.
    for (int i = 0; i < 600; ++i) dir.write("big/f" + std::to_string(i), "");
    int asks = 0;
    // The first question is answered with no and the second with yes. With 600 files the second
    // one comes in the middle of the walk, so a cancellation after the start is covered as well.
    const platform::IsCancelled later = [&] { return ++asks > 1; };
    EXPECT_EQ(AllocatedSizeCalculator::measure(dir.file("big"), later).error(), MeasureError::cancelled());
}

TEST(AllocatedSizeCalculatorTest, TheWorkerRule)
{
    struct Case {
        int processors;
        bool lowPower;
        bool hot;
        int workers;
    };
    // Normally it is half the processors, kept between 2 and 6: 8 gives 4, 16 gives 6 and not 8, 1
    // gives 2. On low power or when hot it is at most 2 and no more than the processors, but at
    // least 1: 8 gives 2, 1 and 0 give 1.
    const Case cases[] = {
        {8, false, false, 4}, {16, false, false, 6}, {2, false, false, 2}, {1, false, false, 2},
        {3, false, false, 2}, {4, false, false, 2},  {12, false, false, 6}, {8, true, false, 2},
        {1, true, false, 1},  {0, true, false, 1},   {8, false, true, 2},  {1, false, true, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParallelBundleMeasurer::recommendedWorkers(c.processors, c.lowPower, c.hot), c.workers)
            << c.processors << " processors, low power " << c.lowPower << ", hot " << c.hot;
    }
    // Without arguments the rule looks at the running machine, so only its bounds can be tested.
    EXPECT_GE(ParallelBundleMeasurer::recommendedWorkers(), 1);
    EXPECT_LE(ParallelBundleMeasurer::recommendedWorkers(), 6);
}

TEST(AllocatedSizeCalculatorTest, LimitsOfZeroAndOneRunOneWorker)
{
    TempDir dir;
    std::vector<std::string> roots;
    for (int i = 0; i < 8; ++i) {
        dir.write("r" + std::to_string(i) + "/sub/f.txt", "f");
        roots.push_back(dir.file("r" + std::to_string(i)));
    }
    for (const int limit : {0, 1}) {
        SCOPED_TRACE(limit);
        // A limit of 0 must not mean no worker at all, or the wait below would not end.
        EXPECT_EQ(ParallelBundleMeasurer::workersFor(limit), 1);
        auto measurer = ParallelBundleMeasurer::start(roots, ParallelBundleMeasurer::workersFor(limit),
                                                      [](std::size_t, std::optional<Measurement>) {}, {});
        measurer->waitUntilFinished();
        // Eight roots would leave room for more workers, so a peak of 1 shows that the limit was
        // kept while all eight were delivered.
        EXPECT_EQ(measurer->recordedPeakWorkers(), 1);
        EXPECT_EQ(measurer->deliveredCount(), 8);
    }
    // The limit only lowers the number; a large one does not go beyond the recommended count.
    EXPECT_EQ(ParallelBundleMeasurer::workersFor(100), ParallelBundleMeasurer::recommendedWorkers());
}

TEST(AllocatedSizeCalculatorTest, TheStreamReportsEveryRootOnceAndAnEmptyListEndsAtOnce)
{
    // Without roots there is no delivery that could close the stream, so it has to be ended
    // already when it is returned.
    const MeasurementEvents none = ParallelBundleMeasurer::measurements({}, 4);
    EXPECT_TRUE(none->isEnded());
    EXPECT_EQ(none->tryReceive(), std::nullopt);

    TempDir dir;
    dir.write("a/x.txt", "x");
    dir.write("b/y/z.txt", "z");
    const std::string file = dir.write("c.txt", "c");
    const MeasurementEvents events =
        ParallelBundleMeasurer::measurements({dir.file("a"), dir.file("b"), file, dir.file("gone")}, 4);
    // Inserting fails for an index that is already there, which is how the loop below notices a
    // root reported twice. The loop ends when the stream does.
    std::map<std::size_t, std::optional<Measurement>> seen;
    while (auto event = events->receive()) EXPECT_TRUE(seen.emplace(event->index, event->measurement).second);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.at(2), (Measurement{blocksOf(file), 1}));
    // The missing root still produces an event, with an empty measurement, so a consumer can tick
    // off every root it asked for.
    EXPECT_EQ(seen.at(3), std::nullopt);
}

// The workers are tasks of the application's pool, which the application
// waits for when it ends: once the pool is idle, every root was delivered.
// (Workers on threads of their own could still run after their requester
// and the process's objects were gone.)
TEST(AllocatedSizeCalculatorTest, WorkersAreTasksOfTheSharedPool)
{
    TempDir dir;
    std::vector<std::string> roots;
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 20; ++j) dir.write("r" + std::to_string(i) + "/s" + std::to_string(j) + "/f.txt", "f");
        roots.push_back(dir.file("r" + std::to_string(i)));
    }
    // Atomic because up to three workers deliver at the same time.
    std::atomic<int> delivered{0};
    auto measurer = ParallelBundleMeasurer::start(
        roots, 3, [&](std::size_t, std::optional<Measurement>) { ++delivered; }, {});
    // Waits for the pool and deliberately not for the measurer. Workers on threads of their own
    // would let this return early, with fewer than 20 deliveries.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(delivered.load(), 20);
    EXPECT_EQ(measurer->deliveredCount(), 20);
}

TEST(AllocatedSizeCalculatorTest, CancellingDeliversNothingMoreAndEndsEveryWorker)
{
    TempDir dir;
    std::vector<std::string> roots;
    for (int i = 0; i < 30; ++i) {
        const std::string root = "r" + std::to_string(i);
        for (int j = 0; j < 5; ++j) dir.write(root + "/s" + std::to_string(j) + "/f.txt", "f");
        roots.push_back(dir.file(root));
    }
    // One worker, cancelled from inside its first delivery.
    std::atomic<int> deliveries{0};
    std::atomic<bool> finished{false};
    std::shared_ptr<ParallelBundleMeasurer> measurer;
    // Held while start runs, because the first delivery may come before its result is stored in
    // measurer. The callback takes the same lock before it uses the pointer, so it waits until the
    // assignment is done.
    std::mutex started;
    std::unique_lock hold(started);
    measurer = ParallelBundleMeasurer::start(
        roots, 1,
        [&](std::size_t, std::optional<Measurement>) {
            ++deliveries;
            std::lock_guard wait(started);
            measurer->cancel();
        },
        [&] { finished = true; });
    hold.unlock();
    // The callbacks refer to locals of this test, so the workers must have ended before it goes
    // on.
    measurer->waitForWorkersToEnd();
    // The single worker cancels during its first delivery, so the other 29 roots are dropped.
    EXPECT_EQ(deliveries.load(), 1);
    EXPECT_EQ(measurer->deliveredCount(), 1);
    // The finishing callback belongs to a complete run and is not called after a cancellation.
    EXPECT_FALSE(finished.load());

    // Through the stream: the consumer cancelling ends the workers too.
    const MeasurementEvents events = ParallelBundleMeasurer::measurements(roots, 3);
    events->cancel();
    EXPECT_EQ(events->tryReceive(), std::nullopt);
    // After the consumer has cancelled, the stream takes no more events and tells the sender so by
    // returning false.
    EXPECT_FALSE(events->send(MeasurementEvent{}));
}

}  // namespace
}  // namespace brackwyn
