/*
 * Implements the lookups and orderings behind a highlight pass's results. Categories map to groups
 * by their place in the case order, and a report ranks its categories by bytes once, when it is
 * constructed. Later reads go through stat(), which answers with a shared empty value for a
 * category that has no result. The orderings all break ties in a fixed way, so equal sizes don't
 * change places between runs.
 */
#include "model/HighlightReport.h"

#include <algorithm>

namespace brackwyn {

// ---- HighlightGroup ---------------------------------------------------------

std::string_view rawValue(HighlightGroup group)
{
    switch (group) {
    case HighlightGroup::developer: return "developer";
    case HighlightGroup::cachesAndLogs: return "cachesAndLogs";
    case HighlightGroup::media: return "media";
    case HighlightGroup::documents: return "documents";
    case HighlightGroup::apps: return "apps";
    }
    return "developer";
}

std::optional<HighlightGroup> highlightGroupFromRaw(std::string_view raw)
{
    for (const HighlightGroup group : allHighlightGroups)
        if (rawValue(group) == raw) return group;
    return std::nullopt;
}

std::string_view title(HighlightGroup group)
{
    switch (group) {
    case HighlightGroup::developer: return "Developer";
    case HighlightGroup::cachesAndLogs: return "Caches, Logs & Trash";
    case HighlightGroup::media: return "Photos, Music & Video";
    case HighlightGroup::documents: return "Documents & Downloads";
    case HighlightGroup::apps: return "Apps, Devices & Messages";
    }
    return "";
}

HighlightGroup group(DevBloatFilter filter)
{
    // Built at compile time, one entry per category, so a lookup is a plain array read. The bounds
    // are positions in the case order: index 14 is developer, 15 and 18 are cachesAndLogs, 19 is
    // media, 36 is documents, and 37 onwards keeps the initial apps. Inserting or moving a
    // category shifts these positions, so the bounds must be changed with it.
    static constexpr std::array<HighlightGroup, devBloatFilterCount> table = [] {
        std::array<HighlightGroup, devBloatFilterCount> t{};
        for (int i = 0; i < devBloatFilterCount; ++i) {
            HighlightGroup g = HighlightGroup::apps;
            if (i <= 14) g = HighlightGroup::developer;
            else if (i <= 18) g = HighlightGroup::cachesAndLogs;
            else if (i <= 27) g = HighlightGroup::media;
            else if (i <= 36) g = HighlightGroup::documents;
            t[static_cast<std::size_t>(i)] = g;
        }
        return t;
    }();
    // The index is not range-checked; caseIndex must give a value from 0 to devBloatFilterCount -
    // 1.
    return table[static_cast<std::size_t>(caseIndex(filter))];
}

// ---- Lists of nodes -----------------------------------------------------------

std::string folderFileSummary(std::span<const DiskNode> nodes)
{
    const auto folders =
        static_cast<std::int64_t>(std::count_if(nodes.begin(), nodes.end(), [](const DiskNode& n) { return n.isDirectory(); }));
    // Everything that is not a directory counts as a file, so the two numbers add up to the length
    // of the list.
    const auto files = static_cast<std::int64_t>(nodes.size()) - folders;
    auto part = [](std::int64_t count, std::string_view noun) {
        std::string text = std::to_string(count);
        text += ' ';
        text += noun;
        if (count != 1) text += 's';
        return text;
    };
    if (folders > 0 && files > 0) return part(folders, "folder") + ", " + part(files, "file");
    if (folders > 0) return part(folders, "folder");
    // Also reached with no nodes at all, where both counts are 0 and the text is "0 files".
    return part(files, "file");
}

// ---- HighlightStat ------------------------------------------------------------

const HighlightStat& HighlightStat::empty()
{
    // Created on the first call and kept until the program ends, so callers may hold the
    // reference.
    static const HighlightStat value;
    return value;
}

std::optional<DiskNode> HighlightStat::largestMatch() const
{
    const DiskNode* best = nullptr;
    for (const DiskNode& node : matches)
        if (best == nullptr || node.size() > best->size()) best = &node;
    // Still null only when there are no matches. Above, the strict comparison keeps the earlier of
    // two equal sizes: 5, 9, 9 gives the second node.
    if (best == nullptr) return std::nullopt;
    return *best;
}

std::vector<std::pair<DevBloatFilter, std::int64_t>> HighlightStat::sortedOverlaps() const
{
    std::vector<std::pair<DevBloatFilter, std::int64_t>> list;
    for (const auto& [filter, bytes] : overlaps)
        if (bytes > 0) list.emplace_back(filter, bytes);
    // The map's own order is by category, so it is rearranged here: larger overlaps first, then
    // titles in ascending byte order.
    std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) {
        if (x.second != y.second) return x.second > y.second;
        return title(x.first) < title(y.first);
    });
    return list;
}

// ---- Candidates ---------------------------------------------------------------

const CleanupCandidateAnalysis& CleanupCandidateAnalysis::empty()
{
    static const CleanupCandidateAnalysis value;
    return value;
}

// ---- HighlightReport ------------------------------------------------------------

HighlightReport::HighlightReport(Stats stats, std::int64_t uniqueBytes, std::int64_t uniqueReclaimableBytes,
                                 std::vector<FreeUpCandidate> reviewCandidates, VetoedRoots cleanupVetoedRoots,
                                 CleanupCandidateAnalysis cleanupAnalysis)
    : stats_(std::move(stats)),
      uniqueBytes_(uniqueBytes),
      uniqueReclaimableBytes_(uniqueReclaimableBytes),
      reviewCandidates_(std::move(reviewCandidates)),
      cleanupVetoedRoots_(std::move(cleanupVetoedRoots)),
      cleanupAnalysis_(std::move(cleanupAnalysis))
{
    // The `stats` parameter has been moved from by now, so the body reads the member stats_.
    // Categories are visited in case order, and those with no entry or no bytes are left out.
    for (const DevBloatFilter filter : allDevBloatFilters()) {
        const auto it = stats_.find(filter);
        if (it != stats_.end() && it->second.bytes > 0) found_.push_back(filter);
    }
    // Stability is what keeps equal sizes in case order: A 5, B 9, C 5 becomes B, A, C. A plain
    // sort could swap A and C.
    std::stable_sort(found_.begin(), found_.end(), [this](DevBloatFilter x, DevBloatFilter y) {
        return stat(x).bytes > stat(y).bytes;
    });
}

const HighlightReport& HighlightReport::empty()
{
    static const HighlightReport value;
    return value;
}

// The reference points into this report when the category has an entry, so it must not outlive the
// report; otherwise it is the shared empty stat.
const HighlightStat& HighlightReport::stat(DevBloatFilter filter) const
{
    const auto it = stats_.find(filter);
    return it == stats_.end() ? HighlightStat::empty() : it->second;
}

// ---- HighlightSelection -------------------------------------------------------------

const HighlightSelection& HighlightSelection::empty()
{
    static const HighlightSelection value;
    return value;
}

}  // namespace brackwyn
