/*
 * Checks how the disk space of saved scans and of two databases is measured, and when the
 * preference for keeping scans counts as on. The measuring tests build a data folder in a
 * temporary directory, let the service produce a snapshot of three figures, and compare these with
 * block counts taken separately through lstat. A figure is zero where nothing exists and absent
 * where a link or folder stands in the way, and an absent figure makes the total absent too.
 */
#include "persistence/StorageUsage.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <limits>

namespace brackwyn {
namespace {

using testing::TempDir;

// Multiplies st_blocks by 512, the unit Linux reports it in whatever the block size of the file
// system, so 8 blocks give 4096. lstat measures a link itself and not its target, and a path that
// cannot be examined counts as 0.
std::int64_t allocated(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

TEST(ScanPersistencePreference, ConfigurationThenTheStoredBoolean)
{
    TempDir tmp;
    platform::UserDefaults defaults(QString::fromStdString(tmp.file("defaults.json")));
    const QString key = ScanPersistencePreference::key;
    EXPECT_TRUE(ScanPersistencePreference::isEnabled(defaults, true)) << "nothing stored";
    // The same key holds a string, then a number, then booleans. The first two leave the answer at
    // true, so a value of another type is not converted into a choice.
    defaults.setString(key, "no");
    EXPECT_TRUE(ScanPersistencePreference::isEnabled(defaults, true)) << "a string is not a choice";
    defaults.setNumber(key, 0);
    EXPECT_TRUE(ScanPersistencePreference::isEnabled(defaults, true));
    defaults.setBool(key, false);
    EXPECT_FALSE(ScanPersistencePreference::isEnabled(defaults, true));
    defaults.setBool(key, true);
    EXPECT_TRUE(ScanPersistencePreference::isEnabled(defaults, true));
    // The stored value is still true here, so the configuration's false wins over it.
    EXPECT_FALSE(ScanPersistencePreference::isEnabled(defaults, false)) << "switched off for the build";
}

TEST(StorageUsageService, MissingFolderMeasuresZero)
{
    TempDir tmp;
    const auto snapshot = StorageUsageService::measure(DataDirectory(tmp.file("none")));
    EXPECT_EQ(snapshot, (StorageUsageSnapshot{0, 0, 0}));
    EXPECT_EQ(snapshot.totalBytes(), 0);
}

TEST(StorageUsageService, SumsTheAllocatedBlocksOfTheNamedFilesOnly)
{
    TempDir tmp;
    DataDirectory d(tmp.path());
    ASSERT_TRUE(d.prepare().has_value());
    tmp.write("scan/current.tree", std::string(100'000, 't'));
    tmp.write("scan/current.tree.quarantined", std::string(5000, 'q'));
    // This file and other.sqlite lie next to the counted ones, so a sum over whole folders would
    // come out too large.
    tmp.write("scan/unrelated", std::string(70'000, 'u'));
    tmp.write("brackwyn.sqlite", std::string(20'000, 's'));
    tmp.write("brackwyn.sqlite-journal", std::string(3000, 'j'));
    tmp.write("agent.sqlite", "a");
    tmp.write("agent.sqlite-wal", std::string(9000, 'w'));
    tmp.write("other.sqlite", std::string(50'000, 'o'));

    const auto snapshot = StorageUsageService::measure(d);
    const std::int64_t tree = allocated(tmp.file("scan/current.tree")) +
                              allocated(tmp.file("scan/current.tree.quarantined"));
    const std::int64_t db = allocated(tmp.file("brackwyn.sqlite")) + allocated(tmp.file("brackwyn.sqlite-journal"));
    const std::int64_t chat = allocated(tmp.file("agent.sqlite")) + allocated(tmp.file("agent.sqlite-wal"));
    EXPECT_EQ(snapshot.savedScanBytes, tree);
    EXPECT_EQ(snapshot.scanDatabaseBytes, db);
    EXPECT_EQ(snapshot.advisorChatBytes, chat);
    EXPECT_EQ(snapshot.totalBytes(), tree + db + chat);
    EXPECT_GE(allocated(tmp.file("agent.sqlite")), 512) << "a 1-byte file counts its whole block";
}

TEST(StorageUsageService, LinksAndFoldersMakeAFigureUnknown)
{
    TempDir tmp;
    const std::string elsewhere = tmp.mkdir("elsewhere");
    tmp.write("elsewhere/current.tree", std::string(10'000, 't'));
    tmp.mkdir("data");
    tmp.write("data/brackwyn.sqlite", std::string(10'000, 's'));
    ASSERT_EQ(::symlink(elsewhere.c_str(), tmp.file("data/scan").c_str()), 0);
    auto snapshot = StorageUsageService::measure(DataDirectory(tmp.file("data")));
    // Unknown is kept apart from 0: the linked folder costs this figure and the total, while the
    // database beside it is still measured.
    EXPECT_EQ(snapshot.savedScanBytes, std::nullopt) << "a linked scan folder is not followed";
    EXPECT_EQ(snapshot.scanDatabaseBytes, allocated(tmp.file("data/brackwyn.sqlite")));
    EXPECT_EQ(snapshot.advisorChatBytes, 0);
    EXPECT_EQ(snapshot.totalBytes(), std::nullopt);

    TempDir other;
    other.mkdir("scan/current.tree.quarantined");
    ASSERT_EQ(::symlink("/etc/passwd", other.file("agent.sqlite").c_str()), 0);
    snapshot = StorageUsageService::measure(DataDirectory(other.path()));
    EXPECT_EQ(snapshot.savedScanBytes, std::nullopt) << "a folder in a tree file's place";
    EXPECT_EQ(snapshot.advisorChatBytes, std::nullopt) << "a link in the chat database's place";
    EXPECT_EQ(snapshot.scanDatabaseBytes, 0);
}

TEST(StorageUsageSnapshot, TotalIsAbsentOnOverflow)
{
    constexpr auto big = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ((StorageUsageSnapshot{big, 1, 0}).totalBytes(), std::nullopt);
    // The sum here is exactly the largest 64-bit value and is still returned; one more, as in the
    // line above, no longer fits.
    EXPECT_EQ((StorageUsageSnapshot{big - 1, 1, 0}).totalBytes(), big);
    EXPECT_EQ((StorageUsageSnapshot{1, std::nullopt, 0}).totalBytes(), std::nullopt);
}

}  // namespace
}  // namespace brackwyn
