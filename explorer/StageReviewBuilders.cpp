/*
 * Turns a highlight report into the items a person reviews before removal. One path gathers a
 * whole review at once, sorted by size; the other streams pages category by category and leaves
 * out what preselectable items or other offered matches already cover. The stream first indexes
 * the preselectable paths, then all reviewed matches, and only then emits, since each decision
 * needs both indexes complete. Refusals come from one function built per service, whose answers
 * ReviewMatches remembers. A stop request cuts the work short, and callers must look at the token
 * to tell a partial result from a finished one.
 */
#include "explorer/StageReviewBuilders.h"

#include "platform/AppRoots.h"
#include "platform/FreeUpPlaces.h"
#include "platform/PathText.h"
#include "services/RemovalCapability.h"

#include <algorithm>
#include <unordered_map>

namespace brackwyn::StageReviewBuilders {

namespace {

// No set at all means every category, while an empty set chooses none.
bool chosen(const std::optional<Categories>& categories, DevBloatFilter category)
{
    return !categories || categories->contains(category);
}

// Ends an interval that was begun, however the stream leaves.
struct IntervalGuard {
    Signposter& signposter;
    const char* name;
    std::optional<SignpostInterval> interval;
    IntervalGuard(Signposter& s, const char* n) : signposter(s), name(n), interval(s.beginInterval(n)) {}
    ~IntervalGuard() { signposter.endInterval(name, interval); }
};

}  // namespace

RemovalRefusal removalRefusal(std::shared_ptr<const CleanupServiceProtocol> service)
{
    // The verdicts are taken once, here, and serve every node the returned function is asked
    // about. The captured service pointer keeps the service alive as long as that function.
    return [service, verdict = service->verdicts(), &layout = platform::AppRoots::Layout::running()](
               const DiskNode& node) -> std::optional<std::string> {
        const RemovalCapability capability = RemovalCapability::ofItem(node, verdict, layout);
        // An item that can go to the trash has no refusal; every other kind gives its reason.
        if (capability.kind() == RemovalCapability::Kind::trash) return std::nullopt;
        return capability.reason();
    };
}

CleanupEligibilityEvaluator::OfferCheck offerCheck(std::string_view home,
                                                   std::shared_ptr<const CleanupServiceProtocol> service)
{
    // The disks are examined once, when the check is made, so calling it per node repeats only the
    // lookup and the refusal.
    return [disks = platform::FreeUpPlaces::OfferedDisks::examine(home),
            refusal = removalRefusal(std::move(service))](const DiskNode& node) {
        return disks.holds(node.path()) && !refusal(node);
    };
}

std::vector<DiskNode> preselectableNodes(const HighlightReport& report, const std::optional<Categories>& categories,
                                         const platform::Clock& clock)
{
    std::vector<DiskNode> nodes;
    const PathSet noRunningApps;
    for (const FreeUpCandidate& candidate : report.cleanupAnalysis().tierACandidates)
        if (chosen(categories, candidate.category) &&
            CleanupEligibilityEvaluator::isPreselectable(candidate, noRunningApps, clock))
            nodes.push_back(candidate.node);
    return nodes;
}

// Works like preselectableNodes but can be stopped. A stop gives an empty list, which looks the
// same as no candidates, so the caller must check the token afterwards.
std::vector<DiskNode> safeCandidateNodes(const HighlightReport& report, const std::optional<Categories>& categories,
                                         std::stop_token stop, const platform::Clock& clock)
{
    std::vector<DiskNode> nodes;
    const PathSet noRunningApps;
    const auto& candidates = report.cleanupAnalysis().tierACandidates;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i % 128 == 0 && stop.stop_requested()) return {};
        const FreeUpCandidate& candidate = candidates[i];
        if (chosen(categories, candidate.category) &&
            CleanupEligibilityEvaluator::isPreselectable(candidate, noRunningApps, clock))
            nodes.push_back(candidate.node);
    }
    return nodes;
}

// The set holds views of the nodes' own paths, so the vector must outlive it and stay unchanged.
// When stopped it returns what it has so far, which must not be taken for the full index.
PathViewSet safePathIndex(const std::vector<DiskNode>& nodes, std::stop_token stop)
{
    PathViewSet paths;
    paths.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i % 256 == 0 && stop.stop_requested()) return paths;
        paths.emplace(nodes[i].path());
    }
    return paths;
}

bool hasAncestorPath(std::string_view path, const PathViewSet& paths, std::stop_token stop)
{
    // Answers true when stopped, so that the caller skips the item instead of listing it unchecked
    // against its ancestors.
    if (stop.stop_requested()) return true;
    return CleanupEligibilityEvaluator::hasCandidateAncestor(path, paths);
}

const std::optional<std::string>& ReviewMatches::refusal(const DiskNode& match)
{
    // Each path is asked about once and the answer kept, a missing refusal included, because
    // insideOffered() may come to the same ancestor for many items. With no refusal function
    // nothing is refused.
    const auto known = refusals_.find(match.path());
    if (known != refusals_.end()) return known->second;
    return refusals_.emplace(match.path(), refusal_ ? refusal_(match) : std::nullopt).first->second;
}

bool ReviewMatches::insideOffered(std::string_view path, std::stop_token stop)
{
    if (stop.stop_requested()) return true;
    // Starts at the parent, so a match does not count as inside itself: for /a/b/c it looks up
    // /a/b, then /a.
    std::string_view current = platform::PathText::parentPathView(path);
    while (!current.empty() && current != "/") {
        // A refused ancestor does not count. Its removal would not take the items inside it, so
        // they must still be listed on their own.
        if (const auto match = matches_.find(current); match != matches_.end() && !refusal(*match->second))
            return true;
        const std::string_view up = platform::PathText::parentPathView(current);
        // Ends the walk when a path is its own parent, which would otherwise loop forever.
        if (up == current) break;
        current = up;
    }
    return false;
}

StageReview buildFreeUpReview(QUuid reviewID, const HighlightReport& report, const PathSet& runningAppPaths,
                              std::int64_t purgeableBytes, bool isScanComplete, const platform::Clock& clock)
{
    const auto& candidates = report.cleanupAnalysis().candidates;
    std::vector<StageReview::Item> items;
    for (FreeUpCandidate& c : CleanupEligibilityEvaluator::preselectableCandidates(candidates, runningAppPaths, clock))
        items.emplace_back(std::move(c.node), c.category, c.metadata, true);
    for (FreeUpCandidate& c : CleanupEligibilityEvaluator::eligibleCandidates(candidates, clock))
        items.emplace_back(std::move(c.node), c.category, c.metadata, false);
    // Largest first. The sort is stable, so among equal sizes the checked items, added first, stay
    // ahead of the unchecked ones.
    std::stable_sort(items.begin(), items.end(), [](const StageReview::Item& a, const StageReview::Item& b) {
        return a.node.size() > b.node.size();
    });
    // The review works its totals out from the items.
    return StageReview(reviewID, std::move(items),
                       StageReview::FreeUpSpace{purgeableBytes, isScanComplete, false}, false);
}

void streamStageReview(const HighlightReport& report, const Categories& categories, const PageSink& page,
                       std::stop_token stop, Signposter& signposter, const platform::Clock& clock,
                       RemovalRefusal refusal)
{
    IntervalGuard stream(signposter, "Stage Review Stream");
    if (!refusal) refusal = removalRefusal();

    std::vector<DiskNode> safeNodes;
    {
        IntervalGuard interval(signposter, "Stage Review Safe Candidate Index");
        safeNodes = safeCandidateNodes(report, categories, stop, clock);
    }
    // Needed before going on: a stopped search returned an empty list, and the stream would treat
    // it as nothing preselectable.
    if (stop.stop_requested()) return;

    // The safe categories are staged without a review.
    std::vector<DevBloatFilter> reviewed;
    for (const DevBloatFilter category : allDevBloatFilters())
        if (categories.contains(category) && !cleanupMetadata(category).isSafeReclaimable())
            reviewed.push_back(category);

    // Views into safeNodes, which must stay as it is until the stream ends.
    PathViewSet safePaths;
    {
        IntervalGuard interval(signposter, "Stage Review Safe Path Index");
        safePaths = safePathIndex(safeNodes, stop);
    }
    if (stop.stop_requested()) return;

    // Serves only to size the indexes. It counts a path once per category that matched it, so it
    // can exceed the number of entries.
    std::size_t total = 0;
    for (const DevBloatFilter category : reviewed) total += report.stat(category).matches.size();

    // A path matched by several categories belongs to the first of them.
    // Keyed by views of the report's own paths: the report outlives the stream.
    std::unordered_map<std::string_view, DevBloatFilter> owners;
    ReviewMatches matches(refusal);
    std::size_t visited = 0;
    {
        IntervalGuard interval(signposter, "Stage Review Category Path Index");
        owners.reserve(std::min(total, ownerReserveCap));
        matches.reserve(std::min(total, ownerReserveCap));
        bool stopped = false;
        for (const DevBloatFilter category : reviewed) {
            for (const DiskNode& node : report.stat(category).matches) {
                // The count runs on across categories and into the emitting loop, so many short
                // categories cannot put off the check for a stop.
                if (visited++ % 256 == 0 && stop.stop_requested()) {
                    stopped = true;
                    break;
                }
                // Left out of both indexes, so a protected folder neither owns a path nor hides
                // the matches inside it.
                if (node.isSIPProtected()) continue;
                // Keeps the first entry: a path matched by the first and third reviewed categories
                // is listed under the first, and the emitting loop skips it in the third.
                owners.try_emplace(node.path(), category);
                matches.add(node);
            }
            if (stopped) break;
        }
    }
    if (stop.stop_requested()) return;

    StageReviewFeed::Page buffer;
    buffer.reserve(pageSize);
    for (const DevBloatFilter category : reviewed) {
        const CleanupRuleMetadata metadata = cleanupMetadata(category);
        for (const DiskNode& node : report.stat(category).matches) {
            if (visited++ % 256 == 0 && stop.stop_requested()) return;
            if (node.isSIPProtected()) continue;
            const std::string_view path = node.path();
            if (safePaths.contains(path)) continue;
            const auto owner = owners.find(path);
            if (owner == owners.end() || owner->second != category) continue;
            // Offering the outer folder already covers this item, and listing both would count its
            // size twice.
            if (matches.insideOffered(path, stop)) continue;
            if (hasAncestorPath(path, safePaths, stop)) continue;
            // What this person's removal would not take is listed
            // unchecked, with the removal's reason.
            std::optional<std::string> refused = matches.refusal(node);
            // The cast alone moves nothing: the assignment empties the local reason after
            // emplace_back has read whether there is one.
            buffer.emplace_back(node, category, metadata, !refused).refusal = std::move(refused);
            if (buffer.size() == pageSize) {
                // The buffer is cleared and filled again after the call, so a sink must not keep a
                // reference to it.
                page(buffer, StageReviewPageSummary(buffer));
                buffer.clear();
            }
        }
    }
    // The helpers above answer true once stopped and so drop items; the last, shorter page goes
    // out only when no stop was asked for.
    if (!stop.stop_requested() && !buffer.empty()) page(buffer, StageReviewPageSummary(buffer));
}

}  // namespace brackwyn::StageReviewBuilders
