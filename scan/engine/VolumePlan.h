#pragma once

// Which devices a traversal pass may enter, which folders it completes
// without reading, and which further volumes a scan of the whole computer
// reads afterwards.
//
// A scan of "/" stays on the root file system's device and leaves out the
// kernel's own trees (/proc, /sys, /dev, /run); every other local,
// block-backed file system mounted below "/" (a separate /home or /boot, say)
// is read by a graft pass of its own, so "This Computer" covers them. Disks
// under /media and /mnt, and the mounts below /run, /proc, /sys, /dev, /snap
// and /tmp, are not part of it.
//
// A folder can be mounted a second time somewhere else (a bind mount, or a
// subvolume of a disk mounted twice). Where a scan reaches that folder of
// that file system already through another mount, the second mount is
// shown as a mount and not entered: it is completed without being read, or
// it is no graft of its own, so its files are counted once. The mount
// table's device and root fields tell which folder of which file system a
// mount shows.

#include "platform/MountInfo.h"
#include "scan/engine/BulkDirectoryReader.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

struct VolumePlan {
    std::string targetPath;                 // the pass's root, normalised
    DeviceSet allowedDevices;               // empty: any device
    std::set<std::string> skippedPaths;     // completed without being read
    std::vector<std::string> graftPaths;    // further volumes, sorted
    std::uint16_t initialVolumeIndex = 0;

    // 0 for the target, 2 + i for the i-th graft path, else the initial index.
    std::uint16_t volumeIndex(std::string_view path) const;

    friend bool operator==(const VolumePlan&, const VolumePlan&) = default;
};

namespace VolumeTopology {

// The device of a path, or nothing when it cannot be examined.
using DeviceProbe = std::function<std::optional<std::uint64_t>(const std::string&)>;

// Folders a scan of "/" never reads.
const std::set<std::string>& rootSkippedPaths();

// The plan of a pass rooted at `path`, from the live mount table. A mount
// below it that shows a folder the scan reaches already through another
// mount is skipped and is no graft path; of two mounts showing the same
// folder, the one showing more of its file system stands (the one holding
// `path` always does), then the one mounted first. A graft on the device
// of the pass that reaches it is that pass's to read.
VolumePlan plan(std::string_view path);
// The same from a given mount table and device probe.
VolumePlan plan(std::string_view path, const std::vector<platform::MountInfo::Mount>& mounts,
                const DeviceProbe& deviceOf);

// Mount points of the further volumes of a whole-computer scan, sorted.
std::vector<std::string> graftPaths();
std::vector<std::string> graftPaths(const std::vector<platform::MountInfo::Mount>& mounts);

// The disks a scan rooted at `root` with these graft passes covers: `root`
// itself, then each graft path, each file system once (a second mount of
// one already listed, such as a bind mount or another btrfs subvolume of the
// same disk, is left out: its used space is that disk's). Block file systems
// are told apart by their mount source, since btrfs gives every subvolume a
// device number of its own; others by their device number. The used space
// the hidden space is measured against is the sum over these.
std::vector<std::string> coveredDisks(std::string_view root, const std::vector<std::string>& grafts,
                                      const std::vector<platform::MountInfo::Mount>& mounts);
// Those of a scan of the whole computer: "/" and its graft paths, from the
// live mount table.
std::vector<std::string> coveredDisks();

}  // namespace VolumeTopology

}  // namespace brackwyn
