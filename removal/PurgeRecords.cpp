/*
 * Converts purge modes to and from text, and builds and joins the summaries of what batches did.
 * Joining leaves both inputs unchanged and returns a new summary, so the results of several runs
 * can be folded together one after another.
 */
#include "removal/PurgeRecords.h"

#include "platform/Saturating.h"

namespace brackwyn {

std::optional<PurgeMode> purgeModeFromRaw(std::string_view raw)
{
    // Only modes listed in allPurgeModes can be found here, so a new mode must be added to that
    // array and given its own text in rawValue.
    for (const PurgeMode mode : allPurgeModes)
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

std::string title(PurgeMode mode) { return mode == PurgeMode::permanent ? "Direct Purge" : "Move to Trash"; }

std::string subtitle(PurgeMode mode)
{
    return mode == PurgeMode::permanent ? "Reclaims disk blocks immediately"
                                        : "Safely recoverable from the Trash";
}

PurgeSummary::PurgeSummary(std::int64_t bytesReclaimed_, std::int64_t bytesMovedToTrash_,
                           std::vector<std::string> successfulPaths_, PathMap failedPaths_,
                           std::set<PermissionHint> permissionHints_, PathMap trashedPaths_,
                           std::optional<PathSet> trashedItemPaths_, bool wasCancelled_,
                           std::vector<std::string> remainingPaths_)
    : bytesReclaimed(bytesReclaimed_),
      bytesMovedToTrash(bytesMovedToTrash_),
      successfulPaths(std::move(successfulPaths_)),
      failedPaths(std::move(failedPaths_)),
      permissionHints(std::move(permissionHints_)),
      trashedPaths(std::move(trashedPaths_)),
      wasCancelled(wasCancelled_),
      remainingPaths(std::move(remainingPaths_))
{
    // A set that is given but empty is kept empty, even when trashedPaths has entries; only an
    // absent one is derived from the keys.
    if (trashedItemPaths_) {
        trashedItemPaths = std::move(*trashedItemPaths_);
    } else {
        // Reads the member, because the parameter trashedPaths_ has already been moved from.
        for (const auto& [path, inTrash] : trashedPaths) trashedItemPaths.insert(path);
    }
}

PurgeSummary PurgeSummary::merging(const PurgeSummary& other) const
{
    // Starting from a copy means the inserts below never read from the container they grow, even
    // when a summary is merged with itself.
    PurgeSummary merged = *this;
    merged.bytesReclaimed = platform::saturatingAdd(bytesReclaimed, other.bytesReclaimed);
    merged.bytesMovedToTrash = platform::saturatingAdd(bytesMovedToTrash, other.bytesMovedToTrash);
    // Nothing is deduplicated or reconciled: a path in both lists appears twice, and one that
    // failed here but succeeded in `other` stays in both records.
    merged.successfulPaths.insert(merged.successfulPaths.end(), other.successfulPaths.begin(),
                                  other.successfulPaths.end());
    merged.remainingPaths.insert(merged.remainingPaths.end(), other.remainingPaths.begin(), other.remainingPaths.end());
    // insert() keeps the entry already present: this summary's value wins.
    merged.failedPaths.insert(other.failedPaths.begin(), other.failedPaths.end());
    merged.trashedPaths.insert(other.trashedPaths.begin(), other.trashedPaths.end());
    merged.permissionHints.insert(other.permissionHints.begin(), other.permissionHints.end());
    merged.trashedItemPaths.insert(other.trashedItemPaths.begin(), other.trashedItemPaths.end());
    merged.wasCancelled = wasCancelled || other.wasCancelled;
    merged.keptByLinksFiles = platform::saturatingAdd(keptByLinksFiles, other.keptByLinksFiles);
    merged.keptByLinksBytes = platform::saturatingAdd(keptByLinksBytes, other.keptByLinksBytes);
    return merged;
}

}  // namespace brackwyn
