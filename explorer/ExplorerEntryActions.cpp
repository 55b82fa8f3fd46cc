// The small actions through which a person moves around the window and
// opens things, the path from the map's root to the current folder, the
// enabling of Back, Forward and Enclosing Folder, and the Full Disk Access
// banner.

#include "explorer/ExplorerViewModel.h"

#include "scan/tree/ScanTree.h"

namespace brackwyn {

namespace {

bool isSynthetic(const DiskNode& node)
{
    // A match on either the identifier or the name is enough; quickLook uses this to send such
    // nodes to their own detail view.
    return node.id().starts_with(ExplorerViewModel::syntheticPrefix) ||
           node.name().starts_with(ExplorerViewModel::syntheticPrefix);
}

}  // namespace

void ExplorerViewModel::open(const DiskNode& node)
{
    // Anything that cannot be entered is previewed instead, leaving destination, history, search
    // and lens as they are.
    if (!node.isBrowsableFolder()) {
        quickLook(node);
        return;
    }
    // A node is always entered inside the map on display.
    setDestination(SidebarDestination::disk);
    setSelectedNode(std::nullopt);
    setSearchQuery("");
    setActiveLens(SmartLens::all);
    const NavigationLocation location(displayedTarget_, node.path());
    // Opening the folder already on display adds no second history entry, so Back does not lead to
    // the same place.
    if (location.path() != currentPath_) {
        pushHistory(location);
        setCurrentPath(location.path());
    }
    // Runs even when the path is unchanged, since the destination, search or lens may have just
    // been reset.
    loadFolder();
}

void ExplorerViewModel::quickLook(const DiskNode& node)
{
    if (isSynthetic(node)) {
        openSyntheticDetail(node);
        return;
    }
    // The node is set before the preview is presented, so it never appears with the previous item.
    setQuickLookNode(node);
    setIsQuickLookPresented(true);
}

void ExplorerViewModel::showInfo(const DiskNode& node)
{
    // The selection and tab are in place before the inspector becomes visible; askAdvisor keeps
    // the same order.
    setSelectedNode(node);
    setInspectorTab(InspectorTab::info);
    setIsInspectorVisible(true);
}

void ExplorerViewModel::askAdvisor(const DiskNode& node)
{
    setSelectedNode(node);
    setInspectorTab(InspectorTab::advisor);
    setIsInspectorVisible(true);
}

void ExplorerViewModel::showApplications()
{
    // Returning early keeps the selection when this screen is already showing.
    if (destination_ == SidebarDestination::applications) return;
    setDestination(SidebarDestination::applications);
    setSelectedNode(std::nullopt);
}

void ExplorerViewModel::showMap()
{
    if (destination_ == SidebarDestination::disk) return;
    setDestination(SidebarDestination::disk);
    // The selection followed the Applications screen's apps.
    setSelectedNode(std::nullopt);
}

void ExplorerViewModel::chooseFolderToScan()
{
    if (!folderPanel_) return;
    // The panel may answer after the model is gone; the QPointer is null by then and the answer is
    // dropped.
    QPointer<ExplorerViewModel> guard(this);
    folderPanel_([guard](bool accepted, std::optional<std::string> path) {
        if (guard) guard->handleFolderPanelResult(accepted, std::move(path));
    });
}

void ExplorerViewModel::openHome()
{
    openLocation(ScanLocation::home());
}

std::vector<DiskNode> ExplorerViewModel::breadcrumbNodes() const
{
    const std::string root = ScanTree::normalizePath(displayedRootPath());
    const std::string current = ScanTree::normalizePath(currentPath_);
    const DiskNode currentNode = currentFolderNode();
    // A folder outside the displayed map has no path from its root, so it stands alone and has no
    // enclosing folder to go to.
    if (!isPathWithin(current, root)) return {currentNode};

    std::vector<DiskNode> nodes;
    // Each step gets a node: the current folder's own, else one found in the loaded tree, else a
    // placeholder.
    auto add = [&](const std::string& path) {
        if (path == current) {
            nodes.push_back(currentNode);
        } else if (std::optional<DiskNode> node = nodeAtPath(diskRoot_, path)) {
            nodes.push_back(std::move(*node));
        } else {
            nodes.push_back(placeholderFolderNode(path));
        }
    };
    std::string path = root;
    add(path);
    if (current == root) return nodes;
    // Skips the root and the slash after it. For root "/data" and current "/data/a/b" the skip is
    // 6 and the rest is "a/b", giving "/data", "/data/a" and "/data/a/b". Root "/" already ends in
    // its slash, hence 1.
    const std::size_t skip = root == "/" ? 1 : root.size() + 1;
    std::string_view rest = std::string_view(current).substr(std::min(skip, current.size()));
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (piece.empty()) continue;
        // Joining onto "/" with another slash would give "//a", which would match neither
        // `current` nor a node's path.
        if (path == "/")
            path = "/" + std::string(piece);
        else
            path += "/" + std::string(piece);
        add(path);
    }
    return nodes;
}

bool ExplorerViewModel::canGoToEnclosingFolder() const
{
    return breadcrumbNodes().size() > 1;
}

void ExplorerViewModel::goToEnclosingFolder()
{
    const std::vector<DiskNode> nodes = breadcrumbNodes();
    // Guards the index below, which would wrap around for fewer than two nodes. The last node is
    // the current folder, so the one before it is its parent.
    if (nodes.size() < 2) return;
    open(nodes[nodes.size() - 2]);
}

bool ExplorerViewModel::canGoBack() const
{
    return historyIndex_ > 0;
}

bool ExplorerViewModel::canGoForward() const
{
    // The size is made signed before subtracting: an empty history gives -1, where an unsigned
    // size would wrap to a huge number and enable Forward.
    return historyIndex_ < static_cast<std::int64_t>(history_.size()) - 1;
}

bool ExplorerViewModel::showsFullDiskAccessBanner() const
{
    // Only a map that left folders out for lack of permission says so.
    return !isFullDiskAccessBannerDismissed_ && fullDiskAccessStatus() == PermissionStatus::denied &&
           fullDiskAccessSkippedCount() > 0;
}

void ExplorerViewModel::dismissFullDiskAccessBanner()
{
    // Once set, this flag hides the banner whatever the permission status and the skipped count
    // say.
    setIsFullDiskAccessBannerDismissed(true);
}

}  // namespace brackwyn
