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

#include <QUuid>

#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brackwyn::StageReviewBuilders {

using PathSet = std::unordered_set<std::string>;
using Categories = std::set<DevBloatFilter>;

// Items per page of the stream.
inline constexpr std::size_t pageSize = static_cast<std::size_t>(StageReviewFeed::pageSize);
// The owner map of the stream reserves at most this many entries.
inline constexpr std::size_t ownerReserveCap = 0x80000;

// The tier-A candidates of the chosen categories (all of them without a
// set, none with an empty one) that are preselectable with no running
// application excluded, in report order.
std::vector<DiskNode> preselectableNodes(const HighlightReport& report, const std::optional<Categories>& categories,
                                         const platform::Clock& clock = platform::Clock::system());
// The same with a poll every 128 candidates; empty once stopped.
std::vector<DiskNode> safeCandidateNodes(const HighlightReport& report, const std::optional<Categories>& categories,
                                         std::stop_token stop,
                                         const platform::Clock& clock = platform::Clock::system());
// Their paths (raw bytes); stopped, the paths gathered so far.
PathSet safePathIndex(const std::vector<DiskNode>& nodes, std::stop_token stop);
// Whether a proper ancestor of `path` (never "/") is in `paths`; a stop
// also answers true, so a stopped caller skips the node.
bool hasAncestorPath(std::string_view path, const PathSet& paths, std::stop_token stop);

// The complete free-up review: the preselectable candidates ticked, then the
// eligible tier-B ones unticked, largest first (a stable sort).
StageReview buildFreeUpReview(QUuid reviewID, const HighlightReport& report, const PathSet& runningAppPaths,
                              std::int64_t purgeableBytes, bool isScanComplete,
                              const platform::Clock& clock = platform::Clock::system());

// Hands each page of a review before adding, with its summary, to `page`,
// which returns once the page was taken (the caller waits for the main
// thread there). The page buffer is reused, so `page` copies what it keeps.
using PageSink = std::function<void(const StageReviewFeed::Page& page, const StageReviewPageSummary& summary)>;
void streamStageReview(const HighlightReport& report, const Categories& categories, const PageSink& page,
                       std::stop_token stop, Signposter& signposter = Signposter::shared(),
                       const platform::Clock& clock = platform::Clock::system());

}  // namespace brackwyn::StageReviewBuilders
