/*
 * Builds staged items and hashes them; examined() asks the file system for the identity, while the
 * plain constructor stores whatever it is given.
 */
#include "model/StagedItem.h"

#include "model/Hasher.h"

#include "platform/PathText.h"

namespace brackwyn {

// The path is read from the member node, since stagedNode has already been moved from; node must
// therefore stay declared before standardizedPath.
StagedItem::StagedItem(DiskNode stagedNode, Date date, std::optional<ItemIdentity> takenIdentity)
    : node(std::move(stagedNode)), stagedDate(date),
      standardizedPath(platform::PathText::standardizingPath(node.path())), identity(takenIdentity)
{
}

StagedItem StagedItem::examined(DiskNode node, Date stagedDate)
{
    const ItemIdentity identity = ItemIdentity::examine(node.path());
    return StagedItem(std::move(node), stagedDate, identity);
}

std::size_t StagedItem::hashValue() const
{
    Hasher hasher;
    hasher.combine(static_cast<std::uint64_t>(node.hashValue()));
    hasher.combine(stagedDate);
    hasher.combine(std::string_view(standardizedPath));
    // A missing identity adds nothing to the hash.
    if (identity) {
        hasher.combine(identity->device);
        hasher.combine(identity->inode);
        hasher.combine(static_cast<std::uint64_t>(identity->kind));
    }
    return hasher.finalize();
}

}  // namespace brackwyn
