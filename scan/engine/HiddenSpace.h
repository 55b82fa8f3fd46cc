#pragma once

// Explaining the space a volume reports as used beyond what a scan found:
// the rows of the hidden-space sheet, the probe of the volume, and the detail
// record the sheet shows.
//
// "Used" is what `df` counts: all blocks minus the free ones. What a scan
// cannot see of it, Linux lets us measure in parts: files deleted while a
// process still holds them open (their blocks stay until the last
// descriptor closes; /proc/<pid>/fd shows them for the processes we may
// inspect), swap files the scan did not list, folders this person could not
// read (counted, not sized), and other file systems mounted over folders of
// this one (whatever lies beneath a mount point is out of reach). The rest
// is the file system's own records and what this person cannot see. The
// blocks reserved for the administrator are free, not used, so they are
// reported beside the hidden space, never in it.
//
// A map of the whole computer covers several disks (a separate /home or
// /boot): the used space is theirs together, and each probe looks at all
// of them.
//
// There are no sibling system volumes of the root file system, no local
// snapshot tool to ask and no purgeable space here: those probes answer with
// an empty list, nothing and 0.

#include "platform/MountInfo.h"
#include "scan/tree/HiddenSpaceBreakdown.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

struct HiddenSpaceExplanation {
    std::string id;                  // made when the row is made
    std::string title;
    std::string detail;
    std::optional<std::int64_t> bytes;

    // Rows compare by their contents, not their identity.
    friend bool operator==(const HiddenSpaceExplanation& a, const HiddenSpaceExplanation& b)
    {
        return a.title == b.title && a.detail == b.detail && a.bytes == b.bytes;
    }
};

// The rows of a breakdown, in order, each only when its number is at least 1.
std::vector<HiddenSpaceExplanation> hiddenSpaceExplanations(const HiddenSpaceBreakdown& breakdown);

namespace HiddenSpaceProbe {

struct HeldOpenFiles {
    std::int64_t count = 0;
    std::int64_t bytes = 0;  // allocated, each file once however many descriptors hold it
    friend bool operator==(const HeldOpenFiles&, const HeldOpenFiles&) = default;
};

struct SwapFile {
    std::string path;  // raw bytes
    std::int64_t bytes = 0;
    friend bool operator==(const SwapFile&, const SwapFile&) = default;
};

// What the sheet can say beyond the capacity and the scan.
struct Findings {
    // Free blocks kept back for the administrator (statvfs: free minus
    // available); not part of the hidden space.
    std::int64_t reservedBytes = 0;
    HeldOpenFiles heldOpen;
    // Swap files on the volume that the scan did not count.
    std::vector<SwapFile> swapFiles;
    // Mount points of other file systems mounted over folders of the
    // volume, sorted.
    std::vector<std::string> coveredMountPoints;
    // The disks whose used space is summed (a map of this computer covers
    // "/" and the disks mounted below it that its scan enters); empty when
    // not known.
    std::vector<std::string> disks;
    friend bool operator==(const Findings&, const Findings&) = default;
};

// Regular files on the file system holding `volumePath` that were deleted
// while a process still holds them open, from the descriptors under
// `procRoot`/<pid>/fd of every process this one may inspect (others are
// passed over). Nothing when `volumePath` cannot be examined.
HeldOpenFiles deletedFilesHeldOpen(const std::string& volumePath, const std::string& procRoot = "/proc");
// The same over the file systems holding each of `volumePaths`.
HeldOpenFiles deletedFilesHeldOpen(const std::vector<std::string>& volumePaths, const std::string& procRoot = "/proc");

// The swap files /proc/swaps lists (type "file"), with the size it gives.
// Escapes ("\040" for a blank) are decoded; other lines are passed over.
std::vector<SwapFile> parseSwaps(std::string_view text);
// The swap files on the file system holding `volumePath`, each with its
// allocated size where the file can be examined, else the size the kernel
// gives.
std::vector<SwapFile> swapFiles(const std::string& volumePath, const std::string& swapsPath = "/proc/swaps");
std::vector<SwapFile> swapFiles(const std::vector<std::string>& volumePaths,
                                const std::string& swapsPath = "/proc/swaps");

// The mount points of the mounts whose parent is `holder`, inside `root`
// and other than it, sorted.
std::vector<std::string> coveredMountPoints(const std::vector<platform::MountInfo::Mount>& mounts,
                                            const platform::MountInfo::Mount& holder, std::string_view root);
// The same for the mount holding `root` in this process's mount table.
std::vector<std::string> coveredMountPoints(const std::string& root);

struct SystemVolume {
    std::string mountPoint;
    std::int64_t usedBytes = 0;
    const std::string& id() const { return mountPoint; }
    friend bool operator==(const SystemVolume&, const SystemVolume&) = default;
};

// The other mounted system volumes of the root file system's container,
// largest first. Linux has none.
std::vector<SystemVolume> systemVolumes();

// The name the sheet shows for a system volume's mount point: its last
// component.
std::string friendlyName(std::string_view mountPoint);

// The number of local snapshots of "/": absent, as Linux has no snapshot
// tool to ask.
std::optional<std::int64_t> localSnapshotCount();

// The space the file system holding `path` reports as used (all blocks minus
// free blocks); nothing when it cannot be examined.
std::optional<std::int64_t> occupiedBytes(const std::string& path);

}  // namespace HiddenSpaceProbe

struct HiddenSpaceDetail {
    HiddenSpaceBreakdown breakdown;
    std::vector<HiddenSpaceProbe::SystemVolume> volumes;
    std::optional<std::int64_t> snapshotCount;
    std::vector<std::string> unreadablePaths;
    std::int64_t unreadableTotal = 0;
    // Of the unreadable folders, those that were not refused to this person
    // but failed to be listed (a failing disk, damage); the rest were
    // refused.
    std::int64_t failedTotal = 0;
    HiddenSpaceProbe::Findings findings;

    // The breakdown's system-managed part is what is left of the hidden
    // space after the system volumes, the deleted files held open and the
    // swap files, never below 0.
    static HiddenSpaceDetail assemble(const HiddenSpaceBreakdown& base,
                                      std::vector<HiddenSpaceProbe::SystemVolume> volumes,
                                      std::optional<std::int64_t> snapshotCount,
                                      std::vector<std::string> unreadablePaths, std::int64_t unreadableTotal,
                                      HiddenSpaceProbe::Findings findings = {});

    friend bool operator==(const HiddenSpaceDetail&, const HiddenSpaceDetail&) = default;
};

}  // namespace brackwyn
