// Live changes to complete maps: binding the live change monitor to one map,
// applying its batches through the incremental updater, the catch-up after
// lost notifications, what unwatchable changes lead to, rebuilding a patched
// map's summary, and finding the complete map that holds a path.

#include "changes/ChangeJournal.h"
#include "changes/ChangeTimeSweep.h"
#include "platform/ChangeHistory.h"
#include "scan/tree/ScanTree.h"
#include "session/ScanSession.h"

#include <QThreadPool>

#include <algorithm>
#include <chrono>

namespace brackwyn {

namespace {

// Calls the monitor's `finished` once, when the last holder goes: after the
// batch was applied, or when the session was gone and the work was dropped,
// so the monitor never waits for a batch nobody applies.
class BatchFinished {
public:
    explicit BatchFinished(std::function<void()> finished) : finished_(std::move(finished)) {}
    ~BatchFinished()
    {
        // The check skips an empty function, which would throw std::bad_function_call when called,
        // here inside a destructor.
        if (finished_) finished_();
    }
    // Copying is barred because each copy would call `finished` again from its own destructor;
    // holders share one instance through a shared_ptr instead.
    BatchFinished(const BatchFinished&) = delete;
    BatchFinished& operator=(const BatchFinished&) = delete;

private:
    std::function<void()> finished_;
};

}  // namespace

// Binds the monitor to this store. Each handler carries its own copy of the target and a guarded
// pointer, and does its work on the session through postToObject rather than in the monitor's
// callback.
void ScanSession::startLiveMonitoring(const ScanTarget& target, const std::shared_ptr<ScanStore>& store,
                                      std::uint64_t sinceEventID)
{
    if (!liveMonitoringEnabled_ || !store || tornDown_) return;
    setMonitoredTarget(target);
    QPointer<ScanSession> guard(this);
    LiveChangeMonitor::Handlers handlers;
    handlers.onBatch = [guard, target](PathSet changed, PathSet recursive, std::uint64_t eventID,
                                       std::function<void()> finished) {
        // Made before posting, so the batch is reported finished even if the posted work is
        // destroyed without running: the closure then holds the last reference.
        auto holder = std::make_shared<BatchFinished>(std::move(finished));
        postToObject(guard, [target, changed = std::move(changed), recursive = std::move(recursive), eventID,
                             holder](ScanSession& session) mutable {
            // The empty continuation exists only to keep `holder` alive until the returned task is
            // fulfilled; without it the monitor would be told the batch was finished while the
            // updater was still working.
            session.applyLiveBatch(target, std::move(changed), std::move(recursive), eventID)
                .then(&session, [holder](Done) {});
        });
    };
    handlers.onOutdated = [guard, target](const std::string&) {
        postToObject(guard, [target](ScanSession& session) { session.handleLiveOutdated(target); });
    };
    handlers.onUnavailable = [guard, target](const std::string&) {
        postToObject(guard, [target](ScanSession& session) { session.handleLiveUnavailable(target); });
    };
    handlers.onOverflow = [guard, target](LiveChangeMonitor::Overflow lost) {
        postToObject(guard, [target, lost = std::move(lost)](ScanSession& session) mutable {
            session.catchUpAfterOverflow(target, std::move(lost));
        });
    };
    liveMonitor_->start({store->rootPath()}, sinceEventID, store, std::move(handlers));
}

// Picks up from the last event the store has applied, so changes made while monitoring was off are
// asked for again. Does nothing without a monitored target or a complete map for it.
void ScanSession::resumeLiveMonitoring()
{
    if (!monitoredTarget_) return;
    const TargetState* state = states_.find(*monitoredTarget_);
    if (!state || !state->completeStore) return;
    startLiveMonitoring(*monitoredTarget_, state->completeStore, state->completeStore->appliedEventID());
}

// Applies one batch to the target's complete map, then refreshes the search index and summary,
// tells the views and asks for a save. The task carries no verdict: it is also fulfilled when the
// batch was dropped or the update failed, so a caller that needs to know must look at the store's
// applied event ID.
platform::Task<Done> ScanSession::applyLiveBatch(const ScanTarget& target, PathSet changed, PathSet recursive,
                                                 std::uint64_t eventID)
{
    platform::Task<Done> done;
    const TargetState* state = states_.find(target);
    // While a scan of this target runs, or when it has no complete map, the batch is dropped and
    // the task is fulfilled at once, so the monitor is not left waiting.
    if (isRunning(target) || !state || !state->completeStore) {
        done.fulfil(Done{});
        return done;
    }
    std::shared_ptr<ScanStore> store = state->completeStore;
    // Must be worked out before the sets are moved into the updater below. A batch that touches
    // only the application's own data asks for no save, as saving writes such data and would
    // otherwise lead to the next save.
    const bool asksForSave = target.isThisComputer() && !changesOnlyOwnData(changed, recursive);
    const IncrementalUpdater updater(IncrementalUpdater::defaultMaxRecursiveDirectories);
    updater.apply(std::move(changed), std::move(recursive), eventID, store, 0, ScanContext::background, false)
        .then(this, [this, target, store, eventID, asksForSave, done](IncrementalUpdater::Result result) {
            if (!result) {
                // The updater's own rules decided what reached the store;
                // only a rescan makes the map trustworthy again.
                requestAutomaticRescan(target, std::string(liveBatchFailedReason), false);
                done.fulfil(Done{});
                return;
            }
            refreshSearchIndexIfRenumbered(store);
            // The views are notified only after the new summary is in place, and `done` comes
            // last, which holds back the monitor's `finished` until then.
            refreshSummary(target, store, eventID, now()).then(this, [this, target, asksForSave, done](Done) {
                notifyDataChanged(target, TargetDataChange::updated);
                if (asksForSave) scheduleDebouncedCommit();
                done.fulfil(Done{});
            });
        });
    return done;
}

void ScanSession::handleLiveOutdated(const ScanTarget& target)
{
    requestAutomaticRescan(target, liveOverflowReason, false);
}

// Recovers from lost notifications without a full scan: sweeps the folders' change times since the
// loss, joins what it finds with the paths the monitor still had, applies both as one batch and
// starts monitoring again through `finish`.
void ScanSession::catchUpAfterOverflow(const ScanTarget& target, LiveChangeMonitor::Overflow lost)
{
    const TargetState* state = states_.find(target);
    if (tornDown_ || isRunning(target) || !state || !state->completeStore) return;
    std::shared_ptr<ScanStore> store = state->completeStore;
    overflowCatchUps_.running = true;
    const auto startedAt = std::chrono::steady_clock::now();
    // Taken before anything is read: a change made while the catch-up runs
    // is later than it, and the monitor, watching again from it, meets it.
    const std::uint64_t captured = platform::ChangeHistory::currentEventID();
    const double scanSeconds = state->completeSummary ? state->completeSummary->elapsedSeconds : 0;
    // Clamped before the cast, since converting an out-of-range double is undefined. A scan of
    // 12.5 seconds gives 12500; a map without a summary gives 0.
    const auto fullScanMs = static_cast<std::uint32_t>(std::clamp(scanSeconds * 1000, 0.0, 4294967295.0));
    overflowCatchUpStop_ = std::stop_source();

    // Watches the map again (unless a scan of it took over meanwhile) and
    // records how the catch-up ended.
    auto finish = [this, target, store, captured, startedAt](bool caughtUp) {
        overflowCatchUps_.running = false;
        ++overflowCatchUps_.ended;
        overflowCatchUps_.lastCaughtUp = caughtUp;
        overflowCatchUps_.lastSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
        // Looked up afresh, as the state may have been rewritten while the sweep ran. Monitoring
        // restarts only if this target is still the monitored one and still has the same store.
        const TargetState* current = states_.find(target);
        if (tornDown_ || isRunning(target) || monitoredTarget_ != target || !current ||
            current->completeStore != store)
            return;
        // The later ID wins: with 500 captured and 480 applied, watching resumes from 500; had the
        // store reached 520, from 520, so applied events are not asked for again.
        startLiveMonitoring(target, store, std::max(captured, store->appliedEventID()));
    };
    ChangeTimeSweep::sweepInBackground(
        store->tree(), store->rootPath(), lost.since,
        ChangeTimeSweep::catchUpBounds(ChangeJournal::defaultMaxChangedDirs, fullScanMs, scheduler_.clock()),
        overflowCatchUpStop_.get_token())
        .then(this, [this, target, store, captured, lost = std::move(lost), finish](
                        std::expected<ChangeTimeSweep::Result, ChangeTimeSweep::Failure> result) mutable {
            // The sweep describes the store it started from; if a scan is running or has replaced
            // that store, its result is discarded.
            const TargetState* current = states_.find(target);
            if (isRunning(target) || !current || current->completeStore != store) {
                finish(false);
                return;
            }
            if (!result) {
                requestAutomaticRescan(target, liveOverflowReason, false);
                finish(false);
                return;
            }
            PathSet changed = std::move(result->changed);
            PathSet recursive = std::move(result->recursive);
            changed.merge(lost.changed);
            recursive.merge(lost.recursive);
            // Nothing to apply, so only the applied event ID moves forward; the summary and the
            // views stay as they are.
            if (changed.empty() && recursive.empty()) {
                store->setAppliedEventID(captured);
                finish(true);
                return;
            }
            // Success is read from the store, because the task is fulfilled either way: with 500
            // captured, a store still at 480 means the batch did not get through.
            applyLiveBatch(target, std::move(changed), std::move(recursive), captured)
                .then(this, [store, captured, finish](Done) { finish(store->appliedEventID() >= captured); });
        });
}

void ScanSession::handleLiveUnavailable(const ScanTarget& target)
{
    // A rescan would meet the same limit: the person is told, once the map
    // is old enough to be worth a notice.
    markOutOfDate(std::string(liveUnavailableReason), target, false, now());
}

// Builds the summary on a pool thread, then posts back to the session to install it, so the
// session's state is not touched from the pool.
platform::Task<Done> ScanSession::refreshSummary(const ScanTarget& target, std::shared_ptr<ScanStore> store,
                                                 std::uint64_t eventID, Date timestamp)
{
    platform::Task<Done> done;
    QPointer<ScanSession> guard(this);
    pool_->start([guard, target, store = std::move(store), eventID, timestamp, done]() mutable {
        ScanSummary fresh = buildSummary(store, target, eventID, timestamp);
        std::vector<SkippedItem> skipped = store->skippedItems();
        postToObject(guard, [target, store = std::move(store), fresh = std::move(fresh), skipped = std::move(skipped),
                             done](ScanSession& session) mutable {
            const TargetState* found = session.states_.find(target);
            // Another store may have become the complete map during the build; the summary of the
            // old one is then thrown away, but the task is still fulfilled.
            if (found && found->completeStore == store) {
                TargetState state = *found;
                ScanSummary merged = fresh.merging(state.completeSummary);
                // The folders the scan could not read, as the map holds them
                // now: changes since may have closed some and opened others.
                if (merged.coverage) merged.coverage->skippedItems = std::move(skipped);
                state.completeSummary = merged;
                session.writeState(std::move(state));
                // The session's own summary follows only when this target is the current one and
                // no scan is running. `merged` was copied into the state above, so it can be moved
                // here.
                if (target == session.target_ && session.runningTargets_.empty()) session.setSummary(std::move(merged));
            }
            done.fulfil(Done{});
        });
    });
    return done;
}

// Orders candidate maps: This Computer comes before any other target, and otherwise the longer
// root, which is the closer one, comes first. Equal entries give false both ways, as sorting
// requires.
bool ScanSession::preferredMapOrder(const ScanTarget& a, const std::string& rootA, const ScanTarget& b,
                                    const std::string& rootB)
{
    const bool aFirst = a.isThisComputer();
    const bool bFirst = b.isThisComputer();
    if (aFirst != bFirst) return aFirst;
    return rootA.size() > rootB.size();
}

// Finds the complete map to use for a path, or nothing when no map's root holds it. The path is
// normalized first because the roots are compared character by character.
std::optional<ScanSession::MapEntry> ScanSession::mapContaining(const std::string& path) const
{
    const std::string p = ScanTree::normalizePath(path);
    struct Candidate {
        ScanTarget target;
        std::shared_ptr<ScanStore> store;
        std::string root;
    };
    std::vector<Candidate> candidates;
    for (const auto& [target, state] : states_) {
        if (!state.completeStore) continue;
        std::string root = state.completeStore->rootPath();
        // The character after the root must be a slash: root "/home/a" holds "/home/a/x" but not
        // "/home/ab", where index 7 is 'b'. The root "/" needs its own case, since in "/home"
        // index 1 is 'h'.
        const bool holds = root == "/" || root == p || (p.size() > root.size() && p.starts_with(root) &&
                                                         p[root.size()] == '/');
        if (holds) candidates.push_back({target, state.completeStore, std::move(root)});
    }
    // Stable, so candidates that compare equal keep the order in which `states_` listed them.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return preferredMapOrder(a.target, a.root, b.target, b.root);
    });
    if (candidates.empty()) return std::nullopt;
    return MapEntry{candidates.front().target, candidates.front().store};
}

}  // namespace brackwyn
