#pragma once

// Labels one scan with the highlight categories in a single pass over its
// tree and builds the highlight report: for each category the matched items
// with their sizes and overlaps with other categories, all matched bytes
// counted once, the folders whose cleanup is withheld because they hold the
// person's own files, review candidates for stale incomplete downloads, and
// the free-up candidate analysis.
//
// Only nodes whose name or extension some rule lists (or large files) get a
// decoded name and a matcher call. A category an ancestor matched is not
// matched again below it: an item counts once per category, at its
// outermost match. A Trash folder is not entered: what it holds is the
// Trash row's alone. The walk itself is KeptHighlightReport's, which also
// keeps a report up as its map changes.

#include "model/DiskNode.h"
#include "model/HighlightReport.h"
#include "model/StorageCategory.h"
#include "platform/Clock.h"
#include "rules/CleanupEligibility.h"
#include "rules/FoldedNameHash.h"
#include "rules/HighlightMatcher.h"
#include "rules/HighlightRule.h"
#include "scan/tree/ScanTree.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brackwyn {

// The accumulators of one walk.
struct HighlightTally {
    static constexpr int categories = devBloatFilterCount;

    // Per category, the items that newly matched it, in path order.
    std::array<std::vector<DiskNode>, categories> matches;
    std::array<std::int64_t, categories> bytes{};
    std::array<std::int64_t, categories> reclaimableBytes{};
    // Row c, column d: bytes of items newly matched by c that an ancestor had
    // matched with d, or that newly matched d as well (then only for d > c).
    std::vector<std::int64_t> overlapMatrix = std::vector<std::int64_t>(categories * categories, 0);
    std::int64_t uniqueBytes = 0;
    std::vector<FreeUpCandidate> reviewCandidates;

    std::int64_t& overlap(int row, int column) { return overlapMatrix[static_cast<std::size_t>(row * categories + column)]; }
    std::int64_t overlap(int row, int column) const
    {
        return overlapMatrix[static_cast<std::size_t>(row * categories + column)];
    }
};

namespace HighlightIndexer {

// Tables built once.
const FoldedHashSet& personalExtensionHashes();     // 86 extensions of the person's own files
const FoldedHashSet& buildOutputExtensionHashes();  // 45 extensions of generated files
const FoldedHashSet& incompleteDownloadExtensionHashes();
// Top-level folders of "/" the walk never enters: the system's own places
// ("system", "usr", "bin", "sbin", "cores", "dev", "private", "volumes") and
// Linux's ("proc", "sys", "run", "boot", "etc", "lib", "lib32", "lib64",
// "libx32", "snap", "var", "root"), which the removal gate refuses anyway.
const std::unordered_set<std::string>& systemRootNames();
// Categories whose matches are withheld where personal content lies below.
CategoryMask vetoCategoryMask();
// Categories whose metadata is safe-reclaimable.
CategoryMask safeReclaimableMask();

// The storage category of the lowest category bit of a mask.
StorageCategory storageCategory(CategoryMask mask);

// Labels the tree and lists each category's matches in path order.
// `tree` belongs to the caller and does not change during
// the call; `rootPath` is the path of its root node. An empty tree or a stop
// requested at any poll (every 128 nodes, after the walk, inside the
// candidate analysis) gives the empty report, never a partial one. `places`
// are where no candidate is made (the person's own files, the system's);
// `canOffer` is asked of each candidate the analysis would keep.
HighlightReport buildReport(const ScanTree& tree, std::string_view rootPath,
                            const HighlightRuleIndex& index = HighlightRule::loadIndex(),
                            std::stop_token stop = {}, const platform::Clock& clock = platform::Clock::system(),
                            const CleanupEligibilityEvaluator::Places& places =
                                CleanupEligibilityEvaluator::Places::running(),
                            const CleanupEligibilityEvaluator::OfferCheck& canOffer = {});

// The report of a finished walk; nothing when the candidate analysis was
// cancelled.
std::optional<HighlightReport> assembleReport(HighlightTally tally, HighlightReport::VetoedRoots vetoedRoots,
                                              const std::function<bool()>& isCancelled = {},
                                              const platform::Clock& clock = platform::Clock::system(),
                                              const CleanupEligibilityEvaluator::Places& places =
                                                  CleanupEligibilityEvaluator::Places::running(),
                                              const CleanupEligibilityEvaluator::OfferCheck& canOffer = {});

}  // namespace HighlightIndexer

}  // namespace brackwyn
