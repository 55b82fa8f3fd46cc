// What other programs record about applications: the recently-used file,
// package versions, and dpkg's lists of installed paths.

#include "platform/AppMetadata.h"
#include "platform/PackageOwnership.h"
#include "platform/RecentlyUsed.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>

namespace brackwyn::platform {
namespace {

using namespace std::chrono;

// Feeds small texts and scratch folders to the three readers and compares exact results, so a
// changed rule shows up as a changed value. Malformed or absent input has to end in an empty
// result or a missing value, and the cases for it stand beside the good ones. The version test
// goes from bare text to folders on disk, since the folder calls have to find the right file
// first. Each test builds its own input and shares nothing with the others.
TEST(RecentlyUsedTest, ReadsBookmarksAndTheirApplications)
{
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
  <bookmark href="file:///home/ann/notes.txt" added="2024-05-01T09:30:12.345678Z"
            modified="2024-05-02T10:00:00Z" visited="2024-05-03T11:00:00+02:00">
    <info><metadata owner="http://freedesktop.org">
      <mime:mime-type type="text/plain"/>
      <bookmark:applications>
        <bookmark:application name="gedit" exec="&apos;gedit %u&apos;" modified="2024-05-02T10:00:00Z" count="3"/>
        <bookmark:application name="old" exec="old %u" timestamp="1700000000" count="1"/>
      </bookmark:applications>
    </metadata></info>
  </bookmark>
  <bookmark href="file:///x"><info><metadata owner="http://freedesktop.org">
    <bookmark:applications><bookmark:application name="y" exec="y" modified="not a date"/></bookmark:applications>
  </metadata></info></bookmark>
  <application name="outside any bookmark"/>
  <bookmark href="file:///after-a-fault" </xbel>)";
    // Two bookmarks come back from three bookmark elements: the last one never closes its start
    // tag. The application element outside any bookmark adds nothing either.
    const auto bookmarks = RecentlyUsed::parse(xml);
    ASSERT_EQ(bookmarks.size(), 2u);  // what came before the fault is kept
    const RecentlyUsed::Bookmark& first = bookmarks[0];
    EXPECT_EQ(first.href, "file:///home/ann/notes.txt");
    // The fraction of the second must survive down to the microsecond, so .345678 is compared as
    // 345678us.
    EXPECT_EQ(first.added, sys_days(2024y / May / 1) + 9h + 30min + 12s + 345678us);
    // An offset is converted to UTC: 11:00 at +02:00 is 09:00.
    EXPECT_EQ(first.visited, sys_days(2024y / May / 3) + 9h);
    ASSERT_EQ(first.applications.size(), 2u);
    // The exec text has its XML entities decoded, so &apos; arrives as a plain quote. The extra
    // parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(first.applications[0], (RecentlyUsed::Application{"gedit", "'gedit %u'",
                                                                  sys_days(2024y / May / 2) + 10h, 3}));
    // This application has no modified attribute; its timestamp, in seconds since 1970, supplies
    // the date instead.
    EXPECT_EQ(first.applications[1].modified, RecentlyUsed::Date(seconds(1700000000)));
    // An unreadable date costs only the date: the application itself stays in the list.
    EXPECT_EQ(bookmarks[1].applications[0].modified, std::nullopt);

    // The form is right but February has no 30th day, so the calendar is checked too.
    EXPECT_EQ(RecentlyUsed::parseDate("2024-02-30T00:00:00Z"), std::nullopt);
    // Without a Z or an offset the moment is ambiguous, and no zone is assumed.
    EXPECT_EQ(RecentlyUsed::parseDate("2024-01-01T00:00:00"), std::nullopt);
    EXPECT_EQ(RecentlyUsed::parseDate("9999-01-01T00:00:00Z"), std::nullopt);
    // A negative offset lies behind UTC, so midnight at -01:30 becomes 01:30 UTC.
    EXPECT_EQ(RecentlyUsed::parseDate("2024-01-01T00:00:00-01:30"), sys_days(2024y / January / 1) + 1h + 30min);
    EXPECT_TRUE(RecentlyUsed::parse("").empty());
}

TEST(AppMetadataTest, VersionsOfFlatpaksAndSnaps)
{
    // The 0.1 release comes first in the text but sits directly under component; only those inside
    // releases count.
    EXPECT_EQ(AppMetadata::metainfoVersion(R"(<component type="desktop-application"><id>org.x</id>
        <release version="0.1"/><releases><release version="2.10.36" date="2023-11-05"/>
        <release version="2.10.34"/></releases></component>)"),
              "2.10.36");
    EXPECT_EQ(AppMetadata::metainfoVersion("<component><releases/></component>"), std::nullopt);
    // A release without a version attribute gives no value, not an empty string.
    EXPECT_EQ(AppMetadata::metainfoVersion("<component><releases><release date='x'/></releases></component>"),
              std::nullopt);
    EXPECT_EQ(AppMetadata::metainfoVersion("not xml"), std::nullopt);

    EXPECT_EQ(AppMetadata::snapYamlVersion("name: firefox\nversion: '125.0.2-1'\nsummary: x\n"), "125.0.2-1");
    // The trailing YAML comment is not part of the version.
    EXPECT_EQ(AppMetadata::snapYamlVersion("name: x\nversion: 1.2 # pinned\n"), "1.2");
    // This version key is indented below an app, and only a top-level key describes the snap.
    EXPECT_EQ(AppMetadata::snapYamlVersion("apps:\n  x:\n    version: 9\n"), std::nullopt);
    EXPECT_EQ(AppMetadata::snapYamlVersion("version:\n"), std::nullopt);

    testing::TempDir dir;
    // The file is named after the application id, which is why flatpakVersion takes the id besides
    // the folder.
    dir.write("app/org.x.App/current/active/files/share/metainfo/org.x.App.metainfo.xml",
              "<component><releases><release version=\"3.1\"/></releases></component>");
    dir.write("snap/tool/current/meta/snap.yaml", "name: tool\nversion: \"7\"\n");
    EXPECT_EQ(AppMetadata::flatpakVersion(dir.file("app/org.x.App"), "org.x.App"), "3.1");
    EXPECT_EQ(AppMetadata::flatpakVersion(dir.file("app/org.y.App"), "org.y.App"), std::nullopt);
    EXPECT_EQ(AppMetadata::snapVersion(dir.file("snap/tool")), "7");
}

TEST(PackageOwnershipTest, KeepsTheRootsThatPackagesList)
{
    testing::TempDir dir;
    const AppRoots::Layout layout{"/home/ann", "/opt", "/snap"};
    // Of these six paths only /opt/google and the desktop entry are roots; the parents and the
    // files inside are dropped, which gives the size of 2 below.
    dir.write("info/google-chrome-stable.list", "/.\n/opt\n/opt/google\n/opt/google/chrome\n/opt/google/chrome/chrome\n"
                                                "/usr/share/applications/google-chrome.desktop\n");
    dir.write("info/coreutils.list", "/.\n/usr\n/usr/bin\n/usr/bin/ls\n");
    // The path here would pass as a root, so only the file's ending keeps it out.
    dir.write("info/coreutils.md5sums", "/opt/not-a-list\n");
    const auto ownership = PackageOwnership::load(dir.file("info"), layout);
    EXPECT_TRUE(ownership->owns("/opt/google"));
    EXPECT_TRUE(ownership->owns("/opt/google/"));
    EXPECT_TRUE(ownership->owns("/usr/share/applications/google-chrome.desktop"));
    EXPECT_FALSE(ownership->owns("/opt/not-a-list"));
    EXPECT_FALSE(ownership->owns("/opt/zoom"));
    EXPECT_EQ(ownership->size(), 2u);  // only the roots among the paths are kept
    // A missing folder still gives an object that can be asked, not a null pointer.
    EXPECT_EQ(PackageOwnership::load(dir.file("no-such-folder"), layout)->size(), 0u);
}

}  // namespace
}  // namespace brackwyn::platform
