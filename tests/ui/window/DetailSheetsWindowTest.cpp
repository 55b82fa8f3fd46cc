// The main window's sheet of the synthetic tiles (sheet 2) over a real
// explorer and real scans of temporary folders, and its sheet of the
// folders a scan could not read (sheet 8) over the scripted engine.

#include "collector/CollectorViewModel.h"
#include "config/Formatting.h"
#include "platform/System.h"
#include "explorer/ExplorerTestSupport.h"
#include "removal/PrivacyPermissions.h"
#include "services/VolumeCapacity.h"
#include "ui/charts/TreemapCanvasView.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Text.h"
#include "ui/sheets/FullDiskAccessSheet.h"
#include "ui/sheets/UnreadableFoldersBanner.h"
#include "ui/sheets/ScanNowButton.h"
#include "ui/sidebar/StorageSummaryView.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/kit/AdaptiveChoice.h"
#include "ui/sheets/SyntheticDetailSheets.h"
#include "ui/window/ExplorerCanvasContent.h"
#include "ui/window/MainExplorerView.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

// Decimal gigabytes, matching the labels the tests expect: 450 * kGB has to read "450 GB".
constexpr std::int64_t kGB = 1'000'000'000;

// Puts a real MainExplorerView inside a plain window and records reveals and copies in vectors, so
// a test can check them without touching the desktop or the clipboard.
class DetailSheetsWindowTest : public ExplorerTest {
protected:
    // The motion setting is static, so it outlasts the fixture. The destructor turns it off again,
    // or later tests in the same process would run with reduced motion.
    DetailSheetsWindowTest() { Motion::setReduceMotion(true); }
    ~DetailSheetsWindowTest() override
    {
        // The view goes before the window it was built on: a parent widget deletes the children it
        // still has, and the view's unique_ptr would then delete it a second time. Both go here,
        // while the base fixture's model is still alive.
        view.reset();
        window.reset();
        Motion::setReduceMotion(false);
    }

    // Each test calls this once, after setting whatever the model or the view should start from.
    // The environment's lambdas capture the fixture, which is sound because the destructor drops
    // the view first.
    MainExplorerView& open()
    {
        // A test that has to prepare the model's inputs calls make() itself beforehand, and that
        // model is kept.
        if (!model) make();
        window = std::make_unique<QWidget>();
        MainExplorerEnvironment environment;
        environment.reveal = [this](const DiskNode& node) { revealed.emplace_back(node.path()); };
        environment.copyText = [this](const QString& text) { copied.push_back(text); };
        view = std::make_unique<MainExplorerView>(*model, collector, nullptr, environment, window.get());
        view->resize(1400, 800);
        window->resize(1400, 800);
        window->show();
        settleView();
        return *view;
    }

    // Handling one event can post another, so a single pass may stop halfway through opening or
    // closing a sheet. Four rounds is a fixed bound and waits for no result; work that takes real
    // time needs waitFor with this call inside its condition.
    void settleView()
    {
        for (int i = 0; i < 4; ++i) {
            settle();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
    }

    // Scans `folder` and shows it on the canvas.
    void scanShown(const std::string& folder)
    {
        // The waits build on one another. Right after the request the set of running targets could
        // still be empty, so the test first waits for the target's state to appear, then for the
        // scan to end, then for the map. A failed ASSERT here leaves just this helper; the calling
        // test goes on.
        model->scanFolder(folder);
        ASSERT_TRUE(waitFor([&] { return session->states().contains(ScanTarget::folder(folder)); }));
        ASSERT_TRUE(waitFor([&] { return session->runningTargets().empty(); }));
        ASSERT_TRUE(waitFor([&] {
            settleView();
            return model->loadState() == FolderLoadState::ready && view->canvas()->treemap();
        }));
    }

    // The map's fold tile.
    std::optional<DiskNode> foldTile()
    {
        // Gives nullopt while there is no map, no child or no fold. The node is returned by value,
        // so it stays usable when the canvas later replaces its map.
        if (!view->canvas()->treemap()) return std::nullopt;
        const DiskNode& root = view->canvas()->treemap()->rootNode();
        if (!root.children()) return std::nullopt;
        for (const DiskNode& child : *root.children())
            if (child.id().starts_with(FoldedItems::idPrefix)) return child;
        return std::nullopt;
    }

    // A folder of one large file and `small` tiny ones (and a tiny folder
    // "sub" when asked), whose tiny items the map folds.
    std::string writeFolder(const std::string& name, int small, bool withFolder)
    {
        // The size gap is what makes the map fold: 24,000,000 bytes against one byte per small
        // file. writeFolder("logs", 4, true) writes big.bin, f0.txt to f3.txt and sub/inner.txt.
        // The returned path has no trailing slash, so callers append "/sub" and the like.
        tree.write(name + "/big.bin", std::string(24'000'000, 'b'));
        for (int i = 0; i < small; ++i) tree.write(name + "/f" + std::to_string(i) + ".txt", "x");
        if (withFolder) tree.write(name + "/sub/inner.txt", "y");
        return tree.path() + "/" + name;
    }

    // Null means either that no dialog is open or that the open one is of another class, so one
    // null check in the test covers both.
    template <class Sheet>
    Sheet* presented()
    {
        settleView();
        return qobject_cast<Sheet*>(view->presentedDialog());
    }

    // Opens the fold through the quick look action, which for a fold leads to its sheet. It uses
    // EXPECT with explicit returns because ASSERT can't be used in a function that returns a
    // value; callers therefore assert that the pointer isn't null.
    FoldedItemsSheet* openFold()
    {
        const std::optional<DiskNode> fold = foldTile();
        EXPECT_TRUE(fold);
        if (!fold) return nullptr;
        view->makeNodeActions().quickLook(*fold);
        FoldedItemsSheet* sheet = presented<FoldedItemsSheet>();
        EXPECT_NE(sheet, nullptr);
        if (!sheet) return nullptr;
        // The items arrive after the sheet is already up. If they don't arrive in time the failure
        // is recorded, but the sheet is still returned.
        EXPECT_TRUE(waitFor([&] {
            settleView();
            return sheet->isLoaded();
        }));
        return sheet;
    }

    // The position in the model's items serves as the list row. It is -1 when the name is missing,
    // which a caller should rule out before activating the row.
    int rowNamed(FoldedItemsSheet& sheet, const std::string& name)
    {
        const auto& items = sheet.model()->items();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].name() == name) return static_cast<int>(i);
        return -1;
    }

    // The view works on this object by reference, so it has to outlive the view.
    CollectorViewModel collector;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<MainExplorerView> view;
    // Both records keep call order. Tests compare the whole vector, so an extra call fails them as
    // surely as a missing one.
    std::vector<std::string> revealed;
    std::vector<QString> copied;
};

}  // namespace

TEST_F(DetailSheetsWindowTest, AFoldTileOpensItsSheetWithItsItemsAndHeights)
{
    open();
    // The heights fit 30 per row plus 12, up to a limit of 360: one row gives 42, ten give 312,
    // and twelve would give 372 but stop at 360.
    for (const auto& [count, height] : std::vector<std::pair<int, int>>{{1, 42}, {10, 312}, {12, 360}}) {
        SCOPED_TRACE(count);
        scanShown(writeFolder("case" + std::to_string(count), count, false));
        FoldedItemsSheet* sheet = openFold();
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->state(), FoldedItemsSheet::State::listed);
        // Equal to the number of small files, which shows that big.bin kept a tile of its own.
        EXPECT_EQ(static_cast<int>(sheet->folded()->items.size()), count);
        EXPECT_EQ(sheet->list()->height(), height);
        EXPECT_EQ(sheet->header()->titleLabel()->text(),
                  FoldedItemsText::title(count, "case" + std::to_string(count)));
        EXPECT_EQ(sheet->loadCount(), 1);
        // Closing has to clear the model's detail as well as the dialog, so that the next round
        // starts with no sheet requested.
        sheet->header()->doneButton()->click();
        settleView();
        EXPECT_EQ(view->presentedDialog(), nullptr);
        EXPECT_FALSE(model->syntheticDetail());
    }
}

TEST_F(DetailSheetsWindowTest, ActionsOfTheFoldRunAfterTheSheetHasGone)
{
    open();
    const std::string folder = writeFolder("logs", 4, true);
    scanShown(folder);

    // A folder row: the sheet closes, then the map shows that folder.
    FoldedItemsSheet* sheet = openFold();
    ASSERT_NE(sheet, nullptr);
    const int sub = rowNamed(*sheet, "sub");
    ASSERT_GE(sub, 0);
    // The row's action is held back until the sheet has closed. The checks below look for both
    // halves: the map has moved, and no held action is left over.
    sheet->activateRow(sub);
    settleView();
    EXPECT_EQ(view->presentedDialog(), nullptr);
    EXPECT_EQ(model->currentPath(), folder + "/sub");
    EXPECT_FALSE(view->hasAfterSheet());

    // A file: previewed once the sheet has gone.
    model->goBack();
    // A ready state alone isn't enough after going back, since openFold needs the fold tile to be
    // on the canvas again.
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return model->loadState() == FolderLoadState::ready && foldTile();
    }));
    sheet = openFold();
    ASSERT_NE(sheet, nullptr);
    const int file = rowNamed(*sheet, "f0.txt");
    ASSERT_GE(file, 0);
    sheet->activateRow(file);
    settleView();
    // The preview is tracked by the model's own flag and node, not as a presented dialog.
    EXPECT_TRUE(model->isQuickLookPresented());
    ASSERT_TRUE(model->quickLookNode());
    EXPECT_EQ(model->quickLookNode()->name(), "f0.txt");
    model->setIsQuickLookPresented(false);
    settleView();

    // Show in Files and Copy Path leave the sheet open.
    sheet = openFold();
    ASSERT_NE(sheet, nullptr);
    // The entries are triggered without showing the menu, by their position: 1 and 2 here, 4
    // further down. Separators count in actions() too, so adding or moving an entry shifts these
    // numbers.
    std::unique_ptr<QMenu> menu = sheet->contextMenu(rowNamed(*sheet, "f1.txt"));
    menu->actions()[1]->trigger();
    menu->actions()[2]->trigger();
    settleView();
    // Comparing with the same pointer shows that the sheet stayed open, rather than being closed
    // and replaced.
    EXPECT_EQ(view->presentedDialog(), sheet);
    EXPECT_EQ(revealed, std::vector<std::string>{folder + "/f1.txt"});
    EXPECT_EQ(copied, std::vector<QString>{QString::fromStdString(folder + "/f1.txt")});
    // Add to Collector closes, then stages.
    menu->actions()[4]->trigger();
    settleView();
    EXPECT_EQ(view->presentedDialog(), nullptr);
    EXPECT_EQ(collector.count(), 1);
}

TEST_F(DetailSheetsWindowTest, AFoldThatNamesNothingShowsTheStaleTextAndKeepsItsActions)
{
    open();
    scanShown(writeFolder("data", 3, false));
    // The first id points to a folder under the temporary tree that was not written, so its
    // contents can't be found.
    const std::vector<DiskNode> nodes{
        DiskNode(std::string(FoldedItems::idPrefix) + tree.path() + "/gone", "3 smaller items", tree.path() + "/gone")
            .setSize(12'000),
        DiskNode(std::string(FoldedItems::idPrefix), "2 smaller items", "").setSize(8000),
    };
    for (const DiskNode& node : nodes) {
        SCOPED_TRACE(node.id());
        // Set directly on the model, because no tile on this map stands for these nodes.
        model->setSyntheticDetail(SyntheticDetail::folded(node));
        FoldedItemsSheet* sheet = presented<FoldedItemsSheet>();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(waitFor([&] {
            settleView();
            return sheet->isLoaded();
        }));
        EXPECT_EQ(sheet->state(), FoldedItemsSheet::State::stale);
        // With no items to count, the title and the size come from the node itself: for the first
        // one, "3 smaller items" and 12,000 bytes.
        EXPECT_EQ(sheet->header()->titleLabel()->text(), displayText(node.name()));
        EXPECT_EQ(sheet->header()->sizeLabel()->text(), QString::fromStdString(ByteFormatter::format(node.size())));
        QTest::keyClick(sheet, Qt::Key_Escape);
        settleView();
        EXPECT_EQ(view->presentedDialog(), nullptr);
        EXPECT_FALSE(model->syntheticDetail());
    }
}

TEST_F(DetailSheetsWindowTest, TheHiddenSpaceSheetShowsTheExplorersFigures)
{
    // 50 GB of the free blocks are the administrator's reserve.
    capacity = std::make_shared<VolumeCapacityCache>(
        "/", [](const std::string&) -> std::optional<VolumeCapacity> {
            return VolumeCapacity(1000 * kGB, 500 * kGB, std::nullopt, 50 * kGB);
        },
        60.0);
    // Root can read a folder whose mode is 0, so for root the scan has no unreadable folder to
    // report.
    const bool privileged = ::geteuid() == 0;
    const std::string folder = writeFolder("hidden", 2, false);
    tree.write("hidden/locked/secret.txt", "s");
    ::chmod((folder + "/locked").c_str(), 0);
    // A swap file the scan listed is in the scanned folders already; one
    // elsewhere is part of the hidden space.
    hiddenSpaceFindings.heldOpen = {1, 2 * kGB};
    // Of these two just the 1 GB file should remain in the findings, as big.bin lies inside the
    // scanned folder.
    hiddenSpaceFindings.swapFiles = {{folder + "/big.bin", 3 * kGB}, {"/elsewhere/swapfile", 1 * kGB}};
    // Called after the capacity and the findings are set, so the model starts with them. open()
    // then keeps this model.
    make();
    open();
    // The folder stays closed just for the scan. Its mode is restored afterwards so the temporary
    // tree can be removed, and that happens even when a wait in scanShown fails.
    scanShown(folder);
    ::chmod((folder + "/locked").c_str(), 0700);

    // The 80 GB are an input of the test, not a result of the scan.
    const DiskNode hidden = DiskNode(HiddenSpaceBreakdown::nodeID, HiddenSpaceBreakdown::nodeName, "/").setSize(80 * kGB);
    model->setSyntheticDetail(SyntheticDetail::hiddenSpace(hidden));
    auto* sheet = presented<HiddenSpaceDetailSheet>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        // Waiting for the end of loading, not for "shown", lets another outcome fail at once in
        // the next check instead of running into the timeout.
        return sheet->state() != HiddenSpaceDetailSheet::State::loading;
    }));
    ASSERT_EQ(sheet->state(), HiddenSpaceDetailSheet::State::shown);
    // Occupied is 1000 - 500 - 50 = 450 GB. Taking away the 80 GB of hidden space leaves 370 GB
    // represented. Of the 80, 2 GB are held open and 1 GB is the swap file elsewhere, which leaves
    // 77 GB to the system.
    EXPECT_EQ(sheet->detail()->breakdown.occupiedBytes, 450 * kGB);
    EXPECT_EQ(sheet->detail()->breakdown.representedBytes, 370 * kGB);
    EXPECT_EQ(sheet->detail()->breakdown.systemManagedBytes, 77 * kGB);
    EXPECT_EQ(sheet->detail()->findings.swapFiles,
              (std::vector<HiddenSpaceProbe::SwapFile>{{"/elsewhere/swapfile", 1 * kGB}}));
    EXPECT_EQ(sheet->detail()->findings.reservedBytes, 50 * kGB);
    EXPECT_EQ(probedRoots, std::vector<std::string>{folder});
    const QList<SumRow*> sums = sheet->findChildren<SumRow*>();
    ASSERT_EQ(sums.size(), 3u);
    EXPECT_EQ(sums[0]->valueLabel()->text(), "450 GB");
    EXPECT_EQ(sums[2]->valueLabel()->text(), "= 80 GB");
    // Outside a Flatpak there is no access to grant: no button.
    if (!fileSystemAccessCommand()) {
        EXPECT_TRUE(sheet->hasFullDiskAccess());
        EXPECT_EQ(sheet->findChild<QPushButton*>("hiddenSpace.fullDiskAccess"), nullptr);
    }

    // Placed after the figures so that root still checks those; what follows depends on a folder
    // the scan could not read.
    if (privileged) {
        GTEST_SKIP() << "root reads the closed folder, so the scan leaves none out";
    }
    ASSERT_EQ(sheet->detail()->unreadableTotal, 1);
    EXPECT_EQ(sheet->findChild<QLabel*>("hiddenSpace.unreadable.explanation")->text(),
              "1 folder couldn't be read with your account's permissions. Its size is part of Hidden Space.");
    // The label may cut its text in the middle to fit, so the test compares the full text.
    const auto pathLabel = sheet->findChild<MiddleElidedLabel*>("hiddenSpace.path");
    ASSERT_NE(pathLabel, nullptr);
    // Shortened against the user database's home folder, as the window
    // gives it.
    EXPECT_EQ(pathLabel->fullText(), HiddenSpaceContent::shortenedPath(folder + "/locked", platform::userDatabaseHomePath()));
    EXPECT_EQ(sheet->loadCount(), 1);
}

// --- the unreadable folders' sheet ------------------------------------------------------------------

class FullDiskAccessWindowTest : public DetailSheetsWindowTest {
protected:
    // Swaps in a session on the scripted engine. The fixture shares the engine with it, so a test
    // can finish a scan itself and look at the runs that were requested.
    FullDiskAccessWindowTest()
    {
        fake = std::make_shared<FakeScanService>();
        makeSession(fake);
    }
    bool thisComputerRuns() const { return session->isRunning(ScanTarget::thisMac()); }
    std::shared_ptr<FakeScanService> fake;
};

TEST_F(FullDiskAccessWindowTest, TheBannerOpensTheFoldersWithTheirOwnersAndTheirActions)
{
    // A map that skipped two folders for lack of permission: one of
    // nobody's, one of root's.
    const std::string bob = tree.mkdir("bob");
    const std::string system = tree.mkdir("system");
    // The owners are set on disk, and the sheet's "Owned by" texts have to name them.
    ASSERT_EQ(::chown(bob.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(system.c_str(), 0, 0), 0);
    const ScanTarget target = ScanTarget::folder(tree.path());
    ScanCoverage coverage;
    coverage.skippedItems = {{system, PermissionDenialReason::posixDenied, {}},
                             {bob, PermissionDenialReason::posixDenied, {}}};
    open();
    // The result is in place before the target is selected, so the map and its banner come from a
    // finished scan.
    completeWithCoverage(*fake, target, coverage);
    model->selectTarget(target, tree.path());
    settleView();
    auto* banner = view->findChild<UnreadableFoldersBanner*>();
    ASSERT_NE(banner, nullptr);
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->messageLabel()->text(), "2 folders couldn't be read with your account's permissions.");

    banner->showButton()->click();
    auto* sheet = presented<FullDiskAccessSheet>();
    ASSERT_NE(sheet, nullptr);
    // The sheet opens before its rows are filled in; two reveal buttons mean both folders are
    // listed.
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return sheet->revealButtons().size() == 2;
    }));
    // A user id without a name gives an empty string, which counts as not being root.
    const std::string myself = platform::userName(::getuid()).value_or("");
    const bool others = myself != "root";
    // The person's own first: root's folder when the test runs as root.
    std::vector<FullDiskAccessSheet::Content::Row> rows{
        {HiddenSpaceContent::shortenedPath(bob, platform::userDatabaseHomePath()), "Owned by nobody"},
        {HiddenSpaceContent::shortenedPath(system, platform::userDatabaseHomePath()), "Owned by root"}};
    if (!others) std::swap(rows[0], rows[1]);
    EXPECT_EQ(sheet->shownContent().rows, rows);
    EXPECT_EQ(sheet->messageLabel()->text().contains("They belong to other users or to the system."), others);
    if (!fileSystemAccessCommand()) EXPECT_EQ(sheet->copyButton(), nullptr);

    // "Show in Files" shows the folder and keeps the sheet.
    sheet->revealButtons()[0]->click();
    // The first button belongs to the first row, so the expected path follows the same swap as the
    // rows.
    EXPECT_EQ(revealed, std::vector<std::string>{others ? bob : system});
    EXPECT_EQ(view->presentedDialog(), sheet);

    // "Scan Again" closes the sheet and scans the map's target again.
    const std::size_t runs = fake->runs.size();
    sheet->rescanButton()->click();
    settleView();
    EXPECT_EQ(view->presentedDialog(), nullptr);
    EXPECT_FALSE(model->showFullDiskAccessSheet());
    // Counted from before the click, since earlier runs may be on record. One new run for the
    // map's own target shows that the button did not fall back to scanning the whole computer.
    ASSERT_EQ(fake->runs.size(), runs + 1);
    EXPECT_EQ(fake->runs.back().target, target);
}

TEST_F(FullDiskAccessWindowTest, BeforeTheFirstScanADeniedProbeAsksFirstAndEscapeScansNothing)
{
    // A probe that reads denied before any map exists (no Linux probe
    // does; a stand-in): the sheet comes before the first scan.
    accessStatus = PermissionStatus::denied;
    open();
    model->scanThisMac();
    auto* sheet = presented<FullDiskAccessSheet>();
    ASSERT_NE(sheet, nullptr);
    // The request waits behind the sheet, and Escape has to drop it rather than let it through.
    EXPECT_FALSE(thisComputerRuns());
    QTest::keyClick(sheet, Qt::Key_Escape);
    settleView();
    EXPECT_FALSE(model->showFullDiskAccessSheet());
    EXPECT_FALSE(thisComputerRuns());

    // "Scan Again" scans this computer, exactly as the first scan would.
    model->scanThisMac();
    // The sheet appears a second time, so dismissing it with Escape was not taken as a lasting
    // answer.
    sheet = presented<FullDiskAccessSheet>();
    ASSERT_NE(sheet, nullptr);
    sheet->rescanButton()->click();
    settleView();
    EXPECT_TRUE(thisComputerRuns());
    EXPECT_EQ(view->presentedDialog(), nullptr);
    // Ends this scan so that a running one at the end of the test can only be the new request.
    fake->last().finish();
    settleView();

    // After a completed scan, never, whatever the setting says.
    defaults.setBool("suppressFDASheet", false);
    // Access still reads denied here, so it is the completed scan that lets the request through
    // without the sheet.
    model->setHasCompletedScan(true);
    model->scanThisMac();
    settleView();
    EXPECT_EQ(view->presentedDialog(), nullptr);
    EXPECT_TRUE(thisComputerRuns());
}

// --- the scan button on the explorer's phase --------------------------------------------------------

TEST_F(FullDiskAccessWindowTest, TheScanButtonFollowsTheExplorersPhaseAndAsksBeforeCancelling)
{
    // With access granted, the click leads straight to a scan and no sheet comes between.
    accessStatus = PermissionStatus::granted;
    open();
    // The storage card's own control, full and icon-only: the explorer's
    // phase, a scan of this computer at once, the window's cancel request.
    AdaptiveChoice* slot = view->sidebarView()->storage()->scanControlSlot();
    // Both forms of the button exist side by side whichever is showing, so both have to follow the
    // phase.
    ASSERT_EQ(slot->count(), 2);
    auto* iconOnly = slot->alternative(1)->findChild<ScanNowButton*>();
    ASSERT_NE(iconOnly, nullptr);
    EXPECT_TRUE(iconOnly->isIconOnly());
    // The reference is kept across the start of the scan: the same button changes its role and its
    // object name in place.
    ScanNowButton& button = *slot->alternative(0)->findChild<ScanNowButton*>();
    EXPECT_EQ(button.objectName(), "Scan Now");
    button.click();
    settleView();
    ASSERT_TRUE(thisComputerRuns());
    EXPECT_EQ(button.objectName(), "Scan Progress Button");
    EXPECT_EQ(iconOnly->objectName(), "Scan Progress Button");
    // Built from the locale, because digits and the percent sign differ between locales.
    EXPECT_EQ(button.percentLabel()->text(), QLocale().toString(0) + QLocale().percent());
    button.click();
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(waitFor([&] {
        settleView();
        // The assignment hands the alert out of the condition, so the checks below use the very
        // box that ended the wait.
        return (alert = view->alert()) != nullptr;
    }));
    EXPECT_EQ(alert->text(), "Cancel Scan?");
    // Asking alone must not stop anything; the scan goes on while the question is unanswered.
    EXPECT_TRUE(thisComputerRuns());
}
