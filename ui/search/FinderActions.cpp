#include "ui/search/FinderActions.h"

#include "collector/CollectorViewModel.h"
#include "explorer/ExplorerViewModel.h"

#include <memory>

#include <sys/stat.h>

namespace brackwyn {

FinderActions FinderActions::inert()
{
    const HitAction none = [](const IndexedFile&) {};
    return {none, none, none, none, none, none, [](const IndexedFile&) { return FinderStagingState::notStaged(); },
            [] {}};
}

bool opensAsFolder(const IndexedFile& file)
{
    return file.kind() == SearchKind::folder && !DiskNode::isPackageName(file.name());
}

FinderActions makeFinderActions(FinderActionsHost host)
{
    auto shared = std::make_shared<FinderActionsHost>(std::move(host));
    const auto node = [shared](const IndexedFile& file) { return file.asDiskNode(shared->pathSafety); };
    FinderActions actions;
    actions.close = [shared] {
        if (shared->close) shared->close();
    };
    actions.open = [shared, node](const IndexedFile& file) {
        if (shared->close) shared->close();
        if (opensAsFolder(file)) {
            shared->explorer->navigate(file.path());
        } else {
            shared->explorer->quickLook(node(file));
        }
    };
    actions.quickLook = [shared, node](const IndexedFile& file) { shared->explorer->quickLook(node(file)); };
    actions.reveal = [shared, node](const IndexedFile& file) {
        if (shared->nodeActions.reveal) shared->nodeActions.reveal(node(file));
    };
    actions.copyPath = [shared, node](const IndexedFile& file) {
        if (shared->nodeActions.copyPath) shared->nodeActions.copyPath(node(file));
    };
    actions.stage = [shared, node](const IndexedFile& file) {
        // A hit is what the map held when it was scanned: an item deleted
        // since is not handed to the Collector (the preview shows it as
        // protected and offers no Collect).
        struct stat status {};
        if (::lstat(file.path().c_str(), &status) != 0) return;
        shared->collector->stage({node(file)});
        if (!shared->explorer->isCollectorVisible() && shared->revealCollector) shared->revealCollector();
    };
    actions.unstage = [shared](const IndexedFile& file) { shared->collector->remove(file.path()); };
    actions.stagingState = [shared, node](const IndexedFile& file) { return shared->collector->containerName(node(file)); };
    return actions;
}

}  // namespace brackwyn
