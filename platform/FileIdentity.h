#pragma once

// Who an item on disk is, independent of its path: the volume that holds it
// and a file number that stays the same across a rename or a move within
// that volume. The assistant keys a chat by it, so a renamed item keeps its
// chat.
//
// Linux hands a deleted item's inode number to the next new item at once,
// so the bare inode would give a new file the chat (and verdicts) of the one
// it replaced. Where the file system reports a birth time, the file number
// mixes the inode with it: a rename keeps both, a reused inode gets a new
// birth time and so a new number. Without a birth time it is the inode.
//
// The volume is named by its UUID as /dev/disk/by-uuid lists it, found by
// the device number; volumes without one there (tmpfs, btrfs subvolumes,
// network shares) have none, and callers then fall back to the path.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brackwyn::platform::FileIdentity {

struct BirthTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    friend bool operator==(const BirthTime&, const BirthTime&) = default;
};

// What one status read of an entry (not following a final link) gives.
struct Status {
    bool isSymbolicLink = false;
    bool isDirectory = false;
    std::uint64_t inode = 0;
    std::optional<BirthTime> birth;
    std::uint32_t deviceMajor = 0;
    std::uint32_t deviceMinor = 0;
};

// statx(AT_SYMLINK_NOFOLLOW) of the path; nothing when it fails.
std::optional<Status> statusOf(const std::string& path);

// The file number of an inode with its birth time, when one is known.
std::uint64_t fileNumber(std::uint64_t inode, const std::optional<BirthTime>& birth);

// The UUID of the volume with this device number, from the entries of
// `byUUIDFolder` (a link per volume to its device node); nothing when no
// entry's device matches.
std::optional<std::string> volumeUUID(std::uint32_t deviceMajor, std::uint32_t deviceMinor,
                                      const std::string& byUUIDFolder = "/dev/disk/by-uuid");

}  // namespace brackwyn::platform::FileIdentity
