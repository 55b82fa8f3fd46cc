/*
 * Checks three things: how a mount table becomes a list of volumes, how a change of the table is
 * noticed, and how a statvfs that hangs is given up. The listing tests feed text to
 * MountInfo::parse and look devices up under the fixture's roots, so they do not depend on the
 * machine's own mounts. The two tests that really mount something do so in a child process with
 * its own mount namespace, where a returned text names the failed step and an empty one means
 * success. The reader test replaces statvfs with a function held at a gate, so the test decides
 * when it hangs.
 */
#include "platform/FileSystemFigures.h"
#include "platform/MountedVolumes.h"

#include "support/ChildProcess.h"
#include "support/Gate.h"
#include "support/TempDir.h"
#include "support/VolumeFixture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace brackwyn::platform;
using namespace brackwyn::testing;
using namespace std::chrono_literals;

namespace {

// Points the device and sys lookups at the fixture's folders in place of the real ones.
MountedVolumes::Roots rootsOf(const VolumeFixture& fixture)
{
    return MountedVolumes::Roots{fixture.devRoot(), fixture.sysRoot()};
}

// The result points into the given vector, so it is valid only while that vector lives unchanged.
// It is null when the mount point is not listed.
const MountedVolumes::Entry* find(const std::vector<MountedVolumes::Entry>& entries, const std::string& mountPoint)
{
    for (const auto& e : entries)
        if (e.mountPoint == mountPoint) return &e;
    return nullptr;
}

}  // namespace

TEST(MountedVolumes, ListsTheVolumesAPersonCountsWithWhatUdevAndSysKnow)
{
    VolumeFixture fixture;
    const auto entries = MountedVolumes::volumes(MountInfo::parse(VolumeFixture::mountTable), rootsOf(fixture));

    std::vector<std::string> points;
    for (const auto& e : entries) points.push_back(e.mountPoint);
    // "/" first, then table order; pseudo file systems, the kernel's and
    // the system's own folders, tmpfs, a second subvolume and a bind mount
    // of a listed device are left out.
    EXPECT_EQ(points, (std::vector<std::string>{"/", "/srv/Disk 10", "/srv/Disk 2", "/run/media/ann/USB STICK",
                                                 "/mnt/share", "/mnt/nfs", "/mnt/remote", "/mnt/card",
                                                 "/mnt/games"}));

    // An empty isInternal means that it is not known, which is different from false.
    struct Expected {
        const char* mountPoint;
        std::optional<std::string> label, uuid;
        std::optional<bool> isInternal;
        bool isNetwork, isStartup;
    };
    // The three network mounts have no local device to ask, so their isInternal stays empty, while
    // "/mnt/card" is known to be external and has false. Only "/" is the startup volume.
    const Expected expected[] = {
        {"/", std::nullopt, VolumeFixture::rootUUID, true, false, true},
        {"/srv/Disk 10", std::nullopt, "0f3e9a1c-7b2d-4c5e-8f60-1a2b3c4d5e6f", true, false, false},
        {"/srv/Disk 2", std::nullopt, std::nullopt, true, false, false},
        {"/run/media/ann/USB STICK", "USB STICK", "ABCD-1234", false, false, false},
        {"/mnt/share", std::nullopt, std::nullopt, std::nullopt, true, false},
        {"/mnt/nfs", std::nullopt, std::nullopt, std::nullopt, true, false},
        {"/mnt/remote", std::nullopt, std::nullopt, std::nullopt, true, false},
        {"/mnt/card", std::nullopt, std::nullopt, false, false, false},
        {"/mnt/games", std::nullopt, std::nullopt, true, false, false},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.mountPoint);
        const auto* entry = find(entries, e.mountPoint);
        // An ASSERT and not an EXPECT, because the lines below dereference the pointer.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->label, e.label);
        EXPECT_EQ(entry->uuid, e.uuid);
        EXPECT_EQ(entry->isInternal, e.isInternal);
        EXPECT_EQ(entry->isNetwork, e.isNetwork);
        EXPECT_EQ(entry->isStartup, e.isStartup);
    }
    // The loop has asserted that this mount point is listed, and a failed ASSERT leaves the test,
    // so the lookup cannot be null here.
    EXPECT_EQ(find(entries, "/mnt/share")->fileSystem, "cifs");
    EXPECT_EQ(find(entries, "/mnt/share")->source, "//nas/share");
}

TEST(MountedVolumes, TheFirstMountPointOfADeviceWinsAndAHiddenMountDoesNotCount)
{
    VolumeFixture fixture;
    // The bind mount comes before the disk's own mount point here, and a
    // second mount on /srv/b hides the first one there.
    const std::string table = "1 0 8:2 / / rw - ext4 /dev/sda2 rw\n"
                              "2 1 8:3 /photos /srv/a rw - ext4 /dev/sda3 rw\n"
                              "3 1 8:3 / /srv/disk rw - ext4 /dev/sda3 rw\n"
                              "4 1 8:4 / /srv/b rw - xfs /dev/sda4 rw\n"
                              "5 4 259:1 / /srv/b rw - ext4 /dev/nvme0n1p1 rw\n";
    std::vector<std::string> points;
    // The source is joined to the mount point to show which of two devices was chosen. Device 8:3
    // is mounted at /srv/a and /srv/disk, and the earlier line wins even though it shows only the
    // folder /photos. On /srv/b mount 5 has mount 4 as its parent and covers it, so nvme0n1p1 is
    // listed and sda4 is not.
    for (const auto& e : MountedVolumes::volumes(MountInfo::parse(table), rootsOf(fixture)))
        points.push_back(e.mountPoint + " " + e.source);
    EXPECT_EQ(points, (std::vector<std::string>{"/ /dev/sda2", "/srv/a /dev/sda3", "/srv/b /dev/nvme0n1p1"}));
}

TEST(MountedVolumes, TheRootIsListedWhateverItsTypeAndOnlyItsUUIDIsTheStartupUUID)
{
    VolumeFixture fixture;
    // An overlay has no block device of its own (its major number is 0), so no UUID can be found
    // for it. As "/" it must still be listed.
    const auto mounts = MountInfo::parse("1 0 0:40 / / rw - overlay overlay rw\n");
    const auto entries = MountedVolumes::volumes(mounts, rootsOf(fixture));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].isStartup);
    EXPECT_EQ(entries[0].uuid, std::nullopt);
    // No UUID is an ordinary answer here, and callers have to expect it. The fixture's table,
    // whose root has one, gives the opposite case.
    EXPECT_EQ(MountedVolumes::startupVolumeUUID(mounts, rootsOf(fixture)), std::nullopt);
    EXPECT_EQ(MountedVolumes::startupVolumeUUID(MountInfo::parse(VolumeFixture::mountTable), rootsOf(fixture)),
              std::string(VolumeFixture::rootUUID));
}

TEST(MountedVolumes, FormatNamesAndLinkNames)
{
    // Several kernel drivers share one shown name, such as ntfs and ntfs3. A type without a name
    // of its own, such as f2fs or fuse.sshfs, comes back unchanged.
    const std::pair<const char*, const char*> formats[] = {
        {"ext4", "ext4"}, {"btrfs", "Btrfs"}, {"xfs", "XFS"},   {"vfat", "FAT32"}, {"exfat", "exFAT"},
        {"ntfs", "NTFS"}, {"ntfs3", "NTFS"},  {"nfs", "NFS"},   {"nfs4", "NFS"},   {"cifs", "SMB"},
        {"smb3", "SMB"},  {"f2fs", "f2fs"},   {"fuse.sshfs", "fuse.sshfs"}};
    for (const auto& [kernel, shown] : formats) EXPECT_EQ(MountedVolumes::formatName(kernel), shown) << kernel;

    // The doubled backslash puts the four characters \x20 into the text, which decode to one
    // space.
    EXPECT_EQ(MountedVolumes::decodeLinkName("USB\\x20STICK"), "USB STICK");
    EXPECT_EQ(MountedVolumes::decodeLinkName("a\\x2fb\\x5"), "a/b\\x5") << "a cut escape is kept";
    // ZZ are not hex digits, so the text stays as it was and nothing is dropped.
    EXPECT_EQ(MountedVolumes::decodeLinkName("odd\\xZZ"), "odd\\xZZ");
    // Each escape gives one byte: c3 and a4 are decoded separately and together form one UTF-8
    // character.
    EXPECT_EQ(MountedVolumes::decodeLinkName("Fotos\\xc3\\xa4"), "Fotos\xc3\xa4");
}

TEST(MountedVolumes, TheOpenMountTableReportsAMountAsAnExceptionalCondition)
{
    TempDir tmp;
    const std::string folder = tmp.mkdir("mnt");
    const ChildResult result = runInChild(
        [&]() -> std::string {
            // This comes before the table is opened, because an open mount table keeps showing the
            // namespace it was opened in.
            enterPrivateMountNamespace();
            const UniqueFd table = MountedVolumes::openMountTable();
            if (!table) return "the mount table did not open";
            // Only POLLPRI is asked for, since the kernel always calls this file readable and
            // POLLIN would say nothing about changes. The timeout of 0 makes this a look without
            // waiting.
            pollfd quiet{table.get(), POLLPRI, 0};
            if (::poll(&quiet, 1, 0) != 0 && (quiet.revents & POLLPRI)) return "a change was reported before any";
            mountTmpfs(folder);
            pollfd changed{table.get(), POLLPRI, 0};
            // Waits up to 5 seconds, but returns as soon as the change is reported.
            if (::poll(&changed, 1, 5000) != 1 || !(changed.revents & POLLPRI)) return "the mount was not reported";
            // The poll above consumed the report, because the kernel remembers per open file which
            // change was last announced. A watcher can therefore poll in a loop without being
            // woken again for the same mount.
            pollfd after{table.get(), POLLPRI, 0};
            if (::poll(&after, 1, 0) != 0 && (after.revents & POLLPRI)) return "one mount was reported twice";
            return {};
        },
        false);
    // Not every machine lets a test make a mount namespace, so a child that could not run skips
    // the test and does not fail it.
    if (!result.ran) GTEST_SKIP() << "no mount namespace of its own for the child";
    EXPECT_EQ(result.exitCode, 0);
}

// The shared table is read again after a mount, and only then.
TEST(MountInfo, TheSharedTableFollowsAMountAndIsReadOnlyWhenOneChanged)
{
    TempDir tmp;
    const std::string folder = tmp.mkdir("mnt");
    const ChildResult result = runInChild(
        [&]() -> std::string {
            enterPrivateMountNamespace();
            const auto holds = [&](const std::vector<MountInfo::Mount>& mounts) {
                return std::ranges::any_of(mounts, [&](const MountInfo::Mount& m) { return m.mountPoint == folder; });
            };
            // Keeping this result alive lets the later comparisons tell whether the same table was
            // handed out again or a new one was read.
            const auto before = MountInfo::shared();
            if (holds(*before)) return "the folder was a mount point before";
            if (MountInfo::shared() != before) return "an unchanged table was read again";
            mountTmpfs(folder);
            const auto after = MountInfo::shared();
            if (!holds(*after)) return "the mount was not seen";
            if (MountInfo::shared() != after) return "the table was read again without a change";
            return {};
        },
        false);
    if (!result.ran) GTEST_SKIP() << "no mount namespace of its own for the child";
    EXPECT_EQ(result.exitCode, 0);
}

TEST(MountInfo, TheMountHoldingAPathIsTheOneItsStatusNames)
{
    // These are the machine's real mounts, so only what holds on an ordinary Linux system is
    // checked.
    const auto root = MountInfo::mountHolding("/");
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->mountPoint, "/");
    EXPECT_FALSE(root->fileSystem.empty());
    const auto proc = MountInfo::mountHolding("/proc/self");
    ASSERT_TRUE(proc.has_value());
    EXPECT_EQ(proc->fileSystem, "proc");
    // A path that does not exist has no mount. It is not given the mount of its nearest existing
    // parent.
    EXPECT_FALSE(MountInfo::mountHolding("/no/such/entry").has_value());
}

// --- statvfs with a deadline --------------------------------------------------------


TEST(GuardedFileSystemReader, AStuckReadIsAbandonedAndNotRepeatedWhileItHangs)
{
    // A statvfs that blocks until released, as one of a dead server does.
    auto stuck = std::make_shared<Gate>(false);
    // The function holds its own share of the gate, because an abandoned call may still be running
    // after read() has returned.
    GuardedFileSystemReader reader(
        [stuck](const std::string&) {
            stuck->pass();
            return std::optional<FileSystemFigures>(FileSystemFigures{100, 40, 30, 4096});
        },
        20ms);

    EXPECT_EQ(reader.read("/mnt/nfs"), std::nullopt) << "the deadline passed";
    // The 20 ms may pass before the reading thread reaches the gate, so the arrival is awaited
    // before anything is counted.
    stuck->waitForArrivals(1);
    EXPECT_TRUE(reader.isStuck("/mnt/nfs"));
    EXPECT_EQ(reader.read("/mnt/nfs"), std::nullopt) << "still hanging: not asked again";
    EXPECT_EQ(stuck->arrivals(), 1);

    // Once the stuck call returned, the path is read again (a busy machine
    // may need a few tries within the short deadline).
    stuck->open();
    std::optional<FileSystemFigures> figures;
    // At most 2500 tries with 2 ms between them, so about 5 seconds before the test gives up.
    for (int i = 0; i < 2500 && !figures; ++i) {
        figures = reader.read("/mnt/nfs");
        if (!figures) std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(figures.has_value());
    // One arrival was the stuck call and at least one more the successful read. Tries that missed
    // the deadline may add others.
    EXPECT_GE(stuck->arrivals(), 2);
    // Blocks are multiplied by the fragment size: 100 * 4096 = 409600 bytes in total, 122880
    // available and 163840 free.
    EXPECT_EQ(figures->totalBytes(), 100 * 4096);
    EXPECT_EQ(figures->availableBytes(), 30 * 4096);
    EXPECT_EQ(figures->freeBytes(), 40 * 4096);
}

TEST(FileSystemFigures, ReadsAFolderAndSaturatesItsProducts)
{
    TempDir tmp;
    const auto figures = readFileSystemFigures(tmp.path());
    ASSERT_TRUE(figures.has_value());
    EXPECT_GT(figures->fragmentSize, 0u);
    EXPECT_GE(figures->blocks, figures->freeBlocks);
    EXPECT_FALSE(readFileSystemFigures(tmp.file("missing")).has_value());

    // The product does not fit into 64 bits. Wrapped and read as signed it would be -4096, so the
    // result is held at the largest int64 value.
    const FileSystemFigures huge{~0ull, 0, 0, 4096};
    EXPECT_EQ(huge.totalBytes(), std::numeric_limits<std::int64_t>::max());
}
