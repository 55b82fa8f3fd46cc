/*
 * Scans a folder of block devices for loop devices and pairs each one's backing path with the
 * identity that statx reports for it. The resulting list is a snapshot: the lookup searches only
 * what it is handed, so a later attach or detach shows up only after a new scan.
 */
#include "platform/LoopDisks.h"

#include "platform/SmallFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <memory>

namespace brackwyn::platform::LoopDisks {

std::vector<Disk> attached(const std::string& sysBlock)
{
    std::vector<Disk> disks;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(sysBlock.c_str()), &::closedir);
    if (!folder) return disks;
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (!name.starts_with("loop")) continue;
        // Only an attached device has the file; its text ends in a newline.
        std::optional<std::string> text = SmallFile::readProc(sysBlock + "/" + name + "/loop/backing_file", 8192);
        if (!text) continue;
        while (!text->empty() && text->back() == '\n') text->pop_back();
        if (text->empty() || text->front() != '/') continue;
        struct statx status {};
        // The flags keep the lookup on the entry itself: a symlink now at that path yields the
        // link's own inode, and no automount is triggered.
        if (::statx(AT_FDCWD, text->c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_INO, &status) != 0)
            continue;  // gone, or out of reach from here ("(deleted)" when unlinked)
        disks.push_back({"/dev/" + name, std::move(*text), makedev(status.stx_dev_major, status.stx_dev_minor),
                         status.stx_ino});
    }
    // Names compare as text, so "/dev/loop10" sorts before "/dev/loop2".
    std::sort(disks.begin(), disks.end(), [](const Disk& a, const Disk& b) { return a.device < b.device; });
    return disks;
}

const Disk* backedBy(const std::vector<Disk>& disks, std::uint64_t device, std::uint64_t inode)
{
    for (const Disk& disk : disks)
        if (disk.fileDevice == device && disk.fileInode == inode) return &disk;
    // A non-null result points into the caller's vector and dangles once that is changed or
    // destroyed.
    return nullptr;
}

}  // namespace brackwyn::platform::LoopDisks
