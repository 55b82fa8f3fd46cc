#pragma once

// The snapshots a disk's file system keeps of itself, for the snapshots
// lens: the point-in-time copies that btrfs and ZFS hold on the same disk.
//
// - btrfs: a snapshot is a read-only subvolume (what snapper and Timeshift
//   make, and `btrfs subvolume snapshot -r`). The kernel tells every
//   subvolume of the disk, with its creation time, to the administrator
//   (the tree-search ioctl over the root tree); where quotas are on, the
//   quota tree tells the space each one alone holds. Without the
//   administrator the kernel answers, per subvolume, only for those below
//   the subvolumes mounted here, so the listing is partial; their sizes it
//   tells every account in sysfs (/sys/fs/btrfs/<fsid>/qgroups).
// - ZFS: `zfs list -t snapshot -H -p -o name,creation,used -d 1 <dataset>`,
//   run as an argv list with a time-out, gives each snapshot of the
//   dataset with its creation time and the space it alone holds.
// - Other local file systems (ext4, XFS, FAT, tmpfs...) keep none; of the
//   rest (network file systems, FUSE) nothing can be told.
//
// Everything here blocks: call it off the main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::platform::FileSystemSnapshots {

struct Snapshot {
    // How it is named: where a mount shows it, else its path inside its
    // file system (btrfs) or its ZFS name ("tank/home@daily-1").
    std::string name;
    // Where it can be reached on this computer; empty when no mount shows
    // it.
    std::string path;
    std::optional<std::int64_t> createdAt;  // seconds since 1970
    std::optional<std::int64_t> bytes;      // the space it alone holds
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

struct Listing {
    enum class Outcome {
        listed,       // `snapshots` (possibly none)
        keepsNone,    // the file system keeps no snapshots
        notListable,  // a file system whose snapshots cannot be told from here
        failed,       // the file system or its tool did not answer
    };
    Outcome outcome = Outcome::failed;
    // The file system of the disk holding the path ("btrfs", "ext4");
    // empty when it could not be found.
    std::string fileSystem;
    std::vector<Snapshot> snapshots;
    // Listed only as far as this account reaches (btrfs without the
    // administrator).
    bool partial = false;
    friend bool operator==(const Listing&, const Listing&) = default;
};

enum class Kind { keepsSnapshots, keepsNone, unknown };
// What a kind of file system ("ext4", from the mount table) keeps.
Kind kindOf(std::string_view fileSystem);

// The snapshots of the file system holding `path` (a folder), oldest
// first.
Listing of(const std::string& path);

// The state of a btrfs file system's quotas, which count what each
// subvolume alone holds: off (the default), on with figures the kernel
// marks out of date (until a rescan ends), or on and counted.
enum class Quotas { off, outOfDate, counted };

// What the kernel tells every account of one btrfs subvolume, from its top
// folder.
struct SubvolumeFacts {
    std::uint64_t id = 0;
    // A read-only subvolume: a snapshot (`btrfs subvolume snapshot -r`,
    // snapper, Timeshift).
    bool readOnly = false;
    Quotas quotas = Quotas::off;
    // The space it alone holds, where quotas count it.
    std::optional<std::int64_t> exclusiveBytes;
    friend bool operator==(const SubvolumeFacts&, const SubvolumeFacts&) = default;
};
// Of the folder open at `fd` (the descriptor stays the caller's), or at
// `path` (opened without following a final link); nothing when it is no
// subvolume's top folder on btrfs.
std::optional<SubvolumeFacts> subvolumeAt(int fd);
std::optional<SubvolumeFacts> subvolumeAt(const std::string& path);

// The snapshots of `dataset` in what the zfs tool printed (the command
// above): one line per snapshot, its fields split by tabs, times in
// seconds and sizes in bytes. Each is reached under `mountPoint`'s
// ".zfs/snapshot" folder (none when the dataset is not mounted). Nothing
// when a line is not such a line.
std::optional<std::vector<Snapshot>> parseZfsList(std::string_view output, std::string_view dataset,
                                                  std::string_view mountPoint);

}  // namespace brackwyn::platform::FileSystemSnapshots
