#pragma once

// What removing items frees, where files have several hard links. On Linux
// a file's blocks go only with the last of its links (its st_nlink): a file
// that keeps a link outside what is removed frees nothing, and a file whose
// every link lies inside frees its blocks once, however many of its links
// are removed with it. Every figure that says what a removal frees or what
// is reclaimable (the inspector's and Quick Look's "Frees if deleted", the
// Collector's figure and its cards, the confirmation sheet, the result of a
// removal for good) comes from `figure` over items examined here, and says
// why with the sentences here when links keep bytes on disk.
//
// The sizes stay the map's: an item counts its size as every view shows
// it, and only the files with several links are looked at again. The map
// gives a folder's such files without a pass over anything but the folder
// (scan/tree/LinkedFiles.h); the disk gives each one's links now, so a link
// removed or made outside since is seen at the next examination.

#include "model/DiskNode.h"
#include "scan/tree/LinkedFiles.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct statx;

namespace brackwyn::FreedSpace {

// One link, inside an item, of a file that has or had several links.
struct Link {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The file's links now.
    std::uint32_t linkCount = 0;
    // The file's allocated bytes now.
    std::int64_t fileBytes = 0;
    // What the item's size counts for this link: the map gives a file's
    // bytes to one of its links and 0 to the others.
    std::int64_t countedBytes = 0;
    friend bool operator==(const Link&, const Link&) = default;
};

// One item as a removal takes it: its path, its size as the views show it,
// and the links inside it of files with several links.
struct Item {
    std::string path;
    std::int64_t size = 0;
    bool isDirectory = false;
    std::vector<Link> links;
    friend bool operator==(const Item&, const Item&) = default;
};

// The links the maps hold at a path (the item itself, or inside a folder)
// of files with several links; nothing when no map holds the path. Called
// off the main thread.
using MapLinks = std::function<std::optional<std::vector<LinkedFile>>(std::string_view path)>;

// Files whose links outside the items keep them on disk.
struct Kept {
    std::int64_t files = 0;
    // Their allocated bytes.
    std::int64_t bytes = 0;
    friend bool operator==(const Kept&, const Kept&) = default;
};

struct Figure {
    // What removing all the items frees.
    std::int64_t bytes = 0;
    Kept kept;
    // Each item's share of `bytes`, in the items' order: a file freed by
    // several items counts with the first of them, and an item inside
    // another item counts with that one (0 here).
    std::vector<std::int64_t> itemBytes;
    friend bool operator==(const Figure&, const Figure&) = default;
};

// The item at the node's path, read now: a regular file by its own entry
// (a symbolic link is itself, never its target), with its link when it has
// several links or a map knows it as one of several; a folder with the
// links `mapLinks` knows inside it, each read now. A link that is gone or
// is no regular file any more is left out. Safe on any thread.
Item examine(const DiskNode& node, const MapLinks& mapLinks);
Item examine(std::string path, std::int64_t size, bool isDirectory, const MapLinks& mapLinks);
// The same item read again without asking the maps: its links' counts and
// bytes now, and a file that has gained links since.
void reexamine(Item& item);
// A file item from a status of its entry already read (statx with type,
// link count, inode and blocks); `knownLinked`: a map knows it as one of
// several links.
Item fileItem(std::string path, std::int64_t size, const struct statx& status, bool knownLinked);

// What removing all of `items` frees, and what links outside keep.
Figure figure(const std::vector<Item>& items);

// Why a figure keeps bytes, for a set of items: "1 file also has a hard
// link outside the Collector, which keeps its 524.29 MB on disk." Nothing
// when no file is kept. `outside` names what the items are ("the
// Collector", "these items", "this folder").
std::optional<std::string> keptSentence(const Kept& kept, std::string_view outside);
// Why one file frees nothing: "Another hard link keeps this file's
// 524.29 MB on disk." or "2 other hard links keep …".
std::string linkedFileSentence(std::int64_t otherLinks, std::int64_t fileBytes);

}  // namespace brackwyn::FreedSpace
