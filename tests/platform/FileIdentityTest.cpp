/*
 * Checks how files and volumes are told apart. File numbers made from inode and birth time are
 * compared first on plain values, then on real entries in a temporary folder, where a rename must
 * not change them. Volume names are looked up in a folder of links to device nodes, matched by
 * device number; that test skips itself when /dev holds no block device.
 */
#include "platform/FileIdentity.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace brackwyn::platform;
using brackwyn::testing::TempDir;

TEST(FileIdentity, FileNumberMixesTheInodeWithTheBirthTime)
{
    using FileIdentity::BirthTime;
    struct Row {
        std::uint64_t inode;
        std::optional<BirthTime> birth;
    };
    const std::vector<Row> rows = {
        {42, BirthTime{1'700'000'000, 0}},
        {42, BirthTime{1'700'000'000, 1}},  // the inode reused a moment later
        {42, BirthTime{1'700'000'001, 0}},
        {43, BirthTime{1'700'000'000, 0}},
        {0, BirthTime{0, 0}},
    };
    // Two rows sharing a number would leave the set smaller than the table, so one size check at
    // the end compares all the pairs.
    std::set<std::uint64_t> numbers;
    for (const Row& row : rows) {
        const std::uint64_t n = FileIdentity::fileNumber(row.inode, row.birth);
        EXPECT_EQ(n, FileIdentity::fileNumber(row.inode, row.birth)) << "the same item gives the same number";
        numbers.insert(n);
    }
    EXPECT_EQ(numbers.size(), rows.size());
    // Without a birth time the number is the inode.
    EXPECT_EQ(FileIdentity::fileNumber(42, std::nullopt), 42u);
}

TEST(FileIdentity, StatusReadsTheEntryItselfAndARenameKeepsTheNumber)
{
    TempDir dir;
    const std::string file = dir.write("a.txt", "x");
    const std::string folder = dir.mkdir("folder");
    const std::string link = dir.file("link");
    ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);

    const auto fileStatus = FileIdentity::statusOf(file);
    ASSERT_TRUE(fileStatus.has_value());
    EXPECT_FALSE(fileStatus->isSymbolicLink);
    const auto linkStatus = FileIdentity::statusOf(link);
    ASSERT_TRUE(linkStatus.has_value());
    EXPECT_TRUE(linkStatus->isSymbolicLink);
    // The link has an inode of its own; equal numbers would mean the link had been followed to the
    // folder.
    EXPECT_NE(linkStatus->inode, FileIdentity::statusOf(folder)->inode);
    EXPECT_FALSE(FileIdentity::statusOf(dir.file("missing")).has_value());

    // The file changes both its name and its parent folder but stays on one file system, so its
    // inode goes with it.
    const std::string moved = dir.file("folder/b.txt");
    ASSERT_EQ(std::rename(file.c_str(), moved.c_str()), 0);
    const auto movedStatus = FileIdentity::statusOf(moved);
    ASSERT_TRUE(movedStatus.has_value());
    EXPECT_EQ(FileIdentity::fileNumber(movedStatus->inode, movedStatus->birth),
              FileIdentity::fileNumber(fileStatus->inode, fileStatus->birth));
}

TEST(FileIdentity, VolumeUUIDIsTheEntryWhoseDeviceMatches)
{
    // A block device of this machine stands in for a volume's device node.
    std::optional<std::string> device;
    if (DIR* d = ::opendir("/dev")) {
        while (const dirent* e = ::readdir(d)) {
            struct stat st {};
            const std::string path = std::string("/dev/") + e->d_name;
            // stat follows links, so a link in /dev that leads to a block device will do as well.
            if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
                device = path;
                break;
            }
        }
        ::closedir(d);
    }
    if (!device) GTEST_SKIP() << "no block device in /dev to stand in for a volume";
    struct stat st {};
    ASSERT_EQ(::stat(device->c_str(), &st), 0);

    TempDir byUUID;
    // /dev/null is character device 1:3 on Linux. This link gives the lookup for 1:3 below an
    // entry whose numbers match but whose kind does not.
    ASSERT_EQ(::symlink("/dev/null", byUUID.file("0000-CHAR").c_str()), 0);
    ASSERT_EQ(::symlink(device->c_str(), byUUID.file("1234-ABCD").c_str()), 0);
    EXPECT_EQ(FileIdentity::volumeUUID(major(st.st_rdev), minor(st.st_rdev), byUUID.path()), "1234-ABCD");
    // The minor number is moved away from the linked device, so no entry matches although the
    // major number still does.
    EXPECT_EQ(FileIdentity::volumeUUID(major(st.st_rdev), minor(st.st_rdev) + 1000, byUUID.path()), std::nullopt);
    EXPECT_EQ(FileIdentity::volumeUUID(1, 3, byUUID.path()), std::nullopt) << "character devices are no volumes";
    // A folder that does not exist gives no name, just as a folder without a match does.
    EXPECT_EQ(FileIdentity::volumeUUID(1, 3, byUUID.file("missing")), std::nullopt);
}
