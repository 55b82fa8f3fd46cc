// The Trash sheet offscreen over its model: each phase, the header and
// summary texts, rows toggled by click and Space, "Select All", the
// confirmation and its keys, the delete button while deleting, the outcome
// and problem lines, and closing.

#include "../../screens/trash/TrashTestSupport.h"

#include "platform/FileUri.h"
#include "support/FakePrograms.h"
#include "support/OpeningDesktop.h"
#include "support/TempDir.h"
#include "ui/kit/ActivitySpinner.h"
#include "ui/kit/ContentUnavailableView.h"
#include "ui/sidebar/TrashSheet.h"

#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>

namespace brackwyn {
namespace {

using namespace std::chrono_literals;

// Fixed clock handed to the sheet through its environment, so date texts don't depend on the day
// the tests run. An item trashed at kNow - 30h reads "Trashed yesterday".
const Date kNow{std::chrono::seconds(1'700'000'000)};

// Paths run from /t/item0 to /t/item(count - 1), so they are distinct and a test can deselect
// exactly one by its url. Every item gets the same size, which keeps totals easy to work out.
std::vector<TrashItem> numbered(int count, std::int64_t size)
{
    std::vector<TrashItem> items;
    for (int i = 0; i < count; ++i) items.push_back(item("/t/item" + std::to_string(i), size));
    return items;
}

class TrashSheetTest : public ::testing::Test {
protected:
    // The order matters. The sheet goes first, then the pool's running work ends while the service
    // and the counters it may touch still exist, and only then are the leftover objects freed.
    ~TrashSheetTest() override
    {
        sheet.reset();
        pool.waitForDone();
        // No event loop runs after a test, so objects waiting on deleteLater() would stay alive. A
        // null receiver delivers the pending deletions for all objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Queues the listing before the sheet exists, because show() returns only once loading has
    // ended. Each call replaces the fixture's sheet, so a reference returned by an earlier call
    // dangles; tests that present twice go on through the sheet member.
    TrashSheet& present(std::vector<TrashItem> items)
    {
        service->queueListing([items] { return items; });
        return show();
    }
    // Builds a new model and sheet over whatever listing was queued, then runs the event loop
    // until the load is over. The model is passed as a raw pointer and the fixture keeps no hold
    // on it.
    TrashSheet& show()
    {
        auto* model = new TrashViewModel(
            service, authorize.function(),
            [this](std::vector<std::string> paths) { deleted.push_back(std::move(paths)); },
            TrashViewModel::Environment{&pool});
        TrashSheet::Environment environment;
        // The member is read here, so a test that wants another reveal function must assign it
        // before calling present() or show().
        environment.revealTrash = revealTrash;
        environment.now = [] { return kNow; };
        environment.iconName = [](const TrashItem&) { return std::string("text-x-generic"); };
        sheet = std::make_unique<TrashSheet>(model, [this] { ++closes; }, environment);
        sheet->show();
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning a reference can't do.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isLoadRunning(); }, 10000));
        return *sheet;
    }
    // Waits until the model is no longer deleting. A failed ASSERT here leaves only this helper;
    // the calling test carries on.
    void settleDeletion()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isDeleting(); }, 10000));
    }
    // The rectangle is in viewport coordinates, so clicks aimed with it have to be sent to the
    // list's viewport, not to the list.
    QRect rowRect(int row) const
    {
        return sheet->list()->visualRect(sheet->list()->model()->index(row, 0));
    }

    std::shared_ptr<ScriptedTrash> service = std::make_shared<ScriptedTrash>();
    ScriptedAuthorize authorize;
    QThreadPool pool;
    std::unique_ptr<TrashSheet> sheet;
    // One entry per report from the model, each holding the paths of that deletion. Its size
    // therefore tells how many deletions were reported.
    std::vector<std::vector<std::string>> deleted;
    // The sheet calls it on a worker.
    std::atomic<int> reveals = 0;
    std::function<FileOpeningOutcome()> revealTrash = [this] {
        ++reveals;
        return FileOpeningOutcome::opened();
    };
    int closes = 0;
};

TEST_F(TrashSheetTest, EachPhaseHasItsPage)
{
    // Loading first, until the listing answers.
    testing::Gate gate(false);
    // The gate starts closed and holds the listing back, so the loading page can be observed for
    // as long as needed before gate.open() lets the answer through.
    service->queueListing([] { return std::vector<TrashItem>{}; }, &gate);
    auto* model = new TrashViewModel(service, authorize.function(), {}, TrashViewModel::Environment{&pool});
    // Built by hand instead of through show(), which waits for the load to end and would time out
    // against the closed gate.
    sheet = std::make_unique<TrashSheet>(model, [] {});
    sheet->show();
    EXPECT_EQ(sheet->page(), TrashSheet::Page::loading);
    EXPECT_FALSE(sheet->countLabel()->isVisible());
    EXPECT_FALSE(sheet->deleteButton()->isEnabled());
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->page() == TrashSheet::Page::empty; }, 10000));
    EXPECT_EQ(sheet->unavailableView()->titleLabel()->text(), "The Trash Is Empty");
    EXPECT_EQ(sheet->unavailableView()->descriptionLabel()->text(), "Nothing to delete.");
    EXPECT_FALSE(sheet->countLabel()->isVisible());
    EXPECT_GE(sheet->phaseArea()->height(), TrashSheet::phaseMinimumHeight);
    EXPECT_LE(sheet->phaseArea()->height(), TrashSheet::phaseMaximumHeight);
    EXPECT_EQ(sheet->width(), TrashSheet::sheetWidth);

    // One way for the listing to fail and what the sheet must show for it. An unreadable Trash
    // passes its own message on as the description; missing access has a fixed sentence.
    struct Row {
        std::function<std::expected<std::vector<TrashItem>, TrashListError>()> listing;
        TrashSheet::Page page;
        QString title;
        QString description;
        std::string symbol;
    };
    const Row rows[] = {
        {[] { return std::unexpected(TrashListError::unreadable("The Trash isn't a folder.")); },
         TrashSheet::Page::failed, "The Trash Couldn't Be Read", "The Trash isn't a folder.", "exclamationmark.triangle"},
        {[] { return std::unexpected(TrashListError::needsFullDiskAccess()); },
         TrashSheet::Page::needsFullDiskAccess, "Brackwyn Can't See the Trash",
         "Brackwyn isn't allowed to read the Trash folder. Check its permissions, or open it in Files.", "lock.shield"},
    };
    for (const Row& row : rows) {
        service->queueListing(row.listing);
        show();
        EXPECT_EQ(sheet->page(), row.page);
        ContentUnavailableView* view = sheet->unavailableView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->titleLabel()->text(), row.title);
        EXPECT_EQ(view->descriptionLabel()->text(), row.description);
        EXPECT_EQ(view->symbol(), row.symbol);
        EXPECT_EQ(view->actionButton(), nullptr);
        EXPECT_FALSE(sheet->countLabel()->isVisible());
        EXPECT_FALSE(sheet->deleteButton()->isEnabled());
        // "Show in Files" works in every phase.
        sheet->revealButton()->click();
        // The button comes back once the reveal has finished. Waiting for that keeps the next
        // round from replacing the sheet in the middle of a reveal, and makes the count after the
        // loop reliable.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->revealButton()->isEnabled(); }, 10000));
    }
    // One reveal per table row; the hand-built sheet at the top was not clicked.
    EXPECT_EQ(reveals, 2);
    EXPECT_EQ(sheet->revealButton()->text(), "Show in Files");
}

// "Show in Files" on a computer without a file manager: no Trash on the
// bus, and the desktop's opener (a stand-in on PATH) finds nothing to open
// the Trash or its folder with. The sheet says so under its lines; a
// later press that shows the Trash takes the sentence away.
TEST_F(TrashSheetTest, ShowInFilesSaysWhyNothingWasShown)
{
    testing::OpeningDesktop desktop;
    testing::FakePrograms programs;
    const std::string gio = programs.add("gio", 2);
    const FileOpeningEnvironment opening = desktop.environment();
    const std::string files = desktop.dir.mkdir("home/ann/.local/share/Trash/files");
    // Assigned before present() so the sheet picks it up. It captures copies because the sheet
    // calls it on a worker thread.
    revealTrash = [opening, files] { return FileOpeningService::revealTrash(files, opening); };

    present({item("/t/a", 10)});
    EXPECT_FALSE(sheet->revealProblemRow()->isVisible());
    sheet->revealButton()->click();
    EXPECT_FALSE(sheet->revealButton()->isEnabled()) << "one reveal at a time";
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->revealProblemRow()->isVisible(); }, 10000));
    EXPECT_EQ(sheet->revealProblemLabel()->text(),
              "No file manager is set up on this computer to show folders. Install one, then try again.");
    EXPECT_TRUE(sheet->revealButton()->isEnabled());
    EXPECT_EQ(programs.waitForRun("gio"), (std::vector<std::string>{gio, "open", platform::FileUri::fromPath(files)}));

    programs.add("gio");
    sheet->revealButton()->click();
    // Checked right after the click, with no event loop in between: the press itself clears the
    // old sentence, before the new outcome is known.
    EXPECT_FALSE(sheet->revealProblemRow()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->revealButton()->isEnabled(); }, 10000));
    EXPECT_FALSE(sheet->revealProblemRow()->isVisible());
    EXPECT_EQ(programs.waitForRun("gio"), (std::vector<std::string>{gio, "open", "trash:///"}));
}

TEST_F(TrashSheetTest, HeaderSummaryAndConfirmationTexts)
{
    // Items start out selected, so header and summary agree. Sizes use decimal units: 120'000
    // bytes read as 120 KB.
    TrashSheet& s = present({item("/t/a", 120'000)});
    EXPECT_EQ(s.page(), TrashSheet::Page::list);
    EXPECT_TRUE(s.countLabel()->isVisible());
    EXPECT_EQ(s.countLabel()->text(), QString::fromUtf8("1 item \u00B7 120 KB"));
    EXPECT_EQ(s.summaryLabel()->text(), QString::fromUtf8("1 selected \u00B7 120 KB"));
    // With everything selected the question is about emptying the Trash; with only a part
    // selected, as further down, it names the number of items.
    EXPECT_EQ(TrashSheet::confirmationTitle(s.model()), "Empty the Trash?");
    EXPECT_EQ(TrashSheet::confirmationMessage(s.model()), "120 KB will be freed. This can't be undone.");

    // Thousands are grouped; one left out names the count.
    std::vector<TrashItem> many = numbered(1205, 1'000'000);
    // 1205 items of 1'000'000 bytes make 1.205 GB, shown as 1.2 GB. Without one item it is 1.204
    // GB, which rounds to the same text, so only the count changes. From here on s refers to a
    // destroyed sheet.
    present(many);
    EXPECT_EQ(sheet->countLabel()->text(), QString::fromUtf8("1,205 items \u00B7 1.2 GB"));
    sheet->model().setSelected(many.back().url, false);
    EXPECT_EQ(sheet->summaryLabel()->text(), QString::fromUtf8("1,204 selected \u00B7 1.2 GB"));
    EXPECT_EQ(TrashSheet::confirmationTitle(sheet->model()), "Permanently delete 1,204 items?");
    EXPECT_FALSE(sheet->selectAllBox()->isChecked());

    // Two items with one chosen.
    present({item("/t/a", 5'000), item("/t/b", std::nullopt)});
    sheet->model().setSelected("/t/b", false);
    EXPECT_EQ(TrashSheet::confirmationTitle(sheet->model()), "Permanently delete 1 item?");
    // The item left out is the one of unknown size, so the confirmation can give an exact figure,
    // while the header still counts both items and says "At least".
    EXPECT_EQ(TrashSheet::confirmationMessage(sheet->model()), "5 KB will be freed. This can't be undone.");
    EXPECT_EQ(sheet->countLabel()->text(),
              QString::fromUtf8("2 items \u00B7 At least 5 KB; some sizes are unknown"));
    sheet->model().setSelected("/t/a", false);
    EXPECT_EQ(sheet->summaryLabel()->text(), QString::fromUtf8("0 selected \u00B7 0 bytes"));
    EXPECT_FALSE(sheet->deleteButton()->isEnabled());
}

TEST_F(TrashSheetTest, RowsToggleByClickAndSpaceAndSelectAllFollowsTheModel)
{
    TrashItem dated = item("/t/a", 120'000);
    dated.dateTrashed = kNow - 30h;
    const std::string longName(300, 'x');
    TrashItem named = item("/t/" + longName + ".txt", std::nullopt);
    TrashSheet& s = present({dated, named});
    QAbstractItemModel* rows = s.list()->model();
    EXPECT_EQ(rows->index(0, 0).data(TrashItemListModel::dateTextRole).toString(), "Trashed yesterday");
    EXPECT_EQ(rows->index(1, 0).data(TrashItemListModel::dateTextRole).toString(), "");
    EXPECT_EQ(rows->index(1, 0).data(TrashItemListModel::sizeTextRole).toString(), QString::fromUtf8("\u2014"));
    // Heard by its name, date and size alone: no identifier as its description.
    EXPECT_EQ(rows->index(0, 0).data(Qt::AccessibleDescriptionRole).toString(), "");
    // A long name stays on one line of a fixed row, shortened in the middle.
    EXPECT_EQ(rowRect(1).height(), TrashItemDelegate::rowHeight);
    const QString shown = TrashItemDelegate::shownName(rows->index(1, 0).data().toString(), 200);
    EXPECT_TRUE(shown.startsWith("xxx"));
    EXPECT_TRUE(shown.endsWith(".txt"));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));

    // A click on an empty part of the row toggles it.
    const QRect first = rowRect(0);
    QTest::mouseClick(s.list()->viewport(), Qt::LeftButton, {}, QPoint(first.center().x(), first.center().y()));
    EXPECT_FALSE(s.model().isSelected("/t/a"));
    EXPECT_FALSE(s.selectAllBox()->isChecked());
    // The row left selected has no known size. With nothing to add up, the text says so instead of
    // giving an "At least" figure.
    EXPECT_EQ(s.summaryLabel()->text(), QString::fromUtf8("1 selected \u00B7 Some selected sizes are unknown"));
    EXPECT_FALSE(rows->index(0, 0).data(TrashItemListModel::selectedRole).toBool());

    // Space toggles the current row.
    s.list()->setFocus();
    // Space acts on the current row, so one has to be set first. The click above already
    // deselected row 0, so deselecting row 1 empties the selection.
    s.list()->setCurrentIndex(rows->index(1, 0));
    QTest::keyClick(s.list(), Qt::Key_Space);
    EXPECT_TRUE(s.model().selection().empty());
    EXPECT_FALSE(s.deleteButton()->isEnabled());
    QTest::keyClick(s.list(), Qt::Key_Space);
    EXPECT_TRUE(s.model().isSelected(named.url));

    // "Select All": all, then none; the box shows what the model holds.
    s.selectAllBox()->click();
    // Only one of the two rows was selected before this click, so a click on a partial selection
    // selects everything rather than clearing it.
    EXPECT_TRUE(s.model().allSelected());
    EXPECT_TRUE(s.selectAllBox()->isChecked());
    s.selectAllBox()->click();
    EXPECT_TRUE(s.model().selection().empty());
    EXPECT_FALSE(s.selectAllBox()->isChecked());
    EXPECT_EQ(s.selectAllBox()->objectName(), "trash.selectAll");

    // The keyboard reaches every control in reading order, the list
    // included: Select All, the list, Show in Files, Done, Delete.
    s.selectAllBox()->click();
    // The walk below skips disabled widgets, so the delete button must be enabled to be found.
    // That is why everything was selected again.
    ASSERT_TRUE(s.deleteButton()->isEnabled());
    s.selectAllBox()->setFocus();
    std::vector<QWidget*> order;
    QWidget* focus = s.selectAllBox();
    for (int i = 0; i < 4; ++i) {
        focus = focus->nextInFocusChain();
        // The chain also holds widgets that Tab would not stop at: hidden or disabled ones, those
        // without Tab focus, and those that pass focus on to a proxy. They are skipped so that
        // each of the four steps lands on a real stop.
        while (focus && (!focus->isVisibleTo(&s) || !focus->isEnabled() || !(focus->focusPolicy() & Qt::TabFocus) ||
                         focus->focusProxy()))
            focus = focus->nextInFocusChain();
        order.push_back(focus);
    }
    EXPECT_EQ(order, (std::vector<QWidget*>{s.list(), s.revealButton(), s.doneButton(), s.deleteButton()}));
}

TEST_F(TrashSheetTest, ConfirmDeleteAndReport)
{
    TrashSheet& s = present({item("/t/a", 5'000), item("/t/b", 7'000)});
    // The scripted result names both paths and 12'000 bytes freed, which the outcome line later
    // turns into "Deleted 2 items, freeing 12 KB."
    service->setDeletion({{"/t/a", "/t/b"}, 12'000, {}});
    ASSERT_TRUE(s.deleteButton()->isEnabled());
    EXPECT_EQ(s.deleteButton()->text(), QString::fromUtf8("Delete Permanently\u2026"));

    // Escape and Return answer "Cancel".
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        s.deleteButton()->click();
        QMessageBox* box = s.confirmation();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Empty the Trash?");
        EXPECT_EQ(box->informativeText(), "12 KB will be freed. This can't be undone.");
        EXPECT_TRUE(box->windowModality() == Qt::WindowModal);
        QTest::keyClick(box, key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !s.confirmation(); }, 5000));
        // Authorization is requested only after the confirmation is accepted, so a cancelled box
        // leaves no request behind.
        EXPECT_TRUE(authorize.reasons.empty());
    }

    // A refusal first: the problem line alone.
    s.deleteButton()->click();
    QPushButton* destroy = nullptr;
    for (QAbstractButton* b : s.confirmation()->buttons())
        if (b->text() == "Delete Permanently") destroy = qobject_cast<QPushButton*>(b);
    ASSERT_NE(destroy, nullptr);
    EXPECT_FALSE(destroy->isDefault());
    destroy->click();
    // The request stays open until authorize.answer() is called, which lets the checks below look
    // at the sheet in its deleting state: spinner instead of button text, Done still usable.
    ASSERT_EQ(authorize.reasons.size(), 1u);
    EXPECT_FALSE(s.deleteButton()->isEnabled());
    EXPECT_TRUE(s.deleteSpinner()->isVisibleTo(&s));
    EXPECT_TRUE(s.deleteButton()->text().isEmpty());
    EXPECT_TRUE(s.doneButton()->isEnabled());
    authorize.answer(AuthorizationResult::denied());
    EXPECT_TRUE(s.problemRow()->isVisibleTo(&s));
    EXPECT_FALSE(s.outcomeRow()->isVisibleTo(&s));
    EXPECT_EQ(s.problemLabel()->text(), "Authentication was cancelled. Nothing was deleted.");

    // Everything deleted: the empty page with the outcome under it.
    s.deleteButton()->click();
    s.confirmation()->buttons();
    for (QAbstractButton* b : s.confirmation()->buttons())
        if (b->text() == "Delete Permanently") b->click();
    authorize.answer(AuthorizationResult::authorized());
    settleDeletion();
    EXPECT_EQ(s.page(), TrashSheet::Page::empty);
    EXPECT_FALSE(s.countLabel()->isVisible());
    EXPECT_TRUE(s.outcomeRow()->isVisibleTo(&s));
    EXPECT_EQ(s.outcomeLabel()->text(), "Deleted 2 items, freeing 12 KB.");
    EXPECT_EQ(s.outcomeRow()->objectName(), "trash.outcome");
    EXPECT_FALSE(s.problemRow()->isVisibleTo(&s));
    EXPECT_FALSE(s.deleteSpinner()->isVisibleTo(&s));
    // The refused attempt reported nothing; the only entry comes from the deletion that went
    // through.
    EXPECT_EQ(deleted.size(), 1u);
}

TEST_F(TrashSheetTest, BothLinesInOrderAndEscapeCloses)
{
    TrashSheet& s = present({item("/t/a", 5'000), item("/t/b", 7'000)});
    service->setDeletion({{"/t/a"}, 5'000, {}});
    // Leaves only /t/a selected for the first deletion, so /t/b is still listed for the second
    // attempt.
    s.model().setSelected("/t/b", false);
    s.model().deleteSelected();
    authorize.answer(AuthorizationResult::authorized());
    settleDeletion();
    // Nothing is selected once /t/a is gone, so this selects the remaining /t/b. The second
    // attempt then fails at authorization, and the first one's outcome has to stay visible beside
    // the new problem.
    s.model().toggleSelectAll();
    s.model().deleteSelected();
    authorize.answer(AuthorizationResult::unavailable("No agent."));
    ASSERT_TRUE(s.outcomeRow()->isVisibleTo(&s));
    ASSERT_TRUE(s.problemRow()->isVisibleTo(&s));
    auto* stack = qobject_cast<QVBoxLayout*>(s.layout());
    // In a vertical layout a lower index sits higher up, so the outcome stands above the problem.
    EXPECT_LT(stack->indexOf(s.outcomeRow()), stack->indexOf(s.problemRow()));
    EXPECT_EQ(s.problemLabel()->text(), "No agent. Nothing was deleted.");

    QTest::keyClick(&s, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(s.isVisible());
}

TEST_F(TrashSheetTest, ClosingMidDeletionStillReports)
{
    present({item("/t/a", 5'000)});
    service->setDeletion({{"/t/a"}, 5'000, {}});
    // A QPointer becomes null when its object is destroyed, so the test can tell whether the model
    // is alive without owning it.
    QPointer<TrashViewModel> model(&sheet->model());
    sheet->model().deleteSelected();
    sheet->doneButton()->click();
    EXPECT_EQ(closes, 1);
    sheet.reset();
    // Delivers pending deletions now, so that a model scheduled for deletion along with the sheet
    // would already be gone at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(model);
    authorize.answer(AuthorizationResult::authorized());
    // The model outlives its sheet only as long as the deletion needs it. Once that is finished it
    // goes away by itself, and the report has reached the callback without a sheet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isNull(); }, 10000));
    EXPECT_EQ(deleted, std::vector<std::vector<std::string>>{{"/t/a"}});
}

}  // namespace
}  // namespace brackwyn
