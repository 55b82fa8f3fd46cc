// The search panel and its parts offscreen, over a scripted provider where
// states must be set exactly, and the main window's hosting over a real
// scan of a temporary tree, a real explorer and a real Collector.

#include "assistant/facts/ItemCategorizer.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/SafetyBadge.h"
#include "support/LayoutAudit.h"
#include "collector/CollectorViewModel.h"
#include "model/LowercaseText.h"
#include "services/FileOpeningService.h"
#include "services/ItemDetailsReader.h"
#include "ui/charts/DiskListView.h"
#include "ui/inspector/InspectorTexts.h"
#include "ui/inspector/QuickLookTexts.h"
#include "explorer/ExplorerTestSupport.h"
#include "platform/System.h"
#include "platform/UserDefaults.h"
#include "support/AllocatedBytes.h"
#include "support/TempDir.h"
#include "ui/kit/ContentUnavailableView.h"
#include "ui/kit/Motion.h"
#include "ui/search/FinderOverlay.h"
#include "ui/search/FinderPreviewPane.h"
#include "ui/search/FinderResultRow.h"
#include "ui/search/FinderScopeBar.h"
#include "ui/search/FinderSearchField.h"
#include "ui/search/FinderSearchFooter.h"
#include "ui/search/FinderSearchPanel.h"
#include "ui/search/FinderSearchStates.h"
#include "screens/search/FinderSearchViewModel.h"
#include "ui/search/FinderSuggestionsView.h"
#include "ui/charts/TreemapCanvasView.h"
#include "ui/window/ExplorerCanvasContent.h"
#include "ui/window/ExplorerToolbar.h"
#include "ui/window/FinderOverlayHost.h"
#include "ui/window/MainExplorerView.h"
#include "ui/window/ScanBanners.h"
#include "ui/inspector/QuickLookPreviewSheet.h"
#include "support/PrivateMounts.h"
#include "scan/tree/ListingFixture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/mount.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

IndexedFile hit(std::int64_t id, std::string name, SearchKind kind = SearchKind::document, std::string folder = "/data")
{
    return IndexedFile(id, std::move(name), std::move(folder), 2048, kind, std::chrono::system_clock::now());
}

SearchResults page(std::vector<IndexedFile> files, std::int64_t total = -1)
{
    SearchResults results;
    results.totalMatches = total < 0 ? static_cast<std::int64_t>(files.size()) : total;
    for (const auto& f : files) ++results.kindCounts[f.kind()];
    results.files = std::move(files);
    return results;
}

// Hands out streams the test feeds; ready and counted as the test says.
class ScriptedProvider final : public SearchIndexProviding {
public:
    bool isReady() const override { return ready; }
    bool isIndexing() const override { return indexing; }
    std::int64_t indexedCount() const override { return count; }
    std::optional<Date> lastUpdated() const override { return std::nullopt; }
    void search(const FinderSearchQuery&, FinderSearchScope, std::optional<SearchKind>, std::optional<std::string>,
                std::int64_t, std::stop_token, QObject*, SearchCompletion) const override
    {
    }
    SearchStream searchStream(const FinderSearchQuery&, FinderSearchScope, std::optional<SearchKind>,
                              std::optional<std::string>, std::int64_t) const override
    {
        streams.push_back(std::make_shared<platform::Channel<SearchResults>>(platform::BufferingPolicy::keepNewest, 4));
        return streams.back();
    }
    void answer(SearchResults results, bool finish = true) const
    {
        streams.back()->send(std::move(results));
        if (finish) streams.back()->finish();
        QCoreApplication::sendPostedEvents();
    }
    bool ready = true;
    bool indexing = false;
    std::int64_t count = 1'234'567;
    mutable std::vector<SearchStream> streams;
};

// Records what the panel asked of its actions.
struct Recorder {
    std::vector<std::string> calls;
    std::map<std::int64_t, FinderStagingState> states;
    FinderActions actions()
    {
        const auto record = [this](const char* name) {
            return [this, name](const IndexedFile& f) { calls.push_back(std::string(name) + ":" + f.name()); };
        };
        FinderActions a;
        a.open = record("open");
        a.quickLook = record("quickLook");
        a.reveal = record("reveal");
        a.copyPath = record("copyPath");
        a.stage = record("stage");
        a.unstage = record("unstage");
        a.stagingState = [this](const IndexedFile& f) {
            const auto it = states.find(f.id());
            return it == states.end() ? FinderStagingState::notStaged() : it->second;
        };
        a.close = [this] { calls.push_back("close"); };
        return a;
    }
};

// Details that never arrive unless the test sends them.
struct HeldDetails {
    std::vector<ItemDetailsStream> streams;
    FinderPreviewPane::DetailsLoader loader()
    {
        return [this](const IndexedFile&) {
            streams.push_back(std::make_shared<platform::Channel<ItemDetails>>());
            return streams.back();
        };
    }
};

void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(widget, key, modifiers);
    QCoreApplication::sendPostedEvents();
}

class PanelTest : public ::testing::Test {
protected:
    PanelTest() { Motion::setReduceMotion(true); }
    ~PanelTest() override
    {
        panel.reset();
        model.reset();
        Motion::setReduceMotion(false);
    }
    FinderSearchPanel& open(int width = 980)
    {
        model = std::make_unique<FinderSearchViewModel>(provider, defaults, scheduler, [this](auto e, auto p) {
            events.emplace_back(e, std::move(p));
        });
        panel = std::make_unique<FinderSearchPanel>(*model, recorder.actions(), scheduler, details.loader(), &frame);
        // Placed as the overlay places it: by geometry, below its minimum.
        frame.resize(1200, 700);
        panel->setGeometry(0, 0, width, 580);
        frame.show();
        QApplication::setActiveWindow(&frame);
        QCoreApplication::processEvents();
        return *panel;
    }
    QLineEdit* field() { return panel->field()->lineEdit(); }
    void type(const std::string& text)
    {
        model->setQueryText(text);
        QCoreApplication::sendPostedEvents();
    }

    TempDir tmp;
    platform::UserDefaults defaults{QString::fromStdString(tmp.file("defaults.json"))};
    platform::ManualScheduler scheduler;
    QWidget frame;
    ScriptedProvider provider;
    Recorder recorder;
    HeldDetails details;
    std::vector<std::pair<BrackwynAnalyticsEvent, BrackwynAnalyticsManager::Parameters>> events;
    std::unique_ptr<FinderSearchViewModel> model;
    std::unique_ptr<FinderSearchPanel> panel;
};

}  // namespace

// --- the panel's states --------------------------------------------------------------

TEST_F(PanelTest, TheBodyFollowsTheModel)
{
    provider.count = 0;
    provider.ready = false;
    open();
    EXPECT_EQ(panel->shownBody(), FinderPanelBody::scanRequired);
    type("report");
    EXPECT_EQ(panel->shownBody(), FinderPanelBody::scanRequired);
    auto* prompt = qobject_cast<ContentUnavailableView*>(panel->bodyWidget());
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->titleLabel()->text(), "Scan Required");
    EXPECT_EQ(prompt->descriptionLabel()->text(), "Run a scan first to search across files on your computer.");

    // One name in the index, or a ready provider, is enough to search.
    provider.count = 1;
    type("");
    EXPECT_EQ(panel->shownBody(), FinderPanelBody::suggestions);
    provider.count = 0;
    provider.ready = true;
    type("   ");
    EXPECT_EQ(panel->shownBody(), FinderPanelBody::suggestions);
    provider.count = 1'284'503;

    type("re");
    EXPECT_EQ(panel->shownBody(), FinderPanelBody::keepTyping);
    EXPECT_EQ(static_cast<FinderKeepTypingView*>(panel->bodyWidget())->descriptionLabel()->text(),
              "One more letter and I'll go digging. I'm fast, not psychic.");
    type("r");
    EXPECT_EQ(static_cast<FinderKeepTypingView*>(panel->bodyWidget())->descriptionLabel()->text(),
              "2 more letters and I'll go digging. I'm fast, not psychic.");

    // What a view reads at each notice while a search starts: never the
    // empty result of a finished search (it would be built and thrown away).
    std::vector<FinderPanelBody> seen;
    std::vector<QMetaObject::Connection> watches;
    for (auto signal : {&FinderSearchViewModel::queryTextChanged, &FinderSearchViewModel::queryChanged,
                        &FinderSearchViewModel::isSearchingChanged, &FinderSearchViewModel::resultsChanged})
        watches.push_back(QObject::connect(model.get(), signal, [&] { seen.push_back(FinderPanel::body(*model)); }));
    type("report");
    for (const auto& watch : watches) QObject::disconnect(watch);
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), FinderPanelBody::noResults), 0);
    EXPECT_EQ(panel->shownBody(), FinderPanelBody::searching);
    EXPECT_EQ(static_cast<FinderSearchingView*>(panel->bodyWidget())->options().title,
              QString::fromUtf8("Searching 1,284,503 items\u2026"));
    provider.answer(SearchResults::preparing(true), false);
    EXPECT_EQ(panel->shownBody(), FinderPanelBody::preparing);
    EXPECT_EQ(static_cast<FinderSearchingView*>(panel->bodyWidget())->options().title,
              QString::fromUtf8("Catching up with the scan\u2026"));
    provider.answer(page({hit(1, "report.txt")}), false);
    EXPECT_EQ(panel->shownBody(), FinderPanelBody::results);
    // A new run keeps the page and so the list.
    type("reports");
    EXPECT_EQ(panel->shownBody(), FinderPanelBody::results);
    provider.answer(page({}));
    EXPECT_EQ(panel->shownBody(), FinderPanelBody::noResults);
    EXPECT_EQ(static_cast<ContentUnavailableView*>(panel->bodyWidget())->titleLabel()->text(),
              QString::fromUtf8("No Results for \u201Creports\u201D"));
}

TEST_F(PanelTest, ThePreviewNeedsRoomAResultAndAQuery)
{
    open(779);
    type("report");
    provider.answer(page({hit(1, "report.txt"), hit(2, "report.pdf")}));
    EXPECT_EQ(panel->previewPane(), nullptr);
    panel->setGeometry(0, 0, 780, 580);
    QCoreApplication::processEvents();
    ASSERT_NE(panel->previewPane(), nullptr);
    EXPECT_EQ(panel->previewPane()->file().name(), "report.txt");
    model->setSelectedID(2);
    EXPECT_EQ(panel->previewPane()->file().name(), "report.pdf");
    panel->setGeometry(0, 0, 779, 580);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->previewPane(), nullptr);
}

TEST_F(PanelTest, KeysOfTheField)
{
    open();
    type("report");
    provider.answer(page({hit(1, "Projects", SearchKind::folder), hit(2, "report.txt"), hit(3, "report.pdf")}));
    field()->setFocus();

    press(field(), Qt::Key_Up);
    EXPECT_EQ(model->selectedID(), 1);
    press(field(), Qt::Key_Down);
    press(field(), Qt::Key_Down);
    press(field(), Qt::Key_Down);
    EXPECT_EQ(model->selectedID(), 3);
    ASSERT_TRUE(panel->resultList());
    EXPECT_TRUE(panel->resultList()->selectionRect().has_value());

    press(field(), Qt::Key_Return);
    press(field(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"open:report.pdf", "reveal:report.pdf"}));
    EXPECT_EQ(model->recentSearches(), std::vector<std::string>{"report"});
    EXPECT_EQ(events.size(), 2u);

    // Shift+Tab stays; Tab moves on into the footer's button hints.
    press(field(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(field()->hasFocus());

    // Escape clears, then closes.
    press(field(), Qt::Key_Escape);
    EXPECT_EQ(model->queryText(), "");
    EXPECT_EQ(panel->shownBody(), FinderPanelBody::suggestions);
    press(field(), Qt::Key_Escape);
    EXPECT_EQ(recorder.calls.back(), "close");

    // Return with nothing to open goes on to the field.
    recorder.calls.clear();
    press(field(), Qt::Key_Return);
    EXPECT_TRUE(recorder.calls.empty());

    // The menu's keys are not claimed by the field.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Y, Qt::KeyboardModifiers(Qt::ControlModifier)},
                                         std::pair{Qt::Key_S, Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)}}) {
        QKeyEvent override(QEvent::ShortcutOverride, key, modifiers);
        override.ignore();
        QApplication::sendEvent(field(), &override);
        EXPECT_FALSE(override.isAccepted());
    }
}

TEST_F(PanelTest, TabReturnsFromTheFooterAndFocusSticks)
{
    open();
    type("report");
    provider.answer(page({hit(1, "report.txt")}));
    QWidget window;
    panel->setParent(&window);
    window.resize(1000, 600);
    window.show();
    QApplication::setActiveWindow(&window);
    panel->focusField();
    scheduler.advance(std::chrono::milliseconds(0));
    EXPECT_TRUE(field()->hasFocus());

    KeyHint* close = panel->footer()->hints().back();
    ASSERT_TRUE(close->isActionable());
    close->setFocus(Qt::TabFocusReason);
    press(close, Qt::Key_Tab);
    EXPECT_TRUE(field()->hasFocus());

    // Focus taken away early comes back at 120 ms, then at 420 ms.
    panel->focusField();
    window.setFocus();
    scheduler.advance(std::chrono::milliseconds(0));
    EXPECT_TRUE(field()->hasFocus());
    close->setFocus();
    scheduler.advance(std::chrono::milliseconds(119));
    EXPECT_FALSE(field()->hasFocus());
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(field()->hasFocus());
    close->setFocus();
    scheduler.advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(field()->hasFocus());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    panel->setParent(&frame);
}

TEST_F(PanelTest, RowsClickDoubleClickAndContextMenu)
{
    open();
    type("report");
    provider.answer(page({hit(1, "report.txt"), hit(2, "Report App", SearchKind::application), hit(3, "inside.txt"),
                          hit(4, "staged.txt")}));
    recorder.states[3] = FinderStagingState::insideStagedFolder("Caches");
    recorder.states[4] = FinderStagingState::staged();
    FinderResultList* list = panel->resultList();
    ASSERT_NE(list, nullptr);
    const QRect second = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(model->selectedID(), 2);
    const QRect first = list->visualRect(list->model()->index(0, 0));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(model->selectedID(), 1);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"open:report.txt"});
    // A secondary click anywhere on a row, its top edge too, is that row's.
    QSignalSpy menus(list, &FinderResultList::rowMenuRequested);
    for (const QPoint at : {second.topLeft() + QPoint(20, 1), second.center(), second.bottomLeft() + QPoint(20, -1)}) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &event);
    }
    ASSERT_EQ(menus.size(), 3);
    for (const QList<QVariant>& call : menus) EXPECT_EQ(call.at(0).toInt(), 1);
    // What the menu acts on is the row shown selected.
    EXPECT_EQ(model->selectedID(), 2);
    for (QMenu* shown : panel->findChildren<QMenu*>()) shown->close();

    const auto titles = [](QMenu* menu) {
        std::vector<std::pair<QString, bool>> out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) out.emplace_back(a->text(), a->isEnabled());
        return out;
    };
    std::unique_ptr<QMenu> menu(panel->makeContextMenu(model->results()[0], nullptr));
    EXPECT_EQ(titles(menu.get()),
              (std::vector<std::pair<QString, bool>>{{"Open", true}, {"Quick Look", true}, {"Show in Files", true},
                                                     {"Copy Path", true}, {"Add to Collector", true}}));
    menu.reset(panel->makeContextMenu(model->results()[1], nullptr));
    EXPECT_EQ(titles(menu.get()).back(), (std::pair<QString, bool>{"Add to Collector", false}));
    menu.reset(panel->makeContextMenu(model->results()[2], nullptr));
    EXPECT_EQ(titles(menu.get()).back(),
              (std::pair<QString, bool>{QString::fromUtf8("In Collector (via \u201CCaches\u201D)"), false}));
    menu.reset(panel->makeContextMenu(model->results()[3], nullptr));
    EXPECT_EQ(titles(menu.get()).back(), (std::pair<QString, bool>{"Remove from Collector", true}));
    // Only Open records the search.
    recorder.calls.clear();
    const auto before = model->recentSearches();
    menu->actions()[1]->trigger();
    menu->actions()[2]->trigger();
    menu->actions().back()->trigger();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"quickLook:staged.txt", "reveal:staged.txt", "unstage:staged.txt"}));
    EXPECT_EQ(model->recentSearches(), before);
}

// A full page: the list starts at the top, and walking down scrolls only
// as far as the selected row needs, never past it.
TEST_F(PanelTest, TheSelectedRowIsScrolledIntoViewOnlyAsFarAsNeeded)
{
    open();
    type("report");
    std::vector<IndexedFile> files;
    for (int i = 0; i < 200; ++i) files.push_back(hit(i + 1, "report-" + std::to_string(i) + ".txt"));
    provider.answer(page(std::move(files), 4312));
    FinderResultList* list = panel->resultList();
    ASSERT_NE(list, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    const int visibleRows = list->viewport()->height() / FinderResultRow::height();
    ASSERT_GT(visibleRows, 2);
    ASSERT_LT(visibleRows, 200);

    const auto rowRect = [&](std::int64_t id) { return list->visualRect(list->model()->index(list->rowOf(id), 0)); };
    for (int i = 0; i < visibleRows + 3; ++i) press(field(), Qt::Key_Down);
    const std::int64_t selected = *model->selectedID();
    EXPECT_EQ(selected, visibleRows + 4);
    QRect shown = rowRect(selected);
    EXPECT_LE(shown.bottom(), list->viewport()->height());
    EXPECT_GT(shown.bottom(), list->viewport()->height() - FinderResultRow::height());
    // Up within the visible rows does not move the list.
    const int scrolled = list->verticalScrollBar()->value();
    press(field(), Qt::Key_Up);
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
    // The last row stays selected and in view.
    for (int i = 0; i < 250; ++i) model->moveSelection(1);
    EXPECT_EQ(model->selectedID(), 200);
    shown = rowRect(200);
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(shown.bottom(), list->viewport()->height());
    press(field(), Qt::Key_Down);
    EXPECT_EQ(model->selectedID(), 200);
    ASSERT_TRUE(list->selectionRect());
    EXPECT_EQ(list->selectionRect()->toRect(), shown);
}

// Rows of a real folder's names: the bad byte shows as U+FFFD, the home
// folder as "~", and each row reads as one element to assistive
// technologies (name, folder, size, age and kind).
TEST_F(PanelTest, RowsReadAsOneElementWithTheirFolderFromHome)
{
    open();
    type("report");
    const std::string home = platform::realHomePath();
    provider.answer(page({IndexedFile(1, "bad\xFFreport.txt", home + "/Documents", 0, SearchKind::document,
                                      std::chrono::system_clock::now()),
                          IndexedFile(2, "Reports", "/srv/data", 4096, SearchKind::folder, std::chrono::system_clock::now())}));
    FinderResultList* list = panel->resultList();
    ASSERT_NE(list, nullptr);
    const QString first = list->model()->index(0, 0).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(first.startsWith(QString::fromUtf8("bad\uFFFDreport.txt, ~/Documents, 0 bytes, "))) << first.toStdString();
    EXPECT_TRUE(first.endsWith(QStringLiteral(", Document"))) << first.toStdString();
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::DisplayRole).toString(), QString::fromUtf8("bad\uFFFDreport.txt"));
    const QString second = list->model()->index(1, 0).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(second.startsWith(QStringLiteral("Reports, /srv/data, Folder, "))) << second.toStdString();

    ASSERT_NE(panel->previewPane(), nullptr);
    const auto rows = panel->previewPane()->factRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), (std::pair<QString, QString>{"Where", "~/Documents"}));
}

// The preview's "Where" keeps the end of a long folder in two lines, and
// a staged hit offers Uncollect.
TEST_F(PanelTest, PreviewKeepsTheFoldersEndAndOffersUncollect)
{
    FinderActions actions = recorder.actions();
    std::string deep = "/srv";
    for (int i = 0; i < 20; ++i) deep += "/folder-number-" + std::to_string(i);
    deep += "/the-last-folder";
    recorder.states[7] = FinderStagingState::staged();
    FinderPreviewPane pane(IndexedFile(7, "deep.txt", deep, 10, SearchKind::document, std::chrono::system_clock::now()),
                           actions, scheduler, details.loader());
    pane.resize(FinderPreviewPane::paneWidth, 580);
    pane.show();
    QCoreApplication::processEvents();
    QLabel* where = nullptr;
    for (QLabel* label : pane.findChildren<QLabel*>())
        if (label->toolTip().contains(QString::fromStdString(deep))) where = label;
    ASSERT_NE(where, nullptr);
    EXPECT_TRUE(where->text().startsWith(QChar(0x2026))) << where->text().toStdString();
    EXPECT_TRUE(where->text().endsWith(QStringLiteral("/the-last-folder")));
    EXPECT_LE(where->height(), 2 * where->fontMetrics().lineSpacing() + 2);

    EXPECT_EQ(pane.collectButton()->text(), "Uncollect");
    EXPECT_TRUE(pane.collectButton()->isEnabled());
    pane.collectButton()->click();
    EXPECT_EQ(recorder.calls.back(), "unstage:deep.txt");
}

// --- field, scope bar and footer ------------------------------------------------------------

TEST_F(PanelTest, FieldChipsAndClearButton)
{
    open();
    FinderSearchField* f = panel->field();
    EXPECT_FALSE(f->clearButton()->isVisibleTo(f));
    EXPECT_EQ(f->chipStrip(), nullptr);
    type("  ");
    EXPECT_TRUE(f->clearButton()->isVisibleTo(f));
    f->clearButton()->click();
    EXPECT_EQ(model->queryText(), "");

    type("Videos  from last week ");
    ASSERT_NE(f->chipStrip(), nullptr);
    ASSERT_FALSE(f->chips().empty());
    // Removing the kind chip keeps the other words, single-spaced.
    for (FinderFilterChip* chip : f->chips())
        if (chip->chip().filter.sourceTokens == std::vector<std::string>{"videos"}) {
            EXPECT_EQ(chip->removeButton()->accessibleName(), QStringLiteral("Remove ") + QString::fromStdString(chip->chip().title));
            chip->removeButton()->click();
            break;
        }
    EXPECT_EQ(model->queryText(), "from last week");

    type("pdf report pdf");
    ASSERT_EQ(f->chips().size(), 1u);
    f->chips().front()->removeButton()->click();
    EXPECT_EQ(model->queryText(), "report pdf");

    // The typed text reaches the model; the magnifier bounces on counts.
    f->lineEdit()->setFocus();
    type("");
    QTest::keyClicks(f->lineEdit(), "abc");
    EXPECT_EQ(model->queryText(), "abc");
    const int bounces = f->bounceCount();
    provider.answer(page({hit(1, "abc")}));
    EXPECT_EQ(f->bounceCount(), bounces + 1);
}

TEST_F(PanelTest, ScopeBarHintChipsSpinnerAndCount)
{
    EXPECT_EQ(FinderScope::countText(200), "200 results");
    EXPECT_EQ(FinderScope::countText(201), "Top 200 of 201");
    EXPECT_EQ(FinderScope::countText(1), "1 result");
    EXPECT_EQ(FinderScope::countText(0), "0 results");
    EXPECT_EQ(FinderScope::indexHint(1'234'567), QString::fromUtf8("1,234,567 files indexed \u00B7 type to search"));
    EXPECT_EQ(FinderScope::indexHint(1), QString::fromUtf8("1 file indexed \u00B7 type to search"));

    const auto looks = FinderScope::chips({{SearchKind::image, 2}, {SearchKind::other, 3}}, SearchKind::video);
    ASSERT_EQ(looks.size(), 3u);
    EXPECT_EQ(looks[0].title, "All");
    EXPECT_EQ(looks[0].count, 5);
    EXPECT_FALSE(looks[0].isSelected);
    EXPECT_EQ(looks[1].title, "Images");
    EXPECT_EQ(looks[2].title, "Videos");
    EXPECT_EQ(looks[2].count, 0);
    EXPECT_TRUE(looks[2].isSelected);

    open();
    FinderScopeBar* bar = panel->scopeBar();
    ASSERT_NE(bar->indexHintLabel(), nullptr);
    EXPECT_EQ(bar->indexHintLabel()->text(), FinderScope::indexHint(1'234'567));
    type("ab");
    EXPECT_NE(bar->indexHintLabel(), nullptr);
    type("abc");
    EXPECT_EQ(bar->indexHintLabel(), nullptr);
    EXPECT_FALSE(bar->isSpinnerShown());
    provider.answer(page({hit(1, "abc.png", SearchKind::image)}, 201), false);
    EXPECT_TRUE(bar->isSpinnerShown());
    EXPECT_EQ(bar->countLabel()->text(), "Top 200 of 201");
    provider.streams.back()->finish();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(bar->isSpinnerShown());

    // A kind chip filters; clicking it again clears the filter.
    ASSERT_EQ(bar->chips().size(), 2u);
    bar->chips()[1]->click();
    EXPECT_EQ(model->kindFilter(), SearchKind::image);
    provider.answer(page({}));
    ASSERT_EQ(bar->chips().size(), 2u);
    EXPECT_TRUE(bar->chips()[1]->look().isSelected);
    bar->chips()[1]->click();
    EXPECT_EQ(model->kindFilter(), std::nullopt);

    model->setScope(FinderSearchScope::downloads);
    EXPECT_EQ(bar->scopeButton()->text(), "in Downloads");
    EXPECT_EQ(bar->scopeButton()->toolTip().contains("Ctrl+Shift+S to cycle"), true);
}

TEST_F(PanelTest, FooterStatusGatesAndScope)
{
    // The count follows the person's locale; this one groups by thousands.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(FinderSearchFooter::statusText(nullptr), "Brackwyn Finder");
    {
        FinderSearchFooter bare(nullptr, std::nullopt, {});
        EXPECT_EQ(bare.hints()[4]->titleText(), "Scope");
        for (KeyHint* hint : bare.hints()) EXPECT_FALSE(hint->isActionable());
        EXPECT_EQ(bare.hints()[1]->keys(), "Return");
        EXPECT_EQ(bare.hints()[2]->toolTip().contains("Show the selected result in Files (Ctrl+Return)."), true);
    }
    open();
    FinderSearchFooter* footer = panel->footer();
    // "Searching" only while a search runs; the count in the number of the
    // count.
    EXPECT_EQ(footer->statusLabel()->text(), "1,234,567 items indexed");
    provider.count = 0;
    EXPECT_EQ(FinderSearchFooter::statusText(model.get()), "Brackwyn Finder");
    provider.count = 1;
    EXPECT_EQ(FinderSearchFooter::statusText(model.get()), "1 item indexed");
    provider.indexing = true;
    EXPECT_EQ(FinderSearchFooter::statusText(model.get()), QString::fromUtf8("Indexing\u2026"));
    provider.indexing = false;
    provider.count = 49;

    // The result gate: a selection and a query.
    EXPECT_FALSE(footer->hints()[1]->isActionable());
    type("report");
    EXPECT_EQ(footer->statusLabel()->text(), "Searching 49 items");
    provider.answer(page({hit(1, "report.txt")}), false);
    EXPECT_EQ(footer->statusLabel()->text(), "Searching 49 items");
    provider.streams.back()->finish();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(footer->statusLabel()->text(), "49 items indexed");
    provider.count = 1;
    type("reports");
    EXPECT_EQ(footer->statusLabel()->text(), "Searching 1 item");
    provider.answer(page({hit(1, "report.txt")}));
    EXPECT_EQ(footer->statusLabel()->text(), "1 item indexed");
    EXPECT_TRUE(footer->hints()[1]->isActionable());
    footer->hints()[3]->click();
    EXPECT_EQ(recorder.calls.back(), "quickLook:report.txt");
    footer->hints()[5]->click();
    EXPECT_EQ(recorder.calls.back(), "close");

    // Scope five times comes back to This Computer.
    std::vector<QString> titles;
    for (int i = 0; i < 5; ++i) {
        footer->hints()[4]->click();
        titles.push_back(footer->hints()[4]->titleText());
    }
    EXPECT_EQ(titles, (std::vector<QString>{"Scope: Home", "Scope: Documents", "Scope: Downloads", "Scope: Desktop",
                                            "Scope: This Computer"}));
    QLocale::setDefault(previous);
}

// --- the preview ----------------------------------------------------------------------------

TEST_F(PanelTest, PreviewBadgesCollectAndCopy)
{
    FinderActions actions = recorder.actions();
    const IndexedFile pdf = hit(1, "paper.pdf");
    FinderPreviewPane pane(pdf, actions, scheduler, details.loader());
    pane.show();
    EXPECT_EQ(FinderPreviewPane::subtitle(pdf), QString::fromUtf8("Document \u00B7 2.05 KB"));
    EXPECT_EQ(FinderPreviewPane::subtitle(hit(2, "Dir", SearchKind::folder)), "Folder");
    auto rows = pane.factRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].first, "Where");
    EXPECT_EQ(rows[2], (std::pair<QString, QString>{"Extension", ".pdf"}));
    EXPECT_TRUE(pane.badgeText().isEmpty());
    EXPECT_TRUE(pane.collectButton()->isEnabled());

    ItemDetails blocked;
    blocked.removalCapability = RemovalCapability::blocked("system", RemovalCapability::Guard::system);
    blocked.ownerName = "root";
    details.streams.back()->send(blocked);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(pane.badgeText(), "System Protected");
    // The badge's lock is the icon theme's: nothing on the pane is left to a
    // character no installed font draws.
    for (const QLabel* label : pane.findChildren<QLabel*>())
        EXPECT_TRUE(missingGlyphs(label->text(), label->font()).isEmpty()) << label->text().toStdString();
    const auto* badge = pane.findChild<SafetyBadgeView*>(QStringLiteral("finder.preview.badge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_FALSE(Symbols::icon(badge->badge().symbol).isNull());
    EXPECT_FALSE(pane.collectButton()->isEnabled());
    rows = pane.factRows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::pair<QString, QString>{"Owner", "root"}), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::pair<QString, QString>{"Protection", "System protection"}),
              rows.end());
    // Brackwyn's own rule says so, in the badge and the Protection row.
    blocked.removalCapability = RemovalCapability::blocked("contains other data", RemovalCapability::Guard::brackwyn);
    details.streams.back()->send(blocked);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(pane.badgeText(), "Protected by Brackwyn");
    rows = pane.factRows();
    EXPECT_NE(
        std::find(rows.begin(), rows.end(), std::pair<QString, QString>{"Protection", "Brackwyn's safety rules"}),
        rows.end());

    // Another hit: the last one's details are gone at once.
    pane.setFile(hit(3, "other.txt"));
    EXPECT_TRUE(pane.badgeText().isEmpty());
    EXPECT_TRUE(details.streams.front()->isEnded());
    ItemDetails admin;
    admin.removalCapability = RemovalCapability::trashNeedsAdmin("root owns it");
    details.streams.back()->send(admin);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(pane.badgeText(), "Needs Admin");
    EXPECT_TRUE(pane.collectButton()->isEnabled());
    pane.collectButton()->click();
    EXPECT_EQ(recorder.calls.back(), "stage:other.txt");

    pane.setFile(hit(2, "App", SearchKind::application));
    EXPECT_FALSE(pane.collectButton()->isEnabled());
    recorder.states[4] = FinderStagingState::insideStagedFolder("Caches");
    pane.setFile(hit(4, "inner.txt"));
    EXPECT_EQ(pane.collectButton()->text(), "Collected");
    EXPECT_FALSE(pane.collectButton()->isEnabled());
    EXPECT_TRUE(pane.collectButton()->toolTip().contains(QString::fromUtf8("\u201CCaches\u201D")));

    // "Copied" stays until 1.6 s after the last click.
    pane.copyButton()->click();
    EXPECT_EQ(pane.copyButton()->text(), "Copied");
    scheduler.advance(std::chrono::milliseconds(1000));
    pane.copyButton()->click();
    scheduler.advance(std::chrono::milliseconds(1000));
    EXPECT_TRUE(pane.didCopyPath());
    scheduler.advance(std::chrono::milliseconds(600));
    EXPECT_FALSE(pane.didCopyPath());
    EXPECT_EQ(pane.copyButton()->text(), "Copy Path");
    // Hiding cancels a pending reset.
    pane.copyButton()->click();
    pane.hide();
    EXPECT_FALSE(pane.isCopyResetPending());
    scheduler.advance(std::chrono::seconds(2));
    EXPECT_TRUE(pane.didCopyPath());
}

// --- the window ------------------------------------------------------------------------------

namespace {

class WindowSearchTest : public ExplorerTest {
protected:
    WindowSearchTest() { Motion::setReduceMotion(true); }
    ~WindowSearchTest() override
    {
        view.reset();
        window.reset();
        Motion::setReduceMotion(false);
    }

    MainExplorerView& open()
    {
        make();
        window = std::make_unique<QWidget>();
        MainExplorerEnvironment environment;
        environment.copyText = [this](const QString& text) { copied.push_back(text); };
        environment.reveal = [this](const DiskNode& node) { revealed.push_back(std::string(node.path())); };
        view = std::make_unique<MainExplorerView>(*model, collector, nullptr, environment, window.get());
        view->resize(1400, 800);
        window->resize(1400, 800);
        window->show();
        QApplication::setActiveWindow(window.get());
        settle();
        return *view;
    }

    // Scans the temporary tree and shows it.
    void showScannedTree()
    {
        const ScanTarget target = ScanTarget::folder(tree.path());
        scanAndWait(target);
        model->selectTarget(target, tree.path());
        ASSERT_TRUE(waitFor([&] { return model->loadState() == FolderLoadState::ready; }));
    }

    FinderOverlayHost& finder() { return *view->finder(); }
    QLineEdit* field() { return finder().panel()->field()->lineEdit(); }

    // Searches `text` until the page is in (the index is built on the
    // first query, asked again 0.4 s later).
    void searchFor(const std::string& text)
    {
        finder().model().setQueryText(text);
        ASSERT_TRUE(waitFor([&] {
            scheduler.advance(std::chrono::milliseconds(400));
            return !finder().model().isSearching();
        }));
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (const auto& f : finder().model().results()) out.push_back(f.name());
        std::sort(out.begin(), out.end());
        return out;
    }

    CollectorViewModel collector;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<MainExplorerView> view;
    std::vector<QString> copied;
    std::vector<std::string> revealed;
};

}  // namespace

TEST_F(WindowSearchTest, ShortcutsOpenTheOverlayAndEscapeGivesTheFocusBack)
{
    open();
    EXPECT_FALSE(finder().overlay()->isVisible());
    // Nothing scanned: the scan prompt.
    EXPECT_EQ(finder().panel()->shownBody(), FinderPanelBody::scanRequired);

    for (const auto& keys : {QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::CTRL | Qt::Key_K)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        view->toolbar()->setFocusPolicy(Qt::StrongFocus);
        view->toolbar()->setFocus();
        QCoreApplication::processEvents();
        QWidget* before = QApplication::focusWidget();
        ASSERT_NE(before, nullptr);
        QTest::keySequence(window.get(), keys);
        EXPECT_TRUE(model->isFinderPresented());
        EXPECT_TRUE(finder().overlay()->isVisible());
        EXPECT_EQ(finder().overlay()->geometry(), view->rect());
        scheduler.advance(std::chrono::milliseconds(0));
        EXPECT_TRUE(field()->hasFocus());

        QTest::keyClicks(field(), "ab");
        press(field(), Qt::Key_Escape);
        EXPECT_TRUE(model->isFinderPresented());
        press(field(), Qt::Key_Escape);
        EXPECT_FALSE(model->isFinderPresented());
        EXPECT_FALSE(finder().overlay()->isVisible());
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), before);
    }

    // The launcher opens it too, remembering nothing.
    view->toolbar()->launcher()->click();
    EXPECT_TRUE(finder().overlay()->isVisible());
    EXPECT_EQ(finder().rememberedFocus(), nullptr);
    // A press on the backdrop closes it.
    QTest::mouseClick(finder().overlay()->backdrop(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(model->isFinderPresented());
}

TEST_F(WindowSearchTest, HitsActOnTheMapTheCollectorAndQuickLook)
{
    tree.write("Reports/report-2024.txt", std::string(3000, 'r'));
    tree.write("Report.PDF", std::string(5000, 'p'));
    tree.write("Holiday.photoslibrary/db", std::string(100, 'x'));
    tree.write("caf\xC3\xA9-report.md", "x");
    tree.write("bad\xFFname-report.txt", "x");
    open();
    showScannedTree();
    view->presentSearch();
    searchFor("report");
    // A hit keeps a bad byte as it is on disk, so that its actions reach
    // the file; only its row shows U+FFFD.
    EXPECT_EQ(names(), (std::vector<std::string>{"Report.PDF", "Reports", "bad\xFFname-report.txt",
                                                 "caf\xC3\xA9-report.md", "report-2024.txt"}));
    const auto find = [&](const std::string& name) {
        for (const auto& f : finder().model().results())
            if (f.name() == name) return f;
        ADD_FAILURE() << name;
        return finder().model().results().front();
    };
    model->setIsCollectorVisible(false);
    finder().actions().stage(find("bad\xFFname-report.txt"));
    EXPECT_TRUE(collector.contains(tree.path() + "/bad\xFFname-report.txt"));
    finder().actions().unstage(find("bad\xFFname-report.txt"));
    EXPECT_FALSE(collector.contains(tree.path() + "/bad\xFFname-report.txt"));

    // Collect reveals the drawer and stages the hit.
    model->setIsCollectorVisible(false);
    finder().actions().stage(find("Report.PDF"));
    EXPECT_TRUE(collector.contains(tree.path() + "/Report.PDF"));
    EXPECT_TRUE(model->isCollectorVisible());
    EXPECT_EQ(finder().actions().stagingState(find("Report.PDF")), FinderStagingState::staged());
    finder().actions().unstage(find("Report.PDF"));
    EXPECT_FALSE(collector.contains(tree.path() + "/Report.PDF"));
    finder().actions().copyPath(find("Report.PDF"));
    EXPECT_EQ(copied.back(), QString::fromStdString(tree.path() + "/Report.PDF"));

    // Return on the folder: closed, the map shows it, the focus goes back.
    finder().model().setSelectedID(find("Reports").id());
    field()->setFocus();
    press(field(), Qt::Key_Return);
    EXPECT_FALSE(model->isFinderPresented());
    EXPECT_EQ(model->currentPath(), tree.path() + "/Reports");
    EXPECT_EQ(finder().model().recentSearches(), std::vector<std::string>{"report"});

    // A package opens in Quick Look.
    view->presentSearch();
    searchFor("holiday");
    ASSERT_EQ(names(), std::vector<std::string>{"Holiday.photoslibrary"});
    finder().actions().open(finder().model().results().front());
    EXPECT_FALSE(model->isFinderPresented());
    ASSERT_TRUE(model->quickLookNode());
    EXPECT_EQ(model->quickLookNode()->path(), tree.path() + "/Holiday.photoslibrary");
}

TEST_F(WindowSearchTest, AHitDeletedAfterTheSearchCannotBeCollected)
{
    tree.write("gone-report.txt", "x");
    open();
    showScannedTree();
    view->presentSearch();
    searchFor("gone");
    ASSERT_EQ(names(), std::vector<std::string>{"gone-report.txt"});
    ASSERT_EQ(::unlink((tree.path() + "/gone-report.txt").c_str()), 0);

    // The real reader, without the process's shared cache of records.
    FinderPreviewPane pane(finder().model().results().front(), finder().actions(), scheduler, [](const IndexedFile& f) {
        auto environment = std::make_shared<ItemDetailsEnvironment>(ItemDetailsEnvironment::running());
        environment->cache = nullptr;
        return ItemDetailsReader::searchResultDetails(f, environment);
    });
    // Brackwyn will not act on an item it cannot find: its own rule.
    const bool protectedShown = waitFor([&] { return pane.badgeText() == "Protected by Brackwyn"; });
    ASSERT_TRUE(protectedShown) << pane.badgeText().toStdString();
    EXPECT_FALSE(pane.collectButton()->isEnabled());
    // The result menu's "Add to Collector" acts through the same bundle.
    finder().actions().stage(finder().model().results().front());
    settle();
    EXPECT_EQ(collector.count(), 0);

    // A pasted wall of text: the field keeps its first 1,000 characters,
    // the waiting view quotes a cut of it, and the search ends empty (its
    // cost per frame is the benchmark's to measure).
    field()->setFocus();
    field()->selectAll();
    field()->insert(QString(10'000, QLatin1Char('a')));
    EXPECT_EQ(finder().model().queryText(), std::string(FinderSearchField::maximumTextLength, 'a'));
    EXPECT_TRUE(finder().model().isSearching());
    if (auto* waiting = qobject_cast<FinderSearchingView*>(finder().panel()->bodyWidget())) {
        ASSERT_TRUE(waiting->options().detail);
        EXPECT_LT(waiting->options().detail->size(), FinderSearchContents::shownQueryLength + 20);
    }
    ASSERT_TRUE(waitFor([&] {
        scheduler.advance(std::chrono::milliseconds(400));
        return !finder().model().isSearching();
    }));
    EXPECT_TRUE(finder().model().results().empty());
}

// The results on screen are what the map holds: a cleanup's removal leaves
// the open list at once, an outside change the live monitor brought in
// shows when the search is opened again, and a hit deleted before the map
// learned of it is never offered for the Collector, even when its details
// were read while it was there.
TEST_F(WindowSearchTest, TheResultsFollowACleanupAndOutsideChanges)
{
    tree.write("Downloads/trip.zip", std::string(4000, 't'));
    const std::string quarterly = tree.write("Downloads/quarterly.zip", std::string(4000, 'q'));
    const std::string stale = tree.write("Downloads/stale.zip", std::string(4000, 's'));
    open();
    showScannedTree();
    const ScanTarget target = ScanTarget::folder(tree.path());
    view->presentSearch();
    searchFor("zip");
    ASSERT_EQ(names(), (std::vector<std::string>{"quarterly.zip", "stale.zip", "trip.zip"}));
    const auto sizeOf = [&](const std::string& name) -> std::int64_t {
        for (const auto& f : finder().model().results())
            if (f.name() == name) return f.size();
        return -1;
    };

    // The cleanup road while the list shows the hit.
    ASSERT_TRUE(std::filesystem::remove(tree.file("Downloads/trip.zip")));
    bool applied = false;
    session->applyRemovals({tree.file("Downloads/trip.zip")}).then(view.get(), [&](Done) { applied = true; });
    ASSERT_TRUE(waitFor([&] { return applied && !finder().model().isSearching(); }));
    EXPECT_EQ(names(), (std::vector<std::string>{"quarterly.zip", "stale.zip"}));

    // Replaced outside while the search is closed; opened again, the list
    // has the map's new figures.
    finder().close();
    tree.write("Downloads/quarterly.zip", std::string(40'000, 'Q'));
    applied = false;
    session->applyLiveBatch(target, {tree.file("Downloads")}, {}, 80).then(view.get(), [&](Done) { applied = true; });
    ASSERT_TRUE(waitFor([&] { return applied; }));
    view->presentSearch();
    ASSERT_TRUE(waitFor([&] { return !finder().model().isSearching(); }));
    EXPECT_EQ(sizeOf("quarterly.zip"), blocksOf(quarterly));

    // Previewed while there (its complete record kept), then deleted for
    // good outside before any batch: the preview says so and collects
    // nothing.
    std::int64_t staleID = -1;
    for (const auto& f : finder().model().results())
        if (f.name() == "stale.zip") staleID = f.id();
    finder().model().setSelectedID(staleID);
    ASSERT_TRUE(waitFor([&] {
        FinderPreviewPane* pane = finder().panel()->previewPane();
        return pane && pane->file().name() == "stale.zip" && pane->details() && pane->details()->tier == 3 &&
               pane->details()->removalCapability.canMoveToTrash() && pane->collectButton()->isEnabled();
    }));
    ASSERT_TRUE(std::filesystem::remove(stale));
    FinderPreviewPane again(*finder().model().selectedFile(), finder().actions(), scheduler, {});
    EXPECT_TRUE(waitFor([&] {
        return again.details() && again.details()->tier == 3 && !again.details()->removalCapability.canMoveToTrash();
    })) << again.badgeText().toStdString();
    EXPECT_FALSE(again.collectButton()->isEnabled());
}

// Opened by Ctrl+F from the map: Return on a folder hit closes the search,
// shows the folder in the map and gives the keyboard back to the map.
TEST_F(WindowSearchTest, ReturnOnAFolderGivesTheKeyboardBackToTheMap)
{
    tree.write("Reports/q1.txt", std::string(3000, 'r'));
    tree.write("report-notes.md", std::string(2000, 'n'));
    open();
    showScannedTree();
    TreemapCanvasView* treemap = view->canvas()->treemap();
    ASSERT_NE(treemap, nullptr);
    treemap->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    ASSERT_TRUE(treemap->hasFocus());

    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
    ASSERT_TRUE(model->isFinderPresented());
    EXPECT_EQ(finder().rememberedFocus(), treemap);
    scheduler.advance(std::chrono::milliseconds(0));
    ASSERT_TRUE(field()->hasFocus());
    searchFor("reports");
    ASSERT_EQ(names(), std::vector<std::string>{"Reports"});
    press(field(), Qt::Key_Return);
    EXPECT_FALSE(model->isFinderPresented());
    EXPECT_EQ(model->currentPath(), tree.path() + "/Reports");
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() != nullptr && !field()->hasFocus(); }));
    EXPECT_EQ(QApplication::focusWidget(), view->canvas()->treemap());

    // Ctrl+F again inside the open search keeps what gets the keyboard
    // back: the map, not the field.
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
    scheduler.advance(std::chrono::milliseconds(0));
    ASSERT_TRUE(field()->hasFocus());
    QTest::keyClick(field(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(model->isFinderPresented());
    EXPECT_TRUE(field()->hasFocus());
    EXPECT_EQ(finder().rememberedFocus(), view->canvas()->treemap());
    finder().close();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == view->canvas()->treemap(); }));
}

// A text field of the window keeps Ctrl+K for itself (delete to the end of
// the line); Ctrl+F opens the search from the same field.
TEST_F(WindowSearchTest, ATextFieldKeepsCtrlKAndCtrlFStillOpens)
{
    open();
    auto* other = new QLineEdit(window.get());
    other->setGeometry(0, 0, 200, 24);
    other->show();
    other->setText("keep this");
    other->setFocus();
    other->setCursorPosition(4);
    QCoreApplication::processEvents();
    ASSERT_TRUE(other->hasFocus());

    // The field gets the key itself; what it does with it is the key
    // scheme's (the offscreen platform's binds nothing to Ctrl+K).
    struct KeySpy : QObject {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_K) ++presses;
            return false;
        }
    } spy;
    other->installEventFilter(&spy);
    const bool deletesToEnd =
        QKeySequence::keyBindings(QKeySequence::DeleteEndOfLine).contains(QKeySequence(Qt::CTRL | Qt::Key_K));
    const QString kept = deletesToEnd ? QStringLiteral("keep") : QStringLiteral("keep this");
    QTest::keyClick(other, Qt::Key_K, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->isFinderPresented());
    EXPECT_EQ(spy.presses, 1);
    EXPECT_EQ(other->text(), kept);

    QTest::keyClick(other, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(model->isFinderPresented());
    EXPECT_EQ(finder().rememberedFocus(), other);
    press(field(), Qt::Key_Escape);
    EXPECT_FALSE(model->isFinderPresented());
    QCoreApplication::processEvents();
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(other->text(), kept);
    other->removeEventFilter(&spy);
}

// Tab from the field walks the footer's button hints and comes back from
// Close; Shift+Tab stays; the keyboard never reaches the map beneath.
TEST_F(WindowSearchTest, TabWalksTheButtonHintsAndNeverLeavesThePanel)
{
    tree.write("report-a.txt", "a");
    tree.write("report-b.txt", "b");
    open();
    showScannedTree();
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
    scheduler.advance(std::chrono::milliseconds(0));
    searchFor("report");
    ASSERT_FALSE(finder().model().results().empty());
    ASSERT_NE(finder().panel()->previewPane(), nullptr);
    ASSERT_TRUE(field()->hasFocus());

    std::vector<QString> walk;
    for (int i = 0; i < 6; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, Qt::Key_Tab);
        QCoreApplication::processEvents();
        focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        ASSERT_TRUE(finder().panel()->isAncestorOf(focused)) << focused->metaObject()->className();
        auto* hint = qobject_cast<KeyHint*>(focused);
        walk.push_back(hint ? hint->titleText() : (focused == field() ? QStringLiteral("field") : QStringLiteral("?")));
    }
    EXPECT_EQ(walk, (std::vector<QString>{"Open", "Reveal", "Quick Look", "Scope: This Computer", "Close", "field"}));

    // Shift+Tab in the field stays; from the first hint it goes back.
    QTest::keyClick(field(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(field()->hasFocus());
    KeyHint* openHint = finder().panel()->footer()->hints()[1];
    openHint->setFocus(Qt::TabFocusReason);
    QTest::keyClick(openHint, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(field()->hasFocus());
    // Shift+Tab on Close is not the hint's to handle: the focus moves back.
    KeyHint* closeHint = finder().panel()->footer()->hints().back();
    closeHint->setFocus(Qt::TabFocusReason);
    QTest::keyClick(closeHint, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), finder().panel()->footer()->hints()[4]);
    EXPECT_TRUE(model->isFinderPresented());
}

// Staging from the menu (or the drawer) turns the preview's Collect into
// Uncollect at once, and back when the Collector lets the item go.
TEST_F(WindowSearchTest, ThePreviewsCollectorButtonFollowsTheCollector)
{
    tree.write("report-old.log", std::string(4000, 'l'));
    open();
    showScannedTree();
    view->presentSearch();
    searchFor("report");
    ASSERT_EQ(names(), std::vector<std::string>{"report-old.log"});
    FinderPreviewPane* pane = finder().panel()->previewPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->collectButton()->text(), "Collect");

    std::unique_ptr<QMenu> menu(finder().panel()->makeContextMenu(finder().model().results().front(), nullptr));
    menu->actions().back()->trigger();
    ASSERT_TRUE(collector.contains(tree.path() + "/report-old.log"));
    EXPECT_EQ(pane->collectButton()->text(), "Uncollect");

    collector.remove(tree.path() + "/report-old.log");
    EXPECT_EQ(pane->collectButton()->text(), "Collect");
    // The button reads what it says: a click stages.
    pane->collectButton()->click();
    EXPECT_TRUE(collector.contains(tree.path() + "/report-old.log"));
    EXPECT_EQ(pane->collectButton()->text(), "Uncollect");
}

TEST_F(WindowSearchTest, TheOverlayFollowsTheIndexAndItsOpeningPreparesOne)
{
    for (int i = 0; i < 12; ++i) tree.write("notes/note-" + std::to_string(i) + ".txt", "n");
    open();
    FinderSearchPanel& panel = *finder().panel();
    ASSERT_EQ(panel.shownBody(), FinderPanelBody::scanRequired);

    // Built while nothing was scanned, the overlay follows the session: a
    // map and its index replace the scan prompt and the empty count.
    showScannedTree();
    ASSERT_TRUE(waitFor([&] { return session->searchIndex() != nullptr; }));
    view->presentSearch();
    EXPECT_EQ(panel.shownBody(), FinderPanelBody::suggestions);
    const std::int64_t count = session->searchIndex()->count();
    EXPECT_EQ(panel.scopeBar()->indexHintLabel()->text(), FinderScope::indexHint(count));
    EXPECT_EQ(panel.footer()->statusLabel()->text(), FinderSearchFooter::statusText(&finder().model()));
    EXPECT_TRUE(panel.footer()->statusLabel()->text().endsWith(" indexed"));
    finder().close();

    // Memory pressure lets the index go with the map still on screen.
    // Opening the search starts its build at once: "Indexing…" while it
    // builds, never the scan prompt, and the first query finds the index
    // ready instead of waiting for a build it starts.
    auto* pressure = dynamic_cast<platform::SimulatedMemoryPressure*>(session->memoryPressureSource().get());
    ASSERT_NE(pressure, nullptr);
    pressure->simulate(platform::MemoryPressureSource::Level::warning);
    ASSERT_EQ(session->searchIndex(), nullptr);
    ASSERT_FALSE(session->isIndexing());
    view->presentSearch();
    EXPECT_TRUE(session->isBuildingIndex());
    EXPECT_EQ(panel.shownBody(), FinderPanelBody::suggestions);
    EXPECT_EQ(panel.footer()->statusLabel()->text(), QString::fromUtf8("Indexing\u2026"));
    settle();
    ASSERT_NE(session->searchIndex(), nullptr);
    EXPECT_TRUE(panel.footer()->statusLabel()->text().endsWith(" indexed"));
    finder().model().setQueryText("note-1");
    ASSERT_TRUE(waitFor([&] { return !finder().model().isSearching(); }));
    EXPECT_FALSE(finder().model().isPreparingIndex());
    EXPECT_EQ(names(), (std::vector<std::string>{"note-1.txt", "note-10.txt", "note-11.txt"}));
}

// The search field keeps Return and Escape while it has the focus, over
// the views that bind them window-wide: the welcome view's scan on Return
// (the first run, a target without a map) and the scan card's cancel on
// Escape (a first scan, shown expanded).
TEST_F(WindowSearchTest, ReturnAndEscapeBelongToTheFieldOverTheWelcomeViewAndTheScanCard)
{
    auto engine = std::make_shared<FakeScanService>();
    makeSession(engine);
    open();
    const auto typeInField = [&](const char* text) {
        // The window is the active one again once an alert has gone.
        ASSERT_TRUE(waitFor([&] {
            QApplication::setActiveWindow(window.get());
            return QApplication::activeWindow() == window.get();
        }));
        QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
        ASSERT_TRUE(model->isFinderPresented());
        scheduler.advance(std::chrono::milliseconds(0));
        ASSERT_TRUE(field()->hasFocus());
        QTest::keyClicks(field(), text);
    };

    // The first run: the welcome view, and nothing to search yet. Return
    // in the field starts no scan.
    ASSERT_EQ(view->canvas()->state(), ExplorerCanvas::State::scanPrompt);
    typeInField("report");
    press(field(), Qt::Key_Return);
    press(field(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(engine->runs.empty());
    EXPECT_TRUE(model->isFinderPresented());
    press(field(), Qt::Key_Escape);
    press(field(), Qt::Key_Escape);
    ASSERT_FALSE(model->isFinderPresented());

    // A first scan, its card expanded: Escape clears the field, then
    // closes the search, and asks nothing about the scan.
    model->scanFolder("/data/photos");
    settle();
    ASSERT_EQ(engine->runs.size(), 1u);
    ASSERT_TRUE(view->progressHeader()->isVisibleTo(view.get()));
    ASSERT_FALSE(view->progressHeader()->isCollapsed());
    typeInField("rep");
    press(field(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(finder().model().queryText(), "");
    EXPECT_TRUE(model->isFinderPresented());
    EXPECT_EQ(view->alert(), nullptr);
    EXPECT_FALSE(view->pendingCancelTarget());
    press(field(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(model->isFinderPresented());
    EXPECT_EQ(view->alert(), nullptr);
    EXPECT_FALSE(engine->last().wasCancelled());
    // With the search closed, Escape is the card's again.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    ASSERT_NE(view->alert(), nullptr);
    EXPECT_EQ(view->alert()->text(), "Cancel Scan?");
    view->alert()->reject();
    settle();

    // The scan ends with report.txt; another folder without a map shows
    // the welcome view again. Return on the hit opens it in Quick Look.
    engine->last().finish();
    ASSERT_TRUE(waitFor([&] { return session->runningTargets().empty(); }));
    model->selectTarget(ScanTarget::folder("/data/other"), "/data/other");
    settle();
    ASSERT_EQ(view->canvas()->state(), ExplorerCanvas::State::scanPrompt);
    typeInField("");
    searchFor("report");
    ASSERT_EQ(names(), std::vector<std::string>{"report.txt"});
    press(field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(engine->runs.size(), 1u) << "no scan started";
    EXPECT_FALSE(model->isFinderPresented());
    ASSERT_TRUE(model->isQuickLookPresented());
    EXPECT_EQ(model->quickLookNode()->path(), "/data/photos/report.txt");
}

TEST_F(WindowSearchTest, ReopenedSearchSelectsWhatWasTyped)
{
    open();
    view->presentSearch();
    QTest::keyClicks(field(), "holiday");
    finder().close();
    view->presentSearch();
    scheduler.advance(std::chrono::milliseconds(0));
    EXPECT_TRUE(field()->hasFocus());
    EXPECT_EQ(field()->selectedText(), "holiday");
    // Typing replaces it.
    QTest::keyClicks(field(), "tax");
    EXPECT_EQ(field()->text(), "tax");
}

// --- one kind and one verdict per item ---------------------------------------------------------

// A small home scanned for real: every view names each file by the same kind
// (the list, the inspector, Quick Look with the desktop's own type database,
// the search's hit and its preview, the assistant's type), and the same
// safety verdict (the search preview's widget, the inspector, Quick Look).
TEST_F(WindowSearchTest, EveryViewGivesAnItemOneKindAndOneVerdict)
{
    struct Row {
        std::string path, query;
        QString kind;                       // list, inspector, Quick Look
        SearchKind searchKind;              // the search's hit and preview
        std::optional<std::string> words;  // the assistant's type
    };
    const std::vector<Row> rows{
        {"Pictures/IMG_0001.JPG", "img_0001", "Image", SearchKind::image, "Image"},
        {"Pictures/DSC_0042.ARW", "dsc_0042", "Image", SearchKind::image, "Image"},
        {"Downloads/debian-12.iso", "debian", "Archive", SearchKind::archive, "Installer or disk image"},
        {"Music/song.mp3", "song", "Audio", SearchKind::audio, "Audio"},
        {"Documents/letter.pdf", "letter", "Doc", SearchKind::document, "Document"},
        {"notes.xyz", "notes", "Other", SearchKind::other, std::nullopt},
    };
    for (const Row& row : rows) tree.write(row.path, std::string(5000, 'x'));
    open();
    showScannedTree();
    const FileOpeningService opening = FileOpeningService::live();

    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const std::optional<DiskNode> mapNode = model->diskRoot().descendantAtPath(tree.file(row.path));
        ASSERT_TRUE(mapNode);
        EXPECT_EQ(DiskList::kindLabel(*mapNode), row.kind);
        EXPECT_EQ(InspectorTexts::kindLine(*mapNode), row.kind + QString::fromUtf8(" \u00B7 file"));
        EXPECT_EQ(QuickLookTexts::kindText(*mapNode), row.kind);
        QuickLookTexts::GridInputs in;
        in.node = &*mapNode;
        if (opening.typeDescription)
            if (const auto format = opening.typeDescription(*mapNode)) in.typeDescription = displayText(*format);
        const auto grid = QuickLookTexts::gridRows(in);
        const auto kindRow = std::find_if(grid.begin(), grid.end(), [](const auto& r) { return r.title == "Kind"; });
        ASSERT_NE(kindRow, grid.end());
        EXPECT_EQ(kindRow->value, row.kind);

        searchFor(row.query);
        const auto& results = finder().model().results();
        const auto hit = std::find_if(results.begin(), results.end(),
                                      [&](const IndexedFile& f) { return f.path() == tree.file(row.path); });
        ASSERT_NE(hit, results.end());
        EXPECT_EQ(hit->kind(), row.searchKind);
        EXPECT_TRUE(FinderPreviewPane::subtitle(*hit).startsWith(displayText(title(row.searchKind))));
        EXPECT_EQ(QuickLookTexts::kindText(hit->asDiskNode({})), row.kind);
        EXPECT_EQ(hit->asDiskNode({}).fileKind(), mapNode->fileKind());
        EXPECT_EQ(ItemCategorizer::typeDescription(lowercasedPathExtension(mapNode->name())), row.words);
    }

    // The verdict: a photo the Trash would take is not "safe"; the search
    // preview, the inspector and Quick Look say the same of it, from the
    // real details reader.
    for (const std::string path : {"Pictures/IMG_0001.JPG", "Downloads/debian-12.iso"}) {
        SCOPED_TRACE(path);
        searchFor(path == "Pictures/IMG_0001.JPG" ? "img_0001" : "debian");
        const IndexedFile hit = finder().model().results().front();
        FinderPreviewPane pane(hit, finder().actions(), scheduler, [](const IndexedFile& f) {
            auto environment = std::make_shared<ItemDetailsEnvironment>(ItemDetailsEnvironment::running());
            environment->cache = nullptr;
            return ItemDetailsReader::searchResultDetails(f, environment);
        });
        ASSERT_TRUE(waitFor([&] { return pane.details() && pane.details()->tier >= 3; }));
        EXPECT_EQ(pane.badgeText(), "Review Recommended");
        const std::optional<DiskNode> mapNode = model->diskRoot().descendantAtPath(tree.file(path));
        ASSERT_TRUE(mapNode);
        EXPECT_EQ(InspectorTexts::safetyBadge(*mapNode, &*pane.details()).title, pane.badgeText());
        EXPECT_EQ(QuickLookTexts::safetyPill(*mapNode, &*pane.details()).title, pane.badgeText());
        // Even where a cleanup rule calls it safe, the photo stays the
        // person's own; the installer may be called safe.
        DiskNode ruled = *mapNode;
        ruled.setIsSafeToDelete(true);
        EXPECT_EQ(InspectorTexts::safetyBadge(ruled, &*pane.details()).title,
                  path == "Pictures/IMG_0001.JPG" ? "Review Recommended" : "Safe to Purge");
    }
}

// The example search "Installers & disk images" finds what installs and
// holds disks on this system, and the other system's disk images still.
TEST_F(WindowSearchTest, TheInstallersSuggestionFindsThisSystemsInstallersAndImages)
{
    const std::vector<std::string> installers{"debian-12.iso", "sd-card.img",   "tool_1.0_amd64.deb",
                                              "tool-1.0.x86_64.rpm", "Krita.AppImage", "NVIDIA-Linux.run",
                                              "Old.dmg"};
    for (const std::string& name : installers) tree.write("Downloads/" + name, "x");
    tree.write("Downloads/notes.txt", "x");
    tree.write("Downloads/photo.jpg", "x");
    open();
    showScannedTree();
    const FinderSuggestion& card = FinderSuggestionsView::defaultSuggestions()[1];
    ASSERT_EQ(card.title, QStringLiteral("Installers & disk images"));
    searchFor(card.query);
    std::vector<std::string> expected = installers;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
}


namespace {

// The row the list draws the highlight on.
std::optional<IndexedFile> highlightedHit(FinderSearchPanel& panel)
{
    FinderResultList* list = panel.resultList();
    if (!list || !list->selectionRect()) return std::nullopt;
    const QModelIndex index = list->indexAt(list->selectionRect()->center().toPoint());
    if (!index.isValid()) return std::nullopt;
    return panel.model().results()[static_cast<std::size_t>(index.row())];
}

void clickRowOf(FinderSearchPanel& panel, const std::string& path)
{
    FinderResultList* list = panel.resultList();
    ASSERT_NE(list, nullptr);
    const auto& results = panel.model().results();
    for (std::size_t row = 0; row < results.size(); ++row) {
        if (results[row].path() != path) continue;
        const QRect rect = list->visualRect(list->model()->index(static_cast<int>(row), 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        return;
    }
    ADD_FAILURE() << "no row for " << path;
}

}  // namespace

// A hit the person picked stays picked when the map is scanned again and
// numbers its items anew: the search kept from the earlier opening still
// highlights it, previews it, and Return opens it.
TEST_F(WindowSearchTest, ThePickedHitOutlivesARescanOfItsMap)
{
    for (const char* name : {"alpha", "beta", "gamma", "delta"}) tree.write(std::string("docs/") + name + "-report.txt", name);
    open();
    showScannedTree();
    view->presentSearch();
    searchFor("report");
    ASSERT_EQ(names().size(), 4u);
    const std::string beta = tree.file("docs/beta-report.txt");
    clickRowOf(*finder().panel(), beta);
    ASSERT_EQ(finder().model().selectedFile()->path(), beta);
    finder().close();

    // Scanned again with more in it: the folders' items come in another
    // order and every node has another number.
    tree.write("aaa/new.txt", "n");
    tree.write("docs/0-notes.txt", "x");
    scanAndWait(ScanTarget::folder(tree.path()));
    ASSERT_TRUE(waitFor([&] { return session->searchIndex() && !session->isBuildingIndex(); }));
    view->presentSearch();
    ASSERT_TRUE(waitFor([&] {
        scheduler.advance(std::chrono::milliseconds(400));
        return !finder().model().isSearching();
    }));
    ASSERT_NE(finder().model().selectedFile(), nullptr);
    EXPECT_EQ(finder().model().selectedFile()->path(), beta);
    const std::optional<IndexedFile> highlighted = highlightedHit(*finder().panel());
    ASSERT_TRUE(highlighted);
    EXPECT_EQ(highlighted->path(), beta);
    ASSERT_NE(finder().panel()->previewPane(), nullptr);
    EXPECT_EQ(finder().panel()->previewPane()->file().path(), beta);
    field()->setFocus();
    press(field(), Qt::Key_Return);
    ASSERT_TRUE(model->quickLookNode());
    EXPECT_EQ(model->quickLookNode()->path(), beta);
}

// The table through the window: three kinds of query (plain, a
// relative date, a size), the map changing during the search, after it or
// not at all (a cleanup's removal of an unrelated file searches again), and
// a row chosen by a click, by the arrow key or not at all. The clock moves
// on between the searches, as it does while a person looks. In every case
// the highlighted row, the preview, what Collect stages and what Return
// opens are one and the same hit: the chosen one, else the top row.
TEST_F(WindowSearchTest, TheChosenHitOrTheTopRowIsWhatEveryRoadActsOn)
{
    for (const char* project : {"webapp", "old-site", "docs"}) {
        const std::string report = tree.write(std::string("code/") + project + "/report-" + project + ".txt",
                                              std::string(20'000, 'r'));
        // Older than a month on the scheduler's clock.
        const struct timeval old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
        ASSERT_EQ(::utimes(report.c_str(), old), 0);
    }
    enum class Change { during, after, none };
    enum class Choice { click, arrow, none };
    int junk = 0;
    std::vector<std::string> junkFiles;
    for (int i = 0; i < 2 * 3 * 3 * 3; ++i) junkFiles.push_back(tree.write("junk/" + std::to_string(i) + ".bin", "j"));
    open();
    showScannedTree();
    model->setIsCollectorVisible(false);

    // A removal the map learns of, as a cleanup brings it: the open search
    // is searched again.
    std::vector<bool> applied;
    const auto removeJunk = [&] {
        const std::string path = junkFiles[static_cast<std::size_t>(junk++)];
        EXPECT_TRUE(std::filesystem::remove(path));
        const std::size_t index = applied.size();
        applied.push_back(false);
        session->applyRemovals({path}).then(view.get(), [&applied, index](Done) { applied[index] = true; });
    };
    const auto allApplied = [&] { return std::all_of(applied.begin(), applied.end(), [](bool a) { return a; }); };

    for (const std::string query : {"report", "report older than a month", "report over 10k"})
        for (const Change change : {Change::during, Change::after, Change::none})
            for (const Choice choice : {Choice::click, Choice::arrow, Choice::none}) {
                SCOPED_TRACE(query + " / change " + std::to_string(static_cast<int>(change)) + " / choice " +
                             std::to_string(static_cast<int>(choice)));
                view->presentSearch();
                finder().model().setQueryText("");
                searchFor(query);
                ASSERT_EQ(finder().model().results().size(), 3u);
                const std::string top = finder().model().results()[0].path();
                const std::string second = finder().model().results()[1].path();
                if (choice == Choice::click) clickRowOf(*finder().panel(), second);
                if (choice == Choice::arrow) {
                    field()->setFocus();
                    press(field(), Qt::Key_Down);
                }
                std::string expected = choice == Choice::none ? top : second;

                scheduler.manualClock().advance(std::chrono::seconds(2));
                if (change != Change::none) {
                    removeJunk();
                    if (change == Change::during) {
                        // The second change comes while the search the
                        // first one started is still under way.
                        ASSERT_TRUE(waitFor([&] { return finder().model().isSearching() || allApplied(); }));
                        scheduler.manualClock().advance(std::chrono::milliseconds(300));
                        removeJunk();
                    }
                    ASSERT_TRUE(waitFor([&] {
                        scheduler.advance(std::chrono::milliseconds(0));
                        return allApplied() && !finder().model().isSearching();
                    }));
                }
                settle();
                // With no choice the top row stands, whichever it is now.
                if (choice == Choice::none) expected = finder().model().results().front().path();
                ASSERT_NE(finder().model().selectedFile(), nullptr);
                EXPECT_EQ(finder().model().selectedFile()->path(), expected);
                const std::optional<IndexedFile> highlighted = highlightedHit(*finder().panel());
                ASSERT_TRUE(highlighted);
                EXPECT_EQ(highlighted->path(), expected);
                FinderPreviewPane* pane = finder().panel()->previewPane();
                ASSERT_NE(pane, nullptr);
                EXPECT_EQ(pane->file().path(), expected);
                ASSERT_TRUE(waitFor([&] { return pane->details() && pane->collectButton()->isEnabled(); }));
                pane->collectButton()->click();
                EXPECT_TRUE(collector.contains(expected));
                EXPECT_EQ(collector.count(), 1);
                collector.clearAll();
                field()->setFocus();
                press(field(), Qt::Key_Return);
                ASSERT_TRUE(model->quickLookNode());
                EXPECT_EQ(model->quickLookNode()->path(), expected);
                model->setQuickLookNode(std::nullopt);
            }
}

// Search during a scan of this computer: the finished map answers while
// the new scan runs, and the person picks a row. When the scan is done the
// open search follows the new map, which numbers the same items its own
// way: the highlighted row, the preview (with its own details) and Return
// stay on the hit the person picked.
TEST_F(WindowSearchTest, DuringAScanThePreviewAndReturnFollowTheHighlightedRow)
{
    auto engine = std::make_shared<FakeScanService>();
    makeSession(engine);
    open();
    const ScanTarget thisMac = ScanTarget::thisMac();
    const auto fill = [&](bool annFirst, bool withCarol) {
        engine->last().store->withTree([&](ScanTree& t) {
            Listing home;
            for (const char* who : annFirst ? std::vector<const char*>{"ann", "bob"} : std::vector<const char*>{"bob", "ann"})
                home.dir(who);
            if (withCarol) home.dir("carol");
            Listing().dir("home").into(t, rootID);
            home.into(t, brackwyn::testing::at(t, "home"));
            for (const char* who : {"ann", "bob"})
                Listing().file("report-1.txt", 4096).file("report-2.txt", 8192).into(t, brackwyn::testing::at(t, std::string("home/") + who));
            if (withCarol) Listing().file("report-3.txt", 4096).into(t, brackwyn::testing::at(t, "home/carol"));
        });
    };
    session->startScan(thisMac);
    fill(true, false);
    engine->last().finish();
    ASSERT_TRUE(waitFor([&] { return session->searchIndex() != nullptr || !session->isRunning(thisMac); }));
    view->presentSearch();
    searchFor("report");
    // Both folders' two reports, and the one the scan leaves at the root.
    ASSERT_EQ(finder().model().results().size(), 5u);

    session->startScan(thisMac);
    settle();
    ASSERT_TRUE(session->isRunning(thisMac));
    const std::string picked = "/home/bob/report-1.txt";
    clickRowOf(*finder().panel(), picked);
    ASSERT_EQ(finder().model().selectedFile()->path(), picked);
    ASSERT_NE(finder().panel()->previewPane(), nullptr);
    EXPECT_EQ(finder().panel()->previewPane()->file().path(), picked);

    fill(false, true);
    const std::shared_ptr<ScanStore> rescanned = engine->last().store;
    engine->last().finish();
    ASSERT_TRUE(waitFor([&] {
        scheduler.advance(std::chrono::milliseconds(400));
        return session->searchIndex() && session->searchIndex()->store() == rescanned &&
               finder().model().results().size() == 6u && !finder().model().isSearching();
    })) << finder().model().results().size();
    ASSERT_NE(finder().model().selectedFile(), nullptr);
    EXPECT_EQ(finder().model().selectedFile()->path(), picked);
    const std::optional<IndexedFile> highlighted = highlightedHit(*finder().panel());
    ASSERT_TRUE(highlighted);
    EXPECT_EQ(highlighted->path(), picked);
    FinderPreviewPane* pane = finder().panel()->previewPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->file().path(), picked);
    ASSERT_TRUE(waitFor([&] { return pane->details().has_value(); }));
    EXPECT_EQ(pane->details()->path, picked);
    field()->setFocus();
    press(field(), Qt::Key_Return);
    ASSERT_TRUE(model->quickLookNode());
    EXPECT_EQ(model->quickLookNode()->path(), picked);
}

// Quick Look from a search hit tells what a folder holds as the map knows
// it: its file count and its largest items, which a hit does not carry.
TEST_F(WindowSearchTest, QuickLookOfAFolderHitCountsItsFilesFromTheMap)
{
    for (int i = 0; i < 81; ++i) tree.write("Quarterly/part-" + std::to_string(i) + ".csv", std::string(100 + i, 'q'));
    open();
    showScannedTree();
    view->presentSearch();
    searchFor("quarterly");
    ASSERT_EQ(names(), std::vector<std::string>{"Quarterly"});
    finder().actions().quickLook(finder().model().results().front());
    settle();
    auto* sheet = qobject_cast<QuickLookPreviewSheet*>(view->presentedDialog());
    ASSERT_NE(sheet, nullptr);
    std::optional<QString> contains;
    for (const auto& row : sheet->gridRows())
        if (row.title == "Contains") contains = row.value;
    EXPECT_EQ(contains, QStringLiteral("81 files"));
    EXPECT_EQ(sheet->largestNames().size(), 5);
}

// A volume mounted in the home (a tmpfs, in a mount namespace of the
// test's own) is refused in words on every road that stages it, the same
// words as the map's menu: the search's preview says why its Collect is
// off, the result's menu and Quick Look say why nothing was added; and
// the preview calls it what it is, not a protected system item.
TEST_F(WindowSearchTest, AMountedVolumeIsRefusedInWordsOnEveryRoad)
{
    if (!brackwyn::testing::insidePrivateMounts()) {
        const brackwyn::testing::PrivateMountsRun run = brackwyn::testing::runInPrivateMounts();
        if (!run.ran) GTEST_SKIP() << "no private mount namespace here: " << run.output;
        EXPECT_TRUE(run.passed) << run.output;
        return;
    }
    const std::string usb = tree.mkdir("usb");
    if (::mount("tmpfs", usb.c_str(), "tmpfs", 0, "size=8m") != 0)
        GTEST_SKIP() << "mounting a tmpfs: " << std::strerror(errno);
    tree.write("usb-notes.txt", "n");
    open();
    showScannedTree();
    view->presentSearch();
    searchFor("usb");
    ASSERT_EQ(names(), (std::vector<std::string>{"usb", "usb-notes.txt"}));
    IndexedFile mounted = finder().model().results().front();
    for (const auto& f : finder().model().results())
        if (f.name() == "usb") mounted = f;

    // What the map's menu says (an empty volume draws no tile, the list
    // still has its row).
    DiskNode row = DiskNode::item(usb, "usb");
    row.setIsDirectory(true);
    view->makeNodeActions().stage(row);
    ASSERT_TRUE(collector.notice());
    const std::string refusal = collector.notice()->message;
    EXPECT_TRUE(refusal.ends_with(" is mounted. Unmount that volume, then try again.")) << refusal;

    // The preview: its verdict and why Collect is off.
    finder().model().setSelectedID(mounted.id());
    ASSERT_TRUE(waitFor([&] {
        FinderPreviewPane* pane = finder().panel()->previewPane();
        return pane && pane->file().path() == usb && pane->details() && pane->details()->tier >= 2;
    }));
    FinderPreviewPane* pane = finder().panel()->previewPane();
    EXPECT_EQ(pane->badgeText(), "Volume Mounted Here");
    for (const auto& [label, value] : pane->factRows())
        if (label == "Protection") EXPECT_EQ(value, "A volume is mounted here");
    EXPECT_FALSE(pane->collectButton()->isEnabled());
    EXPECT_EQ(pane->refusalText(), QString::fromStdString(refusal));
    EXPECT_TRUE(pane->collectButton()->toolTip().contains(QString::fromStdString(refusal).toHtmlEscaped()));

    // The result's menu: nothing added, and the panel says why.
    std::unique_ptr<QMenu> menu(finder().panel()->makeContextMenu(mounted, nullptr));
    menu->actions().back()->trigger();
    EXPECT_EQ(collector.count(), 0);
    EXPECT_EQ(finder().panel()->stageRefusal(), QString::fromStdString(refusal));
    EXPECT_TRUE(finder().panel()->stageRefusalLabel()->isVisibleTo(finder().panel()));

    // Quick Look: nothing added, and the sheet says why.
    finder().actions().quickLook(mounted);
    settle();
    auto* sheet = qobject_cast<QuickLookPreviewSheet*>(view->presentedDialog());
    ASSERT_NE(sheet, nullptr);
    sheet->collectorButton()->click();
    settle();
    EXPECT_EQ(collector.count(), 0);
    EXPECT_FALSE(sheet->bannerLabel()->isHidden());
    EXPECT_EQ(sheet->bannerLabel()->text(), QString::fromStdString(refusal));
}
