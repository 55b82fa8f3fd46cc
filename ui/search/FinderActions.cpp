/*
 * Turns a search hit, which is only an index record, into calls on the explorer, the Collector and
 * the window's own callbacks. The factory moves the host into one shared block that its closures
 * capture, and most of them first convert the hit to a disk node through the host's path-safety
 * check. Previews add what the map holds for the same path, while staging and refusal first ask
 * the file system whether the item is still there.
 */
#include "ui/search/FinderActions.h"

#include "collector/CollectorViewModel.h"
#include "explorer/ExplorerViewModel.h"
#include "services/RemovalCapability.h"
#include "ui/inspector/QuickLookTexts.h"

#include <memory>

#include <sys/stat.h>

namespace brackwyn {

FinderActions FinderActions::inert()
{
    const HitAction none = [](const IndexedFile&) {};
    // Filled by position, so the order must follow the struct's members: six hit actions, then
    // staging state, close, refusal and looked-at. The last still returns a real node, since its
    // caller needs a value.
    return {none,
            none,
            none,
            none,
            none,
            none,
            [](const IndexedFile&) { return FinderStagingState::notStaged(); },
            [] {},
            [](const IndexedFile&) { return std::optional<std::string>(); },
            [](const IndexedFile& file) { return file.asDiskNode({}); }};
}

bool opensAsFolder(const IndexedFile& file)
{
    return file.kind() == SearchKind::folder && !DiskNode::isPackageName(file.name());
}

FinderActions makeFinderActions(FinderActionsHost host)
{
    // Copies of the actions share this host and keep it alive, but the explorer and Collector are
    // raw pointers and must outlive every copy.
    auto shared = std::make_shared<FinderActionsHost>(std::move(host));
    const auto node = [shared](const IndexedFile& file) { return file.asDiskNode(shared->pathSafety); };
    // What Quick Look shows of a hit: what the map holds beside it, which a
    // hit does not carry (a folder's file count and largest items).
    const auto mapped = [shared, node](const IndexedFile& file) {
        DiskNode hit = node(file);
        const std::optional<DiskNode> held =
            shared->explorer->scanSession().searchedNode(file.path(), QuickLookTexts::largestItemCount);
        if (!held) return hit;
        hit.setFileCount(held->fileCount()).setAccessedDate(held->accessedDate());
        if (const DiskNode::Children* children = held->children()) hit.setChildren(*children);
        return hit;
    };
    const auto exists = [](const IndexedFile& file) {
        struct stat status {};
        // lstat does not follow links, so a symlink whose target is gone still counts as existing.
        // Any failure, not just a missing file, reads as gone.
        return ::lstat(file.path().c_str(), &status) == 0;
    };
    FinderActions actions;
    actions.close = [shared] {
        if (shared->close) shared->close();
    };
    actions.open = [shared, mapped](const IndexedFile& file) {
        // Closing hands the keyboard focus back, so it comes before the explorer call rather than
        // after it.
        if (shared->close) shared->close();
        if (opensAsFolder(file)) {
            shared->explorer->navigate(file.path());
        } else {
            shared->explorer->quickLook(mapped(file));
        }
    };
    actions.quickLook = [shared, mapped](const IndexedFile& file) { shared->explorer->quickLook(mapped(file)); };
    actions.reveal = [shared, node](const IndexedFile& file) {
        if (shared->nodeActions.reveal) shared->nodeActions.reveal(node(file));
    };
    actions.copyPath = [shared, node](const IndexedFile& file) {
        if (shared->nodeActions.copyPath) shared->nodeActions.copyPath(node(file));
    };
    actions.stage = [shared, node, exists](const IndexedFile& file) {
        // A hit is what the map held when it was scanned: an item deleted
        // since is not handed to the Collector (the preview shows it as
        // protected and offers no Collect).
        if (!exists(file)) return;
        shared->collector->stage({node(file)});
        if (!shared->explorer->isCollectorVisible() && shared->revealCollector) shared->revealCollector();
    };
    actions.refusal = [shared, node, exists](const IndexedFile& file) -> std::optional<std::string> {
        if (!exists(file)) return std::string(RemovalCapability::goneReason);
        return shared->collector->refusalReason(node(file));
    };
    actions.lookedAt = mapped;
    // Goes by path with no existence test, so an item deleted after staging can still be taken
    // out.
    actions.unstage = [shared](const IndexedFile& file) { shared->collector->remove(file.path()); };
    actions.stagingState = [shared, node](const IndexedFile& file) { return shared->collector->containerName(node(file)); };
    return actions;
}

}  // namespace brackwyn
