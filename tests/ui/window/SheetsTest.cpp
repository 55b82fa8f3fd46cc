// The window's sheets on the offscreen platform: the presenter's queue and
// its two-way binding, the cleanup confirmation sheet in each of its
// phases, and the cleanup batch's progress model.

#include "collector/PurgeConfirmationSheetModel.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "removal/AccessPreflight.h"
#include "support/ScriptedAuthenticator.h"
#include "support/TempDir.h"
#include "ui/collector/PurgeConfirmationSheet.h"
#include "collector/CleanupProgressModel.h"
#include "ui/window/SheetPresenter.h"

#include <QAccessible>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

// Runs queued work until the fixtures are quiet. A single pass would not do, because a handler run
// in one round can post another event or start another pool job, which the next round then picks
// up. With no pool given, only the main thread's own events are drained.
void settle(QThreadPool* pool = nullptr)
{
    for (int i = 0; i < 4; ++i) {
        // The wait comes before delivery, so that whatever a finished job has posted is already in
        // the queue when the next two lines run.
        if (pool) pool->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// --- the presenter ---------------------------------------------------------------

class PresenterTest : public ::testing::Test {
protected:
    PresenterTest()
    {
        window.resize(600, 400);
        window.show();
    }

    // A slot over `flag`, its dialog a plain one named after it.
    SheetPresenter::SlotId add(const QString& name, bool& flag, bool withContent = true)
    {
        // The callbacks capture `flag` by reference, so the test's local variable has to be alive
        // whenever the presenter is updated or one of its sheets closes.
        SheetPresenter::Slot slot;
        slot.name = name;
        slot.isPresented = [&flag] { return flag; };
        if (withContent) slot.content = [](QWidget* parent) { return new QDialog(parent); };
        // This is the way back from the sheet to the value. Writing false here keeps the next
        // update() from presenting a sheet that the person has just closed.
        slot.clear = [&flag, this, name] {
            flag = false;
            events << name + ":clear";
        };
        // The log tells the two ways of closing apart: a close by the person gives answered, clear
        // and dismissed, while a value that turns false gives dismissed alone.
        slot.answered = [this, name](QDialog&, int) { events << name + ":answered"; };
        slot.onDismiss = [this, name] { events << name + ":dismissed"; };
        return presenter.add(std::move(slot));
    }
    // The content factory leaves its dialog unnamed, so the name read here is the one the
    // presenter put on it from the slot. An empty string means that no sheet is up.
    QString shown() const { return presenter.current() ? presenter.current()->objectName() : QString(); }

    // The window is declared before the presenter, which takes its address, so it is built first
    // and destroyed last.
    QWidget window;
    SheetPresenter presenter{&window};
    QStringList events;
};

TEST_F(PresenterTest, OneAtATimeInRequestOrderEachBoundBothWays)
{
    // Slot ids follow the order of the add() calls: a is 0, b is 1 and c is 2. The checks on
    // waiting() rely on these numbers.
    bool a = false, b = false, c = false;
    add("a", a);
    add("b", b);
    add("c", c, false);

    // B asked first, then A: B shows, A waits.
    b = true;
    // Each flag gets its own update(), since that is when the presenter reads the values. Setting
    // both before one call would leave it no request order to keep.
    presenter.update();
    a = true;
    presenter.update();
    EXPECT_EQ(shown(), "b");
    EXPECT_TRUE(presenter.current()->windowModality() == Qt::WindowModal);
    // Only slot 0, which is a, is listed: the sheet on screen does not count as waiting.
    EXPECT_EQ(presenter.waiting(), std::vector<SheetPresenter::SlotId>{0});

    // The person closes B (Escape): its value is cleared, its handler runs,
    // and A follows only on the next turn, once B is hidden.
    QTest::keyClick(presenter.current(), Qt::Key_Escape);
    // These checks run before settle(), so clearing the value and calling the handlers must happen
    // within the key press itself. Only the next sheet waits for the event loop.
    EXPECT_FALSE(b);
    EXPECT_EQ(events, (QStringList{"b:answered", "b:clear", "b:dismissed"}));
    EXPECT_EQ(presenter.current(), nullptr);
    settle();
    EXPECT_EQ(shown(), "a");

    // A value that goes away closes its sheet without the person's effects.
    events.clear();
    a = false;
    presenter.update();
    EXPECT_EQ(presenter.current(), nullptr);
    // Neither answered nor clear is logged, because the value was already false and nobody
    // answered the sheet.
    EXPECT_EQ(events, QStringList{"a:dismissed"});

    // A value without content waits unshown, and leaves the queue with its
    // value.
    c = true;
    presenter.update();
    settle();
    EXPECT_EQ(presenter.current(), nullptr);
    EXPECT_EQ(presenter.waiting(), std::vector<SheetPresenter::SlotId>{2});
    c = false;
    presenter.update();
    EXPECT_TRUE(presenter.waiting().empty());

    // The close button is a dismissal like Escape.
    events.clear();
    a = true;
    presenter.update();
    ASSERT_EQ(shown(), "a");
    presenter.current()->close();
    EXPECT_FALSE(a);
    EXPECT_EQ(events, (QStringList{"a:answered", "a:clear", "a:dismissed"}));
}

// --- the progress model ----------------------------------------------------------------

TEST(CleanupProgressModel, BatchesAreTaggedAndStaleOnesDropped)
{
    // begin() hands out a tag for its batch, and report() and finish() take effect only with the
    // tag of the batch now running. That is how calls from a replaced batch are told from current
    // ones.
    CleanupProgressModel model;
    QSignalSpy running(&model, &CleanupProgressModel::isRunningChanged);
    QSignalSpy progress(&model, &CleanupProgressModel::progressChanged);

    // Nothing runs: reports and stop requests change nothing.
    model.report(0, 1, 2);
    model.requestCancellation();
    EXPECT_FALSE(model.isRunning());
    EXPECT_FALSE(model.progress());
    EXPECT_FALSE(model.cancellationRequested());

    const auto first = model.begin();
    // The token is taken before the second begin() replaces the task. A stop token shares
    // ownership of its stop state, so it can still be asked after the task it came from is gone.
    const std::stop_token firstToken = model.task()->get_token();
    model.report(first, 1, 4);
    model.report(first, 1, 4);  // the same value: silent
    // Two equal reports of 1 of 4 give one signal, so listeners are not woken for a value they
    // already have.
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(model.progress(), (PurgeProgress{1, 4}));

    // A second batch stops the first; the first's late calls are dropped.
    const auto second = model.begin();
    EXPECT_TRUE(firstToken.stop_requested());
    EXPECT_NE(first, second);
    // The new batch starts with no progress instead of inheriting 1 of 4 from the first.
    EXPECT_FALSE(model.progress());
    model.report(first, 3, 4);
    model.finish(first);
    // The first batch's late finish() must not end the second, which would otherwise look finished
    // while it still works.
    EXPECT_TRUE(model.isRunning());
    EXPECT_FALSE(model.progress());

    // A stop is asked once.
    QSignalSpy asked(&model, &CleanupProgressModel::cancellationRequestedChanged);
    // The second batch has a task of its own, so its token has to be fetched anew; the first token
    // was already stopped by begin().
    const std::stop_token secondToken = model.task()->get_token();
    model.requestCancellation();
    model.requestCancellation();
    EXPECT_EQ(asked.count(), 1);
    EXPECT_TRUE(secondToken.stop_requested());

    model.finish(second);
    EXPECT_FALSE(model.isRunning());
    // Finishing also clears the stop request, so that it does not carry over to a later batch.
    EXPECT_FALSE(model.cancellationRequested());
    EXPECT_FALSE(model.task());
    EXPECT_EQ(running.count(), 2);  // on at the first begin, off at the last finish
    // A report that arrives after the finish is dropped.
    model.report(second, 4, 4);
    EXPECT_FALSE(model.progress());
}

// The handler may be called from any thread, but the model changes only on the main thread, once
// its event loop runs the posted reports.
TEST(CleanupProgressModel, ReportsFromAWorkerArriveInOrderAsPosts)
{
    CleanupProgressModel model;
    const auto batch = model.begin();
    std::vector<PurgeProgress> seen;
    // The connection is made after begin() and the batch is never finished here, so there is a
    // progress value to dereference at each signal. With no context object given, the lambda runs
    // on the emitting thread; a signal sent straight from the worker would fill `seen` before
    // settle().
    QObject::connect(&model, &CleanupProgressModel::progressChanged, [&] { seen.push_back(*model.progress()); });
    CleanupProgressModel::ProgressHandler handler = model.progressHandler(batch);
    std::thread worker([&] {
        for (int i = 0; i <= 3; ++i) handler(i, 3);
    });
    // Joining first means that all four calls have been made, so an empty `seen` shows that they
    // are queued and not just late. It also keeps the vector from being read while another thread
    // might write it.
    worker.join();
    EXPECT_TRUE(seen.empty());  // nothing before the main thread runs them
    settle();
    // All four values arrive, so queued reports are not merged into the latest one.
    EXPECT_EQ(seen, (std::vector<PurgeProgress>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
}

// --- the confirmation sheet ---------------------------------------------------------------

DiskNode fileNode(const std::string& path, std::int64_t size, bool folder = false)
{
    // The name is what follows the last slash: "/data/item0" gives "item0". For a path without a
    // slash, rfind() returns npos, adding 1 wraps to 0, and the whole path becomes the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    return DiskNode::item(path, name).setSize(size).setIsDirectory(folder);
}

// Puts a real model and sheet on top of a scripted authenticator and a manually driven clock, so
// each test decides when and how an authorization ends. The sheet's callbacks only record what
// they were called with; no cleanup runs, and a test that needs the cleaning phase sets it on the
// model itself.
class SheetTest : public ::testing::Test {
protected:
    SheetTest() : defaults(QString::fromStdString(temp.file("defaults.json"))) {}
    ~SheetTest() override
    {
        // The sheet goes first, while the pool, preflight and defaults it was given still exist.
        // Jobs still running are then waited for, and settle() delivers what they posted before
        // the members are destroyed.
        delete sheet;
        pool.waitForDone();
        settle();
    }

    // Overwrites the three callbacks in `inputs` but keeps a title that the test has set. The
    // `sheet` pointer is overwritten as well, so a test that opens a second sheet deletes the
    // first one beforehand.
    PurgeConfirmationSheet& open(PurgeConfirmationSheetModel::Inputs inputs)
    {
        if (inputs.title.empty()) inputs.title = "Review Cleanup";
        inputs.onConfirm = [this](PurgeMode mode, PurgeConfirmationSheetModel::Items items) {
            confirmed.push_back({mode, items.size()});
        };
        inputs.onCancel = [this] { ++cancelled; };
        inputs.onCancelCleanup = [this] { ++cancelledCleanup; };
        PurgeSheetEnvironment environment;
        environment.pool = &pool;
        // The sheet has no parent, so the fixture owns it and must delete it; the sheet in turn
        // takes ownership of the model.
        sheet = new PurgeConfirmationSheet(
            std::make_unique<PurgeConfirmationSheetModel>(std::move(inputs), preflight, defaults, environment));
        sheet->show();
        // Waiting on the pool lets the first measurement finish, so callers get a sheet that
        // already shows its total.
        settle(&pool);
        return *sheet;
    }
    // Builds n files with distinct paths, "/data/item0" upwards, of 1,000 bytes each. Sizes are
    // shown in decimal units, so n items read as n KB: three items give "3 KB".
    static PurgeConfirmationSheetModel::Inputs items(std::size_t n, CleanupOrigin context = CleanupOrigin::collector)
    {
        PurgeConfirmationSheetModel::Inputs inputs;
        inputs.context = context;
        for (std::size_t i = 0; i < n; ++i)
            inputs.items.emplace_back(fileNode("/data/item" + std::to_string(i), 1000), Date{});
        return inputs;
    }

    // The order of these members matters: `defaults` takes its file path from `temp`, and
    // `preflight` holds on to `authenticator` and `scheduler`, so each is declared after what it
    // needs.
    TempDir temp;
    platform::UserDefaults defaults;
    platform::ManualScheduler scheduler;
    ScriptedAuthenticator authenticator;
    AccessPreflight preflight{authenticator, scheduler};
    QThreadPool pool;
    PurgeConfirmationSheet* sheet = nullptr;
    std::vector<std::pair<PurgeMode, std::size_t>> confirmed;
    int cancelled = 0;
    int cancelledCleanup = 0;
};

// One sheet is led through its phases in turn, and later steps build on earlier ones: the item
// added while measuring is why the prompt says 4 KB and why four items are confirmed.
TEST_F(SheetTest, ThePhasesWithTheirTitlesEnablementAndKeys)
{
    PurgeConfirmationSheet& s = open(items(3));
    PurgeConfirmationSheetModel& m = s.model();
    EXPECT_EQ(s.objectName(), "purge.sheet");
    EXPECT_EQ(s.objectName(), "purge.sheet");
    EXPECT_EQ(s.titleLabel()->text(), "Review Cleanup");
    EXPECT_EQ(s.titleLabel()->textFormat(), Qt::PlainText);

    // ready
    EXPECT_EQ(s.summaryLabel()->text(), QString::fromUtf8("3 items \u00B7 3 KB"));
    EXPECT_EQ(s.confirmButton()->text(), "Authorize && Move to Trash");  // "&" is no mnemonic
    EXPECT_TRUE(s.confirmButton()->isEnabled());
    EXPECT_TRUE(s.confirmButton()->isDefault());
    EXPECT_EQ(s.cancelButton()->text(), "Cancel");
    EXPECT_EQ(s.headerSymbol(), "trash.circle.fill");
    EXPECT_FALSE(s.problemRow()->isVisibleTo(&s));
    EXPECT_FALSE(s.progressSection()->isVisibleTo(&s));

    // measuring: one more item shows "Calculating…" until measured
    PurgeConfirmationSheetModel::Items more = m.items();
    more.emplace_back(fileNode("/data/extra", 1000), Date{});
    m.setItems(more);
    // Read before settle(), since the measuring phase is over once the pool's result has been
    // delivered. The count changes at once; only the size has to wait.
    EXPECT_EQ(s.summaryLabel()->text(), QString::fromUtf8("4 items \u00B7 Calculating\u2026"));
    // Confirming is held back until the total is known, because the authorization prompt quotes
    // it.
    EXPECT_FALSE(s.confirmButton()->isEnabled());
    settle(&pool);
    EXPECT_EQ(s.summaryLabel()->text(), QString::fromUtf8("4 items \u00B7 4 KB"));

    // authorizing: the spinner in place of the confirm button, Cancel
    // works, the confirmed mode cannot be changed
    EXPECT_TRUE(s.modeControl()->isEnabled());
    // The key goes to the sheet and not to the button, so it works only through the dialog's
    // default button.
    QTest::keyClick(&s, Qt::Key_Return);
    // An ASSERT, because the next line indexes into the recorded reasons and must not run if no
    // request was made.
    ASSERT_EQ(authenticator.pending.size(), 1u);
    EXPECT_EQ(authenticator.reasons[0], "Authorize cleanup of 4 KB");
    EXPECT_TRUE(s.spinner()->isVisibleTo(&s));
    EXPECT_FALSE(s.confirmButton()->isVisibleTo(&s));
    EXPECT_TRUE(s.cancelButton()->isEnabled());
    EXPECT_FALSE(s.modeControl()->isEnabled());

    // refused: the orange line, the button back
    authenticator.answer(ScriptedAuthenticator::Outcome::refused);
    settle();
    EXPECT_TRUE(s.problemRow()->isVisibleTo(&s));
    EXPECT_EQ(s.problemLabel()->text(), "Authorization was cancelled or failed. Nothing was removed.");
    EXPECT_TRUE(s.confirmButton()->isVisibleTo(&s));
    EXPECT_TRUE(s.confirmButton()->isEnabled());
    // The next press hides the line while the prompt is up.
    s.confirmButton()->click();
    EXPECT_FALSE(s.problemRow()->isVisibleTo(&s));
    authenticator.answer(ScriptedAuthenticator::Outcome::authenticated);
    settle();
    ASSERT_EQ(confirmed.size(), 1u);
    // A single entry shows that the refused attempt confirmed nothing. It holds the mode and the
    // four items counted after the late addition.
    EXPECT_EQ(confirmed[0], (std::pair{PurgeMode::trash, std::size_t{4}}));

    // cleaning: progress, "Cancel Cleanup" without a key; Escape and the
    // close button do nothing
    m.setIsCleaning(true);
    EXPECT_TRUE(s.progressSection()->isVisibleTo(&s));
    EXPECT_EQ(s.progressSection()->accessibleName(), "Cleanup in progress");
    EXPECT_EQ(s.preparingLabel()->text(), QString::fromUtf8("Preparing cleanup\u2026"));
    EXPECT_EQ(s.progressBar()->maximum(), 0);  // indeterminate
    EXPECT_EQ(s.cancelButton()->text(), "Cancel Cleanup");
    EXPECT_EQ(s.confirmButton()->text(), QString::fromUtf8("Cleaning\u2026"));
    EXPECT_FALSE(s.confirmButton()->isEnabled());
    EXPECT_FALSE(s.confirmButton()->isDefault());
    // Escape and close() would normally dismiss a dialog. During a cleanup both are ignored, and
    // `cancelled` staying at 0 shows that the plain cancel callback is not reached either.
    QTest::keyClick(&s, Qt::Key_Escape);
    s.close();
    EXPECT_TRUE(s.isVisible());
    EXPECT_EQ(cancelled, 0);
    m.setCleanupProgress(PurgeProgress{1234, 5000});
    EXPECT_FALSE(s.preparingLabel()->isVisibleTo(&s));
    EXPECT_EQ(s.countLabel()->text(), QString::fromUtf8("Cleaning\u2026 1,234 of 5,000 items"));
    // 1234 of 5000 is 0.2468, or 246.8 thousandths, and the fraction is cut off, not rounded up to
    // 247.
    EXPECT_EQ(s.progressBar()->value(), 246);
    // A total of zero gives no fraction to show, so the sheet goes back to the preparing text as
    // if no progress had come.
    m.setCleanupProgress(PurgeProgress{0, 0});
    EXPECT_TRUE(s.preparingLabel()->isVisibleTo(&s));

    // stopping
    s.cancelButton()->click();
    // The click only asks, through the callback. The stopping texts follow from the model's flag,
    // which the test sets next in place of the batch's owner.
    EXPECT_EQ(cancelledCleanup, 1);
    m.setCancellationRequested(true);
    EXPECT_EQ(s.cancelButton()->text(), QString::fromUtf8("Stopping\u2026"));
    EXPECT_FALSE(s.cancelButton()->isEnabled());
    EXPECT_EQ(s.progressSection()->accessibleName(), "Stopping cleanup");
    EXPECT_EQ(s.stoppingLabel()->text(), "Stopping after the current item. Completed items stay moved or deleted; "
                                         "remaining items stay in place.");
}

// Each row pairs an origin with the two settings that can limit or choose the mode, and lists what
// the sheet must then show.
TEST_F(SheetTest, TheModeControlAndItsTexts)
{
    struct Row {
        CleanupOrigin context;
        bool allowsPermanent;
        bool prefersTrash;
        std::optional<QStringList> labels;  // none: no control
        QString explanation;
        bool hasReviewLine;
    };
    // The last two rows switch the Trash preference off and still expect a Trash explanation:
    // uninstalling keeps its own text, and where permanent deletion is not allowed the preference
    // cannot bring it in. Only the second row ends up with the deletion text.
    const Row rows[] = {
        {CleanupOrigin::collector, true, true, QStringList{"Move to Trash", "Direct Purge"},
         "Safely recoverable from the Trash", true},
        {CleanupOrigin::freeUpSpace, true, false, QStringList{"Move to Trash", "Direct Purge"},
         "Items are deleted immediately and can't be recovered from the Trash.", true},
        {CleanupOrigin::uninstall, true, false, QStringList{"Move to Trash", "Delete Immediately"},
         "Apps are moved to the Trash. You can put them back from the Trash until you empty it.", false},
        {CleanupOrigin::collector, false, false, std::nullopt, "Safely recoverable from the Trash", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.context));
        // Stored before open(), so that the preference is in place when the model is built.
        defaults.setBool(PurgeConfirmationSheetModel::alwaysPreferTrashKey, row.prefersTrash);
        PurgeConfirmationSheetModel::Inputs inputs = items(1, row.context);
        inputs.allowsPermanentDeletion = row.allowsPermanent;
        inputs.note = row.context == CleanupOrigin::uninstall ? std::optional<std::string>("For all users.")
                                                              : std::nullopt;
        PurgeConfirmationSheet& s = open(std::move(inputs));
        // A part that does not apply is not created at all: its accessor returns null, which is
        // why the checks on its contents below are guarded.
        EXPECT_EQ(s.modeControl() != nullptr, row.labels.has_value());
        if (row.labels) {
            EXPECT_EQ(s.modeControl()->accessibleName(), "Mode");
            EXPECT_EQ((QStringList{s.modeButton(PurgeMode::trash)->text(), s.modeButton(PurgeMode::permanent)->text()}),
                      *row.labels);
        }
        EXPECT_EQ(s.explanationLabel()->text(), row.explanation);
        EXPECT_EQ(s.reviewRow() != nullptr, row.hasReviewLine);
        EXPECT_EQ(s.noteRow() != nullptr, row.context == CleanupOrigin::uninstall);
        if (s.noteRow()) {
            EXPECT_EQ(s.noteRow()->objectName(), "purge.note");
            EXPECT_EQ(s.noteRow()->objectName(), "purge.note");
        }
        // Each round needs a fresh sheet, and open() would otherwise overwrite the only pointer to
        // this one.
        delete sheet;
        sheet = nullptr;
    }
}

TEST_F(SheetTest, PermanentModeHasNoReturnKeyAndIsRed)
{
    defaults.setBool(PurgeConfirmationSheetModel::alwaysPreferTrashKey, false);
    PurgeConfirmationSheet& s = open(items(1));
    EXPECT_EQ(s.model().mode(), PurgeMode::permanent);
    EXPECT_TRUE(s.modeButton(PurgeMode::permanent)->isChecked());
    EXPECT_EQ(s.headerSymbol(), "exclamationmark.octagon.fill");
    EXPECT_EQ(s.confirmButton()->text(), "Authorize && Delete Permanently");
    // Without a default button, Return starts nothing, as the empty request list below confirms;
    // permanent deletion takes a deliberate click.
    EXPECT_FALSE(s.confirmButton()->isDefault());
    QTest::keyClick(&s, Qt::Key_Return);
    EXPECT_TRUE(authenticator.pending.empty());
    // The control switches back to the Trash, and with it the key.
    s.modeButton(PurgeMode::trash)->click();
    // The button changes the model's mode, and the sheet follows the model, so the default button
    // returns without reopening the sheet.
    EXPECT_EQ(s.model().mode(), PurgeMode::trash);
    EXPECT_TRUE(s.confirmButton()->isDefault());
}

TEST_F(SheetTest, AnEmptyListAndALongOne)
{
    PurgeConfirmationSheet& empty = open(items(0));
    EXPECT_EQ(empty.summaryLabel()->text(), QString::fromUtf8("0 items \u00B7 0 bytes"));
    // The total is already known here, so it is the empty list and not a running measurement that
    // keeps the button disabled.
    EXPECT_FALSE(empty.confirmButton()->isEnabled());
    delete sheet;
    sheet = nullptr;

    PurgeConfirmationSheet& s = open(items(10'000));
    EXPECT_EQ(s.list()->model()->rowCount(), 10'000);
    // The list has a fixed height, so 10,000 rows make it scroll and do not stretch the sheet.
    EXPECT_EQ(s.list()->height(), PurgeConfirmationSheet::listHeight);
    EXPECT_GT(s.list()->verticalScrollBar()->maximum(), 0);
    s.list()->scrollToBottom();
    settle();
    EXPECT_EQ(s.list()->verticalScrollBar()->value(), s.list()->verticalScrollBar()->maximum());
    // Rows count from 0, so the last of 10,000 is 9,999, which matches the number in the path that
    // items() built.
    const QModelIndex last = s.list()->model()->index(9'999, 0);
    EXPECT_EQ(last.data(Qt::ToolTipRole).toString(), "/data/item9999");
    EXPECT_EQ(last.data(PurgeItemListModel::sizeTextRole).toString(), "1 KB");
    // "Review each name and location": each row names its folder too.
    EXPECT_EQ(last.data(PurgeItemListModel::locationRole).toString(), "/data");
    // The sheet keeps its size whatever the count.
    EXPECT_EQ(s.width(), PurgeConfirmationSheet::sheetWidth);
}

// An authorization request outlives the sheet's interest in it. The answer may come after the
// person has cancelled, and even a success must then not reach onConfirm.
TEST_F(SheetTest, CancelWhileTheAgentHoldsItsAnswerConfirmsNothing)
{
    PurgeConfirmationSheet& s = open(items(2));
    s.confirmButton()->click();
    ASSERT_EQ(authenticator.pending.size(), 1u);
    s.cancelButton()->click();
    EXPECT_EQ(cancelled, 1);
    authenticator.answer(ScriptedAuthenticator::Outcome::authenticated);
    settle();
    EXPECT_TRUE(confirmed.empty());

    // The same for the close button, a minute later (no remembered success).
    delete sheet;
    sheet = nullptr;
    // Both sheets share one preflight, which has just seen a success. Moving the clock 61 seconds
    // on lets that success lapse; otherwise the next click might be let through without a request,
    // and there would be nothing pending to answer late.
    scheduler.manualClock().advance(std::chrono::seconds(61));
    PurgeConfirmationSheet& again = open(items(2));
    again.confirmButton()->click();
    ASSERT_EQ(authenticator.pending.size(), 1u);
    again.close();
    // While authorizing, unlike while cleaning, the close button does close the sheet.
    EXPECT_FALSE(again.isVisible());
    authenticator.answer(ScriptedAuthenticator::Outcome::authenticated);
    settle();
    EXPECT_TRUE(confirmed.empty());
}

TEST_F(SheetTest, UnavailableAuthenticationSaysWhy)
{
    PurgeConfirmationSheet& s = open(items(1));
    s.confirmButton()->click();
    authenticator.answer(ScriptedAuthenticator::Outcome::unavailable, "No authentication agent is running.");
    settle();
    // Only the end of the sentence is checked: the authenticator's own reason has to be carried
    // through, followed by the assurance that nothing was removed.
    EXPECT_TRUE(s.problemLabel()->text().endsWith("No authentication agent is running. Nothing was removed."))
        << s.problemLabel()->text().toStdString();
    EXPECT_TRUE(confirmed.empty());
}

TEST_F(SheetTest, ALongAuthorizationSentenceGrowsTheSheetInsteadOfCoveringTheList)
{
    PurgeConfirmationSheet& s = open(items(10));
    // Taken before the problem line appears, as the baseline for the growth checked at the end.
    const int before = s.height();
    s.confirmButton()->click();
    authenticator.answer(ScriptedAuthenticator::Outcome::unavailable,
                         "Brackwyn's authorization rule is not installed, so polkit cannot ask for your password. "
                         "Install it with this command, then try again: sudo install -m 0644 "
                         "/home/someone/.local/share/polkit-1/actions/com.brackwyn.Brackwyn.policy "
                         "/usr/share/polkit-1/actions/");
    settle();
    // The row around the label is measured, not the label alone, so anything else in that row must
    // stay clear of the list too.
    const QWidget* row = s.problemLabel()->parentWidget();
    ASSERT_TRUE(row->isVisible());
    // Both rectangles are mapped into the sheet's coordinates, because each widget's own position
    // is relative to its parent and the two could not be compared directly.
    const QRect list(s.list()->mapTo(&s, QPoint(0, 0)), s.list()->size());
    const QRect problem(row->mapTo(&s, QPoint(0, 0)), row->size());
    EXPECT_FALSE(problem.intersects(list)) << "problem at y " << problem.top() << ", list ends at " << list.bottom();
    // All of its lines are there, below the list and above the buttons.
    EXPECT_GE(s.problemLabel()->height(), s.problemLabel()->heightForWidth(s.problemLabel()->width()));
    EXPECT_LT(problem.bottom(), s.confirmButton()->mapTo(&s, QPoint(0, 0)).y());
    // The width is fixed, so the room for the extra lines has to come from the height.
    EXPECT_GT(s.height(), before);
    EXPECT_EQ(s.width(), PurgeConfirmationSheet::sheetWidth);
}

}  // namespace
