// Map summaries: the summary of a map patched or restored without a scan,
// the placeholder identifier, and the identity of a device's change
// history. None of them touches the session's state.

#include "platform/ChangeHistory.h"
#include "platform/Uuid.h"
#include "scan/tree/PathAlias.h"
#include "services/VolumeService.h"
#include "session/ScanSession.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace brackwyn {

const QUuid& ScanSession::placeholderVolumeUUID()
{
    static const QUuid uuid(QStringLiteral("00000000-0000-0000-0000-000000000001"));
    return uuid;
}

ScanSummary ScanSession::buildSummary(const std::shared_ptr<ScanStore>& store, const ScanTarget& target,
                                      std::uint64_t eventID, Date date)
{
    const std::string storedRootPath = store->rootPath();
    const std::string rootPath = PathAlias::normalize(storedRootPath);
    const Date now = std::chrono::system_clock::now();

    ScanSummary summary;
    summary.target = target;
    summary.store = store;
    // Everything read here the tree keeps at hand (the root's own figures,
    // the counts it keeps as rows are written): no copy of the map, no
    // pass over it, however large it is.
    store->inspectTree([&](const ScanTree& tree) {
        const bool hasRoot = !tree.isEmpty() && tree.type(rootID) != ScanNodeType::removed;
        if (hasRoot) {
            std::string name = tree.name(rootID).value_or(std::string());
            if (name.empty()) name = TreeProjector::rootDisplayName(rootPath);
            ProjectionBudget budget;
            budget.maxNodes = 1;
            budget.maxDepth = 0;
            budget.minFraction = 0;
            budget.maxChildrenPerFolder = 500;
            std::int64_t remaining = budget.maxNodes - 1;
            std::set<std::string> stillCounting;
            if (tree.outstanding(rootID) > 0) stillCounting.insert(rootPath);
            summary.rootNode =
                TreeProjector::expand(rootID, name, rootPath, tree, budget, remaining, stillCounting, now);
        } else {
            summary.rootNode = rootNodeWithoutTree(storedRootPath, target.displayName(), 0, now);
        }
        if (!tree.isEmpty()) {
            summary.totalBytes = tree.total(rootID);
            summary.fileCount = tree.fileCount(rootID);
        }
        summary.directoryCount =
            std::max<std::int64_t>(tree.nodeCount() - tree.tombstoneCount() - summary.fileCount, 0);
        // The map's own marks tell refusals from failed reads, also for a
        // map opened from its file, which keeps no list of what its scan
        // skipped.
        summary.refusedCount = tree.unreadableMarks().refused;
        summary.datalessCount = tree.datalessCount();
    });
    summary.unreadableCount = 0;
    summary.eventID = eventID;
    summary.elapsedSeconds = 0;
    summary.timestamp = date;
    summary.coverage.reset();
    return summary;
}

DiskNode ScanSession::rootNodeWithoutTree(const std::string& path, const std::string& name, std::int64_t size,
                                         Date now)
{
    DiskNode node(path, name, path);
    node.setSize(size)
        .setSizeIsKnown(true)
        .setCategory(StorageCategory::system)
        .setIsDirectory(true)
        .setModifiedDate(now)
        .setAccessedDate(now)
        .setIsSafeToDelete(false)
        .setIsSIPProtected(false)
        .setFileCount(std::nullopt)
        .setChildren(std::optional<DiskNode::Children>());
    return node;
}

QUuid ScanSession::fseventsDatabaseUUID(const std::string& path)
{
    return fseventsDatabaseUUID(path, VolumeProbe::cachedStartupVolumeUUID());
}

QUuid ScanSession::fseventsDatabaseUUID(const std::string& path, const std::optional<std::string>& startupVolumeUUID)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (const auto history = platform::ChangeHistory::historyUUID(static_cast<std::uint64_t>(status.st_dev)))
            return *history;
    }
    if (startupVolumeUUID) {
        if (const auto parsed = platform::Uuid::parse(*startupVolumeUUID)) return *parsed;
    }
    return placeholderVolumeUUID();
}

}  // namespace brackwyn
