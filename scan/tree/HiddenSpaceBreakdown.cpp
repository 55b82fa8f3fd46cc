/*
 * Turns the gap between a volume's occupied bytes and its represented bytes into a node that can
 * stand beside scanned items. The seven-argument constructor clamps its inputs, but the fields
 * stay public, so hiddenBytes guards its own arithmetic again. hiddenNode builds on that result,
 * and sizeWithHiddenSpace later recognises the node among a root's children by its identifier. The
 * purgeable, snapshot and other remaining fields play no part in the sum.
 */
#include "scan/tree/HiddenSpaceBreakdown.h"

#include "model/DiskNode.h"
#include "platform/Saturating.h"

#include <algorithm>

namespace brackwyn {

namespace {
std::int64_t atLeastZero(std::int64_t v) { return std::max<std::int64_t>(v, 0); }
}  // namespace

HiddenSpaceBreakdown::HiddenSpaceBreakdown(std::int64_t occupied, std::int64_t represented,
                                           std::int64_t purgeable, std::int64_t snapshots,
                                           std::int64_t unreadable, std::int64_t otherVolumes,
                                           std::int64_t systemManaged)
    : occupiedBytes(atLeastZero(occupied)),
      representedBytes(atLeastZero(represented)),
      purgeableBytes(atLeastZero(purgeable)),
      localSnapshotCount(atLeastZero(snapshots)),
      unreadableCount(atLeastZero(unreadable)),
      otherVolumeBytes(atLeastZero(otherVolumes)),
      systemManagedBytes(atLeastZero(systemManaged))
{
}

std::int64_t HiddenSpaceBreakdown::hiddenBytes() const
{
    // Fields set directly may be negative; keep the difference defined.
    std::int64_t difference;
    // With 500 occupied and 620 represented the difference is -120, returned as 0; a difference
    // that overflows also counts as 0.
    if (__builtin_sub_overflow(occupiedBytes, representedBytes, &difference)) return 0;
    return std::max<std::int64_t>(difference, 0);
}

std::optional<DiskNode> HiddenSpaceBreakdown::hiddenNode(Date now) const
{
    const std::int64_t bytes = hiddenBytes();
    if (bytes < 1) return std::nullopt;
    DiskNode node(nodeID, nodeName, nodeID);
    node.setSize(bytes)
        .setSizeIsKnown(true)
        .setCategory(StorageCategory::system)
        .setIsDirectory(false)
        .setModifiedDate(now)
        .setAccessedDate(now)
        .setIsSafeToDelete(false)
        .setIsSIPProtected(true)
        .setFileCount(std::nullopt);
    return node;
}

std::int64_t HiddenSpaceBreakdown::sizeWithHiddenSpace(const DiskNode& root)
{
    std::int64_t size = root.size();
    if (const auto* children = root.children())
        for (const DiskNode& child : *children)
            if (child.id() == nodeID) size = platform::saturatingAdd(size, std::max<std::int64_t>(child.size(), 0));
    return size;
}

}  // namespace brackwyn
