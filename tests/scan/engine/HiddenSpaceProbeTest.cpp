// The hidden-space probes against what they read on this computer: files
// deleted while this test still holds them open, file systems mounted over
// folders in a mount namespace of a child's own, and swap files by device.

#include "support/ForkServer.h"

#include "scan/engine/HiddenSpace.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

using namespace brackwyn;
using brackwyn::testing::TempDir;

namespace {

// A /proc of one process: this one, under a number of its own, so that the
// count does not move with what other processes hold.
std::string procOfThisProcess(const TempDir& dir)
{
    const std::string root = dir.file("proc");
    ::mkdir(root.c_str(), 0755);
    const std::string self = "/proc/" + std::to_string(::getpid());
    EXPECT_EQ(::symlink(self.c_str(), (root + "/4242").c_str()), 0);
    // Not a process: passed over.
    EXPECT_EQ(::mkdir((root + "/sys").c_str(), 0755), 0);
    return root;
}

std::int64_t allocated(int fd)
{
    struct stat status {};
    EXPECT_EQ(::fstat(fd, &status), 0);
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

}  // namespace

TEST(HiddenSpaceProbe, DeletedFilesStillOpenAreCountedOnceOnTheirOwnFileSystem)
{
    TempDir dir;
    const std::string proc = procOfThisProcess(dir);
    const HiddenSpaceProbe::HeldOpenFiles before = HiddenSpaceProbe::deletedFilesHeldOpen(dir.path(), proc);

    // Open and deleted: its blocks stay until the descriptor closes. A
    // second descriptor on it counts it once.
    const std::string held = dir.write("held", std::string(1 << 20, 'h'));
    const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int again = ::dup(fd);
    ASSERT_EQ(::unlink(held.c_str()), 0);
    // Open but not deleted, and deleted on another file system (a memory
    // file): neither counts.
    const std::string kept = dir.write("kept", std::string(8192, 'k'));
    const int keptFd = ::open(kept.c_str(), O_RDONLY | O_CLOEXEC);
    const int memory = ::memfd_create("elsewhere", MFD_CLOEXEC);
    ASSERT_GE(memory, 0);
    ASSERT_EQ(::write(memory, std::string(65536, 'm').data(), 65536), 65536);

    const HiddenSpaceProbe::HeldOpenFiles found = HiddenSpaceProbe::deletedFilesHeldOpen(dir.path(), proc);
    EXPECT_EQ(found.count, before.count + 1);
    EXPECT_EQ(found.bytes, before.bytes + allocated(fd));
    EXPECT_GE(allocated(fd), 1 << 20);

    ::close(fd);
    ::close(again);
    // Closed: the space is back and the file is no longer held.
    EXPECT_EQ(HiddenSpaceProbe::deletedFilesHeldOpen(dir.path(), proc), before);
    ::close(keptFd);
    ::close(memory);

    // The real /proc finds it too, among whatever else this computer holds.
    const std::string again2 = dir.write("again", std::string(1 << 16, 'a'));
    const int fd2 = ::open(again2.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::unlink(again2.c_str()), 0);
    EXPECT_GE(HiddenSpaceProbe::deletedFilesHeldOpen(dir.path()).count, 1);
    ::close(fd2);
    EXPECT_EQ(HiddenSpaceProbe::deletedFilesHeldOpen("/no/such/place"), HiddenSpaceProbe::HeldOpenFiles{});
}

namespace {

// In a private mount namespace: a tmpfs over one folder and a bind mount
// over another, both inside the scanned root; a mount outside it is not
// listed, and neither is the root itself.
std::string checkCoveredMountPoints(const std::string& root)
{
    if (::unshare(CLONE_NEWNS) != 0) return std::string("skip: unshare: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("skip: private mounts: ") + std::strerror(errno);
    const std::string covered = root + "/inside/cache";
    const std::string bound = root + "/media";
    if (::mount("tmpfs", covered.c_str(), "tmpfs", 0, "size=1m") != 0)
        return std::string("skip: tmpfs: ") + std::strerror(errno);
    if (::mount((root + "/source").c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return std::string("bind: ") + std::strerror(errno);
    const std::vector<std::string> found = HiddenSpaceProbe::coveredMountPoints(root);
    const std::vector<std::string> expected{covered, bound};  // sorted
    if (found != expected) {
        std::string text = "found:";
        for (const std::string& point : found) text += " " + point;
        return text;
    }
    // A folder under the tmpfs is on another file system: nothing covers
    // folders of it.
    if (!HiddenSpaceProbe::coveredMountPoints(covered).empty()) return "the tmpfs reads as covered";
    return {};
}

}  // namespace

TEST(HiddenSpaceProbe, FileSystemsMountedOverFoldersAreListedByTheirMountPoints)
{
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs the administrator";
    TempDir dir;
    dir.write("inside/cache/beneath", "hidden under the mount");
    dir.write("source/file", "s");
    dir.write("media/file", "m");
    const auto result = brackwyn::testing::runForked(checkCoveredMountPoints, dir.path());
    if (!result.ran) GTEST_SKIP() << result.message;
    if (result.message.starts_with("skip:")) GTEST_SKIP() << result.message;
    EXPECT_EQ(result.exitCode, 0) << result.message;
    // Outside the child's namespace nothing was mounted.
    EXPECT_TRUE(HiddenSpaceProbe::coveredMountPoints(dir.path()).empty());
}
