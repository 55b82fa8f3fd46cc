// The words of the alert that ends a removal run, as a table of summaries
// and origins.

#include "collector/PurgeResultText.h"

#include <gtest/gtest.h>

namespace brackwyn {
namespace {

// Byte totals don't depend on how many paths are passed: a trashed run has 3'400'000 bytes moved
// and 0 reclaimed, any other run 0 moved and 1'250'000'000 reclaimed. A summary with failures
// alone therefore still carries 1.25 GB reclaimed, and the expected messages for such rows show
// that this figure stays out of the text when no path succeeded.
PurgeSummary summary(std::vector<std::string> succeeded, PurgeSummary::PathMap failed = {}, bool trashed = false)
{
    PurgeSummary s;
    s.successfulPaths = std::move(succeeded);
    s.failedPaths = std::move(failed);
    // Copies from s.successfulPaths because succeeded has already been moved from. A path must be
    // in both lists to count as moved to the Trash; one in successfulPaths alone counts as
    // deleted.
    if (trashed) s.trashedItemPaths.insert(s.successfulPaths.begin(), s.successfulPaths.end());
    s.bytesMovedToTrash = trashed ? 3'400'000 : 0;
    s.bytesReclaimed = trashed ? 0 : 1'250'000'000;
    return s;
}

TEST(PurgeResultText, TitlesAndMessagesByOutcomeAndOrigin)
{
    // Entered with b.log first, while the expected messages list a.iso first, so the order of
    // entry must not show. The bullets name the last path component, not the whole path.
    const PurgeSummary::PathMap twoFailures{{"/home/me/b.log", "Permission denied."},
                                            {"/home/me/a.iso", "The item is in use."}};
    PurgeSummary stopped = summary({"/home/me/one"}, {}, true);
    stopped.wasCancelled = true;
    stopped.remainingPaths = {"/home/me/two"};
    // Two items deleted; one was a link of a file with another link
    // elsewhere, which keeps its bytes.
    PurgeSummary linked = summary({"/x/drone.mov", "/x/clip.mp4"});
    // Replaces the 1.25 GB set by summary(). Units are decimal: 200'000 bytes read as 200 KB, and
    // 524'290'000 as 524.29 MB with two decimals.
    linked.bytesReclaimed = 200'000;
    linked.keptByLinksFiles = 1;
    linked.keptByLinksBytes = 524'290'000;
    // With no successes, the message must go from the stop sentence straight to the failures, with
    // no line about moved or deleted items between them.
    PurgeSummary stoppedWithFailures = summary({}, twoFailures);
    stoppedWithFailures.wasCancelled = true;
    stoppedWithFailures.remainingPaths = {"/a", "/b", "/c"};

    struct Row {
        const char* what;
        PurgeSummary summary;
        CleanupOrigin origin;
        std::string title;
        std::string message;
    };
    // The origin picks the nouns and the ending. An uninstall counts apps, the Collector adds that
    // failed items are still in it, and freeing space leaves that out. The stop sentence says
    // items even for an uninstall. A run that was stopped takes a Stopped title even when nothing
    // succeeded and some paths failed.
    const Row rows[] = {
        {"three to the Trash", summary({"/x/1", "/x/2", "/x/3"}, {}, true), CleanupOrigin::collector,
         "Cleanup Complete",
         "Moved 3 items to the Trash (3.4 MB). You can put them back until you empty the Trash; the space is freed "
         "then."},
        {"one app deleted", summary({"/opt/Tool"}), CleanupOrigin::uninstall, "Uninstall Complete",
         "Deleted 1 app immediately, freeing 1.25 GB."},
        {"both failed in the Collector", summary({}, twoFailures), CleanupOrigin::collector, "Nothing Was Removed",
         "2 items couldn't be removed and are still in the Collector.\n• a.iso: The item is in use.\n"
         "• b.log: Permission denied."},
        {"both failed freeing space", summary({}, twoFailures), CleanupOrigin::freeUpSpace, "Nothing Was Removed",
         "2 items couldn't be removed.\n• a.iso: The item is in use.\n• b.log: Permission denied."},
        {"one failed, one deleted", summary({"/x/ok"}, {{"/x/bad", "Busy."}}), CleanupOrigin::collector,
         "Cleanup Partly Complete",
         "Deleted 1 item immediately, freeing 1.25 GB.\n1 item couldn't be removed and is still in the Collector.\n"
         "• bad: Busy."},
        {"uninstall failed", summary({}, {{"/opt/App", "Busy."}}), CleanupOrigin::uninstall, "Nothing Was Uninstalled",
         "1 app couldn't be removed.\n• App: Busy."},
        {"stopped with one left", stopped, CleanupOrigin::collector, "Cleanup Stopped",
         "Stopped between items. 1 eligible item remains in place. Items already moved to the Trash or deleted are "
         "listed below.\nMoved 1 item to the Trash (3.4 MB). You can put it back until you empty the Trash; the "
         "space is freed then."},
        {"stopped with failures", stoppedWithFailures, CleanupOrigin::uninstall, "Uninstall Stopped",
         "Stopped between items. 3 eligible items remain in place. Items already moved to the Trash or deleted are "
         "listed below.\n2 apps couldn't be removed.\n• a.iso: The item is in use.\n• b.log: Permission denied."},
        {"deleted with a hard link kept elsewhere", linked, CleanupOrigin::collector, "Cleanup Complete",
         "Deleted 2 items immediately, freeing 200 KB.\n1 file also has a hard link outside what was deleted, which "
         "keeps its 524.29 MB on disk."},
        {"nothing at all", PurgeSummary{}, CleanupOrigin::freeUpSpace, "Cleanup Complete", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(resultTitle(row.summary, row.origin), row.title) << row.what;
        EXPECT_EQ(resultMessage(row.summary, row.origin), row.message) << row.what;
    }
}

TEST(PurgeResultText, FiveFailuresListThreeByPathAndLargeCountsAreNotGrouped)
{
    PurgeSummary::PathMap failures;
    // Inserted out of order on purpose: the three bullets must be a, b and c by path. The count
    // still says 5, and no line mentions that d and e were left out.
    for (const char* name : {"e", "c", "a", "d", "b"}) failures["/data/" + std::string(name)] = "Busy.";
    EXPECT_EQ(resultMessage(summary({}, failures), CleanupOrigin::freeUpSpace),
              "5 items couldn't be removed.\n• a: Busy.\n• b: Busy.\n• c: Busy.");

    PurgeSummary many;
    for (int i = 0; i < 1234; ++i) {
        // Each path goes into both lists, so all 1234 count as moved to the Trash and none as
        // deleted.
        many.successfulPaths.push_back("/t/" + std::to_string(i));
        many.trashedItemPaths.insert("/t/" + std::to_string(i));
    }
    many.bytesMovedToTrash = 5'000;
    many.wasCancelled = true;
    // The same path 1001 times: the message counts entries and doesn't merge duplicates. Both
    // counts have four digits, so a thousands separator would show up in either.
    many.remainingPaths.assign(1001, "/r");
    EXPECT_EQ(resultMessage(many, CleanupOrigin::collector),
              "Stopped between items. 1001 eligible items remain in place. Items already moved to the Trash or deleted "
              "are listed below.\nMoved 1234 items to the Trash (5 KB). You can put them back until you empty the "
              "Trash; the space is freed then.");
}

}  // namespace
}  // namespace brackwyn
