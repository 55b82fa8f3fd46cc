// Filters, search and smart lenses over the displayed map: the options the
// conditions make, the query run off the main thread with its key, delay and
// cancellation, the snapshot listing, and what the canvas draws in place of
// the folder.

#include "explorer/ExplorerViewModel.h"

#include "explorer/NestedCall.h"
#include "explorer/ReportPathSets.h"

#include "config/Settings.h"
#include "model/LowercaseText.h"
#include "rules/EngineLensRules.h"
#include "scan/tree/ScanStore.h"

#include <QThread>

#include <cmath>
#include <limits>

namespace brackwyn {

namespace {

// Turns the chosen conditions into one TreeQueryOptions value and keeps a query result matched to
// it. refreshFilter waits out a delay, runs TreeQuery in the background and stores the answer with
// the FilterKey it was made for; canvasRoot and showsNoMatchingItems read it back through
// currentFilterResult. Map changes enter through followMapInFilter, paced by filterPace_. The
// snapshots lens takes no part in that: loadLocalSnapshots fills localSnapshots_ and canvasRoot
// lists them. The developer lens and the safe-only condition need a highlight report of the same
// store, so their query waits for one.
constexpr std::int64_t bytesPerGB = 1'000'000'000;

// Blank text trims to empty, which the conditions below take as no search at all.
std::string trimmedSearch(const std::string& text)
{
    return std::string(SettingsText::trimWhitespaceAndNewlines(text));
}

}  // namespace

// Cuts toward zero: 1.5 GB gives 1,500,000,000 bytes, and a size under one byte gives 0, the same
// as no minimum.
std::int64_t ExplorerViewModel::minimumSizeBytes(double gigabytes)
{
    // Mend: a size the 64-bit count cannot hold has no conversion; NaN and
    // negative sizes mean no minimum, infinite and huge ones the largest
    // count.
    if (std::isnan(gigabytes) || gigabytes <= 0) return 0;
    const double bytes = gigabytes * static_cast<double>(bytesPerGB);
    // The bound is 2^63, one past the largest 64-bit count and exact as a double; casting it or
    // anything above is undefined behaviour.
    if (!std::isfinite(bytes) || bytes >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(bytes);
}

TreeQueryOptions ExplorerViewModel::filterOptions() const
{
    // The search goes in trimmed and lowercased, so " Foo " and "foo" make equal options and a
    // result held for one serves the other.
    return TreeQueryOptions(activeLens_, minimumSizeBytes(filterMinimumSizeGB_), filterDormantOnly_, filterSafeOnly_,
                            lowercasedText(trimmedSearch(searchQuery_)), 200);
}

bool ExplorerViewModel::isFilterConditionOn() const
{
    // Tests the converted byte count, so a minimum that rounds down to 0 bytes does not count as a
    // condition.
    return activeLens_ != SmartLens::all || minimumSizeBytes(filterMinimumSizeGB_) > 0 || filterDormantOnly_ ||
           filterSafeOnly_ || !trimmedSearch(searchQuery_).empty();
}

bool ExplorerViewModel::isFilterActive() const
{
    // The snapshots lens counts as a condition but has no tree query to run, hence the two
    // separate predicates.
    return activeLens_ != SmartLens::snapshots && isFilterConditionOn();
}

const TreeFilterQuery::Result* ExplorerViewModel::currentFilterResult() const
{
    if (!filterResult_) return nullptr;
    const FilterKey& key = filterResult_->key;
    // The store version is left out on purpose of this check: a result read from an older version
    // of the map still counts as current until the next run replaces it.
    if (key.options != filterOptions() || key.scopePath != currentPath_ || key.target != displayedTarget_)
        return nullptr;
    return &filterResult_->result;
}

void ExplorerViewModel::followMapInFilter()
{
    const platform::Clock::BootTime instant = scheduler_.clock().bootTimeNow();
    // Has to be called even when no run is started below: a change noted during a run is what
    // isWaiting() finds when that run ends.
    const std::chrono::milliseconds delay = filterPace_.changed(instant);
    // Without a condition no run follows, and no change waits for one.
    if (activeLens_ == SmartLens::snapshots || !isFilterConditionOn()) filterPace_.started();
    // Changes that keep coming would otherwise put the run off for as long
    // as they last; a run under way reads the map before this change, and
    // the next follows when it ends.
    if (filterTask_ && filterRunDue_ <= instant + delay) return;
    // With 2 s of delay at instant 10 s, a run due at 11 s is kept, while one due at 15 s is
    // replaced by one due at 12 s. A run already under way was due in the past, so it is kept too.
    refreshFilter(delay, true);
}

bool ExplorerViewModel::isAwaitingFilterResult() const
{
    return isFilterConditionOn() && activeLens_ != SmartLens::snapshots && hasCompleteMap() &&
           currentFilterResult() == nullptr;
}

void ExplorerViewModel::refreshFilter(std::chrono::milliseconds delay, bool followsMap)
{
    const NestedCall call;
    if (call.isOutermost()) traceDeferred("refreshFilter", delay);
    const TreeQueryOptions options = filterOptions();
    const ScanTarget target = displayedTarget_;
    const std::string path = currentPath_;

    // Shared exit for the cases with nothing to query: it ends the task and the busy state
    // together, so neither outlives the other.
    const auto clear = [&] {
        cancelTask(filterTask_);
        setIsFiltering(false);
        // The snapshots lens and a missing map keep the last result on hand.
        if (!isFilterConditionOn() && filterResult_) setFilterResult(std::nullopt);
    };
    if (activeLens_ == SmartLens::snapshots || !isFilterConditionOn()) return clear();
    const TargetState* state = session_->states().find(target);
    if (!state || !state->completeStore) return clear();
    const std::shared_ptr<ScanStore> store = state->completeStore;

    // Carries the store version, so the same conditions on a changed map do not match the held
    // result and lead to a new run.
    const FilterKey key{options, path, target, store->version()};
    // The held result is still valid; a run for older options goes on.
    if (filterResult_ && filterResult_->key == key) return;

    const bool needsReport = activeLens_ == SmartLens::developer || filterSafeOnly_;
    // Only the store is compared, not its version: a somewhat older report of this map is good
    // enough to query with.
    if (needsReport && !highlightSourceNames(store)) {
        setIsFiltering(true);
        // The report's arrival refreshes the filter again.
        if (isComputingHighlights_ && highlightTaskTarget_ == target) return;
        // Reached only when no report of this target is being built; calling it during such a
        // build would ask for a needless second pass.
        refreshHighlights();
        return;
    }

    cancelTask(filterTask_);
    // A delayed run that merely follows the map shows no activity while it waits; the flag goes up
    // when the run starts.
    if (!followsMap || delay == std::chrono::milliseconds(0)) setIsFiltering(true);
    TaskHandle handle = startTask(filterTask_);
    // followMapInFilter compares against this to decide whether the pending run comes soon enough.
    filterRunDue_ = scheduler_.clock().bootTimeNow() + delay;
    std::shared_ptr<const ReportPathSets> pathSets;
    if (needsReport) {
        // Built on first need and then shared by later runs; the shared pointer keeps the sets
        // alive in the background even if the model moves on to another report.
        if (!reportPathSets_)
            reportPathSets_ = std::make_shared<const ReportPathSets>(highlightReport_);
        pathSets = reportPathSets_;
    }
    const Date at = now();
    // The timer can fire after the model is gone; the guard then reads null and the run does
    // nothing.
    QPointer<ExplorerViewModel> guard(this);
    auto run = [guard, handle, store, path, options, pathSets = std::move(pathSets), target, key, at,
                cpu = processorTime()]() mutable {
        ExplorerViewModel* model = guard.data();
        if (!model || handle.isCancelled()) return;
        const std::stop_token stop = handle.stop.get_token();
        // The run reads the map as it is now: changes from here on wait
        // for the next, and its result is that of this version.
        model->filterPace_.started();
        model->setIsFiltering(true);
        FilterKey read = key;
        // Scheduled at version 7 and started at version 9, the result is keyed 9. The version is
        // taken before the background work fetches the tree, so a change in between leaves the key
        // behind the store and the next refresh runs again.
        read.storeVersion = store->version();
        struct Ran {
            TreeFilterQuery::Result result;
            std::chrono::nanoseconds length{};
        };
        model->runInBackground<Ran>(
            [store, path, options, pathSets = std::move(pathSets), at, stop, cpu = std::move(cpu)] {
                Ran ran;
                const std::chrono::nanoseconds start = cpu();
                ran.result = runFilterQuery(*store, path, options, pathSets.get(), at, stop);
                ran.length = cpu() - start;
                return ran;
            },
            [handle, read, options, path, target](ExplorerViewModel& m, Ran ran) {
                // A cancelled run answered the empty result, which is not
                // "nothing found".
                if (handle.isCancelled()) return;
                // The slot and the busy flag are released before the check on options, path and
                // target, so a result dropped as outdated does not leave the filter looking busy.
                m.filterTask_.reset();
                m.setIsFiltering(false);
                m.filterPace_.finished(m.scheduler_.clock().bootTimeNow(), ran.length);
                if (m.filterOptions() != options || m.currentPath_ != path || m.displayedTarget_ != target) return;
                m.setFilterResult(FilterResult{read, std::move(ran.result)});
                // Changes that came while it ran have their own turn.
                if (m.filterPace_.isWaiting())
                    m.refreshFilter(m.filterPace_.delay(m.scheduler_.clock().bootTimeNow()), true);
            });
    };
    // Without a delay the run starts inside this call, so filterTask_ and filterRunDue_ must be
    // set by now.
    if (delay > std::chrono::milliseconds(0))
        filterTask_->timer = scheduler_.schedule(delay, std::move(run));
    else
        run();
}

TreeFilterQuery::Result ExplorerViewModel::runFilterQuery(const ScanStore& store, const std::string& scopePath,
                                                          const TreeQueryOptions& options,
                                                          const ReportPathSets* pathSets, Date now,
                                                          std::stop_token stop)
{
    LowPriorityScope priority;
    // Static, so the references below have an empty set to bind to when a condition needs no
    // paths.
    static const TreeFilterQuery::PathSet none;
    const TreeFilterQuery::PathSet& safePaths = pathSets && options.filterSafeOnly() ? pathSets->safePaths() : none;
    const TreeFilterQuery::PathSet& developerPaths =
        pathSets && options.lens() == SmartLens::developer ? pathSets->developerPaths() : none;
    // Holding the shared pointer keeps this tree alive for the whole query, even if the store
    // moves on to another.
    const std::shared_ptr<const ScanTree> tree = store.sharedTree();
    const std::string rootPath = store.rootPath();
    return TreeQuery::run(*tree, rootPath, scopePath, options, safePaths, developerPaths, now, stop);
}

// Without conditions the folder itself is returned; otherwise a made-up root that carries the
// folder's path and holds the matches as children.
DiskNode ExplorerViewModel::canvasRoot() const
{
    if (!isFilterConditionOn()) return currentFolderNode();
    const DiskNode folder = currentFolderNode();
    const Date at = now();
    const std::string query = lowercasedText(trimmedSearch(searchQuery_));

    if (activeLens_ == SmartLens::snapshots) {
        DiskNode::Children children;
        std::int64_t size = 0;
        for (const DiskNode& snapshot : localSnapshots_) {
            // Here only the search narrows the list; the size, dormant and safe-only conditions
            // are not applied to snapshots.
            if (!query.empty() && lowercasedText(snapshot.name()).find(query) == std::string::npos) continue;
            size += snapshot.size();
            children.push_back(snapshot);
        }
        DiskNode root("snapshots-root", title(SmartLens::snapshots), folder.path());
        root.setSize(size).setSizeIsKnown(true).setCategory(StorageCategory::system).setIsDirectory(true);
        root.setModifiedDate(at).setAccessedDate(at).setChildren(std::move(children));
        return root;
    }

    DiskNode::Children children;
    if (hasCompleteMap()) {
        if (const TreeFilterQuery::Result* current = currentFilterResult())
            children = current->nodes;
        else if (filterResult_)
            children = filterResult_->result.nodes;  // the previous result stays while a run is under way
        else
            return folder;
    } else {
        // While the map is incomplete there is no background run: the tree so far is filtered
        // here, in the caller's thread, on each call.
        children = TreeQuery::filterNodes(diskRoot_, filterOptions(), engineTreeLensRules(), at);
    }

    std::string name;
    // The search names the root before the lens does, and the lens before the general title.
    if (!query.empty())
        name = "Search: " + searchQuery_;
    else if (activeLens_ != SmartLens::all)
        name = std::string(title(activeLens_));
    else
        name = "Filtered Items";
    std::int64_t size = 0;
    for (const DiskNode& child : children) size += child.size();
    DiskNode root("filtered-root", name, folder.path());
    root.setSize(size).setSizeIsKnown(true).setCategory(folder.category()).setIsDirectory(true);
    root.setModifiedDate(at).setAccessedDate(at).setChildren(std::move(children));
    return root;
}

bool ExplorerViewModel::showsNoMatchingItems() const
{
    if (activeLens_ == SmartLens::snapshots || !isFilterConditionOn()) return false;
    if (hasCompleteMap()) {
        const TreeFilterQuery::Result* current = currentFilterResult();
        // A complete map whose result is still due answers false, so "nothing found" is not
        // claimed before the query has ended.
        return current && current->nodes.empty();
    }
    const DiskNode root = canvasRoot();
    return !root.children() || root.children()->empty();
}

// Joins the conditions in a fixed order, for example: Nothing in this folder matches: safe to
// delete, named “log”.
std::string ExplorerViewModel::emptyResultDescription() const
{
    std::vector<std::string> pieces;
    if (activeLens_ != SmartLens::all) pieces.emplace_back(title(activeLens_));
    if (filterMinimumSizeGB_ > 0)
        pieces.push_back("at least " + std::to_string(minimumSizeBytes(filterMinimumSizeGB_) / bytesPerGB) + " GB");
    if (filterDormantOnly_)
        pieces.push_back("unused for over " + std::to_string(TreeFilterQuery::dormantDays) + " days");
    if (filterSafeOnly_) pieces.emplace_back("safe to delete");
    const std::string search = trimmedSearch(searchQuery_);
    if (!search.empty()) pieces.push_back("named \u201C" + search + "\u201D");
    std::string sentence = "Nothing in ";
    sentence += currentPath_ == displayedRootPath() ? "this scan" : "this folder";
    sentence += " matches: ";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) sentence += ", ";
        sentence += pieces[i];
    }
    return sentence + ".";
}

void ExplorerViewModel::loadLocalSnapshots()
{
    const NestedCall call;
    if (call.isOutermost()) traceDeferred("loadLocalSnapshots");
    setSnapshotLensState(SnapshotLensState::loading);
    TaskHandle handle = startTask(snapshotsTask_);
    if (!snapshotsService_) {
        // No service to ask: the lens has nothing to list.
        snapshotsTask_.reset();
        snapshotListingFacts_ = SnapshotListing::unavailable();
        setLocalSnapshots({});
        setSnapshotLensState(SnapshotLensState::unavailable);
        return;
    }
    snapshotsService_->snapshotListing(std::string(currentFolderNode().path()))
        .then(this, [this, handle](SnapshotListing listing) {
            // A cancelled listing must leave before the reset below, which would otherwise drop
            // the task of a newer load.
            if (handle.isCancelled()) return;
            snapshotsTask_.reset();
            // Keeps the facts without the nodes, which move to localSnapshots_ next.
            snapshotListingFacts_ = SnapshotListing{std::nullopt, listing.why, listing.fileSystem, listing.partial};
            if (listing.isAvailable()) {
                // The list is set before the state, so whoever reacts to the available state finds
                // the new snapshots in place.
                setLocalSnapshots(std::move(*listing.nodes));
                setSnapshotLensState(SnapshotLensState::available);
            } else {
                setLocalSnapshots({});
                setSnapshotLensState(SnapshotLensState::unavailable);
            }
        });
}

ExplorerViewModel::LowPriorityScope::LowPriorityScope()
{
    if (QThread* thread = QThread::currentThread()) {
        previous_ = thread->priority();
        // Only a running QThread takes a priority.
        if (previous_ != QThread::InheritPriority) thread->setPriority(QThread::LowPriority);
    }
}

// Reads the current thread again, so the scope must end on the thread it began on; restoring the
// priority matters because that thread may go on to other work.
ExplorerViewModel::LowPriorityScope::~LowPriorityScope()
{
    if (QThread* thread = QThread::currentThread())
        if (previous_ != QThread::InheritPriority) thread->setPriority(static_cast<QThread::Priority>(previous_));
}

}  // namespace brackwyn
