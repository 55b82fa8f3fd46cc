#pragma once

// What deleting a file really frees when it shares blocks with clones of it
// (reflinked copies on btrfs, XFS and the like), and the captions that say
// so. The sharing is read on demand for one file, never during a scan.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brackwyn::CloneAccounting {

// The file may share blocks with another file.
inline constexpr std::uint32_t EF_MAY_SHARE_BLOCKS = 0x1;
// The file shares all its blocks with another file.
inline constexpr std::uint32_t EF_SHARES_ALL_BLOCKS = 0x40;

struct CloneInfo {
    std::int64_t privateSize = 0;     // bytes held by this file alone
    std::uint64_t cloneId = 0;        // not known on Linux: 0
    std::uint32_t extFlags = 0;
    std::uint32_t cloneRefCount = 0;  // not known on Linux: 0
    friend bool operator==(const CloneInfo&, const CloneInfo&) = default;
};

// The sharing of a regular file from its extent map; nothing when the path
// is not a regular file (a symbolic link, even to one, a device, a FIFO, a
// folder), cannot be opened, or its file system has no extent map. Only a
// regular file is ever opened, never through a link.
std::optional<CloneInfo> cloneInfo(const std::string& path);

// A private size plus one more extent's length, stopping at the largest size
// a file may report (10^18 bytes) instead of overflowing.
std::int64_t addExtent(std::int64_t privateBytes, std::uint64_t extentLength);

std::int64_t freedBytes(std::int64_t sizeOnDisk, std::optional<std::int64_t> privateSize, bool mayShareBlocks);

struct FreedItem {
    std::int64_t sizeOnDisk = 0;
    std::optional<std::int64_t> privateSize;
    bool mayShareBlocks = false;
};
struct FreedTotal {
    std::int64_t bytes = 0;
    bool isApproximate = false;
    friend bool operator==(const FreedTotal&, const FreedTotal&) = default;
};
FreedTotal totalFreed(const std::vector<FreedItem>& items);

std::string freedText(std::int64_t bytes, bool isApproximate, bool sharesBlocksOnVolume);
std::optional<std::string> sharingText(std::uint32_t cloneRefCount, bool sharesAllBlocks);

}  // namespace brackwyn::CloneAccounting
