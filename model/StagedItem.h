#pragma once

// One entry of the Collector: the node, when it was staged, a key of its
// path by which the Collector finds duplicates and items inside staged
// folders, and the object its path named when it was staged.

#include "model/Date.h"
#include "model/DiskNode.h"
#include "model/ItemIdentity.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brackwyn {

struct StagedItem {
    DiskNode node;
    Date stagedDate;
    // The node's path standardised (home expanded, "." and empty components
    // dropped, ".." resolved). Not lower-cased: Linux file systems tell
    // "/x/A" from "/x/a", and they are different items.
    std::string standardizedPath;
    // What the path named when the item was staged; whatever holds the name
    // by the time it is removed must still be that object. Absent only for
    // an item nobody examined (the removal then proves what it finds).
    std::optional<ItemIdentity> identity;

    StagedItem(DiskNode node, Date stagedDate, std::optional<ItemIdentity> identity = std::nullopt);
    // Staged now: the identity is taken from the file system.
    static StagedItem examined(DiskNode node, Date stagedDate);

    std::string_view id() const { return node.id(); }

    friend bool operator==(const StagedItem&, const StagedItem&) = default;
    std::size_t hashValue() const;
};

}  // namespace brackwyn

template <>
struct std::hash<brackwyn::StagedItem> {
    std::size_t operator()(const brackwyn::StagedItem& item) const noexcept { return item.hashValue(); }
};
