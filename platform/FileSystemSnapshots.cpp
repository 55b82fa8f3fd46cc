/*
 * Lists the read-only snapshots of the file system that holds a path, and tells facts about a
 * single btrfs subvolume. of() finds the mount and chooses by file system type: zfs is asked
 * through its command line tool, btrfs through ioctls. For btrfs the full root tree is read first;
 * when the kernel refuses that for lack of privilege, the subvolumes are walked from the mounts
 * instead, which gives a listing marked partial. Both ways attach exclusive sizes where quota
 * figures are usable, and the results are sorted oldest first.
 */
#include "platform/FileSystemSnapshots.h"

#include "platform/ChildOutput.h"
#include "platform/Launch.h"
#include "platform/MountInfo.h"
#include "platform/PathText.h"
#include "platform/UniqueFd.h"

#include <endian.h>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <expected>
#include <functional>
#include <map>
#include <set>

namespace brackwyn::platform::FileSystemSnapshots {

namespace {

using MountInfo::Mount;

constexpr std::chrono::milliseconds zfsTimeout{5000};
// A walk that meets more subvolumes than this, or goes deeper, stops there.
constexpr std::size_t maxSubvolumes = 100'000;
constexpr int maxDepth = 32;

// Reads a little-endian field out of raw item bytes. It copies rather than casts because the bytes
// carry no alignment guarantee. Only 8-byte and 2-byte types are converted; any other size comes
// back in the order it was stored, so add a branch before using one.
template <typename T>
T loadLittle(const char* at)
{
    T value{};
    std::memcpy(&value, at, sizeof value);
    if constexpr (sizeof(T) == 8) return static_cast<T>(le64toh(static_cast<std::uint64_t>(value)));
    if constexpr (sizeof(T) == 2) return static_cast<T>(le16toh(static_cast<std::uint16_t>(value)));
    return value;
}

// What the root tree says of one subvolume.
struct Subvolume {
    // Parent, dirid and name come from the back reference item, the other fields from the root
    // item; either may be missing, and the defaults then stand.
    std::uint64_t parent = 0;  // the subvolume holding it; 0 for the top one
    std::uint64_t dirid = 0;   // its folder's inode in the parent
    std::string name;
    bool readOnly = false;
    // Empty when the item is of the old form or its time cannot be relied on.
    std::optional<std::int64_t> createdAt;
};

// One tree search of the key range, called back with each item; the range
// is walked to its end, one buffer at a time. The errno when the kernel
// refuses.
template <typename Visit>
std::expected<void, int> searchTree(int fd, std::uint64_t tree, std::uint64_t minObject, std::uint64_t maxObject,
                                    std::uint32_t minType, std::uint32_t maxType, Visit&& visit)
{
    // The search key is a compound of object, type and offset, compared in that order. The minimum
    // moves forward after each buffer while the maximum stays where it is.
    btrfs_ioctl_search_args args{};
    btrfs_ioctl_search_key& key = args.key;
    key.tree_id = tree;
    key.min_objectid = minObject;
    key.max_objectid = maxObject;
    key.min_type = minType;
    key.max_type = maxType;
    key.min_offset = 0;
    key.max_offset = UINT64_MAX;
    key.min_transid = 0;
    key.max_transid = UINT64_MAX;
    // The cap only keeps the loop finite; reaching it ends the search as a success with what was
    // visited so far.
    for (int rounds = 0; rounds < 1'000'000; ++rounds) {
        // The kernel overwrites this with the number of items it returned, so it has to be set
        // again before each call. How many really come back is also limited by the buffer.
        key.nr_items = 4096;
        if (::ioctl(fd, BTRFS_IOC_TREE_SEARCH, &args) < 0) return std::unexpected(errno);
        if (key.nr_items == 0) return {};
        std::size_t at = 0;
        btrfs_ioctl_search_header last{};
        for (std::uint32_t i = 0; i < key.nr_items; ++i) {
            btrfs_ioctl_search_header header{};
            // Headers and items lie back to back, each item `header.len` bytes long. Both checks
            // keep a read inside the buffer, and `last` then still names the last item that was
            // complete.
            if (at + sizeof header > sizeof args.buf) break;
            std::memcpy(&header, args.buf + at, sizeof header);
            at += sizeof header;
            if (at + header.len > sizeof args.buf) break;
            // Since the range is one over compound keys, types outside the wanted ones can turn up
            // between two objects: with types 132 to 144, an item of type 200 of object 256 still
            // sorts before object 257.
            if (header.type >= minType && header.type <= maxType)
                visit(header, std::string_view(args.buf + at, header.len));
            at += header.len;
            last = header;
        }
        // On from the key after the last one.
        if (last.offset < UINT64_MAX) {
            // After (257, 132, 5) the search goes on at (257, 132, 6). Only when the offset is at
            // its maximum does the type move up, and only when the type is exhausted too does the
            // object, which keeps the added one from wrapping to 0.
            key.min_objectid = last.objectid;
            key.min_type = last.type;
            key.min_offset = last.offset + 1;
        } else if (last.type < maxType) {
            key.min_objectid = last.objectid;
            key.min_type = last.type + 1;
            key.min_offset = 0;
        } else {
            if (last.objectid == UINT64_MAX) return {};
            key.min_objectid = last.objectid + 1;
            key.min_type = minType;
            key.min_offset = 0;
        }
        // Stepping past the last object leaves an empty range, so no further call is needed.
        if (key.min_objectid > key.max_objectid) return {};
    }
    return {};
}

// Every subvolume of the file system, by its id (administrator only).
std::expected<std::map<std::uint64_t, Subvolume>, int> subvolumes(int fd)
{
    // A subvolume's root item and its back reference arrive as separate items with the same object
    // id, and each fills its part of one map entry. The range begins at the first free id, 256, so
    // the top subvolume, id 5, is not among the results.
    std::map<std::uint64_t, Subvolume> found;
    const auto read = searchTree(
        fd, BTRFS_ROOT_TREE_OBJECTID, BTRFS_FIRST_FREE_OBJECTID, BTRFS_LAST_FREE_OBJECTID, BTRFS_ROOT_ITEM_KEY,
        BTRFS_ROOT_BACKREF_KEY, [&](const btrfs_ioctl_search_header& header, std::string_view item) {
            if (header.type == BTRFS_ROOT_ITEM_KEY) {
                // Items of the old form are shorter than today's structure, so only the part up to
                // the end of the flags is demanded here.
                if (item.size() < offsetof(btrfs_root_item, flags) + 8) return;
                Subvolume& s = found[header.objectid];
                const auto flags = loadLittle<std::uint64_t>(item.data() + offsetof(btrfs_root_item, flags));
                s.readOnly = (flags & BTRFS_ROOT_SUBVOL_RDONLY) != 0;
                // The times are trusted only where the item is of the newer
                // form and was last written by a kernel that keeps them.
                if (item.size() >= sizeof(btrfs_root_item) &&
                    loadLittle<std::uint64_t>(item.data() + offsetof(btrfs_root_item, generation)) ==
                        loadLittle<std::uint64_t>(item.data() + offsetof(btrfs_root_item, generation_v2))) {
                    const auto seconds = loadLittle<std::uint64_t>(item.data() + offsetof(btrfs_root_item, otime));
                    // Zero means no time was recorded, and the upper bound keeps the cast to a
                    // signed count from turning negative.
                    if (seconds > 0 && seconds < static_cast<std::uint64_t>(INT64_MAX))
                        s.createdAt = static_cast<std::int64_t>(seconds);
                }
            } else if (header.type == BTRFS_ROOT_BACKREF_KEY) {
                if (item.size() < sizeof(btrfs_root_ref)) return;
                Subvolume& s = found[header.objectid];
                // In a back reference the key's offset is the id of the parent subvolume.
                s.parent = header.offset;
                s.dirid = loadLittle<std::uint64_t>(item.data() + offsetof(btrfs_root_ref, dirid));
                const auto length = loadLittle<std::uint16_t>(item.data() + offsetof(btrfs_root_ref, name_len));
                // The name follows the fixed part directly; if its stated length runs past the
                // item, the name stays empty.
                if (sizeof(btrfs_root_ref) + length <= item.size())
                    s.name.assign(item.data() + sizeof(btrfs_root_ref), length);
            }
        });
    if (!read) return std::unexpected(read.error());
    return found;
}

// The space each subvolume alone holds, where quotas are on and their
// figures are up to date (administrator only).
std::map<std::uint64_t, std::int64_t> exclusiveBytes(int fd)
{
    // Figures are collected while the quota state is still being read, and are thrown away at the
    // end unless the status item vouched for them.
    std::map<std::uint64_t, std::int64_t> bytes;
    bool trusted = false;
    const auto read = searchTree(fd, BTRFS_QUOTA_TREE_OBJECTID, 0, 0, BTRFS_QGROUP_STATUS_KEY, BTRFS_QGROUP_INFO_KEY,
                                 [&](const btrfs_ioctl_search_header& header, std::string_view item) {
                                     if (header.type == BTRFS_QGROUP_STATUS_KEY &&
                                         item.size() >= sizeof(btrfs_qgroup_status_item)) {
                                         const auto flags = loadLittle<std::uint64_t>(
                                             item.data() + offsetof(btrfs_qgroup_status_item, flags));
                                         // The figures count only with quotas on, no inconsistency
                                         // noted and no rescan running; during a rescan they are
                                         // incomplete.
                                         trusted = (flags & BTRFS_QGROUP_STATUS_FLAG_ON) != 0 &&
                                                   (flags & (BTRFS_QGROUP_STATUS_FLAG_INCONSISTENT |
                                                             BTRFS_QGROUP_STATUS_FLAG_RESCAN)) == 0;
                                     } else if (header.type == BTRFS_QGROUP_INFO_KEY &&
                                                item.size() >= sizeof(btrfs_qgroup_info_item) &&
                                                (header.offset >> 48) == 0) {
                                         // The top 16 bits of a quota group's id are its level.
                                         // Level 0 groups belong to one subvolume and carry its
                                         // id, so 0/257 is stored under 257, while 1/100 has a 1
                                         // in those bits and is passed over.
                                         const auto excl = loadLittle<std::uint64_t>(
                                             item.data() + offsetof(btrfs_qgroup_info_item, excl));
                                         bytes[header.offset] = static_cast<std::int64_t>(
                                             std::min<std::uint64_t>(excl, INT64_MAX));
                                     }
                                 });
    // A file system without a quota tree makes the search fail, which simply means no sizes.
    if (!read || !trusted) return {};
    return bytes;
}

// The path of a folder inside a subvolume, from that subvolume's top:
// "a/b/", or "" for its top folder (administrator only).
std::optional<std::string> folderInside(int fd, std::uint64_t subvolume, std::uint64_t folder)
{
    // Inode 256 is the top folder of a subvolume, so there is nothing to look up.
    if (folder == BTRFS_FIRST_FREE_OBJECTID) return std::string();
    btrfs_ioctl_ino_lookup_args args{};
    args.treeid = subvolume;
    args.objectid = folder;
    // The kernel's answer already ends in a slash, which lets the caller append the subvolume's
    // name directly.
    if (::ioctl(fd, BTRFS_IOC_INO_LOOKUP, &args) < 0) return std::nullopt;
    args.name[sizeof args.name - 1] = '\0';
    return std::string(args.name);
}

// Where mounts of the file system (its mount-table device) show a path
// inside it ("/@/.snapshots/1/snapshot"): the first mount whose root
// holds it.
std::string reachedAt(const std::vector<Mount>& mounts, std::uint64_t device, const std::string& inside)
{
    for (const Mount& m : mounts) {
        // A mount whose root folder was removed shows a root ending in "//deleted" and leads
        // nowhere. The other test drops mounts that show a different part of the file system.
        if (m.device != device || m.root.ends_with("//deleted") || !PathText::isSameOrInside(inside, m.root)) continue;
        // With inside "/@/.snapshots/1/snapshot" and a mount of "/@" at "/mnt", the rest is
        // "/.snapshots/1/snapshot" and the result "/mnt/.snapshots/1/snapshot". Mounted at "/",
        // the rest alone is the path, which avoids a doubled slash.
        const std::string rest = m.root == "/" ? inside : inside.substr(m.root.size());
        if (rest.empty() || rest == "/") return m.mountPoint;
        return m.mountPoint == "/" ? rest : m.mountPoint + rest;
    }
    return {};
}

// Builds the listing from the complete subvolume map. Each snapshot's place inside the file system
// is worked out through its parents and then translated to a path that some mount shows; a
// snapshot no mount reaches is listed all the same, with an empty path.
Listing btrfsAsAdministrator(int fd, const std::map<std::uint64_t, Subvolume>& all, const std::vector<Mount>& mounts,
                             std::uint64_t device)
{
    Listing listing;
    listing.outcome = Listing::Outcome::listed;
    // The path of each subvolume inside the file system, from the top.
    std::map<std::uint64_t, std::optional<std::string>> paths;
    // The top subvolume is seeded by hand, as it is not in `all`; the recursion below ends at it.
    paths[BTRFS_FS_TREE_OBJECTID] = std::string();
    std::function<std::optional<std::string>(std::uint64_t, int)> pathOf = [&](std::uint64_t id,
                                                                                int depth) -> std::optional<std::string> {
        // Every answer is remembered, failures included, so parents shared by many snapshots are
        // resolved once.
        if (const auto known = paths.find(id); known != paths.end()) return known->second;
        const auto it = all.find(id);
        std::optional<std::string> path;
        // The depth limit also ends the recursion should the parent links ever form a loop.
        if (it != all.end() && it->second.parent != 0 && depth < maxDepth) {
            const std::optional<std::string> above = pathOf(it->second.parent, depth + 1);
            const std::optional<std::string> folder =
                above ? folderInside(fd, it->second.parent, it->second.dirid) : std::nullopt;
            // Below the top, "" + "/" + "" + "@" gives "/@"; one level further, "/@" + "/" +
            // ".snapshots/1/" + "snapshot" gives "/@/.snapshots/1/snapshot".
            if (above && folder) path = *above + "/" + *folder + it->second.name;
        }
        paths[id] = path;
        return path;
    };
    const std::map<std::uint64_t, std::int64_t> sizes = exclusiveBytes(fd);
    for (const auto& [id, subvolume] : all) {
        if (!subvolume.readOnly || subvolume.parent == 0) continue;  // not a snapshot, or deleted
        const std::optional<std::string> inside = pathOf(id, 0);
        Snapshot snapshot;
        snapshot.path = inside ? reachedAt(mounts, device, *inside) : std::string();
        // The name falls back step by step: the reachable path, else the path inside the file
        // system, else the subvolume's bare name.
        snapshot.name = !snapshot.path.empty() ? snapshot.path : inside ? *inside : subvolume.name;
        snapshot.createdAt = subvolume.createdAt;
        if (const auto size = sizes.find(id); size != sizes.end()) snapshot.bytes = size->second;
        listing.snapshots.push_back(std::move(snapshot));
    }
    return listing;
}

// Without the administrator: the subvolumes below `fd`'s (a mount of the
// file system), found one level at a time with the ioctls that answer
// anyone, each checked by opening it.
void walkReachable(int fd, const std::string& at, int depth, std::set<std::uint64_t>& seen,
                   std::vector<Snapshot>& out, std::vector<std::uint64_t>& ids)
{
    // `seen` is shared by the whole walk over all mounts, so the limit on subvolumes holds for the
    // listing and not for each branch.
    if (depth > maxDepth || seen.size() > maxSubvolumes) return;
    btrfs_ioctl_get_subvol_rootref_args refs{};
    refs.min_treeid = 0;
    for (int rounds = 0; rounds < 100'000; ++rounds) {
        // EOVERFLOW is no failure here: the buffer is filled, more references remain, and the
        // kernel has moved min_treeid on. That is why `refs` is passed again unchanged.
        const int result = ::ioctl(fd, BTRFS_IOC_GET_SUBVOL_ROOTREF, &refs);
        if (result < 0 && errno != EOVERFLOW) return;
        const bool more = result < 0;
        for (std::uint8_t i = 0; i < refs.num_items; ++i) {
            btrfs_ioctl_ino_lookup_user_args lookup{};
            lookup.dirid = refs.rootref[i].dirid;
            lookup.treeid = refs.rootref[i].treeid;
            // Refused where the caller may not pass through the folders leading there; that
            // subvolume is left out and the walk goes on with the next.
            if (::ioctl(fd, BTRFS_IOC_INO_LOOKUP_USER, &lookup) < 0) continue;
            lookup.path[sizeof lookup.path - 1] = '\0';
            lookup.name[sizeof lookup.name - 1] = '\0';
            std::string relative(lookup.path);
            if (!relative.empty() && relative.back() != '/') relative += '/';
            relative += lookup.name;
            // Opened relative to the parent's descriptor, so the lookup starts in the subvolume
            // the kernel was asked about.
            const UniqueFd child(::openat(fd, relative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child) continue;
            btrfs_ioctl_get_subvol_info_args info{};
            // The folder opened must be the subvolume the kernel named. Some
            // kernels answer this call with 1 on success: only a negative
            // answer is a refusal.
            if (::ioctl(child.get(), BTRFS_IOC_GET_SUBVOL_INFO, &info) < 0 || info.treeid != lookup.treeid) continue;
            // Already met by another way, so neither listed nor walked again.
            if (!seen.insert(info.treeid).second) continue;
            const std::string path = PathText::appendingPathComponent(at, relative);
            if (info.flags & BTRFS_ROOT_SUBVOL_RDONLY) {
                Snapshot snapshot{path, path, std::nullopt, std::nullopt};
                if (info.otime.sec > 0 && info.otime.sec < static_cast<std::uint64_t>(INT64_MAX))
                    snapshot.createdAt = static_cast<std::int64_t>(info.otime.sec);
                out.push_back(std::move(snapshot));
                // `ids` and `out` grow together: entry i of one belongs to entry i of the other,
                // and btrfsReachable() relies on it to assign sizes.
                ids.push_back(info.treeid);
            }
            // Writable subvolumes are not listed but are still entered, since snapshots can lie
            // below them.
            walkReachable(child.get(), path, depth + 1, seen, out, ids);
        }
        if (!more) return;
    }
}

// A short text the kernel tells in sysfs, without its line end; nothing
// when it cannot be read.
std::optional<std::string> sysfsText(const std::string& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return std::nullopt;
    // Enough for the flags and decimal numbers read here; a longer text would be cut at 64 bytes.
    std::array<char, 64> buffer{};
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) return std::nullopt;
    std::string text(buffer.data(), static_cast<std::size_t>(got));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Accepts only a whole text that is a non-negative decimal number: "4096" passes, while "", "12x",
// "-1" and a value too large for 64 bits give nothing.
std::optional<std::int64_t> number(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// Where the kernel tells every account the quota figures of the file system
// open at `fd` (/sys/fs/btrfs/<fsid>/qgroups), and in what state they are.
struct QuotaFigures {
    std::string folder;
    Quotas state = Quotas::off;
};

std::optional<QuotaFigures> quotaFigures(int fd)
{
    btrfs_ioctl_fs_info_args info{};
    // Gives the file system's id, which names its folder in sysfs.
    if (::ioctl(fd, BTRFS_IOC_FS_INFO, &info) < 0) return std::nullopt;
    // 32 hex digits, 4 dashes and the closing zero make 37.
    char uuid[37];
    const unsigned char* f = info.fsid;
    std::snprintf(uuid, sizeof uuid, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", f[0],
                  f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12], f[13], f[14], f[15]);
    // An unreadable file compares unequal to either text. So a missing "enabled" reads as quotas
    // off, and a missing "inconsistent" as figures out of date; only two clear answers lead to
    // `counted`.
    QuotaFigures figures;
    figures.folder = std::string("/sys/fs/btrfs/") + uuid + "/qgroups";
    // Without quotas the folder is not there at all.
    if (sysfsText(figures.folder + "/enabled") != "1")
        figures.state = Quotas::off;
    else if (sysfsText(figures.folder + "/inconsistent") != "0")
        figures.state = Quotas::outOfDate;
    else
        figures.state = Quotas::counted;
    return figures;
}

// What subvolume `id` alone holds, from the figures (when counted).
std::optional<std::int64_t> exclusiveOf(const QuotaFigures& figures, std::uint64_t id)
{
    if (figures.state != Quotas::counted) return std::nullopt;
    // The folder name is level and id joined by an underscore: subvolume 257 is found under
    // "0_257".
    const std::optional<std::string> text = sysfsText(figures.folder + "/0_" + std::to_string(id) + "/exclusive");
    return text ? number(*text) : std::nullopt;
}

// The space each of the subvolumes `ids` alone holds, as the kernel tells
// every account under /sys/fs/btrfs/<fsid>/qgroups where quotas are on
// and their figures are up to date; nothing where it does not.
std::map<std::uint64_t, std::int64_t> exclusiveBytesToAnyone(int fd, const std::vector<std::uint64_t>& ids)
{
    // Without snapshots there is nothing to measure, and the ioctl and the sysfs reads are spared.
    if (ids.empty()) return {};
    const std::optional<QuotaFigures> figures = quotaFigures(fd);
    if (!figures) return {};
    std::map<std::uint64_t, std::int64_t> bytes;
    for (const std::uint64_t id : ids)
        if (const std::optional<std::int64_t> value = exclusiveOf(*figures, id)) bytes[id] = *value;
    return bytes;
}

// Walks down from each mount of the device that can be opened. The result is always marked
// partial, because subvolumes outside the mounted ones, or behind folders closed to the caller, do
// not show up.
Listing btrfsReachable(const std::vector<Mount>& mounts, std::uint64_t device)
{
    Listing listing;
    listing.outcome = Listing::Outcome::listed;
    listing.partial = true;
    std::set<std::uint64_t> seen;
    std::vector<std::uint64_t> ids;
    UniqueFd onDisk;
    bool any = false;
    for (const Mount& m : mounts) {
        if (m.device != device) continue;
        const UniqueFd fd(::open(m.mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        btrfs_ioctl_get_subvol_info_args info{};
        if (!fd || ::ioctl(fd.get(), BTRFS_IOC_GET_SUBVOL_INFO, &info) < 0) continue;
        // Set before the check for repeats: it records that some mount answered, even if its
        // subvolume was walked already.
        any = true;
        // A subvolume mounted twice is walked once.
        if (!seen.insert(info.treeid).second) continue;
        walkReachable(fd.get(), m.mountPoint, 0, seen, listing.snapshots, ids);
        // Every mount walked is of the one file system: any tells its id.
        if (!onDisk) onDisk = UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    }
    // No mount answered at all, which is told apart from a walk that found no snapshots.
    if (!any) listing.outcome = Listing::Outcome::failed;
    const std::map<std::uint64_t, std::int64_t> sizes =
        onDisk ? exclusiveBytesToAnyone(onDisk.get(), ids) : std::map<std::uint64_t, std::int64_t>();
    // Pairs sizes with snapshots by position, so nothing may reorder or remove snapshots before
    // this point.
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (const auto size = sizes.find(ids[i]); size != sizes.end()) listing.snapshots[i].bytes = size->second;
    return listing;
}

// Tries the administrator's way and settles for the reachable one only on a refusal of permission.
// Any other error returns the listing as it was default-constructed.
Listing btrfs(const std::string& path, const Mount& holder)
{
    const std::vector<Mount> mounts = MountInfo::current();
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Listing listing;
    if (!fd) return listing;
    const auto all = subvolumes(fd.get());
    if (all) {
        listing = btrfsAsAdministrator(fd.get(), *all, mounts, holder.device);
    } else if (all.error() == EPERM || all.error() == EACCES) {
        listing = btrfsReachable(mounts, holder.device);
    } else {
        return listing;
    }
    // Sorted only now, after sizes were paired by position. Snapshots without a time count as 0
    // and come first, and the stable sort keeps those with equal times in the order they were
    // found.
    std::stable_sort(listing.snapshots.begin(), listing.snapshots.end(), [](const Snapshot& a, const Snapshot& b) {
        return a.createdAt.value_or(0) < b.createdAt.value_or(0);
    });
    return listing;
}

Listing zfs(const Mount& holder)
{
    Listing listing;
    const std::optional<std::string> tool = Launch::findProgram("zfs");
    // For zfs the mount's source is the name of the dataset, which the command below needs.
    if (!tool || holder.source.empty()) return listing;
    // -H leaves out the header and separates columns by tabs, -p prints exact numbers instead of
    // rounded ones, and -d 1 keeps to this dataset's own snapshots. The column order is what
    // parseZfsList() expects.
    const ChildOutput::Result run = ChildOutput::run(
        {*tool, "list", "-t", "snapshot", "-H", "-p", "-o", "name,creation,used", "-d", "1", holder.source},
        zfsTimeout);
    // Output of a run that timed out or failed may be incomplete, so none of it is used.
    if (!run.launched || run.timedOut || run.exitStatus != 0) return listing;
    auto snapshots = parseZfsList(run.output, holder.source, holder.mountPoint);
    if (!snapshots) return listing;
    listing.outcome = Listing::Outcome::listed;
    listing.snapshots = std::move(*snapshots);
    std::stable_sort(listing.snapshots.begin(), listing.snapshots.end(), [](const Snapshot& a, const Snapshot& b) {
        return a.createdAt.value_or(0) < b.createdAt.value_or(0);
    });
    return listing;
}

}  // namespace

// Sorts a file system type into those listed here, those known to keep no snapshots, and the rest.
// A type in neither list, such as "nfs", is unknown rather than taken to have none.
Kind kindOf(std::string_view fileSystem)
{
    static constexpr std::array<std::string_view, 2> keeping{"btrfs", "zfs"};
    static constexpr std::array<std::string_view, 16> none{
        "ext2",  "ext3", "ext4",  "xfs",   "vfat",    "msdos", "exfat", "ntfs",
        "ntfs3", "f2fs", "jfs",   "reiserfs", "hfsplus", "tmpfs", "ramfs", "iso9660"};
    if (std::find(keeping.begin(), keeping.end(), fileSystem) != keeping.end()) return Kind::keepsSnapshots;
    if (std::find(none.begin(), none.end(), fileSystem) != none.end()) return Kind::keepsNone;
    return Kind::unknown;
}

// Takes the tool's output apart line by line and gives up on all of it at the first line that does
// not fit, so a result is never a part of the list. Empty output is valid and gives an empty list.
std::optional<std::vector<Snapshot>> parseZfsList(std::string_view output, std::string_view dataset,
                                                  std::string_view mountPoint)
{
    std::vector<Snapshot> snapshots;
    const std::string prefix = std::string(dataset) + "@";
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        // The last line may lack its line end.
        if (end == std::string_view::npos) end = output.size();
        const std::string_view line = output.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const std::size_t first = line.find('\t');
        // With "tank/home@daily", a tab, "1000", a tab and "4096", `first` is 15 and `second` 20.
        // If there is no first tab, the missing position is handed on, so one test below covers
        // both; a third tab is refused too.
        const std::size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
        if (second == std::string_view::npos || line.find('\t', second + 1) != std::string_view::npos)
            return std::nullopt;
        const std::string_view name = line.substr(0, first);
        const std::optional<std::int64_t> created = number(line.substr(first + 1, second - first - 1));
        const std::optional<std::int64_t> used = number(line.substr(second + 1));
        // Each name has to be the dataset, "@" and at least one character more.
        if (!created || !used || !name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
        Snapshot snapshot;
        snapshot.name = std::string(name);
        const std::string_view snapName = name.substr(prefix.size());
        // The path goes through the hidden .zfs/snapshot folder at the mount point:
        // "tank/home@daily" ends in ".zfs/snapshot/daily". Without a mount point it stays empty.
        if (!mountPoint.empty() && snapName.find('/') == std::string_view::npos)
            snapshot.path = PathText::appendingPathComponent(
                PathText::appendingPathComponent(mountPoint, ".zfs/snapshot"), snapName);
        snapshot.createdAt = created;
        snapshot.bytes = used;
        snapshots.push_back(std::move(snapshot));
    }
    return snapshots;
}

std::optional<SubvolumeFacts> subvolumeAt(int fd)
{
    // The top folder of every btrfs subvolume is its inode 256; any other
    // folder lies inside one.
    struct stat st {};
    // Spares the ioctls for ordinary folders. Another file system may have an inode 256 as well;
    // the btrfs ioctl below then fails and gives nothing.
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_ino != BTRFS_FIRST_FREE_OBJECTID) return std::nullopt;
    btrfs_ioctl_get_subvol_info_args info{};
    // Some kernels answer this call with 1 on success: only a negative
    // answer is a refusal.
    if (::ioctl(fd, BTRFS_IOC_GET_SUBVOL_INFO, &info) < 0) return std::nullopt;
    SubvolumeFacts facts;
    facts.id = info.treeid;
    facts.readOnly = (info.flags & BTRFS_ROOT_SUBVOL_RDONLY) != 0;
    // If the file system's id cannot be read, the facts are still returned, with the quota fields
    // at their defaults.
    if (const std::optional<QuotaFigures> figures = quotaFigures(fd)) {
        facts.quotas = figures->state;
        facts.exclusiveBytes = exclusiveOf(*figures, info.treeid);
    }
    return facts;
}

std::optional<SubvolumeFacts> subvolumeAt(const std::string& path)
{
    // O_NOFOLLOW makes a path that ends in a symbolic link give nothing, instead of the facts of
    // its target.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;
    return subvolumeAt(fd.get());
}

// Entry point of the listing: finds the mount holding the path and picks the reader for its type.
// With no mount found, a default listing without a file system name comes back.
Listing of(const std::string& path)
{
    const std::optional<Mount> holder = MountInfo::mountHolding(path);
    Listing listing;
    if (!holder) return listing;
    switch (kindOf(holder->fileSystem)) {
    case Kind::keepsNone: listing.outcome = Listing::Outcome::keepsNone; break;
    case Kind::unknown: listing.outcome = Listing::Outcome::notListable; break;
    case Kind::keepsSnapshots: listing = holder->fileSystem == "zfs" ? zfs(*holder) : btrfs(path, *holder); break;
    }
    // Set after the switch, because the snapshot readers replace the whole listing and do not fill
    // this in.
    listing.fileSystem = holder->fileSystem;
    return listing;
}

}  // namespace brackwyn::platform::FileSystemSnapshots
