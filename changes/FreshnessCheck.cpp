/*
 * Decides from a saved map's header and the system's present state whether the map can be caught
 * up or needs a full scan, and turns each reason for a full scan into a stable text and a
 * sentence. Both texts come from one table indexed by the reason. The verdict reads nothing from
 * the system itself; only the history lookup touches the disk, and its result is meant to be
 * passed in as the current identity.
 */
#include "changes/FreshnessCheck.h"

#include "platform/ChangeHistory.h"

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <utility>

namespace brackwyn::FreshnessCheck {

namespace {

struct Row {
    FullScanReason reason;
    std::string_view rawValue;
    std::string_view message;
};

// Rows stand in enum order, since rowOf() indexes by the enum's value: periodicSweep is 9 and so
// takes the tenth row. A row out of place would give another reason's texts without any error.
constexpr std::array<Row, fullScanReasonCount> kRows{{
    {FullScanReason::firstScan, "first_scan", "There's no complete scan yet."},
    {FullScanReason::userForced, "user_forced", "A full rescan was requested."},
    {FullScanReason::treeInvalid, "tree_invalid", "The saved map couldn't be read."},
    {FullScanReason::volumeChanged, "volume_changed", "The disk's change history was reset since the last scan."},
    {FullScanReason::scannerUpdated, "scanner_updated", "Brackwyn was updated and now counts some items differently."},
    {FullScanReason::historyUnavailable, "history_unavailable",
     "Brackwyn couldn't check which folders changed since the last scan."},
    {FullScanReason::tooManyChanges, "too_many_changes",
     "A lot changed since the last scan \u2014 more than Brackwyn replays at launch."},
    {FullScanReason::osUpdated, "os_updated", "Linux was updated since the last scan."},
    {FullScanReason::hardLinkConflict, "hard_link_conflict",
     "Some changes since the last scan couldn't be applied exactly."},
    {FullScanReason::periodicSweep, "periodic_sweep", "The last full scan is over 30 days old."},
    {FullScanReason::historyReadTooSlow, "history_read_too_slow",
     "Catching up with the changes since the last scan took too long."},
}};

const Row& rowOf(FullScanReason reason) { return kRows[static_cast<std::size_t>(std::to_underlying(reason))]; }

}  // namespace

std::string_view rawValue(FullScanReason reason) { return rowOf(reason).rawValue; }

// Compares whole texts, case included, so "First_Scan" or an empty text finds nothing.
std::optional<FullScanReason> fullScanReason(std::string_view raw)
{
    for (const Row& row : kRows)
        if (row.rawValue == raw) return row.reason;
    return std::nullopt;
}

std::string message(FullScanReason reason) { return std::string(rowOf(reason).message); }

Decision decide(const TreeFileHeader& header, const std::optional<QUuid>& currentDatabaseUUID,
                std::uint64_t currentEventID, std::string_view currentOSBuild, Date lastScanDate, Date now,
                std::int64_t maxAgeDays)
{
    // Has to come first: the next check dereferences the identity.
    if (!currentDatabaseUUID) return Decision::outdated(FullScanReason::historyUnavailable);
    if (*currentDatabaseUUID != header.fseventsDatabaseUUID) return Decision::outdated(FullScanReason::volumeChanged);
    // An equal event passes: nothing has happened since the map was saved.
    if (currentEventID < header.lastFSEventID) return Decision::outdated(FullScanReason::historyUnavailable);
    if (!header.osBuild.empty() && !currentOSBuild.empty() && header.osBuild != currentOSBuild)
        return Decision::outdated(FullScanReason::osUpdated);
    if (header.scannerVersion != TreeFileFormat::scannerVersion)
        return Decision::outdated(FullScanReason::scannerUpdated);
    const double age = std::chrono::duration<double>(now - lastScanDate).count();
    // With 30 days the limit is 2,592,000 seconds; one second more is outdated.
    if (age > static_cast<double>(maxAgeDays) * 86400.0) return Decision::outdated(FullScanReason::periodicSweep);
    return Decision::fresh();
}

QUuid historyUUIDForRoot(std::string_view rootPath, const QUuid& headerUUID)
{
    const std::string path = rootPath.empty() ? std::string("/") : std::string(rootPath);
    struct stat st {};
    // stat follows links, so a root that is a link gives its target's device.
    if (::stat(path.c_str(), &st) != 0) return headerUUID;
    return platform::ChangeHistory::historyUUID(static_cast<std::uint64_t>(st.st_dev)).value_or(headerUUID);
}

}  // namespace brackwyn::FreshnessCheck
