#pragma once

// One scan tree held for the length of one highlight walk, answering what
// the rule matcher asks about a node's surroundings: the lower-cased names of
// its parent, grandparent, siblings and children, and full paths.
//
// Paths are built from the stored name bytes exactly as the file system gave
// them, so that a matched item's path names that very item even when its
// name is not valid UTF-8. Names handed to the matcher are lower-cased text
// (invalid bytes repaired) because they are only compared with the rules.
//
// The path of every folder resolved is cached: the walk asks for paths of
// nodes that share long ancestor chains, and a climb stops at the first
// ancestor already known. A TreeBox belongs to one walk on one thread.

#include "scan/tree/ScanTree.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brackwyn {

class TreeBox {
public:
    // `rootPath` is the path of node 0 as the caller normalised it (ending in
    // "/" only when it is "/"). The tree must outlive the box and not change.
    TreeBox(const ScanTree& tree, std::string rootPath);

    const ScanTree& tree() const { return tree_; }
    const std::string& rootPath() const { return rootPath_; }

    // Live: in range and not removed.
    bool isLive(NodeID id) const { return tree_.isLive(id); }

    // The full path; the empty text for a node that is not live.
    std::string path(NodeID id);

    // The lower-cased name of a parent or grandparent: empty for a negative
    // identifier; for the root, the last component of rootPath (empty when
    // rootPath is "/").
    std::string parentName(NodeID parent) const { return ancestorName(parent); }
    std::string grandparentName(NodeID grandparent) const { return ancestorName(grandparent); }

    // The lower-cased names of the parent's live children (the node itself
    // included), and of a node's live children.
    std::unordered_set<std::string> siblingNames(NodeID parent) const { return childNames(parent); }
    std::unordered_set<std::string> childNames(NodeID id) const;

    // Calls `test` with the lower-cased name of each live child of `id` until
    // it answers true; whether one did. Builds no set.
    template <class Test>
    bool anyChildName(NodeID id, Test&& test) const
    {
        if (!isLive(id)) return false;
        const std::int64_t n = tree_.nodeCount();
        std::int64_t steps = 0;
        for (NodeID c = tree_.firstChild(id); c != noneID && steps < n; ++steps) {
            if (!tree_.inRange(c)) break;
            if (tree_.type(c) != ScanNodeType::removed) {
                lowerName(c, lowered_);
                if (test(std::string_view(lowered_))) return true;
            }
            c = tree_.nextSibling(c);
        }
        return false;
    }

    // The node's lower-cased name into `out` (empty for inconsistent
    // offsets).
    void lowerName(NodeID id, std::string& out) const;

    // Number of folder paths cached so far.
    std::size_t cachedPathCount() const { return folderPaths_.size(); }

private:
    std::string ancestorName(NodeID id) const;

    const ScanTree& tree_;
    std::string rootPath_;
    std::unordered_map<NodeID, std::string> folderPaths_;
    std::vector<NodeID> chain_;
    mutable std::string scratch_;
    mutable std::string lowered_;
};

}  // namespace brackwyn
