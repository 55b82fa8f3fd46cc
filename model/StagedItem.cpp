#include "model/StagedItem.h"

#include "model/Hasher.h"

#include "platform/PathText.h"

namespace brackwyn {

StagedItem::StagedItem(DiskNode stagedNode, Date date)
    : node(std::move(stagedNode)), stagedDate(date),
      standardizedPath(platform::PathText::standardizingPath(node.path()))
{
}

std::size_t StagedItem::hashValue() const
{
    Hasher hasher;
    hasher.combine(static_cast<std::uint64_t>(node.hashValue()));
    hasher.combine(stagedDate);
    hasher.combine(std::string_view(standardizedPath));
    return hasher.finalize();
}

}  // namespace brackwyn
