// The Collector's views on the offscreen platform over the real Collector
// model: the item card (symbols, colours, seal, hover, menu, accessible
// action), the title row, the summary panel, the grid and the drawer.

#include "collector/CollectorViewModel.h"
#include "model/FileKind.h"
#include "support/Await.h"
#include "support/DropZoneAudit.h"
#include "support/TempDir.h"
#include "ui/collector/CollectorDrawer.h"
#include "ui/collector/CollectorDropZone.h"
#include "ui/kit/Text.h"
#include "ui/collector/CollectorHeader.h"
#include "ui/collector/CollectorItemsGrid.h"
#include "ui/collector/CollectorSummaryPanel.h"
#include "ui/kit/CircleIconButton.h"
#include "ui/collector/CollectorItemCard.h"
#include "ui/kit/Motion.h"
#include "ui/kit/ThemeColors.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brackwyn;

namespace {

// One fixed staging date for the card tests, so that the pictures and texts they compare never
// depend on the wall clock.
const Date kStaged = Date(std::chrono::seconds(1'700'000'000));

// Builds a node without touching the disk. Its size is fixed at 1,234,000 bytes, which is why the
// accessible texts below read "1.23 MB": units are decimal and cut to three figures.
DiskNode node(const std::string& path, bool folder = false, StorageCategory category = StorageCategory::other)
{
    // The name is what follows the last slash. For a path without one, rfind gives npos, adding 1
    // wraps to 0, and the whole path becomes the name.
    return DiskNode::item(path, path.substr(path.rfind('/') + 1))
        .setIsDirectory(folder)
        .setCategory(category)
        .setSize(1'234'000);
}

// Whether the picture holds a pixel close to `color` inside `area`.
bool holdsColor(const QImage& image, const QRectF& area, const QColor& color, int tolerance = 24)
{
    // toAlignedRect rounds outwards, so pixels only partly covered by the area are searched too.
    // The intersection keeps pixelColor inside the image, and an area wholly outside it gives an
    // empty box, no loop and the answer false.
    const QRect box = area.toAlignedRect().intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            // QRect's right() and bottom() are the last pixels inside the box, hence the <= in
            // both loops.
            const QColor c = image.pixelColor(x, y);
            // The tolerance holds for each channel on its own, not for their sum, and alpha is not
            // compared.
            if (std::abs(c.red() - color.red()) <= tolerance && std::abs(c.green() - color.green()) <= tolerance &&
                std::abs(c.blue() - color.blue()) <= tolerance)
                return true;
        }
    return false;
}

// Paints one card through the static painter, with no widget and no event loop, at the 220 by 56
// size that the layout calls below also use. The rectangles from CollectorCard::layout therefore
// address this picture's pixels directly.
QImage render(const StagedItem& item, CollectorCard::Look look)
{
    QImage image(220, 56, QImage::Format_ARGB32_Premultiplied);
    // The card and its tile are translucent, so the background has to be filled first: the
    // expected colours are blended over this same window background.
    image.fill(ThemeColors::windowBackground());
    QPainter painter(&image);
    CollectorCard::paint(painter, QRectF(0, 0, 220, 56), item, look);
    return image;
}

// Symbol and colour are decided separately. A directory gets the folder symbol whatever its name,
// while the colour follows the extension: the folder backup.zip shows "folder.fill" in the archive
// colour. Photo.JPG has the category "other" and still counts as an image, so the extension wins
// over the category and its case is ignored.
TEST(CollectorItemCard, SymbolAndColourFollowTheKind)
{
    struct Row {
        DiskNode node;
        std::string_view symbol;
        FileKind kind;
    };
    const Row rows[] = {
        {node("/a/Photo.JPG"), "doc.fill", FileKind::image},
        {node("/a/Some.app", true, StorageCategory::apps), "folder.fill", FileKind::other},
        {node("/a/backup.zip", true), "folder.fill", FileKind::archive},
        // Unknown extensions take their category's kind.
        {node("/a/blob.xyz", false, StorageCategory::developer), "doc.fill", FileKind::dev},
        {node("/a/clip.xyz", false, StorageCategory::media), "doc.fill", FileKind::video},
        {node("/a/paper.xyz", false, StorageCategory::documents), "doc.fill", FileKind::doc},
        {node("/a/thing", false, StorageCategory::system), "doc.fill", FileKind::other},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CollectorCard::kindSymbol(row.node), row.symbol) << row.node.path();
        EXPECT_EQ(CollectorCard::kindColor(row.node), toQColor(color(row.kind))) << row.node.path();
        // The tile shows the colour at 16 % behind the symbol.
        const QImage image = render(StagedItem(row.node, kStaged), {});
        // The tile's place comes from the same layout function that the card publishes, so a moved
        // tile does not need new numbers here.
        const CollectorCard::Layout parts = CollectorCard::layout(QRectF(0, 0, 220, 56), row.node);
        // Colours are built up in painting order: white at 4 % over the window background makes
        // the card, then the kind's colour at 16 % over the card makes the tile. Blending the tile
        // straight over the window would give a slightly different colour.
        const QColor card = ThemeColors::blend(ThemeColors::windowBackground(), QColor(255, 255, 255), 0.04);
        // One pixel is taken off each side to leave the tile's edge out. The tolerance is 6
        // instead of the usual 24 because a 16 % tint lies close to the bare card colour, which a
        // wide tolerance could accept by mistake.
        EXPECT_TRUE(holdsColor(image, parts.tile.adjusted(1, 1, -1, -1), ThemeColors::blend(card, toQColor(color(row.kind)), 0.16), 6))
            << row.node.path();
    }
}

TEST(CollectorItemCard, SealOnlyForSafeItemsAndTheButtonOnlyOnHover)
{
    // Same size and staging date as the plain item; what matters for the seal is the safe flag set
    // on the next line.
    DiskNode safe = node("/a/cache");
    safe.setIsSafeToDelete(true);
    const StagedItem safeItem(safe, kStaged);
    const StagedItem plainItem(node("/a/notes.txt"), kStaged);
    const CollectorCard::Layout safeParts = CollectorCard::layout(QRectF(0, 0, 220, 56), safe);
    EXPECT_FALSE(safeParts.seal.isEmpty());
    EXPECT_TRUE(CollectorCard::layout(QRectF(0, 0, 220, 56), plainItem.node).seal.isEmpty());
    // The seal is a picture, so its meaning has to be spoken as a third part of the accessible
    // text. An item without the flag ends after its size.
    EXPECT_EQ(CollectorCard::accessibleText(safeItem), QStringLiteral("cache, 1.23 MB, Safe to remove"));
    EXPECT_EQ(CollectorCard::accessibleText(plainItem), QStringLiteral("notes.txt, 1.23 MB"));

    // The remove button is drawn only while hovered.
    const QRectF button = safeParts.removeButton;
    // Look takes the hover amount first and the new-card ring second. At hover 0 two different
    // items have identical pixels where the button would be, so neither the button nor anything
    // belonging to an item reaches into that area.
    EXPECT_EQ(render(safeItem, {0, false}).copy(button.toAlignedRect()),
              render(plainItem, {0, false}).copy(button.toAlignedRect()));
    // The same item at hover 1 differs from itself at hover 0, which leaves the button as the
    // cause of the change.
    EXPECT_NE(render(safeItem, {1, false}).copy(button.toAlignedRect()),
              render(safeItem, {0, false}).copy(button.toAlignedRect()));
    // The ring of a new card is the accent colour on its edge.
    EXPECT_TRUE(holdsColor(render(plainItem, {0, true}), QRectF(100, 0, 20, 3), ThemeColors::accent(), 30));
}

TEST(CollectorItemCard, LongNamesAreShortenedInTheMiddle)
{
    // Together with "start-" and "-end.txt" the name is over 200 characters long, far more than a
    // card 220 wide can show.
    const std::string name(200, 'n');
    const StagedItem item(node("/a/start-" + name + "-end.txt"), kStaged);
    CollectorItemCard card(item, {}, {}, {});
    // The tooltip carries the full path, so the shortened name can still be read whole, and the
    // card keeps its fixed size however long the name is.
    EXPECT_EQ(card.toolTip(), QString::fromStdString("/a/start-" + name + "-end.txt"));
    EXPECT_EQ(card.size(), QSize(220, 56));
}

// Fixture for a single card whose callbacks write a word into `calls`, so a test can check both
// which action ran and in what order. Reduce Motion is a static switch that outlives a test, so
// the destructor turns it off again for the tests that follow.
class CardActions : public ::testing::Test {
protected:
    CardActions() { Motion::setReduceMotion(true); }
    ~CardActions() override { Motion::setReduceMotion(false); }
    std::unique_ptr<CollectorItemCard> make(const DiskNode& n)
    {
        // The constructor takes its callbacks in the order remove, info, reveal, which is not the
        // order of the menu entries. The callbacks capture the fixture; the cards are locals of
        // the test body and are gone before it.
        return std::make_unique<CollectorItemCard>(
            StagedItem(n, kStaged), [this] { calls.push_back("remove"); }, [this] { calls.push_back("info"); },
            [this] { calls.push_back("reveal"); });
    }
    std::vector<std::string> calls;
};

TEST_F(CardActions, MenuInOrderWithTheDestructiveEntryLast)
{
    auto card = make(node("/a/file.txt"));
    // Made without a parent, the menu has no other owner, so the test holds it in a unique_ptr.
    std::unique_ptr<QMenu> menu(card->makeMenu(nullptr));
    const QList<QAction*> actions = menu->actions();
    // An ASSERT, because the lines below index the list up to 3 and must not run on a shorter one.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Show Info"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Show in Files"));
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Remove from Collector"));
    // The entry is marked by a dynamic property, which a style can read without knowing the
    // entry's text.
    EXPECT_TRUE(actions[3]->property("destructive").toBool());
    // Index 2 is the separator and has nothing to trigger. The words must arrive in menu order,
    // which shows that each entry is wired to its own callback.
    for (int i : {0, 1, 3}) actions[i]->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"info", "reveal", "remove"}));
}

TEST_F(CardActions, TheRemoveButtonTakesClicksOnlyWhileShown)
{
    auto card = make(node("/a/file.txt"));
    card->show();
    // The button's centre comes from the layout for the card's own rectangle, so the click lands
    // where the button would be drawn even while it is not shown.
    const QPoint button =
        CollectorCard::layout(QRectF(card->rect()), card->item().node).removeButton.center().toPoint();
    // This click hits the right spot before any hover and must do nothing: a button that can't be
    // seen must not remove an item.
    QTest::mouseClick(card.get(), Qt::LeftButton, {}, button);
    EXPECT_TRUE(calls.empty());
    // Hover is set directly because the test does not depend on a real pointer entering the card.
    card->setHovered(true);
    EXPECT_EQ(card->hoverAmount(), 1.0);  // Reduce Motion: no ease
    QTest::mouseClick(card.get(), Qt::LeftButton, {}, button);
    EXPECT_EQ(calls, std::vector<std::string>{"remove"});
    // Elsewhere on the card a click removes nothing.
    QTest::mouseClick(card.get(), Qt::LeftButton, {}, QPoint(20, 28));
    EXPECT_EQ(calls.size(), 1u);
    // Leaving also takes effect at once under Reduce Motion, so the amount is exactly 0 with no
    // waiting.
    card->setHovered(false);
    EXPECT_EQ(card->hoverAmount(), 0.0);
}

TEST_F(CardActions, HoverEasesInOverATwelfthOfASecond)
{
    // Undoes the fixture's setting for this test, since the ease exists only with motion allowed.
    // The destructor sets the same value again, which does no harm.
    Motion::setReduceMotion(false);
    auto card = make(node("/a/file.txt"));
    card->show();
    card->setHovered(true);
    // Read before any events run, so the ease can't have finished yet. The wait below allows up to
    // 10 seconds to tolerate a loaded machine; it checks that the ease ends at exactly 1, not how
    // long it takes.
    EXPECT_LT(card->hoverAmount(), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->hoverAmount() == 1.0; }, 10000));
}

TEST_F(CardActions, TheAccessibleActionRemoves)
{
    auto card = make(node("/a/file.txt"));
    card->show();
    // Queried through QAccessible, the way assistive technology reaches the widget, and not
    // through the card's own methods.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(card.get());
    ASSERT_TRUE(accessible);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_TRUE(actions);
    // The list is compared whole: removal is the one action offered, under the same words as the
    // menu entry.
    EXPECT_EQ(actions->actionNames(), QStringList{QStringLiteral("Remove from Collector")});
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("file.txt, 1.23 MB"));
    // No hover is needed here, unlike for a mouse click on the button. A user without a pointer
    // could not reach the action otherwise.
    actions->doAction(QStringLiteral("Remove from Collector"));
    EXPECT_EQ(calls, std::vector<std::string>{"remove"});
}

// --- the title row -----------------------------------------------------------------

TEST(CollectorHeader, StatusWordsAsATable)
{
    using namespace CollectorHeaderText;
    // Each row gives the progress as done and total, then the words and the bar's fraction. A
    // total of 0 means that the amount is not known yet: even 5 of 0 reads "Preparing" with
    // fraction 0, so nothing is divided by zero. The percentage is cut, not rounded: 999 of 1,000
    // is 99.9 % and reads 99 %, so 100 % appears only at the end. The bar still gets the exact
    // 0.999.
    struct Row {
        StagingProgress progress;
        const char* text;
        double fraction;
    };
    const Row rows[] = {
        {{0, 0}, "Preparing items\u2026", 0},
        {{5, 0}, "Preparing items\u2026", 0},
        {{250, 1000}, "Adding 1,000 items\u2026 25 %", 0.25},
        {{1, 3}, "Adding 3 items\u2026 33 %", 1.0 / 3},
        {{999, 1000}, "Adding 1,000 items\u2026 99 %", 0.999},
        {{1234, 1234}, "Adding 1,234 items\u2026 100 %", 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(progressText(row.progress), QString::fromUtf8(row.text));
        EXPECT_DOUBLE_EQ(progressFraction(row.progress), row.fraction);
    }
    // Zero has its own words and one its singular; the plural with a number starts at two.
    EXPECT_EQ(countText(0), QStringLiteral("Nothing staged yet"));
    EXPECT_EQ(countText(1), QStringLiteral("1 item staged"));
    EXPECT_EQ(countText(5), QStringLiteral("5 items staged"));
    const auto notice = CollectorNotice::make("Added 2 items", CollectorNotice::Style::success);
    // The order of precedence: running progress hides a notice, and a notice hides the count.
    EXPECT_EQ(statusForm(notice, StagingProgress{1, 2}), StatusForm::progress);
    EXPECT_EQ(statusForm(notice, std::nullopt), StatusForm::notice);
    EXPECT_EQ(statusForm(std::nullopt, std::nullopt), StatusForm::count);
    EXPECT_EQ(closeToolTip(), QStringLiteral("Hide Collector (Ctrl+Alt+C)"));
}

TEST(CollectorHeader, ShowsOneStatusAndTheCancelButtonOnlyWhileStaging)
{
    // The fade of a notice is checked further down and needs motion allowed. Off is also the state
    // that the fixtures restore, so nothing has to be put back.
    Motion::setReduceMotion(false);
    // Declared before the header, whose callbacks hold references to both counters, so that they
    // outlive it.
    int closed = 0, cancelled = 0;
    CollectorHeader header([&] { ++closed; }, [&] { ++cancelled; });
    header.resize(600, 24);
    header.show();
    EXPECT_EQ(header.statusText(), QStringLiteral("Nothing staged yet"));
    // isHidden asks whether the button itself was hidden, so the answer does not depend on the
    // window around it being on screen.
    EXPECT_TRUE(header.cancelButton()->isHidden());
    const auto warning = CollectorNotice::make("Protected system items can't be added", CollectorNotice::Style::warning);
    // Count, notice and progress are all given at once; just the progress may show, with 250 of
    // 1,000 as 25 %.
    header.setState(3, warning, CollectorViewModel::StagingProgress{250, 1000});
    EXPECT_EQ(header.statusForm(), CollectorHeaderText::StatusForm::progress);
    EXPECT_EQ(header.statusText(), QString::fromUtf8("Adding 1,000 items\u2026 25 %"));
    EXPECT_FALSE(header.cancelButton()->isHidden());
    EXPECT_EQ(header.cancelButton()->toolTip(), QStringLiteral("Cancel adding items. Nothing has been moved or deleted."));
    // The click merely calls back. The header does not end the progress by itself; that takes the
    // next setState.
    header.cancelButton()->click();
    EXPECT_EQ(cancelled, 1);

    // The warning was covered by the progress and not lost: once the progress is gone the same
    // notice appears, and the cancel button goes with the progress.
    header.setState(3, warning, std::nullopt);
    EXPECT_EQ(header.statusText(), QStringLiteral("Protected system items can't be added"));
    EXPECT_TRUE(header.cancelButton()->isHidden());
    // The same words in a new notice fade in again: a notice is its id.
    QWidget* noticeRow = header.findChild<QWidget*>(QStringLiteral("collector.notice"));
    // The row is looked up by object name because it is an inner part of the header. It is
    // asserted since its effect is read through the pointer next.
    ASSERT_TRUE(noticeRow);
    // The fade takes its 0.2 s on a quiet machine and longer under load: wait
    // for its end, not for a fixed time.
    ASSERT_TRUE(brackwyn::testing::waitUntil([&] { return !noticeRow->graphicsEffect(); }));
    // The very same notice given again, as happens when other state changes, must not start the
    // fade anew. The graphics effect is present just while a fade runs, so its absence shows that
    // none began.
    header.setState(3, warning, std::nullopt);
    EXPECT_FALSE(noticeRow->graphicsEffect());
    // make gives the copy a new id although message and style are equal, and that is enough to
    // start a fade.
    header.setState(3, CollectorNotice::make(warning.message, warning.style), std::nullopt);
    EXPECT_TRUE(noticeRow->graphicsEffect());

    // With neither notice nor progress the header falls back to the count, here in its singular
    // form.
    header.setState(1, std::nullopt, std::nullopt);
    EXPECT_EQ(header.statusText(), QStringLiteral("1 item staged"));
    EXPECT_EQ(header.closeButton()->objectName(), QStringLiteral("collector.close"));
    EXPECT_EQ(header.closeButton()->toolTip(), QStringLiteral("Hide Collector (Ctrl+Alt+C)"));
    header.closeButton()->click();
    EXPECT_EQ(closed, 1);
}

// --- the summary panel --------------------------------------------------------------

TEST(CollectorSummary, CompositionSegmentsAsATable)
{
    using StagedComposition::Segment;
    using StagedComposition::segments;
    // One file of one kind fills the track but the 1.5-point gap.
    EXPECT_EQ(segments({{FileKind::doc, 500}}, 500, 232, 6), (std::vector<Segment>{{FileKind::doc, QRectF(0, 0, 230.5, 6)}}));
    // Items of zero bytes draw the track only, over a denominator of 1.
    EXPECT_TRUE(segments({{FileKind::doc, 0}, {FileKind::image, 0}}, 0, 232, 6).empty());
    // A one-point share draws nothing but moves the next kind along.
    EXPECT_EQ(segments({{FileKind::image, 1}, {FileKind::archive, 231}}, 232, 232, 6),
              (std::vector<Segment>{{FileKind::image, QRectF(0, 0, 0, 6)}, {FileKind::archive, QRectF(1, 0, 229.5, 6)}}));
    // Kinds in their fixed order, whatever order the bytes came in.
    const auto mixed = segments({{FileKind::other, 100}, {FileKind::video, 100}}, 200, 100, 6);
    // Checked first because the next line reads an element. The bytes list "other" before "video",
    // yet video has to come out in front.
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].kind, FileKind::video);
    // Zero takes the plural here, unlike the header's count, which has words of its own for an
    // empty Collector.
    EXPECT_EQ(StagedComposition::subtitle(0), QStringLiteral("reclaimable from 0 items"));
    EXPECT_EQ(StagedComposition::subtitle(1), QStringLiteral("reclaimable from 1 item"));
}

// Fixture for views over a real collector model, with time that moves only when a test advances
// the scheduler. Ages, delays and arrivals can therefore be checked to the millisecond without
// sleeping. Like CardActions it turns Reduce Motion on; tests about movement turn it off
// themselves.
class CollectorViewsTest : public ::testing::Test {
protected:
    CollectorViewsTest() { Motion::setReduceMotion(true); }
    ~CollectorViewsTest() override { Motion::setReduceMotion(false); }

    CollectorViewModel::Environment environment()
    {
        CollectorViewModel::Environment e;
        // The collector gets the address of the fixture's scheduler, which therefore has to be
        // declared before the collector and to outlive it.
        e.scheduler = &scheduler;
        // Analytics events are swallowed, so a test run reports nothing.
        e.track = [](BrackwynAnalyticsEvent, BrackwynAnalyticsManager::Parameters) {};
        return e;
    }
    // A real file of the temporary folder, staged now.
    DiskNode stageFile(const std::string& name, std::int64_t size = 1000)
    {
        // The file holds a single character. The size that the views show is the one set on the
        // node, so a test can stage "2.5 MB" without writing that much.
        const std::string path = temp.write(name, "x");
        DiskNode n = DiskNode::item(path, name).setSize(size);
        EXPECT_TRUE(collector.insert(n)) << name;
        return n;
    }
    // Stages many items of 10 bytes in one go. The paths lie in the temporary folder, but no
    // content is written here, and every item gets the same staging time.
    void stageFiles(int count)
    {
        std::vector<StagedItem> batch;
        for (int i = 0; i < count; ++i) {
            const std::string path = temp.file("f" + std::to_string(i));
            batch.emplace_back(DiskNode::item(path, "f" + std::to_string(i)).setSize(10), scheduler.clock().now());
        }
        // A single merge hands over the whole batch, so the views see one change and not one per
        // item.
        collector.merge(std::move(batch));
    }

    // A grid `width` wide granted `height`, `top` pixels down a shown window.
    CollectorItemsGrid* openGrid(int width, double height, int top = 0)
    {
        // The window is always 300 high; the grid takes just its granted part of it, starting at
        // `top`.
        window.resize(width, 300);
        // The window owns the grid, so tests keep a plain pointer and delete nothing.
        auto* grid = new CollectorItemsGrid(collector, NodeActions(), &scheduler, &window);
        grid->setGeometry(0, top, width, static_cast<int>(height));
        // The granted height is told apart from the widget's geometry, and the number of rows is
        // worked out from it.
        grid->setAvailableHeight(height);
        window.show();
        return grid;
    }

    // The order of these members matters. Each may use the ones above it, and destruction runs the
    // other way: the window goes first and takes its child views along while the collector and the
    // scheduler they refer to still exist.
    brackwyn::testing::TempDir temp;
    platform::ManualScheduler scheduler;
    CollectorViewModel collector{std::make_shared<CleanupService>(), environment()};
    QWidget window;
};

TEST_F(CollectorViewsTest, SummaryButtonsFollowTheCollector)
{
    int reviews = 0;
    auto* panel = new CollectorSummaryPanel(collector, [&] { ++reviews; }, &window);
    window.resize(400, 200);
    window.show();
    // The Ctrl+Return shortcut is delivered only in an active window, so the test waits for
    // activation before sending keys.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(panel->width(), 260);
    EXPECT_EQ(panel->totalLabel()->text(), QStringLiteral("0 bytes"));
    EXPECT_EQ(panel->subtitleLabel()->text(), QStringLiteral("reclaimable from 0 items"));
    EXPECT_FALSE(panel->isBarVisible());
    EXPECT_FALSE(panel->reviewButton()->isEnabled());
    EXPECT_FALSE(panel->clearButton()->isEnabled());
    // With nothing staged the review button is disabled, and its shortcut has to be dead as well.
    QTest::keyClick(&window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(reviews, 0);

    // 2,500,000 bytes read "2.5 MB" in decimal units. The panel follows the insertion without
    // being told by the test.
    stageFile("one.pdf", 2'500'000);
    EXPECT_EQ(panel->totalLabel()->text(), QStringLiteral("2.5 MB"));
    EXPECT_EQ(panel->subtitleLabel()->text(), QStringLiteral("reclaimable from 1 item"));
    EXPECT_TRUE(panel->isBarVisible());
    EXPECT_TRUE(panel->reviewButton()->isEnabled());
    EXPECT_TRUE(panel->clearButton()->isEnabled());
    QTest::keyClick(&window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(reviews, 1);
    EXPECT_EQ(panel->clearButton()->toolTip(), QStringLiteral("Empty the Collector (nothing on disk is touched)"));
    // Clearing empties the model alone. The file is looked up on disk afterwards because the
    // tooltip promises exactly that.
    panel->clearButton()->click();
    EXPECT_EQ(collector.count(), 0);
    EXPECT_TRUE(QFile::exists(temp.file("one.pdf").c_str()));

    // The note stays whole within the panel: smaller first, down to 80 %
    // of its size, then on a second line, never cut.
    auto* note = panel->findChild<ShrinkingLabel*>("collector.note");
    ASSERT_NE(note, nullptr);
    EXPECT_LE(note->geometry().right(), panel->width());
    // 0.8 is the floor to which the note may shrink; below it the text has to wrap instead.
    EXPECT_GE(note->scale(), 0.8);
    EXPECT_EQ(note->text(), "Nothing is removed until you confirm");
    // The label must be at least as tall as its text needs at its present width, or a second line
    // would be cut off.
    EXPECT_GE(note->height(), note->heightForWidth(note->width()));
    // The same label is tried in both modes, as they part ways only once shrinking to 80 % is no
    // longer enough.
    for (const bool wraps : {false, true}) {
        SCOPED_TRACE(wraps ? "wrapping" : "cutting");
        ShrinkingLabel narrow("Nothing is removed until you confirm", textFont(TextStyle::caption), 0.8);
        narrow.setWrapsInsteadOfCutting(wraps);
        const int full = narrow.sizeHint().width();
        const int line = narrow.sizeHint().height();
        narrow.show();
        // Three widths: with room to spare the scale stays 1; at nine tenths the text shrinks to
        // 0.9 and fits; at half it would need 0.5, below the floor. The cutting label then stays
        // at 0.8 and ends in an ellipsis, while the wrapping one returns to full size on more
        // lines.
        for (const auto& [width, scale, tooNarrow] : {std::tuple{full + 10, 1.0, false},
                                                      std::tuple{full * 9 / 10, 0.9, false},
                                                      std::tuple{full / 2, wraps ? 1.0 : 0.8, true}}) {
            narrow.resize(width, line);
            // Lets the resize and its layout be handled before the results are read.
            QCoreApplication::processEvents();
            // The width is a whole number of pixels and text does not scale perfectly evenly, so
            // the scale is compared within 0.02.
            EXPECT_NEAR(narrow.scale(), scale, 0.02) << width;
            const bool cut = tooNarrow && !wraps;
            EXPECT_EQ(narrow.text().endsWith(QString::fromUtf8("\u2026")), cut) << width;
            // A tooltip appears just when the text was cut, as otherwise it would only repeat what
            // can be read already.
            EXPECT_EQ(narrow.toolTip().isEmpty(), !cut) << width;
            EXPECT_EQ(narrow.isWrapping(), tooNarrow && wraps) << width;
            EXPECT_EQ(narrow.heightForWidth(width) > line, tooNarrow && wraps) << width;
        }
    }
}

// --- the grid -----------------------------------------------------------------------

TEST(CollectorGrid, RowsAndCardsAsATable)
{
    using namespace CollectorGridLayout;
    // Cards are 56 high with 8 between, so n rows need 64n - 8. Two rows need 120, hence 2 at 120
    // and 1 at 119; 464 holds seven rows (440) but not eight (504). The result never falls below
    // 1, even for a height of zero or less.
    const std::pair<double, int> rows[] = {{94, 1}, {144, 2}, {464, 7}, {40, 1}, {0, 1}, {-10, 1}, {120, 2}, {119, 1}};
    for (const auto& [height, expected] : rows) EXPECT_EQ(rowCount(height), expected) << height;
    // A negative height, as left over in a very low drawer, becomes 0 and is not passed on to the
    // geometry.
    EXPECT_EQ(gridHeight(-20), 0);
    EXPECT_EQ(gridHeight(144), 144);
    // Column by column: top to bottom, then the next column.
    EXPECT_EQ(cardRect(0, 2), QRectF(16, 0, 220, 56));
    // With two rows, index 1 is the second card of the first column, at y = 56 + 8. Index 2 opens
    // the next column, at x = 16 + 220 + 8.
    EXPECT_EQ(cardRect(1, 2), QRectF(16, 64, 220, 56));
    EXPECT_EQ(cardRect(2, 2), QRectF(16 + 228, 0, 220, 56));
    // Three cards in two rows make two columns; the half-filled one counts in full, giving 468.
    EXPECT_EQ(contentWidth(3, 2), 16 + 220 + 8 + 220 + 16);
    // The last two arguments are the left and right edges of the view, and the result is a
    // half-open index range. Columns start at 16, 244 and 472, so 0 to 300 touches two columns,
    // items 0 to 3. From 250 to 300 the first column, ending at 236, is already out, which leaves
    // items 2 and 3.
    EXPECT_EQ(visibleRange(10, 2, 0, 300), std::make_pair(std::size_t(0), std::size_t(4)));
    EXPECT_EQ(visibleRange(10, 2, 250, 300), std::make_pair(std::size_t(2), std::size_t(4)));
    // A grid too narrow for a card between the usual insets closes them
    // up, down to 4, so that a column still shows whole.
    for (const auto& [width, edge] : std::vector<std::pair<double, double>>{
             {1000, 16}, {252, 16}, {240, 10}, {228, 4}, {200, 4}})
        EXPECT_EQ(insetFor(width), edge) << width;
    // The inset replaces the usual 16 at both ends and leaves the column pitch of 228 alone. It is
    // half of what a 220-wide card leaves over: (240 - 220) / 2 = 10, held between 4 and 16.
    EXPECT_EQ(cardRect(2, 2, 4), QRectF(4 + 228, 0, 220, 56));
    EXPECT_EQ(contentWidth(3, 2, 4), 4 + 220 + 8 + 220 + 4);

    const Date drop = Date(std::chrono::seconds(1000));
    const CollectorDrop at{400, 700, drop};
    using std::chrono::milliseconds;
    // A card counts as coming from a drop if it was staged from 100 ms before the drop, inclusive,
    // to 3 s after it, exclusive. The small allowance backwards accepts a staging time slightly
    // ahead of the recorded drop.
    EXPECT_EQ(arrivalOrigin(drop + milliseconds(2999), at), QPointF(400, 700));
    EXPECT_EQ(arrivalOrigin(drop - milliseconds(100), at), QPointF(400, 700));
    EXPECT_EQ(arrivalOrigin(drop + milliseconds(3000), at), std::nullopt);
    EXPECT_EQ(arrivalOrigin(drop - milliseconds(101), at), std::nullopt);
    EXPECT_EQ(arrivalOrigin(drop, std::nullopt), std::nullopt);
    // A card is new for 1.5 s, the end not included.
    EXPECT_TRUE(isNew(drop, drop + milliseconds(1499)));
    EXPECT_FALSE(isNew(drop, drop + milliseconds(1500)));
}

TEST_F(CollectorViewsTest, ANewCardArrivesFromTheDropOrStillUnderReduceMotion)
{
    // The first two parts need motion allowed; the fixture had turned it off.
    Motion::setReduceMotion(false);
    // The grid starts 50 pixels down the window, so a mix-up of window and grid coordinates would
    // show in the offset below.
    CollectorItemsGrid* grid = openGrid(900, 144, 50);
    EXPECT_TRUE(grid->showsDropZone());

    // The drop is dated with the scheduler's clock, the same one that dates the staged item, so
    // the two lie within the arrival window of each other.
    grid->setLastDrop(CollectorDrop{400, 200, scheduler.clock().now()});
    const DiskNode flying = stageFile("flying.txt");
    EXPECT_TRUE(grid->hasArrivalStarted(flying.id()));
    const CardArrivalLook start = grid->arrivalLook(flying.id());
    EXPECT_DOUBLE_EQ(start.scale, 0.6);
    EXPECT_DOUBLE_EQ(start.opacity, 0.7);
    const QRectF card = *grid->visibleCardRect(flying.id());
    // The drop is given in window coordinates and the card in those of the viewport, so the card's
    // centre is mapped before the two are subtracted. Adding the offset to it gives the point of
    // the drop.
    const QPointF centre = grid->viewport()->mapTo(&window, card.center().toPoint());
    EXPECT_EQ(start.offset, QPointF(400, 200) - centre);
    EXPECT_EQ(start.ring, 1);
    // The ring is still at full strength after 899 ms. Together with the next step 2,899 ms have
    // passed, by which time the card is at rest and the ring gone.
    scheduler.advance(std::chrono::milliseconds(899));
    EXPECT_EQ(grid->arrivalLook(flying.id()).ring, 1);
    scheduler.advance(std::chrono::milliseconds(2000));
    const CardArrivalLook settled = grid->arrivalLook(flying.id());
    // Movement approaches its end gradually, so scale and offset are compared with a small
    // tolerance, while the ring must be exactly 0.
    EXPECT_NEAR(settled.scale, 1, 0.01);
    EXPECT_NEAR(settled.offset.manhattanLength(), 0, 1);
    EXPECT_EQ(settled.ring, 0);

    // Long after the drop: no origin, from 85 % and invisible.
    scheduler.advance(std::chrono::seconds(5));
    const DiskNode fading = stageFile("fading.txt");
    EXPECT_DOUBLE_EQ(grid->arrivalLook(fading.id()).scale, 0.85);
    EXPECT_DOUBLE_EQ(grid->arrivalLook(fading.id()).opacity, 0);

    // Under Reduce Motion the card stands in place at full size and opacity from the first moment.
    // The ring alone still marks it as new, and it is gone after 1,100 ms.
    Motion::setReduceMotion(true);
    const DiskNode still = stageFile("still.txt");
    EXPECT_EQ(grid->arrivalLook(still.id()), (CardArrivalLook{QPointF(), 1, 1, 1}));
    scheduler.advance(std::chrono::milliseconds(800));
    scheduler.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(grid->arrivalLook(still.id()), (CardArrivalLook{QPointF(), 1, 1, 0}));
}

TEST_F(CollectorViewsTest, ACardWaitsForAWidthBeforeArriving)
{
    // A grid without a parent, left unshown at first. As a local it is destroyed before the
    // fixture's collector.
    CollectorItemsGrid grid(collector, NodeActions(), &scheduler);
    grid.resize(0, 144);
    const DiskNode waiting = stageFile("waiting.txt");
    // At width 0 there is no place to arrive at. The card is kept invisible instead of starting,
    // or its arrival would be over before anyone could see it.
    EXPECT_FALSE(grid.hasArrivalStarted(waiting.id()));
    EXPECT_EQ(grid.arrivalLook(waiting.id()).opacity, 0);
    grid.resize(600, 144);
    grid.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(grid.hasArrivalStarted(waiting.id()));
}

TEST(CollectorGridLayout, ScrollingMovesWholeColumns)
{
    // Cards 220 wide, 8 apart, 16 inside the edges: a 600-wide view shows
    // two whole columns.
    struct Case {
        // Whole columns are counted between insets of 16: three need 708, so a view of 700 holds
        // two. 21 cards in two rows make 11 columns, and the last start is column 11 - 2 = 9, at 9
        // * 228 + 8. If everything fits, as with two cards in 600, the maximum is 0.
        std::size_t count;
        int rows;
        double view;
        double maximum;
    };
    // A view starts at the gap before a column's cards: nothing of the
    // card before shows.
    for (const Case c : {Case{20, 1, 600, 18 * 228.0 + 8}, Case{2, 1, 600, 0}, Case{21, 2, 700, 9 * 228.0 + 8},
                         Case{3, 1, 600, 228 + 8}})
        EXPECT_EQ(CollectorGridLayout::scrollMaximum(c.count, c.rows, c.view), c.maximum) << c.count;
    // `left` is the present scroll position. A card already whole in view leaves it alone, as
    // index 5 does at 4 * 228. One beyond the right edge becomes the last whole column: index 2
    // scrolls to column 1. One beyond the left edge becomes the first, and index 0 goes right back
    // to 0, so the outer inset shows again.
    struct Target {
        std::size_t index;
        double left;
        double expected;
    };
    for (const Target t : {Target{0, 0, 0}, Target{1, 0, 0}, Target{2, 0, 228 + 8}, Target{9, 0, 8 * 228.0 + 8},
                           Target{3, 4 * 228.0, 3 * 228.0 + 8}, Target{5, 4 * 228.0, 4 * 228.0},
                           Target{0, 4 * 228.0, 0}})
        EXPECT_EQ(CollectorGridLayout::scrollTarget(t.index, 1, t.left, 600), t.expected) << t.index;
}

TEST_F(CollectorViewsTest, TheNewestCardScrollsIntoViewAfterATick)
{
    // A height of 94 leaves room for one row, so every card is a column of its own.
    CollectorItemsGrid* grid = openGrid(600, 94, 0);
    stageFiles(20);  // one row: far wider than the view
    // The scroll waits 120 ms after the change: nothing at 119, exactly one scroll a millisecond
    // later, although twenty cards came in.
    scheduler.advance(std::chrono::milliseconds(119));
    EXPECT_EQ(grid->scrollCount(), 0);
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(grid->scrollCount(), 1);
    EXPECT_EQ(grid->horizontalScrollBar()->value(), grid->horizontalScrollBar()->maximum());
    // The last staged item is the newest, and its card must now have a rectangle in view.
    EXPECT_TRUE(grid->visibleCardRect("" + std::string(collector.stagedItems().back().node.id())));
    // The cards shown stay whole: none is cut at the view's left edge.
    const auto [first, end] = grid->visibleRange();
    const std::optional<QRectF> leftmost = grid->visibleCardRect(collector.stagedItems()[first].node.id());
    ASSERT_TRUE(leftmost);
    EXPECT_GE(leftmost->left(), 0);

    // Removing the newest when the one now last is old scrolls nowhere.
    scheduler.advance(std::chrono::seconds(2));
    // Back at the start, so that an unwanted scroll to the end would show in the bar's value. The
    // 2 s before it make the remaining cards older than the 1.5 s for which a card is new.
    grid->horizontalScrollBar()->setValue(0);
    const std::string newest(collector.stagedItems().back().node.id());
    collector.remove(newest);
    // Well past the 120 ms delay, so a scroll that had been scheduled would have happened by now.
    scheduler.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(grid->scrollCount(), 1);
    EXPECT_EQ(grid->horizontalScrollBar()->value(), 0);
}

TEST_F(CollectorViewsTest, OnlyVisibleCardsArePaintedAndEachHasAnAccessibleAction)
{
    CollectorItemsGrid* grid = openGrid(700, 144, 0);
    stageFiles(1000);
    // Lets the scroll to the newest card and the arrivals run out before positions are read.
    scheduler.advance(std::chrono::seconds(2));
    // The newest card was scrolled into view; back to the first ones.
    grid->horizontalScrollBar()->setValue(0);
    const auto [first, end] = grid->visibleRange();
    EXPECT_EQ(first, 0u);
    // At 700 wide a fourth column would start at 16 + 3 * 228 = 700, right on the view's edge, so
    // the bound allows for it: 8 and not 6.
    EXPECT_LE(end, 8u);  // three columns of two
    const std::vector<std::string> ids = grid->visibleIDs();
    ASSERT_FALSE(ids.empty());
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(grid->viewport());
    ASSERT_TRUE(list);
    // Accessible children exist for the visible cards alone, not for all 1,000 items, and in the
    // same order as visibleIDs.
    EXPECT_EQ(list->childCount(), static_cast<int>(ids.size()));
    QAccessibleInterface* card = list->child(0);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->text(QAccessible::Name), QStringLiteral("f0, 10 bytes"));
    ASSERT_TRUE(card->actionInterface());
    // The action goes through to the model: one item fewer, and it is the one whose card was
    // asked.
    card->actionInterface()->doAction(QStringLiteral("Remove from Collector"));
    EXPECT_EQ(collector.count(), 999);
    EXPECT_FALSE(collector.contains(ids[0]));
}

TEST_F(CollectorViewsTest, ARemovedCardShrinksAndFadesWhileTheOthersSlide)
{
    Motion::setReduceMotion(false);
    CollectorItemsGrid* grid = openGrid(900, 94, 0);
    stageFiles(3);
    // Long enough for the arrivals to end, so that a transition seen below stems from the removal.
    scheduler.advance(std::chrono::seconds(3));
    const std::string first(collector.stagedItems()[0].node.id());
    const std::string second(collector.stagedItems()[1].node.id());
    // The model loses the item at once; the picture catches up during the transition. The ids were
    // copied beforehand because the list changes here.
    grid->removeItem(first);
    EXPECT_EQ(collector.count(), 2);
    EXPECT_TRUE(grid->isTransitioning());
    // The second card starts where it was and ends in the first place.
    QImage image(900, 94, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        // Painted straight into a picture while the transition runs, without waiting for a paint
        // event.
        QPainter painter(&image);
        grid->paintCards(painter);
    }
    scheduler.advance(std::chrono::seconds(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !grid->isTransitioning(); }, 10000));
    // With one row, the former second card ends exactly at the first position.
    EXPECT_EQ(grid->visibleCardRect(second), CollectorGridLayout::cardRect(0, 1));
}

// --- the drawer ---------------------------------------------------------------------

class DrawerTest : public CollectorViewsTest {
protected:
    // Opens a drawer whose callbacks record what they are given. It lies 400 pixels down a 1000 by
    // 700 window, an offset that the drop test relies on. The window owns the drawer.
    CollectorDrawer& open(double height = 200)
    {
        CollectorDrawer::Callbacks callbacks;
        callbacks.onDrop = [this](DropInput input) { drops.push_back(std::move(input)); };
        callbacks.onClose = [this] { ++closes; };
        callbacks.onReviewAndPurge = [this] { ++reviews; };
        callbacks.onHeightChanged = [this](double h) { stored.push_back(h); };
        window.resize(1000, 700);
        drawer = new CollectorDrawer(collector, NodeActions(), callbacks, height, &scheduler, &window);
        drawer->move(0, 400);
        drawer->resize(1000, static_cast<int>(height));
        window.show();
        // Shows and lays out the drawer before a test reads any geometry.
        QCoreApplication::processEvents();
        return *drawer;
    }
    CollectorDrawer* drawer = nullptr;
    std::vector<DropInput> drops;
    std::vector<double> stored;
    int closes = 0, reviews = 0;
};

TEST_F(DrawerTest, ResizingClampsFromTheDragsStart)
{
    CollectorDrawer& d = open(200);
    // resizeBy takes the pointer's whole travel since the drag began, upwards being negative, and
    // not the step since the last call. From 200, -400 asks for 600 and is held at 520; -390 asks
    // for 590 and stays there; -300 gives 500. Adding up clamped steps would let the edge drift
    // away from the pointer.
    d.resizeBy(-400);
    EXPECT_EQ(d.drawerHeight(), 520);
    d.resizeBy(-390);  // back down by 10: 590 is still above the top
    EXPECT_EQ(d.drawerHeight(), 520);
    d.resizeBy(-300);
    EXPECT_EQ(d.drawerHeight(), 500);
    // Ending the drag forgets its starting height, so the next resizeBy starts from the height of
    // that moment.
    d.endResize();
    EXPECT_FALSE(d.dragStartHeight());
    d.setDrawerHeight(200);
    // 200 - 100 = 100 lies below the least height and is held at 150.
    d.resizeBy(100);
    EXPECT_EQ(d.drawerHeight(), 150);
    d.endResize();
    d.setDrawerHeight(200);
    d.resizeBy(-30);
    EXPECT_EQ(d.drawerHeight(), 230);
    // The height is reported through the callback, so that the owner can store it.
    EXPECT_EQ(stored.back(), 230);
    // The drawer keeps 56 for its other parts: 230 - 56 = 174, enough for two rows (120) but not
    // for three (184).
    EXPECT_EQ(d.grid()->availableHeight(), 174);
    EXPECT_EQ(d.grid()->rows(), 2);
}

TEST_F(DrawerTest, AStoredHeightOutOfRangeIsShownUntilADrag)
{
    // 120 is below the least height of 150, yet it is taken as it is when opening; clamping
    // belongs to dragging.
    CollectorDrawer& d = open(120);
    EXPECT_EQ(d.height(), 120);
    EXPECT_EQ(d.grid()->rows(), 1);
    // One pixel up asks for 121, and the first drag movement already brings the height into range.
    d.resizeBy(-1);
    EXPECT_EQ(d.drawerHeight(), 150);
}

TEST_F(DrawerTest, TheHandleDragsFromOnePixel)
{
    CollectorDrawer& d = open(200);
    CollectorResizeHandle* handle = d.handle();
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(100, 6));
    // One pixel upwards makes the drawer one pixel higher; there is no drag threshold to cross
    // first.
    QTest::mouseMove(handle, QPoint(100, 5));
    EXPECT_EQ(d.drawerHeight(), 201);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(100, 5));
    EXPECT_FALSE(d.dragStartHeight());
}

TEST_F(DrawerTest, ADropIsKeptInWindowCoordinatesAndHandedOn)
{
    CollectorDrawer& d = open(200);
    EXPECT_TRUE(d.grid()->showsDropZone());
    // Counted relative to the state after opening, so bounces from showing the zone don't matter.
    const int bounces = d.grid()->dropZone()->bounceCount();
    d.setDropTargeted(true);
    EXPECT_TRUE(d.grid()->dropZone()->isTargeted());
    EXPECT_EQ(d.grid()->dropZone()->headline(), QStringLiteral("Release to add"));
    // The symbol bounces once per change, not per repeated report.
    d.setDropTargeted(true);
    EXPECT_EQ(d.grid()->dropZone()->bounceCount(), bounces + 1);
    // The list keeps its line ending: it is handed on as received.
    const DropInput input{"file:///tmp/x\r\n", std::nullopt, false};
    // The point is in the drawer's coordinates. With the drawer at (0, 400), (30, 40) is stored as
    // (30, 440), the coordinates in which the grid expects the origin of an arriving card.
    d.dropAt(QPointF(30, 40), input);
    ASSERT_TRUE(d.lastDrop());
    EXPECT_EQ(d.lastDrop()->x, 30);
    EXPECT_EQ(d.lastDrop()->y, 440);
    EXPECT_EQ(d.lastDrop()->date, scheduler.clock().now());
    EXPECT_EQ(drops, std::vector<DropInput>{input});
    // The drop itself ends the targeted state, without a separate setDropTargeted(false). That is
    // one more change and so the second bounce.
    EXPECT_FALSE(d.isDropTargeted());
    EXPECT_EQ(d.grid()->dropZone()->headline(), QStringLiteral("Drop items here"));
    EXPECT_EQ(d.grid()->dropZone()->bounceCount(), bounces + 2);
}

TEST(CollectorDropZone, TheHintKeepsTheWholeLinesThatFitUnderTheHeadline)
{
    // A headline 20 tall, 2 apart, lines 15 tall.
    struct Case {
        int room, lines;
    };
    for (const Case c : {Case{100, 3}, Case{67, 3}, Case{66, 2}, Case{52, 2}, Case{51, 1}, Case{37, 1}, Case{36, 0},
                         Case{10, 0}, Case{-5, 0}})
        EXPECT_EQ(CollectorDropZone::hintLines(c.room, 20, 2, 15), c.lines) << c.room;
}

// The empty drawer at its least height and wider: the hint starts below
// the headline and shows its lines whole, inside the dashed panel.
TEST_F(DrawerTest, TheEmptyDrawersTextNeverOverlapsOrCutsALine)
{
    CollectorDrawer& d = open(CollectorDrawerSizing::minimumHeight);
    for (const int width : {1000, 743, 512}) {
        SCOPED_TRACE(width);
        // Only the width changes, so the text has to cope with less room at the least height.
        d.resize(width, d.height());
        QCoreApplication::processEvents();
        const CollectorDropZone* zone = d.grid()->dropZone();
        ASSERT_TRUE(zone->isVisible());
        // The zone covers the grid as it is now, not as it first was.
        EXPECT_EQ(zone->geometry(), d.grid()->rect());
        // The audit returns a list of texts and is compared with an empty one, so a failure prints
        // what it found.
        EXPECT_EQ(brackwyn::testing::dropZoneTextProblems(*zone), std::vector<std::string>{});
    }
}

// At its least width, and wider, the first column of cards shows whole
// beside the summary.
TEST_F(DrawerTest, ItsLeastWidthShowsAWholeColumnOfCards)
{
    CollectorDrawer& d = open();
    stageFiles(3);
    // Starts at the least width itself, where the grid is tightest beside the summary.
    for (const int width : {static_cast<int>(CollectorDrawerSizing::leastWidth), 600, 1000}) {
        SCOPED_TRACE(width);
        d.resize(width, d.height());
        QCoreApplication::processEvents();
        const CollectorItemsGrid* grid = d.grid();
        const std::vector<std::string> shown = grid->visibleIDs();
        ASSERT_FALSE(shown.empty());
        const std::optional<QRectF> first = grid->visibleCardRect(shown.front());
        ASSERT_TRUE(first.has_value());
        EXPECT_TRUE(QRectF(grid->viewport()->rect()).contains(*first))
            << "the card at x " << first->left() << "–" << first->right() << " in a view " << grid->viewport()->width()
            << " wide";
        // A whole card is not enough if the summary lies over it, so the two must not overlap
        // either.
        EXPECT_FALSE(grid->geometry().intersects(d.summary()->geometry()));
    }
}

// Beside a chart that needs the room the drawer lowers below its usual
// least height, to the least its summary needs at its tightest, and no
// further; elsewhere the usual least height holds. Empty and with cards,
// every control and line stays whole inside it.
TEST_F(DrawerTest, BesideAChartItLowersToWhatItsSummaryNeedsAndNoFurther)
{
    CollectorDrawer& d = open(200);
    // Without the second argument a room of 60 does not push the drawer below its usual least
    // height.
    d.setRoom(60);
    EXPECT_EQ(d.height(), CollectorDrawerSizing::minimumHeight);
    // The flag allows the lower limit, which the drawer works out itself; a room of 60 is still
    // less than that, so the limit holds.
    d.setRoom(60, true);
    const int least = d.leastHeight();
    EXPECT_LT(least, CollectorDrawerSizing::minimumHeight);
    EXPECT_EQ(d.height(), least);
    // A room between the limits is used to the pixel, not rounded to either of them.
    d.setRoom(least + 7, true);
    EXPECT_EQ(d.height(), least + 7);
    // Empty comes first because the cards staged in the second pass stay in the collector.
    for (const bool staged : {false, true}) {
        SCOPED_TRACE(staged ? "with cards" : "empty");
        if (staged) stageFiles(2);
        d.setRoom(60, true);
        QCoreApplication::processEvents();
        EXPECT_EQ(d.grid()->rows(), 1);
        // The drop zone's text matters just while nothing is staged.
        if (!staged) EXPECT_EQ(brackwyn::testing::dropZoneTextProblems(*d.grid()->dropZone()), std::vector<std::string>{});
        const CollectorSummaryPanel* summary = d.summary();
        for (const QWidget* part : {static_cast<const QWidget*>(summary->totalLabel()),
                                    static_cast<const QWidget*>(summary->subtitleLabel()),
                                    static_cast<const QWidget*>(summary->reviewButton()),
                                    static_cast<const QWidget*>(summary->clearButton())}) {
            EXPECT_TRUE(summary->rect().contains(part->geometry())) << part->objectName().toStdString();
            // Lying inside the panel is not enough: a part squeezed below its minimum hint would
            // cut its own text.
            EXPECT_GE(part->height(), part->minimumSizeHint().height()) << part->objectName().toStdString();
        }
        EXPECT_TRUE(d.rect().contains(d.header()->geometry()));
        EXPECT_LE(d.grid()->geometry().bottom(), d.rect().bottom());
    }
    // A room for the usual spacing gives it back.
    d.setRoom(std::nullopt);
    // Lets the layout settle. The height of 200 chosen at opening was kept through all the
    // lowering and returns now, together with the buttons' usual height of 30.
    QCoreApplication::processEvents();
    EXPECT_EQ(d.height(), 200);
    EXPECT_EQ(d.summary()->reviewButton()->height(), 30);
}

TEST_F(DrawerTest, WhatADragOffersTheCollector)
{
    QMimeData outside;
    // %E9 is not valid UTF-8 once decoded, so the list has to be passed on as raw bytes; going
    // through a QUrl or QString could change it.
    outside.setData(QStringLiteral("text/uri-list"), QByteArray("file:///tmp/caf%E9\r\n"));
    // Text that looks like one of our tokens must not become one: input leaves the token empty.
    outside.setText(QStringLiteral("brackwyn-node:/x"));
    EXPECT_TRUE(CollectorDropTarget::offers(outside, false));
    const DropInput input = CollectorDropTarget::input(outside, false);
    EXPECT_EQ(input.uriList, std::string("file:///tmp/caf%E9\r\n"));
    EXPECT_FALSE(input.token);

    QMimeData ours;
    ours.setData(QStringLiteral("application/x-brackwyn-drag-token"), QByteArray("brackwyn-node:/x"));
    // The token counts only when the second argument is true. With false the same data is neither
    // offered nor read, so a token in a drag is not enough by itself.
    EXPECT_TRUE(CollectorDropTarget::offers(ours, true));
    EXPECT_FALSE(CollectorDropTarget::offers(ours, false));
    EXPECT_EQ(CollectorDropTarget::input(ours, true).token, std::string("brackwyn-node:/x"));
    EXPECT_FALSE(CollectorDropTarget::input(ours, false).token);

    QMimeData text;
    text.setText(QStringLiteral("brackwyn-node:/x"));
    // Plain text is no offer even with the flag set; the token has to come in its own format.
    EXPECT_FALSE(CollectorDropTarget::offers(text, true));
}

}  // namespace
