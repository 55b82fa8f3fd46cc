// Local snapshots: the listing's parser, and the runner against small tool
// scripts that fail, hang past the time-out, or flood standard error.

#include "services/LocalSnapshotsService.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace brackwyn {
namespace {

using namespace std::chrono;

// A fixed moment stands in for the present, so a snapshot without a date of its own can be
// compared exactly. It is 2027-01-15 08:00:00 UTC, later than the dates in the sample names, so
// the fallback can't pass for a parsed date.
const Date kNow = Date(seconds(1'800'000'000));

// Snapshot names carry a wall-clock time without a zone. Building the expected value through
// Qt::LocalTime lets the comparisons hold in whatever zone the tests run.
Date localDate(int year, int month, int day, int hour, int minute, int second)
{
    const QDateTime local(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
    return Date(milliseconds(local.toMSecsSinceEpoch()));
}

// A file that can't be opened gives an empty string, so a tool that never wrote its file shows up
// as a failed comparison.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps the order of the nodes, so comparing the result checks order, count and names at once.
std::vector<std::string> namesOf(const std::vector<DiskNode>& nodes)
{
    std::vector<std::string> names;
    for (const auto& node : nodes) names.emplace_back(node.name());
    return names;
}

TEST(LocalSnapshotsServiceTest, ATimeMachineLineAndAnotherSnapshotLine)
{
    const std::string text = "Snapshots for disk /:\n"
                             "com.apple.TimeMachine.2024-01-15-101010.local\n"
                             "com.apple.os.update-ABCDEF\n";
    const auto nodes = LocalSnapshotsService::parseListing(text, "/", kNow);
    ASSERT_TRUE(nodes.has_value());
    ASSERT_EQ(nodes->size(), 2u);
    const DiskNode& first = (*nodes)[0];
    EXPECT_EQ(first.name(), "com.apple.TimeMachine.2024-01-15-101010.local");
    EXPECT_EQ(first.id(), "snapshot:com.apple.TimeMachine.2024-01-15-101010.local");
    // The path is the volume, then "/.snapshots/", then the name. The volume "/" is not trimmed,
    // hence the double slash here, while "/v" gives "/v/.snapshots/".
    EXPECT_EQ(first.path(), "//.snapshots/com.apple.TimeMachine.2024-01-15-101010.local");
    EXPECT_EQ(first.modifiedDate(), localDate(2024, 1, 15, 10, 10, 10));
    EXPECT_EQ(first.accessedDate(), first.modifiedDate());
    // Zero is only a placeholder: the listing tells no sizes, and sizeIsKnown() is what separates
    // this from a snapshot that takes no space.
    EXPECT_EQ(first.size(), 0);
    EXPECT_FALSE(first.sizeIsKnown());
    EXPECT_EQ(first.category(), StorageCategory::system);
    EXPECT_FALSE(first.isDirectory());
    EXPECT_FALSE(first.isSafeToDelete());
    EXPECT_FALSE(first.isSIPProtected());
    EXPECT_EQ(first.fileCount(), std::nullopt);
    EXPECT_FALSE(first.hasChildren());
    const DiskNode& second = (*nodes)[1];
    EXPECT_EQ(second.name(), "com.apple.os.update-ABCDEF");
    EXPECT_EQ(second.path(), "//.snapshots/com.apple.os.update-ABCDEF");
    EXPECT_EQ(second.modifiedDate(), kNow);
}

TEST(LocalSnapshotsServiceTest, WhatMakesAListing)
{
    struct Case {
        const char* text;
        // No value means the text is refused as a listing; an empty vector means a proper listing
        // that holds no snapshots.
        std::optional<std::vector<std::string>> names;
    };
    // A heading is required and is matched in any letter case, and alone it makes an empty
    // listing. One later line without "com.apple." refuses the whole text, even after a good line,
    // so an error message is never taken for a short listing. That prefix, unlike the heading, is
    // matched by case.
    const Case cases[] = {
        {"Snapshots for disk /:\n", std::vector<std::string>{}},
        {"SNAPSHOTS FOR volume x", std::vector<std::string>{}},
        {"com.apple.TimeMachine.2024-01-15-101010.local\n", std::nullopt},
        {"", std::nullopt},
        {"Snapshots for disk /:\nNo snapshots could be listed.\n", std::nullopt},
        {"Snapshots for disk /:\ncom.apple.x\nerror: busy\n", std::nullopt},
        // Blank lines, spaces around lines and any newline are accepted; text
        // before the Time Machine prefix is dropped.
        {"\r\n  Snapshots for disk /:  \r\n\r\n\t com.apple.a \n\xE2\x80\xA8 x com.apple.TimeMachine.b\x0B", 
         std::vector<std::string>{"com.apple.a", "com.apple.TimeMachine.b"}},
        {"Snapshots for disk /:\nCom.Apple.upper\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto nodes = LocalSnapshotsService::parseListing(c.text, "/Volumes/Data", kNow);
        ASSERT_EQ(nodes.has_value(), c.names.has_value());
        // The assertion above has made both sides agree, so the expected names hold a value
        // whenever the nodes do.
        if (nodes) {
            EXPECT_EQ(namesOf(*nodes), *c.names);
        }
    }
}

TEST(LocalSnapshotsServiceTest, SnapshotDates)
{
    EXPECT_EQ(LocalSnapshotsService::parseSnapshotDate("2023-12-31-235959"), localDate(2023, 12, 31, 23, 59, 59));
    // The form is exact: month 13, 30 February and hour 24 are refused rather than rolled over,
    // and the time must have six digits, neither five nor seven.
    for (const char* bad : {"2023-13-01-000000", "2023-02-30-000000", "2023-01-01-246000", "2023-01-01-00000",
                            "2023/01/01-000000", "local", "", "2023-01-01-0000000"}) {
        EXPECT_EQ(LocalSnapshotsService::parseSnapshotDate(bad), std::nullopt) << bad;
    }
    // The first dated part wins; a name without one is dated now.
    const auto nodes = LocalSnapshotsService::parseListing(
        "Snapshots for:\ncom.apple.2020-05-05-050505.2021-06-06-060606\ncom.apple.nodate\n", "/v", kNow);
    ASSERT_TRUE(nodes);
    EXPECT_EQ((*nodes)[0].modifiedDate(), localDate(2020, 5, 5, 5, 5, 5));
    EXPECT_EQ((*nodes)[1].modifiedDate(), kNow);
    EXPECT_EQ((*nodes)[1].path(), "/v/.snapshots/com.apple.nodate");
}

// Writes shell scripts into a directory of its own and runs the service on them as if they were
// the system's tool. The object must stay alive while a script of its directory is in use.
struct Tools {
    testing::TempDir dir;
    std::string script(const std::string& name, const std::string& body) const
    {
        const std::string path = dir.write(name, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // Waits for the result in the same expression, so the temporary service lives until its run
    // has finished.
    static SnapshotListing run(const std::string& executable, milliseconds timeout = seconds(5))
    {
        return LocalSnapshotsService(LocalSnapshotsService::Tool{executable, {"listlocalsnapshots"}, timeout})
            .snapshotListing("/")
            .get();
    }
};

TEST(LocalSnapshotsServiceTest, TheToolIsRunWithItsArgumentsAndItsListingParsed)
{
    Tools tools;
    const std::string args = tools.dir.file("args");
    // The script writes each argument it receives on a line of its own into the args file, then
    // prints a valid listing. The file thus shows that the volume is added after the configured
    // arguments.
    const std::string tool = tools.script("tool", "printf '%s\\n' \"$@\" > '" + args +
                                                      "'\necho 'Snapshots for disk /:'\necho 'com.apple.one'\n");
    const SnapshotListing listing = Tools::run(tool);
    ASSERT_TRUE(listing.isAvailable());
    EXPECT_EQ(namesOf(*listing.nodes), (std::vector<std::string>{"com.apple.one"}));
    EXPECT_EQ(readAll(args), "listlocalsnapshots\n/\n");

    const LocalSnapshotsService service(LocalSnapshotsService::Tool{tool});
    EXPECT_EQ(namesOf(service.snapshots("/").get()), (std::vector<std::string>{"com.apple.one"}));
}

TEST(LocalSnapshotsServiceTest, FailingToolsAreUnavailable)
{
    Tools tools;
    // Valid output on purpose: in the scripts that use it, only the exit status or the time-out
    // can be the cause of the refusal.
    const std::string listing = "echo 'Snapshots for disk /:'\necho 'com.apple.one'\n";
    EXPECT_FALSE(Tools::run(tools.script("fails", listing + "exit 3\n")).isAvailable());
    EXPECT_FALSE(Tools::run(tools.dir.file("missing-tool")).isAvailable());
    // The shell's printf turns \377 into the byte 0xFF, which cannot occur in UTF-8. The tool
    // exits with 0, so the refusal comes from the text alone.
    EXPECT_FALSE(Tools::run(tools.script("not-utf8", "echo 'Snapshots for disk /:'\nprintf 'com.apple.\\377\\n'\n"))
                     .isAvailable());
    // snapshots() turns a failure into an empty list; a caller who must tell failure from no
    // snapshots needs snapshotListing().
    EXPECT_TRUE(LocalSnapshotsService(LocalSnapshotsService::Tool{tools.script("fails2", "exit 1\n")})
                    .snapshots("/")
                    .get()
                    .empty());

    // Past the time-out: ended, and unavailable long before the sleep ends.
    const auto started = steady_clock::now();
    // The listing is already printed when the time runs out, and must still not be used. The sleep
    // may be a child of the shell that keeps the output pipe open, so waiting for the pipe to
    // close could take the full 30 seconds.
    EXPECT_FALSE(Tools::run(tools.script("hangs", listing + "sleep 30\n"), milliseconds(300)).isAvailable());
    EXPECT_LT(steady_clock::now() - started, seconds(10));
}

TEST(LocalSnapshotsServiceTest, AFloodOnStandardErrorDoesNotStallTheTool)
{
    Tools tools;
    // 100 KiB on standard error, more than a pipe holds, before the listing.
    const std::string tool = tools.script(
        "noisy", "head -c 102400 /dev/zero | tr '\\0' e >&2\necho 'Snapshots for disk /:'\necho 'com.apple.one'\n");
    // If standard error were left unread, the script would block before printing its listing, and
    // the time-out would make the result unavailable.
    const SnapshotListing listing = Tools::run(tool, seconds(5));
    ASSERT_TRUE(listing.isAvailable());
    EXPECT_EQ(namesOf(*listing.nodes), (std::vector<std::string>{"com.apple.one"}));
}

// The runs are tasks of the application's pool, which the application waits
// for when it ends: once the pool is idle, no run is still going (on a
// thread of its own it could outlive its requester and the process's
// objects).
TEST(LocalSnapshotsServiceTest, RunsAreTasksOfTheSharedPool)
{
    Tools tools;
    const std::string tool =
        tools.script("slow", "sleep 0.3\necho 'Snapshots for disk /:'\necho 'com.apple.one'\n");
    const LocalSnapshotsService service(LocalSnapshotsService::Tool{tool});
    auto listing = service.snapshotListing("/");
    auto nodes = service.snapshots("/");
    // Neither result is waited for beforehand, so their being ready afterwards can only come from
    // the pool having finished both runs.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(listing.isReady());
    EXPECT_TRUE(nodes.isReady());
    EXPECT_EQ(namesOf(nodes.get()), (std::vector<std::string>{"com.apple.one"}));
}

// This system's service asks the disk's own file system; /proc is one
// whose snapshots nothing can tell.
TEST(LocalSnapshotsServiceTest, ThisSystemsServiceAsksTheDisksFileSystem)
{
    const LocalSnapshotsService service;
    // Without a tool the service takes the other route and asks the file system itself.
    EXPECT_FALSE(service.tool().has_value());
    const SnapshotListing proc = service.snapshotListing("/proc").get();
    EXPECT_FALSE(proc.isAvailable());
    EXPECT_EQ(proc.why, SnapshotListing::Why::notListable);
    EXPECT_EQ(proc.fileSystem, "proc");
    EXPECT_TRUE(service.snapshots("/proc").get().empty());
}

// What a file system told, as the lens shows it.
TEST(LocalSnapshotsServiceTest, AFileSystemsListingAsNodes)
{
    namespace FS = platform::FileSystemSnapshots;
    FS::Listing told;
    told.outcome = FS::Listing::Outcome::listed;
    told.fileSystem = "btrfs";
    told.partial = true;
    // Each entry holds a name, a path, a time in seconds since 1970 and a size. The first time is
    // 2024-01-15 10:00:00 UTC; the second entry has an empty path and neither time nor size.
    told.snapshots = {{"/.snapshots/12/snapshot", "/.snapshots/12/snapshot", 1'705'312'800, 5'000'000},
                      {"timeshift-btrfs/snapshots/2024-01-15_10-00-00/@", "", std::nullopt, std::nullopt}};
    const SnapshotListing shown = LocalSnapshotsService::fromFileSystem(told, kNow);
    ASSERT_TRUE(shown.isAvailable());
    EXPECT_TRUE(shown.partial);
    EXPECT_EQ(shown.fileSystem, "btrfs");
    ASSERT_EQ(shown.nodes->size(), 2u);
    const DiskNode& sized = (*shown.nodes)[0];
    EXPECT_EQ(sized.id(), "snapshot:/.snapshots/12/snapshot");
    EXPECT_EQ(sized.path(), "/.snapshots/12/snapshot");
    EXPECT_EQ(sized.modifiedDate(), Date(seconds(1'705'312'800)));
    EXPECT_EQ(sized.size(), 5'000'000);
    EXPECT_TRUE(sized.sizeIsKnown());
    EXPECT_FALSE(sized.isSafeToDelete());
    // Reached by no mount: named by its place inside the file system, and
    // without a date or a size of its own.
    const DiskNode& unreached = (*shown.nodes)[1];
    EXPECT_EQ(unreached.path(), "timeshift-btrfs/snapshots/2024-01-15_10-00-00/@");
    // The name contains 2024-01-15_10-00-00, but no date is read from it here: without a time from
    // the file system, the node gets the current one.
    EXPECT_EQ(unreached.modifiedDate(), kNow);
    EXPECT_FALSE(unreached.sizeIsKnown());

    struct Case {
        FS::Listing::Outcome outcome;
        SnapshotListing::Why why;
    };
    // Each outcome other than listed keeps its own reason, and the file system's name is passed on
    // even when there are no nodes.
    for (const Case& c : {Case{FS::Listing::Outcome::keepsNone, SnapshotListing::Why::keepsNone},
                          Case{FS::Listing::Outcome::notListable, SnapshotListing::Why::notListable},
                          Case{FS::Listing::Outcome::failed, SnapshotListing::Why::failed}}) {
        FS::Listing none;
        none.outcome = c.outcome;
        none.fileSystem = "ext4";
        const SnapshotListing unlisted = LocalSnapshotsService::fromFileSystem(none, kNow);
        EXPECT_FALSE(unlisted.isAvailable());
        EXPECT_EQ(unlisted.why, c.why);
        EXPECT_EQ(unlisted.fileSystem, "ext4");
    }
    // Through the service, on the application's pool.
    const LocalSnapshotsService service([told](const std::string&) { return told; });
    EXPECT_EQ(service.snapshotListing("/x").get().nodes->size(), 2u);
    EXPECT_EQ(service.snapshots("/x").get().size(), 2u);
}

}  // namespace
}  // namespace brackwyn
