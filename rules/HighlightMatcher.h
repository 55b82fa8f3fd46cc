#pragma once

// The lookup index over the rule catalogue and the matching of one node
// against it. A node is never tested against all rules: the index picks the
// rules listed under its exact lower-cased name, its extension and, for large
// files, the size-triggered ones, and only those are tested in full. The
// answer is a category mask (bit = 1 << case index of the category).
//
// Two matchers exist, differing only in where the facts about a node's
// surroundings come from: the plain one knows only the node and its path
// (rules about siblings or children never match there), the tree one asks
// the walk's TreeBox.

#include "model/DevBloatFilter.h"
#include "model/DiskNode.h"
#include "model/HighlightReport.h"
#include "platform/Clock.h"
#include "rules/FoldedNameHash.h"
#include "rules/HighlightRule.h"
#include "scan/tree/ScanTree.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brackwyn {

class TreeBox;

// The facts of the node under test.
struct HighlightNodeInfo {
    std::string name;  // lower-cased
    std::string ext;   // after the last "." of `name`; empty when none
    bool isDirectory = false;
    std::int64_t size = 0;
    std::uint32_t modified = 0;  // seconds since 1970
    std::uint8_t kind = 0;       // item-kind byte: 0 other ... 5 archive

    HighlightNodeInfo() = default;
    // The facts of a projected node; its kind from the name's file kind,
    // else from its storage category.
    explicit HighlightNodeInfo(const DiskNode& node);
};

// The person's Trash folders as the Trash rule looks for them (the Trash
// layout is platform/FreedesktopTrash's): the home Trash, and the user id
// that names a Trash at the top of a volume (".Trash-<uid>", ".Trash/<uid>").
struct HighlightTrashPlaces {
    // $XDG_DATA_HOME/Trash; empty: none.
    std::string homeTrash;
    // None: no volume Trash is looked for.
    std::optional<std::uint32_t> uid;

    // The running person's.
    static HighlightTrashPlaces running();
};

struct HighlightRuleIndex {
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using RuleMap = std::unordered_map<std::string, std::vector<int>, TextHash, std::equal_to<>>;

    std::vector<HighlightRule> rules;
    // The home folder without a trailing "/" (a lone "/" stays), lower-cased.
    std::string homePath;
    RuleMap byName;
    RuleMap byExtension;
    std::vector<int> sizeTriggered;
    std::int64_t minimumSizeTrigger = std::numeric_limits<std::int64_t>::max();
    FoldedHashSet nameHashes;
    FoldedHashSet extensionHashes;
    // The Trash folders, lower-cased: the home Trash's path, and the names
    // of a volume's (".trash-<uid>" at the top of the mount, "<uid>" in a
    // ".trash" there); empty when there is none.
    struct Trash {
        std::string homePath;
        std::string ownName;
        std::string userName;
    } trash;
};

namespace HighlightIndexer {

// Folded hashes of a collection of texts, in its iteration order.
template <class Range>
std::vector<std::uint64_t> foldedNameHashes(const Range& texts)
{
    std::vector<std::uint64_t> hashes;
    for (const auto& text : texts) hashes.push_back(foldedNameHash(std::string_view(text)));
    return hashes;
}
// Folded hashes of the keys of a text-keyed map, in its iteration order.
template <class Map>
std::vector<std::uint64_t> foldedKeyHashes(const Map& map)
{
    std::vector<std::uint64_t> hashes;
    hashes.reserve(map.size());
    for (const auto& entry : map) hashes.push_back(foldedNameHash(std::string_view(entry.first)));
    return hashes;
}

// Every category with its case index, which is also its bit in a mask.
const std::unordered_map<DevBloatFilter, int>& categoryBitIndex();
// 1 << case index.
CategoryMask categoryBit(DevBloatFilter filter);
// Positions of the set bits of a mask, ascending.
std::vector<int> categoryIndices(CategoryMask mask);

// The index of `rules` for the home folder `home`; the names of the Trash
// folders in `trash` are listed under every rule that looks for them.
HighlightRuleIndex buildIndex(const std::vector<HighlightRule>& rules, std::string_view home,
                              const HighlightTrashPlaces& trash = {});

// The plain matcher: a node known by its facts and its full path.
CategoryMask matchMask(const HighlightNodeInfo& info, std::string_view path, const HighlightRuleIndex& index,
                       const platform::Clock& clock = platform::Clock::system());
// The same for a projected node, against the built-in index.
CategoryMask matchMask(const DiskNode& node, std::string_view path,
                       const HighlightRuleIndex& index = HighlightRule::loadIndex(),
                       const platform::Clock& clock = platform::Clock::system());
// Whether the node's plain mask, with its own path, has the category.
bool matchesAny(const DiskNode& node, DevBloatFilter filter,
                const HighlightRuleIndex& index = HighlightRule::loadIndex(),
                const platform::Clock& clock = platform::Clock::system());

// The tree matcher: a node of the walk with its parent and grandparent
// (-1 for none).
CategoryMask treeMatchMask(const HighlightNodeInfo& info, TreeBox& tree, NodeID node, NodeID parent,
                           NodeID grandparent, const HighlightRuleIndex& index,
                           const platform::Clock& clock = platform::Clock::system());

// Whether one rule matches, in either variant.
bool ruleMatches(const HighlightRule& rule, const HighlightNodeInfo& info, std::string_view path,
                 const HighlightRuleIndex& index, const platform::Clock& clock = platform::Clock::system());
bool ruleMatchesInTree(const HighlightRule& rule, const HighlightNodeInfo& info, TreeBox& tree, NodeID node,
                       NodeID parent, NodeID grandparent, const HighlightRuleIndex& index,
                       const platform::Clock& clock = platform::Clock::system());

// The rule condition on modification times: known (1990 or later), not in
// the future, and more than `days` whole days of 86400 seconds old.
bool isOlderThanDays(std::uint32_t modified, std::int64_t days, const platform::Clock& clock);

}  // namespace HighlightIndexer

}  // namespace brackwyn
