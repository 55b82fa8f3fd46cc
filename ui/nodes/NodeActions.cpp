/*
 * Builds the record of callbacks that views call and picks a node's default action. The
 * constructor stores what it is given, then derives a batch-staging fallback from the stored
 * `stage` when no `stageMany` was passed.
 */
#include "ui/nodes/NodeActions.h"

#include "model/RunningAppHold.h"

#include <utility>

namespace brackwyn {

NodeActions::NodeActions(Action select_, Action open_, Action quickLook_, Action showInfo_,
                         Action reveal_, Action copyPath_, Action stage_, Action askAdvisor_,
                         Action explain_, Action moveToTrash_, Action uninstall_,
                         Predicate canUninstall_, Action rescan_,
                         std::function<void()> prepareDrag_, StageMany stageMany_,
                         std::function<bool()> isStaging_)
    : select(std::move(select_)), open(std::move(open_)), quickLook(std::move(quickLook_)),
      showInfo(std::move(showInfo_)), reveal(std::move(reveal_)), copyPath(std::move(copyPath_)),
      stage(std::move(stage_)), askAdvisor(std::move(askAdvisor_)), explain(std::move(explain_)),
      moveToTrash(std::move(moveToTrash_)), uninstall(std::move(uninstall_)),
      canUninstall(std::move(canUninstall_)), rescan(std::move(rescan_)),
      prepareDrag(std::move(prepareDrag_)), stageMany(std::move(stageMany_)),
      isStaging(std::move(isStaging_)) {
    // Tests the member, because the parameter `stageMany_` has already been moved from.
    if (!stageMany) {
        // Captures the stage function itself, not this record, so copies of
        // the record stay independent.
        stageMany = [stage = stage](const NodeProvider& provider) {
            if (!provider) return;
            for (const DiskNode& node : provider()) {
                // An empty `stage` still lets the provider run, but its nodes are dropped.
                if (stage) stage(node);
            }
        };
    }
}

void NodeActions::activate(const DiskNode& node) const {
    // A match settles the branch even when its callback is empty: a synthetic item without
    // `explain` does nothing and never falls through to Quick Look.
    if (RunningAppHold::isSyntheticByIdOrName(node)) {
        if (explain) explain(node);
    } else if (node.isBrowsableFolder()) {
        if (open) open(node);
    } else if (quickLook) {
        quickLook(node);
    }
}

NodeActions NodeActions::inert() {
    auto none = [](const DiskNode&) {};
    // The empty `stageMany` makes the constructor install its fallback, so a batch still runs its
    // provider and hands each node to the no-op `stage`.
    return NodeActions(none, none, none, none, none, none, none, none, none, {}, {}, {}, {},
                       [] {}, {}, [] { return false; });
}

} // namespace brackwyn
