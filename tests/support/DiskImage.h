#pragma once

// A real file system in a file, for tests that need a disk of a given kind
// (ext4, btrfs): the image is made with the system's mkfs tool and
// loop-mounted by the mount program, each run as an argv list. Mount only
// inside a mount namespace of the test's own (a forked child after
// unshare), so that nothing outlives it; the loop device is released with
// the last mount. Each step says why it failed, so a test can skip where
// the tools or loop devices are missing.

#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace brackwyn::testing {

// Runs `argv` (no shell), its output dropped; an empty text when it exited
// with 0, else what went wrong.
inline std::string runProgram(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return argv[0] + ": " + std::strerror(spawned);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return argv[0] + ": " + std::strerror(errno);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return argv[0] + " failed";
    return {};
}

// Makes a file of `bytes` at `image` and a file system of `type` in it
// (mkfs.<type> with `options`); an empty text on success.
inline std::string makeFileSystemImage(const std::string& image, const std::string& type, long long bytes,
                                       const std::vector<std::string>& options = {})
{
    const int fd = ::open(image.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return "creating the image: " + std::string(std::strerror(errno));
    const bool sized = ::ftruncate(fd, bytes) == 0;
    ::close(fd);
    if (!sized) return "sizing the image: " + std::string(std::strerror(errno));
    std::vector<std::string> argv{"mkfs." + type};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(image);
    return runProgram(argv);
}

// Loop-mounts `image` at `folder`; an empty text on success.
inline std::string loopMount(const std::string& image, const std::string& folder)
{
    return runProgram({"mount", "-o", "loop", image, folder});
}

// A file system of `type` made in `folder`/disk.img and loop-mounted at
// `folder`/disk: its mount point, or why it could not be had.
struct LoopDisk {
    std::string mountPoint;
    std::string failure;
};
inline LoopDisk loopMountedImage(const std::string& folder, const std::string& type, long long bytes,
                                 const std::vector<std::string>& options = {})
{
    const std::string image = folder + "/disk.img";
    if (const std::string failed = makeFileSystemImage(image, type, bytes, options); !failed.empty())
        return {{}, "no " + type + " image (mkfs." + type + "): " + failed};
    const std::string mountPoint = folder + "/disk";
    if (::mkdir(mountPoint.c_str(), 0755) != 0 && errno != EEXIST)
        return {{}, "making the mount point: " + std::string(std::strerror(errno))};
    if (const std::string failed = loopMount(image, mountPoint); !failed.empty())
        return {{}, "no loop-mounted " + type + " here: " + failed};
    return {mountPoint, {}};
}

}  // namespace brackwyn::testing
