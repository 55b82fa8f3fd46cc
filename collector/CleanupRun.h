#pragma once

// The cleanup run: the batches that remove what a person confirmed on one
// of the three confirmation sheets (the Collector's, a free-up and an
// uninstall), from the items the sheet hands over to the result recorded
// in the Collector and the removed paths cut out of the maps. One per main
// window, on the main thread; the window starts batches, shows their
// progress on its sheets and closes a sheet when its result arrives.
//
// What each road removes:
// - The Collector's batch splits the confirmed items into applications
//   (application roots, by the platform's rule) and the rest. The rest go
//   through the running-application check and the purge, with progress;
//   then the applications go to the uninstaller, unless the batch was
//   stopped by then, when they stay and are listed last as remaining. The
//   two summaries are merged, the purge's first.
// - A free-up batch leaves applications and synthetic nodes out once more
//   (its sheet lists none of them) and purges the rest, with progress.
// - An uninstall batch hands the applications to the uninstaller. One runs
//   at a time, without progress: its sheet shows it running and takes no
//   second confirmation meanwhile.
// Every item keeps the identity it was confirmed with, so only the objects
// the person saw are removed. What a removal for good frees is told by the
// one rule of FreedSpace over the items removed, their hard links examined
// before the first of them goes.
//
// Each batch reads the running applications afresh when it starts: on the
// main thread through `refreshRunningApps` when given (so that the
// Applications screen sees the same set), else on the worker. The work runs
// on the pool; a stop is looked at between items only, since leaving in the
// middle of one could strand it under its temporary name.
//
// Results come back queued on this object and are dropped once it is gone.
// The Collector's and the free-up batches share the progress model:
// starting one stops the one before after its item in hand. That older
// batch's result, when it arrives, is no longer the run's result: it
// closes no sheet, is not recorded, and leaves the newer batch's progress
// alone; only what it really removed leaves the Collector and the maps.
// A current result goes, in order: `resultArrived` (the window closes the
// road's sheet), recorded in the Collector with its origin,
// `purgeRecorded`, the removed paths cut out of the maps, the capacities
// read again, the progress ended, `batchEnded`.

#include "collector/CleanupOrigin.h"
#include "model/DiskNode.h"
#include "model/StagedItem.h"
#include "removal/PurgeRecords.h"
#include "services/FreedSpace.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

class QThreadPool;

namespace brackwyn {

class AppUninstalling;
class CleanupProgressModel;
class CleanupServiceProtocol;
class CollectorViewModel;

// What the run reaches outside itself. The services are read when a batch
// starts, on the main thread.
struct CleanupRunEnvironment {
    using Paths = std::unordered_set<std::string>;

    // The purge of ordinary items; empty: the real one over the running
    // person's Trash.
    std::function<std::shared_ptr<const CleanupServiceProtocol>()> cleanupService;
    // The uninstaller of applications; without it no uninstall starts and
    // the applications of a Collector batch stay, as if stopped before them.
    std::function<std::shared_ptr<const AppUninstalling>()> uninstaller;
    // The running applications read on the main thread as a batch starts;
    // nothing (or empty): the worker reads `runningAppPaths`.
    std::function<std::optional<Paths>()> refreshRunningApps;
    // The roots of the applications running now, read on the worker;
    // empty: the live running-applications service.
    std::function<Paths()> runningAppPaths;
    // Where the work runs; null: the global pool.
    QThreadPool* pool = nullptr;
    // Cuts removed paths out of the maps held in memory and calls `done` on
    // the main thread afterwards; empty: there are no maps.
    std::function<void(std::vector<std::string> paths, std::function<void()> done)> applyRemovals;
    // Reads the volume capacities again now; empty: nothing to read.
    std::function<void()> refreshStorage;
    // The hard links the maps in memory know, read when a batch starts, for
    // what a removal for good frees; empty: no maps.
    std::function<FreedSpace::MapLinks()> mapLinks;
};

class CleanupRun final : public QObject {
    Q_OBJECT
public:
    using Environment = CleanupRunEnvironment;

    // The Collector is not owned and outlives the run.
    CleanupRun(CollectorViewModel& collector, Environment environment, QObject* parent = nullptr);
    // A Collector or free-up batch still running is asked to stop after its
    // item in hand; the result of any batch finds no run and is dropped.
    ~CleanupRun() override;

    // The running state, progress and stop of the Collector's and the
    // free-up batches, which their sheets show.
    CleanupProgressModel& progress() const { return *progress_; }
    bool isUninstalling() const { return isUninstalling_; }
    // The running uninstall was asked to stop.
    bool uninstallStopRequested() const { return isUninstalling_ && uninstallStop_.stop_requested(); }
    // Batches whose worker has not returned or whose result is still being
    // applied.
    int runningBatches() const { return runningBatches_; }

    // What a free-up batch runs of a request's nodes: no applications, no
    // synthetic nodes.
    static std::vector<DiskNode> freeUpBatchNodes(const std::vector<DiskNode>& nodes);

    // Starts the Collector's batch with exactly the confirmed items.
    void startCollectorCleanup(PurgeMode mode, std::vector<StagedItem> items);
    // Starts a free-up batch with what the sheet confirmed, less what a
    // free-up never removes.
    void startFreeUp(PurgeMode mode, std::vector<StagedItem> items);
    // Starts the uninstall batch; false (nothing started) while one runs.
    bool startUninstall(PurgeMode mode, std::vector<StagedItem> items);
    // Asks the running uninstall to stop before its next application.
    void stopUninstall();
    // Asks every running batch to stop after the item in hand (the window
    // is closing).
    void stopAll();

    // What leaves with an item of a Collector or uninstall batch besides
    // the item (an application's launchers), as the uninstaller finds it;
    // for the sheets that confirm those batches. Call the function off the
    // main thread; empty without an uninstaller.
    std::function<std::vector<DiskNode>(const DiskNode&)> companionsReader() const;

signals:
    // A batch's current result arrived; it is recorded right after.
    void resultArrived(CleanupOrigin origin, const PurgeSummary& summary);
    // The result is recorded in the Collector.
    void purgeRecorded(CleanupOrigin origin, const PurgeSummary& summary);
    // A batch ended: its worker returned and its result was applied.
    void batchEnded();
    void isUninstallingChanged();

private:
    using Progress = std::function<void(std::int64_t completed, std::int64_t total)>;
    using Work = std::function<PurgeSummary(std::stop_token, const Progress&)>;

    // Starts a Collector or free-up batch on the progress model.
    void startTracked(CleanupOrigin origin, Work work);
    // Runs `work` on the pool and `finish` here with its result.
    void runOnPool(std::function<PurgeSummary()> work, std::function<void(PurgeSummary)> finish);
    std::function<CleanupRunEnvironment::Paths()> runningPathsReader();
    std::shared_ptr<const CleanupServiceProtocol> cleanupService() const;
    std::shared_ptr<const AppUninstalling> uninstaller() const;
    FreedSpace::MapLinks mapLinks() const;

    void endTracked(std::uint64_t batch, CleanupOrigin origin, PurgeSummary result);
    void endUninstall(PurgeSummary result);
    // Records a current result and tells the observers.
    void record(CleanupOrigin origin, const PurgeSummary& result);
    // Cuts the maps, reads the capacities, then runs `then` and ends the
    // batch.
    void afterRemoval(std::vector<std::string> removed, std::function<void()> then);

    CollectorViewModel& collector_;
    Environment environment_;
    CleanupProgressModel* progress_;
    int runningBatches_ = 0;
    bool isUninstalling_ = false;
    std::stop_source uninstallStop_;
};

}  // namespace brackwyn
