// The confirmation sheet's model: the opening mode, its texts and looks,
// measuring by the items shown, the owner's authentication with a scripted
// authenticator (the minute's reuse included), what is handed on when the
// list changes meanwhile, and the run's progress.

#include "collector/PurgeConfirmationSheetModel.h"
#include "support/ScriptedAuthenticator.h"
#include "support/TempDir.h"

#include <QTest>

#include <gtest/gtest.h>

namespace brackwyn {
namespace {

using namespace std::chrono_literals;
using Outcome = platform::OwnerAuthenticator::Outcome;
using Sheet = PurgeConfirmationSheetModel;

// Builds a staged item from a path and a declared size; nothing here writes a file to disk. The
// totals expected in the tests are sums of these declared sizes. Every item gets the same default
// Date, so items built from the same arguments don't differ by the time of their creation.
StagedItem item(const std::string& path, std::int64_t size, bool folder = false)
{
    // The name is what follows the last slash: "/d/a" has it at index 2 and gives "a". With no
    // slash, rfind returns npos, npos + 1 wraps to 0 and the whole path becomes the name.
    const std::size_t slash = path.rfind('/');
    return StagedItem(DiskNode::item(path, path.substr(slash + 1)).setSize(size).setIsDirectory(folder), Date{});
}

// One call of onConfirm, reduced to the mode and the item ids in the order handed on, so that a
// test can compare whole calls with ==.
struct Confirmation {
    PurgeMode mode;
    std::vector<std::string> ids;
    friend bool operator==(const Confirmation&, const Confirmation&) = default;
};

// Sheets built by present() call back into this fixture through a captured this, and are given its
// preflight and defaults. Keep them local to the test body, so that they are gone before these
// members are destroyed.
class SheetTest : public ::testing::Test {
protected:
    // A sheet on its first presentation.
    std::unique_ptr<Sheet> present(Sheet::Items items, CleanupOrigin context = CleanupOrigin::collector,
                                   bool allowsPermanent = true, Sheet::Companions companions = {})
    {
        Sheet::Inputs inputs;
        inputs.companions = std::move(companions);
        inputs.items = std::move(items);
        inputs.title = "Review Cleanup";
        inputs.allowsPermanentDeletion = allowsPermanent;
        inputs.context = context;
        // Only the ids are kept. A companion handed on by mistake would show up here as an extra
        // id.
        inputs.onConfirm = [this](PurgeMode mode, Sheet::Items confirmed) {
            Confirmation c{mode, {}};
            for (const StagedItem& i : confirmed) c.ids.emplace_back(i.id());
            confirmations.push_back(std::move(c));
        };
        inputs.onCancel = [this] { ++cancels; };
        inputs.onCancelCleanup = [this] { ++cleanupCancels; };
        auto sheet = std::make_unique<Sheet>(std::move(inputs), preflight, defaults);
        sheet->appear();
        return sheet;
    }

    // Turns the event loop for up to ten seconds until the total is known. ASSERT_TRUE needs a
    // function returning void, and on a timeout it leaves only this helper: the test is marked as
    // failed but goes on with its next line.
    static void waitForTotal(const Sheet& sheet)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.totalBytes().has_value(); }, 10000));
    }

    // The order of these members matters: defaults takes its file path from dir, and preflight is
    // built from authenticator and scheduler, so each has to come after what it uses.
    testing::TempDir dir;
    platform::UserDefaults defaults{QString::fromStdString(dir.file("defaults.json"))};
    testing::ScriptedAuthenticator authenticator;
    // Time moves only when a test calls advance(), which lets the one-minute reuse of an
    // authentication be checked to the second.
    platform::ManualScheduler scheduler;
    AccessPreflight preflight{authenticator, scheduler};
    // Collects the calls from every sheet a test presents, oldest first.
    std::vector<Confirmation> confirmations;
    int cancels = 0;
    int cleanupCancels = 0;
};

TEST_F(SheetTest, OpeningModeFollowsContextPermissionAndSetting)
{
    // An empty alwaysPreferTrash stands for a setting that was never stored, which is a different
    // case from a stored false.
    struct Row {
        CleanupOrigin context;
        bool allowsPermanent;
        std::optional<bool> alwaysPreferTrash;
        PurgeMode mode;
    };
    // Deleting at once is the opening mode only if three things meet: it is allowed, the setting
    // is explicitly false, and the context isn't uninstall. The last two rows each break one of
    // these while the setting is still false.
    const Row rows[] = {
        {CleanupOrigin::collector, true, std::nullopt, PurgeMode::trash},
        {CleanupOrigin::collector, true, true, PurgeMode::trash},
        {CleanupOrigin::collector, true, false, PurgeMode::permanent},
        {CleanupOrigin::freeUpSpace, true, false, PurgeMode::permanent},
        {CleanupOrigin::collector, false, false, PurgeMode::trash},
        {CleanupOrigin::uninstall, true, false, PurgeMode::trash},
    };
    for (const Row& row : rows) {
        // The defaults are shared by all rows, so each row must store or remove the key, or the
        // previous row's value would carry over. This comes before present() because the sheet
        // opens by the setting.
        if (row.alwaysPreferTrash) {
            defaults.setBool(Sheet::alwaysPreferTrashKey, *row.alwaysPreferTrash);
        } else {
            defaults.remove(Sheet::alwaysPreferTrashKey);
        }
        const auto sheet = present({item("/d/a", 1)}, row.context, row.allowsPermanent);
        EXPECT_EQ(sheet->mode(), row.mode);
        // The control depends on the permission alone: the uninstall row opens on the Trash and
        // still offers it.
        EXPECT_EQ(sheet->showsModeControl(), row.allowsPermanent);
        // A sheet without the control never turns to deleting at once.
        sheet->setMode(PurgeMode::permanent);
        EXPECT_EQ(sheet->mode(), row.allowsPermanent ? PurgeMode::permanent : PurgeMode::trash);
    }
}

// What leaves with an item (an application's launchers) is found while
// measuring, listed right under its item and counted in the total, so the
// sheet shows what the result will report; what is handed on is the items
// alone. The count of items stays the Collector's ("reclaimable from 2
// items"): the launchers are named apart, and the sheet says why they go
// (it once said "3 items" without a word). A new list finds them again.
TEST_F(SheetTest, WhatLeavesWithAnItemIsListedAndCounted)
{
    // Finds a launcher for the application only, so the list mixes an item that has a companion
    // with one that has none.
    const auto launchers = [](const DiskNode& node) {
        std::vector<DiskNode> found;
        if (node.path() == "/apps/Tool.AppImage")
            found.push_back(DiskNode::item("/home/ann/.local/share/applications/tool.desktop", "tool.desktop")
                                .setSize(4096));
        return found;
    };
    const auto sheet = present({item("/apps/Tool.AppImage", 89'130'000), item("/d/notes.txt", 10)},
                               CleanupOrigin::uninstall, true, launchers);
    waitForTotal(*sheet);
    // 89,130,000 + 4,096 + 10 = 89,134,106 bytes, which the summary line rounds to 89.13 MB in
    // decimal units.
    EXPECT_EQ(*sheet->totalBytes(), 89'130'000 + 4096 + 10);
    EXPECT_EQ(sheet->summaryLine(), "2 items and 1 launcher \u00B7 89.13 MB");
    // Only the end is compared, because the launcher sentence is added on a new line after the
    // usual explanation for the context.
    EXPECT_TRUE(sheet->explanation().ends_with(
        "\nWith \u201CTool.AppImage\u201D goes its launcher (its menu entry), which would start nothing once it is "
        "gone."))
        << sheet->explanation();
    // The launcher must stand between its own item and the next one, not at the end of the list.
    std::vector<std::string> rows;
    for (const DiskNode& row : sheet->rows()) rows.emplace_back(row.path());
    EXPECT_EQ(rows, (std::vector<std::string>{"/apps/Tool.AppImage", "/home/ann/.local/share/applications/tool.desktop",
                                              "/d/notes.txt"}));

    sheet->beginAuthorization();
    authenticator.answer(Outcome::authenticated);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !confirmations.empty(); }, 10000));
    // The launcher was shown and counted, yet its path is missing here: the receiver of onConfirm
    // gets just the two staged items.
    EXPECT_EQ(confirmations.front().ids, (std::vector<std::string>{"/apps/Tool.AppImage", "/d/notes.txt"}));

    // Another list: its rows are its items until measuring finds the rest.
    sheet->setItems({item("/d/other.txt", 5)});
    // Read before the event loop runs again, so it shows that the old launcher row goes at once
    // with the old list.
    EXPECT_EQ(sheet->rows().size(), 1u);
    waitForTotal(*sheet);
    EXPECT_EQ(sheet->summaryLine(), "1 item \u00B7 5 bytes");
}

TEST_F(SheetTest, TextsAndLooksPerContextAndMode)
{
    // No wait for the total in this test: the texts and looks checked here don't depend on
    // measuring.
    const auto collector = present({item("/d/a", 1)});
    EXPECT_EQ(collector->modeLabel(PurgeMode::trash), "Move to Trash");
    EXPECT_EQ(collector->modeLabel(PurgeMode::permanent), "Direct Purge");
    EXPECT_EQ(collector->explanation(), "Safely recoverable from the Trash");
    EXPECT_EQ(collector->confirmTitle(), "Authorize & Move to Trash");
    EXPECT_EQ(collector->reviewLine(), "Review each name and location. Folders may contain files you want to keep. "
                                       "Nothing moves until you confirm.");
    EXPECT_EQ(collector->look(), (Sheet::Look{"trash.circle.fill", Rgba{0.33, 0.82, 0.5, 1}, std::nullopt,
                                              std::nullopt, true}));
    collector->setMode(PurgeMode::permanent);
    EXPECT_EQ(collector->explanation(), "Items are deleted immediately and can't be recovered from the Trash.");
    EXPECT_EQ(collector->confirmTitle(), "Authorize & Delete Permanently");
    // In permanent mode one red fills all three colour fields, while the Trash look sets only the
    // first and leaves the other two empty.
    const Rgba red{0.93, 0.42, 0.4, 1};
    EXPECT_EQ(collector->look(), (Sheet::Look{"exclamationmark.octagon.fill", red, red, red, false}));

    const auto uninstall = present({item("/opt/Tool", 1, true)}, CleanupOrigin::uninstall);
    EXPECT_EQ(uninstall->modeLabel(PurgeMode::trash), "Move to Trash");
    EXPECT_EQ(uninstall->modeLabel(PurgeMode::permanent), "Delete Immediately");
    EXPECT_EQ(uninstall->explanation(),
              "Apps are moved to the Trash. You can put them back from the Trash until you empty it.");
    uninstall->setMode(PurgeMode::permanent);
    EXPECT_EQ(uninstall->explanation(), "Apps are deleted immediately. They can't be put back from the Trash.");
    // The review line belongs to the Collector's sheet; under uninstall there is none, rather than
    // an empty text.
    EXPECT_EQ(uninstall->reviewLine(), std::nullopt);
}

TEST_F(SheetTest, SummaryMeasuresTheItemsAndConfirmWaitsForIt)
{
    const auto one = present({item(dir.file("a"), 1500)});
    // Checked before the event loop turns: even a single item isn't measured by the time present()
    // returns, and Confirm stays off until it is.
    EXPECT_EQ(one->summaryLine(), "1 item \u00B7 Calculating\u2026");
    EXPECT_FALSE(one->isConfirmEnabled());
    waitForTotal(*one);
    EXPECT_EQ(one->summaryLine(), "1 item \u00B7 1.5 KB");
    EXPECT_TRUE(one->isConfirmEnabled());
    EXPECT_EQ(one->confirmButton(), (Sheet::Button{"Authorize & Move to Trash", "touchid", true, false, false, false}));
    EXPECT_EQ(one->cancelButton(), (Sheet::Button{"Cancel", {}, true, false, false, true}));
    one->cancel();
    EXPECT_EQ(cancels, 1);

    // An empty list does get a total, 0, so a known total isn't enough to enable Confirm; there
    // must be an item too.
    const auto none = present({});
    waitForTotal(*none);
    EXPECT_EQ(none->summaryLine(), "0 items \u00B7 0 bytes");
    EXPECT_FALSE(none->isConfirmEnabled());
    // Starting the authorization while Confirm is disabled has to do nothing. An empty list of
    // reasons proves that no prompt came up.
    none->beginAuthorization();
    EXPECT_TRUE(authenticator.reasons.empty());

    // Adding an item measures again; so does swapping one for another.
    one->setItems({item(dir.file("a"), 1500), item(dir.file("b"), 500)});
    EXPECT_EQ(one->summaryLine(), "2 items \u00B7 Calculating\u2026");
    EXPECT_FALSE(one->isConfirmEnabled());
    waitForTotal(*one);
    EXPECT_EQ(one->totalBytes(), 2000);
    one->setItems({item(dir.file("a"), 1500), item(dir.file("c"), 7000)});
    // The count is still two, so the sheet must compare the items themselves. The old total of
    // 2000 is dropped at once instead of standing beside the new list until 1500 + 7000 is
    // measured.
    EXPECT_EQ(one->totalBytes(), std::nullopt);
    waitForTotal(*one);
    EXPECT_EQ(one->totalBytes(), 8500);
    // The same items once more: nothing to measure.
    one->setItems({item(dir.file("a"), 1500), item(dir.file("c"), 7000)});
    // Read without waiting: had the same list started a new measurement, the total would be empty
    // at this point.
    EXPECT_EQ(one->totalBytes(), 8500);
}

TEST_F(SheetTest, AuthorizationHandsOnTheModeOrSaysWhatWentWrong)
{
    const auto sheet = present({item(dir.file("a"), 2000), item(dir.file("b"), 1000)});
    waitForTotal(*sheet);

    sheet->beginAuthorization();
    // The prompt names the measured size, 2000 + 1000 bytes as 3 KB, which is one reason Confirm
    // waits for the total.
    EXPECT_EQ(authenticator.reasons, std::vector<std::string>{"Authorize cleanup of 3 KB"});
    EXPECT_TRUE(sheet->isAuthorizing());
    EXPECT_FALSE(sheet->isConfirmEnabled());
    EXPECT_EQ(sheet->confirmButton(), (Sheet::Button{"", "", false, false, true, false}));
    authenticator.answer(Outcome::refused);
    EXPECT_FALSE(sheet->isAuthorizing());
    EXPECT_EQ(sheet->authorizationProblem(), "Authorization was cancelled or failed. Nothing was removed.");
    EXPECT_TRUE(sheet->isConfirmEnabled());

    // The next press hides the line while the prompt is up.
    sheet->beginAuthorization();
    EXPECT_EQ(sheet->authorizationProblem(), std::nullopt);
    authenticator.answer(Outcome::unavailable, "No authentication agent is running.");
    // The authenticator's own message, when there is one, replaces the general sentence used
    // below; both end by saying that nothing was removed.
    EXPECT_EQ(sheet->authorizationProblem(), "No authentication agent is running. Nothing was removed.");
    sheet->beginAuthorization();
    authenticator.answer(Outcome::unavailable);
    EXPECT_EQ(sheet->authorizationProblem(), "Authentication isn't available on this computer. Nothing was removed.");
    // One refusal and two unavailable answers so far, and none of them reached onConfirm.
    EXPECT_TRUE(confirmations.empty());

    // The mode at the moment of Confirm is the one handed on: a click on
    // the mode control while the owner authenticates changes nothing, so
    // a confirmed move to the Trash never becomes a permanent deletion.
    sheet->beginAuthorization();
    EXPECT_FALSE(sheet->isModeChangeable());
    sheet->setMode(PurgeMode::permanent);
    EXPECT_EQ(sheet->mode(), PurgeMode::trash);
    authenticator.answer(Outcome::authenticated);
    EXPECT_EQ(confirmations, (std::vector<Confirmation>{{PurgeMode::trash, {dir.file("a"), dir.file("b")}}}));
    EXPECT_TRUE(sheet->isModeChangeable());

    // Within the minute a second confirmation needs no prompt; after it, one.
    scheduler.advance(59s);
    // No answer is scripted for this press: the success 59 seconds ago serves, and the
    // confirmation is handed on within the call.
    sheet->beginAuthorization();
    EXPECT_EQ(confirmations.size(), 2u);
    // Four prompts in all: the refused one, the two unavailable ones and the success. The failures
    // weren't reused, as each press after them asked again.
    EXPECT_EQ(authenticator.reasons.size(), 4u);
    scheduler.advance(1s);
    sheet->beginAuthorization();
    // Exactly 60 seconds after the success it no longer serves, and the reuse at 59 seconds didn't
    // start a new minute. The fifth prompt is left unanswered, so the confirmations stay at two.
    EXPECT_EQ(authenticator.reasons.size(), 5u);
    EXPECT_EQ(confirmations.size(), 2u);
}

TEST_F(SheetTest, ABatchMergedDuringAuthorizationIsConfirmedOnlyOnceShown)
{
    const auto sheet = present({item(dir.file("a"), 2000)});
    waitForTotal(*sheet);
    sheet->beginAuthorization();
    // The list grows while the prompt is open, so the owner is authorizing a sheet that no longer
    // matches what was on screen at the press.
    sheet->setItems({item(dir.file("a"), 2000), item(dir.file("merged"), 5000)});
    authenticator.answer(Outcome::authenticated);
    // The success is accepted but nothing is handed on, neither the old list nor the merged one.
    EXPECT_TRUE(confirmations.empty());
    EXPECT_EQ(sheet->authorizationProblem(),
              "The list changed while you were authorizing. Nothing was removed. Check it and confirm again.");
    EXPECT_EQ(sheet->totalBytes(), std::nullopt);
    // The merged list has to be measured before Confirm works again: 2000 + 5000 bytes.
    waitForTotal(*sheet);
    EXPECT_EQ(sheet->totalBytes(), 7000);

    sheet->beginAuthorization();
    EXPECT_EQ(authenticator.reasons.size(), 1u);  // the success of a moment ago serves
    EXPECT_EQ(confirmations, (std::vector<Confirmation>{{PurgeMode::trash, {dir.file("a"), dir.file("merged")}}}));
}

TEST_F(SheetTest, ProgressOfTheRunAndStopping)
{
    const auto sheet = present({item(dir.file("a"), 1)});
    waitForTotal(*sheet);
    EXPECT_EQ(sheet->progressSection(), std::nullopt);

    sheet->setIsCleaning(true);
    EXPECT_FALSE(sheet->isConfirmEnabled());
    EXPECT_EQ(sheet->confirmButton(), (Sheet::Button{"Cleaning\u2026", "trash", false, false, false, false}));
    EXPECT_EQ(sheet->cancelButton(), (Sheet::Button{"Cancel Cleanup", {}, true, true, false, false}));
    // No progress yet and a total of zero must look the same. With 0 of 0 items there is no
    // fraction to compute, so the bar stays at 0 under the preparing text.
    for (const std::optional<PurgeProgress> unknown : {std::optional<PurgeProgress>{}, std::optional(PurgeProgress{0, 0})}) {
        sheet->setCleanupProgress(unknown);
        EXPECT_EQ(sheet->progressSection(),
                  (Sheet::ProgressSection{"Cleanup in progress", "Preparing cleanup\u2026", 0, "", std::nullopt}));
    }
    sheet->setCleanupProgress(PurgeProgress{1234, 5000});
    // 1234 / 5000 = 0.2468, and the counts are written with thousands separators.
    EXPECT_EQ(sheet->progressSection(),
              (Sheet::ProgressSection{"Cleanup in progress", std::nullopt, 0.2468, "Cleaning\u2026 1,234 of 5,000 items",
                                      std::nullopt}));
    sheet->cancelCleanup();
    EXPECT_EQ(cleanupCancels, 1);

    // Stopping is shown once the sheet is told of the request through this setter; the test sets
    // it separately, after cancelCleanup() has called back.
    sheet->setCancellationRequested(true);
    EXPECT_EQ(sheet->cancelButton(), (Sheet::Button{"Stopping\u2026", {}, false, true, false, false}));
    const auto stopping = sheet->progressSection();
    ASSERT_TRUE(stopping.has_value());
    EXPECT_EQ(stopping->accessibilityLabel, "Stopping cleanup");
    EXPECT_EQ(stopping->stoppingText, "Stopping after the current item. Completed items stay moved or deleted; "
                                      "remaining items stay in place.");
    sheet->cancelCleanup();
    // Still one: after a stop has been requested, another press isn't passed on, so the run is
    // asked to stop only once.
    EXPECT_EQ(cleanupCancels, 1);
}

}  // namespace
}  // namespace brackwyn
