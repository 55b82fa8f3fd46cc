#pragma once

// The disks the kernel makes of files (loop devices) attached now, and the
// file behind each: a disk image in use, which removing would not free (the
// disk keeps the file open) and would pull from under whatever is mounted
// from it. The kernel names each file by the path it had when the disk was
// attached (/sys/block/loopN/loop/backing_file); the file is known by its
// device and inode, read at that path now, so that a file moved or reached
// by another path is still recognised and another file since put at that
// path is not.

#include <cstdint>
#include <string>
#include <vector>

namespace brackwyn::platform::LoopDisks {

struct Disk {
    std::string device;       // "/dev/loop0"
    std::string backingPath;  // as the kernel names it
    std::uint64_t fileDevice = 0;  // makedev(major, minor) of the file's file system
    std::uint64_t fileInode = 0;
    friend bool operator==(const Disk&, const Disk&) = default;
};

// The attached loop devices listed in `sysBlock` (the folder of the block
// devices) whose file can be examined now, in name order.
std::vector<Disk> attached(const std::string& sysBlock = "/sys/block");

// The disk whose file is the entry with this device and inode; null when
// none.
const Disk* backedBy(const std::vector<Disk>& disks, std::uint64_t device, std::uint64_t inode);

}  // namespace brackwyn::platform::LoopDisks
