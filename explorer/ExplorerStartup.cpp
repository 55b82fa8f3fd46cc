// Construction and start-up: the collaborators in their order, the settings
// read once, the launch restore, the session's hooks, the first volume list
// and access check, the volume-updates reader, the storage refresh and the
// kind breakdown of the root.

#include "explorer/ExplorerViewModel.h"

#include "config/AppConfig.h"
#include "persistence/PersistenceCoordinator.h"
#include "persistence/StorageUsage.h"
#include "platform/PathText.h"
#include "platform/PlatformWords.h"
#include "rules/KindIndexer.h"

namespace brackwyn {

namespace {

// The first startup volume, else the first volume; none for an empty list.
std::optional<std::string> preferredVolumeId(const std::vector<Volume>& list)
{
    for (const Volume& volume : list)
        if (volume.role == VolumeRole::startup) return volume.id;
    if (list.empty()) return std::nullopt;
    return list.front().id;
}

}  // namespace

DiskNode ExplorerViewModel::initialDiskRoot(Date now)
{
    return emptyFolderNode("/", platform::PlatformWords::rootVolumeName, StorageCategory::system, now);
}

// The second sentence appears only when the reset left a path to the old file, and it quotes the
// last path component alone, never the full path.
std::string ExplorerViewModel::settingsResetSentence(const platform::UserDefaults::Reset& reset)
{
    std::string text = "Your settings couldn't be read, so Brackwyn started from its defaults.";
    if (reset.setAsidePath)
        text += " The old file was kept in the same folder as \u201C" +
                platform::PathText::lastPathComponent(*reset.setAsidePath) + "\u201D.";
    return text;
}

// A setting that was never stored and a stored value that matches no known mode both end as the
// treemap, so the caller gets a usable mode either way.
VisualizationMode ExplorerViewModel::visualizationModeFromDefaults(const platform::UserDefaults& defaults)
{
    const std::optional<QString> stored = defaults.string(QString::fromLatin1(defaultVisualizationModeKey));
    if (!stored) return VisualizationMode::treemap;
    return visualizationModeFromRaw(stored->toStdString()).value_or(VisualizationMode::treemap);
}

// C++ initialises members in the order the class declares them, not in the order written here. The
// scheduler and pool members read the environment parameter, so they must stay declared ahead of
// environment_, which moves from it. Likewise ownScheduler_ must come before scheduler_, which may
// refer to the object it owns.
ExplorerViewModel::ExplorerViewModel(std::shared_ptr<VolumeProviding> volumeService,
                                     std::shared_ptr<ScanServicing> scanService, ScanSession* session,
                                     PersistenceCoordinator* persistence,
                                     std::shared_ptr<LocalSnapshotsServicing> snapshotsService,
                                     PermissionsService permissions, platform::UserDefaults& defaults,
                                     Environment environment, QObject* parent)
    : QObject(parent),
      ownScheduler_(environment.scheduler ? nullptr : std::make_unique<platform::QtScheduler>(this)),
      scheduler_(environment.scheduler ? *environment.scheduler : *ownScheduler_),
      pool_(environment.pool ? environment.pool : QThreadPool::globalInstance()),
      environment_(std::move(environment)),
      volumeService_(std::move(volumeService)),
      snapshotsService_(snapshotsService ? std::move(snapshotsService) : std::make_shared<LocalSnapshotsService>()),
      permissions_(std::move(permissions)),
      defaults_(defaults)
{
    // Steps 1 and 2 are the members' own initial values above.
    hasCompletedScan_ = defaults_.boolean(QString::fromLatin1(hasCompletedScanKey)).value_or(false);
    if (const std::optional<platform::UserDefaults::Reset> reset = defaults_.lastReset())
        settingsResetNotice_ = settingsResetSentence(*reset);
    diskRoot_ = initialDiskRoot(now());
    visualizationMode_ = visualizationModeFromDefaults(defaults_);

    // Asked at every call, so a change of the setting counts without a
    // restart.
    const std::optional<bool> persistTree = environment_.persistTree;
    // The function holds the defaults by reference and is kept by the model's own session and by
    // the launch coordinator, so the defaults object must outlive both. The environment's override
    // is copied in and stays fixed.
    std::function<bool()> remembersMap = [&defaults = defaults_, persistTree] {
        return persistTree ? ScanPersistencePreference::isEnabled(defaults, *persistTree)
                           : ScanPersistencePreference::isEnabled(defaults);
    };
    // A session handed in stays owned by the caller. In that case the scanService and persistence
    // arguments go unused, and the session does not receive remembersMap.
    if (session) {
        session_ = session;
    } else {
        ownSession_ = ScanSession::fromConfiguration(std::move(scanService),
                                                     persistence ? persistence : &PersistenceCoordinator::shared(),
                                                     {}, remembersMap);
        session_ = ownSession_.get();
    }

    LaunchCoordinatorEnvironment launch = environment_.launch;
    if (!launch.remembersLastScan) launch.remembersLastScan = remembersMap;
    launchCoordinator_ = std::make_unique<LaunchCoordinator>(
        *session_, nullptr, nullptr,
        environment_.osBuildProvider ? environment_.osBuildProvider : LaunchCoordinator::systemOSBuild(), defaults_,
        std::move(launch));
    // Connected before start(), so a state change made during start() is already passed on.
    connect(launchCoordinator_.get(), &LaunchCoordinator::stateChanged, this, &ExplorerViewModel::launchStateChanged);
    // The coordinator decides: a saved map opens even when the settings no
    // longer remember the scan that made it.
    launchCoordinator_->start();

    computeKindBreakdown(diskRoot_);

    // The permission follows the displayed map: a new map, or another map
    // on display, may change it.
    connect(session_, &ScanSession::statesChanged, this, &ExplorerViewModel::announceFullDiskAccessStatus);
    connect(this, &ExplorerViewModel::displayedTargetChanged, this, &ExplorerViewModel::announceFullDiskAccessStatus);

    // The two hooks below are plain functions, not Qt connections, so Qt does not disconnect them
    // when the model goes. The guarded pointer turns null instead, and the destructor clears the
    // hooks as well.
    QPointer<ExplorerViewModel> guard(this);
    session_->setOnDataChanged([guard](const ScanTarget& target, TargetDataChange change) {
        if (guard) guard->handleDataChange(target, change);
    });
    session_->setOnFinish([guard](const ScanSummary& summary) {
        if (guard) guard->handleScanFinished(summary);
    });
    connect(session_, &ScanSession::summaryChanged, this, &ExplorerViewModel::scanSummaryChanged);
    connect(session_, &ScanSession::statesChanged, this, &ExplorerViewModel::scanStatesChanged);
    connect(session_, &ScanSession::runningTargetsChanged, this, &ExplorerViewModel::runningTargetsChanged);

    loadInitialData();
}

ExplorerViewModel::~ExplorerViewModel()
{
    // Cancelled before the reader is stopped, because the end of the initial load calls
    // observeVolumeUpdates, which would start a new reader.
    cancelTask(initialDataTask_);
    stopVolumeUpdates();
    cancelTask(slowLoadTask_);
    cancelTask(highlightTask_);
    cancelTask(filterTask_);
    cancelTask(storageRefreshTask_);
    // A session handed in outlives the model: it must not call into it.
    session_->setOnDataChanged(nullptr);
    session_->setOnFinish(nullptr);
}

// Runs in two hops: the access check in the background, then the volume list, with the results
// applied to the model in between. The one handle is tested after each hop, so a cancelled load
// neither changes the model nor starts the volume reader.
void ExplorerViewModel::loadInitialData()
{
    const TaskHandle handle = startTask(initialDataTask_);
    auto check = environment_.fullDiskAccessStatus;
    runInBackground<PermissionStatus>(
        [permissions = permissions_, check] {
            return check ? check(permissions) : permissions.fullDiskAccessStatus();
        },
        [handle](ExplorerViewModel& model, PermissionStatus status) {
            if (handle.isCancelled()) return;
            model.setFullDiskAccessStatus(status);
            model.volumeService_->currentVolumes().then(&model, [&model, handle](std::vector<Volume> list) {
                if (handle.isCancelled()) return;
                // Chosen before the list is moved into the model, since the moved-from list can no
                // longer be searched.
                const std::optional<std::string> id = preferredVolumeId(list);
                model.setVolumes(std::move(list));
                // At start-up the startup volume is always chosen.
                if (id) model.setCurrentVolumeId(*id);
                // Reading updates starts only once the first list is in place. Started earlier, a
                // newer update could be overwritten by this older list.
                model.observeVolumeUpdates();
            });
        });
}

// Stops the reader in two ways that are both needed: the cancelled task makes lists already posted
// to the main thread do nothing when they arrive, and the stop request ends the wait inside
// receive(). The join blocks until the reader has returned, so this must not be called from the
// reader thread. A second call finds nothing to join.
void ExplorerViewModel::stopVolumeUpdates()
{
    cancelTask(volumeUpdatesTask_);
    if (volumeReader_.joinable()) {
        volumeReader_.request_stop();
        volumeReader_.join();
    }
}

void ExplorerViewModel::observeVolumeUpdates()
{
    stopVolumeUpdates();
    const TaskHandle handle = startTask(volumeUpdatesTask_);
    VolumeUpdates stream = volumeService_->updates();
    // Without a stream no reader is started; later lists then come from handleScanFinished and
    // refreshStorage.
    if (!stream) return;
    QPointer<ExplorerViewModel> guard(this);
    // The stream blocks its reader, so a thread of its own reads it and
    // hands each list to the main thread; stopping the thread ends the wait.
    volumeReader_ = std::jthread([stream, guard, cancelled = handle.cancelled](std::stop_token stop) {
        while (std::optional<std::vector<Volume>> list = stream->receive(stop)) {
            if (stop.stop_requested()) return;
            // The cancelled flag is tested on arrival, not here, because the reader may be stopped
            // between posting the list and its delivery.
            platform::postToObject(guard, [cancelled, list = std::move(*list)](ExplorerViewModel& model) mutable {
                if (!*cancelled) model.applyVolumeUpdate(std::move(list));
            });
        }
    });
}

// Keeps the current volume while the list still has it, else falls back to the preferred one. With
// "b" current and a list of "a" (startup) and "c", the choice moves to "a". For an empty list
// there is no preferred volume, so currentVolumeId_ keeps its old value.
void ExplorerViewModel::applyVolumeUpdate(std::vector<Volume> list)
{
    setVolumes(std::move(list));
    // On updates a current volume that is still mounted is kept.
    for (const Volume& volume : volumes_)
        if (volume.id == currentVolumeId_) return;
    if (const std::optional<std::string> id = preferredVolumeId(volumes_)) setCurrentVolumeId(*id);
}

// Replaces the list after a scan of any target without choosing a current volume here, unlike
// applyVolumeUpdate.
void ExplorerViewModel::handleScanFinished(const ScanSummary&)
{
    volumeService_->currentVolumes().then(this, [this](std::vector<Volume> list) { setVolumes(std::move(list)); });
}

// Refreshes closer together than minimumInterval are dropped. With an interval of 5 s and a last
// refresh at 100 s, a call at 103 s returns and one at 105 s goes ahead. A zero interval always
// refreshes.
void ExplorerViewModel::refreshStorage(std::chrono::milliseconds minimumInterval)
{
    const platform::Clock::Monotonic instant = scheduler_.clock().monotonicNow();
    if (minimumInterval > std::chrono::milliseconds(0) && lastStorageRefresh_ &&
        instant - *lastStorageRefresh_ < minimumInterval)
        return;
    // Set when the request starts, so a refresh that comes back empty still counts towards the
    // interval. Dropped calls do not move it.
    lastStorageRefresh_ = instant;
    const TaskHandle handle = startTask(storageRefreshTask_);
    volumeService_->currentVolumes().then(this, [this, handle](std::vector<Volume> list) {
        // An empty list from a refresh says nothing about the volumes.
        if (handle.isCancelled() || list.empty()) return;
        setVolumes(std::move(list));
    });
}

void ExplorerViewModel::computeKindBreakdown(DiskNode root)
{
    std::shared_ptr<ScanStore> store = session_ ? session_->store(displayedTarget_) : nullptr;
    // The source holds its store weakly. Testing store first matters: an expired source locks to
    // null and would otherwise equal a missing store.
    const bool again = store && kindBreakdownSource_ && kindBreakdownSource_->path == root.path() &&
                       kindBreakdownSource_->store.lock() == store;
    if (again && !kindBreakdownAtOnce_) {
        // The shown folder again, of a map that changed under it: a walk of
        // all its files waits its turn, and then reads the folder as shown.
        const std::chrono::milliseconds delay = kindBreakdownPace_.changed(scheduler_.clock().bootTimeNow());
        // A waiting timer reads the map when it fires, so it covers this change too, and its delay
        // is not extended.
        if (kindBreakdownDelayTask_) return;
        TaskHandle handle = startTask(kindBreakdownDelayTask_);
        QPointer<ExplorerViewModel> guard(this);
        kindBreakdownDelayTask_->timer = scheduler_.schedule(delay, [guard, cancelled = handle.cancelled] {
            if (!guard || *cancelled) return;
            // Cleared before the count starts, so that the next change can set a new timer.
            guard->kindBreakdownDelayTask_.reset();
            ExplorerViewModel& model = *guard;
            model.startKindBreakdown(model.diskRoot_,
                                     model.session_ ? model.session_->store(model.displayedTarget_) : nullptr);
        });
        return;
    }
    kindBreakdownAtOnce_ = false;
    // A timer still waiting would only count the folder on display a second time.
    cancelTask(kindBreakdownDelayTask_);
    startKindBreakdown(std::move(root), std::move(store));
}

void ExplorerViewModel::startKindBreakdown(DiskNode root, std::shared_ptr<ScanStore> store)
{
    // Each start takes a new number, and a result that carries an older one is dropped when it
    // arrives.
    const std::uint64_t generation = ++kindBreakdownGeneration_;
    if (store) {
        kindBreakdownSource_ = KindBreakdownSource{store, std::string(root.path())};
        kindBreakdownPace_.started();
    } else {
        kindBreakdownSource_.reset();
    }
    // The totals the last breakdown of this folder left, followed from
    // there to the map as it is now.
    std::shared_ptr<KindIndexer::KeptTotals> kept;
    std::uint64_t keptNumbering = 0;
    if (store && keptKinds_ && keptKinds_->store.lock() == store && keptKinds_->path == root.path()) {
        // The totals are moved out and keptKinds_ is emptied because the worker changes them in
        // place, so only one run may hold them. A start made before that run has finished finds
        // none and counts afresh.
        kept = std::move(keptKinds_->totals);
        keptNumbering = keptKinds_->numbering;
    }
    keptKinds_.reset();
    // Copied now, since root is moved into the worker below while the completion still needs its
    // path.
    const std::string path(root.path());
    struct Counted {
        KindBreakdown breakdown;
        std::chrono::nanoseconds length{};
        bool fromMap = false;
        std::shared_ptr<KindIndexer::KeptTotals> kept;
        std::uint64_t numbering = 0;
    };
    runInBackground<Counted>(
        [root = std::move(root), store, cpu = processorTime(), kept = std::move(kept), keptNumbering]() mutable {
            Counted counted;
            const std::chrono::nanoseconds start = cpu();
            if (store) {
                const ScanStore::VersionedTree map = store->versionedTree();
                const std::string rootPath = store->rootPath();
                if (const std::optional<NodeID> id = map.tree->nodeID(root.path(), rootPath)) {
                    // Node ids mean the same folder only under the same numbering. Totals kept
                    // under numbering 3 are rebuilt for a map with numbering 4, even if the root
                    // id happens to match. follow() stays last, so it runs only on totals that
                    // belong to this map and folder.
                    if (!kept || map.numbering != keptNumbering || kept->root() != *id || !kept->follow(map.tree))
                        kept = std::make_shared<KindIndexer::KeptTotals>(map.tree, *id);
                    counted.breakdown = kept->totals();
                    counted.kept = std::move(kept);
                    counted.numbering = map.numbering;
                    counted.fromMap = true;
                }
            }
            // Reached without a store or when the map lacks the folder. The breakdown then comes
            // from the node alone, and no totals are kept for the next run.
            if (!counted.fromMap) counted.breakdown = KindIndexer::index(root);
            counted.length = cpu() - start;
            return counted;
        },
        [generation, store, path](ExplorerViewModel& model, Counted counted) {
            // Comes before the generation test, so the length of a superseded run still reaches
            // the pace.
            if (counted.fromMap)
                model.kindBreakdownPace_.finished(model.scheduler_.clock().bootTimeNow(), counted.length);
            if (generation != model.kindBreakdownGeneration_) return;
            if (counted.kept) model.keptKinds_ = KeptKinds{store, counted.numbering, path, std::move(counted.kept)};
            model.setKindBreakdown(std::move(counted.breakdown));
        });
}

// The environment can override the node count and the depth, each on its own; the other two limits
// are fixed constants.
ProjectionBudget ExplorerViewModel::projectionBudget() const
{
    const AppConfig& config = AppConfig::shared();
    ProjectionBudget budget;
    budget.maxNodes = environment_.treemapNodeBudget.value_or(config.treemapNodeBudget);
    budget.maxDepth = environment_.treemapMaxDepth.value_or(config.treemapMaxDepth);
    budget.maxChildrenPerFolder = maxChildrenPerFolder;
    budget.minFraction = minFraction;
    return budget;
}

}  // namespace brackwyn
