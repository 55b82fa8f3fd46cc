// Where the canvas is: the displayed map and its folder, the back and
// forward history, and loading the folder's projection from the session
// with the load state the canvas overlay shows.

#include "explorer/ExplorerViewModel.h"

#include "platform/PathText.h"
#include "platform/System.h"
#include "scan/tree/ScanTree.h"

#include <algorithm>

namespace brackwyn {

std::string ExplorerViewModel::homePath() const
{
    return ScanTree::normalizePath(environment_.homePath ? environment_.homePath() : platform::realHomePath());
}

void ExplorerViewModel::navigate(std::string_view path)
{
    const std::string p = ScanTree::normalizePath(path);
    setDestination(SidebarDestination::disk);
    setSelectedNode(std::nullopt);
    setSearchQuery("");
    setActiveLens(SmartLens::all);
    const ScanTarget target = targetForPath(p, false).value_or(displayedTarget_);
    if (!(target == displayedTarget_)) {
        setDisplayedTarget(target);
        setActiveLocation(scanLocationForTarget(target, p, homePath()));
    }
    if (p != currentPath_) {
        pushHistory(NavigationLocation(target, p));
        setCurrentPath(p);
    }
    loadFolder();
}

void ExplorerViewModel::pushHistory(const NavigationLocation& location)
{
    modifyHistory([&](std::vector<NavigationLocation>& history) {
        const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(historyIndex_ + 1, 0));
        if (history.size() > keep) history.erase(history.begin() + static_cast<std::ptrdiff_t>(keep), history.end());
        history.push_back(location);
    });
    setHistoryIndex(static_cast<std::int64_t>(history_.size()) - 1);
}

void ExplorerViewModel::goBack()
{
    if (historyIndex_ < 1) return;
    setHistoryIndex(historyIndex_ - 1);
    goTo(history_[static_cast<std::size_t>(historyIndex_)]);
}

void ExplorerViewModel::goForward()
{
    if (historyIndex_ >= static_cast<std::int64_t>(history_.size()) - 1) return;
    setHistoryIndex(historyIndex_ + 1);
    goTo(history_[static_cast<std::size_t>(historyIndex_)]);
}

void ExplorerViewModel::goTo(const NavigationLocation& location)
{
    // A copy: the entry may live in the history that the steps below change.
    const NavigationLocation place = location;
    setDestination(SidebarDestination::disk);
    setSelectedNode(std::nullopt);
    setDisplayedTarget(place.target());
    setCurrentPath(place.path());
    setActiveLocation(scanLocationForTarget(place.target(), place.path(), homePath()));
    loadFolder();
}

void ExplorerViewModel::resetHistory(std::vector<NavigationLocation> entries)
{
    if (entries.empty()) entries.emplace_back(displayedTarget_, currentPath_);
    const auto index = static_cast<std::int64_t>(entries.size()) - 1;
    setHistory(std::move(entries));
    setHistoryIndex(index);
}

void ExplorerViewModel::selectTarget(const ScanTarget& target, std::string_view path)
{
    const ScanTarget chosen = target;
    // A selection names a node of the map it was made in: once another map
    // (or a new scan of this one) is shown, the inspector and its actions
    // would describe and act on an item that is not on screen.
    setSelectedNode(std::nullopt);
    setDisplayedTarget(chosen);
    const std::string root = ScanTree::normalizePath(displayedRootPath());
    const std::string p = ScanTree::normalizePath(path);
    setCurrentPath(p);
    setSnapshot(std::nullopt);
    std::vector<NavigationLocation> entries{NavigationLocation(chosen, root)};
    if (p != root) entries.emplace_back(chosen, p);
    resetHistory(std::move(entries));
    session_->markAccessed(chosen);
    session_->select(chosen);
    refreshHighlights();
    loadFolder();
}

void ExplorerViewModel::loadFolder()
{
    const ScanTarget target = displayedTarget_;
    const std::string path = currentPath_;
    std::shared_ptr<ScanStore> store = session_->store(target);
    if (!store) {
        cancelTask(slowLoadTask_);
        setLoadState(session_->isRunning(target) ? FolderLoadState::loading : FolderLoadState::noData);
        return;
    }
    // What can be drawn from what is loaded shows no overlay.
    if (!isFolderLoaded(path) && loadState_ != FolderLoadState::loading) setLoadState(FolderLoadState::loading);
    startSlowLoadTimer();
    QPointer<ExplorerViewModel> guard(this);
    session_->requestProjection(target, path, projectionBudget(),
                                [guard, target, path](std::optional<FolderSnapshot> snapshot) {
                                    if (!guard) return false;
                                    return guard->applyFolderSnapshot(std::move(snapshot), target, path);
                                });
}

bool ExplorerViewModel::isFolderLoaded(std::string_view path) const
{
    if (snapshot_ && snapshot_->folderPath == path) return true;
    const std::optional<DiskNode> node = nodeAtPath(diskRoot_, path);
    return node && node->isDirectory() && node->children() && !node->children()->empty();
}

void ExplorerViewModel::startSlowLoadTimer()
{
    TaskHandle handle = startTask(slowLoadTask_);
    QPointer<ExplorerViewModel> guard(this);
    slowLoadTask_->timer = scheduler_.schedule(slowLoadDelay, [guard, cancelled = handle.cancelled] {
        if (!guard || *cancelled) return;
        if (guard->loadState_ == FolderLoadState::loading && guard->session_->projector().isProjecting())
            guard->setLoadState(FolderLoadState::slow);
    });
}

bool ExplorerViewModel::applyFolderSnapshot(std::optional<FolderSnapshot> result, const ScanTarget& target,
                                            const std::string& path)
{
    // The person has moved on.
    if (!(displayedTarget_ == target) || currentPath_ != path) return false;
    cancelTask(slowLoadTask_);
    if (!result) {
        handleMissingFolder(target, path);
        return true;
    }
    if (snapshot_ && showsSameFolder(*snapshot_, *result)) {
        // Nothing on screen changes, so nothing is drawn again; the kinds
        // of the folder follow the map at their own pace all the same.
        computeKindBreakdown(diskRoot_);
    } else {
        DiskNode root = result->root;
        setSnapshot(std::move(result));
        setDiskRoot(std::move(root));
        followSyntheticSelection();
    }
    const DiskNode::Children* children = diskRoot_.children();
    if (children && !children->empty()) {
        setLoadState(FolderLoadState::ready);
    } else if (session_->isRunning(target)) {
        const TargetState* state = session_->states().find(target);
        setLoadState(!state || state->previewPhase != PreviewPhase::preview ? FolderLoadState::notScannedYet
                                                                           : FolderLoadState::loading);
    } else {
        setLoadState(FolderLoadState::empty);
    }
    return true;
}

namespace {

// Two nodes of projections of one folder, and all below them, equal; the
// dates of made-up tiles are when they were made, not what they show.
bool sameNodes(const DiskNode& shown, const DiskNode& next)
{
    if (shown.sharedChildren() == next.sharedChildren() || !shown.children() || !next.children() ||
        shown.children()->size() != next.children()->size()) {
        if (!shown.isSynthetic()) return shown == next;
        DiskNode dated = next;
        dated.setModifiedDate(shown.modifiedDate()).setAccessedDate(shown.accessedDate());
        return shown == dated;
    }
    DiskNode a = shown;
    DiskNode b = next;
    a.setChildren(std::shared_ptr<const DiskNode::Children>());
    b.setChildren(std::shared_ptr<const DiskNode::Children>());
    if (!(a == b)) return false;
    const DiskNode::Children& left = *shown.children();
    const DiskNode::Children& right = *next.children();
    for (std::size_t i = 0; i < left.size(); ++i)
        if (!sameNodes(left[i], right[i])) return false;
    return true;
}

}  // namespace

bool ExplorerViewModel::showsSameFolder(const FolderSnapshot& shown, const FolderSnapshot& next)
{
    return shown.generation == next.generation && shown.folderPath == next.folderPath &&
           shown.pendingPaths == next.pendingPaths && shown.totalBytes == next.totalBytes &&
           shown.fileCount == next.fileCount && shown.directoryCount == next.directoryCount &&
           shown.isStillCounting == next.isStillCounting && sameNodes(shown.root, next.root);
}

void ExplorerViewModel::handleMissingFolder(const ScanTarget& target, const std::string& path)
{
    const TargetState* state = session_->states().find(target);
    if (session_->isRunning(target) && (!state || !state->completeStore)) {
        setLoadState(FolderLoadState::notScannedYet);
        return;
    }
    const std::string root = displayedRootPath();
    if (path != root) {
        if (const std::optional<std::string> parent = parentWithinRoot(path, root)) {
            setCurrentPath(*parent);
            // Back and forward never return to the missing folder.
            if (historyIndex_ >= 0 && historyIndex_ < static_cast<std::int64_t>(history_.size()))
                modifyHistory([&](std::vector<NavigationLocation>& history) {
                    history[static_cast<std::size_t>(historyIndex_)] = NavigationLocation(target, *parent);
                });
            loadFolder();
            return;
        }
    }
    setLoadState(session_->store(target) ? FolderLoadState::empty : FolderLoadState::noData);
}

std::optional<std::string> ExplorerViewModel::parentWithinRoot(std::string_view path, std::string_view root)
{
    const std::string p = ScanTree::normalizePath(path);
    if (p == root) return std::nullopt;
    std::string parent = platform::PathText::deletingLastPathComponent(p);
    parent = ScanTree::normalizePath(parent.empty() ? "/" : parent);
    if (root == "/") return parent;
    return isPathWithin(parent, root) ? parent : std::string(root);
}

bool ExplorerViewModel::covers(const TargetState& state, std::string_view path, bool includeScanning)
{
    const std::shared_ptr<ScanStore>& store =
        state.completeStore ? state.completeStore : (includeScanning ? state.scanningStore : nullptr);
    if (!store || !isPathWithin(path, state.rootPath())) return false;
    // A growing map has mounts not read yet (a disk's graft comes later).
    return store != state.completeStore || readsThrough(*store, path);
}

bool ExplorerViewModel::readsThrough(const ScanStore& store, std::string_view path)
{
    // A folder mounted a second time (a bind mount) is read once, where
    // the scan met it first; where the map met it again it holds an empty
    // mount point. What lies at or below such a mount is not this map's to
    // show: the folder's own map (or a scan of it) shows its contents.
    const std::string root = store.rootPath();
    return store.inspectTree([&](const ScanTree& tree) {
        // The deepest folder of the path the map holds.
        std::string_view held = path;
        std::optional<NodeID> found = tree.nodeID(held, root);
        while (!found && held.size() > root.size()) {
            const std::size_t slash = held.rfind('/');
            if (slash == std::string_view::npos || slash == 0) break;
            held = held.substr(0, slash);
            found = tree.nodeID(held, root);
        }
        if (!found) return true;
        for (NodeID id = *found; id != noneID && id != rootID; id = tree.parent(id))
            if (tree.type(id) == ScanNodeType::mountPoint && tree.firstChild(id) == noneID) return false;
        return true;
    });
}

std::optional<ScanTarget> ExplorerViewModel::targetForPath(std::string_view path, bool includeScanning) const
{
    const ScanTarget thisMac = ScanTarget::thisMac();
    if (const TargetState* state = session_->states().find(thisMac); state && covers(*state, path, includeScanning))
        return thisMac;

    struct Candidate {
        ScanTarget target;
        std::size_t rootLength;
    };
    std::vector<Candidate> candidates;
    for (const auto& [target, state] : session_->states()) {
        if (target == thisMac) continue;
        if (!covers(state, path, includeScanning)) continue;
        candidates.push_back({target, state.rootPath().size()});
    }
    // The most specific map wins; equal lengths keep the session's order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.rootLength > b.rootLength; });
    if (candidates.empty()) return std::nullopt;
    return candidates.front().target;
}

}  // namespace brackwyn
