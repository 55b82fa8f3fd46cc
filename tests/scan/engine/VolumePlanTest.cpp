/*
 * Checks how a scan is planned from the table of mounts: which device it stays on, which paths it
 * leaves out and which other disks it reads as grafts. The fixture tests send text in the kernel's
 * mountinfo format through MI::parse and hand the mounts to VolumeTopology::plan, with a lambda
 * that stands in for asking the file system for a path's device, so the results do not depend on
 * the machine. The grafts of such a plan then go to coveredDisks with the same mounts. One test
 * plans the running machine's root and can check only general rules. The last test reads power and
 * heat states from files in a temporary folder.
 */
#include "scan/engine/VolumePlan.h"

#include "platform/MountInfo.h"
#include "platform/PowerState.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <map>
#include <set>

using namespace brackwyn;
namespace MI = brackwyn::platform::MountInfo;

namespace {

// A desktop with separate /home, /boot and /boot/efi, a USB disk under
// /media, containers' overlay, snaps and a blank in one mount point.
constexpr std::string_view kMountInfo =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "22 27 0:21 / /sys rw,relatime shared:7 - sysfs sysfs rw\n"
    "23 27 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,size=1k\n"
    "27 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
    "30 27 259:3 / /home rw,relatime shared:2 - btrfs /dev/nvme0n1p3 rw,subvol=/@home\n"
    "31 27 259:1 / /boot rw,relatime - ext4 /dev/nvme0n1p1 rw\n"
    "32 31 259:4 / /boot/efi rw,relatime - vfat /dev/nvme0n1p4 rw\n"
    "33 27 0:30 / /run rw - tmpfs tmpfs rw\n"
    "34 33 8:17 / /run/media/ann/USB rw - exfat /dev/sdb1 rw\n"
    "35 27 8:1 / /media/ann/Disk rw - ext4 /dev/sda1 rw\n"
    "36 27 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
    "37 27 0:40 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
    "38 27 8:2 / /srv/My\\040Data rw - xfs /dev/sda2 rw\n"
    "39 27 0:41 / /tmp rw - tmpfs tmpfs rw\n"
    "40 39 8:3 / /tmp/scratch rw - ext4 /dev/sda3 rw\n"
    "41 27 0:42 / /mnt/nas rw - nfs4 server:/x rw\n"
    "42 27 8:4 / /opt/old rw - ext4 /dev/sda4 rw\n"
    "43 27 0:43 / /opt/old rw - tmpfs tmpfs rw\n"  // hides the disk below it
    "garbage line\n"
    "44 27 8:5 / relative - ext4 /dev/sda5 rw\n";

}  // namespace

TEST(MountInfo, ParsesFieldsAndEscapes)
{
    // The tests below index into this list, so it must keep the order of the table, and a new
    // fixture line should go after the ones they use.
    const auto mounts = MI::parse(kMountInfo);
    ASSERT_EQ(mounts.size(), 18u);  // the garbage and the relative mount point are skipped
    EXPECT_EQ(mounts[3].mountPoint, "/");
    // The third field is major:minor, here 259:2, and is joined into one number by makedev so that
    // it can be compared with the device stat gives.
    EXPECT_EQ(mounts[3].device, makedev(259, 2));
    EXPECT_EQ(mounts[3].fileSystem, "ext4");
    EXPECT_EQ(mounts[3].source, "/dev/nvme0n1p2");
    // This is the fourth field, the folder of the file system that is mounted, and not the mount
    // point /home. The subvol=/@home among the options does not change it.
    EXPECT_EQ(mounts[4].root, "/");
    // This line has a shared:7 that the /proc line lacks, so the type cannot be found by counting
    // fields from the start; it is the first field after the lone dash.
    EXPECT_EQ(mounts[1].fileSystem, "sysfs");  // optional fields before "-" are skipped
    EXPECT_EQ(mounts[12].mountPoint, "/srv/My Data");
}

TEST(VolumePlan, PlanOfTheRootOnAFixtureTable)
{
    const auto mounts = MI::parse(kMountInfo);
    // The probe knows the root alone. What the plan says about the other disks therefore has to
    // come from the table.
    const auto plan = VolumeTopology::plan("/", mounts, [](const std::string& p) -> std::optional<std::uint64_t> {
        return p == "/" ? std::optional<std::uint64_t>(makedev(259, 2)) : std::nullopt;
    });
    EXPECT_EQ(plan.targetPath, "/");
    // Only the root's own device is allowed, even though four other disks are to be read: those
    // are listed as grafts instead of widening this set.
    EXPECT_EQ(plan.allowedDevices, (DeviceSet{makedev(259, 2)}));
    EXPECT_EQ(plan.skippedPaths, (std::set<std::string>{"/dev", "/proc", "/run", "/sys"}));
    EXPECT_FALSE(plan.skippedPaths.contains("/home"));
    // Disks under /media, /run/media and /mnt stay out, as do the squashfs snap, the overlay and
    // the tmpfs mounts. So does /tmp/scratch, a real disk below a tmpfs, and the disk at /opt/old,
    // which a later mount on the same point covers. The list is sorted by path.
    EXPECT_EQ(plan.graftPaths, (std::vector<std::string>{"/boot", "/boot/efi", "/home", "/srv/My Data"}));
    EXPECT_EQ(plan.initialVolumeIndex, 0);

    EXPECT_EQ(plan.volumeIndex("/"), 0);
    // The scanned root has index 0 and the grafts count from 2 in list order: /boot is 2,
    // /boot/efi 3 and /home 4. Index 1 goes to none of them. A path that is not a graft, such as
    // /usr, gets 0.
    EXPECT_EQ(plan.volumeIndex("/boot"), 2);
    EXPECT_EQ(plan.volumeIndex("/boot/efi"), 3);
    EXPECT_EQ(plan.volumeIndex("/home"), 4);
    EXPECT_EQ(plan.volumeIndex("/usr"), 0);
}

// The disks whose used space a map of this computer is measured against:
// the root's and each graft's, each file system once.
TEST(VolumePlan, TheDisksAScanOfThisComputerCoversCountEachFileSystemOnce)
{
    std::vector<MI::Mount> mounts = MI::parse(kMountInfo);
    const auto grafts = VolumeTopology::plan("/", mounts, [](const std::string& p) {
                            return p == "/" ? std::optional<std::uint64_t>(makedev(259, 2)) : std::nullopt;
                        }).graftPaths;
    // The five mounts are on five different devices, so each of them counts, with the root first.
    EXPECT_EQ(VolumeTopology::coveredDisks("/", grafts, mounts),
              (std::vector<std::string>{"/", "/boot", "/boot/efi", "/home", "/srv/My Data"}));
    // Another btrfs subvolume of /home's disk (its own device number) and a
    // bind mount of the root's disk add no disk.
    mounts.push_back(MI::parse("50 27 0:77 /@snapshots /srv/snapshots rw - btrfs /dev/nvme0n1p3 rw\n").at(0));
    // Here the device number is the root's own 259:2, and only the mounted folder differs.
    mounts.push_back(MI::parse("51 27 259:2 /var/www /srv/www rw - ext4 /dev/nvme0n1p2 rw\n").at(0));
    const std::vector<std::string> more{"/boot", "/home", "/srv/snapshots", "/srv/www"};
    // Of the root and four grafts, three file systems remain. The mount named first stands for its
    // disk, so /home is kept and /srv/snapshots is dropped.
    EXPECT_EQ(VolumeTopology::coveredDisks("/", more, mounts), (std::vector<std::string>{"/", "/boot", "/home"}));
    // Without a graft, the root's disk alone.
    EXPECT_EQ(VolumeTopology::coveredDisks("/", {}, mounts), std::vector<std::string>{"/"});
}

// A folder mounted a second time, where the scan reaches it already through
// another mount, is completed unread (same device) or is no graft (another
// disk); one reached nowhere else is read.
TEST(VolumePlan, AFolderMountedTwiceIsEnteredOnce)
{
    // The base table has the root on 254:0 and a second disk, 254:1, at /data. The cases append
    // their own mounts to it.
    const std::string base = "21 27 0:20 / /proc rw - proc proc rw\n"
                             "27 1 254:0 / / rw - ext4 /dev/vda2 rw\n"
                             "28 27 254:1 / /data rw - ext4 /dev/vdb1 rw\n";
    // The btrfs mounts all show 0:30 in the table, while the map below gives each subvolume its
    // own number, as stat does: 0:31 for @ and 0:32 for @home. The plan has to bring the two views
    // together to see that /pool/@home and /home are the same folder.
    const std::string btrfs = "21 27 0:20 / /proc rw - proc proc rw\n"
                              "27 1 0:30 /@ / rw - btrfs /dev/vda2 rw,subvol=/@\n"
                              "28 27 0:30 /@home /home rw - btrfs /dev/vda2 rw,subvol=/@home\n"
                              "29 27 0:30 / /pool rw - btrfs /dev/vda2 rw,subvolid=5\n";
    // Each btrfs subvolume has a device number of its own.
    const std::map<std::string, std::uint64_t> subvolumes{
        {"/", makedev(0, 31)},          {"/pool/@", makedev(0, 31)},     {"/home", makedev(0, 32)},
        {"/home/ann", makedev(0, 32)},  {"/pool/@home", makedev(0, 32)}, {"/pool", makedev(0, 30)},
        {"/pool/@home/ann", makedev(0, 32)}};
    // One row of the table-driven test. The field repeated holds the skipped paths beyond the
    // kernel's own folders, which the loop takes out before comparing.
    struct Case {
        const char* what;
        std::string table;
        std::string target;
        std::set<std::string> repeated;
        std::vector<std::string> grafts;  // of a plan of "/"
    };
    // A mount is a repeat when the scan also reaches its folder by another way. /srv/x shows
    // /usr/lib of the root's disk, so a scan of / skips it, but a scan of /srv never meets
    // /usr/lib and has to read it. In the same way /srv/photos is already there as /data/photos. A
    // folder the kernel marks with //deleted can be reached nowhere else, so it is not called a
    // repeat.
    const Case cases[] = {
        {"a folder of the root's disk bound below it", base + "40 27 254:0 /usr/lib /srv/x rw - ext4 /dev/vda2 rw\n",
         "/", {"/srv/x"}, {"/data"}},
        {"the same in a scan of the folder holding the bind: reached nowhere else",
         base + "40 27 254:0 /usr/lib /srv/x rw - ext4 /dev/vda2 rw\n", "/srv", {}, {}},
        {"a folder bound inside the scanned folder it comes from",
         base + "40 27 254:0 /usr/lib/python3 /usr/share/py rw - ext4 /dev/vda2 rw\n", "/usr", {"/usr/share/py"},
         {}},
        {"a folder of the second disk bound elsewhere",
         base + "40 27 254:1 /photos /srv/photos rw - ext4 /dev/vdb1 rw\n", "/", {"/srv/photos"}, {"/data"}},
        {"the second disk mounted twice: the first mount stands",
         base + "40 27 254:1 / /srv/data rw - ext4 /dev/vdb1 rw\n", "/", {"/srv/data"}, {"/data"}},
        {"a disk the scan leaves out (under /mnt), bound where it enters",
         base + "40 27 8:17 / /mnt/usb rw - ext4 /dev/sdb1 rw\n41 27 8:17 /music /srv/music rw - ext4 /dev/sdb1 rw\n",
         "/", {}, {"/data", "/srv/music"}},
        {"a bound folder deleted since", base + "40 27 254:0 /old//deleted /srv/old rw - ext4 /dev/vda2 rw\n", "/",
         {}, {"/data"}},
        // The whole file system's mount shows most of it: the pass reading
        // it enters @home as a subvolume, so /home is not entered, and the
        // root's own subvolume shows there too and is not read again.
        {"btrfs subvolumes, and the whole file system mounted: each subvolume once", btrfs, "/",
         {"/home", "/pool/@"}, {"/pool"}},
        {"a folder of a subvolume bound elsewhere",
         btrfs + "30 27 0:30 /@home/ann /srv/ann rw - btrfs /dev/vda2 rw\n", "/", {"/home", "/pool/@", "/srv/ann"},
         {"/pool"}},
        {"btrfs subvolumes each mounted once", btrfs.substr(0, btrfs.find("29 27")), "/", {}, {"/home"}},
        {"a scan of the whole file system's mount enters every subvolume", btrfs, "/pool", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto mounts = MI::parse(c.table);
        const auto probe = [&](const std::string& path) -> std::optional<std::uint64_t> {
            // For btrfs tables the device comes from the map, and a path not listed there has
            // none. For the others the probe answers 254:0 whatever the path, so that /data is
            // another disk can be learned from the table only.
            if (c.table.find("btrfs") != std::string::npos) {
                const auto it = subvolumes.find(path);
                return it == subvolumes.end() ? std::nullopt : std::optional<std::uint64_t>(it->second);
            }
            return makedev(254, 0);
        };
        const VolumePlan plan = VolumeTopology::plan(c.target, mounts, probe);
        std::set<std::string> skipped = plan.skippedPaths;
        // A plan of the root also skips the kernel's folders. Erasing them leaves just the
        // repeated mounts, and the count of 1 proves that each was really in the plan. Plans of
        // other folders are compared as they are.
        if (c.target == "/")
            for (const auto& kernel : VolumeTopology::rootSkippedPaths()) EXPECT_EQ(skipped.erase(kernel), 1u);
        EXPECT_EQ(skipped, c.repeated);
        EXPECT_EQ(plan.graftPaths, c.grafts);
    }
}

TEST(VolumePlan, AFolderPlanStaysOnItsDevice)
{
    const auto mounts = MI::parse(kMountInfo);
    int probes = 0;
    // The "." and the trailing slash must be gone before the probe is asked. It is asked once,
    // about the target itself, and whatever device it names, here an arbitrary 42, is the only one
    // allowed.
    const auto plan = VolumeTopology::plan("/home/ann/./docs/", mounts, [&](const std::string& p) {
        ++probes;
        EXPECT_EQ(p, "/home/ann/docs");
        return std::optional<std::uint64_t>(42);
    });
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(plan.targetPath, "/home/ann/docs");
    EXPECT_EQ(plan.allowedDevices, (DeviceSet{42}));
    EXPECT_TRUE(plan.skippedPaths.empty());
    EXPECT_TRUE(plan.graftPaths.empty());

    // A root that cannot be examined checks no device.
    const auto unknown = VolumeTopology::plan("/media/ann/Disk", mounts, [](const std::string&) {
        return std::optional<std::uint64_t>();
    });
    EXPECT_TRUE(unknown.allowedDevices.empty());
    EXPECT_TRUE(unknown.skippedPaths.empty());
}

TEST(VolumePlan, LivePlanOfTheRootAllowsItsDevice)
{
    // An empty path stands for the root. Mounts and devices come from the running system here, so
    // the grafts can differ from one machine to the next and are checked only for what they must
    // not be.
    const auto plan = VolumeTopology::plan("");
    EXPECT_EQ(plan.targetPath, "/");
    EXPECT_EQ(plan.allowedDevices.size(), 1u);
    for (const auto& g : plan.graftPaths) {
        EXPECT_NE(g, "/");
        EXPECT_FALSE(g.starts_with("/proc") || g.starts_with("/sys") || g.starts_with("/dev")) << g;
    }
}

TEST(PowerState, ReadsProfilesAndTripPoints)
{
    brackwyn::testing::TempDir dir;
    // Neither file exists, which is an ordinary state on a system without these settings and
    // counts as not saving power.
    EXPECT_FALSE(platform::PowerState::isLowPowerMode(dir.file("none"), dir.file("none2")));
    dir.write("profile", "low-power\n");
    EXPECT_TRUE(platform::PowerState::isLowPowerMode(dir.file("profile"), dir.file("none")));
    dir.write("profile2", "balanced\n");
    // Either source is enough. The first file says balanced, yet the Profile line in this one
    // turns the answer to true; the other keys in it do not matter.
    dir.write("state.ini", "[State]\nDriver=x\nProfile=power-saver\n");
    EXPECT_TRUE(platform::PowerState::isLowPowerMode(dir.file("profile2"), dir.file("state.ini")));

    using platform::PowerState::ThermalState;
    // The folder has not been created yet, and having no zones to read counts as nominal.
    EXPECT_EQ(platform::PowerState::thermalState(dir.file("thermal")), ThermalState::nominal);
    // Temperatures are in thousandths of a degree Celsius. The zone is at 50 degrees, past its
    // passive point of 45 but below its critical point of 100, which gives fair.
    dir.write("thermal/thermal_zone0/temp", "50000\n");
    dir.write("thermal/thermal_zone0/trip_point_0_type", "passive\n");
    dir.write("thermal/thermal_zone0/trip_point_0_temp", "45000\n");
    dir.write("thermal/thermal_zone0/trip_point_1_type", "critical\n");
    dir.write("thermal/thermal_zone0/trip_point_1_temp", "100000\n");
    EXPECT_EQ(platform::PowerState::thermalState(dir.file("thermal")), ThermalState::fair);
    // The second zone is at 96 degrees, past its hot point of 95. The first zone is unchanged and
    // alone would still give fair, so the worst zone decides the result.
    dir.write("thermal/thermal_zone1/temp", "96000\n");
    dir.write("thermal/thermal_zone1/trip_point_0_type", "hot\n");
    dir.write("thermal/thermal_zone1/trip_point_0_temp", "95000\n");
    EXPECT_EQ(platform::PowerState::thermalState(dir.file("thermal")), ThermalState::serious);
}
