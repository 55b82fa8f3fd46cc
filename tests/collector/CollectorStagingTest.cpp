// Background staging: the worker's verdicts, skips and progress, the notice
// that ends a request, and requests on the model run one after another on
// real worker threads, with cancellation.

#include "CollectorTestSupport.h"
#include "platform/BackgroundPriority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <semaphore>

namespace brackwyn {
namespace {

using namespace std::chrono_literals;
using CollectorStaging::PrepareEvent;
using testing::fileNode;
using testing::folderNode;
using testing::protectedNode;
using testing::stagedPaths;
using Progress = CollectorViewModel::StagingProgress;
using Style = CollectorNotice::Style;

// What one run of the worker reported.
struct Prepared {
    // Holds each progress event in the order it came, repeats included.
    std::vector<PrepareEvent::Progress> progress;
    // Paths in the worker's order, which need not be the order of the request.
    std::vector<std::string> accepted;
    // Filled only by Done. An empty value therefore means that the run never finished, which is
    // different from a run that refused 0.
    std::optional<std::int64_t> refused;
    // Set by the remaining kind of event, neither Progress nor Done.
    bool cancelled = false;
};

// Runs the worker on the calling thread with the real service and collects what it reports. Since
// onProgress is called from within the report, a test can ask for a stop at an exact node without
// racing against another thread.
Prepared runPrepare(std::vector<DiskNode> nodes, std::stop_token stop = {},
                    const std::function<void(const PrepareEvent::Progress&)>& onProgress = {})
{
    Prepared out;
    const CleanupService service;
    Signposter signposter(true);
    const auto report = [&](PrepareEvent event) {
        if (const auto* progress = std::get_if<PrepareEvent::Progress>(&event.value)) {
            // Recorded before the callback runs, so the report that triggers a stop is itself in
            // the list.
            out.progress.push_back(*progress);
            if (onProgress) onProgress(*progress);
        } else if (auto* done = std::get_if<PrepareEvent::Done>(&event.value)) {
            for (const StagedItem& item : done->accepted) out.accepted.emplace_back(item.node.path());
            out.refused = done->refused;
        } else {
            out.cancelled = true;
        }
    };
    CollectorStaging::prepare(std::move(nodes), service, report, stop, platform::Clock::system(), signposter);
    return out;
}

class CollectorStagingTest : public testing::CollectorFixture {
protected:
    // The nodes name files that are never created. The verdict accepts them all the same, so tests
    // can use hundreds of nodes without writing to disk.
    std::vector<DiskNode> files(const std::string& folder, int n)
    {
        std::vector<DiskNode> nodes;
        for (int i = 0; i < n; ++i) nodes.push_back(fileNode(path(folder + "/f" + std::to_string(i))));
        return nodes;
    }
};

// The step between reports is the number of nodes divided by 50, but at least 1. For 120 nodes it
// is 2, which gives indexes 0, 2 and so on to 118, with an opening 0 and a closing 120 around
// them. The opening report and the first node both say 0, so that value comes twice.
TEST_F(CollectorStagingTest, ProgressEveryFiftiethFromZeroToTheEnd)
{
    const Prepared prepared = runPrepare(files("p", 120));
    std::vector<PrepareEvent::Progress> expected{{0, 120}};
    for (std::int64_t i = 0; i < 120; i += 2) expected.push_back({i, 120});
    expected.push_back({120, 120});
    EXPECT_EQ(prepared.progress, expected);
    EXPECT_EQ(prepared.accepted.size(), 120u);
    EXPECT_EQ(prepared.refused, 0);

    // Below 50 nodes, one report per node.
    EXPECT_EQ(runPrepare(files("q", 3)).progress,
              (std::vector<PrepareEvent::Progress>{{0, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 3}}));

    // The model shows each new value once.
    model.stageMany([nodes = files("p", 120)] { return nodes; });
    waitForStaging();
    // The model starts at 0 of 0, before the provider has named its nodes, and then leaves out a
    // report equal to the value shown. The doubled 0 of 120 becomes one entry, and the empty value
    // at the end hides the progress.
    std::vector<std::optional<Progress>> shown{Progress{0, 0}};
    for (const auto& p : expected) {
        if (shown.back() != Progress{p.completed, p.total}) shown.emplace_back(Progress{p.completed, p.total});
    }
    shown.emplace_back(std::nullopt);
    EXPECT_EQ(progress, shown);
    EXPECT_EQ(notices.back(), std::pair(std::string("Added 120 items"), Style::success));
}

// The worker puts its nodes in order before it judges them, so a folder is seen before its
// contents however the request was arranged. A node that an accepted one already covers is left
// out and not counted as refused.
TEST_F(CollectorStagingTest, FoldersComeFirstRepeatsAndNestedNodesAreSkippedSilently)
{
    const std::string x = path("x");
    const std::string y = path("x/y");
    struct Row {
        const char* what;
        std::vector<DiskNode> nodes;
        std::vector<std::string> accepted;
        std::int64_t refused;
    };
    // Only accepted nodes cover others. A refused x leaves x/y free to be accepted, and the same
    // protected node given twice counts as 2 refusals, while an accepted file given twice appears
    // once.
    const Row rows[] = {
        {"folder first", {folderNode(x), fileNode(y)}, {x}, 0},
        {"folder last", {fileNode(y), folderNode(x)}, {x}, 0},
        {"refused folder", {protectedNode(x, true), fileNode(y)}, {y}, 1},
        {"repeat", {fileNode(y), fileNode(y)}, {y}, 0},
        {"refused repeat", {protectedNode(y), protectedNode(y)}, {}, 2},
        {"two cases", {fileNode(path("A")), fileNode(path("a"))}, {path("A"), path("a")}, 0},
        {"same key", {folderNode(x), folderNode(x + "/")}, {x}, 0},
    };
    for (const Row& row : rows) {
        const Prepared prepared = runPrepare(row.nodes);
        EXPECT_EQ(prepared.accepted, row.accepted) << row.what;
        EXPECT_EQ(prepared.refused, row.refused) << row.what;
    }

    const Prepared none = runPrepare({});
    // Even without nodes the opening and the closing report are sent, both 0 of 0, and Done
    // arrives with 0 refused.
    EXPECT_EQ(none.progress, (std::vector<PrepareEvent::Progress>{{0, 0}, {0, 0}}));
    EXPECT_EQ(none.refused, 0);
}

// A stop asked for during the run takes effect at index 128 at the earliest. A batch of 100 never
// gets there and finishes as if nothing had been asked, while one of 300 ends there without a
// Done, so none of its accepted nodes are handed over.
TEST_F(CollectorStagingTest, AStopIsSeenOnlyEvery128Nodes)
{
    // Asked to stop after the first node: 100 nodes run to their end.
    std::stop_source stop;
    const Prepared small = runPrepare(files("s", 100), stop.get_token(),
                                      [&](const PrepareEvent::Progress& p) { if (p.completed == 2) stop.request_stop(); });
    EXPECT_FALSE(small.cancelled);
    EXPECT_EQ(small.accepted.size(), 100u);

    std::stop_source bigStop;
    const Prepared big = runPrepare(files("b", 300), bigStop.get_token(), [&](const PrepareEvent::Progress& p) {
        if (p.completed == 6) bigStop.request_stop();
    });
    // With 300 nodes the step is 300 / 50 = 6. Reports fall on 0, 6 and so on to 126, and the next
    // one, at 132, would lie behind the look at 128.
    EXPECT_TRUE(big.cancelled);
    EXPECT_FALSE(big.refused.has_value());
    EXPECT_EQ(big.progress.back().completed, 126);  // the last report before index 128
}

// Anything added makes the notice a success, with the skipped items appended. With nothing added,
// protection comes before other refusals, and those come before the plain answer that all is
// staged already. Nothing examined gives no notice.
TEST(CollectorStagingNotice, EndNoticeTable)
{
    // Refusals other than protection (another account's item, one in the
    // Trash) are counted apart, and alone they say why in the first one's
    // words.
    const std::string inTrash = "It's already in the Trash. Emptying the Trash is what frees its space.";
    struct Row {
        std::int64_t added, refused, examined;
        std::optional<std::pair<std::string, Style>> notice;
        std::int64_t otherRefused = 0;
    };
    // Only the added count is grouped by thousands: 1500 turns into 1,500, while 1200 skipped
    // items stay 1200.
    const Row rows[] = {
        {0, 0, 0, std::nullopt},
        {0, 0, 2, std::pair(inTrash, Style::warning), 2},
        {0, 1, 3, std::pair(std::string("Protected system items can't be added"), Style::warning), 2},
        {2, 1, 6, std::pair(std::string("Added 2 items \u00B7 1 protected skipped \u00B7 3 can't be added"), Style::success), 3},
        {1, 0, 2, std::pair(std::string("Added 1 item \u00B7 1 can't be added"), Style::success), 1},
        {0, 2, 2, std::pair(std::string("Protected system items can't be added"), Style::warning)},
        {0, 0, 2, std::pair(std::string("Already in the Collector"), Style::info)},
        {1, 0, 1, std::pair(std::string("Added 1 item"), Style::success)},
        {1, 1, 2, std::pair(std::string("Added 1 item \u00B7 1 protected skipped"), Style::success)},
        {2, 1, 3, std::pair(std::string("Added 2 items \u00B7 1 protected skipped"), Style::success)},
        {1500, 1200, 2700, std::pair(std::string("Added 1,500 items \u00B7 1200 protected skipped"), Style::success)},
    };
    for (const Row& row : rows) {
        const auto notice =
            CollectorStaging::endNotice(row.added, row.refused, row.examined, row.otherRefused, inTrash);
        // An assertion and not an expectation, because an empty row.notice must not be
        // dereferenced below.
        ASSERT_EQ(notice.has_value(), row.notice.has_value());
        if (notice) {
            EXPECT_EQ(std::pair(notice->message, notice->style), *row.notice);
        }
    }
}

// More than one node goes to a worker, so stage returns while the request is still open. The end
// notice counts what the merge really added: two nodes that pass the worker but are in the list
// already count as none, and the answer is that they are there.
TEST_F(CollectorStagingTest, ARequestMergesItsBatchWithTheEndNotice)
{
    ASSERT_TRUE(model.insert(fileNode(path("one"))));
    ASSERT_TRUE(model.insert(fileNode(path("two"))));
    events.clear();

    // Two nodes staged already: nothing added.
    model.stage({fileNode(path("one")), fileNode(path("two"))});
    EXPECT_TRUE(model.isStaging());
    EXPECT_EQ(model.stagingProgress(), (Progress{0, 0}));
    waitForStaging();
    EXPECT_EQ(notices.back(), std::pair(std::string("Already in the Collector"), Style::info));
    EXPECT_TRUE(events.empty());

    model.stage({protectedNode(path("p1")), protectedNode(path("p2"))});
    waitForStaging();
    EXPECT_EQ(notices.back(), std::pair(std::string("Protected system items can't be added"), Style::warning));

    model.stage({protectedNode(path("p1")), fileNode(path("three")), fileNode(path("four"))});
    waitForStaging();
    EXPECT_EQ(notices.back(), std::pair(std::string("Added 2 items \u00B7 1 protected skipped"), Style::success));
    // A batch is in the worker's order: shorter paths first.
    EXPECT_EQ(stagedPaths(model),
              (std::vector<std::string>{path("one"), path("two"), path("four"), path("three")}));

    // A provider with nothing: 0 of 0 and no notice.
    const std::size_t noticesBefore = notices.size();
    // Cleared so that the record holds this request alone. The worker's two reports of 0 of 0
    // equal the value already shown and add nothing to it.
    progress.clear();
    model.stageMany([] { return std::vector<DiskNode>{}; });
    waitForStaging();
    EXPECT_EQ(notices.size(), noticesBefore);
    EXPECT_EQ(progress, (std::vector<std::optional<Progress>>{Progress{0, 0}, std::nullopt}));
    EXPECT_EQ(model.count(), 4);
}

// Staging takes what each name holds then, one node at once as a request
// of several: the removal later acts only on that object. A file replaced
// under its name after the staging stays; the others go.
TEST_F(CollectorStagingTest, StagedItemsCarryTheObjectTheirNameHeld)
{
    const std::string single = dir.write("single", "s");
    const std::string first = dir.write("batch/first", "1");
    const std::string second = dir.write("batch/second", "2");
    // One node is judged inside the call and two go through the worker. Both ways have to record
    // the identity.
    model.stage({fileNode(single)});
    model.stage({fileNode(first), fileNode(second)});
    waitForStaging();
    ASSERT_EQ(model.count(), 3);
    for (const StagedItem& item : model.stagedItems()) {
        SCOPED_TRACE(item.node.path());
        ASSERT_TRUE(item.identity);
        // Nothing has been replaced yet, so a fresh look at the name must find the same object
        // that was recorded at staging.
        EXPECT_EQ(*item.identity, ItemIdentity::examine(item.node.path()));
        EXPECT_EQ(item.identity->kind, ItemIdentity::Kind::file);
    }

    // The staged file is moved and not deleted. Its inode stays in use under the other name, so
    // the new file can't be given the same number and pass for the staged one.
    ASSERT_EQ(::rename(second.c_str(), dir.file("batch/moved-away").c_str()), 0);
    dir.write("batch/second", "newcomer");
    // The mismatch is reported for the one item, with its own sentence, while the two unchanged
    // files are removed.
    const PurgeSummary summary =
        CleanupService().purge(confirmedItems(model.stagedItems()), PurgeMode::permanent, {});
    EXPECT_EQ(summary.successfulPaths, (std::vector<std::string>{single, first}));
    EXPECT_EQ(summary.failedPaths, (PurgeSummary::PathMap{{second, std::string(changedSentence)}}));
    std::ifstream newcomer(second);
    // The content shows that the new file was really left in place, not just listed as failed.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(newcomer), {}), "newcomer");
}

// A queued provider isn't called until the batch before it has been merged, so whatever it reads
// can already reflect that merge.
TEST_F(CollectorStagingTest, RequestsRunOneAfterAnotherEachAfterTheMergeBeforeIt)
{
    // These flags are shared between the model's thread, where the signals arrive, and the workers
    // that run the providers, hence the atomics.
    std::atomic<bool> firstMerged{false};
    std::atomic<bool> secondSawFirst{false};
    QObject::connect(&model, &CollectorViewModel::stagedItemsChanged, [&] {
        if (model.contains(path("first/f0"))) firstMerged = true;
    });
    model.stageMany([nodes = files("first", 2)] { return nodes; });
    model.stageMany([&, nodes = files("second", 3)] {
        secondSawFirst = firstMerged.load();
        return nodes;
    });
    // The running request counts as well as the waiting one. Both are still open, because a merge
    // needs the event loop, which has not run since the calls.
    EXPECT_EQ(model.pendingStagingRequests(), 2);
    waitForStaging();
    EXPECT_TRUE(secondSawFirst);
    EXPECT_EQ(model.count(), 5);
    EXPECT_EQ(notices, (std::vector<std::pair<std::string, Style>>{{"Added 2 items", Style::success},
                                                                    {"Added 3 items", Style::success}}));
    // The progress stays up between the two and goes once, at the end.
    EXPECT_EQ(std::count(progress.begin(), progress.end(), std::nullopt), 1);
    EXPECT_EQ(progress.back(), std::nullopt);
    EXPECT_EQ(events.size(), 2u);

    // A request queued by a view in answer to the merge still waits for the
    // notice of the one that merged.
    std::atomic<bool> thirdNoticed{false};
    std::atomic<bool> fourthSawThird{false};
    bool queued = false;
    QObject::connect(&model, &CollectorViewModel::noticeChanged, [&] {
        if (model.notice() && model.notice()->message == "Added 4 items") thirdNoticed = true;
    });
    // This handler queues the fourth request from within the signal of the third merge, when the
    // notice of the third is not out yet. If the request started at once, its provider could still
    // find thirdNoticed false.
    QObject::connect(&model, &CollectorViewModel::stagedItemsChanged, [&] {
        // The fourth merge raises the same signal while third/f0 is still staged. Without the
        // flag, each merge would queue another request, with no end.
        if (queued || !model.contains(path("third/f0"))) return;
        queued = true;
        model.stageMany([&, nodes = files("fourth", 1)] {
            fourthSawThird = thirdNoticed.load();
            return nodes;
        });
    });
    model.stageMany([nodes = files("third", 4)] { return nodes; });
    // The fourth request does not exist yet when this wait begins. Four notices, two from before
    // and two new ones, show that it has been queued and has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() == 4; }, 20000));
    waitForStaging();
    EXPECT_TRUE(fourthSawThird);
    EXPECT_EQ(notices.back(), std::pair(std::string("Added 1 item"), Style::success));
}

// The semaphore keeps the first provider on its worker until the cancellation has been asked for.
// Its 300 nodes would take the run beyond index 128, so the stop is noticed and the batch is
// discarded.
TEST_F(CollectorStagingTest, CancellingTheRunningRequestLeavesTheQueuedOneToRun)
{
    std::binary_semaphore release{0};
    std::atomic<bool> entered{false};
    model.stageMany([&, nodes = files("cancelled", 300)] {
        entered = true;
        release.acquire();
        return nodes;
    });
    model.stageMany([nodes = files("queued", 2)] { return nodes; });
    // The worker has to be inside the provider before the cancellation, or the test would cover a
    // request that never began to run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entered.load(); }, 10000));
    model.cancelStaging();
    release.release();
    // The cancellation leaves nothing pending and hides the progress until
    // the queued request reports: wait for that one's notice.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() == 2; }, 20000));
    waitForStaging();

    EXPECT_EQ(notices, (std::vector<std::pair<std::string, Style>>{
                           {"Staging cancelled. Nothing was added.", Style::info}, {"Added 2 items", Style::success}}));
    EXPECT_EQ(stagedPaths(model), (std::vector<std::string>{path("queued/f0"), path("queued/f1")}));
    // Hidden after the cancellation until the queued request reported.
    const auto hidden = std::find(progress.begin(), progress.end(), std::nullopt);
    // Makes sure that a value follows the hidden one before the next line reads it.
    ASSERT_LT(std::distance(progress.begin(), hidden) + 1, std::ssize(progress));
    // The progress returns with the queued request's own total of 2, without showing 0 of 0 again.
    EXPECT_EQ(*(hidden + 1), (Progress{0, 2}));
    EXPECT_EQ(progress.back(), std::nullopt);
    model.cancelStaging();  // nothing runs: nothing happens
}

// The real service, held at its first verdict until the test lets it go.
class HeldService final : public CleanupServiceProtocol {
public:
    // The exchange lets only the first call reach the semaphores. That caller announces itself
    // through atFirst and then blocks until release is given; later calls go straight to the real
    // service. A test that never gives release leaves the worker blocked.
    std::expected<void, PathSafetyError> validate(const DiskNode& node) const override
    {
        if (!started.exchange(true)) {
            atFirst.release();
            release.acquire();
        }
        return real.validate(node);
    }
    PurgeSummary purge(const ConfirmedItems& items, PurgeMode mode, std::stop_token stop) const override
    {
        return real.purge(items, mode, stop);
    }

    CleanupService real;
    // Mutable, like the two semaphores, because validate is const in the interface and still has
    // to change them.
    mutable std::atomic<bool> started{false};
    mutable std::binary_semaphore atFirst{0};
    mutable std::binary_semaphore release{0};
};

// The stop arrives during the first verdict, but 100 nodes end before the worker looks at its
// token. The whole batch is merged and announced as an ordinary success.
TEST_F(CollectorStagingTest, ASmallRequestCancelledAfterItsFirstNodeStillMergesAndAWorkerIsLowered)
{
    auto service = std::make_shared<HeldService>();
    CollectorViewModel held(service, environment());
    std::vector<std::optional<CollectorNotice>> heldNotices;
    QObject::connect(&held, &CollectorViewModel::noticeChanged, [&] { heldNotices.push_back(held.notice()); });
    std::atomic<int> workerNice{0};
    held.stageMany([&, nodes = files("small", 100)] {
        // Read inside the provider and so on the worker itself: on Linux the nice value belongs to
        // a thread, and the test's own thread would not show the lowered one.
        workerNice = platform::BackgroundPriority::currentThread().nice.value_or(0);
        return nodes;
    });
    // Returns once the worker stands in its first verdict. Cancelling before it is let go means
    // that the stop is certainly set while 99 nodes are still to be judged.
    service->atFirst.acquire();
    held.cancelStaging();
    service->release.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !held.isStaging(); }, 20000));
    EXPECT_EQ(held.count(), 100);
    // One notice in all: the cancellation that came to nothing adds none of its own.
    ASSERT_EQ(heldNotices.size(), 1u);
    EXPECT_EQ(heldNotices[0]->message, "Added 100 items");
    EXPECT_EQ(workerNice, platform::BackgroundPriority::niceValue);
}

// The batch is compared with the list at the time of the merge, not at the time of the request.
// The folder x arrives in between, so x/a is dropped, y is added, and the notice counts 1 item.
TEST_F(CollectorStagingTest, AFolderStagedWhileARequestPreparesDropsWhatItHolds)
{
    std::binary_semaphore release{0};
    std::atomic<bool> entered{false};
    model.stageMany([&, nodes = std::vector<DiskNode>{fileNode(path("x/a")), fileNode(path("y"))}] {
        entered = true;
        release.acquire();
        return nodes;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return entered.load(); }, 10000));
    // insert acts at once and does not wait for the request that is still being prepared.
    ASSERT_TRUE(model.insert(folderNode(path("x"))));
    release.release();
    waitForStaging();
    EXPECT_EQ(stagedPaths(model), (std::vector<std::string>{path("x"), path("y")}));
    EXPECT_EQ(notices.back(), std::pair(std::string("Added 1 item"), Style::success));
}

// The model is destroyed with one request running and another queued. The counter on its list
// signal shows that neither was merged.
TEST_F(CollectorStagingTest, AModelGoneMidRequestDropsItsResults)
{
    std::binary_semaphore release{0};
    std::atomic<bool> entered{false};
    auto doomed = std::make_unique<CollectorViewModel>(std::make_shared<CleanupService>(), environment());
    int changes = 0;
    QObject::connect(doomed.get(), &CollectorViewModel::stagedItemsChanged, [&] { ++changes; });
    doomed->stageMany([&, nodes = files("gone", 400)] {
        entered = true;
        release.acquire();
        return nodes;
    });
    doomed->stageMany([nodes = files("never", 2)] { return nodes; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return entered.load(); }, 10000));
    // The provider is let go before the model is destroyed. A destructor that waits for its worker
    // could not return while the worker is held here.
    release.release();
    doomed.reset();
    QCoreApplication::processEvents();  // a drain already queued arrives at the gone model
    EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace brackwyn
