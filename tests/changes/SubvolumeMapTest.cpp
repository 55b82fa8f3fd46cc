// A real btrfs disk made on a file and loop-mounted in a mount namespace of
// the test's own, holding a folder beside a subvolume (with hard links and a
// subvolume of its own inside), a read-only snapshot of that subvolume and
// a writable copy of it (which numbers its inodes as the subvolume does).
// The map counts every subvolume's files once and the snapshot as one item
// of what it alone holds; the tree file keeps all of it; the incremental
// updater brings it up to date as a fresh scan would.

#include "changes/IncrementalUpdater.h"
#include "persistence/TreeFileReader.h"
#include "persistence/TreeFileWriter.h"
#include "platform/FileSystemSnapshots.h"
#include "support/DiskImage.h"
#include "support/PrivateMounts.h"
#include "support/TempDir.h"
#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>

#include <filesystem>
#include <fstream>
#include <set>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

void writeFile(const std::string& path, std::int64_t bytes) { std::ofstream(path) << std::string(bytes, 'd'); }

void run(const std::vector<std::string>& argv)
{
    const std::string failed = runProgram(argv);
    ASSERT_TRUE(failed.empty()) << failed;
}

// What du counts: the allocated bytes and the number of every item that is
// not a folder, each inode of each device once, without going into
// `snapshots` (which the map counts by what they alone hold).
std::pair<std::int64_t, std::int64_t> uniqueBytesAndFiles(const std::string& root, const std::set<std::string>& snapshots)
{
    std::set<std::pair<dev_t, ino_t>> seen;
    std::int64_t bytes = 0;
    std::int64_t files = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::end(it); ++it) {
        if (snapshots.contains(it->path().string())) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        ++files;
        if (seen.insert({st.st_dev, st.st_ino}).second) bytes += static_cast<std::int64_t>(st.st_blocks) * 512;
    }
    return {bytes, files};
}

struct NodeFacts {
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::int64_t rawSize = 0;
    std::optional<DirectoryFileID> identity;
    friend bool operator==(const NodeFacts&, const NodeFacts&) = default;
};

NodeFacts factsAt(const ScanStore& store, const std::string& path)
{
    return store.inspectTree([&](const ScanTree& tree) {
        const auto id = tree.nodeID(path, store.rootPath());
        if (!id || !tree.isLive(*id)) return NodeFacts{ScanNodeType::removed, 0, 0, std::nullopt};
        return NodeFacts{tree.type(*id), tree.flags(*id).rawValue, tree.rawSize(*id), tree.directoryFileID(*id)};
    });
}

// Every node below the root with its type, flags and size, by path: what
// the tree file must give back.
std::map<std::string, std::tuple<int, int, std::int64_t>> shape(const ScanTree& tree)
{
    std::map<std::string, std::tuple<int, int, std::int64_t>> out;
    tree.walkPreorder(rootID, [&](NodeID id) {
        if (id != rootID)
            out[tree.path(id, "").value_or("?")] = {tree.type(id), tree.flags(id).rawValue, tree.total(id)};
        return true;
    });
    return out;
}

}  // namespace

TEST(SubvolumeMap, ABtrfsFolderCountsItsSubvolumesOnceAndASnapshotAsOneItem)
{
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a disk image needs the administrator";
    if (!insidePrivateMounts()) {
        const PrivateMountsRun inside = runInPrivateMounts();
        if (!inside.ran) GTEST_SKIP() << "no private mount namespace here: " << inside.output;
        EXPECT_TRUE(inside.passed) << inside.output;
        return;
    }
    TempDir dir;
    const LoopDisk scratch = loopMountedImage(dir.path(), "btrfs", 256 << 20, {"-q", "-f"});
    if (!scratch.failure.empty()) GTEST_SKIP() << scratch.failure;
    const std::string& disk = scratch.mountPoint;

    dir.mkdir("disk/folder");
    writeFile(disk + "/folder/ten.bin", 1 * MiB);
    run({"btrfs", "subvolume", "create", disk + "/sub"});
    writeFile(disk + "/sub/fifty.bin", 2 * MiB);
    dir.mkdir("disk/sub/inner");
    writeFile(disk + "/sub/inner/a", 256 * 1024);
    ASSERT_EQ(::link((disk + "/sub/inner/a").c_str(), (disk + "/sub/inner/b").c_str()), 0);
    run({"btrfs", "subvolume", "create", disk + "/sub/nested"});
    writeFile(disk + "/sub/nested/n.bin", 64 * 1024);
    run({"btrfs", "subvolume", "snapshot", "-r", disk + "/sub", disk + "/snap"});
    run({"btrfs", "subvolume", "snapshot", disk + "/sub", disk + "/copy"});
    ::sync();

    // The scan: every subvolume's files once (hard links once in each), the
    // snapshot one item of nothing (quotas are off), nothing unreadable.
    const auto store = scanFolder(disk);
    const auto [bytes, files] = uniqueBytesAndFiles(disk, {disk + "/snap"});
    EXPECT_EQ(store->rootTotalBytes(), bytes);
    EXPECT_EQ(store->rootFileCount(), files);
    EXPECT_GT(bytes, 5 * MiB);  // the subvolume and its writable copy each hold their own
    const NodeFacts snap = factsAt(*store, disk + "/snap");
    EXPECT_EQ(snap.type, ScanNodeType::snapshot);
    EXPECT_TRUE(ScanNodeFlags{snap.flags}.contains(ScanNodeFlags::subvolume));
    EXPECT_EQ(snap.rawSize, 0);
    EXPECT_EQ(factsAt(*store, disk + "/snap/inner").type, ScanNodeType::removed);  // never entered
    EXPECT_EQ(store->inspectTree([](const ScanTree& t) { return t.unreadableMarks(); }), ScanTree::UnreadableMarks{});
    EXPECT_TRUE(store->movedFolders().empty());

    // The subvolume mounted again inside the scanned folder, whole and a
    // folder of it: the scan reaches it already, so it counts once.
    const std::string again = dir.mkdir("disk/folder/again");
    const std::string innerAgain = dir.mkdir("disk/folder/inner-again");
    run({"mount", "--bind", disk + "/sub", again});
    run({"mount", "--bind", disk + "/sub/inner", innerAgain});
    {
        const auto mountedTwice = scanFolder(disk);
        EXPECT_EQ(mountedTwice->rootTotalBytes(), bytes);
        EXPECT_EQ(mountedTwice->rootFileCount(), files);
    }
    run({"umount", innerAgain});
    run({"umount", again});

    // Each subvolume's folders carry a volume of its own, so the copy's
    // folders (the same inode numbers as the subvolume's) are folders of
    // their own, and each subvolume's hard links count once.
    std::set<std::uint16_t> volumes;
    for (const char* top : {"/sub", "/sub/nested", "/copy"}) {
        SCOPED_TRACE(top);
        const NodeFacts facts = factsAt(*store, disk + top);
        EXPECT_EQ(facts.type, ScanNodeType::folder);
        EXPECT_TRUE(ScanNodeFlags{facts.flags}.contains(ScanNodeFlags::subvolume));
        ASSERT_TRUE(facts.identity);
        EXPECT_GE(facts.identity->volume, ScanTree::firstSubvolumeIndex);
        volumes.insert(facts.identity->volume);
    }
    EXPECT_EQ(volumes.size(), 3u);
    EXPECT_EQ(factsAt(*store, disk + "/folder").identity->volume, 0);
    EXPECT_FALSE(ScanNodeFlags{factsAt(*store, disk + "/folder").flags}.contains(ScanNodeFlags::subvolume));
    for (const char* inner : {"/sub/inner", "/copy/inner"}) {
        SCOPED_TRACE(inner);
        const NodeFacts facts = factsAt(*store, disk + inner);
        ASSERT_TRUE(facts.identity);
        const std::string top = std::filesystem::path(disk + inner).parent_path().string();
        EXPECT_EQ(facts.identity->volume, factsAt(*store, top).identity->volume);
        const int duplicates = (factsAt(*store, disk + inner + "/a").flags & ScanNodeFlags::hardLinkDuplicate ? 1 : 0) +
                               (factsAt(*store, disk + inner + "/b").flags & ScanNodeFlags::hardLinkDuplicate ? 1 : 0);
        EXPECT_EQ(duplicates, 1);
    }

    // The tree file keeps the snapshot, the marks and the identities.
    const std::string scanDirectory = dir.mkdir("scan");
    const auto written = store->inspectTree([&](const ScanTree& tree) {
        return TreeFileWriter().write(tree, true, disk, scanDirectory, 1, QUuid::createUuid(), QUuid::createUuid(), 1,
                                      1, "test", {});
    });
    ASSERT_TRUE(written.has_value()) << written.error().description();
    const auto read = TreeFileReader().read(scanDirectory + "/" + TreeFileWriter::fileName);
    ASSERT_TRUE(read.has_value());
    store->inspectTree([&](const ScanTree& tree) { EXPECT_EQ(shape(read->tree), shape(tree)); });
    const auto reread = std::make_shared<ScanStore>(read->tree, 1, disk, true);
    EXPECT_EQ(reread->rootTotalBytes(), bytes);
    for (const char* path : {"/sub", "/copy/inner", "/snap"})
        EXPECT_EQ(factsAt(*reread, disk + path), factsAt(*store, disk + path)) << path;

    // Changes inside the subvolumes, a new subvolume and a new snapshot: the
    // updater, through the folders as the scan opened them, gives what a
    // fresh scan gives.
    appendBytes(disk + "/sub/inner/grown.bin", MiB);
    ASSERT_EQ(::unlink((disk + "/copy/fifty.bin").c_str()), 0);
    run({"btrfs", "subvolume", "create", disk + "/copy/inner/fresh"});
    writeFile(disk + "/copy/inner/fresh/f.bin", 128 * 1024);
    run({"btrfs", "subvolume", "snapshot", "-r", disk + "/copy", disk + "/folder/later"});
    ::sync();
    const auto updated =
        IncrementalUpdater()
            .apply({disk + "/sub/inner", disk + "/copy", disk + "/copy/inner", disk + "/folder"}, {}, 2, reread, 0,
                   ScanContext::foreground, true)
            .get();
    ASSERT_TRUE(updated.has_value()) << describe(updated.error());
    expectSameAsFreshScan(*reread, disk);
    EXPECT_EQ(factsAt(*reread, disk + "/folder/later").type, ScanNodeType::snapshot);
    const NodeFacts fresh = factsAt(*reread, disk + "/copy/inner/fresh");
    EXPECT_TRUE(ScanNodeFlags{fresh.flags}.contains(ScanNodeFlags::subvolume));
    ASSERT_TRUE(fresh.identity);
    EXPECT_FALSE(volumes.contains(fresh.identity->volume));
    EXPECT_EQ(reread->rootTotalBytes(), uniqueBytesAndFiles(disk, {disk + "/snap", disk + "/folder/later"}).first);

    // With quotas on, a snapshot is sized by what it alone holds.
    run({"btrfs", "quota", "enable", disk});
    writeFile(disk + "/sub/fifty.bin", 2 * MiB);  // written anew: the snapshot alone holds the old blocks
    ::sync();
    run({"btrfs", "quota", "rescan", "-w", disk});
    const auto facts = platform::FileSystemSnapshots::subvolumeAt(disk + "/snap");
    ASSERT_TRUE(facts && facts->readOnly && facts->exclusiveBytes);
    EXPECT_GE(*facts->exclusiveBytes, 2 * MiB);
    const auto quoted = scanFolder(disk);
    EXPECT_EQ(factsAt(*quoted, disk + "/snap").rawSize, *facts->exclusiveBytes);
}
