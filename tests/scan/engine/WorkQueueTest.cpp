#include "scan/engine/WorkQueue.h"

#include <gtest/gtest.h>

using namespace brackwyn;

TEST(WorkerPolicy, WorkerCountTable)
{
    using T = ScanTargetType;
    struct Row { int processors, volume, folder, network; };
    const Row rows[] = {{1, 2, 1, 1}, {2, 2, 1, 2}, {4, 3, 2, 2}, {8, 5, 3, 2},
                        {10, 6, 4, 2}, {12, 7, 4, 2}, {14, 8, 5, 2}, {64, 8, 5, 2}, {0, 2, 1, 1}};
    for (const auto& r : rows) {
        EXPECT_EQ(WorkerPolicy::workerCount(T::wholeVolume, r.processors, false, ThermalState::nominal), r.volume) << r.processors;
        EXPECT_EQ(WorkerPolicy::workerCount(T::singleFolder, r.processors, false, ThermalState::fair), r.folder) << r.processors;
        EXPECT_EQ(WorkerPolicy::workerCount(T::networkVolume, r.processors, false, ThermalState::nominal), r.network) << r.processors;
        // Constrained: low power, or a serious or critical thermal state.
        const int constrained = std::min(std::max(r.processors, 1), 2);
        EXPECT_EQ(WorkerPolicy::workerCount(T::wholeVolume, r.processors, true, ThermalState::nominal), constrained);
        EXPECT_EQ(WorkerPolicy::workerCount(T::singleFolder, r.processors, false, ThermalState::serious), constrained);
        EXPECT_EQ(WorkerPolicy::workerCount(T::wholeVolume, r.processors, false, ThermalState::critical), constrained);
    }
}

namespace {

WorkItem item(int id) { return WorkItem{id, "/f" + std::to_string(id), 1, 0}; }

struct Recorder {
    int calls = 0;
    std::optional<WorkQueue::Result> last;
    WorkQueue::Completion completion()
    {
        return [this](WorkQueue::Result r) {
            ++calls;
            last = r;
        };
    }
};

}  // namespace

TEST(WorkQueue, PushBatchStartsWorkersOnlyForSpareItemsWithinTheLimit)
{
    WorkQueue q(3);
    EXPECT_EQ(q.pushBatch({}), 0);
    // One item: the pushing worker takes it itself.
    EXPECT_EQ(q.pushBatch({item(1)}), 0);
    q.addInFlightSpawns(1);  // the first worker
    auto first = q.nextItem(false);
    ASSERT_TRUE(first.item);
    EXPECT_EQ(first.item->nodeID, 1);
    EXPECT_EQ(q.counts().activeWorkers, 1);
    EXPECT_EQ(q.counts().inFlightSpawns, 0);

    // Five new folders: four spare, but only two more workers fit.
    EXPECT_EQ(q.pushBatch({item(2), item(3), item(4), item(5), item(6)}), 2);
    q.addInFlightSpawns(2);
    // The last pushed is taken first.
    auto again = q.nextItem(true);
    EXPECT_EQ(again.item->nodeID, 6);
    EXPECT_EQ(q.counts().activeWorkers, 1);
    // A full queue starts nobody.
    EXPECT_EQ(q.pushBatch({item(7), item(8)}), 0);
    EXPECT_EQ(q.counts().stackCount, 6u);
}

TEST(WorkQueue, TheLastWorkerToLeaveCallsTheCompletionOnce)
{
    Recorder rec;
    WorkQueue q(2, rec.completion());
    q.push(item(0));
    q.addInFlightSpawns(1);
    auto a = q.nextItem(false);
    ASSERT_TRUE(a.item);
    EXPECT_EQ(q.pushBatch({item(1), item(2)}), 1);
    q.addInFlightSpawns(1);
    auto b = q.nextItem(false);  // the second worker arrives
    ASSERT_TRUE(b.item);
    EXPECT_EQ(q.counts().activeWorkers, 2);
    auto a2 = q.nextItem(true);
    ASSERT_TRUE(a2.item);
    // A leaves while B still works: no completion.
    auto a3 = q.nextItem(true);
    EXPECT_FALSE(a3.item);
    EXPECT_FALSE(a3.completion);
    // B leaves last and gets the completion bound to success.
    auto b2 = q.nextItem(true);
    EXPECT_FALSE(b2.item);
    ASSERT_TRUE(b2.completion);
    b2.completion();
    EXPECT_EQ(rec.calls, 1);
    EXPECT_TRUE(rec.last->has_value());
    EXPECT_FALSE(q.nextItem(true).completion);
    EXPECT_FALSE(q.cancel());
    EXPECT_EQ(rec.calls, 1);
}

TEST(WorkQueue, CancelWhileBusyLetsTheLastWorkerReportCancellation)
{
    Recorder rec;
    WorkQueue q(4, rec.completion());
    q.push(item(0));
    q.addInFlightSpawns(1);
    ASSERT_TRUE(q.nextItem(false).item);
    EXPECT_EQ(q.pushBatch({item(1), item(2), item(3)}), 2);
    q.addInFlightSpawns(2);

    EXPECT_FALSE(q.cancel());  // workers still hold or are about to ask
    EXPECT_TRUE(q.isCancelled());
    EXPECT_EQ(q.counts().stackCount, 0u);
    q.push(item(9));
    EXPECT_EQ(q.pushBatch({item(10), item(11)}), 0);
    EXPECT_EQ(q.counts().stackCount, 0u);

    // The two spawned workers find the queue cancelled at their start.
    EXPECT_FALSE(q.finishWorker(false));
    EXPECT_FALSE(q.finishWorker(false));
    // The working one finishes its folder and leaves last.
    auto last = q.finishWorker(true);
    ASSERT_TRUE(last);
    last();
    EXPECT_EQ(rec.calls, 1);
    ASSERT_FALSE(rec.last->has_value());
    EXPECT_EQ(rec.last->error(), TraversalError::cancelled);
}

TEST(WorkQueue, CancelBeforeTheFirstWorkerStarts)
{
    Recorder rec;
    WorkQueue q(2, rec.completion());
    q.push(item(0));
    q.addInFlightSpawns(1);
    EXPECT_FALSE(q.cancel());           // the dispatched worker has not arrived
    auto done = q.finishWorker(false);  // it arrives, sees the cancellation, releases its slot
    ASSERT_TRUE(done);
    done();
    EXPECT_EQ(rec.calls, 1);
    EXPECT_FALSE(rec.last->has_value());

    // With nobody dispatched, cancel hands the completion out itself.
    Recorder idle;
    WorkQueue empty(2, idle.completion());
    auto c = empty.cancel();
    ASSERT_TRUE(c);
    c();
    EXPECT_EQ(idle.calls, 1);
    EXPECT_FALSE(empty.cancel());
}

TEST(WorkQueue, MaxWorkersIsAtLeastOne)
{
    EXPECT_EQ(WorkQueue(0).counts().maxWorkers, 1);
    EXPECT_EQ(WorkQueue(-3).counts().maxWorkers, 1);
}

TEST(WorkQueue, TakeMoreLeavesOneItemPerPossibleWorker)
{
    Recorder rec;
    WorkQueue q(2, rec.completion());
    q.push(item(0));
    q.addInFlightSpawns(1);
    ASSERT_TRUE(q.nextItem(false).item);
    EXPECT_FALSE(q.takeMore());  // empty stack
    q.pushBatch({item(1), item(2), item(3), item(4)});
    auto more = q.takeMore();
    ASSERT_TRUE(more);
    EXPECT_EQ(more->nodeID, 4);
    EXPECT_EQ(q.takeMore()->nodeID, 3);
    EXPECT_FALSE(q.takeMore());  // two left for two workers
    EXPECT_EQ(q.counts().activeWorkers, 1);
    // The holder of extra items is still active: nobody completes the pass
    // while it works.
    q.addInFlightSpawns(0);
    ASSERT_TRUE(q.nextItem(true).item);
    ASSERT_TRUE(q.nextItem(true).item);
    auto last = q.nextItem(true);
    ASSERT_TRUE(last.completion);
    last.completion();
    EXPECT_EQ(rec.calls, 1);
    q.pushBatch({item(5), item(6), item(7)});
    EXPECT_FALSE(q.cancel());
    EXPECT_FALSE(q.takeMore());  // nothing once cancelled
}
