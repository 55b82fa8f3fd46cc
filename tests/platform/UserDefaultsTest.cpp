/*
 * Exercises the preferences store on real files in a temporary folder. A value is written through
 * one UserDefaults object and read back through a second one on the same path, so the comparison
 * covers the file as well as the memory. For unusable files, an entry is planted at the path
 * before the object is built, and it must already be set aside before the first value is set. The
 * other tests cover change signals, an empty file and the text form of numbers.
 */
#include "platform/UserDefaults.h"
#include "support/TempDir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace brackwyn::platform;

TEST(UserDefaults, TypesSurviveARoundTripThroughTheFile)
{
    brackwyn::testing::TempDir dir;
    const QString path = QString::fromStdString(dir.file("cfg/defaults.json"));
    {
        // The writer lives only in this inner block, so it is destroyed before the file is opened
        // again below.
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.setString("mode", "treemap"));
        EXPECT_TRUE(defaults.setBool("rememberLastScan", false));
        EXPECT_TRUE(defaults.setNumber("sidebarWidth", 280));
        EXPECT_TRUE(defaults.setNumber("ratio", 0.5));
        EXPECT_TRUE(defaults.setStringList("recent", {"a", "b"}));
    }
    UserDefaults reread(path);
    EXPECT_EQ(reread.string("mode"), QString("treemap"));
    EXPECT_EQ(reread.boolean("rememberLastScan"), false);
    EXPECT_EQ(reread.number("sidebarWidth"), 280.0);
    EXPECT_EQ(reread.stringList("recent"), (QStringList{"a", "b"}));
    EXPECT_EQ(reread.string("sidebarWidth"), std::nullopt);  // a number is not a string

    // Settings lookups read every scalar as text.
    EXPECT_EQ(reread.text("mode"), "treemap");
    // False becomes "0" rather than "false", which keeps it distinct from an absent key, for which
    // text gives nullopt.
    EXPECT_EQ(reread.text("rememberLastScan"), "0");
    EXPECT_EQ(reread.text("sidebarWidth"), "280");
    EXPECT_EQ(reread.text("ratio"), "0.5");
    // A list is not a scalar, so asking for its text gives the same nullopt as a key that was
    // never set.
    EXPECT_EQ(reread.text("recent"), std::nullopt);
    EXPECT_EQ(reread.text("absent"), std::nullopt);
}

TEST(UserDefaults, NotifiesOnlyRealChanges)
{
    brackwyn::testing::TempDir dir;
    UserDefaults defaults(QString::fromStdString(dir.file("d.json")));
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    defaults.setBool("x", true);
    defaults.setBool("x", true);
    defaults.setBool("x", false);
    defaults.remove("x");
    defaults.remove("x");
    // Of the five calls, three change something: absent to true, true to false, and false to
    // absent. The repeated true and the second remove emit no signal.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), "x");
}

using brackwyn::testing::entriesStartingWith;

std::string contentsOf(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The files a person's preferences folder may hold instead of a good
// preferences file. None may hang the start, grow memory without end or be
// replaced by the next setting written: each is set aside under a dated name
// (its content intact) and the program starts from the defaults.
TEST(UserDefaults, UnusableFilesAreSetAsideBeforeAnythingIsWritten)
{
    struct Case {
        const char* what;
        // An ASSERT inside one of these functions returns from that function alone: a failed plant
        // is recorded, but the loop body still goes on.
        std::function<void(const std::string& path)> plant;
        std::string keptContent;  // what the set-aside entry must still hold ("" for none)
    };
    // The comma after the last member makes this invalid JSON, although each value before it is
    // readable.
    const std::string typo = "{\n  \"a\": 1,\n  \"b\": \"two\",\n  \"c\": true,\n  \"d\": [\"x\"],\n}\n";
    const Case cases[] = {
        {"a trailing comma", [&](const std::string& p) { std::ofstream(p) << typo; }, typo},
        {"a JSON list", [](const std::string& p) { std::ofstream(p) << "[1, 2]"; }, "[1, 2]"},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, ""},
        {"a link to /dev/zero", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }, ""},
        {"a folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, ""},
        {"a file of 5 MiB",
         [](const std::string& p) {
             std::ofstream(p) << "{}";
             // Extends the two bytes "{}" with zero bytes to 5,242,880 without writing them out,
             // so the file begins like good JSON and is refused all the same.
             ASSERT_EQ(::truncate(p.c_str(), 5 * 1024 * 1024), 0);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        brackwyn::testing::TempDir dir;
        const std::string path = dir.file("defaults.json");
        c.plant(path);

        UserDefaults defaults(QString::fromStdString(path));
        // The trailing comma case does hold "a", so this also shows that nothing is salvaged from
        // a broken file.
        EXPECT_FALSE(defaults.contains("a"));
        const auto aside = entriesStartingWith(dir.path(), "defaults.json.unusable-");
        ASSERT_EQ(aside.size(), 1u) << "set aside under a dated name";
        struct stat st {};
        // lstat looks at the entry itself, so a link left behind would be noticed without
        // following it, and a FIFO without opening it.
        EXPECT_EQ(::lstat(path.c_str(), &st), -1) << "nothing is left in the file's place";
        // Remembered, so the person can be told where the file went.
        ASSERT_TRUE(defaults.lastReset());
        EXPECT_EQ(defaults.lastReset()->setAsidePath, dir.file(aside.front()));
        EXPECT_FALSE(defaults.lastReset()->problem.empty());

        EXPECT_TRUE(defaults.setString("k", "v"));
        // The file just written is a good one: reading it reports no reset and adds no second
        // set-aside entry.
        UserDefaults reread(QString::fromStdString(path));
        EXPECT_EQ(reread.string("k"), QString("v"));
        EXPECT_FALSE(reread.lastReset());
        EXPECT_EQ(entriesStartingWith(dir.path(), "defaults.json.unusable-").size(), 1u);
        // Entries with no expected content are not read back: opening the FIFO would wait for a
        // writer, and /dev/zero has no end.
        if (!c.keptContent.empty())
            EXPECT_EQ(contentsOf(dir.file(aside.front())), c.keptContent) << "the values are still there to put back";
    }
}

TEST(UserDefaults, AnEmptyFileIsAFreshStartNotAFault)
{
    brackwyn::testing::TempDir dir;
    // Zero bytes are not valid JSON either, yet this case must neither be set aside nor be
    // reported as a reset.
    const std::string path = dir.write("defaults.json", "");
    UserDefaults defaults(QString::fromStdString(path));
    EXPECT_TRUE(entriesStartingWith(dir.path(), "defaults.json.unusable-").empty());
    EXPECT_FALSE(defaults.lastReset());
    EXPECT_TRUE(defaults.setBool("x", true));
}

TEST(UserDefaults, NumberText)
{
    EXPECT_EQ(numberText(512), "512");
    EXPECT_EQ(numberText(-3), "-3");
    EXPECT_EQ(numberText(0.1), "0.1");
    // Whole numbers print without a decimal point and 0.1 in its short form; a very large value
    // switches to an exponent instead of 301 digits.
    EXPECT_EQ(numberText(1e300), "1e+300");
}
