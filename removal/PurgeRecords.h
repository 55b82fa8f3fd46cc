#pragma once

// The values that carry a cleanup between the screens and the guarded
// purge: how confirmed items go (`PurgeMode`), how far a running batch is
// (`PurgeProgress`) and what a batch did, item by item (`PurgeSummary`).
// Every path in them is the item's path exactly as the caller gave it.

#include "removal/PermissionHint.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

enum class PurgeMode { trash, permanent };

inline constexpr std::array<PurgeMode, 2> allPurgeModes{PurgeMode::trash, PurgeMode::permanent};

constexpr std::string_view rawValue(PurgeMode mode) { return mode == PurgeMode::permanent ? "permanent" : "trash"; }
// Exactly "trash" or "permanent"; nothing for any other text ("Trash" too).
std::optional<PurgeMode> purgeModeFromRaw(std::string_view raw);
std::string title(PurgeMode mode);
std::string subtitle(PurgeMode mode);

struct PurgeProgress {
    std::int64_t completed = 0;  // items of the batch already processed
    std::int64_t total = 0;      // items in the batch
    friend bool operator==(const PurgeProgress&, const PurgeProgress&) = default;
};

struct PurgeSummary {
    using PathMap = std::map<std::string, std::string>;
    using PathSet = std::set<std::string>;

    // What removing items for good freed: their sizes, less what hard links
    // elsewhere keep on disk (the run that knows the links sets it).
    std::int64_t bytesReclaimed = 0;
    // Sizes of the items moved to the Trash.
    std::int64_t bytesMovedToTrash = 0;
    // Items removed or moved, in processing order.
    std::vector<std::string> successfulPaths;
    // Each failed item -> one sentence saying why and what became of it.
    PathMap failedPaths;
    // Permissions the person should grant, from the failures.
    std::set<PermissionHint> permissionHints;
    // A moved item -> its path inside the Trash, where known.
    PathMap trashedPaths;
    // Every item moved to the Trash, its place there known or not.
    PathSet trashedItemPaths;
    // The batch stopped early because it was cancelled.
    bool wasCancelled = false;
    // Items the stop left unattempted, in order.
    std::vector<std::string> remainingPaths;
    // Files removed for good that hard links elsewhere keep on disk, and
    // their bytes: why `bytesReclaimed` is less than the removed sizes.
    std::int64_t keptByLinksFiles = 0;
    std::int64_t keptByLinksBytes = 0;

    PurgeSummary() = default;
    // All fields in order but the kept files (none); without
    // `trashedItemPaths` (nothing) they are the keys of `trashedPaths`.
    PurgeSummary(std::int64_t bytesReclaimed, std::int64_t bytesMovedToTrash, std::vector<std::string> successfulPaths,
                 PathMap failedPaths, std::set<PermissionHint> permissionHints, PathMap trashedPaths,
                 std::optional<PathSet> trashedItemPaths, bool wasCancelled, std::vector<std::string> remainingPaths);

    // This summary followed by `other`: sums (stopping at the 64-bit
    // limits), lists one after the other, maps and sets joined with this
    // summary's value kept on a clash, cancelled when either was.
    PurgeSummary merging(const PurgeSummary& other) const;

    // Lists compare in order, maps and sets by content.
    friend bool operator==(const PurgeSummary&, const PurgeSummary&) = default;
};

}  // namespace brackwyn
