#include "platform/UserDefaults.h"
#include "support/TempDir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brackwyn::platform;

TEST(UserDefaults, TypesSurviveARoundTripThroughTheFile)
{
    brackwyn::testing::TempDir dir;
    const QString path = QString::fromStdString(dir.file("cfg/defaults.json"));
    {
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
    EXPECT_EQ(reread.text("rememberLastScan"), "0");
    EXPECT_EQ(reread.text("sidebarWidth"), "280");
    EXPECT_EQ(reread.text("ratio"), "0.5");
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
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), "x");
}

TEST(UserDefaults, MalformedFileReadsEmptyAndIsReplacedOnWrite)
{
    brackwyn::testing::TempDir dir;
    const std::string path = dir.write("d.json", "{ not json");
    UserDefaults defaults(QString::fromStdString(path));
    EXPECT_FALSE(defaults.contains("anything"));
    EXPECT_TRUE(defaults.setString("k", "v"));
    UserDefaults reread(QString::fromStdString(path));
    EXPECT_EQ(reread.string("k"), QString("v"));
}

TEST(UserDefaults, NumberText)
{
    EXPECT_EQ(numberText(512), "512");
    EXPECT_EQ(numberText(-3), "-3");
    EXPECT_EQ(numberText(0.1), "0.1");
    EXPECT_EQ(numberText(1e300), "1e+300");
}
