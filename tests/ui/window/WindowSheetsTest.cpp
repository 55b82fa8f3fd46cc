// The root view's sheets and cleanup batches over a real explorer (its
// session on the real scan engine), a real Collector, the real cleanup
// service with a Trash in the test's folder and a manual clock, and a
// scripted owner authenticator.

#include "shell/AppEnvironment.h"
#include "collector/CollectorViewModel.h"
#include "collector/PurgeResultText.h"
#include "explorer/ExplorerTestSupport.h"
#include "platform/PolkitAuthority.h"
#include "removal/AccessPreflight.h"
#include "removal/AppUninstaller.h"
#include "removal/CleanupService.h"
#include "services/AppMetadataReader.h"
#include "services/RealStorageScanner.h"
#include "scan/tree/ScanStore.h"
#include "support/Gate.h"
#include "support/WindowFixture.h"
#include "support/ScriptedAuthenticator.h"
#include "support/TempDir.h"
#include "ui/charts/TreemapCanvasView.h"
#include "platform/FileUri.h"
#include "ui/collector/CollectorDrawer.h"
#include "ui/collector/CollectorItemsGrid.h"
#include "ui/collector/CollectorSummaryPanel.h"
#include "ui/collector/PurgeConfirmationSheet.h"
#include "ui/kit/Motion.h"
#include "ui/kit/SheetFrame.h"
#include "ui/kit/ContentUnavailableView.h"
#include "ui/review/ReviewList.h"
#include "ui/review/StageReviewSheet.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/review/HighlightsPanel.h"
#include "ui/review/HighlightRow.h"
#include "explorer/ReviewTestSupport.h"
#include "collector/CleanupProgressModel.h"
#include "ui/window/ExplorerCanvasContent.h"
#include "ui/window/MainExplorerView.h"
#include "ui/window/SheetPresenter.h"
#include "ui/sidebar/TrashSheet.h"
#include "screens/trash/TrashViewModel.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

// Reads the file as bytes. One that can't be opened gives an empty string, so a search in the
// result then fails.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The inode of the entry itself, a link not followed, or 0 if it can't be read. A rename within
// one file system keeps the inode while a copy gets a new one, which is how a test tells a move
// from a copy.
ino_t inodeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

using brackwyn::testing::exists;

// Every name under `folder`, at any depth.
void collectNames(const std::string& folder, std::vector<std::string>& names)
{
    DIR* dir = ::opendir(folder.c_str());
    // A folder that is missing or can't be read adds no names.
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Skipping these two entries keeps the walk from going round in the same folder, or up out
        // of it, without end.
        if (name == "." || name == "..") continue;
        names.push_back(name);
        // The entry's own type is asked for, so a symbolic link to a folder is listed but not
        // entered.
        if (entry->d_type == DT_DIR) collectNames(folder + "/" + name, names);
    }
    ::closedir(dir);
}

// True if a name that starts with the isolation prefix is left anywhere below `folder`. The batch
// tests ask this at the end, whether the items went, failed or were stopped, because none of these
// may leave a temporary name behind.
bool anyTemporaryName(const std::string& folder)
{
    std::vector<std::string> names;
    collectNames(folder, names);
    for (const std::string& name : names)
        if (name.starts_with(".brackwyn_iso_")) return true;
    return false;
}

// An uninstaller that removes nothing: it records what it was asked and
// reports every application removed.
class RecordingUninstaller final : public AppUninstalling {
public:
    // Puts each path into both lists in the order given and touches no file, so a test can check
    // what was handed over while the application's folder stays on disk.
    PurgeSummary uninstall(const ConfirmedItems& apps, PurgeMode, const CleanupPreflight::RunningAppPaths&,
                           std::stop_token) const override
    {
        // The batch calls this from its worker, so the list is guarded. Tests read it after the
        // batch has ended.
        std::lock_guard lock(mutex);
        PurgeSummary summary;
        for (const ConfirmedItem& app : apps) {
            calls.emplace_back(app.node.path());
            summary.successfulPaths.emplace_back(app.node.path());
        }
        return summary;
    }
    // Mutable, like the list below, because the interface declares uninstall() const and recording
    // still has to write.
    mutable std::mutex mutex;
    mutable std::vector<std::string> calls;
};

// Holds the window, a cleanup service on a manual clock and an uninstaller that only records. A
// usual test writes files, calls open(), scans, confirms a sheet, answers the authenticator and
// then waits for the operation and its summary. The batch runs on `batchPool`, so state that it
// changes is read after such a wait.
class WindowSheetsTest : public WindowFixture {
protected:
    WindowSheetsTest()
    {
        // This is 14 November 2023, 22:13:20 UTC. With a fixed time the deletion date in a Trash
        // record can be checked.
        clock.setNow(platform::Clock::WallTime(std::chrono::seconds(1'700'000'000)));
    }
    // The view is a child of the window and owned by its own pointer, so it goes first. Then the
    // pool is waited for, because a batch still running calls the step hook through this fixture.
    ~WindowSheetsTest() override
    {
        view.reset();
        window.reset();
        batchPool.waitForDone();
    }

    // Builds the services and a new window, and may be called again in the same test once the old
    // view and window are reset.
    MainExplorerView& open()
    {
        // A second call keeps the model and the Collector, so what was staged before is still
        // there.
        if (!model) make();
        CleanupService::Environment removal;
        removal.clock = &clock;
        // The service gets a hook that looks at the `stepHook` member at each step. A test can
        // therefore set, change or clear it after open().
        removal.stepHook = [this](CleanupService::Step step, const DiskNode& node) {
            if (stepHook) stepHook(step, node);
        };
        services = std::make_unique<AppEnvironment>(
            std::make_shared<RealStorageScanner>(), scanService, std::make_shared<CleanupService>(removal),
            uninstaller, PermissionsService{}, volumes, *persistence);
        window = std::make_unique<QWidget>();
        MainExplorerEnvironment environment = windowEnvironment(services.get(), preflight.get());
        // Keeps the summaries passed to the finish hook, so a test can count how often it was
        // called.
        environment.didFinishUninstall = [this](const PurgeSummary& summary) { finished.push_back(summary); };
        view = std::make_unique<MainExplorerView>(*model, collector, nullptr, environment, window.get());
        view->resize(1400, 800);
        window->resize(1400, 800);
        window->show();
        settleView();
        return *view;
    }

    // Scans the tree folder and shows it on the canvas.
    void scanTree() { scanOntoCanvas(tree.path()); }
    bool mapped(const std::string& path) { return WindowFixture::mapped(tree.path(), path); }
    // Settles up to 50 times until the Trash sheet is up. It returns whatever dialog is there at
    // the end, possibly null or another one, so the caller casts it.
    QDialog* presentedTrash()
    {
        for (int i = 0; i < 50 && !qobject_cast<TrashSheet*>(view->presentedDialog()); ++i) settleView();
        return view->presentedDialog();
    }
    // Pending events run first, since an alert can wait for a sheet to close. Null means that none
    // is up.
    QMessageBox* alert()
    {
        settleView();
        return view->alert();
    }

    // The items of the tree: folders Alpha, Beta and Gamma with a file each.
    void writeItems()
    {
        // Three different sizes, so that the tiles differ and each folder's share is its own.
        tree.write("Alpha/a.bin", std::string(300'000, 'a'));
        tree.write("Beta/b.bin", std::string(200'000, 'b'));
        tree.write("Gamma/c.bin", std::string(100'000, 'c'));
    }
    // Stages the tiles with "Add to Collector", presents the sheet and
    // confirms it in the Trash mode.
    PurgeConfirmationSheet* stageAndConfirm(const std::vector<std::string>& names)
    {
        // This helper returns a value, and ASSERT needs a void function. It therefore uses EXPECT,
        // skips a missing tile and returns null if there is no sheet.
        NodeActions actions = view->makeNodeActions();
        for (const std::string& name : names) {
            const std::optional<DiskNode> node = tile(name);
            EXPECT_TRUE(node) << name;
            if (node) actions.stage(*node);
        }
        collector.setIsPurgeSheetPresented(true);
        PurgeConfirmationSheet* s = sheet();
        EXPECT_NE(s, nullptr);
        if (!s) return nullptr;
        EXPECT_EQ(s->titleLabel()->text(), "Review Cleanup");
        // The click leaves a request pending at the authenticator. The caller has to answer it, or
        // the batch doesn't start.
        confirm(s);
        return s;
    }
    // Clicks the sheet's confirm button once it takes clicks: it waits for
    // the sheet's own preparation, which runs on a worker and can take a
    // while on a busy machine.
    void confirm(PurgeConfirmationSheet* s)
    {
        EXPECT_TRUE(waitFor([&] {
            settleView();
            return s->confirmButton()->isEnabled();
        }));
        // Unlike its namesake in the uninstall tests, this helper doesn't answer the owner's
        // prompt, so a test can refuse it or look at it first.
        s->confirmButton()->click();
    }

    // The cleanup service's Trash for the test, below the temporary data folder.
    std::string trash = xdg + "/Trash";
    platform::ManualClock clock;
    ScriptedAuthenticator authenticator;
    // Holds on to `authenticator`, declared above it. The authentication test puts another one in
    // its place.
    std::unique_ptr<AccessPreflight> preflight = std::make_unique<AccessPreflight>(authenticator, scheduler);
    // Shared with the services, so a test still reads the recorded calls from the object that the
    // batch uses.
    std::shared_ptr<RecordingUninstaller> uninstaller = std::make_shared<RecordingUninstaller>();
    std::function<void(CleanupService::Step, const DiskNode&)> stepHook;
    std::unique_ptr<AppEnvironment> services;
    std::vector<PurgeSummary> finished;
};

// --- the slots and their chains ------------------------------------------------------

TEST_F(WindowSheetsTest, EachValuePresentsItsSheetAndItsDismissalClearsIt)
{
    MainExplorerView& v = open();
    // Stand-in views for the sheets whose own views come later.
    for (const auto sheet : {MainExplorerView::Sheet::quickLook, MainExplorerView::Sheet::syntheticDetail,
                             MainExplorerView::Sheet::stageReview, MainExplorerView::Sheet::trash,
                             MainExplorerView::Sheet::fullDiskAccess})
        v.setSheetContent(sheet, [](QWidget* parent) { return new QDialog(parent); });
    const DiskNode hidden(ExplorerViewModel::hiddenSpaceID, "::hidden", "/");
    struct Row {
        QString name;
        std::function<void()> present;
        std::function<bool()> isPresented;
    };
    // Each row sets one value of the model or the Collector and reads it back. "purge.sheet"
    // stands here twice because two values lead to the same kind of sheet: the Collector's flag
    // and a pending free-up request.
    const std::vector<Row> rows{
        {"sheet.quickLook", [&] { model->setIsQuickLookPresented(true); }, [&] { return model->isQuickLookPresented(); }},
        {"sheet.syntheticDetail", [&] { model->setSyntheticDetail(SyntheticDetail::hiddenSpace(hidden)); },
         [&] { return model->syntheticDetail().has_value(); }},
        {"purge.sheet", [&] { collector.setIsPurgeSheetPresented(true); },
         [&] { return collector.isPurgeSheetPresented(); }},
        {"purge.sheet", [&] { model->setPendingFreeUp(FreeUpRequest(std::vector<DiskNode>{})); },
         [&] { return model->pendingFreeUp().has_value(); }},
        {"sheet.stageReview",
         [&] {
             // The review is set before the flag, so that the sheet has something to show when it
             // is presented.
             model->setPendingStageReview(StageReview(QUuid::createUuid(), {}, StageReview::ReviewBeforeStaging{}, false));
             model->setIsStageReviewPresented(true);
         },
         [&] { return model->isStageReviewPresented(); }},
        {"sheet.trash", [&] { model->setIsTrashSheetPresented(true); }, [&] { return model->isTrashSheetPresented(); }},
        {"sheet.fullDiskAccess", [&] { model->setShowFullDiskAccessSheet(true); },
         [&] { return model->showFullDiskAccessSheet(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        row.present();
        settleView();
        QDialog* dialog = v.presentedDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), row.name);
        EXPECT_TRUE(dialog->windowModality() == Qt::WindowModal);
        // Closing must clear the value at once, before events run. The dialog itself may take
        // until the next settling to go.
        dialog->close();
        EXPECT_FALSE(row.isPresented());
        settleView();
        EXPECT_EQ(v.presentedDialog(), nullptr);
    }
    // A stage review closed by the person is dropped, not kept.
    EXPECT_FALSE(model->pendingStageReview());
}

TEST_F(WindowSheetsTest, AnAlertWaitsUntilTheSheetIsHidden)
{
    MainExplorerView& v = open();
    collector.setIsPurgeSheetPresented(true);
    ASSERT_NE(sheet(), nullptr);
    // The result arrives while the sheet is still up. The alert must hold back, as two modal
    // windows over one parent would cover each other.
    collector.recordPurge(PurgeSummary{}, CleanupOrigin::collector);
    settleView();
    EXPECT_NE(sheet(), nullptr);
    EXPECT_EQ(v.alert(), nullptr);
    collector.setIsPurgeSheetPresented(false);
    QMessageBox* box = alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Cleanup Complete");
    // Nothing went to the Trash: no way to it.
    EXPECT_EQ(box->buttons().size(), 1);
    // Items that went there: "Empty Trash…" opens the sheet once the alert
    // has gone.
    PurgeSummary trashed;
    // A path in this list is what makes the alert offer the Trash. The file need not exist for
    // that.
    trashed.trashedItemPaths = {"/x"};
    // The first alert is dismissed by its one button before the second result is recorded.
    box->buttons().front()->click();
    collector.recordPurge(trashed, CleanupOrigin::collector);
    box = alert();
    ASSERT_NE(box, nullptr);
    // Stays null if the alert has no such button, which the ASSERT below catches before the click.
    QAbstractButton* empty = nullptr;
    for (QAbstractButton* button : box->buttons())
        if (button->text() == QString::fromUtf8("Empty Trash\u2026")) empty = button;
    ASSERT_NE(empty, nullptr);
    empty->click();
    settleView();
    auto* trashSheet = qobject_cast<TrashSheet*>(v.presentedDialog());
    ASSERT_NE(trashSheet, nullptr);
    EXPECT_TRUE(model->isTrashSheetPresented());
    EXPECT_EQ(v.alert(), nullptr);
    trashSheet->doneButton()->click();
    settleView();
    EXPECT_FALSE(model->isTrashSheetPresented());
    EXPECT_EQ(v.presentedDialog(), nullptr);
}

TEST_F(WindowSheetsTest, TheAfterSheetChains)
{
    MainExplorerView& v = open();
    v.setSheetContent(MainExplorerView::Sheet::stageReview, [](QWidget* parent) { return new QDialog(parent); });
    v.setSheetContent(MainExplorerView::Sheet::syntheticDetail, [](QWidget* parent) { return new QDialog(parent); });
    // Three nodes of different kinds: a plain item, an application's folder and a synthetic one.
    // Handed to a free-up together, they leave one item, the plain one, in the sheet.
    const DiskNode a = DiskNode::item(tree.path() + "/a", "a").setSize(10);
    const DiskNode app = DiskNode::item(tree.path() + "/Tool.app", "Tool.app").setIsDirectory(true);
    const DiskNode synthetic(ExplorerViewModel::hiddenSpaceID, "::hidden", "/");
    // Presents a review with the given purpose and returns a copy, because the model's own is
    // dropped when the review is confirmed.
    const auto review = [&](StageReview::Purpose purpose) {
        StageReview r(QUuid::createUuid(), {}, purpose, false);
        model->setPendingStageReview(r);
        model->setIsStageReviewPresented(true);
        settleView();
        EXPECT_NE(v.presentedDialog(), nullptr);
        return r;
    };

    // Free-up review: its sheet opens once the review has gone, listing
    // what the batch will run.
    StageReview r = review(StageReview::FreeUpSpace{});
    v.confirmStageReview(r, {a, app, synthetic});
    EXPECT_FALSE(model->pendingStageReview());
    // The review has gone and its follower isn't up yet. One sheet opens after the other has left,
    // so there is a moment with neither.
    EXPECT_EQ(v.presentedDialog(), nullptr);
    PurgeConfirmationSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->titleLabel()->text(), "Free Up Space");
    EXPECT_EQ(s->model().items().size(), 1u);
    EXPECT_EQ(s->model().items()[0].node.path(), a.path());
    EXPECT_EQ(s->model().items()[0].standardizedPath, a.path());  // the key, not lower-cased
    s->cancelButton()->click();
    // Cancelling also clears the request, or the model would go on holding a free-up that nobody
    // can see.
    EXPECT_FALSE(model->pendingFreeUp());
    settleView();

    // No nodes: the review closes, nothing opens.
    r = review(StageReview::FreeUpSpace{});
    // An empty choice must leave no action parked, or the next sheet to close would run it.
    v.confirmStageReview(r, {});
    settleView();
    EXPECT_EQ(v.presentedDialog(), nullptr);
    EXPECT_FALSE(model->pendingFreeUp());
    EXPECT_FALSE(v.hasAfterSheet());

    // Before staging: the drawer slides in and the nodes are staged.
    model->setIsCollectorVisible(false);
    r = review(StageReview::ReviewBeforeStaging{});
    // Written before the confirmation, so that the staged node names a file that exists, with the
    // 4 bytes it claims.
    tree.write("a", "aaaa");
    v.confirmStageReview(r, {DiskNode::item(tree.path() + "/a", "a").setSize(4)});
    EXPECT_TRUE(model->isCollectorVisible());
    ASSERT_TRUE(waitFor([&] { return collector.count() == 1; }));

    // Minimized: hidden, kept.
    review(StageReview::ReviewBeforeStaging{});
    model->minimizeStageReview();
    settleView();
    EXPECT_EQ(v.presentedDialog(), nullptr);
    // Minimizing differs from closing in this: the pending review stays, so it can be brought
    // back.
    EXPECT_TRUE(model->pendingStageReview());
    EXPECT_TRUE(model->isStageReviewMinimized());

    // A second parked action replaces the first; it runs once the detail
    // sheet has gone.
    model->setSyntheticDetail(SyntheticDetail::hiddenSpace(synthetic));
    settleView();
    ASSERT_NE(v.presentedDialog(), nullptr);
    QStringList ran;
    // Parked and then replaced by the next call. Had both been kept, `ran` would hold two entries.
    v.setAfterSheet([&] { ran << "first"; });
    v.closeDetailThen([&] { ran << "second"; });
    // The list is read straight after the call, so the action has run by the time
    // closeDetailThen() returns.
    EXPECT_EQ(ran, QStringList{"second"});
    EXPECT_FALSE(model->syntheticDetail());
    EXPECT_FALSE(v.hasAfterSheet());
}

TEST_F(WindowSheetsTest, ItemsDeletedInTheTrashLeaveTheMapsAndTheCapacitiesAreReadAgain)
{
    writeItems();
    open();
    scanTree();
    const std::string gone = tree.path() + "/Gamma/c.bin";
    ASSERT_TRUE(mapped(gone));
    // The file is removed behind the window's back, so the map goes on showing it until it is
    // told.
    ASSERT_EQ(::unlink(gone.c_str()), 0);
    const int reads = volumes->reads;
    view->trashItemsDeleted({gone});
    // The capacities are read within the call, while the map may follow later and is waited for.
    EXPECT_GT(volumes->reads, reads);
    ASSERT_TRUE(waitFor([&] { return !mapped(gone); }));
}

TEST_F(WindowSheetsTest, TheTrashSheetDeletesAfterItClosedAndTheMapsFollow)
{
    writeItems();
    open();
    scanTree();
    // A cleanup moves Gamma to the Trash; the sheet lists it there.
    PurgeConfirmationSheet* s = stageAndConfirm({"Gamma"});
    ASSERT_NE(s, nullptr);
    authenticator.answer(ScriptedAuthenticator::Outcome::authenticated);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return collector.lastPurgeSummary().has_value();
    }));
    // Clearing the summary puts the result alert away before the Trash sheet is asked for.
    collector.setLastPurgeSummary(std::nullopt);
    settleView();
    // A minute later the owner is asked again.
    clock.advance(std::chrono::minutes(2));
    // Both times move together: the service reads `clock`, while the preflight was built on
    // `scheduler`. The earlier answer must be too old for the next request.
    scheduler.advance(std::chrono::minutes(2));
    model->setIsTrashSheetPresented(true);
    auto* sheet = qobject_cast<TrashSheet*>(presentedTrash());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->model().phase() == TrashViewModel::Phase::loaded(); }));
    ASSERT_EQ(sheet->model().items().size(), 1u);
    const std::string inTrash = trash + "/files/Gamma";
    EXPECT_EQ(sheet->model().items()[0].url, inTrash);
    sheet->model().deleteSelected();
    // The deletion is waiting for an answer, and nothing has been removed yet.
    ASSERT_EQ(authenticator.pending.size(), 1u);
    EXPECT_NE(authenticator.reasons.back().find("Permanently delete 1 item from the Trash ("), std::string::npos);
    // Closed while the owner is asked: the deletion still reports.
    sheet->doneButton()->click();
    settleView();
    EXPECT_EQ(view->presentedDialog(), nullptr);
    // Counted after the sheet has closed and before the answer, so a higher number can come from
    // the deletion alone.
    const int reads = volumes->reads;
    authenticator.answer(ScriptedAuthenticator::Outcome::authenticated);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        // Waits for both effects: the file has left the disk and the capacities were read again,
        // though the sheet that started it is gone.
        return !exists(inTrash) && volumes->reads > reads;
    }));
    EXPECT_FALSE(exists(trash + "/info/Gamma.trashinfo"));
}

// --- the batches --------------------------------------------------------------------

TEST_F(WindowSheetsTest, ACollectorCleanupEndToEnd)
{
    writeItems();
    open();
    scanTree();
    const std::string alpha = tree.path() + "/Alpha";
    // Taken before the cleanup, to be compared with the folder in the Trash.
    const ino_t alphaInode = inodeOf(alpha);
    PurgeConfirmationSheet* s = stageAndConfirm({"Alpha", "Beta"});
    ASSERT_NE(s, nullptr);
    // Two items, but the owner is asked once for the whole batch.
    ASSERT_EQ(authenticator.pending.size(), 1u);
    authenticator.answer(ScriptedAuthenticator::Outcome::authenticated);
    // The operation's end and the summary are both needed: the checks below read the disk and then
    // the result.
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !view->cleanupOperation().isRunning() && collector.lastPurgeSummary().has_value();
    }));

    // The same inode shows that the folder was moved and not copied.
    EXPECT_EQ(inodeOf(trash + "/files/Alpha"), alphaInode);
    const std::string info = readFile(trash + "/info/Alpha.trashinfo");
    EXPECT_NE(info.find("Path=" + alpha), std::string::npos) << info;
    // The clock stands at 22:13 UTC on the 14th. A time zone east of it may already have the 15th,
    // so the last digit of the day is left out.
    EXPECT_NE(info.find("DeletionDate=2023-11-1"), std::string::npos) << info;
    EXPECT_FALSE(exists(alpha));
    EXPECT_FALSE(exists(tree.path() + "/Beta"));
    EXPECT_TRUE(exists(tree.path() + "/Gamma"));
    EXPECT_EQ(collector.count(), 0);
    EXPECT_FALSE(collector.isPurgeSheetPresented());
    // The canvas follows the summary with a delay, so the tiles are waited for apart from the
    // batch.
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !mapped(alpha) && !tile("Alpha") && !tile("Beta") && tile("Gamma");
    }));
    // The batch held no application, yet the hook is called, once.
    ASSERT_EQ(finished.size(), 1u);  // the hook, without applications

    QMessageBox* box = alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Cleanup Complete");
    EXPECT_TRUE(box->informativeText().startsWith("Moved 2 items to the Trash ("));
    EXPECT_FALSE(anyTemporaryName(tree.path()));
}

TEST_F(WindowSheetsTest, TwoTilesAndADropThroughTheDrawerToTheTrash)
{
    // Two tiles by "Add to Collector", a third folder dropped on the drawer
    // the way a file manager drops it, then "Review & Purge" and the sheet.
    writeItems();
    open();
    scanTree();
    NodeActions actions = view->makeNodeActions();
    // Staged through the menu's action, as a click on the tile's menu entry would do it.
    for (const std::string name : {"Alpha", "Beta"}) {
        const std::optional<DiskNode> node = tile(name);
        ASSERT_TRUE(node) << name;
        actions.stage(*node);
    }
    settleView();
    CollectorDrawer* drawer = view->collectorDrawer();
    ASSERT_NE(drawer, nullptr);
    ASSERT_TRUE(drawer->isVisible());
    ASSERT_EQ(collector.count(), 2);

    const std::string gamma = tree.path() + "/Gamma";
    // A point 40 pixels from the right edge at half the drawer's height. It is kept, because the
    // card's arrival is checked against it.
    const QPointF dropPoint(drawer->width() - 40.0, drawer->height() / 2.0);
    // A file manager hands over a text/uri-list, whose lines end in CR LF, so the line end is part
    // of what has to be parsed.
    drawer->dropAt(dropPoint, DropInput{platform::FileUri::fromPath(gamma) + "\r\n", std::nullopt, false});
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return collector.count() == 3;
    }));
    const StagedItem& dropped = collector.stagedItems().back();
    EXPECT_EQ(dropped.node.path(), gamma);
    EXPECT_TRUE(dropped.node.isDirectory());
    // Measured as the blocks below the folder: its one file.
    struct stat file {};
    ASSERT_EQ(::stat((gamma + "/c.bin").c_str(), &file), 0);
    // Units of 512 bytes again: the file's 100,000 bytes fill 25 blocks of 4 KiB on a common file
    // system, which makes 200 units or 102,400 bytes.
    EXPECT_EQ(dropped.node.size(), static_cast<std::int64_t>(file.st_blocks) * 512);
    // Its card comes from where it was dropped (window coordinates).
    ASSERT_TRUE(drawer->lastDrop());
    // The grid works in window coordinates and the drop came in the drawer's own, so the point is
    // mapped before the two are compared.
    EXPECT_EQ(CollectorGridLayout::arrivalOrigin(dropped.stagedDate, drawer->lastDrop()),
              QPointF(drawer->mapTo(drawer->window(), dropPoint.toPoint())));

    drawer->summary()->reviewButton()->click();
    // The button sets the Collector's flag at once; the sheet follows from it when events run.
    EXPECT_TRUE(collector.isPurgeSheetPresented());
    PurgeConfirmationSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    confirm(s);
    ASSERT_EQ(authenticator.pending.size(), 1u);
    authenticator.answer(ScriptedAuthenticator::Outcome::authenticated);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !view->cleanupOperation().isRunning() && collector.lastPurgeSummary().has_value();
    }));
    for (const std::string name : {"Alpha", "Beta", "Gamma"}) {
        // Each folder must be gone from the tree and have both halves in the Trash, its content
        // and its record, whichever way it was staged.
        EXPECT_FALSE(exists(tree.path() + "/" + name)) << name;
        EXPECT_TRUE(exists(trash + "/files/" + name)) << name;
        EXPECT_TRUE(exists(trash + "/info/" + name + ".trashinfo")) << name;
    }
    EXPECT_EQ(collector.count(), 0);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !tile("Alpha") && !tile("Beta") && !tile("Gamma");
    }));
}

// After a cleanup the highlights and the Collector show what is left,
// while the map goes on changing under them (a live batch every second, as
// a busy home gives): the report, its row and Free Up follow within their
// delay, and what staging takes from a report the map had not yet learned
// of, or what goes outside, leaves the Collector with a notice.
TEST_F(WindowSheetsTest, AfterACleanupTheHighlightsAndTheCollectorFollowWhatIsLeft)
{
    std::vector<std::string> zips;
    for (int i = 0; i < 5; ++i) zips.push_back(tree.write("dl/a" + std::to_string(i) + ".zip", std::string(20'000, 'z')));
    // A folder apart from the archives. Changes in it keep the map moving without touching what
    // the report counts.
    tree.write("busy/log.txt", "0");
    MainExplorerView& v = open();
    scanTree();
    const ScanTarget target = ScanTarget::folder(tree.path());
    // Reads the current report on each call, so a wait that uses it sees a newer one as soon as
    // the model has it.
    const auto archives = [&] { return model->highlightReport().stat(DevBloatFilter::archives).matches.size(); };
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !model->isComputingHighlights() && archives() == 5;
    }));
    // Holds on to the report from before the cleanup. It goes on listing all five archives after
    // the model has moved to a newer one, and is staged from again below.
    const std::shared_ptr<const HighlightReport> before = model->sharedHighlightReport();

    // Three of them go to the Trash through the Collector.
    for (const DiskNode& node : before->stat(DevBloatFilter::archives).matches) {
        // Leaves out the last two, so that numbers 0, 1 and 2 go to the Trash and 3 and 4 stay.
        if (node.path() != zips[3] && node.path() != zips[4]) {
            ASSERT_TRUE(collector.insert(node));
        }
    }
    ASSERT_EQ(collector.count(), 3);
    collector.setIsPurgeSheetPresented(true);
    PurgeConfirmationSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    confirm(s);
    ASSERT_EQ(authenticator.pending.size(), 1u);
    authenticator.answer(ScriptedAuthenticator::Outcome::authenticated);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !view->cleanupOperation().isRunning() && collector.lastPurgeSummary().has_value();
    }));
    ASSERT_FALSE(exists(zips[0]));
    ASSERT_EQ(collector.count(), 0);
    // Clearing the summary takes the result alert away before the map starts to change.
    collector.setLastPurgeSummary(std::nullopt);

    // The map keeps changing: one live batch a second, for five seconds.
    const auto liveBatch = [&](const std::string& folder, std::uint64_t event) {
        bool applied = false;
        // The continuation is tied to this object: it runs on its thread and is dropped if the
        // object has gone, so it can't write to `applied` after the function has returned.
        QObject context;
        session->applyLiveBatch(target, {folder}, {}, event).then(&context, [&](Done) { applied = true; });
        ASSERT_TRUE(waitFor([&] { return applied; }));
        settleView();
    };
    // Each round writes new text and uses a higher event number, 101 to 105. Time then moves a
    // second, so any delay the highlights keep has to run out while batches go on arriving.
    for (int second = 1; second <= 5; ++second) {
        tree.write("busy/log.txt", std::to_string(second));
        liveBatch(tree.path() + "/busy", static_cast<std::uint64_t>(100 + second));
        scheduler.advance(1000ms);
        settleView();
    }
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !model->isComputingHighlights();
    }));
    // Five archives less the three in the Trash. A report put off by each new batch would still
    // say five.
    EXPECT_EQ(archives(), 2u);
    HighlightRow* row = v.sidebarView()->highlights()->row(DevBloatFilter::archives);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->stat().matches.size(), 2u);
    // The row must show the same sum as the report, so that the number in the sidebar isn't an
    // older one.
    EXPECT_EQ(row->stat().bytes, model->highlightReport().stat(DevBloatFilter::archives).bytes);

    // Staged from the report of before: the three that are gone leave
    // again, and the notice says so.
    collector.stageMany([nodes = before->stat(DevBloatFilter::archives).matches] { return nodes; });
    ASSERT_TRUE(waitFor([&] {
        // All five of the old report are staged and three are found missing, so the count ends at
        // two. The notice is part of the wait because it may come after the count.
        settleView();
        return !collector.isStaging() && collector.count() == 2 && collector.notice() &&
               collector.notice()->message == "3 items no longer exist and left the Collector";
    }));

    // One removed outside: once the map learns of it, it leaves too.
    ASSERT_TRUE(std::filesystem::remove(zips[3]));
    // Removing the file isn't enough: the Collector learns of it through the map, which needs this
    // batch for the folder.
    liveBatch(tree.path() + "/dl", 200);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return collector.count() == 1 && collector.notice() &&
               collector.notice()->message == "1 item no longer exists and left the Collector";
    }));
    EXPECT_EQ(collector.stagedItems()[0].node.path(), zips[4]);
}

TEST_F(WindowSheetsTest, AFailedItemStaysStagedAndMappedAndTheAlertSaysWhy)
{
    writeItems();
    open();
    scanTree();
    const std::string beta = tree.path() + "/Beta";
    // Another folder takes Beta's place between its examination and its
    // isolation.
    stepHook = [beta](CleanupService::Step step, const DiskNode& node) {
        // Acts on Beta alone and at that one step, so the other two items pass as usual. The swap
        // runs on the batch's thread, between two steps of the same item.
        if (step != CleanupService::Step::itemExamined || node.path() != beta) return;
        ::rename(beta.c_str(), (beta + "-moved").c_str());
        ::mkdir(beta.c_str(), 0755);
    };
    stageAndConfirm({"Alpha", "Beta", "Gamma"});
    authenticator.answer(ScriptedAuthenticator::Outcome::authenticated);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !view->cleanupOperation().isRunning() && collector.lastPurgeSummary().has_value();
    }));
    const PurgeSummary summary = *collector.lastPurgeSummary();
    // The new folder has the same path but isn't the one that was examined, so the item must be
    // refused and not moved.
    ASSERT_EQ(summary.failedPaths.count(beta), 1u);
    QMessageBox* box = alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Cleanup Partly Complete");
    const QStringList lines = box->informativeText().split('\n');
    // Three lines: what went, how many stayed, and one bullet for the single failure.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("Moved 2 items to the Trash"));
    EXPECT_EQ(lines[1], "1 item couldn't be removed and is still in the Collector.");
    // The reason shown is the one in the summary, word for word, after the item's name.
    EXPECT_EQ(lines[2], QString::fromStdString("\u2022 Beta: " + summary.failedPaths.at(beta)));
    ASSERT_EQ(collector.count(), 1);
    EXPECT_EQ(collector.stagedItems()[0].node.path(), beta);
    settleView();
    // The path exists again as another folder, so the map must not have dropped it along with the
    // two that went.
    EXPECT_TRUE(mapped(beta));
    EXPECT_FALSE(anyTemporaryName(tree.path()));
}

TEST_F(WindowSheetsTest, AStopAfterOneItemAndClosingTheWindowMidBatch)
{
    writeItems();
    open();
    scanTree();
    // Starts closed, so the first item to arrive is held. The hook refers to this gate and to
    // `acted`, so the batch has to end while both still exist.
    Gate gate(false);
    int acted = 0;
    stepHook = [&](CleanupService::Step step, const DiskNode&) {
        // The left side is tested first, so `acted` counts the items that are ready. Just the
        // first of them, with the count at 0, goes to the gate, and a later one would run straight
        // through.
        if (step == CleanupService::Step::readyToAct && acted++ == 0) gate.pass();
    };
    stageAndConfirm({"Alpha", "Beta", "Gamma"});
    authenticator.answer(ScriptedAuthenticator::Outcome::authenticated);
    // Waits on the event loop alone for up to 30 seconds. settleView() isn't called here, as the
    // worker can't finish while the gate holds it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.arrivals() == 1; }, 30'000));
    ASSERT_TRUE(view->cleanupOperation().isRunning());

    // Closing the window asks for the stop and waits for the item in hand.
    window->close();
    // The close is put off: the window stays until the item in hand is done, so nothing is left
    // halfway between its place and the Trash.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(view->closesAfterBatch());
    EXPECT_TRUE(view->cleanupOperation().cancellationRequested());
    PurgeConfirmationSheet* s = qobject_cast<PurgeConfirmationSheet*>(view->presentedDialog());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->cancelButton()->text(), QString::fromUtf8("Stopping\u2026"));
    // Lets the first item finish. The stop has been asked for by now, so the batch ends before the
    // second one.
    gate.open();
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !window->isVisible();
    }));
    const PurgeSummary summary = *collector.lastPurgeSummary();
    EXPECT_TRUE(summary.wasCancelled);
    // The one that was held is completed and the two others remain, which accounts for all three.
    EXPECT_EQ(summary.successfulPaths.size(), 1u);
    EXPECT_EQ(summary.remainingPaths.size(), 2u);
    EXPECT_EQ(resultTitle(summary, CleanupOrigin::collector), "Cleanup Stopped");
    const std::string message = resultMessage(summary, CleanupOrigin::collector);
    EXPECT_TRUE(message.starts_with("Stopped between items. 2 eligible items remain in place.")) << message;
    EXPECT_NE(message.find("\nMoved 1 item to the Trash"), std::string::npos) << message;
    // What wasn't reached stays staged, so the person can go on from there.
    EXPECT_EQ(collector.count(), 2);
    EXPECT_FALSE(anyTemporaryName(tree.path()));
}

TEST_F(WindowSheetsTest, RefusedOrImpossibleAuthenticationMovesNothing)
{
    writeItems();
    open();
    scanTree();
    PurgeConfirmationSheet* s = stageAndConfirm({"Alpha"});
    ASSERT_NE(s, nullptr);
    // Refusing must end the attempt before any batch starts. The sheet stays open with the reason,
    // so it has to be cancelled by hand below.
    authenticator.answer(ScriptedAuthenticator::Outcome::refused);
    settleView();
    EXPECT_EQ(s->problemLabel()->text(), "Authorization was cancelled or failed. Nothing was removed.");
    EXPECT_FALSE(view->cleanupOperation().isRunning());
    EXPECT_TRUE(exists(tree.path() + "/Alpha"));
    s->cancelButton()->click();
    settleView();

    // The real polkit client on a bus that is not there.
    platform::PolkitAuthenticator noBus(QDBusConnection(QStringLiteral("brackwyn-no-such-connection")));
    // The window holds a raw pointer to the preflight, so the view and the window go before it is
    // replaced.
    view.reset();
    window.reset();
    // The refused attempt left Alpha in the Collector. It's taken out so that staging it again
    // starts from nothing.
    collector.clearAll();
    preflight = std::make_unique<AccessPreflight>(noBus, scheduler);
    open();
    scanTree();
    s = stageAndConfirm({"Alpha"});
    ASSERT_NE(s, nullptr);
    // The real client needs a moment to find that it has no bus, so the message is waited for and
    // not read at once.
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return s->problemLabel()->isVisibleTo(s);
    }));
    EXPECT_EQ(s->problemLabel()->text(), "Authentication isn't available on this computer. Nothing was removed.");
    EXPECT_TRUE(exists(tree.path() + "/Alpha"));
    // No summary at all, in contrast to one with failures: no batch took place, so no result alert
    // may appear.
    EXPECT_TRUE(collector.lastPurgeSummary() == std::nullopt);
    s->cancelButton()->click();
    settleView();
    view.reset();
    window.reset();
    // The preflight refers to `noBus`, a local of this test. It's reset here, with the window
    // before it, because the fixture's destructor runs after that local has gone.
    preflight.reset();
}

TEST_F(WindowSheetsTest, MoveToTrashOnPermanentDeletesAtOnce)
{
    // Set before open(), so that the window is built with the preference in place.
    defaults.setBool("alwaysPreferTrash", false);
    writeItems();
    open();
    scanTree();
    const std::optional<DiskNode> gamma = tile("Gamma");
    ASSERT_TRUE(gamma);
    view->makeNodeActions().moveToTrash(*gamma);
    PurgeConfirmationSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->titleLabel()->text(), "Free Up Space");
    // The menu's action goes through the free-up sheet, and the preference decides the mode in
    // which that opens.
    EXPECT_EQ(s->model().mode(), PurgeMode::permanent);
    confirm(s);
    authenticator.answer(ScriptedAuthenticator::Outcome::authenticated);
    QMessageBox* box = nullptr;
    // The alert comes after the batch has finished, so waiting for it covers the deletion as well.
    ASSERT_TRUE(waitFor([&] {
        box = alert();
        return box != nullptr;
    }));
    EXPECT_EQ(box->text(), "Cleanup Complete");
    EXPECT_TRUE(box->informativeText().startsWith("Deleted 1 item immediately, freeing ")) << box->informativeText().toStdString();
    EXPECT_FALSE(exists(tree.path() + "/Gamma"));
    EXPECT_FALSE(model->pendingFreeUp());
    // The folder is in neither place: it was deleted and didn't pass through the Trash.
    EXPECT_FALSE(exists(trash + "/files/Gamma"));
}

TEST_F(WindowSheetsTest, TheBatchesEdgeCases)
{
    MainExplorerView& v = open();
    // Only applications: the check gets nothing and reports (0, 0), the
    // uninstaller gets them all.
    const std::string toolApp = tree.mkdir("Tool.app");
    const std::string otherApp = tree.mkdir("Other.app");
    const Date now{};
    // Collects the progress reports of each batch below. It's cleared before the last one, whose
    // number of reports is checked.
    std::vector<PurgeProgress> reports;
    QObject::connect(&v.cleanupOperation(), &CleanupProgressModel::progressChanged, [&] {
        if (v.cleanupOperation().progress()) reports.push_back(*v.cleanupOperation().progress());
    });
    // Called on the view directly, without a sheet or an authenticator, so that the batch itself
    // is tested with exactly these items.
    v.confirmCollectorCleanup(PurgeMode::trash, {StagedItem(DiskNode::item(toolApp, "Tool.app").setIsDirectory(true), now),
                                                 StagedItem(DiskNode::item(otherApp, "Other.app").setIsDirectory(true), now)});
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !v.cleanupOperation().isRunning();
    }));
    EXPECT_EQ(reports.front(), (PurgeProgress{0, 0}));
    // The applications arrive in the order in which they were staged.
    EXPECT_EQ(uninstaller->calls, (std::vector<std::string>{toolApp, otherApp}));
    ASSERT_EQ(finished.size(), 1u);

    // A stop with applications: they stay, listed last, the uninstaller is
    // not asked.
    tree.write("one", "1");
    tree.write("two", "2");
    uninstaller->calls.clear();
    Gate gate(false);
    stepHook = [&](CleanupService::Step step, const DiskNode&) {
        // The gate is closed, so the first plain item waits here and the stop can be asked for at
        // a known moment.
        if (step == CleanupService::Step::readyToAct) gate.pass();
    };
    v.confirmCollectorCleanup(PurgeMode::permanent,
                              {StagedItem(DiskNode::item(toolApp, "Tool.app").setIsDirectory(true), now),
                               StagedItem(DiskNode::item(tree.path() + "/one", "one").setSize(1), now),
                               StagedItem(DiskNode::item(tree.path() + "/two", "two").setSize(1), now)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.arrivals() == 1; }, 30'000));
    // Asked for while "one" is held at the gate. That item is still finished, and the stop takes
    // effect before "two".
    v.cleanupOperation().requestCancellation();
    gate.open();
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !v.cleanupOperation().isRunning();
    }));
    const PurgeSummary stopped = *collector.lastPurgeSummary();
    EXPECT_TRUE(stopped.wasCancelled);
    EXPECT_EQ(stopped.successfulPaths, std::vector<std::string>{tree.path() + "/one"});
    // Tool.app was first in the input but comes last here: applications are handled after the
    // plain items, and a stopped batch doesn't reach them.
    EXPECT_EQ(stopped.remainingPaths, (std::vector<std::string>{tree.path() + "/two", toolApp}));
    EXPECT_TRUE(uninstaller->calls.empty());
    EXPECT_TRUE(exists(toolApp));
    // The big batch further down shall run without passing the gate.
    stepHook = nullptr;

    // A free-up request of applications and synthetic nodes lists and runs
    // nothing, and removes nothing. (The result alert goes first.)
    collector.setLastPurgeSummary(std::nullopt);
    const DiskNode synthetic(ExplorerViewModel::hiddenSpaceID, "::hidden", "/");
    model->setPendingFreeUp(FreeUpRequest(
        std::vector<DiskNode>{DiskNode::item(toolApp, "Tool.app").setIsDirectory(true), synthetic}));
    PurgeConfirmationSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->model().items().empty());
    EXPECT_FALSE(s->confirmButton()->isEnabled());
    // The sheet's list and the batch must agree about what can go, so the batch's own filter is
    // checked with the same nodes.
    EXPECT_TRUE(MainExplorerView::freeUpBatchNodes(model->pendingFreeUp()->nodes).empty());
    s->cancelButton()->click();
    EXPECT_TRUE(exists(toolApp));

    // 1,000 items: at most 52 reports, never falling, ending (n, n).
    reports.clear();
    std::vector<StagedItem> many;
    // A thousand files of one byte each, enough for a report per item to be far too many.
    for (int i = 0; i < 1000; ++i)
        many.emplace_back(DiskNode::item(tree.write("many/" + std::to_string(i), "x"), std::to_string(i)).setSize(1),
                          now);
    v.confirmCollectorCleanup(PurgeMode::permanent, many);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !v.cleanupOperation().isRunning();
    }));
    ASSERT_FALSE(reports.empty());
    // About one report for every twenty items at most, which keeps the main thread from being
    // flooded by a big batch.
    EXPECT_LE(reports.size(), 52u);
    // Starts at the second report to compare each with the one before it. Equal numbers are
    // allowed, falling ones aren't.
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].completed, reports[i - 1].completed);
    EXPECT_EQ(reports.back(), (PurgeProgress{1000, 1000}));
    EXPECT_EQ(collector.lastPurgeSummary()->successfulPaths.size(), 1000u);
}

// --- the cleanup review sheet ---------------------------------------------------------

StageReviewSheet* reviewSheetOf(MainExplorerView& v)
{
    // The review sheet if that is the dialog now shown. Another kind of dialog gives null, just as
    // none does.
    return qobject_cast<StageReviewSheet*>(v.presentedDialog());
}

// The list's row whose item has `path`, or -1.
int rowOf(StageReviewSheet& s, std::string_view path)
{
    // itemAt() can return null for a row, so it is tested before the path is compared.
    for (int row = 0; row < s.listModel()->rowCount(); ++row)
        if (const StageReview::Item* item = s.listModel()->itemAt(row); item && item->node.path() == path) return row;
    return -1;
}

TEST_F(WindowSheetsTest, AReviewBeforeAddingStagesExactlyTheTickedRows)
{
    MainExplorerView& v = open();
    // 600 personal files in Downloads (three pages with the odd name) and a
    // name that is not UTF-8.
    ReportBuilder report;
    std::vector<std::string> paths;
    for (int i = 0; i < 600; ++i) {
        char name[32];
        // Padded to three digits, which makes the names f000 to f599. The query "f00" further down
        // therefore finds exactly ten, f000 to f009.
        std::snprintf(name, sizeof name, "Downloads/f%03d.txt", i);
        tree.write(name, "x");
        paths.push_back(tree.path() + "/" + name);
    }
    // The byte 0xFF can't occur in UTF-8, though Linux allows it in a file name. Such a name must
    // go through the review without being changed.
    const std::string badName = std::string("bad") + '\xff' + ".txt";
    tree.write("Downloads/" + badName, "y");
    paths.push_back(tree.path() + "/Downloads/" + badName);
    // Each file counts one byte, so the texts below show the same number for items and bytes, as
    // in "Add 601 to Collector · 601 bytes".
    for (const std::string& path : paths) report.match(DevBloatFilter::downloads, brackwyn::testing::node(path, 1, false));
    // A precondition of the test: the category isn't one that counts as safe to reclaim, so
    // staging from it asks for a review.
    ASSERT_FALSE(cleanupMetadata(DevBloatFilter::downloads).isSafeReclaimable());
    model->setHighlightReport(report.build());
    model->requestStageReview({DevBloatFilter::downloads});
    // The stream waits for the main thread to take each page: no settling
    // of the pool until it has ended.
    ASSERT_TRUE(waitFor([&] {
        return model->pendingStageReviewFeed() && !model->pendingStageReviewFeed()->isPreparing();
    }));
    settleView();
    StageReviewSheet* s = reviewSheetOf(v);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->objectName(), "stageReview.sheet");
    EXPECT_EQ(s->objectName(), "stageReview.sheet");
    EXPECT_EQ(s->size(), SheetGrowth::opening(StageReviewSheet::designedSize, window->size()));
    EXPECT_EQ(model->pendingStageReviewFeed()->pages().size(), 3u);
    EXPECT_EQ(s->progressLabel()->text(), "601 items ready");
    EXPECT_EQ(s->confirmButton()->text(), "Add 601 to Collector · 601 bytes");
    // The review of a feed stays a placeholder: the list counts as
    // preparing, so the sheet keeps offering to continue in the background.
    EXPECT_TRUE(s->continueInBackgroundButton()->isVisible());
    EXPECT_EQ(s->confirmButton()->objectName(), "stageReview.confirm");
    // Clears all 601 ticks, so that the selections below can be counted from zero.
    s->deselectVisibleButton()->click();
    settleView();
    EXPECT_EQ(s->confirmButton()->text(), "Add Nothing");

    // The name that is not UTF-8 shows U+FFFD and is found by its folded
    // form; Space ticks it.
    QTest::keyClicks(s->searchField(), "bad");
    // Typing is followed by a short delay on the scheduler before the query runs, so time has to
    // be moved on by hand.
    scheduler.advance(200ms);
    // The query is matched off the main thread.
    waitFor([&] {
        settleView();
        return s->listModel()->rowCount() == 1;
    });
    ASSERT_EQ(s->listModel()->rowCount(), 1);
    EXPECT_TRUE(s->listModel()->index(0).data().toString().contains(QChar(0xFFFD)));
    // The list needs an active window and the focus, or the Space key below wouldn't reach it.
    s->activateWindow();
    s->list()->setFocus();
    s->list()->setCurrentIndex(s->listModel()->index(0));
    QTest::keyClick(s->list(), Qt::Key_Space);
    EXPECT_EQ(s->listModel()->index(0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    // One of 601, although the sheet was filtered in between: the ticks belong to the items and
    // not to the rows shown.
    EXPECT_EQ(s->summaryLabel()->text(), "1 selected · 1 byte");

    // Ten more by Select Visible over a query.
    s->searchField()->clear();
    QTest::keyClicks(s->searchField(), "f00");
    scheduler.advance(200ms);
    waitFor([&] {
        settleView();
        return s->listModel()->rowCount() == 10;
    });
    EXPECT_EQ(s->progressLabel()->text(), "601 items ready");  // the feed's line, even filtered
    ASSERT_EQ(s->listModel()->rowCount(), 10);
    s->selectVisibleButton()->click();
    settleView();
    // The ten rows now visible and the odd name ticked earlier, which this query hides: 10 + 1 =
    // 11.
    EXPECT_EQ(s->model().selectedItemCount(), 11);
    EXPECT_EQ(s->confirmButton()->text(), "Add 11 to Collector · 11 bytes");

    // Tab order: search → Filters → Select → Deselect → list → Cancel →
    // Continue in Background → confirm.
    s->searchField()->setFocus();
    std::vector<QWidget*> order;
    QWidget* focus = s->searchField();
    // Seven steps, one for each control after the search field.
    for (int i = 0; i < 7; ++i) {
        focus = focus->nextInFocusChain();
        // The focus chain holds all the window's widgets. The Tab key passes over those that are
        // hidden, disabled, take no Tab focus or hand their focus to another, so the walk skips
        // these too.
        while (focus && (!focus->isVisibleTo(s) || !focus->isEnabled() || !(focus->focusPolicy() & Qt::TabFocus) ||
                         focus->focusProxy()))
            focus = focus->nextInFocusChain();
        order.push_back(focus);
    }
    EXPECT_EQ(order, (std::vector<QWidget*>{s->filtersButton(), s->selectVisibleButton(), s->deselectVisibleButton(),
                                            s->list(), s->cancelButton(), s->continueInBackgroundButton(),
                                            s->confirmButton()}));

    // Return confirms: the review closes, the drawer shows and the
    // Collector stages exactly the ticked nodes, the odd name byte for byte.
    s->searchField()->setFocus();
    QTest::keyClick(s->searchField(), Qt::Key_Return);
    // Staging runs after the review has closed, so the Collector is waited for until it holds all
    // eleven.
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return collector.stagedItems().size() == 11;
    }));
    EXPECT_FALSE(model->pendingStageReview());
    EXPECT_TRUE(model->isCollectorVisible());
    EXPECT_EQ(reviewSheetOf(v), nullptr);
    std::set<std::string> staged;
    for (const StagedItem& item : collector.stagedItems()) staged.emplace(item.node.path());
    // The last path is the odd name, added after the 600 others.
    std::set<std::string> expected{paths.back()};
    for (int i = 0; i < 10; ++i) expected.insert(paths[static_cast<std::size_t>(i)]);
    // The paths are compared as raw bytes, so a name turned into Unicode and back on the way would
    // show up as a difference.
    EXPECT_EQ(staged, expected);
}

// Whole rows of `list` inside its viewport.
int rowsShown(const QListView* list)
{
    int shown = 0;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        // The rectangle is in the viewport's coordinates, so a row that is scrolled out or cut at
        // the edge isn't contained in it and doesn't count.
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        if (rect.isValid() && list->viewport()->rect().contains(rect)) ++shown;
    }
    return shown;
}

TEST_F(WindowSheetsTest, TheReviewAndConfirmationSheetsGrowWithTheWindowAndKeepTheirSize)
{
    // Kept sizes outlive a single sheet. One left over from another test would replace the opening
    // size that is checked here.
    SheetGrowth::forgetKeptSizes();
    MainExplorerView& v = open();
    window->resize(1920, 1200);
    settleView();
    // Thirty personal files: a review before adding them.
    ReportBuilder report;
    for (int i = 0; i < 30; ++i) {
        const std::string name = "Downloads/holiday-" + std::to_string(i) + ".jpg";
        tree.write(name, "x");
        report.match(DevBloatFilter::downloads, brackwyn::testing::node(tree.path() + "/" + name, 1, false));
    }
    model->setHighlightReport(report.build());
    // Asks for the review anew on each call, since a closed one is dropped. It returns once the
    // feed has ended and the list holds its rows.
    const auto review = [&] {
        model->requestStageReview({DevBloatFilter::downloads});
        // The stream waits for the main thread to take each page: no
        // settling of the pool until it has ended.
        EXPECT_TRUE(waitFor([&] {
            return model->pendingStageReviewFeed() && !model->pendingStageReviewFeed()->isPreparing();
        }));
        EXPECT_TRUE(waitFor([&] {
            settleView();
            // At least thirty and not exactly, as the list may hold rows besides the items.
            return reviewSheetOf(v) && reviewSheetOf(v)->listModel()->rowCount() >= 30;
        }));
        return reviewSheetOf(v);
    };
    StageReviewSheet* s = review();
    ASSERT_NE(s, nullptr);
    const QSize grown = s->size();
    // The opening size follows from the designed size and the window's, so the formula is checked
    // by its result in a window of 1920 by 1200.
    EXPECT_EQ(grown, SheetGrowth::opening(StageReviewSheet::designedSize, QSize(1920, 1200)));
    EXPECT_GT(grown.width(), StageReviewSheet::designedSize.width());
    EXPECT_GT(grown.height(), 1000);
    // Many more rows than the four a sheet of the designed size shows.
    EXPECT_GE(rowsShown(s->list()), 8);

    // Escape in the search field empties it first; the sheet and what was
    // unchecked stay.
    s->list()->setCurrentIndex(s->listModel()->index(0));
    // All ticks are removed first, so the check after Escape can tell a sheet that stayed from one
    // that was opened anew with its ticks.
    s->deselectVisibleButton()->click();
    settleView();
    s->activateWindow();
    s->searchField()->setFocus();
    QTest::keyClicks(s->searchField(), "holiday-1");
    // The field holds text, so this Escape is used up by the field and mustn't reach the sheet.
    QTest::keyClick(s->searchField(), Qt::Key_Escape);
    settleView();
    EXPECT_TRUE(s->searchField()->text().isEmpty());
    EXPECT_EQ(reviewSheetOf(v), s);
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(s->model().selectedItemCount(), 0);
    // In the empty field Escape closes the sheet, as everywhere.
    QTest::keyClick(s->searchField(), Qt::Key_Escape);
    settleView();
    EXPECT_EQ(reviewSheetOf(v), nullptr);

    // A size the person gives the sheet is the next one's.
    s = review();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size(), grown);
    // Stands for the person dragging the sheet's edge. The size is kept although the sheet is then
    // rejected and not confirmed.
    s->resize(900, 700);
    settleView();
    s->reject();
    settleView();
    EXPECT_EQ(reviewSheetOf(v), nullptr);
    s = review();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size(), QSize(900, 700));
    s->reject();
    settleView();

    // The confirmation sheet of the thirty items grows as well, as far as
    // its rows need, and shrinks with a smaller window.
    NodeActions actions = v.makeNodeActions();
    for (int i = 0; i < 30; ++i) {
        const std::string path = tree.path() + "/Downloads/holiday-" + std::to_string(i) + ".jpg";
        // The display name is what follows the last slash: ".../Downloads/holiday-3.jpg" gives
        // "holiday-3.jpg".
        actions.stage(DiskNode::item(path, path.substr(path.rfind('/') + 1)).setSize(1));
    }
    collector.setIsPurgeSheetPresented(true);
    PurgeConfirmationSheet* confirmation = sheet();
    ASSERT_NE(confirmation, nullptr);
    settleView();
    EXPECT_GT(confirmation->width(), PurgeConfirmationSheet::sheetWidth);
    // Four or five rows at the designed size; here as many as the window's
    // height leaves room for.
    EXPECT_GE(rowsShown(confirmation->findChild<QListView*>(QStringLiteral("purge.list"))), 20);
    // The window's full height less the margin above and below: thirty rows need more than that,
    // so the limit decides.
    EXPECT_EQ(confirmation->height(), 1200 - 2 * SheetGrowth::margin);
    // The sheet is open while the window shrinks, so it has to follow and not just open at the
    // right size.
    window->resize(960, 620);
    settleView();
    EXPECT_LE(confirmation->height(), 620 - 2 * SheetGrowth::margin);
    EXPECT_LE(confirmation->width(), 960 - 2 * SheetGrowth::margin);
    // It may become narrower, but not below the width it was designed with.
    EXPECT_GE(confirmation->width(), PurgeConfirmationSheet::sheetWidth);
}

TEST_F(WindowSheetsTest, AFreeUpReviewAsksAboutTierBAndHandsOnAfterItIsGone)
{
    MainExplorerView& v = open();
    tree.write("proj/node_modules/pkg/index.js", std::string(5000, 'j'));
    tree.write("Downloads/movie.mkv.part", std::string(3000, 'p'));
    const std::string safePath = tree.path() + "/proj/node_modules";
    const std::string partPath = tree.path() + "/Downloads/movie.mkv.part";
    ReportBuilder report;
    // Takes whichever category comes first among those safe to reclaim, so the test doesn't depend
    // on a certain one.
    const DevBloatFilter safeCategory = categoriesWhere(true).front();
    DiskNode safeNode = brackwyn::testing::node(safePath, 5000);
    safeNode.setSizeIsKnown(true);
    report.match(safeCategory, safeNode).safe(safeCategory, safeNode);
    DiskNode part = brackwyn::testing::node(partPath, 3000, false);
    part.setSizeIsKnown(true);
    FreeUpCandidate tierB{part, DevBloatFilter::downloads, cleanupMetadata(DevBloatFilter::downloads)};
    // The category's own metadata is overwritten so that the item is Tier B for certain. With a
    // minimum age of 0 days the file just written isn't too young to be offered.
    tierB.metadata.tier = CleanupTier::b;
    tierB.metadata.confidence = CleanupConfidence::medium;
    tierB.metadata.minimumAgeDays = 0;
    // The item is entered as a candidate, in the Tier B list and as a match, because the report
    // keeps the three apart.
    report.candidates.push_back(tierB);
    report.tierB.push_back(tierB);
    report.match(DevBloatFilter::downloads, part);
    model->setHighlightReport(report.build());

    model->prepareFreeUpSpace();
    ASSERT_TRUE(waitFor([&] {
        // The review is prepared in steps. It's ready when it is there, isn't preparing, and the
        // model's own flag has gone down.
        settleView();
        return model->pendingStageReview() && !model->pendingStageReview()->isPreparing() &&
               !model->isPreparingFreeUpSpace();
    }));
    StageReviewSheet* s = reviewSheetOf(v);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->objectName(), "freeUp.sheet");
    ASSERT_EQ(s->model().review().items().size(), 2u);
    EXPECT_FALSE(s->header()->findChild<QWidget*>("freeUp.purgeableNote"));  // 0 purgeable bytes on Linux
    EXPECT_TRUE(s->header()->findChild<QWidget*>("freeUp.tierSummary"));
    // Two items, one ticked: the safe one. Tier B has to be chosen by the person.
    EXPECT_EQ(s->model().selectedItemCount(), 1);
    const int row = rowOf(*s, partPath);
    ASSERT_GE(row, 0);
    // Ticks the Tier B row as a click on its box would, which is what brings up the question on
    // Continue.
    s->listModel()->setData(s->listModel()->index(row), Qt::Checked, Qt::CheckStateRole);
    // 5,000 and 3,000 bytes make 8,000, shown as 8 KB in decimal units.
    EXPECT_EQ(s->confirmButton()->text(), "Continue · 2 items · 8 KB");

    // Keep Reviewing: the sheet stays, nothing is handed on.
    s->confirmButton()->click();
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return s->tierBAlert() != nullptr;
    }));
    QMessageBox* alert = s->tierBAlert();
    EXPECT_EQ(alert->text(), "Include Tier B Items?");
    EXPECT_TRUE(alert->informativeText().startsWith("You selected 1 Tier B item (3 KB). "));
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    for (QAbstractButton* button : alert->buttons())
        if (button->text() == "Keep Reviewing") button->click();
    settleView();
    EXPECT_EQ(reviewSheetOf(v), s);
    EXPECT_FALSE(model->pendingFreeUp());
    // After Keep Reviewing the button has to work again, as the second round below relies on it.
    EXPECT_TRUE(s->confirmButton()->isEnabled());

    // Include: the review goes, then the cleanup confirmation shows both.
    s->confirmButton()->click();
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return s->tierBAlert() != nullptr;
    }));
    // A single "&" in a Qt button's text marks a shortcut, so a visible one is written twice, and
    // text() returns it that way.
    for (QAbstractButton* button : s->tierBAlert()->buttons())
        if (button->text() == "Include Tier B && Continue") button->click();
    PurgeConfirmationSheet* purge = sheet();
    ASSERT_NE(purge, nullptr);
    // The review has been dropped before the confirmation shows, so the two sheets don't overlap.
    EXPECT_FALSE(model->pendingStageReview());
    ASSERT_TRUE(model->pendingFreeUp());
    EXPECT_EQ(model->pendingFreeUp()->nodes.size(), 2u);
}

// Free Up Space opens with the keyboard on its items; Return there runs
// Continue, the button drawn as the default. On Cancel, Return cancels:
// Return runs the focused button or the default one, never another.
TEST_F(WindowSheetsTest, FreeUpOpensOnItsItemsAndReturnRunsTheButtonShown)
{
    MainExplorerView& v = open();
    tree.write("proj/node_modules/pkg/index.js", std::string(5000, 'j'));
    const std::string safePath = tree.path() + "/proj/node_modules";
    ReportBuilder report;
    const DevBloatFilter safeCategory = categoriesWhere(true).front();
    DiskNode safeNode = brackwyn::testing::node(safePath, 5000);
    safeNode.setSizeIsKnown(true);
    report.match(safeCategory, safeNode).safe(safeCategory, safeNode);
    model->setHighlightReport(report.build());
    // Prepares the free-up review and makes its sheet the active window, without which focus and
    // default button wouldn't be as the person finds them. Null means that no sheet came.
    const auto present = [&]() -> StageReviewSheet* {
        model->prepareFreeUpSpace();
        EXPECT_TRUE(waitFor([&] {
            settleView();
            return model->pendingStageReview() && !model->pendingStageReview()->isPreparing() &&
                   !model->isPreparingFreeUpSpace() && reviewSheetOf(v);
        }));
        StageReviewSheet* s = reviewSheetOf(v);
        if (!s) return nullptr;
        QApplication::setActiveWindow(s);
        EXPECT_TRUE(QTest::qWaitForWindowActive(s));
        settleView();
        return s;
    };
    StageReviewSheet* s = present();
    ASSERT_NE(s, nullptr);
    // Asked right after opening: no key has been pressed and no widget chosen by the test.
    EXPECT_EQ(QApplication::focusWidget(), s->list());
    EXPECT_TRUE(s->confirmButton()->isDefault());
    // Assistive technology must not be told that Cancel has the focus when the list has it.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(s->cancelButton())->state().focused);
    QTest::keyClick(s->list(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return model->pendingFreeUp().has_value();
    })) << "Return on the items did not run Continue";
    EXPECT_FALSE(model->pendingStageReview());
    // Drops the request made by the first round, so that the final check sees what the second one
    // does.
    model->setPendingFreeUp(std::nullopt);
    settleView();

    s = present();
    ASSERT_NE(s, nullptr);
    // The focus moves as by the Tab key, and with it the default button should move to Cancel.
    s->cancelButton()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(s->cancelButton()->isDefault()) << "the focused Cancel is not drawn as what Return runs";
    QTest::keyClick(s->cancelButton(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !model->pendingStageReview();
    }));
    // The review has closed in both rounds, so this is what tells cancelling from continuing.
    EXPECT_FALSE(model->pendingFreeUp()) << "Return on Cancel ran Continue";
}

TEST_F(WindowSheetsTest, AMinimizedReviewKeepsFillingAndComesBackWithItsTotals)
{
    MainExplorerView& v = open();
    auto feed = std::make_shared<StageReviewFeed>(QUuid::createUuid());
    // The placeholder carries the feed's id, which ties the empty review to the pages that arrive
    // later.
    model->setPendingStageReview(StageReview::placeholder(feed->id(), StageReview::ReviewBeforeStaging{}));
    model->setPendingStageReviewFeed(feed);
    model->setIsStageReviewPresented(true);
    settleView();
    StageReviewSheet* s = reviewSheetOf(v);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->stateView() && s->stateView()->objectName() == "stageReview.preparing");
    // Builds `count` ticked items of 10 bytes, numbered from `start`, so that two pages don't
    // share a path.
    const auto page = [](int start, int count) {
        StageReviewFeed::Page items;
        for (int i = start; i < start + count; ++i)
            items.emplace_back(brackwyn::testing::node("/m/i" + std::to_string(i), 10, false), DevBloatFilter::downloads,
                               std::nullopt, true);
        return items;
    };
    auto items = page(0, 256);
    feed->appendPage(items, StageReviewPageSummary(items));
    settleView();
    EXPECT_EQ(s->stateView(), nullptr);
    EXPECT_EQ(s->progressLabel()->text(), "256 prepared · Loading more…");
    // While pages still arrive, choosing is locked: search, selection, the rows and the confirm
    // button stay disabled, as a choice made now would miss what is still to come.
    EXPECT_FALSE(s->searchField()->isEnabled());
    EXPECT_FALSE(s->selectVisibleButton()->isEnabled());
    EXPECT_FALSE(s->confirmButton()->isEnabled());
    EXPECT_FALSE(s->listModel()->flags(s->listModel()->index(0)) & Qt::ItemIsEnabled);
    ASSERT_TRUE(s->continueInBackgroundButton()->isVisible());
    s->continueInBackgroundButton()->click();
    settleView();
    EXPECT_EQ(reviewSheetOf(v), nullptr);
    EXPECT_TRUE(model->isStageReviewMinimized());
    items = page(256, 100);
    // Added while no sheet is shown, so the feed has to keep it by itself for the sheet that is
    // restored.
    feed->appendPage(items, StageReviewPageSummary(items));
    feed->finishPreparing();

    model->restoreMinimizedReview();
    settleView();
    s = reviewSheetOf(v);
    ASSERT_NE(s, nullptr);
    // Both pages, 256 + 100, are there and ticked, though the second arrived while the review was
    // minimized.
    EXPECT_EQ(s->model().selectedItemCount(), 356);
    EXPECT_EQ(s->progressLabel()->text(), "356 items ready");
    EXPECT_EQ(s->cancelButton()->text(), "Cancel");

    // A query of 10,000 "*[(" is only text: nothing matches, and the
    // no-match view shows it as written.
    QString query;
    // 3,334 times three characters makes 10,002. Read as a pattern, the brackets would be left
    // open.
    for (int i = 0; i < 3334; ++i) query += "*[(";
    s->searchField()->setText(query);
    scheduler.advance(200ms);
    settleView();
    ASSERT_NE(s->noMatchView(), nullptr);
    // Plain text keeps Qt from reading a query as markup and showing something other than what was
    // typed.
    EXPECT_EQ(s->noMatchView()->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(s->noMatchView()->titleLabel()->text().contains(query.left(30)));
    EXPECT_EQ(s->noMatchView()->actionButton(), nullptr);  // no filter set: no Reset Filters

    // A bulk selection under way when the review closes applies nothing.
    s->searchField()->clear();
    settleView();
    s->selectVisibleButton()->click();
    // Closed right after the click with no settling between, so the selection may still be on its
    // way when its sheet goes.
    model->closeStageReview();
    settleView();
    EXPECT_EQ(reviewSheetOf(v), nullptr);
    EXPECT_TRUE(collector.stagedItems().empty());
}

}  // namespace
