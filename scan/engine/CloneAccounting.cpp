/*
 * Works out how much space deleting files would free when files may share blocks, and words the
 * answer for display. cloneInfo walks a file's extent map and adds up the unshared extents through
 * addExtent, giving a private size and sharing flags. freedBytes and totalFreed choose between a
 * private size and the size on disk, for one item or many. freedText and sharingText only format
 * values they are given, and nothing is kept between calls.
 */
#include "scan/engine/CloneAccounting.h"

#include "config/Formatting.h"
#include "platform/Saturating.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <vector>

namespace brackwyn::CloneAccounting {

namespace {
constexpr std::int64_t kMaximumSize = 1'000'000'000'000'000'000;
}

// Compares with the room left before adding, so the sum cannot wrap: 10 bytes below the maximum,
// an extent of 4096 gives the maximum. A negative start counts as 0.
std::int64_t addExtent(std::int64_t privateBytes, std::uint64_t extentLength)
{
    const auto have = static_cast<std::uint64_t>(std::clamp<std::int64_t>(privateBytes, 0, kMaximumSize));
    const auto room = static_cast<std::uint64_t>(kMaximumSize) - have;
    return extentLength >= room ? kMaximumSize : static_cast<std::int64_t>(have + extentLength);
}

// Any failure gives nothing, never a partial sum. A file without extents, such as an empty one,
// gives a private size of 0 and no sharing flags.
std::optional<CloneInfo> cloneInfo(const std::string& path)
{
    // Examined before anything is opened: a link is not followed, and a
    // device or a FIFO is never opened (opening one can have effects of its
    // own, or block).
    struct statx before {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO, &before) != 0)
        return std::nullopt;
    if (!S_ISREG(before.stx_mode)) return std::nullopt;
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return std::nullopt;
    // The same file as examined, not one put in its place since.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Inode numbers are unique only within one device, so both have to match.
    if (static_cast<std::uint64_t>(st.st_ino) != before.stx_ino
        || st.st_dev != makedev(before.stx_dev_major, before.stx_dev_minor))
        return std::nullopt;

    constexpr std::uint32_t kBatch = 256;
    // The extent array follows the fiemap header directly, so both share one allocation.
    std::vector<unsigned char> storage(sizeof(fiemap) + kBatch * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(storage.data());
    std::uint64_t start = 0;
    std::int64_t privateBytes = 0;
    std::uint64_t extents = 0, shared = 0;
    for (;;) {
        // fm_flags is input as well as output, so what the last batch left there must not reach
        // the next call.
        std::fill(storage.begin(), storage.end(), 0);
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_extent_count = kBatch;
        if (::ioctl(fd.get(), FS_IOC_FIEMAP, map) != 0) return std::nullopt;
        if (map->fm_mapped_extents == 0) break;
        bool last = false;
        for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            ++extents;
            if (e.fe_flags & FIEMAP_EXTENT_SHARED) ++shared;
            else privateBytes = addExtent(privateBytes, e.fe_length);
            // The next batch resumes after the last extent seen: one at 1048576 of length 4096
            // leads to 1052672.
            start = e.fe_logical + e.fe_length;
            if (e.fe_flags & FIEMAP_EXTENT_LAST) last = true;
        }
        if (last || start >= FIEMAP_MAX_OFFSET) break;
    }
    CloneInfo info;
    info.privateSize = privateBytes;
    // With 2 of 3 extents shared only the first flag is set; with 3 of 3, both are.
    if (shared > 0) info.extFlags |= EF_MAY_SHARE_BLOCKS;
    if (shared > 0 && shared == extents) info.extFlags |= EF_SHARES_ALL_BLOCKS;
    return info;
}

// A file of 10 MB with 2 MB private frees 2 MB if it may share blocks, otherwise the full 10 MB.
std::int64_t freedBytes(std::int64_t sizeOnDisk, std::optional<std::int64_t> privateSize, bool mayShareBlocks)
{
    const std::int64_t bytes = (privateSize && mayShareBlocks) ? *privateSize : sizeOnDisk;
    return std::max<std::int64_t>(bytes, 0);
}

FreedTotal totalFreed(const std::vector<FreedItem>& items)
{
    FreedTotal total;
    for (const auto& item : items) {
        // A sum of private sizes is approximate because blocks shared only among the deleted items
        // are freed too, yet appear in no private size.
        if (item.privateSize && item.mayShareBlocks) {
            if (*item.privateSize >= 0) total.bytes = platform::saturatingAdd(total.bytes, *item.privateSize);
            total.isApproximate = true;
        } else {
            if (item.sizeOnDisk >= 0) total.bytes = platform::saturatingAdd(total.bytes, item.sizeOnDisk);
            // With no private size known, the full size is counted and may be too much.
            if (item.mayShareBlocks) total.isApproximate = true;
        }
    }
    total.bytes = std::max<std::int64_t>(total.bytes, 0);
    return total;
}

std::string freedText(std::int64_t bytes, bool isApproximate, bool sharesBlocksOnVolume)
{
    const std::string size = ByteFormatter::format(bytes);
    // Without block sharing on the volume, isApproximate is ignored.
    if (!sharesBlocksOnVolume) return size + " on disk";
    if (isApproximate) return "About " + size + " freed if deleted";
    return "Frees " + size + " if deleted";
}

std::optional<std::string> sharingText(std::uint32_t cloneRefCount, bool sharesAllBlocks)
{
    if (cloneRefCount == 0) return std::nullopt;
    const std::string copies = std::to_string(cloneRefCount) + (cloneRefCount == 1 ? " copy" : " copies");
    if (sharesAllBlocks) return "Full clone \u00b7 shares all blocks with " + copies;
    return "Shares space with " + copies;
}

}  // namespace brackwyn::CloneAccounting
