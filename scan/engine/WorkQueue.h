#pragma once

// The shared stack of folders one traversal pass still has to read, with the
// bookkeeping that decides when to start another worker and which worker is
// the last to leave (and so calls the pass's completion, exactly once).

#include "config/Locks.h"
#include "platform/PowerState.h"
#include "scan/tree/DirectoryListing.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brackwyn {

class FolderLease;

// A folder still to read: its work item, and where its folder is opened
// from. A pass root has no parent lease and is opened by its path; every
// other folder is opened under its parent's anchor and must be the folder
// the parent's listing recorded.
struct FolderJob : WorkItem {
    FolderJob() = default;
    FolderJob(WorkItem item) : WorkItem(std::move(item)) {}

    std::shared_ptr<const FolderLease> parentLease;
    std::uint64_t expectedInode = 0;
    // The device of a subvolume's top folder, which lies on another device
    // than its parent; 0: the parent's.
    std::uint64_t expectedDevice = 0;
};

enum class ScanTargetType { wholeVolume, singleFolder, networkVolume };

// How a pass ended when it did not complete: cancelled, its root is not a
// folder it could open (missing, or a file, a FIFO or a link), or the
// process could not open even one folder at a time (its descriptors are
// all in use or its limit is too low).
enum class TraversalError { cancelled, targetMissing, targetNotAFolder, tooFewDescriptors };

using ThermalState = platform::PowerState::ThermalState;

namespace WorkerPolicy {
// How many workers a pass may run at once (at least 1).
int workerCount(ScanTargetType targetType, int activeProcessorCount, bool lowPowerMode, ThermalState thermalState);
// The same from this machine's processors, power profile and temperature.
int workerCount(ScanTargetType targetType);
}  // namespace WorkerPolicy

class WorkQueue {
public:
    using Result = std::expected<void, TraversalError>;
    using Completion = std::function<void(Result)>;
    // A completion with its result bound, to be called with no lock held.
    using BoundCompletion = std::function<void()>;

    struct Next {
        std::optional<FolderJob> item;
        BoundCompletion completion;
    };

    explicit WorkQueue(int maxWorkers, Completion completion = {});

    void push(WorkItem item);
    void setCompletion(Completion completion);
    // Appends the items (the last is taken first) and returns how many extra
    // workers to start; the caller adds that to the in-flight count with
    // addInFlightSpawns.
    int pushBatch(std::vector<FolderJob>&& items);
    void addInFlightSpawns(int count);
    Next nextItem(bool finishedPrevious);
    // One more item for a worker that already holds one, taken only while
    // the stack keeps more than one item per possible worker, so that no
    // worker goes idle for it. The worker's counts do not change: it stays
    // active until it asks nextItem again. Nothing once cancelled.
    std::optional<FolderJob> takeMore();
    BoundCompletion finishWorker(bool finishedPrevious);
    BoundCompletion cancel();
    bool isCancelled() const;

    // For tests and diagnostics.
    struct Counts {
        std::size_t stackCount = 0;
        int activeWorkers = 0;
        int inFlightSpawns = 0;
        int maxWorkers = 0;
        bool completionInvoked = false;
    };
    Counts counts() const;

private:
    struct State {
        std::vector<FolderJob> stack;
        int activeWorkers = 0;
        int inFlightSpawns = 0;
        int maxWorkers = 1;
        bool isCancelled = false;
        Completion completion;
        bool completionInvoked = false;
    };
    static BoundCompletion leaveLocked(State& s, bool finishedPrevious);

    Locked<State> state_;
};

}  // namespace brackwyn
