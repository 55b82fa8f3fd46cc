/*
 * Checks how a mount table and the figures of each file system become one ordered list of volumes,
 * and when a fresh list reaches a reader. Most tests hand VolumeService the sources built by
 * fixtureSources, so mounts, sizes and the home folder are fixed; the last two ask the running
 * machine and can only check what holds on any Linux system. In the timing tests a ManualScheduler
 * moves the clock by hand, and the read it triggers runs on the volume queries queue. They
 * therefore advance first, drain the queue second and look at the stream last.
 */
#include "services/VolumeService.h"

#include "services/VolumeCapacity.h"
#include "support/Gate.h"
#include "support/TempDir.h"
#include "support/VolumeFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using namespace brackwyn;
using namespace brackwyn::testing;
using namespace std::chrono_literals;
using platform::FileSystemFigures;

namespace {

// Figures in units of 1,000 bytes: blocks, free, available.
FileSystemFigures kB(std::uint64_t blocks, std::uint64_t freeBlocks, std::uint64_t available)
{
    // The block size of 1000 turns each figure into bytes by adding three zeros: kB(500'000,
    // 120'000, 100'000) is 500,000,000 bytes in all, 120,000,000 free and 100,000,000 of these
    // open to ordinary users.
    return FileSystemFigures{blocks, freeBlocks, available, 1000};
}

// The fixture's volumes with the figures their statvfs would give. The
// NVMe disk's statvfs fails and the NFS server hangs: both are left out.
VolumeSources fixtureSources(const VolumeFixture& fixture, std::shared_ptr<std::atomic<int>> reads = nullptr)
{
    // Static because the lookups below keep a reference to the table and run long after this
    // function has returned. A row of zeros is not the same as no row: Disk 2 is still listed,
    // with a capacity of 0, while a mount point without a row counts as unreadable.
    static const std::map<std::string, FileSystemFigures> local{
        {"/", kB(500'000, 120'000, 100'000)},
        {"/srv/Disk 10", kB(2'000'000, 1'500'000, 1'400'000)},
        {"/srv/Disk 2", kB(0, 0, 0)},
        {"/run/media/ann/USB STICK", kB(64'000, 60'000, 60'000)},
        {"/mnt/card", kB(32'000, 1'000, 1'000)},
    };
    // Kept apart from the local table so that asking the wrong reader shows: /mnt/share has no row
    // among the local figures, so a service that read it as a local disk would get nothing.
    static const std::map<std::string, FileSystemFigures> network{
        {"/mnt/share", kB(8'000'000, 3'000'000, 3'000'000)},
        {"/mnt/remote", kB(1'000, 500, 500)},
    };
    VolumeSources sources;
    // Runs once for each list read, which makes the counter a count of reads. It is shared and
    // atomic because the read happens on the queue while the test looks at the number; tests that
    // don't count pass no counter.
    sources.mounts = [reads] {
        if (reads) ++*reads;
        return platform::MountInfo::parse(VolumeFixture::mountTable);
    };
    sources.roots = {fixture.devRoot(), fixture.sysRoot()};
    // Turns a table into a reader: a path with a row gives its figures, any other path gives
    // nothing, as a failed or hanging statvfs would.
    const auto lookup = [](const std::map<std::string, FileSystemFigures>& table) {
        return [&table](const std::string& path) -> std::optional<FileSystemFigures> {
            const auto it = table.find(path);
            if (it == table.end()) return std::nullopt;
            return it->second;
        };
    };
    sources.localFigures = lookup(local);
    sources.networkFigures = lookup(network);
    sources.home = "/home/ann";
    return sources;
}

// Waits until the reads already queued are done, by queueing an empty job behind them and waiting
// for that one. It can't wait for a refresh the scheduler has yet to start, so advance the
// scheduler before calling it.
void drainQueries()
{
    volumeQueriesQueue()->sync([] {});
}

}  // namespace

TEST(VolumeService, ListsTheFixtureInOrderWithSubtitlesAndCapacities)
{
    VolumeFixture fixture;
    const std::vector<Volume> volumes = VolumeService::readVolumes(fixtureSources(fixture));

    struct Row {
        const char* id;
        const char* name;
        const char* subtitle;
        VolumeRole role;
        VolumeType type;
        const char* fileSystemType;
        std::optional<std::string> uuid;
    };
    // After the startup volume the order is by name alone, whatever the role: card, Disk 2, Disk
    // 10, remote, share, USB STICK. Upper and lower case count the same, and 2 comes before 10.
    const Row rows[] = {
        // Its figures are two disks' (below): this computer's, not the root
        // file system's.
        {"startup", "This Computer", "Startup Disk (Btrfs)", VolumeRole::startup, VolumeType::internalDisk, "Btrfs",
         VolumeFixture::rootUUID},
        {"/mnt/card", "card", "External Drive (FAT32)", VolumeRole::externalDisk, VolumeType::externalDisk, "FAT32",
         std::nullopt},
        // No size reported: the kernel's own type name, as statfs gives it.
        {"/srv/Disk 2", "Disk 2", "Internal Disk (xfs)", VolumeRole::internalDisk, VolumeType::internalDisk, "xfs",
         std::nullopt},
        {"/srv/Disk 10", "Disk 10", "Internal Disk (ext4)", VolumeRole::internalDisk, VolumeType::internalDisk, "ext4",
         "0f3e9a1c-7b2d-4c5e-8f60-1a2b3c4d5e6f"},
        {"/mnt/remote", "remote", "Network Volume (fuse.sshfs)", VolumeRole::network, VolumeType::externalDisk,
         "fuse.sshfs", std::nullopt},
        {"/mnt/share", "share", "Network Volume (SMB)", VolumeRole::network, VolumeType::externalDisk, "SMB",
         std::nullopt},
        {"/run/media/ann/USB STICK", "USB STICK", "External Drive (exFAT)", VolumeRole::externalDisk,
         VolumeType::externalDisk, "exFAT", "ABCD-1234"},
    };
    // Stops the test on a different count, since the loop uses one index for both lists and would
    // otherwise read past the end of the rows.
    ASSERT_EQ(volumes.size(), std::size(rows));
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(volumes[i].id, rows[i].id);
        EXPECT_EQ(volumes[i].name, rows[i].name);
        EXPECT_EQ(volumes[i].subtitle, rows[i].subtitle);
        EXPECT_EQ(volumes[i].role, rows[i].role);
        EXPECT_EQ(volumes[i].type, rows[i].type);
        EXPECT_EQ(volumes[i].fileSystemType, rows[i].fileSystemType);
        EXPECT_EQ(volumes[i].uuid, rows[i].uuid);
        EXPECT_TRUE(volumes[i].supportsPersistentIDs);
        EXPECT_EQ(volumes[i].purgeableCapacity, 0) << "Linux reports nothing the system could purge";
    }
    // The startup volume stands for this computer: "/" and the disks a scan
    // of it enters, each once. /home is another subvolume of the root's disk
    // and /srv/photos a bind mount of Disk 10's: neither adds to it; /boot/efi
    // cannot be read and Disk 2 reports no size, so they add nothing either;
    // disks under /mnt and /run/media are not part of this computer's scan.
    const Volume& startup = volumes[0];
    EXPECT_EQ(startup.mountPoint, "/");
    // The root's 500,000,000 bytes and Disk 10's 2,000,000,000. The sums below add up to it again:
    // 880,000,000 used, 120,000,000 reserved and 1,500,000,000 available.
    EXPECT_EQ(startup.totalCapacity, 2'500'000'000LL);
    EXPECT_EQ(startup.freeCapacity, 100'000'000 + 1'400'000'000) << "what an unprivileged user may still write";
    EXPECT_EQ(startup.availableCapacity, 1'500'000'000);
    // Used as df counts it: all blocks minus the free ones; the 20 MB and
    // 100 MB kept for the administrator are neither used nor free.
    EXPECT_EQ(startup.usedCapacity, 380'000'000 + 500'000'000);
    // Occupied is used plus purgeable, and with nothing purgeable the two are equal.
    EXPECT_EQ(startup.occupiedCapacity, 880'000'000);
    EXPECT_EQ(startup.reservedCapacity, 20'000'000 + 100'000'000);
    // The other disks keep their own figures.
    EXPECT_EQ(volumes[3].totalCapacity, 2'000'000'000);
    EXPECT_EQ(volumes[3].usedCapacity, 500'000'000);
    EXPECT_EQ(volumes[1].reservedCapacity, 0) << "a card without a reserve";
    EXPECT_EQ(volumes[2].totalCapacity, 0);
    // Each of this computer's disks keeps its own figures beside the sum,
    // and the one holding the home folder says so (/home is the root's
    // disk here). A folder of a disk mounted again elsewhere (the @home
    // subvolume, the bind mount of Disk 10's photos) is that disk's.
    ASSERT_EQ(startup.disks.size(), 2u);
    // The numbers are total, used, available and reserved, then whether the home folder is on this
    // disk. Used comes from 500,000 - 120,000 blocks and the reserve from 120,000 - 100,000.
    EXPECT_EQ(startup.disks[0], (VolumeDisk{"File System", "/", 500'000'000, 380'000'000, 100'000'000, 20'000'000, true}));
    EXPECT_EQ(startup.disks[1],
              (VolumeDisk{"Disk 10", "/srv/Disk 10", 2'000'000'000, 500'000'000, 1'400'000'000, 100'000'000, false}));
    EXPECT_EQ(startup.otherMountPoints, std::vector<std::string>{"/home"});
    EXPECT_EQ(volumes[3].otherMountPoints, std::vector<std::string>{"/srv/photos"});
    EXPECT_TRUE(volumes[3].disks.empty());
    // The path doesn't begin with Disk 10's own mount point; it is found through the other mount
    // point, /srv/photos.
    EXPECT_EQ(volumeHolding(volumes, "/srv/photos/2024/beach.jpg")->mountPoint, "/srv/Disk 10");
    EXPECT_EQ(volumeHolding(volumes, "/home/ann/notes.txt")->availableCapacity, 100'000'000)
        << "the root disk's own free space, not the sum's";

    // With the root's disk alone it is the file system; a second disk whose
    // figures cannot be read adds nothing, so it stays that.
    for (const char* table : {"21 1 0:31 /@ / rw - btrfs /dev/sda2 rw,subvol=/@\n",
                              "21 1 0:31 /@ / rw - btrfs /dev/sda2 rw,subvol=/@\n"
                              "27 21 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"}) {
        // Only the mount table is replaced. The figures still cover every fixture disk, so what is
        // counted depends on what is mounted, and /boot/efi has no figures in either table.
        VolumeSources alone = fixtureSources(fixture);
        alone.mounts = [table] { return platform::MountInfo::parse(table); };
        const std::vector<Volume> one = VolumeService::readVolumes(alone);
        ASSERT_FALSE(one.empty());
        EXPECT_EQ(one[0].name, "File System") << table;
        EXPECT_EQ(one[0].usedCapacity, 380'000'000);
        EXPECT_TRUE(one[0].disks.empty()) << "one disk needs no list of disks";
    }
}

// Rows give inputs that contradict each other, to pin which one wins: a startup volume on NFS
// stays the startup disk, and an SMB type marked internal is still a network volume.
TEST(VolumeService, ClassifiesByStartupNetworkThenInternal)
{
    struct Case {
        const char* name;
        bool isStartup;
        const char* type;
        // Empty when the system doesn't say whether the disk is internal.
        std::optional<bool> isInternal;
        bool isNetwork;
        VolumeService::Classification expected;
    };
    // The type name is searched for smb or nfs anywhere inside it and in any case, so "xNfSx"
    // matches, while the subtitle keeps the spelling it was given. A type with neither, such as
    // fuse.sshfs, needs the network flag.
    const Case cases[] = {
        {"startup beats everything", true, "NFS", false, true,
         {VolumeRole::startup, VolumeType::internalDisk, "Startup Disk (NFS)"}},
        {"smb in any case, though internal", false, "MySmbFS", true, false,
         {VolumeRole::network, VolumeType::externalDisk, "Network Volume (MySmbFS)"}},
        {"nfs in any case", false, "xNfSx", std::nullopt, false,
         {VolumeRole::network, VolumeType::externalDisk, "Network Volume (xNfSx)"}},
        {"a network mount of another name", false, "fuse.sshfs", std::nullopt, true,
         {VolumeRole::network, VolumeType::externalDisk, "Network Volume (fuse.sshfs)"}},
        {"internal", false, "ext4", true, false,
         {VolumeRole::internalDisk, VolumeType::internalDisk, "Internal Disk (ext4)"}},
        {"not saying counts as internal", false, "ext4", std::nullopt, false,
         {VolumeRole::internalDisk, VolumeType::internalDisk, "Internal Disk (ext4)"}},
        {"external", false, "exFAT", false, false,
         {VolumeRole::externalDisk, VolumeType::externalDisk, "External Drive (exFAT)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VolumeService::classify(c.isStartup, c.type, c.isInternal, c.isNetwork), c.expected) << c.name;
}

TEST(VolumeService, SortsTheStartupVolumeFirstAndNumbersByValue)
{
    const auto volume = [](const char* name, VolumeRole role) {
        Volume v;
        v.name = name;
        v.role = role;
        return v;
    };
    // Zeta would be last by name and comes first by role alone. Comparing plain characters would
    // put "Disk 10" before "Disk 2" and both before "archive".
    std::vector<Volume> volumes{volume("Disk 10", VolumeRole::internalDisk), volume("Zeta", VolumeRole::startup),
                                volume("Disk 2", VolumeRole::externalDisk), volume("archive", VolumeRole::network)};
    VolumeService::sortVolumes(volumes);
    std::vector<std::string> names;
    for (const auto& v : volumes) names.push_back(v.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "archive", "Disk 2", "Disk 10"}));
}

TEST(VolumeService, ABurstOfChangesGivesOneListHalfASecondAfterTheFirst)
{
    VolumeFixture fixture;
    auto reads = std::make_shared<std::atomic<int>>(0);
    platform::ManualScheduler scheduler;
    VolumeService service(fixtureSources(fixture, reads), &scheduler, false);
    const VolumeUpdates updates = service.updates();

    // Requests come at 0, 100 and 300 ms, and the list is due at 500 ms, counted from the first.
    // If each request restarted the wait, it would come at 800 ms and a steady run of changes
    // could hold it back without end.
    service.scheduleRefresh();
    scheduler.advance(100ms);
    service.scheduleRefresh();
    scheduler.advance(200ms);
    service.scheduleRefresh();
    scheduler.advance(199ms);
    // Draining before the check at 499 ms makes the zero mean something: a read started too early
    // would have finished and been counted.
    drainQueries();
    EXPECT_EQ(*reads, 0);
    EXPECT_FALSE(updates->tryReceive().has_value()) << "no initial list, nothing yet";

    scheduler.advance(1ms);
    drainQueries();
    EXPECT_EQ(*reads, 1);
    const auto list = updates->tryReceive();
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->size(), 7u);
    EXPECT_FALSE(updates->tryReceive().has_value()) << "one list for the burst";
    EXPECT_FALSE(service.isRefreshScheduled());
}

TEST(VolumeService, AChangeDuringAReadBringsASecondList)
{
    VolumeFixture fixture;
    // Starts closed, so the first read stops inside the mounts source until the test opens it.
    auto gate = std::make_shared<Gate>(false);
    VolumeSources sources = fixtureSources(fixture);
    sources.mounts = [gate] {
        gate->pass();
        return platform::MountInfo::parse(VolumeFixture::mountTable);
    };
    platform::ManualScheduler scheduler;
    VolumeService service(sources, &scheduler, false);

    service.scheduleRefresh();
    scheduler.advance(500ms);
    // Without this wait the second request could come before the read had begun, and the test
    // would no longer cover a change in the middle of one.
    gate->waitForArrivals(1);
    // Starts a half second of its own at 500 ms on the manual clock, which stands still during the
    // read, so the second list is due at 1000 ms.
    service.scheduleRefresh();  // while the list is being read
    gate->open();
    drainQueries();
    // The stream is first asked for after the list was read, and the list is still there.
    // Receiving takes it out, so the check at 499 ms finds nothing until the second read. The gate
    // stays open for that one.
    EXPECT_TRUE(service.updates()->tryReceive().has_value());
    scheduler.advance(499ms);
    drainQueries();
    EXPECT_FALSE(service.updates()->tryReceive().has_value());
    scheduler.advance(1ms);
    drainQueries();
    EXPECT_TRUE(service.updates()->tryReceive().has_value());
}

TEST(VolumeService, AStoppedReaderGetsNothingMoreAndADestroyedServiceEndsTheStream)
{
    VolumeFixture fixture;
    auto reads = std::make_shared<std::atomic<int>>(0);
    platform::ManualScheduler scheduler;
    VolumeUpdates kept;
    {
        VolumeService service(fixtureSources(fixture, reads), &scheduler, false);
        // Held beyond the block, so the stream can be examined after its service is gone.
        kept = service.updates();
        EXPECT_EQ(service.currentVolumes().get().size(), 7u);
        EXPECT_FALSE(kept->isEnded());
    }
    EXPECT_TRUE(kept->isEnded()) << "finished on destruction";
    EXPECT_FALSE(kept->receive().has_value()) << "a reader waiting on it is let go";

    VolumeService service(fixtureSources(fixture, reads), &scheduler, false);
    service.updates()->cancel();  // the reader stops
    *reads = 0;
    // The counter was set back to 0 just above because currentVolumes() in the first block had
    // already read the mounts.
    service.scheduleRefresh();
    scheduler.advance(500ms);
    drainQueries();
    EXPECT_EQ(*reads, 1) << "changes are still read";
    EXPECT_FALSE(service.updates()->tryReceive().has_value());
}

TEST(VolumeService, ThisComputersOwnVolumesStartWithTheStartupVolume)
{
    VolumeService service;
    const std::vector<Volume> volumes = service.currentVolumes().get();
    // Must stop the test here, as front() on an empty list is undefined.
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.front().id, "startup");
    EXPECT_EQ(volumes.front().mountPoint, "/");
    EXPECT_GT(volumes.front().totalCapacity, 0);
    EXPECT_TRUE(service.isWatchingMounts());
}

TEST(VolumeProbe, FileSystemStatsOfAFolder)
{
    TempDir tmp;
    const auto stats = VolumeProbe::fileSystemStats(tmp.path());
    ASSERT_TRUE(stats.has_value());
    EXPECT_GT(stats->total, 0);
    // Equality is allowed, since a file system may report all its blocks as free.
    EXPECT_GE(stats->total, stats->free);
    const auto mount = platform::MountInfo::mountHolding(tmp.path());
    ASSERT_TRUE(mount.has_value());
    // The type must be the name the kernel's mount table gives for the mount that holds the
    // folder.
    EXPECT_EQ(stats->typeName, mount->fileSystem);
    EXPECT_FALSE(VolumeProbe::fileSystemStats(tmp.file("missing")).has_value());

    // The free blocks, the superuser's reserve included.
    EXPECT_EQ(VolumeProbe::statsFrom(kB(10, 4, 3), "ext4"), (VolumeProbe::FileSystemStats{10'000, 4'000, "ext4"}));
    // The UUID differs from machine to machine, so only the agreement of the cached and the direct
    // answer is checked.
    EXPECT_EQ(VolumeProbe::cachedStartupVolumeUUID(), VolumeProbe::startupVolumeUUID());
}
