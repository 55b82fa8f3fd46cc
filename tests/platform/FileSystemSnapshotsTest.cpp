// The snapshots a disk keeps: a real btrfs disk made on a file and
// loop-mounted in a mount namespace of a child's own, with two read-only
// snapshots and a writable copy (which is no snapshot) and quotas on, read
// as the administrator and as an ordinary account; a tmpfs, which keeps none; and
// what the zfs tool prints.

#include "platform/FileSystemSnapshots.h"

#include "support/ChildProcess.h"
#include "support/DiskImage.h"
#include "support/ForkServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace Snapshots = brackwyn::platform::FileSystemSnapshots;
namespace bt = brackwyn::testing;

namespace {

std::int64_t secondsNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What is wrong with `listing` as the two snapshots of `disk`, made at or
// after `since`; empty when nothing is.
std::string judge(const Snapshots::Listing& listing, const std::string& disk, std::int64_t since, bool administrator)
{
    if (listing.outcome != Snapshots::Listing::Outcome::listed) return "not listed";
    if (listing.fileSystem != "btrfs") return "file system " + listing.fileSystem;
    if (listing.partial == administrator) return administrator ? "partial as the administrator" : "not partial";
    if (listing.snapshots.size() != 2) return std::to_string(listing.snapshots.size()) + " snapshots";
    const std::string names[] = {disk + "/.snapshots/one", disk + "/.snapshots/two"};
    for (std::size_t i = 0; i < 2; ++i) {
        const Snapshots::Snapshot& s = listing.snapshots[i];
        if (s.name != names[i] || s.path != names[i]) return "snapshot " + s.name + " at " + s.path;
        if (!s.createdAt || *s.createdAt < since - 5 || *s.createdAt > secondsNow() + 5) return "no creation time";
        // Quotas are on: every account learns what each alone holds, the
        // administrator from the quota tree, the others from the kernel's
        // figures in sysfs.
        if (!s.bytes) return "no size";
        if (*s.bytes <= 0) return "an empty size";
    }
    return {};
}

std::string checkDisks(const std::string& argument)
{
    const std::string folder = argument.substr(0, argument.find('\n'));
    const std::string image = argument.substr(argument.find('\n') + 1);
    bt::enterPrivateMountNamespace();
    const std::string disk = folder + "/disk";
    if (const std::string failed = bt::loopMount(image, disk); !failed.empty())
        bt::skipChild("no loop-mounted btrfs here: " + failed);
    const std::int64_t since = secondsNow();
    if (const std::string failed = bt::runProgram({"btrfs", "subvolume", "create", disk + "/data"});
        !failed.empty())
        return failed;
    std::ofstream(disk + "/data/photo.raw") << std::string(200'000, 'p');
    ::mkdir((disk + "/.snapshots").c_str(), 0755);
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {"btrfs", "subvolume", "snapshot", "-r", disk + "/data", disk + "/.snapshots/one"},
             {"btrfs", "subvolume", "snapshot", "-r", disk + "/data", disk + "/.snapshots/two"},
             {"btrfs", "subvolume", "snapshot", disk + "/data", disk + "/copy"},
             {"btrfs", "quota", "enable", disk},
             {"btrfs", "quota", "rescan", "-w", disk}}) {
        if (const std::string failed = bt::runProgram(step); !failed.empty()) return failed;
    }

    if (const std::string wrong = judge(Snapshots::of(disk + "/data"), disk, since, true); !wrong.empty())
        return "as the administrator: " + wrong;

    // A disk that keeps none says so.
    const std::string memory = folder + "/memory";
    if (::mount("tmpfs", memory.c_str(), "tmpfs", 0, "size=1m") != 0) return "tmpfs";
    const Snapshots::Listing none = Snapshots::of(memory);
    if (none.outcome != Snapshots::Listing::Outcome::keepsNone || none.fileSystem != "tmpfs" || !none.snapshots.empty())
        return "a tmpfs keeps snapshots";

    // An ordinary account learns those below the mounted subvolumes, with
    // their sizes.
    if (::setgroups(0, nullptr) != 0 || ::setgid(bt::kNobody) != 0 || ::setuid(bt::kNobody) != 0)
        return "giving up root";
    if (const std::string wrong = judge(Snapshots::of(disk + "/data"), disk, since, false); !wrong.empty())
        return "as nobody: " + wrong;
    return {};
}

}  // namespace

TEST(FileSystemSnapshots, ABtrfsDiskListsItsReadOnlySnapshots)
{
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a disk image needs the administrator";
    bt::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    dir.mkdir("disk");
    dir.mkdir("memory");
    const std::string image = dir.file("disk.img");
    if (const std::string failed = bt::makeFileSystemImage(image, "btrfs", 128 << 20, {"-q", "-f"});
        !failed.empty())
        GTEST_SKIP() << "no btrfs image (btrfs-progs): " << failed;
    // The child mounts, runs the btrfs tool and reads as two accounts: a
    // fresh fork of the fork server, not of this program with its threads.
    const bt::ForkedResult result = bt::runForked(checkDisks, dir.path() + "\n" + image);
    if (!result.ran) GTEST_SKIP() << "the child could not set up the disk: " << result.message;
    EXPECT_EQ(result.exitCode, 0) << result.message;
}

TEST(FileSystemSnapshots, WhichFileSystemsKeepSnapshots)
{
    for (const char* keeps : {"btrfs", "zfs"}) EXPECT_EQ(Snapshots::kindOf(keeps), Snapshots::Kind::keepsSnapshots) << keeps;
    for (const char* none : {"ext4", "xfs", "vfat", "exfat", "tmpfs"}) EXPECT_EQ(Snapshots::kindOf(none), Snapshots::Kind::keepsNone) << none;
    for (const char* unknown : {"nfs4", "cifs", "fuse.sshfs", "overlay", ""})
        EXPECT_EQ(Snapshots::kindOf(unknown), Snapshots::Kind::unknown) << unknown;
}

TEST(FileSystemSnapshots, TheZfsToolsListing)
{
    const std::string printed = "tank/home@autosnap_2024-01-15_10:00:00_daily\t1705312800\t1048576\n"
                                "tank/home@before-upgrade\t1705400000\t0\n";
    const auto snapshots = Snapshots::parseZfsList(printed, "tank/home", "/home");
    ASSERT_TRUE(snapshots);
    ASSERT_EQ(snapshots->size(), 2u);
    EXPECT_EQ((*snapshots)[0], (Snapshots::Snapshot{"tank/home@autosnap_2024-01-15_10:00:00_daily",
                                         "/home/.zfs/snapshot/autosnap_2024-01-15_10:00:00_daily", 1705312800,
                                         1048576}));
    EXPECT_EQ((*snapshots)[1].bytes, 0);
    // Not mounted: nowhere to reach them.
    EXPECT_EQ(Snapshots::parseZfsList(printed, "tank/home", "")->front().path, "");

    struct Case {
        const char* what;
        const char* printed;
        std::optional<std::size_t> count;
    };
    const Case cases[] = {
        {"no snapshots", "", 0},
        {"a blank line at the end", "tank/home@a\t1\t2\n\n", 1},
        {"another dataset's snapshot", "tank/home/ann@a\t1\t2\n", std::nullopt},
        {"the dataset itself", "tank/home\t1\t2\n", std::nullopt},
        {"a size the tool did not know", "tank/home@a\t1\t-\n", std::nullopt},
        {"a missing field", "tank/home@a\t1\n", std::nullopt},
        {"a field too many", "tank/home@a\t1\t2\t3\n", std::nullopt},
        {"an error sentence", "cannot open 'tank/home': dataset does not exist\n", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = Snapshots::parseZfsList(c.printed, "tank/home", "/home");
        EXPECT_EQ(parsed.has_value(), c.count.has_value()) << c.what;
        if (parsed && c.count) {
            EXPECT_EQ(parsed->size(), *c.count) << c.what;
        }
    }
}
