/*
 * Takes confirmed items, removes them on a pool thread and applies the outcome on the main thread.
 * Each start method gathers services and link data first, so its worker closure works from
 * captured values and does not touch the run. Collector and free-up batches pass through
 * startTracked and endTracked, which tie them to a progress id; uninstalls use their own flag and
 * stop source. All of them go through runOnPool and end in afterRemoval, which balances the count
 * of running batches.
 */
#include "collector/CleanupRun.h"

#include "collector/CleanupProgressModel.h"
#include "collector/CollectorViewModel.h"
#include "model/RunningAppHold.h"
#include "platform/AppRoots.h"
#include "platform/MainThread.h"
#include "platform/Saturating.h"
#include "removal/AppUninstaller.h"
#include "removal/CleanupPreflight.h"
#include "removal/CleanupService.h"
#include "services/RunningAppsService.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <unordered_set>

namespace brackwyn {

namespace {

// Both freeUpBatchNodes and startFreeUp filter with this one test, so the list offered and the
// items removed follow the same rule.
bool isFreeUpCandidate(const DiskNode& node)
{
    return !platform::AppRoots::isAppRootPath(node.path()) && !RunningAppHold::isSyntheticByIdOrName(node);
}

// The items' hard links as they are before anything goes: once a link is
// removed, or moved into the Trash, what its file had no longer shows.
std::vector<FreedSpace::Item> examinedBefore(const ConfirmedItems& items, const FreedSpace::MapLinks& links)
{
    std::vector<FreedSpace::Item> examined;
    examined.reserve(items.size());
    for (const ConfirmedItem& item : items) examined.push_back(FreedSpace::examine(item.node, links));
    return examined;
}

// What the items that went freed, by the rule every figure before the
// removal used: the removal counted each item's size (what leaves with
// an item, an application's launchers, stays counted as it was), and
// hard links outside keep their files. Moved to the Trash, the items free
// their space when it is emptied, less what links outside keep.
void settleFreed(PurgeSummary& summary, PurgeMode mode, std::vector<FreedSpace::Item> examined)
{
    // The views point into summary.successfulPaths, so that vector must stay unchanged while the
    // set is in use; only figures of the summary are written below.
    const std::unordered_set<std::string_view> removed(summary.successfulPaths.begin(), summary.successfulPaths.end());
    std::erase_if(examined, [&](const FreedSpace::Item& item) { return !removed.contains(item.path); });
    // With none of the examined items removed, the summary keeps the figures it came with.
    if (examined.empty()) return;
    const FreedSpace::Figure figure = FreedSpace::figure(examined);
    summary.keptByLinksFiles = figure.kept.files;
    summary.keptByLinksBytes = figure.kept.bytes;
    if (mode != PurgeMode::permanent) return;
    std::int64_t sizes = 0;
    for (const FreedSpace::Item& item : examined) sizes = platform::saturatingAdd(sizes, std::max<std::int64_t>(item.size, 0));
    // Takes the plain sizes out of the total and puts the link-aware figure in. With 100 bytes
    // counted, 80 of them the items' own sizes, and a figure of 50, the result is 100 - 80 + 50 =
    // 70; the other 20, counted for what left along with the items, survive. The saturating steps
    // and the floor of 0 keep odd sizes from overflowing or giving a negative total.
    summary.bytesReclaimed = std::max<std::int64_t>(
        platform::saturatingAdd(platform::saturatingSubtract(summary.bytesReclaimed, sizes), figure.bytes), 0);
}

}  // namespace

CleanupRun::CleanupRun(CollectorViewModel& collector, Environment environment, QObject* parent)
    : QObject(parent), collector_(collector), environment_(std::move(environment)),
      progress_(new CleanupProgressModel(this))
{
}

CleanupRun::~CleanupRun() = default;

std::vector<DiskNode> CleanupRun::freeUpBatchNodes(const std::vector<DiskNode>& nodes)
{
    std::vector<DiskNode> kept;
    kept.reserve(nodes.size());
    for (const DiskNode& node : nodes)
        if (isFreeUpCandidate(node)) kept.push_back(node);
    return kept;
}

std::shared_ptr<const CleanupServiceProtocol> CleanupRun::cleanupService() const
{
    if (environment_.cleanupService) return environment_.cleanupService();
    return std::make_shared<CleanupService>();
}

FreedSpace::MapLinks CleanupRun::mapLinks() const
{
    return environment_.mapLinks ? environment_.mapLinks() : FreedSpace::MapLinks{};
}

std::shared_ptr<const AppUninstalling> CleanupRun::uninstaller() const
{
    return environment_.uninstaller ? environment_.uninstaller() : nullptr;
}

std::function<std::vector<DiskNode>(const DiskNode&)> CleanupRun::companionsReader() const
{
    // The returned function shares ownership of the uninstaller and does not refer to the run, so
    // it can be called on another thread even after the run is gone.
    std::shared_ptr<const AppUninstalling> remover = uninstaller();
    if (!remover) return {};
    return [remover](const DiskNode& item) { return remover->companions(item); };
}

std::function<CleanupRunEnvironment::Paths()> CleanupRun::runningPathsReader()
{
    // The refresh happens right here, on the calling thread, and its result is frozen into the
    // returned function. A set that is present but empty still counts as an answer; only an absent
    // one falls through to the readers below, which do their reading when the worker calls them.
    if (environment_.refreshRunningApps)
        if (std::optional<CleanupRunEnvironment::Paths> refreshed = environment_.refreshRunningApps())
            return [paths = std::move(*refreshed)] { return paths; };
    if (environment_.runningAppPaths) return environment_.runningAppPaths;
    return [] { return RunningAppsService::live().runningAppPaths(); };
}

void CleanupRun::runOnPool(std::function<PurgeSummary()> work, std::function<void(PurgeSummary)> finish)
{
    // Counted before the work is queued and taken back in afterRemoval, so every finish handler
    // has to reach that method once for the count to return to zero.
    ++runningBatches_;
    auto reply = platform::replyOnMain(this, std::move(finish));
    QThreadPool* pool = environment_.pool ? environment_.pool : QThreadPool::globalInstance();
    pool->start([work = std::move(work), reply = std::move(reply)]() mutable { reply(work()); });
}

void CleanupRun::startTracked(CleanupOrigin origin, Work work)
{
    // begin comes first because it creates the stop source; the token taken next and the id given
    // to the handler then belong to this same batch.
    const CleanupProgressModel::BatchId batch = progress_->begin();
    const std::stop_token stop = progress_->task()->get_token();
    CleanupProgressModel::ProgressHandler progress = progress_->progressHandler(batch);
    runOnPool([work = std::move(work), stop, progress = std::move(progress)] { return work(stop, progress); },
              [this, batch, origin](PurgeSummary result) { endTracked(batch, origin, std::move(result)); });
}

void CleanupRun::startCollectorCleanup(PurgeMode mode, std::vector<StagedItem> items)
{
    ConfirmedItems others;
    ConfirmedItems apps;
    for (StagedItem& item : items) {
        // The path is read before the item is moved into its list.
        const bool isApp = platform::AppRoots::isAppRootPath(item.node.path());
        (isApp ? apps : others).emplace_back(std::move(item));
    }
    std::shared_ptr<const CleanupServiceProtocol> service = cleanupService();
    // Only a batch that holds applications needs the uninstaller.
    std::shared_ptr<const AppUninstalling> remover = apps.empty() ? nullptr : uninstaller();
    std::function<CleanupRunEnvironment::Paths()> running = runningPathsReader();
    FreedSpace::MapLinks links = mapLinks();
    startTracked(CleanupOrigin::collector, [others = std::move(others), apps = std::move(apps), mode, service,
                                            remover, running, links](std::stop_token stop, const Progress& progress) {
        // Read once and used for both halves, so ordinary items and applications are judged
        // against the same set of running applications.
        const CleanupPreflight::RunningAppPaths runningPaths = running();
        std::vector<FreedSpace::Item> examined = examinedBefore(others, links);
        PurgeSummary summary = CleanupPreflight::checkRunningApps(others, mode, runningPaths, *service, stop, progress);
        // Settled before the merge, while the summary covers the ordinary items alone; the
        // uninstaller's figures are then added as they are.
        settleFreed(summary, mode, std::move(examined));
        if (apps.empty()) return summary;
        if (stop.stop_requested() || !remover) {
            // Stopped before the applications: they stay, listed last.
            PurgeSummary untouched;
            untouched.wasCancelled = true;
            for (const ConfirmedItem& app : apps) untouched.remainingPaths.emplace_back(app.node.path());
            return summary.merging(untouched);
        }
        return summary.merging(remover->uninstall(apps, mode, runningPaths, stop));
    });
}

void CleanupRun::startFreeUp(PurgeMode mode, std::vector<StagedItem> items)
{
    ConfirmedItems kept;
    kept.reserve(items.size());
    for (StagedItem& item : items)
        if (isFreeUpCandidate(item.node)) kept.emplace_back(std::move(item));
    std::shared_ptr<const CleanupServiceProtocol> service = cleanupService();
    std::function<CleanupRunEnvironment::Paths()> running = runningPathsReader();
    FreedSpace::MapLinks links = mapLinks();
    startTracked(CleanupOrigin::freeUpSpace, [kept = std::move(kept), mode, service, running, links](
                                                 std::stop_token stop, const Progress& progress) {
        std::vector<FreedSpace::Item> examined = examinedBefore(kept, links);
        PurgeSummary summary = CleanupPreflight::checkRunningApps(kept, mode, running(), *service, stop, progress);
        settleFreed(summary, mode, std::move(examined));
        return summary;
    });
}

bool CleanupRun::startUninstall(PurgeMode mode, std::vector<StagedItem> items)
{
    // One at a time: a second confirmation would start a second batch on
    // the same applications.
    if (isUninstalling_) return false;
    // Looked up before any state changes, so a refusal leaves the flag, the stop source and the
    // observers untouched.
    std::shared_ptr<const AppUninstalling> remover = uninstaller();
    if (!remover) return false;
    ConfirmedItems apps = confirmedItems(std::move(items));
    std::function<CleanupRunEnvironment::Paths()> running = runningPathsReader();
    // A stop source cannot be reset once stopped, so each uninstall gets a new one; with the old
    // one, a batch started after a stop would be stopped from the outset.
    uninstallStop_ = std::stop_source();
    isUninstalling_ = true;
    emit isUninstallingChanged();
    runOnPool([apps = std::move(apps), mode, running, remover, links = mapLinks(), stop = uninstallStop_.get_token()] {
        std::vector<FreedSpace::Item> examined = examinedBefore(apps, links);
        PurgeSummary summary = remover->uninstall(apps, mode, running(), stop);
        settleFreed(summary, mode, std::move(examined));
        return summary;
    }, [this](PurgeSummary result) { endUninstall(std::move(result)); });
    return true;
}

void CleanupRun::stopUninstall()
{
    if (!isUninstalling_) return;
    uninstallStop_.request_stop();
    // The running flag has not changed, but uninstallStopRequested has, and this is the signal
    // that tells observers to read it again.
    emit isUninstallingChanged();
}

void CleanupRun::stopAll()
{
    // Both requests do no harm when nothing runs: the model ignores the first, and the second
    // marks a source that the next uninstall replaces.
    progress_->requestCancellation();
    uninstallStop_.request_stop();
}

void CleanupRun::record(CleanupOrigin origin, const PurgeSummary& result)
{
    collector_.recordPurge(result, origin);
    emit purgeRecorded(origin, result);
}

void CleanupRun::endTracked(std::uint64_t batch, CleanupOrigin origin, PurgeSummary result)
{
    // Code connected to the signals below may delete this run, so the guard is checked before
    // members are used again.
    QPointer<CleanupRun> guard(this);
    // If batch 1 was replaced by batch 2, the result of batch 1 finds 2 here and takes this
    // branch. An idle model gives no id, which also differs from any batch.
    if (progress_->currentBatch() != batch) {
        // A newer batch runs and owns the sheet and the progress: this one
        // closes no sheet and leaves that progress alone. What it did is
        // recorded all the same (its sentence may say what failed), and what
        // it removed leaves the Collector and the maps.
        record(origin, result);
        if (!guard) return;
        afterRemoval(std::move(result.successfulPaths), {});
        return;
    }
    emit resultArrived(origin, result);
    if (!guard) return;
    record(origin, result);
    if (!guard) return;
    // The progress ends only once the maps are cut, so the model still reports the batch as
    // running until then.
    afterRemoval(std::move(result.successfulPaths), [guard, batch] {
        if (guard) guard->progress_->finish(batch);
    });
}

void CleanupRun::endUninstall(PurgeSummary result)
{
    QPointer<CleanupRun> guard(this);
    emit resultArrived(CleanupOrigin::uninstall, result);
    if (!guard) return;
    // Cleared after resultArrived, so a handler of that signal still sees the uninstall running
    // and cannot start another. It is cleared before the maps are cut, so the next one need not
    // wait for that.
    isUninstalling_ = false;
    emit isUninstallingChanged();
    record(CleanupOrigin::uninstall, result);
    if (!guard) return;
    afterRemoval(std::move(result.successfulPaths), {});
}

void CleanupRun::afterRemoval(std::vector<std::string> removed, std::function<void()> then)
{
    QPointer<CleanupRun> guard(this);
    // May run at once or long after this method returns, hence the guard. The count drops before
    // batchEnded goes out, so a listener that reads runningBatches no longer finds this batch in
    // it.
    auto done = [guard, then = std::move(then)] {
        if (!guard) return;
        if (guard->environment_.refreshStorage) guard->environment_.refreshStorage();
        if (then) then();
        --guard->runningBatches_;
        emit guard->batchEnded();
    };
    // A batch that removed nothing still goes through done, so the capacities are read again and
    // the batch is counted out.
    if (removed.empty() || !environment_.applyRemovals) {
        done();
        return;
    }
    environment_.applyRemovals(std::move(removed), std::move(done));
}

}  // namespace brackwyn

#include "moc_CleanupRun.cpp"
