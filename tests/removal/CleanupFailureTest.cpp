// Failure sentences of removals, the running-application preflight (with the
// rules' preselection, which applies the same rule), and the purge records.

#include "model/DevBloatFilter.h"
#include "platform/PosixError.h"
#include "removal/CleanupFailure.h"
#include "removal/CleanupPreflight.h"
#include "removal/PurgeRecords.h"
#include "rules/CleanupEligibility.h"
#include "support/VolumeFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>

namespace brackwyn {
namespace {

using CleanupFailure::Description;
using CleanupFailure::describe;
using Domain = RemovalError::Domain;

constexpr const char* kFilesNotRunning = "The file manager isn't running. Open it, then try again.";
constexpr const char* kAutomation = "The file manager refused to remove apps for Brackwyn. The app wasn't removed.";
constexpr const char* kAdministrator =
    "You don't have permission to remove this item. It belongs to another user or to the system, so it needs an "
    "administrator.";

// A mount point's refusal names what the person knows: a disk by its
// label, else by the volume list's name (its mount point's), the computer's
// own disk by the computer's name, a folder mounted again (a bind mount) by
// the folder it shows, anything else by its source; never a device.
TEST(CleanupFailure, AMountPointIsNamedAsThePersonKnowsIt)
{
    testing::VolumeFixture fixture;
    // Besides the fixture's: a home on a tmpfs of its own, and its Videos
    // mounted again. Every tmpfs has the same source; only the device tells
    // them apart.
    const std::vector<platform::MountInfo::Mount> mounts =
        platform::MountInfo::parse(std::string(testing::VolumeFixture::mountTable) +
                                   "41 21 0:91 / /home/ann rw - tmpfs tmpfs rw\n"
                                   "42 41 0:91 /Videos /home/ann/shown rw - tmpfs tmpfs rw\n");
    const platform::MountedVolumes::Roots roots{fixture.devRoot(), fixture.sysRoot()};
    const auto volume = [](const std::string& name) {
        return "It's where the volume \u201C" + name + "\u201D is mounted. Unmount that volume, then try again.";
    };
    const struct {
        const char* mountPoint;
        std::string sentence;
    } rows[] = {
        {"/run/media/ann/USB STICK", volume("USB STICK")},
        {"/srv/Disk 2", volume("Disk 2")},
        {"/mnt/games", volume("games")},
        {"/home", volume("File System")},
        {"/srv/photos",
         "It's where the folder \u201C/srv/Disk 10/photos\u201D is mounted again (a bind mount). Unmount it here, then "
         "try again."},
        {"/home/ann/shown",
         "It's where the folder \u201C/home/ann/Videos\u201D is mounted again (a bind mount). Unmount it here, then try "
         "again."},
        {"/tmp", volume("tmpfs")},
        {"/mnt/share", volume("//nas/share")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mountPoint);
        platform::SecureFs::Entry item;
        item.isMountRoot = true;
        for (const platform::MountInfo::Mount& mount : mounts)
            if (mount.mountPoint == row.mountPoint) item.mountID = static_cast<std::uint64_t>(mount.mountID);
        ASSERT_NE(item.mountID, 0u);
        EXPECT_EQ(CleanupFailure::mountPointRefusal(item, row.mountPoint, mounts, roots).message(), row.sentence);
        EXPECT_EQ(CleanupFailure::mountSentence(item, row.mountPoint, mounts, roots), row.sentence);
    }
    // A mount the table does not hold is named by nothing.
    platform::SecureFs::Entry unknown;
    unknown.isMountRoot = true;
    unknown.mountID = 999;
    EXPECT_EQ(CleanupFailure::mountPointRefusal(unknown, "/x", mounts, roots).message(),
              "It's where another volume is mounted. Unmount that volume, then try again.");
}

TEST(CleanupFailure, StatusCodesOfTheFileManager)
{
    struct Row {
        std::int32_t status;
        std::optional<Description> expected;
    };
    const Row rows[] = {
        {-128, Description{"Cancelled. The app wasn't removed.", std::nullopt}},
        {-600, Description{kFilesNotRunning, std::nullopt}},
        {-1712,
         Description{"The file manager didn't finish in time. If it is asking for a password, finish there, then try again.",
                     std::nullopt}},
        // No grant stands behind a refusal here: nothing to point to.
        {-1743, Description{kAutomation, std::nullopt}},
        {-1744, Description{kAutomation, std::nullopt}},
        {-10004, Description{"The file manager couldn't remove it: administrator rights are needed.", std::nullopt}},
        {-1745, std::nullopt},
        {0, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(CleanupFailure::finderMessage(row.status), row.expected) << row.status;
}

TEST(CleanupFailure, DescribeFollowsItsRulesInOrder)
{
    const RemovalError posix13 = RemovalError::posix(EACCES);
    struct Row {
        const char* name;
        RemovalError error;
        const char* path;
        Description expected;
    };
    const Row rows[] = {
        {"cancelled by the person", RemovalError::status(-128, "status -128"), "/opt/Tool.app",
         {"Cancelled. The app wasn't removed.", std::nullopt}},
        {"automation", RemovalError::status(-1744, "status -1744"), "/opt/Tool.app", {kAutomation, std::nullopt}},
        {"a status without a sentence", RemovalError::status(-1745, "The event was not handled."), "/opt/Tool.app",
         {"The event was not handled.", std::nullopt}},
        {"no such file", RemovalError::posix(ENOENT), "/tmp/x", {"The item no longer exists.", std::nullopt}},
        {"file manager 4", RemovalError::fileManager(4, "The file doesn't exist."), "/tmp/x",
         {"The item no longer exists.", std::nullopt}},
        {"file manager 260", RemovalError::fileManager(260, "No such file."), "/tmp/x",
         {"The item no longer exists.", std::nullopt}},
        {"busy", RemovalError::posix(EBUSY), "/tmp/x",
         {"The item is in use. Quit the app using it, then try again.", std::nullopt}},
        {"access denied", posix13, "/tmp/x", {kAdministrator, std::nullopt}},
        {"not permitted, an item", RemovalError::posix(EPERM), "/home/alice/Mail/x",
         {"The system doesn't allow removing this item: it's locked or protected, so it needs an administrator.",
          std::nullopt}},
        {"not permitted, an app", RemovalError::posix(EPERM), "/opt/Tool.app",
         {"The system doesn't allow removing this app: it's locked or protected, so it needs an administrator.",
          std::nullopt}},
        {"not permitted, an app in capitals", RemovalError::posix(EPERM), "/opt/Tool.APP",
         {"The system doesn't allow removing this app: it's locked or protected, so it needs an administrator.",
          std::nullopt}},
        {"no write permission with access denied below it",
         RemovalError::fileManager(513, "You can't remove it.", posix13), "/tmp/x", {kAdministrator, std::nullopt}},
        {"no write permission alone", RemovalError::fileManager(513, "You can't remove it."), "/tmp/x",
         {"You don't have permission to remove this item.", std::nullopt}},
        {"file manager 4 comes before the busy errno below it",
         RemovalError::fileManager(4, "gone", RemovalError::posix(EBUSY)), "/tmp/x",
         {"The item no longer exists.", std::nullopt}},
        {"another errno", RemovalError::posix(ENOSPC), "/tmp/x", {"No space left on device", std::nullopt}},
        {"another file manager code", RemovalError::fileManager(512, "The file couldn't be removed."), "/tmp/x",
         {"The file couldn't be removed.", std::nullopt}},
    };
    for (const Row& row : rows) EXPECT_EQ(describe(row.error, row.path), row.expected) << row.name;
}

TEST(CleanupFailure, PosixCodesAreFoundThroughNestedErrorsAndFitIn32Bits)
{
    const RemovalError deep = RemovalError::fileManager(
        513, "outer", RemovalError::fileManager(512, "middle", RemovalError::posix(ENOTEMPTY)));
    EXPECT_EQ(CleanupFailure::posixCode(deep), ENOTEMPTY);
    EXPECT_EQ(CleanupFailure::posixCode(RemovalError::fileManager(4, "gone")), std::nullopt);
    EXPECT_EQ(CleanupFailure::posixCode(RemovalError::status(-128, "x")), std::nullopt);

    // A code beyond 32 bits is neither an errno nor a status: its own
    // sentence stands, or the errno of the error below it.
    const std::int64_t huge = std::int64_t{1} << 32 | EPERM;
    const RemovalError bigPosix = RemovalError::posix(huge);
    EXPECT_EQ(CleanupFailure::posixCode(bigPosix), std::nullopt);
    EXPECT_EQ(describe(bigPosix, "/tmp/x"), (Description{bigPosix.description, std::nullopt}));
    RemovalError bigStatus = RemovalError::status((std::int64_t{1} << 32) - 128, "A very large status.");
    EXPECT_EQ(describe(bigStatus, "/opt/Tool.app"), (Description{"A very large status.", std::nullopt}));
    RemovalError bigWithCause = RemovalError::posix(std::numeric_limits<std::int64_t>::min());
    bigWithCause.underlying = std::make_shared<const RemovalError>(RemovalError::posix(ENOENT));
    EXPECT_EQ(describe(bigWithCause, "/tmp/x").message, "The item no longer exists.");
}

TEST(RemovalError, PosixSentencesDoNotFollowTheLocaleAndEqualityLooksBelow)
{
    EXPECT_EQ(RemovalError::posix(ENOENT).description, "No such file or directory");
    EXPECT_EQ(RemovalError::posix(EACCES, "It was put back.").recoverySuggestion, "It was put back.");
    EXPECT_EQ(platform::PosixError{99999}.description(), "Unknown error 99999");
    const RemovalError a = RemovalError::fileManager(513, "x", RemovalError::posix(EACCES));
    const RemovalError b = RemovalError::fileManager(513, "x", RemovalError::posix(EACCES));
    const RemovalError c = RemovalError::fileManager(513, "x", RemovalError::posix(EPERM));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, RemovalError::fileManager(513, "x"));
    EXPECT_EQ(a.withRecoverySuggestion("here").recoverySuggestion, "here");
}

TEST(PermissionHint, RawValues)
{
    for (const PermissionHint hint : allPermissionHints) EXPECT_EQ(permissionHintFromRaw(rawValue(hint)), hint);
    EXPECT_EQ(rawValue(PermissionHint::fullDiskAccess), "fullDiskAccess");
    EXPECT_EQ(permissionHintFromRaw("FullDiskAccess"), std::nullopt);
    EXPECT_EQ(permissionHintFromRaw(""), std::nullopt);
}

// One table for the preflight's sentences and the rules' preselection: an
// item a running application holds is never preselected.
TEST(CleanupPreflight, BlockingAppsAndPreselectionAnswerOneTable)
{
    const CleanupPreflight::RunningAppPaths running{"/opt/Notes.app", "/opt/Suite.app/",
                                                    "/opt/Suite.app/Contents/Helper.app", "/"};
    struct Row {
        DiskNode node;
        std::optional<std::string> sentence;
    };
    const std::string open = "\u201CNotes\u201D is open. Quit it, then try again.";
    const Row rows[] = {
        {DiskNode::item("/opt/Notes.app", "Notes.app"), open},
        {DiskNode::item("/opt//Notes.app/", "Notes.app"), open},
        {DiskNode::item("/opt/Notes.app/Contents/Resources/x", "x"),
         "It's inside \u201CNotes\u201D, which is open. Quit the app, then try again."},
        {DiskNode::item("/opt/NotesHelper.app", "NotesHelper.app"), std::nullopt},
        {DiskNode::item("/opt/notes.app", "notes.app"), std::nullopt},
        {DiskNode::item("/OPT/Notes.app/x", "x"), std::nullopt},
        {DiskNode("::smaller:/opt/Notes.app", "Smaller items", "/opt/Notes.app/x"), std::nullopt},
        {DiskNode("/opt/Notes.app/y", "::odd", "/opt/Notes.app/y"), std::nullopt},
        {DiskNode::item("/opt/Suite.app/Contents/Helper.app/Contents/x", "x"),
         "It's inside \u201CHelper\u201D, which is open. Quit the app, then try again."},
        {DiskNode::item("/opt/Suite.app/Contents/Helper.app", "Helper.app"),
         "\u201CHelper\u201D is open. Quit it, then try again."},
        {DiskNode::item("/opt/Suite.app/Contents/Info.plist", "Info.plist"),
         "It's inside \u201CSuite\u201D, which is open. Quit the app, then try again."},
        // A running path "/" holds only "/" itself.
        {DiskNode::item("/", "/"), "\u201C/\u201D is open. Quit it, then try again."},
        {DiskNode::item("/tmp/x", "x"), std::nullopt},
    };

    std::vector<DiskNode> nodes;
    for (const Row& row : rows) nodes.push_back(row.node);
    const std::map<std::string, std::string> blocking = CleanupPreflight::blockingApps(nodes, running);

    const platform::ManualClock clock(platform::Clock::WallTime(std::chrono::seconds(1'700'000'000)));
    for (const Row& row : rows) {
        const std::string path(row.node.path());
        const auto found = blocking.find(path);
        if (row.sentence) {
            ASSERT_NE(found, blocking.end()) << path;
            EXPECT_EQ(found->second, *row.sentence) << path;
        } else {
            EXPECT_EQ(found, blocking.end()) << path;
        }
        // The same item as a tier-A candidate, old and of known size.
        DiskNode node = row.node;
        node.setSize(10).setModifiedDate(clock.now() - std::chrono::hours(24 * 400));
        const FreeUpCandidate candidate{node, DevBloatFilter::nodeJS, cleanupMetadata(DevBloatFilter::nodeJS)};
        const bool synthetic = RunningAppHold::isSyntheticByIdOrName(node);
        const bool freeAlone = CleanupEligibilityEvaluator::isPreselectable(candidate, {}, clock);
        EXPECT_EQ(CleanupEligibilityEvaluator::isPreselectable(candidate, running, clock),
                  freeAlone && !row.sentence.has_value())
            << path;
        EXPECT_EQ(freeAlone, !synthetic) << path;
    }
    // Keys are the nodes' paths as given, not standardised.
    EXPECT_TRUE(blocking.contains("/opt//Notes.app/"));
}

TEST(CleanupPreflight, TargetsNameEachRunningApp)
{
    const auto targets = CleanupPreflight::runningAppTargets({"/opt//Tools/Editor.app/"});
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0], (RunningAppHold::Target{"/opt/Tools/Editor.app", "Editor"}));
    EXPECT_TRUE(CleanupPreflight::blockingApps({DiskNode::item("/opt/x", "x")}, {}).empty());
    // A later node with the same path replaces the earlier entry.
    const auto twice = CleanupPreflight::blockingApps(
        {DiskNode::item("/opt/Tools/Editor.app", "Editor.app"), DiskNode::item("/opt/Tools/Editor.app", "Editor.app")},
        {"/opt/Tools/Editor.app"});
    EXPECT_EQ(twice.size(), 1u);
}

TEST(PurgeMode, RawValuesTitlesAndSubtitles)
{
    EXPECT_EQ(allPurgeModes, (std::array{PurgeMode::trash, PurgeMode::permanent}));
    EXPECT_EQ(purgeModeFromRaw("permanent"), PurgeMode::permanent);
    EXPECT_EQ(purgeModeFromRaw("trash"), PurgeMode::trash);
    EXPECT_EQ(purgeModeFromRaw("Trash"), std::nullopt);
    EXPECT_EQ(purgeModeFromRaw(" trash"), std::nullopt);
    EXPECT_EQ(rawValue(PurgeMode::trash), "trash");
    EXPECT_EQ(title(PurgeMode::trash), "Move to Trash");
    EXPECT_EQ(subtitle(PurgeMode::trash), "Safely recoverable from the Trash");
    EXPECT_EQ(title(PurgeMode::permanent), "Direct Purge");
    EXPECT_EQ(subtitle(PurgeMode::permanent), "Reclaims disk blocks immediately");
    EXPECT_EQ((PurgeProgress{1, 3}), (PurgeProgress{1, 3}));
    EXPECT_NE((PurgeProgress{1, 3}), (PurgeProgress{2, 3}));
}

TEST(PurgeSummary, BuiltWithoutTrashedItemPathsTakesTheTrashedKeys)
{
    const PurgeSummary summary(0, 30, {"/a", "/b"}, {}, {}, {{"/a", "/t/a"}, {"/b", "/t/b"}}, std::nullopt, false, {});
    EXPECT_EQ(summary.trashedItemPaths, (PurgeSummary::PathSet{"/a", "/b"}));
    const PurgeSummary given(0, 30, {"/a", "/b"}, {}, {}, {{"/a", "/t/a"}}, PurgeSummary::PathSet{"/a", "/b"}, false,
                             {});
    EXPECT_EQ(given.trashedItemPaths, (PurgeSummary::PathSet{"/a", "/b"}));
    EXPECT_EQ(PurgeSummary(), PurgeSummary(0, 0, {}, {}, {}, {}, std::nullopt, false, {}));
}

TEST(PurgeSummary, MergingKeepsTheReceiversOrderAndValues)
{
    const PurgeSummary first(10, 100, {"/s1", "/s2"}, {{"/a", "X"}}, {PermissionHint::automation},
                             {{"/t1", "/trash/t1"}}, std::nullopt, false, {"/r1"});
    const PurgeSummary second(5, 50, {"/s3"}, {{"/a", "Y"}, {"/b", "Z"}}, {PermissionHint::fullDiskAccess},
                              {{"/t1", "/trash/other"}, {"/t2", "/trash/t2"}}, PurgeSummary::PathSet{"/t2", "/t3"}, true,
                              {"/r2", "/r3"});
    PurgeSummary keeping = first;
    keeping.keptByLinksFiles = 1;
    keeping.keptByLinksBytes = 4096;
    PurgeSummary keepingToo = second;
    keepingToo.keptByLinksFiles = 2;
    keepingToo.keptByLinksBytes = 8192;
    const PurgeSummary merged = keeping.merging(keepingToo);
    PurgeSummary expected(15, 150, {"/s1", "/s2", "/s3"}, {{"/a", "X"}, {"/b", "Z"}},
                          {PermissionHint::automation, PermissionHint::fullDiskAccess},
                          {{"/t1", "/trash/t1"}, {"/t2", "/trash/t2"}}, PurgeSummary::PathSet{"/t1", "/t2", "/t3"}, true,
                          {"/r1", "/r2", "/r3"});
    // What hard links kept on disk adds up too.
    expected.keptByLinksFiles = 3;
    expected.keptByLinksBytes = 12288;
    EXPECT_EQ(merged, expected);

    // Not symmetric: the other way round the lists and clashing values differ.
    const PurgeSummary reversed = keepingToo.merging(keeping);
    EXPECT_NE(reversed, merged);
    EXPECT_EQ(reversed.failedPaths.at("/a"), "Y");
    EXPECT_EQ(reversed.successfulPaths, (std::vector<std::string>{"/s3", "/s1", "/s2"}));
    EXPECT_TRUE(reversed.wasCancelled);

    // Lists compare in order.
    PurgeSummary swapped = first;
    std::swap(swapped.successfulPaths[0], swapped.successfulPaths[1]);
    EXPECT_NE(swapped, first);
}

TEST(PurgeSummary, ByteSumsStopAtTheLimits)
{
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    PurgeSummary big;
    big.bytesReclaimed = max - 1;
    big.bytesMovedToTrash = min + 1;
    PurgeSummary more;
    more.bytesReclaimed = 10;
    more.bytesMovedToTrash = -10;
    const PurgeSummary merged = big.merging(more);
    EXPECT_EQ(merged.bytesReclaimed, max);
    EXPECT_EQ(merged.bytesMovedToTrash, min);
}

}  // namespace
}  // namespace brackwyn
