#include "changes/ChangeTimeSweep.h"

#include "platform/ChangeHistory.h"
#include "support/TempDir.h"
#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace brackwyn;
using namespace brackwyn::testing;

// A map made after its tree settled, then the tree changed in every way a
// folder can: the sweep names exactly the folders whose entries changed
// (and, for a folder gone or replaced, the folder above it, with the folder
// itself to read whole when the map holds folders below it: it may only
// have been renamed, with changes inside that no change time under its old
// name shows), and opens no folder through a link. What it asks to read
// whole counts against its bound of changed folders.
TEST(ChangeTimeSweep, NamesTheFoldersChangedSinceTheMapWasMade)
{
    TempDir dir;
    TempDir outside;
    const auto p = [&](const std::string& relative) { return relative.empty() ? dir.path() : dir.file(relative); };
    dir.write("same/deep/f", "f");
    dir.write("grows/g", "g");
    dir.write("loses/x", "x");
    dir.write("deep/a/b/c/file", "c");
    dir.write("gone/inside/i", "i");
    dir.write("to-file/t", "t");
    dir.write("to-link/inner/l", "l");
    dir.write("swapped/s", "s");
    dir.write("other/o", "o");
    dir.write("renamed/sub/deep/r", "r");
    outside.write("decoy/inner/secret", "s");
    // Change times are read with a margin for coarse clocks: the tree is
    // older than the map by more than it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    const std::uint64_t madeAt = platform::ChangeHistory::currentEventID();
    const auto map = scanFolder(dir.path());

    dir.write("grows/new", "n");
    ::unlink(dir.file("loses/x").c_str());
    dir.write("deep/a/b/c/more", "m");
    std::filesystem::remove_all(dir.file("gone"));
    std::filesystem::remove_all(dir.file("to-file"));
    dir.write("to-file", "now a file");
    std::filesystem::remove_all(dir.file("to-link"));
    ASSERT_EQ(::symlink(outside.file("decoy").c_str(), dir.file("to-link").c_str()), 0);
    std::filesystem::remove_all(dir.file("swapped"));
    std::filesystem::rename(dir.file("other"), dir.file("swapped"));
    std::filesystem::rename(dir.file("renamed"), dir.file("renamed-now"));
    dir.write("renamed-now/sub/deep/new", "n");

    const auto result = map->inspectTree(
        [&](const ScanTree& tree) { return ChangeTimeSweep::sweep(tree, dir.path(), madeAt); });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->changed,
              (PathSet{p(""), p("grows"), p("loses"), p("deep/a/b/c")}))
        << "the root lost, gained and swapped entries; the others changed their own";
    EXPECT_EQ(result->recursive, (PathSet{p("gone"), p("to-link"), p("renamed")}))
        << "folders that left their names with folders below them; not to-file, swapped or other";
    EXPECT_EQ(result->foldersUnreachable, 0);

    // 4 changed folders and 2 + 2 + 3 below those that left their names.
    for (const auto& [most, within] : {std::pair{11, true}, std::pair{10, false}}) {
        ChangeTimeSweep::Bounds bounds;
        bounds.maxChangedFolders = most;
        const auto bounded = map->inspectTree(
            [&](const ScanTree& tree) { return ChangeTimeSweep::sweep(tree, dir.path(), madeAt, bounds); });
        EXPECT_EQ(bounded.has_value(), within) << most;
        if (!within) EXPECT_EQ(bounded, std::unexpected(ChangeTimeSweep::Failure::tooManyChanges)) << most;
    }

    // A map of the tree as it is now, made later: nothing changed since.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    const std::uint64_t laterAt = platform::ChangeHistory::currentEventID();
    const auto now = scanFolder(dir.path());
    const auto later =
        now->inspectTree([&](const ScanTree& tree) { return ChangeTimeSweep::sweep(tree, dir.path(), laterAt); });
    ASSERT_TRUE(later.has_value());
    EXPECT_TRUE(later->changed.empty());

    // A map whose root is gone cannot be checked at all.
    const auto elsewhere = map->inspectTree(
        [&](const ScanTree& tree) { return ChangeTimeSweep::sweep(tree, dir.file("no-such-root"), madeAt); });
    ASSERT_FALSE(elsewhere.has_value());
    EXPECT_EQ(elsewhere.error(), ChangeTimeSweep::Failure::rootUnavailable);
}

// A mount point the scan did not enter is no part of the map: its changes
// (a busy file system mounted there) are not the map's to read.
TEST(ChangeTimeSweep, MountPointsTheScanDidNotEnterAreLeftOut)
{
    TempDir dir;
    dir.mkdir("plain");
    dir.mkdir("mounted");
    struct stat plain {}, mounted {};
    ASSERT_EQ(::stat(dir.file("plain").c_str(), &plain), 0);
    ASSERT_EQ(::stat(dir.file("mounted").c_str(), &mounted), 0);
    ScanTree tree(8);
    DirectorySubdirItem plainItem;
    plainItem.name = "plain";
    plainItem.fileID = plain.st_ino;
    DirectorySubdirItem mountItem;
    mountItem.name = "mounted";
    mountItem.fileID = mounted.st_ino;
    mountItem.isMountPoint = true;
    tree.appendChildren({}, {plainItem, mountItem}, rootID, 0);
    tree.recomputeTotals();

    const auto result = ChangeTimeSweep::sweep(tree, dir.path(), 0);  // everything is newer than 0
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->changed, (PathSet{dir.path(), dir.file("plain")}));
}

// Writing into a file changes no folder's entries: a file of any size whose
// allocated size or modification time on disk is no longer the map's makes
// its folder changed all the same, whichever thread measures it.
TEST(ChangeTimeSweep, AFileWrittenInPlaceMakesItsFolderChanged)
{
    TempDir dir;
    dir.write("notes/small.txt", "a");
    dir.write("notes/other.txt", "o");
    dir.write("dates/touched.txt", std::string(5000, 't'));
    dir.write("quiet/same.txt", "s");
    for (int i = 0; i < 300; ++i) dir.write("many/f" + std::to_string(i) + "/x", "x");
    dir.write("many/f250/grown", "g");
    // The map is made after the tree settled by more than the margin.
    const std::uint64_t madeAt = platform::ChangeHistory::currentEventID() + 3'000'000'000ULL;
    const auto map = scanFolder(dir.path());
    auto sweepNow = [&](int workers) {
        ChangeTimeSweep::Bounds bounds;
        bounds.workers = workers;
        return map->inspectTree(
            [&](const ScanTree& tree) { return ChangeTimeSweep::sweep(tree, dir.path(), madeAt, bounds); });
    };
    const auto settled = sweepNow(3);
    ASSERT_TRUE(settled.has_value());
    EXPECT_TRUE(settled->changed.empty());
    EXPECT_EQ(settled->filesChanged, 0);

    const std::string grown(500 * 1024, 'g');
    for (const char* file : {"notes/small.txt", "many/f250/grown"}) {
        const int fd = ::open(dir.file(file).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, grown.data(), grown.size()), static_cast<ssize_t>(grown.size()));
        ::close(fd);
    }
    const timespec lastYear[2] = {{UTIME_OMIT, 0}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("dates/touched.txt").c_str(), lastYear, AT_SYMLINK_NOFOLLOW), 0);
    for (const int workers : {1, 4}) {
        const auto changed = sweepNow(workers);
        ASSERT_TRUE(changed.has_value()) << workers;
        EXPECT_EQ(changed->changed, (PathSet{dir.file("notes"), dir.file("dates"), dir.file("many/f250")})) << workers;
        EXPECT_TRUE(changed->recursive.empty()) << workers;
        EXPECT_EQ(changed->filesChanged, 3) << workers;
    }
}

// The sweep is bounded as a replay of the change history is: by the number
// of changed folders and by a deadline; a stop ends it too.
TEST(ChangeTimeSweep, GivesUpPastItsBounds)
{
    TempDir dir;
    dir.write("a/x", "x");
    dir.write("b/y", "y");
    const auto map = scanFolder(dir.path());
    platform::ManualClock clock;
    auto sweepWith = [&](const ChangeTimeSweep::Bounds& bounds, std::stop_token stop = {}) {
        // Since 0: the root, "a" and "b" all changed.
        return map->inspectTree(
            [&](const ScanTree& tree) { return ChangeTimeSweep::sweep(tree, dir.path(), 0, bounds, stop); });
    };

    ChangeTimeSweep::Bounds bounds;
    bounds.clock = &clock;
    bounds.maxChangedFolders = 3;
    bounds.deadline = clock.monotonicNow() + std::chrono::seconds(1);
    const auto within = sweepWith(bounds);
    ASSERT_TRUE(within.has_value());
    EXPECT_EQ(within->changed.size(), 3u);

    ChangeTimeSweep::Bounds fewer = bounds;
    fewer.maxChangedFolders = 2;
    EXPECT_EQ(sweepWith(fewer), std::unexpected(ChangeTimeSweep::Failure::tooManyChanges));

    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(sweepWith(bounds), std::unexpected(ChangeTimeSweep::Failure::tooSlow));

    std::stop_source stop;
    stop.request_stop();
    ChangeTimeSweep::Bounds open;
    EXPECT_EQ(sweepWith(open, stop.get_token()), std::unexpected(ChangeTimeSweep::Failure::cancelled));
}
