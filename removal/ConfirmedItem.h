#pragma once

// An item as the person confirmed it for removal: its node, and the object
// its path named when it was staged (StagedItem::identity). The purge and
// the uninstaller act only on that object: another file, folder or link that
// took the name since is refused with `changedSentence`, and nothing of it
// is touched.
//
// An item without an identity was never examined before it reached the
// removal (a caller with nodes of its own): the removal then proves only
// that what it acts on is what it examined itself, as it does between all
// its steps. Every confirmation sheet hands on staged items, which carry one.

#include "model/DiskNode.h"
#include "model/ItemIdentity.h"
#include "model/StagedItem.h"

#include <optional>
#include <string_view>
#include <vector>

namespace brackwyn {

struct ConfirmedItem {
    DiskNode node;
    std::optional<ItemIdentity> identity;

    // Implicit, so that a list of nodes reads as a list of unexamined items.
    ConfirmedItem(DiskNode confirmedNode, std::optional<ItemIdentity> confirmedIdentity = std::nullopt)
        : node(std::move(confirmedNode)), identity(confirmedIdentity)
    {
    }
    explicit ConfirmedItem(StagedItem staged) : node(std::move(staged.node)), identity(staged.identity) {}

    // Whether the object examined now, by its statx values, is not the one
    // the person confirmed.
    bool changedTo(const ItemIdentity& now) const { return identity && *identity != now; }

    friend bool operator==(const ConfirmedItem&, const ConfirmedItem&) = default;
};

using ConfirmedItems = std::vector<ConfirmedItem>;

// Staged items as the removal takes them.
ConfirmedItems confirmedItems(std::vector<StagedItem> staged);
// Nodes nobody examined.
ConfirmedItems confirmedItems(std::vector<DiskNode> nodes);

// The sentence for an item whose name another object holds now.
inline constexpr std::string_view changedSentence =
    "It changed after you confirmed it: something else has its name now, so it was left untouched.";

}  // namespace brackwyn
