#pragma once

// The space a volume reports as used beyond what the scanned items account
// for, shown as one synthetic node beside them.

#include "model/Date.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace brackwyn {

class DiskNode;

struct HiddenSpaceBreakdown {
    // The identifier, name and path of the synthetic node.
    static constexpr std::string_view nodeID = "::hidden";
    static constexpr std::string_view nodeName = "Hidden Space";

    std::int64_t occupiedBytes = 0;
    std::int64_t representedBytes = 0;
    std::int64_t purgeableBytes = 0;
    std::int64_t localSnapshotCount = 0;
    std::int64_t unreadableCount = 0;
    std::int64_t otherVolumeBytes = 0;
    std::int64_t systemManagedBytes = 0;

    HiddenSpaceBreakdown() = default;
    // Every field is clamped to zero or more.
    HiddenSpaceBreakdown(std::int64_t occupied, std::int64_t represented, std::int64_t purgeable,
                         std::int64_t snapshots, std::int64_t unreadable, std::int64_t otherVolumes,
                         std::int64_t systemManaged);

    // max(occupied - represented, 0).
    std::int64_t hiddenBytes() const;
    // occupied - represented is below 1.
    bool isEmpty() const { return hiddenBytes() < 1; }
    // The synthetic node, or nothing when there is no hidden space. Both of
    // its dates are `now`.
    std::optional<DiskNode> hiddenNode(Date now) const;
    // What a map's root stands for on screen: its own size (the scanned
    // items) plus the hidden-space node among its children, so the whole
    // disk reads as `df` counts its used space. The root's own size stays
    // the scanned part.
    static std::int64_t sizeWithHiddenSpace(const DiskNode& root);

    friend bool operator==(const HiddenSpaceBreakdown&, const HiddenSpaceBreakdown&) = default;
};

}  // namespace brackwyn
