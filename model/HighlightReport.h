#pragma once

// The result of one highlight pass over a scan, and the values around it:
// the five headings the highlight categories are listed under, one
// category's result, the items eligible for freeing space, and what the
// switched-on categories cover. All are plain values, copied between the
// indexer's background task, the main thread and the views.

#include "model/CleanupVocabulary.h"
#include "model/DevBloatFilter.h"
#include "model/DiskNode.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brackwyn {

// ---- HighlightGroup ---------------------------------------------------------

// The panel's sections, in this order.
enum class HighlightGroup : std::uint8_t { developer, cachesAndLogs, media, documents, apps };

inline constexpr std::array<HighlightGroup, 5> allHighlightGroups{
    HighlightGroup::developer, HighlightGroup::cachesAndLogs, HighlightGroup::media, HighlightGroup::documents,
    HighlightGroup::apps};

std::string_view rawValue(HighlightGroup group);
inline std::string_view id(HighlightGroup group) { return rawValue(group); }
std::optional<HighlightGroup> highlightGroupFromRaw(std::string_view raw);
// "Developer", "Caches, Logs & Trash", "Photos, Music & Video",
// "Documents & Downloads", "Apps, Devices & Messages".
std::string_view title(HighlightGroup group);

// The group of a category: contiguous runs of the case order (0-14
// developer, 15-18 caches and logs, 19-27 media, 28-36 documents, 37-43 apps).
HighlightGroup group(DevBloatFilter filter);

// ---- Lists of nodes -----------------------------------------------------------

// "2 folders, 1 file", "1 folder", "0 files": folders first when there are
// any, files alone when there are no folders (also for an empty list).
std::string folderFileSummary(std::span<const DiskNode> nodes);

// ---- HighlightStat ------------------------------------------------------------

struct HighlightStat {
    // The items that matched the category, in path order.
    std::vector<DiskNode> matches;
    // Allocated bytes the pass counted for the category.
    std::int64_t bytes = 0;
    // The part of `bytes` counted as reclaimable.
    std::int64_t reclaimableBytes = 0;
    // Bytes in common with each other category; only entries of at least one
    // byte, never the category itself.
    std::map<DevBloatFilter, std::int64_t> overlaps;

    static const HighlightStat& empty();

    // The first of the largest matches; nothing without matches.
    std::optional<DiskNode> largestMatch() const;
    std::string matchSummary() const { return folderFileSummary(matches); }
    // Overlaps above 0 bytes, largest first; equal sizes by display title.
    std::vector<std::pair<DevBloatFilter, std::int64_t>> sortedOverlaps() const;

    friend bool operator==(const HighlightStat&, const HighlightStat&) = default;
};

// ---- Free-up candidates ---------------------------------------------------------

// One item that may be offered for freeing space, with the category that
// proposed it and the metadata that governs it. Identified by its node's
// path.
struct FreeUpCandidate {
    DiskNode node;
    DevBloatFilter category = DevBloatFilter::nodeJS;
    CleanupRuleMetadata metadata;
};

// The candidates of one highlight pass: all of them largest first, and the
// tier-A and tier-B lists that pass the tiers' tests, in the same order.
struct CleanupCandidateAnalysis {
    std::vector<FreeUpCandidate> candidates;
    std::vector<FreeUpCandidate> tierACandidates;
    std::vector<FreeUpCandidate> tierBCandidates;
    std::int64_t tierABytes = 0;
    std::int64_t tierBBytes = 0;

    // No candidates, both sums 0.
    static const CleanupCandidateAnalysis& empty();
};

// ---- HighlightReport ------------------------------------------------------------

using CategoryMask = std::uint64_t;

class HighlightReport {
public:
    using Stats = std::map<DevBloatFilter, HighlightStat>;
    using VetoedRoots = std::unordered_map<std::string, CategoryMask>;

    // The report before any pass has run.
    HighlightReport() = default;
    // Stores the fields unchanged and works out `found`.
    HighlightReport(Stats stats, std::int64_t uniqueBytes, std::int64_t uniqueReclaimableBytes,
                    std::vector<FreeUpCandidate> reviewCandidates, VetoedRoots cleanupVetoedRoots,
                    CleanupCandidateAnalysis cleanupAnalysis);

    static const HighlightReport& empty();

    const Stats& stats() const { return stats_; }
    std::int64_t uniqueBytes() const { return uniqueBytes_; }
    std::int64_t uniqueReclaimableBytes() const { return uniqueReclaimableBytes_; }
    const std::vector<FreeUpCandidate>& reviewCandidates() const { return reviewCandidates_; }
    // Folder path -> the categories whose cleanup is withheld under it.
    const VetoedRoots& cleanupVetoedRoots() const { return cleanupVetoedRoots_; }
    const CleanupCandidateAnalysis& cleanupAnalysis() const { return cleanupAnalysis_; }
    // The categories with bytes, largest first; equal sizes in case order.
    const std::vector<DevBloatFilter>& found() const { return found_; }

    // The stored result of a category, or the empty stat.
    const HighlightStat& stat(DevBloatFilter filter) const;

private:
    Stats stats_;
    std::int64_t uniqueBytes_ = 0;
    std::int64_t uniqueReclaimableBytes_ = 0;
    std::vector<FreeUpCandidate> reviewCandidates_;
    VetoedRoots cleanupVetoedRoots_;
    CleanupCandidateAnalysis cleanupAnalysis_;
    std::vector<DevBloatFilter> found_;
};

// ---- HighlightSelection -------------------------------------------------------------

// What the switched-on categories cover; the explorer fills it.
struct HighlightSelection {
    std::set<DevBloatFilter> filters;
    // Paths of the matched items of those categories.
    std::unordered_set<std::string> matches;
    // Paths of every folder enclosing one of them, "/" included.
    std::unordered_set<std::string> ancestors;
    std::int64_t reclaimableBytes = 0;
    std::int64_t reclaimableCount = 0;
    std::int64_t reviewBytes = 0;
    std::int64_t reviewCount = 0;

    std::int64_t totalBytes() const { return reclaimableBytes + reviewBytes; }

    static const HighlightSelection& empty();

    friend bool operator==(const HighlightSelection&, const HighlightSelection&) = default;
};

}  // namespace brackwyn
