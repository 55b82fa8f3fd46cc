/*
 * Opens the saved map at launch, judges whether it is still current and, where it can, brings it
 * up to date without a full scan. start queues runRoad, which claims and runs the restore;
 * continueWithMap installs the tree and asks FreshnessCheck; replay then looks for changes in the
 * journal, or through sweepChangeTimes where there is no history. Found changes go to catchUp, and
 * the road closes in becomeUpToDate or postOutOfDateNotice. The stages follow one another through
 * continuations on this object, and setState announces how far they have come.
 */
#include "session/LaunchCoordinator.h"

#include "changes/ChangeTimeSweep.h"
#include "config/Formatting.h"
#include "persistence/StorageUsage.h"
#include "platform/ChangeHistory.h"
#include "platform/SerialQueue.h"


#include <algorithm>
#include <expected>

namespace brackwyn {

// Brings a date in seconds into 32 bits: 1700000000.9 becomes 1700000000, while negative values,
// zero and NaN give 0. The upper cap is needed because converting a double beyond the range is
// undefined behaviour.
std::uint32_t LaunchCoordinator::captureTime(double createdAt)
{
    if (!(createdAt > 0)) return 0;  // NaN too
    return static_cast<std::uint32_t>(std::min(createdAt, 4294967295.0));
}

// Parts not supplied fall back to defaults here, so later code calls them unchecked.
// remembersLastScan_ is the exception: it may stay empty, and preconditionsHold tests it.
LaunchCoordinator::LaunchCoordinator(ScanSession& session, std::shared_ptr<ChangeJournal> journal,
                                     std::shared_ptr<IncrementalUpdater> updater, OSBuildProvider osBuildProvider,
                                     platform::UserDefaults& defaults, Environment environment, QObject* parent)
    : QObject(parent), session_(session),
      journal_(journal ? std::move(journal)
                       : std::make_shared<ChangeJournal>(
                             std::make_shared<platform::SerialQueue>(ChangeJournal::queueLabel),
                             ChangeJournal::defaultMaxChangedDirs)),
      updater_(updater ? std::move(updater)
                       : std::make_shared<IncrementalUpdater>(IncrementalUpdater::defaultMaxRecursiveDirectories)),
      osBuildProvider_(osBuildProvider ? std::move(osBuildProvider) : systemOSBuild()), defaults_(defaults),
      clock_(environment.clock ? *environment.clock : platform::Clock::system()),
      recordEvent_(environment.recordEvent ? std::move(environment.recordEvent)
                                           : [](const CrashReportEvent& e) { CrashReportingManager::recordEvent(e); }),
      historyUUID_(environment.historyUUID ? std::move(environment.historyUUID)
                                           : [](std::string_view root, const QUuid& header) {
                                                 return FreshnessCheck::historyUUIDForRoot(root, header);
                                             }),
      currentEventID_(environment.currentEventID ? std::move(environment.currentEventID)
                                                 : [] { return platform::ChangeHistory::currentEventID(); }),
      remembersLastScan_(std::move(environment.remembersLastScan))
{
}

LaunchCoordinator::~LaunchCoordinator()
{
    // A replay or sweep in flight holds a token of this source and can still see the request after
    // the coordinator is gone, as tokens share the stop state.
    catchUpTask_.request_stop();
}

LaunchCoordinator::OSBuildProvider LaunchCoordinator::systemOSBuild()
{
    return [] { return SystemInfo::osBuild().value_or(std::string()); };
}

void LaunchCoordinator::setState(LaunchState value)
{
    if (state_ == value) return;
    // Stored before the signal, so a slot that reads the state finds the new value; an equal value
    // is not announced.
    state_ = std::move(value);
    emit stateChanged();
}

Date LaunchCoordinator::now() const
{
    return clock_.now();
}

bool LaunchCoordinator::preconditionsHold() const
{
    // A saved map opens whatever the settings remember of it: settings
    // reset to their defaults (a damaged file set aside) forget that a scan
    // was ever made, while the map is still there.
    const bool scanned = defaults_.boolean(QString::fromLatin1(hasCompletedScanKey)).value_or(false) ||
                         (session_.persistence() && session_.persistence()->hasSavedTree());
    if (!scanned) return false;
    return remembersLastScan_ ? remembersLastScan_() : ScanPersistencePreference::isEnabled(defaults_);
}

void LaunchCoordinator::start()
{
    // Works from Idle alone, so repeated calls cannot start two roads. When a condition below
    // fails the state stays Idle, and a later call may try again.
    if (!state_.is<LaunchState::Idle>()) return;
    if (!session_.persistence()) return;
    if (!preconditionsHold()) return;
    // Set before the queued call, so a second start before the event loop turns is refused.
    setState(LaunchState::restoring());
    catchUpTask_ = std::stop_source();
    QMetaObject::invokeMethod(
        this, [this, stop = catchUpTask_.get_token()] { runRoad(stop); }, Qt::QueuedConnection);
}

void LaunchCoordinator::runRoad(std::stop_token stop)
{
    // Asked again because the settings or the persistence may have changed while the call was
    // queued. Going back to idle lets start be called once more.
    if (!preconditionsHold() || !session_.persistence()) {
        setState(LaunchState::idle());
        return;
    }
    PersistenceCoordinator& persistence = *session_.persistence();
    if (!persistence.claimLaunchRestore()) {
        setState(LaunchState::idle());
        return;
    }
    // Recorded only once the claim is granted, so a started event stands for a restore that really
    // begins.
    recordEvent_(CrashReportEvent::persistenceRestoreStarted());
    persistence.restoreAtLaunch().then(this, [this, stop](RestoreResult result) {
        if (auto* loaded = result.as<RestoreResult::Loaded>()) {
            continueWithMap(std::move(loaded->tree), loaded->header, false, stop);
        } else if (auto* interrupted = result.as<RestoreResult::Interrupted>()) {
            continueWithMap(std::move(interrupted->tree), interrupted->header, true, stop);
        } else if (result.is<RestoreResult::InterruptedFirstScan>()) {
            // This outcome brings no tree, so nothing is installed and no freshness check follows.
            session_.markInterruptedFirstScan();
            setState(LaunchState::interruptedFirstScan());
        } else if (const auto* failed = result.as<RestoreResult::NeedsRescan>()) {
            recordEvent_(CrashReportEvent::persistenceRestoreFailed());
            setState(LaunchState::couldNotOpen(failed->reason));
        } else {
            setState(LaunchState::idle());
        }
    });
}

void LaunchCoordinator::continueWithMap(ScanTree tree, const TreeFileHeader& header, bool interrupted,
                                        std::stop_token stop)
{
    const std::string rootPath = header.rootPath.empty() ? std::string("/") : header.rootPath;
    auto store = std::make_shared<ScanStore>(std::move(tree), header.lastFSEventID, rootPath, true);
    const Date savedDate = ScanSession::savedDate(header);
    // Installed before its freshness is judged, so a map found outdated is already in the session
    // when the notice is posted.
    session_.installRestoredMap(store, header, interrupted);
    setState(LaunchState::checkingForChanges());

    // Where the device has no history identity (always, on Linux) the
    // saved one stands in, so it never decides by itself.
    const QUuid currentUUID = historyUUID_(rootPath, header.fseventsDatabaseUUID);
    const FreshnessCheck::Decision decision =
        FreshnessCheck::decide(header, currentUUID, currentEventID_(), osBuildProvider_(), savedDate, now(),
                               maxAgeDays);
    if (const auto reason = decision.reason()) {
        postOutOfDateNotice(*reason, savedDate);
        return;
    }
    replay(rootPath, header, savedDate, std::move(store), std::move(stop));
}

void LaunchCoordinator::replay(const std::string& rootPath, const TreeFileHeader& header, Date savedDate,
                               std::shared_ptr<ScanStore> store, std::stop_token stop)
{
    // A cancelled road ends the replay with historyUnavailable, which still
    // posts the notice while the coordinator lives.
    journal_->replay({rootPath}, header.lastFSEventID, header.fullScanDurationMs, stop)
        .then(this, [this, rootPath, header, savedDate, store, stop](ChangeJournal::ReplayOutcome outcome) {
            // The continuation holds its own copies of header and rootPath, because the restore
            // result behind the references may be gone by now; the batch pointer is valid only as
            // long as outcome.
            const ChangeJournal::ReplayBatch* batch = outcome.batch();
            if (!batch) {
                const FullScanReason reason = outcome.reason().value_or(FullScanReason::historyUnavailable);
                // No history to replay (always, on Linux): the folders' own
                // change times tell what changed instead.
                if (reason == FullScanReason::historyUnavailable && !stop.stop_requested()) {
                    // A stopped road skips the sweep: its historyUnavailable marks the
                    // cancellation, not a lack of history.
                    sweepChangeTimes(rootPath, header, savedDate, store, stop);
                    return;
                }
                postOutOfDateNotice(reason, savedDate);
                return;
            }
            if (batch->changedDirectories.empty() && batch->recursiveDirectories.empty()) {
                becomeUpToDate();
                return;
            }
            catchUp(*batch, header, savedDate);
        });
}

void LaunchCoordinator::sweepChangeTimes(const std::string& rootPath, const TreeFileHeader& header, Date savedDate,
                                         std::shared_ptr<ScanStore> store, std::stop_token stop)
{
    // Taken before anything is read: a change made while the sweep or the
    // catch-up runs is later than it, and the live monitor, which starts
    // from it, meets it.
    const std::uint64_t captured = currentEventID_();
    // Bounded as the history's replay is: no more changed folders than the
    // journal takes, no longer than its time-out. The map's tree is copied
    // (its columns are shared until written): the walk reads the map as it
    // was installed, off the main thread.
    auto swept = ChangeTimeSweep::sweepInBackground(
        store->tree(), rootPath, header.lastFSEventID,
        ChangeTimeSweep::catchUpBounds(journal_->maxChangedDirs(), header.fullScanDurationMs, clock_), stop);
    swept.then(this, [this, header, savedDate, store, captured](
                         std::expected<ChangeTimeSweep::Result, ChangeTimeSweep::Failure> result) {
        if (!result) {
            // Sweep failures are turned into the FullScanReason values the rest of the road uses,
            // so both ways end in the same notices. A missing root and a cancelled sweep are both
            // told as historyUnavailable.
            switch (result.error()) {
            case ChangeTimeSweep::Failure::tooManyChanges:
                postOutOfDateNotice(FullScanReason::tooManyChanges, savedDate);
                break;
            case ChangeTimeSweep::Failure::tooSlow:
                postOutOfDateNotice(FullScanReason::historyReadTooSlow, savedDate);
                break;
            case ChangeTimeSweep::Failure::rootUnavailable:
            case ChangeTimeSweep::Failure::cancelled:
                postOutOfDateNotice(FullScanReason::historyUnavailable, savedDate);
                break;
            }
            return;
        }
        if (result->changed.empty() && result->recursive.empty()) {
            // Without a catch-up nothing else here hands the captured id to the store, so it is
            // set before becomeUpToDate starts the monitor.
            store->setAppliedEventID(captured);
            becomeUpToDate();
            return;
        }
        // Packed as a replay batch, so history and sweep share one catch-up; the captured id
        // travels in the batch in place of the setAppliedEventID call above.
        catchUp(ChangeJournal::ReplayBatch{std::move(result->changed), std::move(result->recursive), captured},
                header, savedDate);
    });
}

void LaunchCoordinator::catchUp(const ChangeJournal::ReplayBatch& batch, const TreeFileHeader& header,
                                Date savedDate)
{
    // Counts only the entries of changedDirectories: 3 of them plus 2 recursive ones show as 3.
    setState(LaunchState::updating(static_cast<std::int64_t>(batch.changedDirectories.size())));
    session_
        .applyCatchUp(batch.changedDirectories, batch.recursiveDirectories, batch.capturedEventID,
                      ScanTarget::thisMac(), captureTime(header.createdAt), *updater_)
        .then(this, [this, savedDate](IncrementalUpdater::Result result) {
            if (result) {
                becomeUpToDate();
                return;
            }
            // The error is a variant, and get_if gives null when it holds another alternative.
            // Only subtreeTooLarge is told as tooManyChanges; other failures become
            // hardLinkConflict.
            const auto* error = std::get_if<IncrementalUpdater::UpdateError>(&result.error());
            const bool tooLarge = error && error->kind == IncrementalUpdater::UpdateError::Kind::subtreeTooLarge;
            postOutOfDateNotice(tooLarge ? FullScanReason::tooManyChanges : FullScanReason::hardLinkConflict,
                                savedDate);
        });
}

void LaunchCoordinator::becomeUpToDate()
{
    // The one place where the coordinator starts monitoring, so a map left outdated is not watched
    // from here. The state changes first, so directly connected listeners hear of it before
    // monitoring begins.
    setState(LaunchState::upToDate(now()));
    session_.startMonitoring(ScanTarget::thisMac());
}

void LaunchCoordinator::postOutOfDateNotice(FullScanReason reason, Date savedDate)
{
    // Ends the road with the map still installed. The session gets the full notice, reason first;
    // the state carries a shorter line that pairs the saved date with the advice to scan.
    const Date current = now();
    const std::string notice =
        FreshnessCheck::message(reason) + " Saved scan from " + RelativeDateFormat::full(savedDate, current) + ".";
    session_.markOutOfDate(notice, ScanTarget::thisMac(), false, current);
    const std::string message =
        "Saved scan from " + RelativeDateFormat::full(savedDate, now()) + " \u00B7 Scan Now to update";
    setState(LaunchState::outdated(reason, message));
}

}  // namespace brackwyn

#include "moc_LaunchCoordinator.cpp"
