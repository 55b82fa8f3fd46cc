/*
 * Hands out the folders of a traversal pass from one last-in, first-out stack, and picks how many
 * workers may share it. A started worker is first counted as in flight, becomes active when
 * nextItem gives it a folder, and leaves when nextItem finds none or finishWorker is called. All
 * counts, the stack and the completion sit behind one lock, so a decision and its bookkeeping are
 * one step. The completion is returned to the caller rather than called here, so it can run after
 * the lock is released.
 */
#include "scan/engine/WorkQueue.h"

#include "platform/System.h"

#include <algorithm>

namespace brackwyn {

namespace WorkerPolicy {

int workerCount(ScanTargetType targetType, int activeProcessorCount, bool lowPowerMode, ThermalState thermalState)
{
    const int c = activeProcessorCount >= 2 ? activeProcessorCount : 1;
    if (lowPowerMode || thermalState == ThermalState::serious || thermalState == ThermalState::critical)
        return std::min(c, 2);
    switch (targetType) {
    // Half the processors plus one, between 2 and 8: 4 processors give 3, 16 give min(8, 7) + 1 =
    // 8.
    case ScanTargetType::wholeVolume: return activeProcessorCount < 2 ? 2 : std::min(c / 2, 7) + 1;
    // A third rounded up, at most 5: 8 processors give 10 / 3 = 3.
    case ScanTargetType::singleFolder: return std::min((c + 2) / 3, 5);
    case ScanTargetType::networkVolume: return std::min(c, 2);
    }
    return 1;
}

int workerCount(ScanTargetType targetType)
{
    return workerCount(targetType, platform::processorCount(), platform::PowerState::isLowPowerMode(),
                       platform::PowerState::thermalState());
}

}  // namespace WorkerPolicy

WorkQueue::WorkQueue(int maxWorkers, Completion completion)
{
    state_.withLock([&](State& s) {
        s.maxWorkers = std::max(maxWorkers, 1);
        s.completion = std::move(completion);
    });
}

void WorkQueue::push(WorkItem item)
{
    state_.withLock([&](State& s) {
        if (!s.isCancelled) s.stack.push_back(std::move(item));
    });
}

void WorkQueue::setCompletion(Completion completion)
{
    state_.withLock([&](State& s) { s.completion = std::move(completion); });
}

int WorkQueue::pushBatch(std::vector<FolderJob>&& items)
{
    if (items.empty()) return 0;
    return state_.withLock([&](State& s) {
        if (s.isCancelled) return 0;
        for (auto& item : items) s.stack.push_back(std::move(item));
        const int free = s.maxWorkers - (s.activeWorkers + s.inFlightSpawns);
        // The in-flight count is raised without a check against the limit, so free can be negative
        // and must not be returned as a count.
        if (free < 0) return 0;
        // One stacked item is left out, so a single folder on an empty stack asks for no extra
        // worker. With 3 stacked, 8 allowed and 4 active or in flight, the result is min(2, 4) =
        // 2.
        const int wanted = std::max(static_cast<int>(s.stack.size()) - 1, 0);
        return std::min(wanted, free);
    });
}

void WorkQueue::addInFlightSpawns(int count)
{
    state_.withLock([&](State& s) { s.inFlightSpawns += count; });
}

WorkQueue::BoundCompletion WorkQueue::leaveLocked(State& s, bool finishedPrevious)
{
    if (finishedPrevious) s.activeWorkers = std::max(s.activeWorkers - 1, 0);
    // A spawn still in flight holds the completion back too, since that worker has yet to report.
    if (s.activeWorkers > 0 || s.inFlightSpawns > 0) return {};
    if (!s.completion || s.completionInvoked) return {};
    s.completionInvoked = true;
    Completion completion = std::exchange(s.completion, {});
    const Result result = s.isCancelled ? Result(std::unexpected(TraversalError::cancelled)) : Result();
    return [completion = std::move(completion), result] { completion(result); };
}

WorkQueue::Next WorkQueue::nextItem(bool finishedPrevious)
{
    return state_.withLock([&](State& s) -> Next {
        // A worker's first call settles its announced spawn; later calls pass true and leave this
        // count alone.
        if (!finishedPrevious && s.inFlightSpawns >= 1) --s.inFlightSpawns;
        if (!s.isCancelled && !s.stack.empty()) {
            Next next{std::move(s.stack.back()), {}};
            s.stack.pop_back();
            if (!finishedPrevious) ++s.activeWorkers;
            return next;
        }
        return Next{std::nullopt, leaveLocked(s, finishedPrevious)};
    });
}

std::optional<FolderJob> WorkQueue::takeMore()
{
    return state_.withLock([&](State& s) -> std::optional<FolderJob> {
        if (s.isCancelled || s.stack.size() <= static_cast<std::size_t>(s.maxWorkers)) return std::nullopt;
        std::optional<FolderJob> item(std::move(s.stack.back()));
        s.stack.pop_back();
        return item;
    });
}

WorkQueue::BoundCompletion WorkQueue::finishWorker(bool finishedPrevious)
{
    return state_.withLock([&](State& s) {
        if (!finishedPrevious && s.inFlightSpawns >= 1) --s.inFlightSpawns;
        return leaveLocked(s, finishedPrevious);
    });
}

WorkQueue::BoundCompletion WorkQueue::cancel()
{
    return state_.withLock([&](State& s) -> BoundCompletion {
        s.isCancelled = true;
        s.stack.clear();
        // With nobody active or in flight, no worker would leave later to deliver the cancelled
        // result, so it is returned here.
        if (s.activeWorkers == 0 && s.inFlightSpawns == 0) return leaveLocked(s, false);
        return {};
    });
}

bool WorkQueue::isCancelled() const
{
    return state_.withLock([](const State& s) { return s.isCancelled; });
}

WorkQueue::Counts WorkQueue::counts() const
{
    return state_.withLock([](const State& s) {
        return Counts{s.stack.size(), s.activeWorkers, s.inFlightSpawns, s.maxWorkers, s.completionInvoked};
    });
}

}  // namespace brackwyn
