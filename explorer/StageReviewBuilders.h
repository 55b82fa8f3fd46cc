#pragma once

// The item lists of the cleanup review, built from a copy of a highlight
// report: the complete free-up review, the paged stream of a review before
// adding, and the preselectable nodes the highlights panel stages without a
// review. They touch no model state; the free-up review and the stream run
// on a worker, and stop at their cancellation polls (every 128 candidates,
// every 256 nodes) once `stop` is requested.

#include "config/Log.h"
#include "model/DevBloatFilter.h"
#include "model/HighlightReport.h"
#include "model/StageReview.h"
#include "model/StageReviewFeed.h"
#include "platform/Clock.h"
#include "removal/CleanupService.h"
#include "rules/CleanupEligibility.h"

#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brackwyn::StageReviewBuilders {

using PathSet = std::unordered_set<std::string>;
// Views of paths held elsewhere (the nodes they come from must outlive it).
using PathViewSet = std::unordered_set<std::string_view>;
using Categories = std::set<DevBloatFilter>;

// Items per page of the stream.
inline constexpr std::size_t pageSize = static_cast<std::size_t>(StageReviewFeed::pageSize);
// The owner map of the stream reserves at most this many entries.
inline constexpr std::size_t ownerReserveCap = 0x80000;

// Why the running person's own removal would not take a node, in the
// removal's words; nothing when it would. The one rule
// (RemovalCapability::ofItem): its removal capability, the one the
// inspector and search show, is "Trash", with the Collector's staging
// verdict (`service`) as the gate it asks first. So an item that only an
// administrator may remove (another account's, root's), one the Collector
// refuses (~/.cache as a whole, a mount point, a disk image in use, an item
// in a Trash) and one that is gone are refused. Made for the judgements of
// one run on one thread (a pass, a review), off the main thread: it
// examines the items, and reads the system's mounts and disks once.
using RemovalRefusal = std::function<std::optional<std::string>(const DiskNode& node)>;
RemovalRefusal removalRefusal(std::shared_ptr<const CleanupServiceProtocol> service =
                                  std::make_shared<CleanupService>());

// The rule for what the highlights and Free Up offer and count, asked of
// each candidate of a highlight pass: the item lies on a disk Free Up
// offers from (the file systems of "/" and of `home`), and
// `removalRefusal` lets it go.
CleanupEligibilityEvaluator::OfferCheck offerCheck(std::string_view home,
                                                   std::shared_ptr<const CleanupServiceProtocol> service =
                                                       std::make_shared<CleanupService>());

// The tier-A candidates of the chosen categories (all of them without a
// set, none with an empty one) that are preselectable with no running
// application excluded, in report order.
std::vector<DiskNode> preselectableNodes(const HighlightReport& report, const std::optional<Categories>& categories,
                                         const platform::Clock& clock = platform::Clock::system());
// The same with a poll every 128 candidates; empty once stopped.
std::vector<DiskNode> safeCandidateNodes(const HighlightReport& report, const std::optional<Categories>& categories,
                                         std::stop_token stop,
                                         const platform::Clock& clock = platform::Clock::system());
// Their paths (raw bytes, viewed in the nodes); stopped, the paths gathered
// so far.
PathViewSet safePathIndex(const std::vector<DiskNode>& nodes, std::stop_token stop);
// Whether a proper ancestor of `path` (never "/") is in `paths`; a stop
// also answers true, so a stopped caller skips the node.
bool hasAncestorPath(std::string_view path, const PathViewSet& paths, std::stop_token stop);

// The matches of a review's categories, and which of them go with another:
// a match inside one that the removal takes whole is listed and counted
// with that one. A match the removal refuses as a whole (~/Downloads, a
// folder of another account's) covers nothing: what lies in it is judged,
// offered and counted on its own. Both the review's stream and the
// "Stage Selected" figure ask it, so the two always agree. Keyed by views
// of the matches' own paths (the report must outlive it); one thread.
class ReviewMatches {
public:
    explicit ReviewMatches(RemovalRefusal refusal) : refusal_(std::move(refusal)) {}

    // A match; the first given for a path is kept.
    void add(const DiskNode& match) { matches_.try_emplace(match.path(), &match); }
    std::size_t size() const { return matches_.size(); }
    void reserve(std::size_t count) { matches_.reserve(count); }
    template <typename Visit>
    void forEach(Visit&& visit) const
    {
        for (const auto& [path, node] : matches_) visit(*node);
    }
    // Why the removal would not take the match, asked once per path;
    // nothing without a refusal rule.
    const std::optional<std::string>& refusal(const DiskNode& match);
    // Whether `path` lies inside a match the removal takes whole; a stop
    // also answers true.
    bool insideOffered(std::string_view path, std::stop_token stop);

private:
    RemovalRefusal refusal_;
    std::unordered_map<std::string_view, const DiskNode*> matches_;
    std::unordered_map<std::string_view, std::optional<std::string>> refusals_;
};

// The complete free-up review: the preselectable candidates ticked, then the
// eligible tier-B ones unticked, largest first (a stable sort).
StageReview buildFreeUpReview(QUuid reviewID, const HighlightReport& report, const PathSet& runningAppPaths,
                              std::int64_t purgeableBytes, bool isScanComplete,
                              const platform::Clock& clock = platform::Clock::system());

// Hands each page of a review before adding, with its summary, to `page`,
// which returns once the page was taken (the caller waits for the main
// thread there). The page buffer is reused, so `page` copies what it keeps.
using PageSink = std::function<void(const StageReviewFeed::Page& page, const StageReviewPageSummary& summary)>;
// Each item this person's removal would not take (`refusal`; the running
// person's rule when empty) is listed unchecked with the reason.
void streamStageReview(const HighlightReport& report, const Categories& categories, const PageSink& page,
                       std::stop_token stop, Signposter& signposter = Signposter::shared(),
                       const platform::Clock& clock = platform::Clock::system(), RemovalRefusal refusal = {});

}  // namespace brackwyn::StageReviewBuilders
