/*
 * Works out what removing a set of items gives back when hard links are involved, in two stages.
 * The examining functions read the disk with statx and record each relevant link's identity, link
 * count and allocated bytes in an `Item`. `figure` then does plain arithmetic over those records
 * without touching the disk, so its answer is as fresh as the last examination. The two sentence
 * functions turn its results into text. Nothing is kept between calls.
 */
#include "services/FreedSpace.h"

#include "config/Formatting.h"
#include "platform/PathText.h"
#include "platform/Saturating.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace brackwyn::FreedSpace {

namespace {

// The device numbers that `refresh` reads need no bit of their own, because statx fills them in
// whatever the mask says.
constexpr unsigned statusMask = STATX_TYPE | STATX_NLINK | STATX_INO | STATX_BLOCKS;

std::optional<struct statx> statusOf(const std::string& path)
{
    // With AT_FDCWD a relative path would be looked up from the process's working directory, so it
    // is refused before the call.
    if (!platform::PathText::isAbsolute(path)) return std::nullopt;
    struct statx status {};
    // A symbolic link is described itself, not its target, and looking at an automount point does
    // not mount it.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, statusMask, &status) != 0)
        return std::nullopt;
    return status;
}

std::int64_t allocatedBytes(const struct statx& status)
{
    // The status counts blocks in units of 512 bytes, so 8 blocks are 4096 bytes. The count is
    // capped before the multiplication, so that the product still fits a signed 64-bit number.
    constexpr std::uint64_t most = static_cast<std::uint64_t>(INT64_MAX) / 512;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(status.stx_blocks, most) * 512);
}

// The link's figures from the status of its entry now; false when the
// entry is no regular file (gone, or something else took the name).
bool refresh(Link& link, const struct statx& status)
{
    // Tested before anything is written, so a refused link keeps its earlier figures. `path` and
    // `countedBytes` are left to the caller in either case.
    if (!S_ISREG(status.stx_mode)) return false;
    link.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    link.inode = status.stx_ino;
    link.linkCount = status.stx_nlink;
    link.fileBytes = allocatedBytes(status);
    return true;
}

bool knowsLinked(const MapLinks& mapLinks, const std::string& path)
{
    // Without a map to ask, or with an empty answer from it, the file counts as not known to be
    // linked.
    if (!mapLinks) return false;
    const std::optional<std::vector<LinkedFile>> known = mapLinks(path);
    return known && !known->empty();
}

// Whether another item holds the item at `index`, by the items' paths: an
// item at the same path met earlier, or a folder above it.
bool isHeldByAnother(const std::vector<Item>& items, std::size_t index,
                     const std::unordered_map<std::string_view, std::size_t>& firstAt)
{
    const std::string_view path = items[index].path;
    // `firstAt` holds the lowest index of each path, so the second of two equal items is held by
    // the first, and the first by neither.
    if (const auto same = firstAt.find(path); same != firstAt.end() && same->second != index) return true;
    // For "/a/b/c" this tries "/a/b" and then "/a". Cutting only at slashes keeps "/a/bc" from
    // counting as inside "/a/b".
    for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
        const auto above = firstAt.find(path.substr(0, slash));
        if (above != firstAt.end() && items[above->second].isDirectory) return true;
    }
    // The loop stops before the root, so "/" is looked up here. The size test keeps "/" from being
    // its own holder.
    if (path.size() > 1 && path.front() == '/')
        if (const auto root = firstAt.find("/"); root != firstAt.end() && items[root->second].isDirectory) return true;
    return false;
}

// Inode numbers are unique only within one file system, so a file is identified by both numbers.
struct FileKey {
    std::uint64_t device;
    std::uint64_t inode;
    friend bool operator==(const FileKey&, const FileKey&) = default;
};
struct FileKeyHash {
    std::size_t operator()(const FileKey& key) const noexcept
    {
        return std::hash<std::uint64_t>{}(key.inode * 0x9e3779b97f4a7c15ull ^ key.device);
    }
};

// The links of one file met inside the items.
struct Met {
    std::size_t firstItem = 0;
    std::uint32_t linkCount = 0;
    std::int64_t fileBytes = 0;
    // Distinct paths, so a link listed twice counts once. The views point into the items given to
    // `figure`, which must stay unchanged while this is in use.
    std::unordered_set<std::string_view> paths;
};

}  // namespace

// A file with one link that no map knows as linked gets no `Link`, and `figure` then takes its
// size as it is. A known file is recorded even with one link left: the map may count 0 for it,
// although removing it now frees all its blocks.
Item fileItem(std::string path, std::int64_t size, const struct statx& status, bool knownLinked)
{
    Item item;
    item.path = std::move(path);
    item.size = size;
    Link link;
    if ((status.stx_nlink >= 2 || knownLinked) && refresh(link, status)) {
        link.path = item.path;
        // The whole size belongs to this link, so `figure` takes it all out and puts the file's
        // real bytes in its place.
        link.countedBytes = size;
        item.links.push_back(std::move(link));
    }
    return item;
}

Item examine(const DiskNode& node, const MapLinks& mapLinks)
{
    // A synthetic node is passed on with its size and no links, without looking at the disk.
    if (node.isSynthetic()) return Item{std::string(node.path()), node.size(), node.isDirectory(), {}};
    return examine(std::string(node.path()), node.size(), node.isDirectory(), mapLinks);
}

Item examine(std::string path, std::int64_t size, bool isDirectory, const MapLinks& mapLinks)
{
    Item item{std::move(path), size, isDirectory, {}};
    const std::optional<struct statx> status = statusOf(item.path);
    if (!status) return item;
    if (S_ISREG(status->stx_mode) && !item.isDirectory) {
        // The map is asked only when the link count does not already settle the matter.
        const bool known = status->stx_nlink < 2 && knowsLinked(mapLinks, item.path);
        return fileItem(std::move(item.path), item.size, *status, known);
    }
    // An entry whose kind no longer matches `isDirectory` keeps its size but gets no links.
    if (!S_ISDIR(status->stx_mode) || !item.isDirectory || !mapLinks) return item;
    const std::optional<std::vector<LinkedFile>> inside = mapLinks(item.path);
    if (!inside) return item;
    item.links.reserve(inside->size());
    for (const LinkedFile& file : *inside) {
        Link link;
        link.path = file.path;
        link.countedBytes = file.countedBytes;
        if (const std::optional<struct statx> linkStatus = statusOf(link.path); linkStatus && refresh(link, *linkStatus))
            item.links.push_back(std::move(link));
    }
    return item;
}

void reexamine(Item& item)
{
    std::vector<Link> still;
    still.reserve(item.links.size());
    for (Link& link : item.links)
        if (const std::optional<struct statx> status = statusOf(link.path); status && refresh(link, *status))
            still.push_back(std::move(link));
    item.links = std::move(still);
    // A folder only has its recorded links read again. A file left without any is read afresh,
    // which picks up links made since.
    if (item.isDirectory || !item.links.empty()) return;
    if (const std::optional<struct statx> status = statusOf(item.path); status && S_ISREG(status->stx_mode))
        item = fileItem(std::move(item.path), item.size, *status, false);
}

Figure figure(const std::vector<Item>& items)
{
    Figure out;
    out.itemBytes.assign(items.size(), 0);
    std::unordered_map<std::string_view, std::size_t> firstAt;
    firstAt.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) firstAt.try_emplace(items[i].path, i);

    std::unordered_map<FileKey, Met, FileKeyHash> met;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // A held item keeps its share of 0 and its links are not looked at, so nothing is counted
        // twice.
        if (isHeldByAnother(items, i, firstAt)) continue;
        out.itemBytes[i] = std::max<std::int64_t>(items[i].size, 0);
        for (const Link& link : items[i].links) {
            // Takes out what the size counted for this link; the loop over `met` decides whether
            // the file's bytes come back. A folder of 10000 bytes with two links counted as 4096
            // and 0 drops to 5904. With a link count of 2 it returns to 10000; with 3 it stays at
            // 5904 and 4096 bytes are kept.
            out.itemBytes[i] = platform::saturatingSubtract(out.itemBytes[i], std::max<std::int64_t>(link.countedBytes, 0));
            auto [it, added] = met.try_emplace(FileKey{link.device, link.inode});
            Met& file = it->second;
            if (added) file.firstItem = i;
            // Links of one file are read one after another and may disagree. The highest count
            // wins, which leans towards the file being kept.
            file.linkCount = std::max(file.linkCount, link.linkCount);
            file.fileBytes = std::max(file.fileBytes, link.fileBytes);
            file.paths.insert(link.path);
        }
    }
    // A file frees its blocks once, with the first item that meets it, when
    // every one of its links is inside; otherwise it frees nothing.
    for (const auto& [key, file] : met) {
        if (file.paths.size() >= file.linkCount) {
            out.itemBytes[file.firstItem] = platform::saturatingAdd(out.itemBytes[file.firstItem], file.fileBytes);
        } else {
            ++out.kept.files;
            out.kept.bytes = platform::saturatingAdd(out.kept.bytes, file.fileBytes);
        }
    }
    for (std::int64_t& share : out.itemBytes) {
        share = std::max<std::int64_t>(share, 0);
        out.bytes = platform::saturatingAdd(out.bytes, share);
    }
    return out;
}

std::optional<std::string> keptSentence(const Kept& kept, std::string_view outside)
{
    if (kept.files <= 0) return std::nullopt;
    const bool one = kept.files == 1;
    return CountFormat::format(kept.files) + (one ? " file also has a hard link outside " : " files also have hard links outside ") +
           std::string(outside) + (one ? ", which keeps its " : ", which keep their ") + ByteFormatter::format(kept.bytes) +
           " on disk.";
}

std::string linkedFileSentence(std::int64_t otherLinks, std::int64_t fileBytes)
{
    const std::string bytes = ByteFormatter::format(fileBytes);
    // A count of 0 or less reads like a single other link.
    if (otherLinks <= 1) return "Another hard link keeps this file's " + bytes + " on disk.";
    return CountFormat::format(otherLinks) + " other hard links keep this file's " + bytes + " on disk.";
}

}  // namespace brackwyn::FreedSpace
