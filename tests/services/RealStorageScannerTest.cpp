// The simple storage scanner: categories and safety flags from paths, one
// folder's children measured on a real tree, roots without children, and
// volumes from what the mount list and statvfs say.

#include "services/RealStorageScanner.h"
#include "platform/MountedVolumes.h"
#include "platform/PlatformWords.h"
#include "support/AllocatedBytes.h"
#include "support/TempDir.h"
#include "support/VolumeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace brackwyn {
namespace {

using testing::TempDir;
using testing::blocksOf;

// A gate that refuses folders named "protected" as part of the system and
// "container" as a protected container.
RealStorageScanner scanner()
{
    // The suffix includes the slash, so a path is refused when its last part is exactly that name:
    // "root/protected" is refused, while "root/protected/x" and "root/unprotected" pass. An empty
    // optional means that the gate has no objection.
    return RealStorageScanner({}, [](std::string_view path) -> std::optional<PathSafetyRefusal> {
        if (path.ends_with("/protected")) return PathSafetyRefusal::sipProtectedPath;
        if (path.ends_with("/container")) return PathSafetyRefusal::protectedContainer;
        return std::nullopt;
    });
}

// Several cases set two hints against each other. In "Movies/code.swift" the ending gives
// developer although the folder points to media, and in "Documents/song.mp3" the ending beats the
// folder again. Where the ending says nothing, a folder name decides.
TEST(RealStorageScannerTest, CategoriesFromPathParts)
{
    struct Case {
        const char* path;
        StorageCategory category;
    };
    // Upper-case "MOVIES", ".MD" and ".HEIC" check that letter case is ignored. "Library" alone is
    // not a system folder: "/System/Library/x" is system, "/home/ann/Library/prefs.plist" is
    // other. The bare root has no parts to judge and falls to other.
    const Case cases[] = {
        {"/home/ann/Movies/code.swift", StorageCategory::developer},
        {"/home/ann/MOVIES/clip.mp4", StorageCategory::media},
        {"/home/ann/Documents/song.mp3", StorageCategory::media},
        {"/home/ann/documents/notes.MD", StorageCategory::documents},
        {"/home/ann/project/node_modules/x.js", StorageCategory::developer},
        {"/home/ann/lib/thing.a", StorageCategory::developer},
        {"/opt/Applications/readme", StorageCategory::apps},
        {"/tmp/Tool.app", StorageCategory::apps},
        {"/System/Library/x", StorageCategory::system},
        {"/x/CoreServices", StorageCategory::system},
        {"/home/ann/Library/prefs.plist", StorageCategory::other},
        {"/home/ann/photo.HEIC", StorageCategory::media},
        {"/", StorageCategory::other},
    };
    for (const Case& c : cases) EXPECT_EQ(RealStorageScanner::guessCategory(c.path), c.category) << c.path;
}

// Whole path parts are compared, without regard to letter case, and a match in a middle part is
// enough.
TEST(RealStorageScannerTest, CachesAndLogsLookSafeToDelete)
{
    EXPECT_TRUE(RealStorageScanner::looksSafeToDelete("/home/ann/.cache/Caches/x"));
    EXPECT_TRUE(RealStorageScanner::looksSafeToDelete("/home/ann/CACHES"));
    // The doubled slash and the one at the end produce empty parts, which must not hide the match.
    EXPECT_TRUE(RealStorageScanner::looksSafeToDelete("/work//DerivedData/"));
    EXPECT_TRUE(RealStorageScanner::looksSafeToDelete("/var/Logs/a.txt"));
    // Near misses: "Cache" lacks the final s, and "caches.old" only begins with the right name. A
    // search for the text "caches" anywhere in the path would wrongly accept the second.
    EXPECT_FALSE(RealStorageScanner::looksSafeToDelete("/home/ann/Cache/x"));
    EXPECT_FALSE(RealStorageScanner::looksSafeToDelete("/home/ann/caches.old"));
    EXPECT_FALSE(RealStorageScanner::looksSafeToDelete("/"));
}

TEST(RealStorageScannerTest, AFolderWithItsChildrenMeasured)
{
    TempDir dir;
    // Lengths are in bytes, but the expectations use the space the files occupy: with 4096-byte
    // blocks, 30000 bytes normally take eight blocks, or 32768 bytes. So expected sizes come from
    // blocksOf and not from these numbers.
    const std::string a = dir.write("root/Caches/a.bin", std::string(30000, 'a'));
    const std::string b = dir.write("root/Caches/sub/b.bin", std::string(7000, 'b'));
    const std::string song = dir.write("root/song.mp3", std::string(12000, 's'));
    dir.mkdir("root/protected");
    dir.mkdir("root/container");
    // A link to the whole file system. If the scan followed it, the child would become a directory
    // and its size would be that of everything below "/".
    ASSERT_EQ(::symlink("/", dir.file("root/to-root").c_str()), 0);
    const std::string root = dir.file("root");

    const auto scanned = scanner().scanPath(root);
    ASSERT_TRUE(scanned.has_value()) << scanned.error().description();
    const DiskNode& node = *scanned;
    EXPECT_EQ(node.path(), root);
    EXPECT_EQ(node.id(), root);
    EXPECT_EQ(node.name(), "root");
    EXPECT_TRUE(node.isDirectory());
    // The scanned folder itself carries no file count, although its child folders do.
    EXPECT_EQ(node.fileCount(), std::nullopt);
    ASSERT_TRUE(node.hasChildren());
    // The five are Caches, song.mp3, protected, container and to-root. Folders that the gate
    // refuses are still listed, and sub is not among them because it lies one level deeper.
    ASSERT_EQ(node.children()->size(), 5u);

    std::int64_t sum = 0;
    for (const DiskNode& child : *node.children()) {
        sum += child.size();
        EXPECT_TRUE(child.sizeIsKnown());
        // The result is one level deep: Caches is measured through to sub/b.bin, but its contents
        // are not attached as nodes.
        EXPECT_FALSE(child.hasChildren());
        EXPECT_EQ(child.id(), child.path());
        const std::string name(child.name());
        SCOPED_TRACE(name);
        if (name == "Caches") {
            EXPECT_TRUE(child.isDirectory());
            EXPECT_TRUE(child.isSafeToDelete());
            // The sum holds the two files alone; the blocks of the folders Caches and sub are not
            // added.
            EXPECT_EQ(child.size(), blocksOf(a) + blocksOf(b));
            // Counts a.bin and sub/b.bin, so files at any depth count and the folder sub does not.
            EXPECT_EQ(child.fileCount(), 2);
        } else if (name == "song.mp3") {
            EXPECT_FALSE(child.isDirectory());
            EXPECT_EQ(child.category(), StorageCategory::media);
            EXPECT_EQ(child.size(), blocksOf(song));
            // No count is different from a count of zero: a file has none, while the empty folder
            // "protected" below has 0.
            EXPECT_EQ(child.fileCount(), std::nullopt);
            EXPECT_FALSE(child.isSafeToDelete());
        } else if (name == "protected") {
            EXPECT_TRUE(child.isSIPProtected());
            EXPECT_EQ(child.fileCount(), 0);
        } else if (name == "container") {
            // The gate refuses this folder too, but for another reason. The flag stands for
            // sipProtectedPath and must not be set for every refusal.
            EXPECT_FALSE(child.isSIPProtected());
        } else {
            // The last branch also catches unexpected names, which fail here instead of passing
            // unnoticed.
            EXPECT_EQ(name, "to-root");
            EXPECT_FALSE(child.isDirectory());
            EXPECT_EQ(child.size(), blocksOf(dir.file("root/to-root")));
        }
    }
    // The folder's size is exactly the sum of its children, without blocks of its own.
    EXPECT_EQ(node.size(), sum);
    // A volume is scanned at its mount point (reading changed the access dates).
    const auto asVolume = scanner().scanURL(Volume("x", std::nullopt, "X", "", VolumeType::internalDisk,
                                                   VolumeRole::internalDisk, "ext4", 1, 0, std::nullopt, std::nullopt,
                                                   0, std::nullopt, root, true));
    ASSERT_TRUE(asVolume.has_value());
    // The volume's id is "x" and its mount point is root, so this shows that the scan starts from
    // the mount point.
    EXPECT_EQ(asVolume->path(), root);
    EXPECT_EQ(asVolume->size(), node.size());
    EXPECT_EQ(asVolume->children()->size(), 5u);
}

TEST(RealStorageScannerTest, RootsWithoutChildren)
{
    TempDir dir;
    const std::string file = dir.write("photo.png", std::string(9000, 'p'));
    dir.write("folder/inside.txt", "i");
    const std::string folder = dir.file("folder");
    const std::string link = dir.file("link");
    // The link's target is a folder with a file in it. Following the link would give a directory
    // with children, which the link case below rules out.
    ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
    const std::string empty = dir.mkdir("empty");

    struct Case {
        std::string path;
        bool isDirectory;
        StorageCategory category;
    };
    for (const Case& c : {Case{file, false, StorageCategory::media}, Case{link, false, StorageCategory::other},
                          Case{empty, true, StorageCategory::other}}) {
        SCOPED_TRACE(c.path);
        const auto node = scanner().scanPath(c.path);
        ASSERT_TRUE(node.has_value());
        EXPECT_FALSE(node->hasChildren());
        // With no children to add up, the root takes its own blocks, even when it is an empty
        // folder. A folder with children takes their sum instead.
        EXPECT_EQ(node->size(), blocksOf(c.path));
        EXPECT_EQ(node->isDirectory(), c.isDirectory);
        EXPECT_EQ(node->category(), c.category);
        EXPECT_EQ(node->fileCount(), std::nullopt);
    }
}

TEST(RealStorageScannerTest, FailuresAndCancellation)
{
    TempDir dir;
    dir.write("tree/a.txt", "a");
    const auto missing = scanner().scanPath(dir.file("missing"));
    ASSERT_FALSE(missing.has_value());
    // The error keeps both the errno value and the path, so the two are compared together.
    EXPECT_EQ(missing.error(), MeasureError::unreadable(ENOENT, dir.file("missing")));
    // The callback answers true from the first time it is asked, so even this one-file tree must
    // end as cancelled and not as a finished scan.
    const auto cancelled = scanner().scanPath(dir.file("tree"), [] { return true; });
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_TRUE(cancelled.error().isCancelled());
}

TEST(RealStorageScannerTest, VolumesFromWhatTheySay)
{
    RealStorageScanner::VolumeFacts internal{"/data", "Data", 1000, 400, std::nullopt, true, "ext4"};
    const auto volume = RealStorageScanner::makeVolume(internal);
    ASSERT_TRUE(volume.has_value());
    // Used space is derived: 1000 total less 400 available gives 600. Free space equals the
    // available 400, and nothing is reserved because these facts hold no separate figure for it.
    EXPECT_EQ(*volume, Volume("/data", std::nullopt, "Data", "ext4 Volume", VolumeType::internalDisk,
                              VolumeRole::internalDisk, "ext4", 1000, 600, 400, 400, 0, 600, "/data", true));

    RealStorageScanner::VolumeFacts external = internal;
    external.isInternal = false;
    external.availableCapacity = std::nullopt;
    const auto stick = RealStorageScanner::makeVolume(external);
    ASSERT_TRUE(stick.has_value());
    EXPECT_EQ(stick->subtitle, "External Volume");
    EXPECT_EQ(stick->type, VolumeType::externalDisk);
    EXPECT_EQ(stick->role, VolumeRole::internalDisk);
    // A missing available figure counts as zero, so the whole 1000 is used.
    EXPECT_EQ(stick->usedCapacity, 1000);

    RealStorageScanner::VolumeFacts unknownKind = internal;
    unknownKind.isInternal = std::nullopt;
    // Only a clear "not internal" makes a disk external; an unknown answer counts as internal.
    EXPECT_EQ(RealStorageScanner::makeVolume(unknownKind)->type, VolumeType::internalDisk);

    RealStorageScanner::VolumeFacts nameless = internal;
    nameless.name = std::nullopt;
    // A volume without a name is dropped, and an empty name is treated the same as a missing one.
    EXPECT_EQ(RealStorageScanner::makeVolume(nameless), std::nullopt);
    nameless.name = "";
    EXPECT_EQ(RealStorageScanner::makeVolume(nameless), std::nullopt);
    RealStorageScanner::VolumeFacts sizeless = internal;
    sizeless.totalCapacity = std::nullopt;
    EXPECT_EQ(RealStorageScanner::makeVolume(sizeless), std::nullopt);
}

TEST(RealStorageScannerTest, TheMountListInItsOrder)
{
    testing::VolumeFixture fixture;
    VolumeSources sources;
    // The mounts, the device roots and the figures are all supplied here, so the result does not
    // depend on the disks of the machine that runs the test.
    sources.mounts = [] { return platform::MountInfo::parse(testing::VolumeFixture::mountTable); };
    sources.roots = {fixture.devRoot(), fixture.sysRoot()};
    sources.localFigures = [](const std::string& path) -> std::optional<platform::FileSystemFigures> {
        if (path == "/mnt/games") return std::nullopt;  // unreadable: left out
        return platform::FileSystemFigures{100, 50, 40, 4096};
    };
    sources.networkFigures = [](const std::string&) { return std::optional<platform::FileSystemFigures>(); };
    const RealStorageScanner scanning(sources);
    const std::vector<Volume> volumes = scanning.volumes();

    std::vector<std::string> mountPoints;
    for (const auto& volume : volumes) mountPoints.push_back(volume.mountPoint);
    std::vector<std::string> expected;
    // The expected list comes from the same mount table, less the network mounts and the one
    // without figures. Comparing whole vectors checks the order as well as the members.
    for (const auto& entry : platform::MountedVolumes::volumes(sources.mounts(), sources.roots)) {
        if (!entry.isNetwork && entry.mountPoint != "/mnt/games") expected.push_back(entry.mountPoint);
    }
    EXPECT_EQ(mountPoints, expected);
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes[0].mountPoint, "/");
    EXPECT_EQ(volumes[0].name, platform::PlatformWords::rootVolumeName);
    EXPECT_EQ(volumes[0].subtitle, "Btrfs Volume");
    EXPECT_EQ(volumes[0].fileSystemType, "Btrfs");
    EXPECT_EQ(volumes[0].totalCapacity, 100 * 4096);
    EXPECT_EQ(volumes[0].availableCapacity, 40 * 4096);
    // Free space follows the 40 available blocks and not the 50 free ones, because the difference
    // cannot be used by ordinary users.
    EXPECT_EQ(volumes[0].freeCapacity, 40 * 4096);
    // 50 blocks free, 40 of them available: 10 are the administrator's
    // reserve, neither used nor free, as df counts them.
    EXPECT_EQ(volumes[0].usedCapacity, 50 * 4096);
    EXPECT_EQ(volumes[0].reservedCapacity, 10 * 4096);
    EXPECT_EQ(volumes[0].role, VolumeRole::internalDisk);
    // The mount point contains a space, which Linux writes as an escape in its mount table, so the
    // path must come out decoded.
    const auto stick = std::find_if(volumes.begin(), volumes.end(),
                                    [](const Volume& v) { return v.mountPoint == "/run/media/ann/USB STICK"; });
    ASSERT_NE(stick, volumes.end());
    EXPECT_EQ(stick->name, "USB STICK");
    EXPECT_EQ(stick->subtitle, "External Volume");
    EXPECT_EQ(stick->type, VolumeType::externalDisk);
    EXPECT_EQ(stick->role, VolumeRole::internalDisk);
    EXPECT_EQ(stick->id, stick->mountPoint);
    EXPECT_EQ(stick->uuid, std::nullopt);
    EXPECT_TRUE(stick->supportsPersistentIDs);
    EXPECT_EQ(scanning.volumeInfo().get(), volumes);
}

}  // namespace
}  // namespace brackwyn
