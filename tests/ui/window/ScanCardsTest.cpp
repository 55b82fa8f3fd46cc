/*
 * Tests two cards of the window, one that shows a running scan and one that welcomes a person,
 * through their public accessors and simulated clicks and keys. The tests build an inputs object
 * whose callbacks count presses, hand it to a view, read back what the view shows, and in several
 * cases pass changed inputs through setInputs to see it follow. The counters live in small helper
 * objects declared before the view or window, so that they outlive the callbacks pointing at them.
 * Key tests need an active window first, and the reduced-motion setting is shared state that a
 * scope guard switches.
 */
#include "ui/kit/Motion.h"
#include "ui/sheets/ScanProgressView.h"
#include "ui/sheets/WelcomeScanView.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brackwyn;

namespace {

// Counts the card's two actions.
struct Actions {
    int toggles = 0;
    int cancels = 0;
    // The callbacks keep a pointer to this object, so it must stay at its address while a view can
    // still call them. An empty path stands for a scan that has not named a folder yet.
    ScanProgressView::Inputs inputs(std::string path = {}, bool collapsed = false)
    {
        ScanProgressView::Inputs in;
        in.currentPath = std::move(path);
        in.isCollapsed = collapsed;
        in.onToggle = [this] { ++toggles; };
        in.onCancel = [this] { ++cancels; };
        return in;
    }
};

// Fixes the home folder a view sees, so that the expected "~" paths do not depend on the account
// running the tests; nullopt stands for no known home. The lambda holds its own copy, which
// outlives the parameter.
ScanProgressView::Environment homeAt(std::optional<std::string> home)
{
    return {[home] { return home; }};
}

// A shown, active window around a view, so that window shortcuts reach it.
void showActive(QWidget& window)
{
    window.resize(900, 400);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    // A failed ASSERT returns from this helper alone, so the calling test still goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

}  // namespace

// --- Scan progress card ---------------------------------------------------------

TEST(ScanProgressView, TheFolderNameAndThePathShown)
{
    using namespace ScanProgressText;
    const std::optional<std::string> home = "/Users/example";
    // An empty path has two placeholders: "Preparing…" as a folder name here, and "Scanning…" as a
    // path in the table below.
    EXPECT_EQ(folderName(""), QString::fromUtf8("Preparing\u2026"));
    EXPECT_EQ(folderName("/Users/example/Documents/Work"), "Work");
    EXPECT_EQ(folderName("/Library/Caches"), "Caches");
    // The root has no last component to show, so the path itself is its name.
    EXPECT_EQ(folderName("/"), "/");
    // A name that is no text still shows, with replacement characters.
    EXPECT_EQ(folderName("/tmp/caf\xe9"), QString::fromUtf8("caf\uFFFD"));

    struct Row {
        const char* path;
        std::optional<std::string> home;
        const char* shown;
    };
    // The home folder is replaced only as a whole leading part of the path: with "/Users/example"
    // as home, "/Users/example/Documents/Work" becomes "~/Documents/Work". Without a home the path
    // stays as it is.
    const Row rows[] = {
        {"", home, "Scanning\u2026"},
        {"/Users/example/Documents/Work", home, "~/Documents/Work"},
        {"/Users/example", home, "~"},
        {"/Library/Caches", home, "/Library/Caches"},
        // A sibling whose name extends the home folder's is not inside it.
        {"/Users/example2/x", home, "/Users/example2/x"},
        {"/Users/example/x", std::nullopt, "/Users/example/x"},
    };
    for (const Row& row : rows) EXPECT_EQ(displayPath(row.path, row.home), QString::fromUtf8(row.shown)) << row.path;
}

TEST(ScanProgressView, TheFigures)
{
    using namespace ScanProgressText;
    EXPECT_EQ(itemsText(0), "0 items");
    EXPECT_EQ(itemsText(1), "1 item");
    EXPECT_EQ(itemsText(1234567), "1,234,567 items");
    // Zero gives no text at all, not "0 bytes", which is how the card knows to leave the figure
    // out.
    EXPECT_EQ(bytesText(0), std::nullopt);
    EXPECT_EQ(bytesText(1), QString::fromUtf8("\u00b7 1 byte"));
    // Units are decimal: 2,500,000,000 divided by 1,000,000,000 is 2.5 GB.
    EXPECT_EQ(bytesText(2'500'000'000), QString::fromUtf8("\u00b7 2.5 GB"));
    // The rate is cut down to a whole number, not rounded: 1520.9 reads 1,520.
    EXPECT_EQ(rateText(1520.9), "(1,520 items/s)");
    // A rate above zero still shows, even when cutting it down leaves 0.
    EXPECT_EQ(rateText(0.5), "(0 items/s)");
    // A rate that is zero, negative, not finite or too large for an integer has no text.
    // Converting NaN, infinity or 1e300 to an integer type would be undefined behaviour.
    for (const double none : {0.0, -3.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300})
        EXPECT_EQ(rateText(none), std::nullopt) << none;
}

TEST(ScanProgressView, TheExpandedCard)
{
    Actions actions;
    ScanProgressView::Inputs in = actions.inputs("/Users/example/Documents/Work");
    ScanProgressView view(in, nullptr, homeAt("/Users/example"));
    view.resize(900, 100);
    // isVisible() is true only once the widget and its ancestors are shown, so the checks on the
    // two forms need this first.
    view.show();
    EXPECT_TRUE(view.expandedForm()->isVisible());
    EXPECT_FALSE(view.collapsedForm()->isVisible());
    EXPECT_EQ(view.itemsLabel()->text(), "0 items");
    // No bytes and no rate yet: the items figure alone.
    EXPECT_FALSE(view.bytesLabel()->isVisible());
    EXPECT_FALSE(view.rateLabel()->isVisible());
    EXPECT_EQ(view.folderLabel()->text(), "Work");
    EXPECT_EQ(view.folderLabel()->toolTip(), "~/Documents/Work");
    EXPECT_EQ(view.folderLabel()->accessibleName(), "Current scanning folder. Full path: ~/Documents/Work");
    // Folder names come from the disk and may contain "<" or "&"; as plain text they show as they
    // are instead of being read as markup.
    EXPECT_EQ(view.folderLabel()->textFormat(), Qt::PlainText);
    // Unknown progress: an indeterminate bar.
    EXPECT_EQ(view.progressBar()->maximum(), 0);
    // The note's label does not exist until a note is given, so callers must check the pointer;
    // the second set of inputs below brings it into being.
    EXPECT_EQ(view.noteLabel(), nullptr);
    EXPECT_EQ(view.toggle()->symbol(), "chevron.up");
    // The words name what a press will do, not the present state: "Hide" while expanded, "Show"
    // while collapsed.
    EXPECT_EQ(view.toggle()->toolTip(), "Hide scan progress");
    EXPECT_EQ(view.toggle()->accessibleName(), "Hide scan progress");

    in.itemsFound = 1234;
    in.bytesScanned = 1'000'000;
    in.itemsPerSecond = 1520.9;
    in.progress = 0.25;
    in.note = QStringLiteral("A note");
    // The same inputs object goes in again with its callbacks unchanged, so the clicks below also
    // prove that the actions survive an update.
    view.setInputs(in);
    EXPECT_EQ(view.itemsLabel()->text(), "1,234 items");
    EXPECT_TRUE(view.bytesLabel()->isVisible());
    EXPECT_EQ(view.bytesLabel()->text(), QString::fromUtf8("\u00b7 1 MB"));
    EXPECT_EQ(view.rateLabel()->text(), "(1,520 items/s)");
    // Compares a quarter with the whole, whatever scale the bar uses: with a maximum of 1000 the
    // value would have to be 250.
    EXPECT_EQ(view.progressBar()->value() * 4, view.progressBar()->maximum());
    ASSERT_NE(view.noteLabel(), nullptr);
    EXPECT_EQ(view.noteLabel()->objectName(), "scan.progress.note");
    EXPECT_EQ(view.noteLabel()->text(), "A note");
    EXPECT_TRUE(view.noteLabel()->isVisible());

    QTest::mouseClick(view.toggle(), Qt::LeftButton);
    QTest::mouseClick(view.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(actions.toggles, 1);
    EXPECT_EQ(actions.cancels, 1);
    // The card changes form only when its owner hands it the flag.
    EXPECT_TRUE(view.expandedForm()->isVisible());
}

TEST(ScanProgressView, TheCollapsedStrip)
{
    Actions actions;
    ScanProgressView::Inputs in = actions.inputs({}, true);
    in.note = QStringLiteral("Hidden until expanded");
    ScanProgressView view(in, nullptr, homeAt("/home/ann"));
    view.resize(900, 60);
    view.show();
    EXPECT_TRUE(view.collapsedForm()->isVisible());
    EXPECT_FALSE(view.expandedForm()->isVisible());
    // The strip joins "Scanning " to the folder name, its tooltip is the display path alone, and
    // its accessible name joins "Scanning " to that path. With an empty path the two placeholders
    // therefore give three different texts.
    EXPECT_EQ(view.collapsedText()->text(), QString::fromUtf8("Scanning Preparing\u2026"));
    EXPECT_EQ(view.collapsedText()->toolTip(), QString::fromUtf8("Scanning\u2026"));
    EXPECT_EQ(view.collapsedText()->accessibleName(), QString::fromUtf8("Scanning Scanning\u2026"));
    // The note waits for the expanded card.
    ASSERT_NE(view.noteLabel(), nullptr);
    EXPECT_FALSE(view.noteLabel()->isVisible());
    EXPECT_EQ(view.toggle()->symbol(), "chevron.down");
    EXPECT_EQ(view.toggle()->toolTip(), "Show scan progress");

    in.currentPath = "/home/ann/src";
    view.setInputs(in);
    EXPECT_EQ(view.collapsedText()->text(), "Scanning src");
    EXPECT_EQ(view.collapsedText()->toolTip(), "~/src");
    QTest::mouseClick(view.toggle(), Qt::LeftButton);
    QTest::mouseClick(view.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(actions.toggles, 1);
    EXPECT_EQ(actions.cancels, 1);
}

TEST(ScanProgressView, EscapeCancelsOnlyTheExpandedCard)
{
    Actions actions;
    QWidget window;
    // The window owns the view and is declared after the counters, so the view is gone before the
    // object its callbacks point to.
    auto* view = new ScanProgressView(actions.inputs("/data", true), &window);
    view->resize(900, 60);
    showActive(window);
    EXPECT_FALSE(view->escapeCancels());
    // The key goes to the window, not to the card, because the shortcut has to work wherever the
    // focus is.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(actions.cancels, 0);

    view->setInputs(actions.inputs("/data", false));
    EXPECT_TRUE(view->escapeCancels());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(actions.cancels, 1);
}

TEST(ScanProgressView, ALongFolderNameLosesItsMiddle)
{
    Actions actions;
    const std::string name = "a-folder-whose-name-is-far-too-long-for-the-card-to-show-whole-end";
    ScanProgressView view(actions.inputs("/data/" + name), nullptr, homeAt(std::nullopt));
    // The view is never shown or resized here, so the shortening must come from the fixed greatest
    // width and not from a layout pass.
    const QString shown = view.folderLabel()->text();
    EXPECT_NE(shown, QString::fromStdString(name));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // Only a few characters at either end are checked, since how many remain depends on the font.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("a-fo")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("end")));
    EXPECT_LE(QFontMetrics(view.folderLabel()->font()).horizontalAdvance(shown), ScanProgressView::folderNameMaxWidth);
    // The tooltip keeps the whole path.
    EXPECT_EQ(view.folderLabel()->toolTip(), QString::fromStdString("/data/" + name));
}

// --- Welcome view -------------------------------------------------------------

namespace {

struct WelcomeActions {
    int scans = 0;
    int chooses = 0;
    WelcomeScanView::Inputs inputs(const QString& button)
    {
        // The values are given by position, so their order must follow the declaration of the
        // view's Inputs.
        return {QStringLiteral("Welcome to Brackwyn"), WelcomeScanView::defaultMessage(), button, [this] { ++scans; },
                [this] { ++chooses; }};
    }
};

// Switches the shared reduced-motion setting for one scope. The destructor turns it off whatever
// it was before, so these guards must not be nested, and one has to be declared before the view it
// is meant for.
struct ReducedMotion {
    explicit ReducedMotion(bool on) { Motion::setReduceMotion(on); }
    ~ReducedMotion() { Motion::setReduceMotion(false); }
};

}  // namespace

TEST(WelcomeScanView, TextsButtonsAndFeatures)
{
    WelcomeActions actions;
    WelcomeScanView view(actions.inputs(QStringLiteral("Scan Now")));
    EXPECT_EQ(view.titleLabel()->text(), "Welcome to Brackwyn");
    EXPECT_EQ(view.titleLabel()->textFormat(), Qt::PlainText);
    // The default message speaks of this computer, on two lines.
    EXPECT_EQ(view.messageLabel()->text(),
              QString::fromUtf8("Scan your computer to see what's using space \u2014 then clean up safely.\n"
                                "Nothing is deleted without your confirmation."));
    EXPECT_TRUE(view.messageLabel()->wordWrap());
    EXPECT_EQ(view.scanButton()->text(), "Scan Now");
    EXPECT_EQ(view.scanButton()->objectName(), "Scan Now");
    EXPECT_EQ(view.scanButton()->accessibleName(), "Scan Now");
    EXPECT_EQ(view.chooseFolderButton()->text(), QString::fromUtf8("Choose Folder\u2026"));
    EXPECT_EQ(view.featureLabels()[0]->text(), "See every folder at a glance");
    EXPECT_EQ(view.featureLabels()[1]->text(), "Spot caches and build junk");
    EXPECT_EQ(view.featureLabels()[2]->text(), "Trash-first, always reversible");
    EXPECT_EQ(WelcomeScanView::features()[2].symbol, "checkmark.shield.fill");

    // The identifier follows the title the explorer gives.
    view.setInputs(actions.inputs(QStringLiteral("Scan This Computer")));
    EXPECT_EQ(view.scanButton()->text(), "Scan This Computer");
    EXPECT_EQ(view.scanButton()->objectName(), "Scan This Computer");

    // The view is never shown in this test; its texts are set without that, and the clicks are
    // sent straight to the buttons.
    QTest::mouseClick(view.scanButton(), Qt::LeftButton);
    QTest::mouseClick(view.chooseFolderButton(), Qt::LeftButton);
    EXPECT_EQ(actions.scans, 1);
    EXPECT_EQ(actions.chooses, 1);
}

// Return across the window is the scan, unless the focused control takes
// it: a button is pressed, a list opens its row, a text field finishes its
// text; a control with no use for the key leaves it to the scan.
TEST(WelcomeScanView, ReturnScansUnlessTheFocusedControlTakesIt)
{
    // With reduced motion the view is complete as soon as it is shown, so no key is tried halfway
    // through the entrance.
    ReducedMotion still(true);
    WelcomeActions actions;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new WelcomeScanView(actions.inputs(QStringLiteral("Scan Now")), &window);
    layout->addWidget(view, 1);
    // One counter serves the button, the field and the list, because a case focuses at most one of
    // them.
    int elsewhere = 0;
    auto* other = new QPushButton(QStringLiteral("Home"), &window);
    QObject::connect(other, &QPushButton::clicked, [&] { ++elsewhere; });
    layout->addWidget(other);
    auto* field = new QLineEdit(&window);
    QObject::connect(field, &QLineEdit::returnPressed, [&] { ++elsewhere; });
    layout->addWidget(field);
    QStringListModel rows(QStringList{QStringLiteral("one")});
    auto* list = new QListView(&window);
    list->setModel(&rows);
    // A list activates its current row on Return; without one the key would have nothing to open.
    list->setCurrentIndex(rows.index(0));
    QObject::connect(list, &QListView::activated, [&] { ++elsewhere; });
    layout->addWidget(list);
    auto* plain = new QWidget(&window);
    plain->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(plain);
    showActive(window);
    // Comes after showActive, which sets a height of 400, too little for the view with four
    // controls stacked below it.
    window.resize(900, 700);

    struct Case {
        const char* what;
        QWidget* focus;  // null: nothing has the focus
        Qt::Key key;
        // Exactly one of the three is 1 in each case, so a key that both the focused control and
        // the scan answered would fail.
        int scans, chooses, elsewhere;
    };
    const Case cases[] = {
        {"nothing focused", nullptr, Qt::Key_Return, 1, 0, 0},
        {"nothing focused, Enter", nullptr, Qt::Key_Enter, 1, 0, 0},
        {"the scan button", view->scanButton(), Qt::Key_Return, 1, 0, 0},
        {"Choose Folder\u2026", view->chooseFolderButton(), Qt::Key_Return, 0, 1, 0},
        {"another button", other, Qt::Key_Enter, 0, 0, 1},
        {"a text field", field, Qt::Key_Return, 0, 0, 1},
        {"a list", list, Qt::Key_Return, 0, 0, 1},
        {"a control with no use for it", plain, Qt::Key_Return, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigns into the same object, so the callbacks' pointer to it stays valid and just the
        // counts return to zero.
        actions = {};
        elsewhere = 0;
        // Without this, a case with no focus would inherit the control focused before it.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        if (c.focus) c.focus->setFocus();
        // Stops here if the focus did not land, since the counts would then speak of another
        // control.
        ASSERT_EQ(QApplication::focusWidget(), c.focus);
        QTest::keyClick(c.focus ? c.focus : static_cast<QWidget*>(&window), c.key);
        EXPECT_EQ(actions.scans, c.scans);
        EXPECT_EQ(actions.chooses, c.chooses);
        EXPECT_EQ(elsewhere, c.elsewhere);
    }

    // Hidden, the view answers no key.
    actions = {};
    view->hide();
    // With no control focused, nothing else in the window can take the key, so a scan could come
    // only from the hidden view.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(actions.scans, 0);
}

TEST(WelcomeScanView, TheEntrance)
{
    WelcomeActions actions;
    {
        ReducedMotion moving(false);
        WelcomeScanView view(actions.inputs(QStringLiteral("Scan Now")));
        // Before it is shown: the image small and clear, the texts lowered.
        EXPECT_FALSE(view.hasAppeared());
        EXPECT_EQ(view.appearance(), 0);
        // 0.8 has no exact binary form, hence the tolerant comparison; the other starting values
        // are exact.
        EXPECT_DOUBLE_EQ(view.brandImage()->scale(), 0.8);
        EXPECT_EQ(view.brandImage()->opacity(), 0);
        EXPECT_EQ(view.textOffset(), 8);
        view.resize(900, 600);
        view.show();
        // True from the moment the entrance begins, not when it ends: appearance() still reads
        // below 1 on the next line.
        EXPECT_TRUE(view.hasAppeared());
        EXPECT_LT(view.appearance(), 1);
        // Hidden, it comes in again the next time.
        view.hide();
        EXPECT_FALSE(view.hasAppeared());
        EXPECT_EQ(view.appearance(), 0);
    }
    {
        // Reduced motion: nothing scales or moves, and everything is there
        // as soon as the view is.
        ReducedMotion still(true);
        WelcomeScanView view(actions.inputs(QStringLiteral("Scan Now")));
        EXPECT_EQ(view.brandImage()->scale(), 1);
        EXPECT_EQ(view.textOffset(), 0);
        view.resize(900, 600);
        view.show();
        EXPECT_TRUE(view.hasAppeared());
        EXPECT_EQ(view.appearance(), 1);
        EXPECT_EQ(view.brandImage()->opacity(), 1);
        EXPECT_EQ(view.brandImage()->scale(), 1);
        EXPECT_EQ(view.rowsOpacity(), 1);
        // The texts fade through an effect on the title's parent widget. The cast gives null when
        // there is no effect or one of another kind, so the pointer is checked before use.
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(view.titleLabel()->parentWidget()->graphicsEffect());
        ASSERT_NE(fade, nullptr);
        EXPECT_EQ(fade->opacity(), 1);
    }
}
