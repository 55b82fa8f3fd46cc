// Scan runs: starting one, following its events, and what a finished,
// failed, vanished, cancelled or replaced run leaves behind; the shown
// stage while several targets scan; the stall watchdog; the search index
// of a finished map.

#include "config/Log.h"
#include "session/ScanSession.h"

#include <QThreadPool>

#include <atomic>

namespace brackwyn {

namespace {

ScanTelemetry::Parameters usage(std::initializer_list<std::pair<const std::string, std::string>> values)
{
    ScanTelemetry::Parameters parameters(values);
    parameters.emplace("edition", "direct");
    return parameters;
}

std::string bucket(std::string_view label)
{
    return std::string(label);
}

// The engine's error with its case as the code; the report carries no text
// of the person's (the sentence stays out of it).
ReportedError reportedError(const ScanFailure& failure)
{
    return ReportedError{std::string(ErrorDomain::brackwyn), static_cast<std::int64_t>(failure.error), nullptr};
}

}  // namespace

void ScanSession::startScan(const ScanTarget& target)
{
    const bool isThisMac = target.kind() == ScanTarget::Kind::thisMac;
    telemetry_.recordEvent(CrashReportEvent::scanStarted(rootType(target)));
    telemetry_.track(BrackwynAnalyticsEvent::scanStarted,
                     usage({{"scan_type", isThisMac ? "this_mac" : "custom_folder"}}));

    // A rescan of a target that is still being scanned replaces that run: its stream is cancelled
    // and its half-built store dropped before the new one is set up. A complete map from an
    // earlier scan stays.
    if (runs_.contains(target)) {
        teardownRun(target);
        discardScanningStore(target);
        if (isThisMac) recordScanIdle();
        notifyDataChanged(target, TargetDataChange::scanEnded);
    }

    // Monitoring rests during the run; finishScan starts it anew, endRun and cancelScan resume it.
    liveMonitor_->pause();
    if (isThisMac) cancelDebouncedCommit();

    setGeneration(generation_ + 1);
    // The same number goes into the run and into its task. consumeEvents compares the two, which
    // is how events of a replaced run are told from those of its successor for the same target.
    const std::uint64_t runGeneration = generation_;
    setTarget(target);
    clearNeedsUserScanIfAbout(target);

    auto store = std::make_shared<ScanStore>(ScanTree(1024), 0, target.path(), false);
    const Date startedAt = now();
    // Starting from the existing state keeps an earlier complete map in place while the rescan
    // fills its own store; the phase is then background. Without such a map the phase is preview.
    TargetState state = states_.find(target) ? *states_.find(target) : TargetState(target, startedAt);
    state.scanningStore = store;
    state.previewPhase = state.completeStore ? PreviewPhase::background : PreviewPhase::preview;
    state.lastAccess = startedAt;
    writeState(std::move(state));

    setStage(ScanStage::scanning(target));
    progressModel_->reset();
    cancelTrailingPreview();
    setNextPreviewRefreshAt(continuousNow());

    RunningScan run;
    run.generation = runGeneration;
    run.activity = activity_->begin("Brackwyn filesystem scan of " + target.displayName());
    runs_.insertOrAssign(target, std::move(run));
    addRunningTarget(target);

    if (isThisMac && persistence_) recordScanStarted();
    startWatchdog();

    auto task = std::make_shared<RunTask>(target, runGeneration, scanService_->scan(target, store));
    // The run has to be in runs_ by now: the result of this lookup is used without a check.
    runs_.find(target)->task = task;
    QPointer<ScanSession> guard(this);
    // The callback holds the task weakly, because the task holds the stream the callback is
    // registered with; a strong reference could form a cycle that keeps both alive.
    task->stream->onReady([weakTask = std::weak_ptr<RunTask>(task), guard] {
        auto strong = weakTask.lock();
        // One drain is posted at a time. When fifty events arrive before the main thread gets to
        // them, the first posts the drain, the others return here, and a single consumeEvents
        // takes them all.
        if (!strong || strong->drainPosted.exchange(true)) return;
        postToObject(guard, [strong](ScanSession& session) {
            // Cleared before draining, so that an event arriving while consumeEvents runs posts
            // another drain. Cleared afterwards, an event that came just after the last tryReceive
            // could stay unread.
            strong->drainPosted.store(false);
            session.consumeEvents(strong);
        });
    });
}

void ScanSession::consumeEvents(const std::shared_ptr<RunTask>& task)
{
    for (;;) {
        // Checked again for each event, since handling the previous one notifies listeners, and
        // one of them may have cancelled this run.
        if (task->cancelled || task->ended) return;
        // Read before taking: a stream that had ended and then holds no
        // value has nothing more to come.
        const bool streamEnded = task->stream->isEnded();
        std::optional<ScanEvent> event = task->stream->tryReceive();
        const RunningScan* run = runs_.find(task->target);
        const bool isCurrent = run && run->generation == task->generation;
        if (!event) {
            if (!streamEnded) return;
            task->ended = true;
            // The stream ended without a Finished or Failed event: the run ends without a message,
            // so the stage becomes idle rather than failed.
            if (isCurrent) endRun(task->target, std::nullopt);
            return;
        }
        // The run was replaced or torn down in the meantime. Its event is dropped, and marking the
        // task as ended makes later drains return at once.
        if (!isCurrent) {
            task->ended = true;
            return;
        }
        if (const auto* progress = event->get<ScanEvent::Progress>()) {
            // Kept for runs that are not on screen too, so that select and settleStage have
            // figures to show the moment they switch to one.
            runs_.find(task->target)->lastProgress = progress->progress;
            if (task->target == target_) progressModel_->publish(progress->progress);
        } else if (const auto* changed = event->get<ScanEvent::StoreChanged>()) {
            handleStoreChanged(task->target, changed->scannedBytes);
        } else if (const auto* finished = event->get<ScanEvent::Finished>()) {
            task->ended = true;
            finishScan(finished->summary, task->target);
            return;
        } else if (const auto* failed = event->get<ScanEvent::Failed>()) {
            task->ended = true;
            failScan(failed->error, task->target);
            return;
        }
    }
}

// Turns the store of a run into the target's complete map. The order matters: the store is marked
// complete before the state offers it, the run is torn down before settleStage looks for another
// scan to show, and the state is written with a fresh access time before eviction, which removes
// the least recently used maps first.
void ScanSession::finishScan(ScanSummary summary, const ScanTarget& target)
{
    const bool isThisMac = target.kind() == ScanTarget::Kind::thisMac;
    telemetry_.recordEvent(CrashReportEvent::scanCompleted(rootType(target), summary.elapsedSeconds, summary.fileCount));
    telemetry_.track(BrackwynAnalyticsEvent::scanCompleted,
                     usage({{"duration_bucket", bucket(BrackwynAnalyticsBuckets::duration(summary.elapsedSeconds))},
                            {"items_scanned_bucket", bucket(BrackwynAnalyticsBuckets::count(summary.fileCount))},
                            {"bytes_scanned_bucket", bucket(BrackwynAnalyticsBuckets::size(summary.totalBytes))}}));

    // When the summary brings no store, the one the run was filling is used. Both can be absent,
    // so store may still be null below.
    if (!summary.store) {
        if (const TargetState* state = states_.find(target)) summary.store = state->scanningStore;
    }
    std::shared_ptr<ScanStore> store = summary.store;
    if (store) {
        // The map is current up to the change-history position taken when
        // the scan started: live monitoring resumed after a later cancelled
        // rescan starts from there instead of re-reading every folder.
        store->setAppliedEventID(summary.eventID);
        store->markComplete();
    }
    // A value still held back is published now, because settleStage may reset the model to show
    // another run.
    if (target == target_) progressModel_->flush();
    teardownRun(target);

    TargetState state = states_.find(target) ? *states_.find(target) : TargetState(target, now());
    state.completeStore = store;
    state.completeSummary = summary;
    state.completedAt = summary.timestamp;
    state.scanningStore.reset();
    state.previewPhase = PreviewPhase::complete;
    state.lastAccess = now();
    writeState(std::move(state));

    // Summary and projection are set for whichever target finished, even if another one is on
    // screen.
    setSummary(summary);
    setProjection(summary.rootNode);
    // Completed is shown only if nothing else scans; otherwise the stage moves on to a scan that
    // still runs.
    settleStage(ScanStage::completed(summary.timestamp));
    clearNeedsUserScanIfAbout(target);
    if (isThisMac) setInterruptedFirstScan(false);
    AutoScanPolicy policy = autoScanPolicy_;
    policy.unblock();
    setAutoScanPolicy(policy);
    evictResidentMaps();

    const TargetState* thisMac = states_.find(ScanTarget::thisMac());
    // This Computer's map has precedence in the search: a folder or volume map is indexed only
    // while that one has no complete store.
    if (store && (isThisMac || !thisMac || !thisMac->completeStore)) buildSearchIndex(store);
    if (isThisMac) {
        startCapacityRefresh();
        saveMap(store, summary, true);
    }
    startLiveMonitoring(target, store, summary.eventID);
    notifyDataChanged(target, TargetDataChange::completed);
    if (onFinish_) onFinish_(summary);
}

void ScanSession::failScan(const ScanFailure& error, const ScanTarget& target)
{
    telemetry_.recordEvent(CrashReportEvent::scanFailed(rootType(target)));
    // The reporter itself skips this when it is off or the error expected.
    telemetry_.recordError(CrashReportFailure::scanEngineFailed, reportedError(error));
    endRun(target, error.description);
}

// Ends a run that left no map. With a message the stage becomes failed, without one idle, in both
// cases only if no other scan continues. The teardown comes first, or settleStage would pick the
// ended run as the one to go on showing.
void ScanSession::endRun(const ScanTarget& target, std::optional<std::string> message)
{
    teardownRun(target);
    settleStage(message ? ScanStage::failed(std::move(*message)) : ScanStage::idle());
    discardScanningStore(target);
    if (target.kind() == ScanTarget::Kind::thisMac) recordScanIdle();
    resumeLiveMonitoring();
    notifyDataChanged(target, TargetDataChange::scanEnded);
}

void ScanSession::cancelScan(const ScanTarget& target)
{
    // Every pending result of earlier runs becomes stale, run or not.
    setGeneration(generation_ + 1);
    const RunningScan* run = runs_.find(target);
    if (!run) {
        // Nothing to cancel for this target. The stage is left alone while other targets scan,
        // since it describes one of them.
        if (runningTargets_.empty()) setStage(ScanStage::idle());
        return;
    }
    const bool isThisMac = target.kind() == ScanTarget::Kind::thisMac;
    telemetry_.recordEvent(CrashReportEvent::scanCancelled(rootType(target)));
    // run points into runs_ and is no longer valid once teardownRun has taken the entry, so the
    // elapsed time is read before that.
    telemetry_.track(BrackwynAnalyticsEvent::scanCancelled,
                     usage({{"duration_bucket",
                             bucket(BrackwynAnalyticsBuckets::duration(run->lastProgress.elapsedSeconds))}}));
    if (isThisMac) cancelDebouncedCommit();
    teardownRun(target);
    discardScanningStore(target);
    if (isThisMac) recordScanIdle();
    settleStage(ScanStage::idle());
    resumeLiveMonitoring();
    notifyDataChanged(target, TargetDataChange::scanEnded);
}

// Takes the run out of runs_ first, so that whoever is notified by the later steps no longer finds
// it; a second call for the same target returns at once. A projection or trailing preview is
// cancelled only if it belongs to this target. The target's state is not touched: the caller
// either completes it or calls discardScanningStore.
void ScanSession::teardownRun(const ScanTarget& target)
{
    std::optional<RunningScan> run = runs_.take(target);
    if (!run) return;
    if (run->task) run->task->cancel();
    if (run->activity) activity_->end(*run->activity);
    removeRunningTarget(target);
    if (projector_->inFlight() && projector_->inFlight()->target == target) projector_->cancel();
    if (trailingPreviewTarget_ == target) cancelTrailingPreview();
}

void ScanSession::discardScanningStore(const ScanTarget& target)
{
    const TargetState* found = states_.find(target);
    if (!found) return;
    // After a rescan the earlier map simply counts as complete again. A first scan has no such
    // map, so its whole state goes.
    if (found->completeStore) {
        TargetState state = *found;
        state.scanningStore.reset();
        state.previewPhase = PreviewPhase::complete;
        writeState(std::move(state));
    } else {
        states_.erase(target);
        emit statesChanged();
    }
}

// Decides what is shown once a run has ended: This Computer's scan if it is running, else the
// first entry of runs_, else the fallback. The ended run must already be torn down.
void ScanSession::settleStage(ScanStage fallback)
{
    const ScanTarget thisMac = ScanTarget::thisMac();
    std::optional<ScanTarget> continuing;
    if (runs_.contains(thisMac)) {
        continuing = thisMac;
    } else if (const auto* first = runs_.first()) {
        continuing = first->first;
    }
    if (!continuing) {
        stopWatchdog();
        progressModel_->flush();
        setStage(std::move(fallback));
        return;
    }
    if (*continuing != target_) {
        const ScanProgress last = runs_.find(*continuing)->lastProgress;
        setTarget(*continuing);
        // The model is emptied first because publish drops values with less elapsed time than the
        // current one. If the ended scan stood at 90 s and the continuing one is at 20 s, its
        // value would be ignored without the reset.
        progressModel_->reset();
        progressModel_->publish(last);
    }
    setStage(ScanStage::scanning(*continuing));
}

// --- search index of a finished map ------------------------------------------------

void ScanSession::buildSearchIndex(std::shared_ptr<ScanStore> store)
{
    // SearchIndex::build is not given the task, so a replaced build still runs to its end;
    // installSearchIndex then discards its result.
    if (indexBuildTask_) indexBuildTask_->cancel();
    setIsBuildingIndex(true);
    telemetry_.recordEvent(CrashReportEvent::searchIndexStarted());
    const auto start = scheduler_.clock().monotonicNow();
    auto task = std::make_shared<BackgroundTask>();
    indexBuildTask_ = task;
    QPointer<ScanSession> guard(this);
    pool_->start([guard, task, store = std::move(store), start]() mutable {
        std::shared_ptr<const SearchIndex> index = SearchIndex::build(store, true);
        // Ends the worker's own hold on the map before the result is posted.
        store.reset();
        postToObject(std::move(guard), [task = std::move(task), index = std::move(index), start](ScanSession& session) {
            session.installSearchIndex(task, index, start);
        });
    });
}

void ScanSession::installSearchIndex(const std::shared_ptr<BackgroundTask>& task,
                                     std::shared_ptr<const SearchIndex> index, platform::Clock::Monotonic start)
{
    // Nothing else is touched, not even the building flag: if a newer build replaced this one,
    // that build clears it.
    if (task->isCancelled()) return;
    if (indexBuildTask_ == task) indexBuildTask_.reset();
    const double seconds = std::chrono::duration<double>(scheduler_.clock().monotonicNow() - start).count();
    telemetry_.recordEvent(CrashReportEvent::searchIndexCompleted(seconds));
    // The search is answered from another map from now on (a rescan
    // replaced it), or from the whole of a map whose growing part answered
    // while it was scanned: what an open search shows is searched again.
    const bool anotherMap =
        index && (searchIndex_ ? searchIndex_->store() != index->store() : liveSearchIndex_ != nullptr);
    // anotherMap had to be worked out beforehand, since this call and the reset of
    // liveSearchIndex_ below overwrite what it compares.
    setSearchIndex(std::move(index));
    searchIndexBuiltAt_ = scheduler_.clock().monotonicNow();
    if (indexRefreshTask_) indexRefreshTask_->cancel();
    indexRefreshTask_.reset();
    setIsBuildingIndex(false);
    liveSearchIndex_.reset();
    liveIndexBuiltAt_.reset();
    if (liveIndexTask_) liveIndexTask_->cancel();
    liveIndexTask_.reset();
    // Sent last, so that a search repeated in response finds the new index in place and the live
    // one gone.
    if (anotherMap) emit searchedMapChanged();
}

// --- stall watchdog ------------------------------------------------------------------

void ScanSession::startWatchdog()
{
    // One watchdog serves all runs; a further scan joins the tick already scheduled.
    if (watchdogTask_) return;
    QPointer<ScanSession> guard(this);
    watchdogTask_ = scheduler_.schedule(watchdogInterval, [guard] {
        if (guard) guard->watchdogTick();
    });
}

void ScanSession::watchdogTick()
{
    if (runningTargets_.empty()) {
        // The tick ends by not scheduling itself again. Clearing the id is what allows
        // startWatchdog to begin anew.
        watchdogTask_.reset();
        return;
    }
    // lastChangeAt moves with the file and folder counts, not with elapsed time, so a scan whose
    // clock merely ticks on counts as quiet. With a limit of 30 s, 29.9 s of quiet is no stall and
    // 30 s is. Only the shown run feeds the model, so this judges that run alone.
    const auto quiet = continuousNow() - progressModel_->lastChangeAt();
    // A quiet time equal to the limit already counts as a stall.
    const bool stalled = quiet >= std::chrono::seconds(stallSeconds_);
    if (stalled && !progressModel_->isStalled()) {
        qCInfo(Log::scanSession(), "Scan made no progress for %ld s; a permission prompt may be open",
               static_cast<long>(stallSeconds_));
    }
    progressModel_->setIsStalled(stalled);
    QPointer<ScanSession> guard(this);
    watchdogTask_ = scheduler_.schedule(watchdogInterval, [guard] {
        if (guard) guard->watchdogTick();
    });
}

void ScanSession::stopWatchdog()
{
    if (watchdogTask_) scheduler_.cancel(*watchdogTask_);
    watchdogTask_.reset();
    progressModel_->setIsStalled(false);
}

}  // namespace brackwyn
