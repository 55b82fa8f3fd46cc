#include "scan/engine/ScanEngine.h"

#include "config/Log.h"
#include "platform/ChangeHistory.h"
#include "scan/tree/PathAlias.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace brackwyn {

struct ScanEngine::Run {
    ScanStream channel;
    std::stop_source stop;          // the whole scan
    std::stop_source periodicStop;  // the progress and store-changed tasks
    std::thread scanThread;

    void markDone()
    {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        doneChanged.notify_all();
    }
    bool isDone()
    {
        std::lock_guard lock(mutex);
        return done;
    }
    bool waitDone(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(mutex);
        return doneChanged.wait_until(lock, deadline, [&] { return done; });
    }

private:
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
};

namespace {

// Sleeps `interval` unless `stop` is requested first; true when it slept.
bool sleepFor(std::chrono::milliseconds interval, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    return !cv.wait_for(lock, stop, interval, [] { return false; }) && !stop.stop_requested();
}

ScanTargetType traversalType(const ScanTarget& target)
{
    return target.kind() == ScanTarget::Kind::folder ? ScanTargetType::singleFolder : ScanTargetType::wholeVolume;
}

ScanEngineError engineError(TraversalError error)
{
    switch (error) {
    case TraversalError::targetMissing: return ScanEngineError::targetMissing;
    case TraversalError::tooFewDescriptors: return ScanEngineError::tooFewDescriptors;
    case TraversalError::cancelled:
    case TraversalError::targetNotAFolder: break;
    }
    return ScanEngineError::targetNotAFolder;
}

DiskNode summaryRootNode(ScanStore& store, const std::string& path)
{
    const bool hasLiveRoot = store.inspectTree([](const ScanTree& t) { return t.isLive(rootID); });
    if (hasLiveRoot) {
        const auto& config = AppConfig::shared();
        ProjectionBudget budget;
        budget.maxNodes = config.treemapNodeBudget;
        budget.maxDepth = config.treemapMaxDepth;
        budget.minFraction = 0.0005;
        budget.maxChildrenPerFolder = 500;
        if (auto snapshot = store.folderSnapshot(path, path, budget, 0, 0, std::nullopt)) return snapshot->root;
    }
    return store.inspectTree([&](const ScanTree& t) { return t.diskNode(rootID, path, 4, 50); });
}

}  // namespace

ScanEngine::ScanEngine(ScanTargetType targetType, SchedulingClass qos) : targetType_(targetType), qos_(qos) {}

ScanEngine::~ScanEngine()
{
    std::vector<std::shared_ptr<Run>> runs;
    {
        std::lock_guard lock(runsMutex_);
        runs.swap(runs_);
    }
    for (auto& run : runs) run->channel->cancel();
    const auto deadline = std::chrono::steady_clock::now() + shutdownWait_;
    for (auto& run : runs) {
        if (!run->scanThread.joinable()) continue;
        if (run->waitDone(deadline)) {
            run->scanThread.join();
        } else {
            // A worker is stuck in a system call that the cancellation
            // cannot interrupt. Its scan holds everything it uses itself
            // (nothing of this engine), so it may outlive it.
            qCWarning(Log::scan(), "a cancelled scan did not stop in time; leaving its threads to the process's exit");
            run->scanThread.detach();
        }
    }
}

void ScanEngine::setPeriodicWaits(PeriodicWait progress, PeriodicWait storeChanged)
{
    progressWait_ = std::move(progress);
    storeChangedWait_ = std::move(storeChanged);
}

void ScanEngine::pruneFinished()
{
    std::lock_guard lock(runsMutex_);
    std::erase_if(runs_, [](const std::shared_ptr<Run>& run) {
        if (!run->isDone()) return false;
        if (run->scanThread.joinable()) run->scanThread.join();
        return true;
    });
}

ScanStream ScanEngine::scan(const ScanTarget& target)
{
    auto store = std::make_shared<ScanStore>(ScanTree(1024), 0, "/", false);
    return scan(target, std::move(store));
}

ScanStream ScanEngine::scan(const ScanTarget& target, std::shared_ptr<ScanStore> store)
{
    pruneFinished();
    const bool wholeComputer = target.kind() == ScanTarget::Kind::thisMac;
    const std::string path = ScanTree::normalizePath(wholeComputer ? topology_.wholeComputerPath : target.path());
    store->setRootPath(path);

    auto run = std::make_shared<Run>();
    run->channel = std::make_shared<platform::Channel<ScanEvent>>(platform::BufferingPolicy::keepNewest,
                                                                  streamBufferLimit);

    // Stamped before anything is read: every change made while the scan runs
    // has a later identifier, so a replay from here misses none.
    const std::uint64_t eventID = platform::ChangeHistory::currentEventID();
    auto ticker = std::make_shared<ScanTicker>();
    const StreamCoordinator coordinator = StreamCoordinator::configured();
    auto scanner = std::make_shared<TraversalScanner>(traversalType(target), qos_);
    scanner->overrideWorkerCount(workerOverride_);
    scanner->setBeforeOpen(beforeOpen_);
    const auto start = std::chrono::steady_clock::now();

    run->channel->send(ScanEvent{ScanEvent::Started{target}});
    run->channel->onTermination([weak = std::weak_ptr<Run>(run)] {
        if (auto r = weak.lock()) {
            r->stop.request_stop();
            r->periodicStop.request_stop();
        }
    });

    const auto progressInterval =
        std::chrono::milliseconds(std::max<std::int64_t>(AppConfig::shared().progressIntervalMs, 10));
    const auto storeInterval = std::chrono::milliseconds(coordinator.minIntervalMs);
    const PeriodicWait progressWait = progressWait_ ? progressWait_ : PeriodicWait(sleepFor);
    const PeriodicWait storeWait = storeChangedWait_ ? storeChangedWait_ : PeriodicWait(sleepFor);

    run->scanThread = std::thread([run, target, path, store, ticker, scanner, eventID, start, progressInterval,
                                   storeInterval, progressWait, storeWait, topology = topology_, wholeComputer] {
        auto& channel = *run->channel;
        const std::stop_token stop = run->stop.get_token();
        const std::stop_token periodic = run->periodicStop.get_token();

        std::thread progressTask([&channel, ticker, periodic, progressInterval, progressWait] {
            while (!periodic.stop_requested()) {
                if (!progressWait(progressInterval, periodic)) return;
                if (periodic.stop_requested()) return;
                channel.send(ScanEvent{ScanEvent::Progress{ticker->snapshot()}});
            }
        });
        std::thread storeTask([&channel, store, ticker, periodic, storeInterval, storeWait] {
            std::uint64_t last = 0;
            while (!periodic.stop_requested()) {
                if (!storeWait(storeInterval, periodic)) return;
                if (periodic.stop_requested()) return;
                const std::uint64_t version = store->version();
                if (version != last) {
                    channel.send(ScanEvent{ScanEvent::StoreChanged{ticker->snapshot().totalBytes}});
                    if (periodic.stop_requested()) return;
                    last = version;
                }
            }
        });
        auto stopPeriodic = [&] {
            run->periodicStop.request_stop();
            progressTask.join();
            storeTask.join();
        };
        auto end = [&] {
            stopPeriodic();
            channel.finish();
            run->markDone();
        };
        auto planOf = [&](const std::string& passRoot) -> std::optional<VolumePlan> {
            if (!topology.plan) return std::nullopt;
            return topology.plan(passRoot);
        };

        TraversalScanner::PassOptions main;
        main.initialNodeID = rootID;
        main.ticker = ticker;
        main.hasFullDiskAccess = true;
        main.scanContext = ScanContext::foreground;
        main.plan = planOf(path);
        if (auto passed = scanner->scan(path, store, main, stop); !passed) {
            // A cancelled scan ends without a further event; a target that is
            // not a folder, or a scan that could not open its folders, ends
            // with the failure and no map.
            if (passed.error() == TraversalError::cancelled) return end();
            stopPeriodic();
            channel.send(ScanEvent{ScanEvent::Failed{ScanFailure::of(engineError(passed.error()))}});
            channel.finish();
            run->markDone();
            return;
        }

        if (wholeComputer) {
            const VolumePlan plan = topology.plan ? topology.plan(path) : VolumeTopology::plan("/");
            for (const auto& graft : plan.graftPaths) {
                if (stop.stop_requested()) break;
                const auto node = store->inspectTree([&](const ScanTree& t) -> std::optional<NodeID> {
                    const auto id = t.nodeID(graft, path);
                    if (!id || *id <= 0 || *id >= t.nodeCount()) return std::nullopt;
                    const auto type = t.type(*id);
                    if (type != ScanNodeType::folder && type != ScanNodeType::mountPoint) return std::nullopt;
                    return id;
                });
                if (!node) continue;
                TraversalScanner::PassOptions graftOptions = main;
                graftOptions.initialNodeID = *node;
                graftOptions.initialVolumeIndex = plan.volumeIndex(graft);
                graftOptions.plan = planOf(graft);
                (void)scanner->scan(graft, store, graftOptions, stop);  // a failed graft leaves what it merged
            }
        }
        if (stop.stop_requested()) return end();

        // Every pass recomputed all totals when it completed and nothing has
        // changed the tree since, so only the counts of folders still being
        // read are cleared here.
        store->withTree([](ScanTree& t) { t.clearOutstanding(); });
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        struct Figures {
            std::int64_t totalBytes = 0, fileCount = 0, directoryCount = 0, datalessCount = 0;
        };
        const Figures figures = store->inspectTree([](const ScanTree& t) {
            Figures f;
            if (t.isEmpty()) return f;
            f.totalBytes = t.total(rootID);
            f.fileCount = t.fileCount(rootID);
            f.directoryCount = t.nodeCount() - f.fileCount;
            f.datalessCount = t.datalessCount();
            return f;
        });
        DiskNode rootNode = summaryRootNode(*store, path);
        store->markComplete();
        auto skipped = store->skippedItems();

        ScanSummary summary;
        summary.target = target;
        summary.store = store;
        summary.rootNode = std::move(rootNode);
        summary.totalBytes = figures.totalBytes;
        summary.fileCount = figures.fileCount;
        summary.directoryCount = std::max<std::int64_t>(figures.directoryCount, 0);
        summary.unreadableCount = ticker->snapshot().unreadableCount;
        summary.refusedCount = static_cast<std::int64_t>(std::count_if(
            skipped.begin(), skipped.end(), [](const SkippedItem& item) { return isPermissionRefusal(item.reason); }));
        summary.datalessCount = figures.datalessCount;
        summary.eventID = eventID;
        summary.elapsedSeconds = elapsed;
        summary.timestamp = std::chrono::system_clock::now();
        ScanCoverage coverage;
        coverage.measuredBytes = std::max<std::int64_t>(summary.totalBytes, 0);
        coverage.measuredItemCount = std::max<std::int64_t>(summary.fileCount + summary.directoryCount, 0);
        coverage.skippedItems = std::move(skipped);
        coverage.movedFolders = store->movedFolders();
        coverage.unexplainedRemainderBytes = 0;
        summary.coverage = std::move(coverage);

        stopPeriodic();
        channel.send(ScanEvent{ScanEvent::Progress{ticker->snapshot()}});
        channel.send(ScanEvent{ScanEvent::Finished{std::move(summary)}});
        channel.finish();
        run->markDone();
    });

    {
        std::lock_guard lock(runsMutex_);
        runs_.push_back(run);
    }
    return run->channel;
}

}  // namespace brackwyn
