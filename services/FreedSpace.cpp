#include "services/FreedSpace.h"

#include "config/Formatting.h"
#include "platform/FileTreeWalk.h"
#include "platform/MountInfo.h"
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

constexpr unsigned statusMask = STATX_TYPE | STATX_NLINK | STATX_INO | STATX_BLOCKS | STATX_MNT_ID;

using Mounts = std::vector<platform::MountInfo::Mount>;

std::optional<struct statx> statusOf(const std::string& path)
{
    if (!platform::PathText::isAbsolute(path)) return std::nullopt;
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, statusMask, &status) != 0)
        return std::nullopt;
    return status;
}

std::int64_t allocatedBytes(const struct statx& status)
{
    constexpr std::uint64_t most = static_cast<std::uint64_t>(INT64_MAX) / 512;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(status.stx_blocks, most) * 512);
}

Place placeIn(const Mounts& mounts, const std::string& path, const struct statx& status)
{
    const std::uint64_t device = makedev(status.stx_dev_major, status.stx_dev_minor);
    const platform::MountInfo::Mount* mount = platform::MountInfo::mountHolding(mounts, status, path);
    // A path through a link above it is not the mount's: it is its own place.
    if (!mount || !platform::PathText::isSameOrInside(path, mount->mountPoint)) return {device, path};
    const std::string_view below = std::string_view(path).substr(mount->mountPoint == "/" ? 0 : mount->mountPoint.size());
    std::string inside = mount->root == "/" ? std::string(below) : mount->root + std::string(below);
    if (inside.empty()) inside = "/";
    return {device, std::move(inside)};
}

// The link's figures from the status of its entry now; false when the
// entry is no regular file (gone, or something else took the name).
bool refresh(Link& link, const struct statx& status, const Mounts& mounts)
{
    if (!S_ISREG(status.stx_mode)) return false;
    link.place = placeIn(mounts, link.path, status);
    link.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    link.inode = status.stx_ino;
    link.linkCount = status.stx_nlink;
    link.fileBytes = allocatedBytes(status);
    return true;
}

bool knowsLinked(const MapLinks& mapLinks, const std::string& path)
{
    if (!mapLinks) return false;
    const std::optional<std::vector<LinkedFile>> known = mapLinks(path);
    return known && !known->empty();
}

// A path on one device: an item's or a link's place, or its path where
// unread (device 0).
struct PlaceKey {
    std::uint64_t device = 0;
    std::string_view path;
    friend bool operator==(const PlaceKey&, const PlaceKey&) = default;
};
struct PlaceKeyHash {
    std::size_t operator()(const PlaceKey& key) const noexcept
    {
        return std::hash<std::string_view>{}(key.path) ^ (key.device * 0x9e3779b97f4a7c15ull);
    }
};
PlaceKey keyOf(const Place& place, const std::string& path)
{
    return place.path.empty() ? PlaceKey{0, path} : PlaceKey{place.device, place.path};
}

template <typename Key, typename Hash>
using FirstAt = std::unordered_map<Key, std::size_t, Hash>;

// Whether another taken item holds `key` (an item's path or place): one at
// the same key met before `index`, or a folder above it.
template <typename Key, typename Hash, typename Make>
bool isHeld(const std::vector<Item>& items, std::size_t index, std::string_view path, const FirstAt<Key, Hash>& firstAt,
            const Make& make)
{
    if (const auto same = firstAt.find(make(path)); same != firstAt.end() && same->second != index) return true;
    for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
        const auto above = firstAt.find(make(path.substr(0, slash)));
        if (above != firstAt.end() && items[above->second].isDirectory) return true;
    }
    if (path.size() > 1 && path.front() == '/')
        if (const auto root = firstAt.find(make("/")); root != firstAt.end() && items[root->second].isDirectory)
            return true;
    return false;
}

// Whether another item holds the item at `index`: by the items' paths, and
// by their places (another path to the same folder or file).
bool isHeldByAnother(const std::vector<Item>& items, std::size_t index,
                     const FirstAt<std::string_view, std::hash<std::string_view>>& firstAt,
                     const FirstAt<PlaceKey, PlaceKeyHash>& firstPlaceAt)
{
    const auto samePath = [](std::string_view path) { return path; };
    if (isHeld(items, index, items[index].path, firstAt, samePath)) return true;
    const PlaceKey place = keyOf(items[index].place, items[index].path);
    const auto onDevice = [&](std::string_view path) { return PlaceKey{place.device, path}; };
    return isHeld(items, index, place.path, firstPlaceAt, onDevice);
}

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
    // Its links met, by place: one link shown at two paths is one.
    std::unordered_set<PlaceKey, PlaceKeyHash> places;
};

}  // namespace

namespace {

Item fileItemIn(const Mounts& mounts, std::string path, std::int64_t size, const struct statx& status, bool knownLinked)
{
    Item item;
    item.path = std::move(path);
    item.size = size;
    item.place = placeIn(mounts, item.path, status);
    Link link;
    if ((status.stx_nlink >= 2 || knownLinked) && refresh(link, status, mounts)) {
        link.path = item.path;
        link.countedBytes = size;
        item.links.push_back(std::move(link));
    }
    return item;
}

}  // namespace

std::optional<std::vector<LinkedFile>> linkedFilesOnDisk(const std::string& path)
{
    namespace Walk = platform::FileTreeWalk;
    std::vector<LinkedFile> found;
    std::unordered_set<FileKey, FileKeyHash> counted;
    std::vector<std::string> folders{path};
    bool readAny = false;
    while (!folders.empty()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        const auto listed = Walk::listChildren(folder, [&](const std::string& name, const std::expected<Walk::Item, int>& entry) {
            if (!entry) return Walk::Step::proceed;
            const std::string child = platform::PathText::appendingPathComponent(folder, name);
            if (entry->isDirectory && !entry->isSymbolicLink) {
                // Another file system mounted here is not the folder's.
                if (!entry->isMountRoot) folders.push_back(child);
            } else if (!entry->isSymbolicLink && entry->linkCount >= 2) {
                const bool first = counted.insert({entry->device, entry->inode}).second;
                found.push_back({child, first ? entry->allocatedSize : 0});
            }
            return Walk::Step::proceed;
        });
        if (!listed && !readAny) return std::nullopt;
        readAny = true;
    }
    return found;
}

Place placeOf(const std::string& path, const struct statx& status)
{
    return placeIn(*platform::MountInfo::shared(), path, status);
}

Item fileItem(std::string path, std::int64_t size, const struct statx& status, bool knownLinked)
{
    return fileItemIn(*platform::MountInfo::shared(), std::move(path), size, status, knownLinked);
}

Item examine(const DiskNode& node, const MapLinks& mapLinks)
{
    if (node.isSynthetic()) return Item{std::string(node.path()), node.size(), node.isDirectory(), {}};
    return examine(std::string(node.path()), node.size(), node.isDirectory(), mapLinks);
}

Item examine(std::string path, std::int64_t size, bool isDirectory, const MapLinks& mapLinks)
{
    Item item{std::move(path), size, isDirectory, {}};
    const std::optional<struct statx> status = statusOf(item.path);
    if (!status) return item;
    const std::shared_ptr<const Mounts> mounts = platform::MountInfo::shared();
    if (S_ISREG(status->stx_mode) && !item.isDirectory) {
        const bool known = status->stx_nlink < 2 && knowsLinked(mapLinks, item.path);
        return fileItemIn(*mounts, std::move(item.path), item.size, *status, known);
    }
    item.place = placeIn(*mounts, item.path, *status);
    if (!S_ISDIR(status->stx_mode) || !item.isDirectory || !mapLinks) return item;
    const std::optional<std::vector<LinkedFile>> inside = mapLinks(item.path);
    if (!inside) return item;
    item.links.reserve(inside->size());
    for (const LinkedFile& file : *inside) {
        Link link;
        link.path = file.path;
        link.countedBytes = file.countedBytes;
        if (const std::optional<struct statx> linkStatus = statusOf(link.path);
            linkStatus && refresh(link, *linkStatus, *mounts))
            item.links.push_back(std::move(link));
    }
    return item;
}

void reexamine(Item& item)
{
    const std::shared_ptr<const Mounts> mounts = platform::MountInfo::shared();
    std::vector<Link> still;
    still.reserve(item.links.size());
    for (Link& link : item.links)
        if (const std::optional<struct statx> status = statusOf(link.path); status && refresh(link, *status, *mounts))
            still.push_back(std::move(link));
    item.links = std::move(still);
    const std::optional<struct statx> status = statusOf(item.path);
    item.place = status ? placeIn(*mounts, item.path, *status) : Place{};
    if (item.isDirectory || !item.links.empty()) return;
    if (status && S_ISREG(status->stx_mode))
        item = fileItemIn(*mounts, std::move(item.path), item.size, *status, false);
}

Figure figure(const std::vector<Item>& items)
{
    Figure out;
    out.itemBytes.assign(items.size(), 0);
    // What the removal refuses takes nothing with it.
    FirstAt<std::string_view, std::hash<std::string_view>> firstAt;
    FirstAt<PlaceKey, PlaceKeyHash> firstPlaceAt;
    firstAt.reserve(items.size());
    firstPlaceAt.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].refused) continue;
        firstAt.try_emplace(items[i].path, i);
        firstPlaceAt.try_emplace(keyOf(items[i].place, items[i].path), i);
    }

    std::unordered_map<FileKey, Met, FileKeyHash> met;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].refused || isHeldByAnother(items, i, firstAt, firstPlaceAt)) continue;
        out.itemBytes[i] = std::max<std::int64_t>(items[i].size, 0);
        for (const Link& link : items[i].links) {
            out.itemBytes[i] = platform::saturatingSubtract(out.itemBytes[i], std::max<std::int64_t>(link.countedBytes, 0));
            auto [it, added] = met.try_emplace(FileKey{link.device, link.inode});
            Met& file = it->second;
            if (added) file.firstItem = i;
            file.linkCount = std::max(file.linkCount, link.linkCount);
            file.fileBytes = std::max(file.fileBytes, link.fileBytes);
            file.places.insert(keyOf(link.place, link.path));
        }
    }
    // A file frees its blocks once, with the first item that meets it, when
    // every one of its links is inside; otherwise it frees nothing.
    for (const auto& [key, file] : met) {
        if (file.places.size() >= file.linkCount) {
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

namespace {

// The nodes as items, those holding links of the map examined with them.
std::optional<std::vector<Item>> itemsOverMap(const ScanTree& tree, std::string_view rootPath,
                                              const std::vector<DiskNode>& nodes, const std::stop_token& stop)
{
    std::vector<Item> items;
    items.reserve(nodes.size());
    for (const DiskNode& node : nodes)
        items.push_back(Item{std::string(node.path()), node.size(), node.isDirectory(), {}, {}, false});
    if (tree.columns().hardLinks.empty()) return items;
    std::vector<NodeID> ids;
    ids.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i % 256 == 0 && stop.stop_requested()) return std::nullopt;
        ids.push_back(nodes[i].isSynthetic() ? noneID : tree.nodeID(nodes[i].path(), rootPath).value_or(noneID));
    }
    const std::vector<std::vector<LinkedFile>> links = linkedFilesUnder(tree, ids, rootPath);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (links[i].empty()) continue;
        if (stop.stop_requested()) return std::nullopt;
        const MapLinks known = [&](std::string_view) { return std::optional(links[i]); };
        items[i] = examine(std::move(items[i].path), items[i].size, items[i].isDirectory, known);
    }
    return items;
}

}  // namespace

std::optional<Figure> figureOverMap(const ScanTree& tree, std::string_view rootPath, const std::vector<DiskNode>& nodes,
                                    std::stop_token stop)
{
    const std::optional<std::vector<Item>> items = itemsOverMap(tree, rootPath, nodes, stop);
    if (!items || stop.stop_requested()) return std::nullopt;
    return figure(*items);
}

std::optional<std::vector<std::optional<Figure>>> eachAloneOverMap(const ScanTree& tree, std::string_view rootPath,
                                                                  const std::vector<DiskNode>& nodes,
                                                                  std::stop_token stop)
{
    std::optional<std::vector<Item>> items = itemsOverMap(tree, rootPath, nodes, stop);
    if (!items || stop.stop_requested()) return std::nullopt;
    std::vector<std::optional<Figure>> figures(items->size());
    for (std::size_t i = 0; i < items->size(); ++i) {
        if ((*items)[i].isPlain()) continue;
        Figure alone = figure({std::move((*items)[i])});
        if (alone.bytes != nodes[i].size()) figures[i] = std::move(alone);
    }
    return figures;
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
    if (otherLinks <= 1) return "Another hard link keeps this file's " + bytes + " on disk.";
    return CountFormat::format(otherLinks) + " other hard links keep this file's " + bytes + " on disk.";
}

}  // namespace brackwyn::FreedSpace
