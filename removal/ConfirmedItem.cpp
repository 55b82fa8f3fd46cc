/*
 * Turns staged items or bare nodes into the removal's list by moving them in order; only the
 * staged form can hand on a confirmed identity.
 */
#include "removal/ConfirmedItem.h"

namespace brackwyn {

ConfirmedItems confirmedItems(std::vector<StagedItem> staged)
{
    ConfirmedItems items;
    items.reserve(staged.size());
    for (StagedItem& item : staged) items.emplace_back(std::move(item));
    return items;
}

ConfirmedItems confirmedItems(std::vector<DiskNode> nodes)
{
    ConfirmedItems items;
    items.reserve(nodes.size());
    for (DiskNode& node : nodes) items.emplace_back(std::move(node));
    return items;
}

}  // namespace brackwyn
