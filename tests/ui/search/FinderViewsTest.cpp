// The search overlay's pieces offscreen: the emphasised name (matching
// table, pixels, middle cut), the kind badge, the result row, the waiting
// states, the suggestions and the overlay's frame.

#include "ui/kit/Motion.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/search/FinderKindIcon.h"
#include "ui/search/FinderOverlay.h"
#include "ui/search/FinderResultRow.h"
#include "ui/search/FinderSearchStates.h"
#include "screens/search/FinderSearchViewModel.h"
#include "ui/search/FinderSuggestionsView.h"
#include "ui/search/HighlightedFileName.h"
#include "platform/UserDefaults.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace brackwyn;
using namespace brackwyn::testing;
using Stretch = HighlightedFileName::Stretch;

namespace {

std::vector<Stretch> emphasisOf(std::string_view name, std::vector<std::string> terms)
{
    return HighlightedFileName::emphasis(displayText(name), terms);
}

// Whether a pixel is the emphasis blue rather than the plain text colour.
bool isEmphasisBlue(QColor c)
{
    return c.blue() > 150 && c.blue() > c.red() + 50 && c.alpha() > 0;
}

// The columns of an image of the name holding emphasis blue.
std::vector<int> blueColumns(const QImage& image)
{
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (isEmphasisBlue(image.pixelColor(x, y))) {
                columns.push_back(x);
                break;
            }
    return columns;
}

QImage drawName(const std::string& name, const std::vector<std::string>& terms, int width = 400)
{
    QImage image(width, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    HighlightedFileName::paint(painter, QRectF(0, 0, width, 24), name, terms, FinderResultRow::nameFont(),
                               QColor(Qt::white));
    return image;
}

}  // namespace

// --- emphasised names -------------------------------------------------------------

TEST(HighlightedFileNameTest, MatchesTheWordsAsThePanelShowsThem)
{
    struct Case {
        std::string name;
        std::vector<std::string> terms;
        std::vector<Stretch> expected;
    };
    const std::vector<Case> cases = {
        {"Report.PDF", {"pdf"}, {{7, 3}}},
        {"Report.PDF", {"PDF"}, {}},
        {"banana", {"ana"}, {{1, 3}}},
        {"report.txt", {"rep", "report"}, {{0, 6}}},
        {"report.txt", {"report", "rep"}, {{0, 6}}},
        {"report.txt", {}, {}},
        {"report.txt", {"", ""}, {}},
        {"notes-notes", {"notes"}, {{0, 5}, {6, 5}}},
        // A capital dotted I lower-cases to two characters; the match after
        // it stays on its own letters.
        {"\xC4\xB0report", {"report"}, {{1, 6}}},
        // Canonically equivalent spellings match both ways.
        {"caf\xC3\xA9", {"cafe\xCC\x81"}, {{0, 4}}},
        {"cafe\xCC\x81", {"caf\xC3\xA9"}, {{0, 5}}},
        // Accents must match: "e" is not the first half of "é".
        {"caf\xC3\xA9", {"cafe"}, {}},
        {"cafe\xCC\x81", {"cafe"}, {}},
        // A bad byte shows as U+FFFD and does not hide what follows.
        {"\xFFreport", {"report"}, {{1, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(emphasisOf(c.name, c.terms), c.expected);
    }
}

TEST(HighlightedFileNameTest, EmphasisIsDrawnBlueWhereTheWordIs)
{
    // "Report.PDF" with "pdf": blue only over the last three letters.
    const QImage image = drawName("Report.PDF", {"pdf"});
    const auto columns = blueColumns(image);
    ASSERT_FALSE(columns.empty());
    const QFontMetricsF plain(FinderResultRow::nameFont());
    const double start = plain.horizontalAdvance(QStringLiteral("Report."));
    EXPECT_GE(columns.front(), static_cast<int>(start) - 1);

    EXPECT_TRUE(blueColumns(drawName("Report.PDF", {"PDF"})).empty());
    EXPECT_TRUE(blueColumns(drawName("Report.PDF", {})).empty());
    // The dotted I does not push the emphasis off its word.
    const auto dotted = blueColumns(drawName("\xC4\xB0report", {"report"}));
    ASSERT_FALSE(dotted.empty());
    EXPECT_GE(dotted.front(), static_cast<int>(plain.horizontalAdvance(QString::fromUtf8("\xC4\xB0"))) - 1);
}

TEST(HighlightedFileNameTest, ALongNameIsCutInTheMiddleKeepingTheEmphasis)
{
    const QString name = QStringLiteral("report-") + QString(60, QLatin1Char('x')) + QStringLiteral("-final.pdf");
    const auto stretches = HighlightedFileName::emphasis(name, {"report", "pdf"});
    ASSERT_EQ(stretches.size(), 2u);
    const QFont plain = FinderResultRow::nameFont();
    const QFont bold = HighlightedFileName::emphasisFont();
    for (double width : {60.0, 150.0, 240.0}) {
        SCOPED_TRACE(width);
        const auto runs = HighlightedFileName::elidedRuns(name, stretches, plain, bold, width);
        EXPECT_LE(HighlightedFileName::width(runs, plain, bold), width);
        QString joined;
        for (const auto& run : runs) joined += run.text;
        EXPECT_TRUE(joined.contains(QChar(0x2026)));
        // The visible ends keep their own emphasis.
        if (joined.startsWith(QStringLiteral("rep"))) {
            EXPECT_TRUE(runs.front().emphasised);
        }
        if (joined.endsWith(QStringLiteral(".pdf"))) {
            EXPECT_TRUE(runs.back().emphasised);
            EXPECT_EQ(runs.back().text, QStringLiteral("pdf"));
        }
    }
    // Wide enough: the whole name, uncut.
    const auto whole = HighlightedFileName::elidedRuns(name, stretches, plain, bold, 5000);
    EXPECT_EQ(whole, HighlightedFileName::runs(name, stretches));
    // Graphemes are kept whole: a flag is never split.
    const QString flags = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7").repeated(30);
    for (const auto& run : HighlightedFileName::elidedRuns(flags, {}, plain, bold, 80))
        if (!run.text.startsWith(QChar(0x2026))) {
            EXPECT_EQ(run.text.size() % 4, 0) << run.text.size();
        }
}

// --- the kind badge ---------------------------------------------------------------------

TEST(FinderKindIconTest, ScalesFromItsSide)
{
    EXPECT_DOUBLE_EQ(FinderKindIcon::symbolSize(36), 15.12);
    EXPECT_DOUBLE_EQ(FinderKindIcon::cornerRadius(36), 9.36);
    EXPECT_DOUBLE_EQ(FinderKindIcon::symbolSize(64), 26.88);
    EXPECT_DOUBLE_EQ(FinderKindIcon::cornerRadius(64), 16.64);
    EXPECT_EQ(FinderKindIcon::borderWidth, 1);
    EXPECT_EQ(FinderKindIcon::symbol(SearchKind::code), "chevron.left.forwardslash.chevron.right");
    EXPECT_EQ(FinderKindIcon::symbol(SearchKind::other), "doc.fill");

    // The tile is the kind's colour, faint, and its corners stay empty.
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    FinderKindIcon::paint(painter, QPointF(0, 0), SearchKind::image, 64, 1);
    painter.end();
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    const QColor inside = image.pixelColor(6, 32);
    EXPECT_GT(inside.alpha(), 0);
    EXPECT_LT(inside.alpha(), 120);
}

// --- the result row --------------------------------------------------------------------

TEST(FinderResultRowTest, DetailTextsAndLooks)
{
    const Date now(std::chrono::seconds(1'700'000'000));
    const IndexedFile folder(1, "Projects", "/data", 4096, SearchKind::folder, now - std::chrono::hours(30));
    const IndexedFile empty(2, "empty.txt", "/data", 0, SearchKind::document, now - std::chrono::days(8));
    EXPECT_EQ(FinderResultRow::sizeText(folder), "Folder");
    EXPECT_EQ(FinderResultRow::sizeText(empty), "0 bytes");
    EXPECT_EQ(FinderResultRow::ageText(folder, now), "yesterday");
    EXPECT_EQ(FinderResultRow::ageText(empty, now), "last week");

    // Selected: the accent tint; hovered: a faint white; at rest: nothing.
    const std::vector<std::string> terms{"empty"};
    const auto draw = [&](bool selected, bool hovered) {
        QImage image(600, FinderResultRow::height(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        FinderResultRow{empty, terms, selected, hovered}.paint(painter, QRectF(image.rect()), now);
        return image;
    };
    const QPoint spot(300, 3);  // padding, clear of any text
    const QColor selected = draw(true, false).pixelColor(spot);
    const QColor hovered = draw(false, true).pixelColor(spot);
    const QColor rest = draw(false, false).pixelColor(spot);
    EXPECT_EQ(rest, QColor(Qt::black));
    EXPECT_GT(selected.blue(), selected.red());
    EXPECT_GT(hovered.red(), 0);
    EXPECT_EQ(hovered.red(), hovered.blue());
    EXPECT_EQ(draw(true, true).pixelColor(spot), selected);
    EXPECT_GE(FinderResultRow::height(), 50);
}

// --- waiting states ----------------------------------------------------------------------

TEST(FinderSearchStatesTest, ContentsFollowScopeCountAndText)
{
    using namespace FinderSearchContents;
    EXPECT_EQ(searching(FinderSearchScope::thisMac, 1'284'503, "x").title,
              QString::fromUtf8("Searching 1,284,503 items\u2026"));
    EXPECT_EQ(searching(FinderSearchScope::thisMac, 1, "x").title, QString::fromUtf8("Searching 1 item\u2026"));
    EXPECT_EQ(searching(FinderSearchScope::home, 1'284'503, "x").title, QString::fromUtf8("Searching Home\u2026"));
    EXPECT_EQ(searching(FinderSearchScope::downloads, 5, "x").title, QString::fromUtf8("Searching Downloads\u2026"));
    EXPECT_EQ(searching(FinderSearchScope::thisMac, 0, "  word \t").message,
              QString::fromUtf8("Looking for \u201Cword\u201D."));
    EXPECT_EQ(searching(FinderSearchScope::thisMac, 0, "x").quips.size(), 6);
    EXPECT_EQ(preparing(true).title, QString::fromUtf8("Catching up with the scan\u2026"));
    EXPECT_EQ(preparing(false).title, QString::fromUtf8("Getting the index ready\u2026"));
    EXPECT_EQ(preparing(false).message, QStringLiteral("Lining up every file name so searches are instant."));
    EXPECT_EQ(preparing(true).quips.front(), QStringLiteral("Alphabetising the chaos."));

    // A pasted wall of text is quoted cut, between characters.
    const std::string wall(10'000, 'a');
    const QString quoted = searching(FinderSearchScope::thisMac, 0, wall).message;
    EXPECT_EQ(quoted, QString::fromUtf8("Looking for \u201C") + QString(shownQueryLength, QLatin1Char('a')) +
                          QString::fromUtf8("\u2026\u201D."));
    std::string flags;
    for (int i = 0; i < 120; ++i) flags += "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    const QString cutFlags = shownQuery(flags);
    EXPECT_TRUE(cutFlags.endsWith(QChar(0x2026)));
    EXPECT_EQ((cutFlags.size() - 1) % 4, 0) << "a flag was split";
    EXPECT_LE(cutFlags.size() - 1, shownQueryLength);
    EXPECT_EQ(shownQuery("bad\xFFword"), QString::fromUtf8("bad\uFFFDword"));

    FinderSearchingView view(preparing(true));
    EXPECT_EQ(view.objectName(), "finder.searching");
    EXPECT_EQ(view.options().systemImage, "magnifyingglass");
    EXPECT_EQ(view.options().interval, std::chrono::milliseconds(2800));
    EXPECT_EQ(view.options().loaderSize, 96);

    FinderKeepTypingView one(1);
    EXPECT_EQ(one.objectName(), "finder.keepTyping");
    EXPECT_EQ(one.titleLabel()->text(), QString::fromUtf8("Keep typing\u2026"));
    EXPECT_EQ(one.descriptionLabel()->text(), "One more letter and I'll go digging. I'm fast, not psychic.");
    EXPECT_EQ(FinderKeepTypingView(2).descriptionLabel()->text(),
              "2 more letters and I'll go digging. I'm fast, not psychic.");
    EXPECT_EQ(one.symbol(), "character.cursor.ibeam");
}

// --- suggestions -------------------------------------------------------------------------------

TEST(FinderSuggestionsTest, PicksAndClears)
{
    std::vector<std::string> picked;
    int cleared = 0;
    const auto pick = [&](const std::string& text) { picked.push_back(text); };
    {
        FinderSuggestionsView none({}, pick, [&] { ++cleared; });
        EXPECT_EQ(none.clearButton(), nullptr);
        EXPECT_TRUE(none.recentRows().empty());
        ASSERT_EQ(none.cards().size(), 6u);
        none.cards()[1]->click();
        none.cards()[5]->click();
        EXPECT_EQ(picked, (std::vector<std::string>{"installers", "about code"}));
        // The first label shown is the examples' title.
        const auto labels = none.widget()->findChildren<QLabel*>();
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.front()->text(), "Try a smart search");
    }
    picked.clear();
    FinderSuggestionsView view({"newest", "older"}, pick, [&] { ++cleared; });
    ASSERT_EQ(view.recentRows().size(), 2u);
    EXPECT_EQ(view.recentRows()[0]->titleText(), "newest");
    EXPECT_EQ(view.recentRows()[1]->titleText(), "older");
    view.recentRows()[1]->click();
    EXPECT_EQ(picked, std::vector<std::string>{"older"});
    ASSERT_NE(view.clearButton(), nullptr);
    view.clearButton()->click();
    EXPECT_EQ(cleared, 1);
    const auto& defaults = FinderSuggestionsView::defaultSuggestions();
    EXPECT_EQ(defaults[3].title, "PDFs larger than 500 MB");
    EXPECT_EQ(defaults[3].query, "pdfs larger than 500 mb");
    EXPECT_EQ(defaults[0].symbol, "film.fill");
}

// --- the overlay's frame ----------------------------------------------------------------------------

namespace {

class EmptyProvider final : public SearchIndexProviding {
public:
    bool isReady() const override { return true; }
    bool isIndexing() const override { return false; }
    std::int64_t indexedCount() const override { return 0; }
    std::optional<Date> lastUpdated() const override { return std::nullopt; }
    void search(const FinderSearchQuery&, FinderSearchScope, std::optional<SearchKind>, std::optional<std::string>,
                std::int64_t, std::stop_token, QObject*, SearchCompletion completion) const override
    {
        completion(SearchResults::empty());
    }
};

}  // namespace

TEST(FinderOverlayTest, PlacesThePanelAndClosesOnPressesOutsideIt)
{
    EXPECT_EQ(FinderOverlay::panelRect({1400, 800}), QRect(210, 24, 980, 580));
    EXPECT_EQ(FinderOverlay::panelRect({1060, 800}), QRect(40, 24, 980, 580));
    EXPECT_EQ(FinderOverlay::panelRect({1000, 800}), QRect(40, 24, 920, 580));
    // A laptop's short window: the panel ends as far above the bottom as
    // it begins below the top.
    EXPECT_EQ(FinderOverlay::panelRect({1024, 507}), QRect(40, 24, 944, 459));

    Motion::setReduceMotion(true);
    TempDir tmp;
    platform::UserDefaults defaults(QString::fromStdString(tmp.file("defaults.json")));
    platform::ManualScheduler scheduler;
    EmptyProvider provider;
    FinderSearchViewModel model(provider, defaults, scheduler, [](auto, auto) {});
    QWidget window;
    window.resize(1000, 700);
    window.show();
    int closes = 0;
    FinderActions actions = FinderActions::inert();
    actions.close = [&] { ++closes; };
    FinderOverlay overlay(model, actions, &window);
    auto* panel = new QWidget;
    overlay.setPanel(panel);
    EXPECT_FALSE(overlay.isVisible());
    overlay.present();
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.geometry(), window.rect());
    EXPECT_EQ(panel->geometry(), QRect(40, 24, 920, 580));

    QTest::mouseClick(overlay.backdrop(), Qt::LeftButton, {}, QPoint(500, 10));  // the strip above
    EXPECT_EQ(closes, 1);
    QTest::mouseClick(overlay.backdrop(), Qt::LeftButton, {}, QPoint(10, 300));  // beside
    EXPECT_EQ(closes, 2);
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(closes, 2);

    // The window grows: the overlay and the panel follow.
    window.resize(1400, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->geometry(), QRect(210, 24, 980, 580));
    EXPECT_EQ(overlay.backdrop()->accessibleName(), "Close search");
    EXPECT_EQ(overlay.backdrop()->accessibleDescription(), "Dismisses the search overlay");

    // The panel's shadow falls below it, darker than the backdrop alone,
    // and fades out well away from it.
    {
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        overlay.backdrop()->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        const QRect placed = panel->geometry();
        const QColor plain = image.pixelColor(5, window.height() - 5);
        const QColor below = image.pixelColor(placed.center().x(), placed.bottom() + 12);
        const QColor far = image.pixelColor(placed.center().x(), std::min(window.height() - 1, placed.bottom() + 120));
        EXPECT_LT(below.red(), plain.red() - 30);
        EXPECT_EQ(far, plain);
    }

    overlay.dismiss();
    EXPECT_FALSE(overlay.isVisible());
    Motion::setReduceMotion(false);
}
