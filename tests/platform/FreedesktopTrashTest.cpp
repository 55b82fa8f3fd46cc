// The names, paths and info text of the freedesktop Trash.

#include "platform/FreedesktopTrash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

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

}  // namespace
}  // namespace brackwyn::platform
