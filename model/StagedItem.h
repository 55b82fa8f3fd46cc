#pragma once

// One entry of the Collector: the node, when it was staged, and a key of its
// path by which the Collector finds duplicates and items inside staged
// folders.

#include "model/Date.h"
#include "model/DiskNode.h"

#include <cstddef>
#include <functional>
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

    StagedItem(DiskNode node, Date stagedDate);

    std::string_view id() const { return node.id(); }

    friend bool operator==(const StagedItem&, const StagedItem&) = default;
    std::size_t hashValue() const;
};

}  // namespace brackwyn

template <>
struct std::hash<brackwyn::StagedItem> {
    std::size_t operator()(const brackwyn::StagedItem& item) const noexcept { return item.hashValue(); }
};
