// Highlight report, selection and projection of the displayed map. The
// report is built off the main thread, one computation at a time, with a
// further pass and a delayed refresh when the map moved meanwhile; the
// selection and the visible ids are computed off the main thread too and
// applied only while their revision or key is still the live one.

#include "explorer/ExplorerViewModel.h"
#include "explorer/ReportPathSets.h"

#include "explorer/NestedCall.h"
#include "explorer/StageReviewBuilders.h"

#include "config/Log.h"
#include "platform/PathText.h"
#include "rules/CleanupEligibility.h"
#include "rules/HighlightIndexer.h"
#include "rules/HighlightRule.h"
#include "rules/KeptHighlightReport.h"
#include "scan/tree/ScanStore.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace brackwyn {

namespace {

using namespace std::chrono_literals;

// Counts work steps and polls the stop token every `interval` of them.
class StepPoll {
public:
    StepPoll(std::stop_token stop, std::uint64_t interval) : stop_(std::move(stop)), interval_(interval) {}
    // True once stopped (checked at the polling points only).
    bool step()
    {
        if (++steps_ % interval_ == 0 && stop_.stop_requested()) stopped_ = true;
        return stopped_;
    }
    bool stopped() const { return stopped_; }

private:
    std::stop_token stop_;
    std::uint64_t interval_;
    std::uint64_t steps_ = 0;
    bool stopped_ = false;
};

struct MatchPaths {
    std::unordered_set<std::string> matches;
    std::unordered_set<std::string> ancestors;
};

// The matched paths of the categories and every folder above them ("/"
// included); false when stopped.
bool gatherMatchPaths(const HighlightReport& report, const std::set<DevBloatFilter>& filters, StepPoll& poll,
                      MatchPaths& out)
{
    // Views of the folders already in out.ancestors (its nodes never move),
    // so the walk up from a match stops at a known folder without making a
    // string for it; most walks end there after one step.
    std::unordered_set<std::string_view> seen;
    for (const DevBloatFilter filter : filters) {
        for (const DiskNode& node : report.stat(filter).matches) {
            if (poll.step()) return false;
            out.matches.emplace(node.path());
            std::string_view parent = platform::PathText::parentPathView(node.path());
            while (!parent.empty()) {
                if (poll.step()) return false;
                if (seen.contains(parent)) break;
                seen.insert(*out.ancestors.emplace(parent).first);
                if (parent == "/") break;
                parent = platform::PathText::parentPathView(parent);
            }
        }
    }
    return true;
}

}  // namespace

// --- switches --------------------------------------------------------------------

void ExplorerViewModel::toggleHighlightFilter(DevBloatFilter filter)
{
    modifyDevBloatFilters([filter](std::set<DevBloatFilter>& set) {
        if (!set.erase(filter)) set.insert(filter);
    });
}

void ExplorerViewModel::highlightOnly(DevBloatFilter filter)
{
    setDevBloatFilters({filter});
}

void ExplorerViewModel::setAllHighlights(bool on)
{
    if (on) {
        const auto& found = highlightReport_->found();
        setDevBloatFilters(std::set<DevBloatFilter>(found.begin(), found.end()));
        return;
    }
    setDevBloatFilters({});
    setHighlightedKinds({});
}

void ExplorerViewModel::toggleHighlightedKind(FileKind kind)
{
    modifyHighlightedKinds([kind](std::set<FileKind>& set) {
        if (!set.erase(kind)) set.insert(kind);
    });
}

std::vector<DiskNode> ExplorerViewModel::preselectableCandidateNodes() const
{
    std::vector<DiskNode> nodes;
    const CleanupEligibilityEvaluator::PathSet noRunningApps;
    for (const FreeUpCandidate& candidate : highlightReport_->cleanupAnalysis().tierACandidates)
        if (CleanupEligibilityEvaluator::isPreselectable(candidate, noRunningApps, scheduler_.clock()))
            nodes.push_back(candidate.node);
    return nodes;
}

// --- what Free Up frees ----------------------------------------------------------------

std::int64_t ExplorerViewModel::freeUpBytes() const
{
    return freeUpBytes_.value_or(highlightReport_->uniqueReclaimableBytes());
}

void ExplorerViewModel::examineFreeUpLinks()
{
    const TaskHandle handle = startTask(freeUpLinksTask_);
    const std::shared_ptr<ScanStore> store = highlightSource_ ? highlightSource_->store.lock() : nullptr;
    const std::shared_ptr<const HighlightReport> report = highlightReport_;
    runInBackground<std::optional<FreedSpace::Figure>>(
        [store, report, stop = handle.stop.get_token()]() -> std::optional<FreedSpace::Figure> {
            // Only the links of the map are looked at, each read now.
            std::shared_ptr<const ScanTree> tree = store ? store->sharedTree() : nullptr;
            if (!tree || tree->columns().hardLinks.empty()) return std::nullopt;
            LowPriorityScope priority;
            std::vector<DiskNode> nodes;
            nodes.reserve(report->cleanupAnalysis().tierACandidates.size());
            for (const FreeUpCandidate& candidate : report->cleanupAnalysis().tierACandidates)
                nodes.push_back(candidate.node);
            return FreedSpace::figureOverMap(*tree, store->rootPath(), nodes, stop);
        },
        [handle, report](ExplorerViewModel& m, std::optional<FreedSpace::Figure> figure) {
            if (handle.isCancelled() || m.highlightReport_ != report) return;
            m.freeUpLinksTask_.reset();
            std::optional<std::int64_t> bytes;
            FreedSpace::Kept kept;
            // Nothing linked: the report's figure stands.
            if (figure && figure->kept.files > 0) {
                bytes = figure->bytes;
                kept = figure->kept;
            }
            if (bytes == m.freeUpBytes_ && kept == m.freeUpKept_) return;
            m.freeUpBytes_ = bytes;
            m.freeUpKept_ = kept;
            emit m.freeUpBytesChanged();
            // The selection of every category counts what Free Up does.
            m.recomputeHighlightSelection();
        });
}

// --- selection ---------------------------------------------------------------------

void ExplorerViewModel::recomputeHighlightSelection()
{
    const NestedCall call;
    if (call.isOutermost()) traceDeferred("recomputeHighlightSelection");
    incrementHighlightSelectionRevision();
    // Already cleared by a report change: no second notification.
    if (resolvedHighlightProjection_) setResolvedHighlightProjection(std::nullopt);
    if (highlightSelectionTask_) {
        *highlightSelectionTask_->cancelled = true;
        highlightSelectionTask_->stop.request_stop();
    }
    if (devBloatFilters_.empty()) {
        setHighlightSelection(HighlightSelection::empty());
        return;
    }
    const auto& found = highlightReport_->found();
    const bool everyFound = devBloatFilters_ == std::set<DevBloatFilter>(found.begin(), found.end());
    if (everyFound) {
        // Every found category is on: the report's own reclaimable totals at
        // once; what its review would preselect follows.
        HighlightSelection all;
        all.filters = devBloatFilters_;
        all.reclaimableBytes = freeUpBytes();
        all.reclaimableCount = static_cast<std::int64_t>(highlightReport_->cleanupAnalysis().tierACandidates.size());
        const bool reviewed = std::any_of(found.begin(), found.end(), [](DevBloatFilter filter) {
            return !cleanupMetadata(filter).isSafeReclaimable();
        });
        setHighlightSelection(std::move(all));
        if (!reviewed) return;
    }

    highlightSelectionTask_.emplace();
    const TaskHandle handle = *highlightSelectionTask_;
    const std::uint64_t selectionRevision = highlightSelectionRevision_;
    const std::uint64_t reportRevision = highlightReportRevision_;
    const std::set<DevBloatFilter> filters = devBloatFilters_;
    const std::shared_ptr<ScanStore> store = highlightSource_ ? highlightSource_->store.lock() : nullptr;
    runInBackground<HighlightSelection>(
        [report = highlightReport_, filters, everyFound, freeUp = freeUpBytes(), store, stop = handle.stop.get_token()] {
            LowPriorityScope priority;
            // The review's part counts only what the review would preselect:
            // what this person's removal takes, asked as things stand now.
            const StageReviewBuilders::RemovalRefusal refusal = StageReviewBuilders::removalRefusal();
            if (!everyFound) {
                const std::shared_ptr<const ScanTree> tree = store ? store->sharedTree() : nullptr;
                return computeHighlightSelection(*report, filters, stop, refusal, tree.get(),
                                                 store ? store->rootPath() : std::string());
            }
            HighlightSelection all;
            all.filters = filters;
            all.reclaimableBytes = freeUp;
            std::vector<const DiskNode*> reclaimable;
            for (const FreeUpCandidate& candidate : report->cleanupAnalysis().tierACandidates)
                reclaimable.push_back(&candidate.node);
            all.reclaimableCount = static_cast<std::int64_t>(reclaimable.size());
            std::tie(all.reviewBytes, all.reviewCount) = reviewTotals(*report, filters, reclaimable, stop, refusal);
            return all;
        },
        [handle, selectionRevision, reportRevision, filters](ExplorerViewModel& m, HighlightSelection selection) {
            // A newer recomputation owns the task handle.
            if (m.highlightSelectionRevision_ != selectionRevision) return;
            m.highlightSelectionTask_.reset();
            if (handle.isCancelled()) return;
            if (m.highlightReportRevision_ != reportRevision || m.devBloatFilters_ != filters) return;
            m.setHighlightSelection(std::move(selection));
        });
}

HighlightSelection ExplorerViewModel::computeHighlightSelection(const HighlightReport& report,
                                                                const std::set<DevBloatFilter>& filters,
                                                                std::stop_token stop, const RemovalRefusal& refusal,
                                                                const ScanTree* tree, std::string_view rootPath)
{
    StepPoll poll(stop, 256);
    MatchPaths paths;
    if (!gatherMatchPaths(report, filters, poll, paths)) return HighlightSelection::empty();

    HighlightSelection selection;
    std::vector<const DiskNode*> reclaimable;
    for (const FreeUpCandidate& candidate : report.cleanupAnalysis().tierACandidates) {
        if (!filters.contains(candidate.category)) continue;
        reclaimable.push_back(&candidate.node);
        selection.reclaimableBytes += candidate.node.size();
    }
    selection.reclaimableCount = static_cast<std::int64_t>(reclaimable.size());
    // Hard links outside keep their files: only the map's links are read.
    if (tree && !tree->columns().hardLinks.empty() && !reclaimable.empty()) {
        std::vector<DiskNode> nodes;
        nodes.reserve(reclaimable.size());
        for (const DiskNode* node : reclaimable) nodes.push_back(*node);
        if (const std::optional<FreedSpace::Figure> figure = FreedSpace::figureOverMap(*tree, rootPath, nodes, stop))
            selection.reclaimableBytes = figure->bytes;
    }

    const auto [reviewBytes, reviewCount] = reviewTotals(report, filters, reclaimable, stop, refusal);
    if (stop.stop_requested()) return HighlightSelection::empty();
    selection.filters = filters;
    selection.matches = std::move(paths.matches);
    selection.ancestors = std::move(paths.ancestors);
    selection.reviewBytes = reviewBytes;
    selection.reviewCount = reviewCount;
    return selection;
}

std::pair<std::int64_t, std::int64_t> ExplorerViewModel::reviewTotals(const HighlightReport& report,
                                                                      const std::set<DevBloatFilter>& filters,
                                                                      const std::vector<const DiskNode*>& reclaimable,
                                                                      std::stop_token stop,
                                                                      const RemovalRefusal& refusal)
{
    // The review's own reading of its matches: what lies in one the removal
    // takes whole goes with it, and a folder it refuses covers nothing.
    StageReviewBuilders::ReviewMatches matches(refusal);
    std::uint64_t steps = 0;
    const auto stopped = [&] { return steps++ % 128 == 0 && stop.stop_requested(); };
    for (const DevBloatFilter filter : allDevBloatFilters()) {
        if (!filters.contains(filter) || cleanupMetadata(filter).isSafeReclaimable()) continue;
        for (const DiskNode& node : report.stat(filter).matches) {
            if (stopped()) return {0, 0};
            if (node.isSIPProtected()) continue;
            matches.add(node);
        }
    }
    // An item under a reclaimable one is counted with that one.
    CleanupEligibilityEvaluator::PathViewSet taken;
    taken.reserve(reclaimable.size());
    for (const DiskNode* node : reclaimable) taken.insert(node->path());

    std::int64_t bytes = 0, count = 0;
    bool interrupted = false;
    matches.forEach([&](const DiskNode& node) {
        if (interrupted || (interrupted = stopped())) return;
        if (CleanupEligibilityEvaluator::hasCandidateAncestor(node.path(), taken)) return;
        if (matches.insideOffered(node.path(), stop)) return;
        // Listed unchecked in the review, and not counted.
        if (matches.refusal(node)) return;
        bytes += node.size();
        ++count;
    });
    if (interrupted || stop.stop_requested()) return {0, 0};
    return {bytes, count};
}

// --- the report ----------------------------------------------------------------------

bool ExplorerViewModel::highlightSourceNames(const std::shared_ptr<ScanStore>& store) const
{
    return highlightSource_ && highlightSource_->store.lock() == store;
}

void ExplorerViewModel::refreshHighlights()
{
    const NestedCall call;
    if (call.isOutermost()) traceDeferred("refreshHighlights");
    cancelTask(highlightRefreshDebounceTask_);
    highlightRefreshDebounceID_.reset();

    const TargetState* state = session_->states().find(displayedTarget_);
    if (!state || !state->completeStore) {
        highlightPace_.started();
        cancelTask(highlightTask_);
        highlightTaskID_.reset();
        highlightTaskTarget_.reset();
        highlightsNeedAnotherPass_ = false;
        highlightsFollowAtOnce_ = false;
        setIsComputingHighlights(false);
        highlightSource_.reset();
        keptHighlights_.reset();
        setHighlightReport(HighlightReport());
        return;
    }
    const std::shared_ptr<ScanStore> store = state->completeStore;
    if (highlightSourceNames(store) && highlightSource_->version == store->version()) {
        highlightPace_.started();
        return;
    }
    if (highlightTask_) {
        // The changes wait for the pass after this one.
        if (highlightTaskTarget_ == displayedTarget_) {
            highlightsNeedAnotherPass_ = true;
            return;
        }
        cancelTask(highlightTask_);
    }
    highlightPace_.started();
    const ScanTarget target = displayedTarget_;
    // The report of another map is not shown over this one while its own
    // is built.
    if (highlightSource_ && !(highlightSource_->target == target)) {
        highlightSource_.reset();
        setHighlightReport(HighlightReport());
    }
    // The report the last pass left of this map, followed from there; a
    // day on, the map is passed over whole again, for the rules that judge
    // an item by its age.
    std::shared_ptr<KeptHighlightReport> kept;
    std::uint64_t keptNumbering = 0;
    const platform::Clock::WallTime now = scheduler_.clock().now();
    if (keptHighlights_ && keptHighlights_->store.lock() == store && now - keptHighlights_->wholeAt < 24h &&
        now >= keptHighlights_->wholeAt) {
        kept = std::move(keptHighlights_->report);
        keptNumbering = keptHighlights_->numbering;
    }
    const platform::Clock::WallTime wholeAt = kept ? keptHighlights_->wholeAt : now;
    keptHighlights_.reset();

    const QUuid id = QUuid::createUuid();
    highlightTaskTarget_ = target;
    highlightTaskID_ = id;
    setIsComputingHighlights(true);
    const TaskHandle handle = startTask(highlightTask_);

    struct Built {
        std::shared_ptr<const HighlightReport> report;
        // What the next pass follows; none when stopped.
        std::shared_ptr<KeptHighlightReport> kept;
        std::uint64_t version = 0;
        std::uint64_t numbering = 0;
        // Whether the report is another than the one shown.
        bool changed = true;
        bool whole = true;
        std::shared_ptr<const ReportPathSets> pathSets;
        // The processor time it took, for the pace of the next.
        std::chrono::nanoseconds length{};
    };
    Signposter* signposter = &this->signposter();
    const platform::Clock* clock = &scheduler_.clock();
    runInBackground<Built>(
        [store, stop = handle.stop.get_token(), signposter, clock, home = homePath(), cpu = processorTime(),
         kept = std::move(kept), keptNumbering]() mutable {
            LowPriorityScope priority;
            Built built;
            if (stop.stop_requested()) return built;
            const std::chrono::nanoseconds start = cpu();
            std::optional<SignpostInterval> handoff = signposter->beginInterval("Highlight Snapshot Handoff");
            const ScanStore::VersionedTree map = store->versionedTree();
            built.version = map.version;
            built.numbering = map.numbering;
            signposter->endInterval("Highlight Snapshot Handoff", handoff);
            // What the pass offers is what this person's removal takes, as
            // things stand on disk now; the disks are looked at only when
            // something is offered anew.
            CleanupEligibilityEvaluator::OfferCheck offer =
                [home, check = std::optional<CleanupEligibilityEvaluator::OfferCheck>()](const DiskNode& node) mutable {
                    if (!check) check = StageReviewBuilders::offerCheck(home);
                    return (*check)(node);
                };
            KeptHighlightReport::Followed followed = KeptHighlightReport::Followed::passNeeded;
            if (kept && map.numbering == keptNumbering) followed = kept->follow(map.tree, stop, offer);
            if (followed == KeptHighlightReport::Followed::passNeeded) {
                kept.reset();
                std::optional<KeptHighlightReport> whole = KeptHighlightReport::build(
                    map.tree, store->rootPath(),
                    {&HighlightRule::loadIndex(), clock, CleanupEligibilityEvaluator::Places::running()}, stop, offer);
                if (whole) kept = std::make_shared<KeptHighlightReport>(std::move(*whole));
            }
            if (!kept || stop.stop_requested()) return built;
            built.report = kept->report();
            built.kept = std::move(kept);
            built.changed = followed != KeptHighlightReport::Followed::unchanged;
            built.whole = followed == KeptHighlightReport::Followed::passNeeded;
            if (built.changed) built.pathSets = std::make_shared<const ReportPathSets>(*built.report);
            built.length = cpu() - start;
            return built;
        },
        [handle, id, store, target, wholeAt](ExplorerViewModel& m, Built built) {
            if (m.highlightTaskID_ != id) return;
            m.highlightTask_.reset();
            m.highlightTaskID_.reset();
            m.highlightTaskTarget_.reset();
            m.setIsComputingHighlights(false);
            // A stopped build answered no report: never applied.
            if (handle.isCancelled() || !built.report) return;
            m.highlightPace_.finished(m.scheduler_.clock().bootTimeNow(), built.length);
            const TargetState* live = m.session_->states().find(target);
            if (m.displayedTarget_ == target && live && live->completeStore == store) {
                m.highlightSource_ = HighlightSource{store, built.version, target};
                m.keptHighlights_ =
                    KeptHighlights{store, built.numbering, std::move(built.kept),
                                   built.whole ? m.scheduler_.clock().now() : wholeAt};
                if (built.changed)
                    m.setHighlightReport(std::move(built.report), std::move(built.pathSets));
                else
                    // The same offers, but a link of one may have come or
                    // gone: what Free Up frees is counted again.
                    m.examineFreeUpLinks();
            }
            if (m.highlightsNeedAnotherPass_) {
                m.highlightsNeedAnotherPass_ = false;
                const bool atOnce = std::exchange(m.highlightsFollowAtOnce_, false);
                const auto& running = m.session_->runningTargets();
                if (m.displayedTarget_ == target && live && live->completeStore != store) {
                    // A finished scan replaced the map while this report was
                    // built from the one it had: the new map's report is due
                    // now, or the panel keeps what it showed before.
                    m.refreshHighlights();
                } else if (std::find(running.begin(), running.end(), target) == running.end() &&
                           store->version() != built.version) {
                    if (atOnce) m.refreshHighlights();
                    else m.scheduleHighlightRefresh(m.highlightPace_.delay(m.scheduler_.clock().bootTimeNow()));
                }
            }
        });
}

void ExplorerViewModel::followRemovalInHighlights(const ScanTarget& target)
{
    // A pass under way read the map from before the removal: the one after
    // it follows the removal as soon as it ends, from what it leaves.
    if (highlightTask_ && highlightTaskTarget_ == target) {
        highlightsNeedAnotherPass_ = true;
        highlightsFollowAtOnce_ = true;
        return;
    }
    refreshHighlights();
}

void ExplorerViewModel::scheduleHighlightRefresh(std::chrono::milliseconds delay)
{
    const NestedCall call;
    if (call.isOutermost()) traceDeferred("scheduleHighlightRefresh", delay);
    // A refresh already due no later stays as it is: changes that keep
    // coming (a cleanup's batches, a build, a browser writing its cache)
    // would otherwise put the report off for as long as they last, and the
    // panel, its review and Free Up would go on offering what is gone. The
    // refresh reads the map as it is when it runs.
    const platform::Clock::BootTime due = scheduler_.clock().bootTimeNow() + delay;
    if (highlightRefreshDebounceTask_ && highlightRefreshDebounceID_ && highlightRefreshDue_ <= due) return;
    const QUuid id = QUuid::createUuid();
    startTask(highlightRefreshDebounceTask_);
    highlightRefreshDebounceID_ = id;
    highlightRefreshDue_ = due;
    QPointer<ExplorerViewModel> guard(this);
    highlightRefreshDebounceTask_->timer = scheduler_.schedule(delay, [guard, id] {
        ExplorerViewModel* model = guard.data();
        if (!model || model->highlightRefreshDebounceID_ != id) return;
        model->highlightRefreshDebounceTask_.reset();
        model->highlightRefreshDebounceID_.reset();
        model->refreshHighlights();
    });
}

// --- the visible projection ------------------------------------------------------------

ExplorerViewModel::HighlightProjectionKey ExplorerViewModel::highlightProjectionKey(const DiskNode& root) const
{
    HighlightProjectionKey key;
    key.rootID = root.id();
    key.rootPath = root.path();
    key.childCount = root.children() ? static_cast<std::int64_t>(root.children()->size()) : 0;
    key.snapshotGeneration = snapshot_ ? snapshot_->generation : 0;
    key.snapshotSequence = snapshot_ ? snapshot_->sequence : 0;
    key.filterStoreVersion = filterResult_ ? filterResult_->key.storeVersion : 0;
    key.filterOptions = filterOptions();
    key.filterScopePath = currentPath_;
    key.includeAncestors = visualizationMode_ != VisualizationMode::treemap;
    key.selectionRevision = highlightSelectionRevision_;
    key.reportRevision = highlightReportRevision_;
    return key;
}

const std::set<std::string>* ExplorerViewModel::cachedHighlightIDs(const HighlightProjectionKey& key) const
{
    if (devBloatFilters_.empty() && highlightedKinds_.empty()) return nullptr;
    if (!resolvedHighlightProjection_ || resolvedHighlightProjection_->key != key) return nullptr;
    return &resolvedHighlightProjection_->ids;
}

void ExplorerViewModel::resolveHighlightProjection(const DiskNode& root, const HighlightProjectionKey& key,
                                                   std::stop_token stop)
{
    if (devBloatFilters_.empty() && highlightedKinds_.empty()) {
        setResolvedHighlightProjection(std::nullopt);
        return;
    }
    Signposter* signposter = &this->signposter();
    runInBackground<std::set<std::string>>(
        [root, report = highlightReport_, filters = devBloatFilters_, kinds = highlightedKinds_,
         include = key.includeAncestors, stop, signposter] {
            return resolveVisibleHighlightIDs(root, *report, filters, kinds, include, stop, *signposter);
        },
        [root, key, stop](ExplorerViewModel& m, std::set<std::string> ids) {
            if (stop.stop_requested()) return;
            if (m.highlightProjectionKey(root) != key) return;
            m.setResolvedHighlightProjection(ResolvedHighlightProjection{key, std::move(ids)});
        });
}

std::set<std::string> ExplorerViewModel::resolveVisibleHighlightIDs(const DiskNode& root,
                                                                    const HighlightReport& report,
                                                                    const std::set<DevBloatFilter>& filters,
                                                                    const std::set<FileKind>& kinds,
                                                                    bool includeAncestors, std::stop_token stop,
                                                                    Signposter& signposter)
{
    std::optional<SignpostInterval> interval = signposter.beginInterval("Highlight Visible Resolve");
    struct End {
        Signposter& s;
        std::optional<SignpostInterval>& i;
        ~End() { s.endInterval("Highlight Visible Resolve", i); }
    } end{signposter, interval};

    StepPoll gather(stop, 256);
    MatchPaths paths;
    if (!gatherMatchPaths(report, filters, gather, paths)) return {};

    std::set<std::string> ids;
    std::unordered_map<std::string, std::string> idOfPath;
    std::vector<std::pair<const DiskNode*, bool>> stack{{&root, false}};
    StepPoll walk(stop, 128);
    while (!stack.empty()) {
        const auto [node, inherited] = stack.back();
        stack.pop_back();
        if (walk.step()) return {};
        const std::string path(node->path());
        idOfPath.insert_or_assign(path, std::string(node->id()));
        const bool synthetic = node->id().starts_with(syntheticPrefix);
        const bool isMatched = paths.matches.contains(path);
        const bool matched = !synthetic && isMatched;
        bool kindMatch = false;
        if (!kinds.empty() && !synthetic && (!node->children() || node->children()->empty())) {
            kindMatch = kinds.contains(node->fileKind());
        }
        const bool highlighted =
            inherited || isMatched || (includeAncestors && paths.ancestors.contains(path)) || kindMatch;
        if (highlighted) {
            ids.emplace(node->id());
            if (includeAncestors && kindMatch) {
                std::string parent = platform::PathText::deletingLastPathComponent(path);
                while (!parent.empty() && parent != "/") {
                    if (walk.step()) return {};
                    if (const auto it = idOfPath.find(parent); it != idOfPath.end()) ids.insert(it->second);
                    std::string up = platform::PathText::deletingLastPathComponent(parent);
                    if (up == parent) break;
                    parent = std::move(up);
                }
            }
        }
        if (const DiskNode::Children* children = node->children())
            for (auto it = children->rbegin(); it != children->rend(); ++it)
                stack.emplace_back(&*it, inherited || matched);
    }
    return ids;
}

Signposter& ExplorerViewModel::signposter() const
{
    return environment_.signposter ? *environment_.signposter : Signposter::shared();
}

}  // namespace brackwyn
