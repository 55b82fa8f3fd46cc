/*
 * Translates the assistant's staging requests into calls on the Collector's model, and the model's
 * answers into AdvisorStagingState. Each call asks the model anew, so an answer reflects what is
 * staged at that moment. Paths serve as identifiers throughout: a lookup builds a node whose id is
 * the path, and a removal compares staged ids with it.
 */
#include "ui/advisor/CollectorAdvisorBridge.h"

#include "collector/CollectorViewModel.h"
#include "explorer/ExplorerViewModel.h"
#include "platform/PathText.h"

namespace brackwyn {

CollectorAdvisorBridge::CollectorAdvisorBridge(CollectorViewModel* collector, ExplorerViewModel* explorer,
                                               const platform::Clock& clock)
    : collector_(collector), explorer_(explorer), clock_(clock)
{
}

AdvisorStagingState CollectorAdvisorBridge::stagingState(const std::string& path)
{
    if (!collector_) return AdvisorStagingState::notStaged();
    // A stand-in node for the path: the Collector compares identifiers and
    // paths only.
    const Date now = clock_.now();
    DiskNode placeholder(path, platform::PathText::lastPathComponent(path), path);
    placeholder.setSize(0).setIsDirectory(true).setModifiedDate(now).setAccessedDate(now);
    const FinderStagingState situation = collector_->containerName(placeholder);
    switch (situation.kind) {
    case FinderStagingState::Kind::staged: return AdvisorStagingState::staged();
    case FinderStagingState::Kind::insideStagedFolder:
        return AdvisorStagingState::insideStagedFolder(situation.folderName);
    case FinderStagingState::Kind::notStaged: break;
    }
    return AdvisorStagingState::notStaged();
}

AdvisorStagingState CollectorAdvisorBridge::stage(const ItemFacts& facts)
{
    if (!collector_) return AdvisorStagingState::refused(std::string(unavailableReason));
    if (collector_->insert(facts.asDiskNode(clock_.now()))) return AdvisorStagingState::staged();
    // A false from insert doesn't say why, so the path's state decides the answer. An item inside
    // a staged folder comes back with that folder's name; one that turns out not to be staged at
    // all is reported as refused.
    AdvisorStagingState state = stagingState(facts.path);
    if (std::holds_alternative<AdvisorStagingState::NotStaged>(state.value))
        return AdvisorStagingState::refused(std::string(refusedReason));
    return state;
}

bool CollectorAdvisorBridge::unstage(const std::string& path)
{
    if (!collector_) return false;
    for (const StagedItem& item : collector_->stagedItems())
        if (item.node.id() == path) {
            // Returns straight after the removal, because going on would walk a list that has just
            // changed.
            collector_->remove(path);
            return true;
        }
    return false;
}

void CollectorAdvisorBridge::openCollector()
{
    if (!explorer_ || explorer_->isCollectorVisible()) return;
    explorer_->setIsCollectorVisible(true);
}

int CollectorAdvisorBridge::stagedCount()
{
    return collector_ ? static_cast<int>(collector_->count()) : 0;
}

}  // namespace brackwyn
