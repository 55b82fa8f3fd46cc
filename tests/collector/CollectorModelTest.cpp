// The Collector's staged list: keys and containment, single stagings with
// their notices, the merge of a prepared batch, the record of cleanup runs,
// the composition and the notice timer. Real paths in a temporary folder,
// judged by the real cleanup service.

#include "CollectorTestSupport.h"
#include "support/ChildProcess.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <filesystem>

namespace brackwyn {
namespace {

using namespace std::chrono_literals;
using testing::countBucket;
using testing::fileNode;
using testing::folderNode;
using testing::protectedNode;
using testing::stagedPaths;
using Style = CollectorNotice::Style;

// Checks the rules of the staged list on a model whose notices, list signals and analytics events
// are recorded by the fixture. Items enter through insert, toggle, stage or merge, and the list
// has to stay free of repeats and of items inside a staged folder. They leave by removal, by a
// parent folder staged later, by a recorded purge or by the check for gone items. The records run
// on through a test, so several tests note a value or clear the record before the step they judge.
class CollectorModelTest : public testing::CollectorFixture {};

// Two paths are the same item when their cleaned forms are equal. Each spelling in the loop has to
// be recognised twice: as the staged folder itself and as the parent of inside.txt.
TEST_F(CollectorModelTest, KeysIgnorePathNoiseButNotCase)
{
    const std::string downloads = dir.mkdir("Me/Downloads");
    ASSERT_TRUE(model.insert(folderNode(downloads)));
    // The same folder written with a trailing slash, "." and "..".
    for (const std::string& same : {downloads + "/", path("Me/./Downloads"), path("Me/Other/../Downloads")}) {
        // Me/Other does not exist, so its spelling can match only if the two dots are taken out of
        // the text. A lookup on disk would fail.
        EXPECT_FALSE(model.insert(folderNode(same))) << same;
        EXPECT_FALSE(model.insert(fileNode(same + "/inside.txt"))) << same;
    }
    // Where insert merely returns false, stage tells the user the reason in a notice.
    model.stage({folderNode(downloads + "/")});
    EXPECT_EQ(notices.back(), std::pair(std::string("Already in the Collector"), Style::info));

    // Linux tells the cases apart: "/x/Foo" and "/x/foo" are two items, and
    // neither swallows the other's children.
    const std::string upper = dir.mkdir("x/Foo");
    const std::string lower = dir.mkdir("x/foo");
    // The child goes in first, under the lower-case folder. If keys ignored case, upper would
    // swallow it here and lower would then be refused as a repeat.
    ASSERT_TRUE(model.insert(fileNode(lower + "/child")));
    EXPECT_TRUE(model.insert(folderNode(upper)));
    EXPECT_TRUE(model.insert(folderNode(lower)));
    EXPECT_TRUE(model.insert(folderNode(path("me/downloads"))));
    EXPECT_EQ(stagedPaths(model), (std::vector<std::string>{downloads, upper, lower, path("me/downloads")}));
}

// Containment works in both directions: a new folder removes the staged items below it, and a
// staged folder refuses later ones at any depth.
TEST_F(CollectorModelTest, AStagedFolderSwallowsItsChildrenAndRefusesNewOnesInside)
{
    for (const char* p : {"a/x", "a/y/z", "ab", "b"}) ASSERT_TRUE(model.insert(fileNode(path(p))));
    const int before = listChanges;
    // The items a/x and a/y/z go and a comes in one step, so listeners get a single signal for the
    // swap.
    ASSERT_TRUE(model.insert(folderNode(path("a"))));
    EXPECT_EQ(listChanges, before + 1);
    // "/ab" is beside "/a", not inside it; the folder goes to the end.
    EXPECT_EQ(stagedPaths(model), (std::vector<std::string>{path("ab"), path("b"), path("a")}));

    EXPECT_FALSE(model.insert(fileNode(path("a/deep/er/file"))));
    EXPECT_FALSE(model.insert(folderNode(path("a/x"))));
    // A staged file is no folder: a path below it is no child of it.
    EXPECT_TRUE(model.insert(fileNode(path("b/c"))));
    EXPECT_EQ(model.count(), 4);
    // Six insertions succeeded, the first four, a and b/c, and each of them reported one event.
    // The two refused ones reported none.
    EXPECT_EQ(events.size(), 6u);
    for (const auto& event : events) {
        EXPECT_EQ(event, (testing::TrackedEvent{BrackwynAnalyticsEvent::stageAdded, countBucket("1-10")}));
    }
}

// A single node is judged inside the call to stage, so notice and count can be read right after
// it. An empty request does nothing and shows nothing.
TEST_F(CollectorModelTest, StageJudgesOneNodeAtOnceWithANotice)
{
    model.stage({});
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(model.isStaging());

    const std::string file = dir.write("report.pdf", "x");
    struct Row {
        DiskNode node;
        std::pair<std::string, Style> notice;
        std::int64_t count;
    };
    // The rows build on each other, since they share one model. The fourth finds the file that the
    // third staged, and the third succeeds because the refused protected node on the same path
    // left nothing behind.
    const Row rows[] = {
        {protectedNode(file), {"Protected system items can't be added", Style::warning}, 0},
        {DiskNode("::hidden", "Hidden space", "::hidden"), {"Protected system items can't be added", Style::warning}, 0},
        {fileNode(file, 10), {"Added 1 item", Style::success}, 1},
        {fileNode(file, 10), {"Already in the Collector", Style::info}, 1},
    };
    for (const Row& row : rows) {
        model.stage({row.node});
        EXPECT_EQ(notices.back(), row.notice) << row.node.path();
        EXPECT_EQ(model.count(), row.count);
    }
    EXPECT_EQ(notices.size(), 4u);
    // Four notices but one event, as only the third row added something.
    EXPECT_EQ(events.size(), 1u);
    EXPECT_TRUE(model.contains(file));
    // The sum uses the size given to the node, 10, and not the single byte on disk.
    EXPECT_EQ(model.totalBytes(), 10);
}

// A disk mounted at a folder below the root (/srv/backup, ~/usb) is no
// item to stage: the cleanup service's verdict refuses it like any other
// protected item. A folder on that disk is an item like any other.
TEST_F(CollectorModelTest, AMountPointIsNotStaged)
{
    const std::string usb = dir.mkdir("usb");
    // The mount is made in a child process, which works on its own copy of the model. The parent's
    // model and notices stay as they were.
    const auto result = testing::runInChild([&]() -> std::string {
        testing::enterPrivateMountNamespace();
        testing::mountTmpfs(usb);
        // One node is judged at once, so the child can read the notice without running an event
        // loop.
        model.stage({folderNode(usb, 10)});
        // Refused in the words its removal would use.
        if (notices.empty() || notices.back().second != Style::warning ||
            !notices.back().first.starts_with("It's where the volume") ||
            !notices.back().first.ends_with(" is mounted. Unmount that volume, then try again."))
            return "no refusal naming the mount: " + (notices.empty() ? std::string() : notices.back().first);
        // toggle returns whether the node is staged afterwards, so true would mean that it passed
        // over the verdict that stage applies.
        if (model.count() != 0 || model.toggle(folderNode(usb))) return "the mount point was staged";
        // Created after the mount, so the folder lies on the tmpfs and not in the directory hidden
        // beneath it.
        if (::mkdir((usb + "/photos").c_str(), 0755) != 0) return "mkdir";
        model.stage({folderNode(usb + "/photos", 10)});
        if (notices.back() != std::pair(std::string("Added 1 item"), Style::success)) return "its folder was refused";
        return {};
    }, false);
    if (!result.ran) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(result.exitCode, 0);
}

// toggle answers with the new state: true after adding, false after removing, and also false when
// a protected node is refused. A false alone therefore does not say that something left the list.
TEST_F(CollectorModelTest, ToggleRemoveAndContainerName)
{
    const std::string folder = dir.mkdir("Projects");
    // This photo is never written to disk; containment follows from the paths alone.
    const DiskNode photo = fileNode(path("Projects/deep/photo.jpg"));
    EXPECT_EQ(model.containerName(photo), FinderStagingState::notStaged());

    EXPECT_TRUE(model.toggle(folderNode(folder)));
    EXPECT_EQ(model.containerName(folderNode(folder)), FinderStagingState::staged());
    // The folder's display name, not its path.
    EXPECT_EQ(model.containerName(photo), FinderStagingState::insideStagedFolder("Projects"));
    EXPECT_EQ(model.stagedFolder(photo.path())->node.path(), folder);
    // ProjectsOld begins with the same letters as the staged folder but is another path part, so
    // the comparison must respect the slash.
    EXPECT_EQ(model.containerName(fileNode(path("ProjectsOld/a"))), FinderStagingState::notStaged());

    EXPECT_FALSE(model.toggle(folderNode(folder)));
    EXPECT_EQ(model.count(), 0);
    EXPECT_FALSE(model.toggle(protectedNode(path("etc-like"))));
    EXPECT_EQ(model.count(), 0);

    ASSERT_TRUE(model.insert(fileNode(path("a"))));
    const int before = listChanges;
    // A path that isn't staged is no error, and it raises no signal because the list stays the
    // same.
    model.remove(path("missing"));
    EXPECT_EQ(listChanges, before);
    model.remove(path("a"));
    EXPECT_EQ(listChanges, before + 1);
    EXPECT_FALSE(model.contains(path("a")));
}

// merge applies the rules of insert to a whole batch, against the list as it stands at that
// moment. It returns how many items were added, and the batch raises one signal and one event in
// all.
TEST_F(CollectorModelTest, MergeAddsOnlyWhatIsNewAndSwallowsChildrenOfNewFolders)
{
    ASSERT_TRUE(model.insert(folderNode(path("staged"))));
    ASSERT_TRUE(model.insert(fileNode(path("new/old.txt"))));
    ASSERT_TRUE(model.insert(fileNode(path("keep.txt"))));
    events.clear();
    const int before = listChanges;
    const Date when{};

    EXPECT_EQ(model.merge({}), 0);
    // Everything staged already, or inside a staged folder: no change, no
    // signal, no event.
    EXPECT_EQ(model.merge({StagedItem(fileNode(path("keep.txt")), when), StagedItem(fileNode(path("staged/x")), when),
                           StagedItem(folderNode(path("staged")), when)}),
              0);
    EXPECT_EQ(listChanges, before);
    EXPECT_TRUE(events.empty());

    // Three items go in and two are added: staged/y lies inside a staged folder. The folder new
    // also swallows new/old.txt, which is not subtracted from the result, so the list goes from 3
    // to 3 - 1 + 2 = 4.
    EXPECT_EQ(model.merge({StagedItem(fileNode(path("staged/y")), when), StagedItem(folderNode(path("new")), when),
                           StagedItem(fileNode(path("other")), when)}),
              2);
    EXPECT_EQ(listChanges, before + 1);
    EXPECT_EQ(stagedPaths(model),
              (std::vector<std::string>{path("staged"), path("keep.txt"), path("new"), path("other")}));
    EXPECT_EQ(events, (std::vector<testing::TrackedEvent>{{BrackwynAnalyticsEvent::stageAdded, countBucket("1-10")}}));

    std::vector<StagedItem> many;
    // Eleven items, one more than the bucket 1-10 can hold.
    for (int i = 0; i < 11; ++i) many.emplace_back(fileNode(path("many/" + std::to_string(i))), when);
    EXPECT_EQ(model.merge(std::move(many)), 11);
    EXPECT_EQ(events.back().parameters, countBucket("11-50"));
}

// Only paths reported as successful leave the list: b failed and c was no part of the run, so both
// stay. The reclaimed bytes add up over the runs, while summary and origin are those of the latest
// run.
TEST_F(CollectorModelTest, RecordPurgeKeepsFailuresAndAddsUpWhatWasFreed)
{
    for (const char* p : {"a", "b", "c"}) ASSERT_TRUE(model.insert(fileNode(path(p), 100)));
    events.clear();

    PurgeSummary first;
    first.bytesReclaimed = 500;
    first.bytesMovedToTrash = 200;
    // The second path was never in the list, and removing it has to pass without effect.
    first.successfulPaths = {path("a"), path("never-staged")};
    first.failedPaths = {{path("b"), "Permission denied."}};
    model.recordPurge(first, CleanupOrigin::collector);
    EXPECT_EQ(stagedPaths(model), (std::vector<std::string>{path("b"), path("c")}));
    EXPECT_EQ(model.lastReclaimedBytes(), 500);
    EXPECT_EQ(model.lastPurgeSummary(), first);
    EXPECT_EQ(model.lastPurgeOrigin(), CleanupOrigin::collector);

    // A run that never touched the Collector still counts, and a summary
    // that moved more than it reclaimed deleted nothing for good.
    PurgeSummary second;
    second.bytesReclaimed = 20'000'000;
    second.bytesMovedToTrash = 30'000'000'000;
    second.successfulPaths = {"/opt/Some.AppImage"};
    model.recordPurge(second, CleanupOrigin::uninstall);
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(model.lastReclaimedBytes(), 20'000'500);
    EXPECT_EQ(model.lastPurgeOrigin(), CleanupOrigin::uninstall);
    EXPECT_EQ(model.lastPurgeSummary(), second);

    // The permanent share follows from reclaimed less trashed: 500 - 200 = 300 in the first run,
    // and nothing in the second, where more was trashed than reclaimed. Both fall under 10MB,
    // while the 30,000,000,000 trashed bytes give 10-50GB.
    const std::vector<testing::TrackedEvent> expected{
        {BrackwynAnalyticsEvent::freeUpCompleted,
         {{"bytes_moved_to_trash_bucket", "<10MB"},
          {"bytes_permanently_deleted_bucket", "<10MB"},
          {"items_count_bucket", "1-10"}}},
        {BrackwynAnalyticsEvent::freeUpCompleted,
         {{"bytes_moved_to_trash_bucket", "10-50GB"},
          {"bytes_permanently_deleted_bucket", "<10MB"},
          {"items_count_bucket", "1-10"}}},
    };
    EXPECT_EQ(events, expected);

    model.setLastPurgeSummary(std::nullopt);
    EXPECT_EQ(model.lastPurgeSummary(), std::nullopt);
}

// Staged items that are gone (removed outside, or staged from a map that
// had not learned of it) leave with one notice; the rest stay in their
// order, and a check asked for while one runs follows it.
TEST_F(CollectorModelTest, GoneItemsLeaveWithANotice)
{
    const std::string a = dir.write("a.bin", "a");
    const std::string b = dir.write("b.bin", "b");
    const std::string c = dir.write("c/inside.txt", "c");
    const std::string d = dir.write("d.bin", "d");
    for (const DiskNode& node : {fileNode(a), fileNode(b), folderNode(path("c")), fileNode(d)})
        ASSERT_TRUE(model.insert(node));
    // The check runs on the global thread pool and posts its result to this thread. Handling the
    // first result can start the check asked for in the meantime, which needs a wait and a
    // delivery of its own, hence two rounds.
    const auto checked = [&] {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    };

    ASSERT_TRUE(std::filesystem::remove(a));
    // The folder c counts as one gone item. Its inside.txt was never staged itself, so the notice
    // speaks of 2 items with a.bin.
    ASSERT_TRUE(std::filesystem::remove_all(path("c")) > 0);
    model.releaseGoneItems();
    // The second request comes before the first has delivered. It finds nothing more to release
    // and must not replace the notice about the 2 items.
    model.releaseGoneItems();
    checked();
    EXPECT_EQ(stagedPaths(model), (std::vector<std::string>{b, d}));
    EXPECT_EQ(notices.back(), std::pair(std::string("2 items no longer exist and left the Collector"), Style::info));

    ASSERT_TRUE(std::filesystem::remove(d));
    model.releaseGoneItems();
    checked();
    EXPECT_EQ(stagedPaths(model), std::vector<std::string>{b});
    EXPECT_EQ(notices.back(), std::pair(std::string("1 item no longer exists and left the Collector"), Style::info));

    // Nothing gone: no change, no notice.
    const int changes = listChanges;
    const std::size_t shown = notices.size();
    model.releaseGoneItems();
    checked();
    EXPECT_EQ(listChanges, changes);
    EXPECT_EQ(notices.size(), shown);
}

// The kind comes from the extension, whatever its case, and for the folder Clips from its storage
// category media. Video is thus 700 + 50 = 750, and the empty archive keeps an entry of 0.
TEST_F(CollectorModelTest, CompositionByKindThenByStorageCategory)
{
    EXPECT_TRUE(model.composition().empty());
    ASSERT_TRUE(model.insert(fileNode(path("photo.HEIC"), 300)));
    ASSERT_TRUE(model.insert(folderNode(path("Clips"), 700).setCategory(StorageCategory::media)));
    ASSERT_TRUE(model.insert(fileNode(path("movie.mp4"), 50)));
    ASSERT_TRUE(model.insert(fileNode(path("empty.zip"), 0)));
    const std::map<FileKind, std::int64_t> expected{
        {FileKind::image, 300}, {FileKind::video, 750}, {FileKind::archive, 0}};
    EXPECT_EQ(model.composition(), expected);
    EXPECT_EQ(model.totalBytes(), 1050);
}

// Time moves only when the scheduler is advanced. The second notice appears at 1 s and has to last
// until 4 s: it is still up at 3.9 s, and the last 100 ms take it away.
TEST_F(CollectorModelTest, ANewerNoticeReplacesTheShownOneAndRestartsItsThreeSeconds)
{
    model.show(CollectorNotice::make("first", Style::info));
    scheduler.advance(1s);
    const CollectorNotice second = CollectorNotice::make("first", Style::info);
    model.show(second);
    EXPECT_EQ(model.notice(), second);  // same words, a new notice
    // This step crosses the 3 s mark of the first notice. If its timer were still running, it
    // would hide the second one here.
    scheduler.advance(2900ms);
    EXPECT_EQ(model.notice(), second);
    scheduler.advance(100ms);
    EXPECT_EQ(model.notice(), std::nullopt);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

// Silent means no notice and no event. The list signal is still raised, but only if there was
// something to clear: none for the empty list, then two insertions and one clearing make 3.
TEST_F(CollectorModelTest, ClearAllIsSilent)
{
    model.clearAll();
    EXPECT_EQ(listChanges, 0);
    ASSERT_TRUE(model.insert(fileNode(path("a"))));
    ASSERT_TRUE(model.insert(fileNode(path("b"))));
    events.clear();
    notices.clear();
    model.clearAll();
    EXPECT_EQ(model.count(), 0);
    EXPECT_EQ(listChanges, 3);
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(model.notice(), std::nullopt);
}

// Two notices with the same words and style are still different values, so a repeated message
// counts as a new one. The comparison of a with itself shows that the difference comes from make.
TEST(CollectorNoticeValues, StylesHaveTheirSymbolAndTintAndEveryNoticeIsNew)
{
    EXPECT_EQ(CollectorNotice::symbolName(Style::success), "checkmark.circle.fill");
    EXPECT_EQ(CollectorNotice::symbolName(Style::info), "info.circle.fill");
    EXPECT_EQ(CollectorNotice::symbolName(Style::warning), "lock.fill");
    EXPECT_EQ(CollectorNotice::tint(Style::success), (Rgba{0.33, 0.82, 0.5, 1}));
    EXPECT_EQ(CollectorNotice::tint(Style::info), (Rgba{0.42, 0.64, 0.98, 1}));
    EXPECT_EQ(CollectorNotice::tint(Style::warning), (Rgba{0.96, 0.67, 0.33, 1}));
    const CollectorNotice a = CollectorNotice::make("Added 1 item", Style::success);
    const CollectorNotice b = CollectorNotice::make("Added 1 item", Style::success);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, a);
}

}  // namespace
}  // namespace brackwyn
