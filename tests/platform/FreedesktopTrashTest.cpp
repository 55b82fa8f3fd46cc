// The names, paths and info text of the freedesktop Trash, reading its
// info files back, and forgetting an entry that was removed for good.

#include "platform/FreedesktopTrash.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

namespace brackwyn::platform {
namespace {

TEST(FreedesktopTrash, CandidateNamesNumberTheNameBeforeItsExtension)
{
    struct Row {
        std::string name;
        int k;
        std::string expected;
    };
    const std::string longBase(250, 'a');
    std::string accented;  // 130 two-byte characters
    for (int i = 0; i < 130; ++i) accented += "\xC3\xA9";
    const std::vector<Row> rows{
        {"Report.pdf", 0, "Report.pdf"},
        {"Report.pdf", 1, "Report 2.pdf"},
        {"Report.pdf", 9999, "Report 10000.pdf"},
        {"Notes", 2, "Notes 3"},
        {".bashrc", 1, ".bashrc 2"},
        {"archive.tar.gz", 1, "archive.tar 2.gz"},
        {"file.", 1, "file. 2"},
        // Too long for an info file beside it: the part before the
        // extension is shortened, the extension kept.
        {longBase + ".pdf", 0, std::string(241, 'a') + ".pdf"},
        {longBase + ".pdf", 1, std::string(239, 'a') + " 2.pdf"},
        {longBase, 0, std::string(245, 'a')},
        {accented + ".txt", 0, accented.substr(0, 240) + ".txt"},
        {"a." + std::string(250, 'x'), 1, ("a." + std::string(250, 'x')).substr(0, 243) + " 2"},
    };
    for (const Row& row : rows) {
        const std::string name = FreedesktopTrash::candidateName(row.name, row.k);
        EXPECT_EQ(name, row.expected) << row.name << " " << row.k;
        EXPECT_LE(name.size(), FreedesktopTrash::maximumNameLength);
    }
}

TEST(FreedesktopTrash, PathsArePercentEncodedByteForByte)
{
    EXPECT_EQ(FreedesktopTrash::percentEncodedPath("/home/ann/Report 1.pdf"), "/home/ann/Report%201.pdf");
    EXPECT_EQ(FreedesktopTrash::percentEncodedPath("a-b_c.d~e/f"), "a-b_c.d~e/f");
    EXPECT_EQ(FreedesktopTrash::percentEncodedPath("100%#?\n"), "100%25%23%3F%0A");
    EXPECT_EQ(FreedesktopTrash::percentEncodedPath("\xC3\xBC\xFF"), "%C3%BC%FF");
}

TEST(FreedesktopTrash, InfoTextCarriesThePathAndTheLocalDeletionTime)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const Clock::WallTime when{std::chrono::seconds(1'700'000'000)};
    EXPECT_EQ(FreedesktopTrash::trashInfoText("/x/a%20b", when),
              "[Trash Info]\nPath=/x/a%20b\nDeletionDate=2023-11-14T22:13:20\n");
    ::setenv("TZ", "CET-1", 1);  // a POSIX rule: one hour east, no tz database needed
    ::tzset();
    EXPECT_EQ(FreedesktopTrash::trashInfoText("dir/file", when),
              "[Trash Info]\nPath=dir/file\nDeletionDate=2023-11-14T23:13:20\n");
}

std::string readBack(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using brackwyn::testing::exists;

// What we write reads back as written, in any zone; the path's escapes
// come back as the path's own bytes.
TEST(FreedesktopTrash, InfoFilesReadBackTheirPathAndDate)
{
    const Clock::WallTime when{std::chrono::seconds(1'700'000'000)};
    for (const char* zone : {"UTC", "CET-1", "EST5EDT,M3.2.0,M11.1.0"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        const std::string path = "/home/ann/100% r\xC3\xA9sum\xC3\xA9\xFF.pdf";
        const auto info =
            FreedesktopTrash::parseTrashInfo(FreedesktopTrash::trashInfoText(FreedesktopTrash::percentEncodedPath(path), when));
        ASSERT_TRUE(info) << zone;
        EXPECT_EQ(info->path, path) << zone;
        EXPECT_EQ(info->deletionDate, when) << zone;
    }
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    struct Row {
        std::string text;
        std::optional<FreedesktopTrash::TrashInfo> expected;
    };
    const FreedesktopTrash::TrashInfo none;
    const std::vector<Row> rows{
        {"[Trash Info]\nPath=a%2Fb%zz\nDeletionDate=2023-11-14T22:13:20\n", FreedesktopTrash::TrashInfo{"a/b%zz", when}},
        // Other programs' spacing and line ends.
        {"\xEF\xBB\xBF[Trash Info]\r\nPath = /x\r\n", FreedesktopTrash::TrashInfo{"/x", std::nullopt}},
        {"[Trash Info]\nDeletionDate=20231114T22:13:20\n", none},
        {"[Trash Info]\nPath=\nDeletionDate=2023-02-29T00:00:00\n", none},
        {"[Trash Info]\nPath=/a%00b\n", none},
        {"[Other]\nPath=/x\n", std::nullopt},
        {"Path=/x\n", std::nullopt},
        {"not a key file", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(FreedesktopTrash::parseTrashInfo(row.text), row.expected) << row.text;
}

TEST(FreedesktopTrash, DeletionDatesAreExactlyTheSpecifiedForm)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    using std::chrono::seconds;
    EXPECT_EQ(FreedesktopTrash::parseDeletionDate("2024-02-29T23:59:60"), Clock::WallTime{seconds(1'709'251'200)});
    EXPECT_EQ(FreedesktopTrash::parseDeletionDate("1970-01-01T00:00:00"), Clock::WallTime{});
    EXPECT_EQ(FreedesktopTrash::parseDeletionDate("1969-12-31T23:59:59"), Clock::WallTime{seconds(-1)});
    EXPECT_EQ(FreedesktopTrash::parseDeletionDate("2255-01-01T00:00:00"), Clock::WallTime{seconds(8'993'721'600)});
    for (const char* text : {"2023-02-29T00:00:00", "2023-13-01T00:00:00", "2023-00-10T00:00:00", "2023-04-31T00:00:00",
                             "2023-11-14T24:00:00", "2023-11-14 22:13:20", "2023-11-14T22:13", "2023-11-14T22:13:20Z",
                             "+023-11-14T22:13:20", "2023-1a-14T22:13:20", "7497-11-14T22:13:20",
                             "1600-01-01T00:00:00", ""})
        EXPECT_EQ(FreedesktopTrash::parseDeletionDate(text), std::nullopt) << text;
}

TEST(FreedesktopTrash, TheSizeCacheLosesOnlyTheLinesOfTheEntry)
{
    struct Row {
        std::string text;
        std::set<std::string, std::less<>> names;
        std::string expected;
    };
    const std::vector<Row> rows{
        {"16384 15803468 Documents\n8192 15803582 Another%20Folder\n", {"Another Folder"}, "16384 15803468 Documents\n"},
        {"16384 15803468 Documents\n8192 1 Documents\n4096 2 Doc\n", {"Documents"}, "4096 2 Doc\n"},
        {"1 2 a\n3 4 b\n5 6 c\n", {"a", "c", "d"}, "3 4 b\n"},
        // No newline at the end, CRLF line ends, lines that are not entries.
        {"# comment\r\n1 2 a%20b\r\nbroken\n3 4 c", {"a b"}, "# comment\r\nbroken\n3 4 c"},
        {"1 2 c", {"c"}, ""},
        {"1 2 x y\n", {"x"}, "1 2 x y\n"},
        {"1 2 x\n", {}, "1 2 x\n"},
        {"", {"a"}, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FreedesktopTrash::withoutDirectorySizes(row.text, row.names), row.expected) << row.text;
}

// Entries removed for good take their info files and cached sizes along,
// and nothing else; what stands in their place as a link is not followed.
TEST(FreedesktopTrash, ForgettingARemovedEntryTakesItsInfoAndCachedSize)
{
    testing::TempDir temp;
    const std::string trash = temp.mkdir("Trash");
    const std::string files = temp.mkdir("Trash/files");
    temp.mkdir("Trash/info");
    temp.write("Trash/info/gone.trashinfo", "[Trash Info]\nPath=/x/gone\nDeletionDate=2023-11-14T22:13:20\n");
    temp.write("Trash/info/kept.trashinfo", "[Trash Info]\nPath=/x/k%C3%A9pt\n");
    temp.write("Trash/directorysizes", "10 1 gone\n20 2 kept\n");
    temp.write("elsewhere.trashinfo", "outside");
    ASSERT_EQ(::symlink(temp.file("elsewhere.trashinfo").c_str(), temp.file("Trash/info/linked.trashinfo").c_str()), 0);

    struct stat st {};
    ASSERT_EQ(::stat(files.c_str(), &st), 0);
    const SecureFs::Identity identity{st.st_dev, st.st_ino};
    EXPECT_FALSE(FreedesktopTrash::openTrashFolders(trash, identity)) << "not a files folder";
    EXPECT_FALSE(FreedesktopTrash::openTrashFolders(files, SecureFs::Identity{st.st_dev, st.st_ino + 1}));
    const auto folders = FreedesktopTrash::openTrashFolders(files + "/", identity);
    ASSERT_TRUE(folders);
    EXPECT_EQ(FreedesktopTrash::readTrashInfo(*folders, "kept"),
              (FreedesktopTrash::TrashInfo{"/x/k\xC3\xA9pt", std::nullopt}));
    EXPECT_EQ(FreedesktopTrash::readTrashInfo(*folders, "linked"), std::nullopt);
    EXPECT_EQ(FreedesktopTrash::readTrashInfo(*folders, "absent"), std::nullopt);

    const int info = folders->info.get();
    const std::optional<SecureFs::Identity> gone = FreedesktopTrash::recordIdentity(info, "gone");
    const std::optional<SecureFs::Identity> kept = FreedesktopTrash::recordIdentity(info, "kept");
    ASSERT_TRUE(gone && kept);
    EXPECT_EQ(FreedesktopTrash::recordIdentity(info, "absent"), std::nullopt);
    // Only the record read with the entry goes: an entry read without one
    // leaves a record written under its name since, and a record replaced
    // since is another one.
    temp.write("Trash/info/absent.trashinfo", "[Trash Info]\nPath=/x/theirs\n");
    FreedesktopTrash::forgetInfoFile(*folders, "absent", std::nullopt);
    temp.write("Trash/info/replaced.trashinfo", "[Trash Info]\nPath=/x/replaced\n");
    const std::optional<SecureFs::Identity> before = FreedesktopTrash::recordIdentity(info, "replaced");
    temp.write("theirs.trashinfo", "[Trash Info]\nPath=/x/theirs\n");
    ASSERT_EQ(::rename(temp.file("theirs.trashinfo").c_str(), temp.file("Trash/info/replaced.trashinfo").c_str()), 0);
    FreedesktopTrash::forgetInfoFile(*folders, "replaced", before);
    EXPECT_EQ(readBack(temp.file("Trash/info/absent.trashinfo")), "[Trash Info]\nPath=/x/theirs\n");
    EXPECT_EQ(readBack(temp.file("Trash/info/replaced.trashinfo")), "[Trash Info]\nPath=/x/theirs\n");

    FreedesktopTrash::forgetInfoFile(*folders, "gone", gone);
    FreedesktopTrash::forgetDirectorySizes(*folders, {"gone"});
    EXPECT_FALSE(exists(temp.file("Trash/info/gone.trashinfo")));
    EXPECT_TRUE(exists(temp.file("Trash/info/kept.trashinfo")));
    EXPECT_EQ(readBack(temp.file("Trash/directorysizes")), "20 2 kept\n");
    EXPECT_EQ(::stat(temp.file("Trash/directorysizes").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A cache that is a link is neither read nor replaced.
    ASSERT_EQ(::unlink(temp.file("Trash/directorysizes").c_str()), 0);
    temp.write("sizes", "20 2 kept\n");
    ASSERT_EQ(::symlink(temp.file("sizes").c_str(), temp.file("Trash/directorysizes").c_str()), 0);
    FreedesktopTrash::forgetInfoFile(*folders, "kept", kept);
    FreedesktopTrash::forgetDirectorySizes(*folders, {"kept"});
    EXPECT_EQ(readBack(temp.file("sizes")), "20 2 kept\n");
    EXPECT_FALSE(exists(temp.file("Trash/info/kept.trashinfo")));
    EXPECT_EQ(readBack(temp.file("elsewhere.trashinfo")), "outside");
    int entries = 0;
    if (DIR* dir = ::opendir(trash.c_str())) {
        while (const dirent* entry = ::readdir(dir)) entries += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    EXPECT_EQ(entries, 3) << "no temporary cache left behind";
}

// Which Trash holds an entry: the home Trash by its path, a volume's by
// its name at the top of a mounted volume (anyone's, either layout); the
// Trash folder itself, a look-alike name elsewhere and a name that is no
// user id hold nothing.
TEST(FreedesktopTrash, AnEntryBelowAnyTrashIsHeldByIt)
{
    const std::set<std::string> mountTops{"/", "/media/u/usb", "/srv/disk"};
    std::vector<std::string> asked;
    const auto isMountTop = [&](std::string_view folder) {
        asked.emplace_back(folder);
        return mountTops.contains(std::string(folder));
    };
    const std::string home = "/home/u/.local/share/Trash";
    struct Row {
        std::string path;
        std::optional<std::string> trash;
    };
    const std::vector<Row> rows{
        {home + "/files/setup.iso", home},
        {home + "/files/folder/deep/file", home},
        {home + "/info/setup.iso.trashinfo", home},
        {home, std::nullopt},
        {"/home/u/.local/share/Trash2/files/x", std::nullopt},
        {"/media/u/usb/.Trash-1000/files/setup.iso", "/media/u/usb/.Trash-1000"},
        {"/media/u/usb/.Trash-1001/files/theirs.iso", "/media/u/usb/.Trash-1001"},
        {"/media/u/usb/.Trash/1000/files/setup.iso", "/media/u/usb/.Trash/1000"},
        {"/.Trash-0/files/a", "/.Trash-0"},
        {"/.Trash/1000/files/a", "/.Trash/1000"},
        {"/media/u/usb/.Trash-1000", std::nullopt},
        {"/media/u/usb/.Trash/1000", std::nullopt},
        // Not at the top of a mounted volume: a folder of that name.
        {"/home/u/project/.Trash-1000/files/a", std::nullopt},
        {"/home/u/project/.Trash/1000/files/a", std::nullopt},
        {"/srv/disk/.Trash-me/files/a", std::nullopt},
        {"/srv/disk/.Trash/me/files/a", std::nullopt},
        {"/srv/disk/Downloads/setup.iso", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FreedesktopTrash::trashHolding(row.path, home, isMountTop), row.trash) << row.path;
    // Only a folder that looks like a Trash needs asking about.
    EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()),
              (std::set<std::string>{"/", "/media/u/usb", "/home/u/project"}));
}

}  // namespace
}  // namespace brackwyn::platform
