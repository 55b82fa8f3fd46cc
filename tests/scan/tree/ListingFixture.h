#pragma once

// Builds folder listings and small trees for the scan-tree tests without
// touching the disk.

#include "scan/tree/DirectoryListing.h"
#include "scan/tree/ScanTree.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brackwyn::testing {

struct FileSpec {
    std::int64_t size = 0;
    std::uint32_t links = 1;
    std::uint64_t fileID = 0;
    std::uint32_t flags = 0;
    std::uint32_t modified = 0;
    std::optional<std::uint32_t> accessed = std::nullopt;
};

struct DirSpec {
    std::uint64_t fileID = 0;
    bool mountPoint = false;
    bool dataless = false;
    std::uint32_t modified = 0;
};

class Listing {
public:
    Listing& file(std::string name, FileSpec spec = {})
    {
        DirectoryFileItem item;
        item.name = std::move(name);
        item.allocatedSize = spec.size;
        item.linkCount = spec.links;
        item.fileID = spec.fileID;
        item.flags = spec.flags;
        item.modifiedTime = spec.modified;
        item.accessedTime = spec.accessed;
        listing_.files.push_back(std::move(item));
        return *this;
    }
    Listing& file(std::string name, std::int64_t size) { return file(std::move(name), FileSpec{.size = size}); }

    Listing& dir(std::string name, DirSpec spec = {})
    {
        DirectorySubdirItem item;
        item.name = std::move(name);
        item.fileID = spec.fileID;
        item.isMountPoint = spec.mountPoint;
        item.isDataless = spec.dataless;
        item.modifiedTime = spec.modified;
        if (spec.mountPoint) listing_.mountPoints.push_back(item.name);
        listing_.directories.push_back(std::move(item));
        return *this;
    }

    const DirectoryListing& listing() const { return listing_; }
    DirectoryListing& mutableListing() { return listing_; }
    operator const DirectoryListing&() const { return listing_; }

    // Appends under `parent` and returns the folders to list.
    std::vector<NodeID> into(ScanTree& tree, NodeID parent, std::uint16_t volume = 0) const
    {
        return tree.appendListing(listing_, parent, volume);
    }

private:
    DirectoryListing listing_;
};

// The node at `path` (relative to the tree's root), failing the test when
// there is none.
inline NodeID at(const ScanTree& tree, const std::string& path)
{
    auto id = tree.nodeID(path, "/");
    if (!id) throw std::runtime_error("no node at " + path);
    return *id;
}

// A small fixed tree under "/":
//   /docs            folder   a.txt 10, b.pdf 20
//   /docs/old        folder   c.txt 5
//   /media           folder   clip.mov 600, pic.jpg 300
//   /top.zip         file 100
// Every node's total, by identifier, as replaceTotals takes them.
inline std::vector<std::int64_t> totalsOf(const ScanTree& tree)
{
    std::vector<std::int64_t> totals;
    for (NodeID id = 0; id < tree.nodeCount(); ++id) totals.push_back(tree.total(id));
    return totals;
}

inline ScanTree sampleTree()
{
    ScanTree tree;
    const auto rootDirs = Listing().file("top.zip", 100).dir("docs").dir("media").into(tree, rootID);
    Listing().file("a.txt", 10).file("b.pdf", 20).dir("old").into(tree, at(tree, "docs"));
    Listing().file("c.txt", 5).into(tree, at(tree, "docs/old"));
    Listing().file("clip.mov", 600).file("pic.jpg", 300).into(tree, at(tree, "media"));
    (void)rootDirs;
    return tree;
}

}  // namespace brackwyn::testing
