#pragma once

// File-system states that only root can make, for tests that need them:
// inode flags (immutable, append-only) that are cleared again when the test
// ends, and a read-only volume inside a forked child's own mount namespace,
// so that nothing outlives the child. Each reports when the file system or
// the process's capabilities refuse, so the test can skip with a reason.

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace brackwyn::testing {

// Sets inode flags and clears them on destruction, so the files can be
// removed with the test's folder.
class InodeFlags {
public:
    InodeFlags() = default;
    InodeFlags(const InodeFlags&) = delete;
    InodeFlags& operator=(const InodeFlags&) = delete;
    ~InodeFlags()
    {
        for (const std::string& path : paths_) change(path, [](int& flags) { flags = 0; });
    }

    // FS_IMMUTABLE_FL, FS_APPEND_FL; false when refused (no
    // CAP_LINUX_IMMUTABLE, or a file system without inode flags).
    bool set(const std::string& path, int flag)
    {
        paths_.push_back(path);
        return change(path, [flag](int& flags) { flags |= flag; });
    }

private:
    static bool change(const std::string& path, const std::function<void(int&)>& edit)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return false;
        int flags = 0;
        bool changed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (changed) {
            edit(flags);
            changed = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return changed;
    }

    std::vector<std::string> paths_;
};

// For a forked child only (see ChildProcess.h): mounts a small tmpfs at
// `mountPoint` in a mount namespace of the child's own, runs `fill` while
// it is writable, then makes it read-only. Exits the child with 77 (which
// runInChild reports as not run) when mounting is refused; returns what
// `fill` returned.
inline bool mountReadOnlyVolume(const std::string& mountPoint, const std::function<bool()>& fill)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        ::_exit(77);
    if (!fill()) return false;
    if (::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) ::_exit(77);
    return true;
}

// Creates an empty file; false when it cannot.
inline bool createEmptyFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace brackwyn::testing
