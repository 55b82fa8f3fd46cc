// What the model does when the map data of any target changes (the
// selection follows the map too), and the values that decide what the
// canvas shows while there is no map to draw: the placeholder folder, the
// current folder's node, the root of the shown map, and the title, message
// and button of the Home / empty state.

#include "explorer/ExplorerViewModel.h"

#include "model/RunningAppHold.h"
#include "platform/PathText.h"
#include "platform/PlatformWords.h"
#include "scan/tree/ScanTree.h"

#include <cerrno>

#include <sys/stat.h>

namespace brackwyn {

using namespace std::chrono_literals;

void ExplorerViewModel::handleDataChange(const ScanTarget& target, TargetDataChange change)
{
    const bool displayed = target == displayedTarget_;
    const bool completedOrRestored = change == TargetDataChange::completed || change == TargetDataChange::restored;

    // Phase 1: highlights, filter, storage and the record of a map.
    if (completedOrRestored) {
        if (displayed) {
            cancelTask(highlightRefreshDebounceTask_);
            highlightRefreshDebounceID_.reset();
            refreshHighlights();
            refreshFilter(0ms);
        }
        setHasCompletedScan(true);
        // Written every time, so the next launch opens the saved map.
        defaults_.setBool(QString::fromLatin1(hasCompletedScanKey), true);
    } else if (change == TargetDataChange::updated) {
        if (displayed) {
            // They follow outside changes at a pace that keeps their cost
            // small beside the map's size: the filter passes over the whole
            // map, the highlights and the kind figures follow what changed.
            scheduleHighlightRefresh(highlightPace_.changed(scheduler_.clock().bootTimeNow()));
            followMapInFilter();
            refreshStorage(5s);
            followSelection(target);
        }
        followQuickLook(target);
    } else if (change == TargetDataChange::removed) {
        if (displayed) {
            // What the person removed leaves every view at once.
            followRemovalInHighlights(target);
            refreshFilter(0ms);
            kindBreakdownAtOnce_ = true;
            refreshStorage(5s);
            followSelection(target);
        }
        followQuickLook(target);
    } else if (change == TargetDataChange::scanEnded) {
        if (displayed && !session_->states().contains(target)) refreshHighlights();
    }

    // Phase 2: the canvas.
    if (!displayed) return;
    if (!completedOrRestored && destination_ != SidebarDestination::disk) return;
    const TargetState* state = session_->states().find(target);
    if (!state) {
        cancelTask(slowLoadTask_);
        setSnapshot(std::nullopt);
        setDiskRoot(placeholderFolderNode(displayedRootPath()));
    }
    if (state && session_->isRunning(target) && state->previewPhase == PreviewPhase::background &&
        (change == TargetDataChange::preview || change == TargetDataChange::restored ||
         change == TargetDataChange::updated || change == TargetDataChange::removed))
        return;
    loadFolder();
}

namespace {

// Where the map puts an item now: its node, or none and whether the item is
// gone from disk too. Nothing when the map does not reach the path. Read
// on a worker.
struct MapPlace {
    std::optional<DiskNode> now;
    bool gone = false;
};

std::optional<MapPlace> placeInMap(ScanStore& store, const std::string& path)
{
    const std::string root = store.rootPath();
    const bool inMap = root == "/" || path == root ||
                       (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
    if (!inMap) return std::nullopt;
    MapPlace place;
    place.now = store.inspectTree([&](const ScanTree& tree) -> std::optional<DiskNode> {
        const std::optional<NodeID> id = tree.nodeID(path, root);
        if (!id || !tree.isLive(*id)) return std::nullopt;
        return tree.diskNode(*id, root, 0, 0);
    });
    // The map may not have learned of an item that appeared since: only
    // what is gone from disk too stops being shown.
    struct stat status {};
    place.gone = !place.now && ::lstat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
    return place;
}

// `shown` with the map's figures; what it knew beyond them (its rules'
// flags, its loaded children) stays.
DiskNode withMapFigures(DiskNode shown, const DiskNode& now)
{
    shown.setSize(now.size())
        .setIsDirectory(now.isDirectory())
        .setIsSnapshot(now.isSnapshot())
        .setModifiedDate(now.modifiedDate())
        .setAccessedDate(now.accessedDate());
    shown.setFileCount(now.fileCount());
    return shown;
}

const DiskNode* nodeWithID(const DiskNode& node, std::string_view id)
{
    if (node.id() == id) return &node;
    if (const DiskNode::Children* children = node.children())
        for (const DiskNode& child : *children)
            if (const DiskNode* found = nodeWithID(child, id)) return found;
    return nullptr;
}

}  // namespace

void ExplorerViewModel::followSelection(const ScanTarget& target)
{
    if (!selectedNode_ || destination_ != SidebarDestination::disk) return;
    // A tile of the map (hidden space, folded small items) is no item on
    // disk, and the path of a folded tile is its folder's: it follows the
    // map's new projection instead.
    if (RunningAppHold::isSyntheticByIdOrName(*selectedNode_)) return;
    followInMap(target, std::string(selectedNode_->path()), &ExplorerViewModel::settleSelection);
}

void ExplorerViewModel::followInMap(const ScanTarget& target, std::string path, Settle settle)
{
    std::shared_ptr<ScanStore> store = session_->store(target);
    if (!store || !path.starts_with('/')) return;
    QPointer<ExplorerViewModel> guard(this);
    pool_->start([guard, store = std::move(store), path = std::move(path), settle]() mutable {
        std::optional<MapPlace> place = placeInMap(*store, path);
        if (!place) return;
        platform::postToObject(guard, [path = std::move(path), place = std::move(*place),
                                       settle](ExplorerViewModel& model) { (model.*settle)(path, place.now, place.gone); });
    });
}

void ExplorerViewModel::settleSelection(const std::string& path, const std::optional<DiskNode>& now, bool gone)
{
    // Another item was selected meanwhile.
    if (!selectedNode_ || selectedNode_->path() != path) return;
    if (!now) {
        if (gone) setSelectedNode(std::nullopt);
        return;
    }
    setSelectedNode(withMapFigures(*selectedNode_, *now));
}

void ExplorerViewModel::followSyntheticSelection()
{
    if (!selectedNode_ || !RunningAppHold::isSyntheticByIdOrName(*selectedNode_)) return;
    if (const DiskNode* now = nodeWithID(diskRoot_, selectedNode_->id())) setSelectedNode(*now);
}

void ExplorerViewModel::followQuickLook(const ScanTarget& target)
{
    if (!isQuickLookPresented_ || !quickLookNode_ || RunningAppHold::isSyntheticByIdOrName(*quickLookNode_)) return;
    followInMap(target, std::string(quickLookNode_->path()), &ExplorerViewModel::settleQuickLook);
}

void ExplorerViewModel::settleQuickLook(const std::string& path, const std::optional<DiskNode>& now, bool gone)
{
    if (!isQuickLookPresented_ || !quickLookNode_ || quickLookNode_->path() != path) return;
    if (!now) {
        // Nothing is left to look at, or to collect.
        if (gone) setIsQuickLookPresented(false);
        return;
    }
    setQuickLookNode(withMapFigures(*quickLookNode_, *now));
}

std::string ExplorerViewModel::displayedRootPath() const
{
    if (const TargetState* state = session_->states().find(displayedTarget_)) return state->rootPath();
    return displayedTarget_.path();
}

DiskNode ExplorerViewModel::placeholderFolderNode(std::string_view path) const
{
    const std::string p = ScanTree::normalizePath(path);
    const std::string name =
        p == "/" ? std::string(platform::PlatformWords::rootVolumeName) : platform::PathText::lastPathComponent(p);
    return emptyFolderNode(p, name, StorageCategory::other, now());
}

DiskNode ExplorerViewModel::currentFolderNode() const
{
    if (snapshot_ && snapshot_->folderPath == currentPath_) return snapshot_->root;
    if (std::optional<DiskNode> node = nodeAtPath(diskRoot_, currentPath_); node && node->isDirectory())
        return std::move(*node);
    return placeholderFolderNode(currentPath_);
}

bool ExplorerViewModel::isRestoringSavedMap() const
{
    // Only while a saved map is really being opened: a session whose scans
    // saved no map (a folder's are not saved) has nothing to wait for.
    const ScanTarget thisMac = ScanTarget::thisMac();
    return launchCoordinator_->state().is<LaunchCoordinator::LaunchState::Restoring>() && displayedTarget_ == thisMac &&
           !session_->states().contains(thisMac) && !session_->isRunning(thisMac) && session_->persistence() &&
           session_->persistence()->hasSavedTree();
}

bool ExplorerViewModel::needsScanForDisplayedTarget() const
{
    return !isRestoringSavedMap() && !session_->states().contains(displayedTarget_) &&
           !session_->isRunning(displayedTarget_);
}

std::string ExplorerViewModel::homeTitle() const
{
    const bool thisMac = displayedTarget_ == ScanTarget::thisMac();
    const std::string computer(platform::PlatformWords::thisComputer);
    if (requiresThisMacScanForHome_) return "Scan " + computer + " to View Home";
    if (session_->interruptedFirstScan()) return "Your last scan didn't finish";
    if (thisMac && launchCoordinator_->state().is<LaunchCoordinator::LaunchState::CouldNotOpen>())
        return "Couldn't open your last scan";
    if (!hasCompletedScan_) return "Welcome to Brackwyn";
    if (thisMac) return "Scan " + computer;
    return "Scan \u201C" + displayedTarget_.displayName() + "\u201D";
}

std::optional<std::string> ExplorerViewModel::homeMessage() const
{
    if (requiresThisMacScanForHome_)
        return "Scan " + std::string(platform::PlatformWords::thisComputer) +
               " to build a complete map. Home will open from that scan.";
    if (displayedTarget_ == ScanTarget::thisMac() &&
        launchCoordinator_->state().is<LaunchCoordinator::LaunchState::CouldNotOpen>())
        return "The saved map couldn't be opened, so it was set aside (nothing was deleted). Scan Now to rebuild it.";
    return std::nullopt;
}

std::string ExplorerViewModel::homeButtonTitle() const
{
    if (requiresThisMacScanForHome_) return "Scan " + std::string(platform::PlatformWords::thisComputer);
    return "Scan Now";
}

}  // namespace brackwyn
