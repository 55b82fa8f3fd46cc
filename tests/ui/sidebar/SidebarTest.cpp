// The sidebar offscreen: the usage bar's segments, widths and caption as
// tables and by sampled pixels, the hover rule in either event order, the
// card's badge, notes and Free Up texts, the entrance on a manual clock,
// the location and Trash rows and the section header, and the sidebar over
// a real explorer: the locations table, the panel's height and the Trash
// row.

#include "config/Formatting.h"
#include "explorer/ExplorerTestSupport.h"
#include "ui/kit/AdaptiveChoice.h"
#include "ui/kit/CircleIconButton.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/review/HighlightViews.h"
#include "ui/review/HighlightsPanel.h"
#include "ui/review/SidebarRows.h"
#include "ui/sidebar/LocationRows.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sheets/ScanNowButton.h"
#include "ui/sidebar/StorageSummaryView.h"
#include "ui/sidebar/StorageUsageBar.h"
#include "platform/PlatformWords.h"
#include "scan/engine/VolumePlan.h"
#include "services/VolumeService.h"
#include "support/DiskImage.h"
#include "support/PrivateMounts.h"
#include "support/TempDir.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace brackwyn {
namespace {

using namespace std::chrono_literals;
using Bar = StorageUsageBar;

// `reserved` is kept back for the administrator: neither used nor
// available, as statvfs gives it.
Volume volumeOf(std::int64_t total, std::int64_t used, std::int64_t reserved = 0)
{
    Volume v;
    v.id = "startup";
    v.name = "File System";
    v.totalCapacity = total;
    v.usedCapacity = used;
    v.availableCapacity = total - used - reserved;
    v.reservedCapacity = reserved;
    return v;
}

std::vector<double> fractionsOf(const std::vector<Bar::Segment>& segments)
{
    std::vector<double> fractions;
    for (const Bar::Segment& s : segments) fractions.push_back(s.fraction);
    return fractions;
}

// --- the usage bar ----------------------------------------------------------------------

TEST(StorageUsageBarTest, SegmentsWidthsCaptionAndSummary)
{
    const Bar::Breakdown two{{FileKind::image, 30}, {FileKind::video, 10}};
    const std::vector<Bar::Segment> segments = Bar::segments(volumeOf(1000, 500), two);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], (Bar::Segment{FileKind::image, 0.375}));
    EXPECT_EQ(segments[1], (Bar::Segment{FileKind::video, 0.125}));
    const Bar::Widths widths = Bar::segmentWidths(fractionsOf(segments), 200, 1);
    EXPECT_DOUBLE_EQ(widths.gap, 2);
    EXPECT_DOUBLE_EQ(widths.widths[0], 73.5);
    EXPECT_DOUBLE_EQ(widths.widths[1], 24.5);

    struct Row {
        std::vector<double> fractions;
        double width;
        double progress;
        std::vector<double> widths;
        double gap;
    };
    const std::vector<Row> rows{
        {{}, 200, 1, {}, 0},
        {{0.5}, 200, 1, {100}, 0},
        {{0.5}, 200, 0.5, {50}, 0},
        {{0.5}, 0, 1, {0}, 0},
        {{0, 0}, 200, 1, {0, 0}, 0},
        // Six kinds on 20 points: gap 1 of 5 gaps, 15 points shared.
        {{0.05, 0.05, 0.05, 0.05, 0.05, 0.05}, 20 / 0.3, 1,
         {2.5, 2.5, 2.5, 2.5, 2.5, 2.5}, 1},
        // A used fraction above 1 fills the bar and no more.
        {{1.5}, 100, 1, {100}, 0},
    };
    for (const Row& row : rows) {
        const Bar::Widths w = Bar::segmentWidths(row.fractions, row.width, row.progress);
        ASSERT_EQ(w.widths.size(), row.widths.size());
        EXPECT_DOUBLE_EQ(w.gap, row.gap);
        for (std::size_t i = 0; i < w.widths.size(); ++i) EXPECT_NEAR(w.widths[i], row.widths[i], 1e-9);
    }

    // No volume: every segment 0 wide.
    const auto none = Bar::segments(std::nullopt, two);
    EXPECT_EQ(Bar::segmentWidths(fractionsOf(none), 200, 1).widths, (std::vector<double>{0, 0}));
    EXPECT_TRUE(Bar::segments(volumeOf(1000, 500), {}).empty());

    EXPECT_EQ(Bar::caption({}, std::nullopt), "No scan data yet");
    EXPECT_EQ(Bar::caption(two, std::nullopt), "Most space: Image \u00B7 30 bytes");
    EXPECT_EQ(Bar::caption(two, FileKind::video), "Video \u00B7 10 bytes");
    EXPECT_EQ(Bar::caption(two, FileKind::doc), "Most space: Image \u00B7 30 bytes");
    const Bar::Breakdown withZero{{FileKind::doc, 0}, {FileKind::image, 2'000'000}};
    EXPECT_EQ(Bar::accessibilitySummary(withZero), "Image 2 MB, Doc 0 bytes");
    EXPECT_EQ(Bar::accessibilitySummary({}), "");
    EXPECT_EQ(Bar::segments(volumeOf(100, 50), withZero).size(), 1u);
}

class SidebarPiecesTest : public ::testing::Test {
protected:
    ~SidebarPiecesTest() override { Motion::setReduceMotion(false); }
    platform::ManualScheduler scheduler;
};

TEST_F(SidebarPiecesTest, BarPixelsHoverDimmingAndEntrance)
{
    Motion::setReduceMotion(false);
    Bar bar(&scheduler);
    bar.resize(200, bar.sizeHint().height());
    bar.setInputs(volumeOf(1000, 500), {{FileKind::image, 30}, {FileKind::video, 10}});
    bar.show();
    // The entrance waits 0.15 s, then grows from the leading edge.
    EXPECT_DOUBLE_EQ(bar.progress(), 0);
    scheduler.advance(150ms);
    EXPECT_NEAR(bar.progress(), 0, 1e-6);
    scheduler.advance(300ms);
    EXPECT_GT(bar.progress(), 0.2);
    EXPECT_LT(bar.progress(), 1);
    scheduler.advance(5s);
    EXPECT_DOUBLE_EQ(bar.progress(), 1);
    ASSERT_TRUE(bar.segmentRect(FileKind::video));
    EXPECT_DOUBLE_EQ(bar.segmentRect(FileKind::image)->width(), 73.5);
    EXPECT_DOUBLE_EQ(bar.segmentRect(FileKind::video)->left(), 75.5);

    // Sampled pixels: the kinds' colours in their segments, the track after.
    QImage image(bar.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    bar.render(&image);
    const QColor image0 = image.pixelColor(30, 6);
    const QColor video0 = image.pixelColor(90, 6);
    const QColor trackColor = image.pixelColor(150, 6);
    EXPECT_GT(image0.red(), image0.blue());   // image is amber
    EXPECT_GT(video0.blue(), video0.red());   // video is blue
    EXPECT_LT(trackColor.red(), 60);          // white at 8 % on black

    // The hit rectangles are half-open: the boundary belongs to the gap.
    EXPECT_EQ(bar.kindAt(0), FileKind::image);
    EXPECT_EQ(bar.kindAt(73.4), FileKind::image);
    EXPECT_EQ(bar.kindAt(73.5), std::nullopt);
    EXPECT_EQ(bar.kindAt(75.5), FileKind::video);

    // A hovered kind raises its own segment and dims the others.
    Motion::setReduceMotion(true);
    bar.setHoveredKind(FileKind::video);
    EXPECT_DOUBLE_EQ(bar.segmentScale(FileKind::video), 1.45);
    EXPECT_DOUBLE_EQ(bar.segmentOpacity(FileKind::image), 0.35);
    EXPECT_DOUBLE_EQ(bar.segmentOpacity(FileKind::video), 1);
    EXPECT_EQ(bar.captionText(), QString::fromUtf8("Video \u00B7 10 bytes"));
    // The caption's fade runs also under Reduce Motion.
    EXPECT_LT(bar.captionOpacity(), 1);
    scheduler.advance(200ms);
    EXPECT_DOUBLE_EQ(bar.captionOpacity(), 1);
    image.fill(Qt::black);
    bar.render(&image);
    EXPECT_LT(image.pixelColor(30, 6).red(), image0.red());
}

TEST_F(SidebarPiecesTest, CardTextsBadgeNotesAndFreeUp)
{
    struct BadgeRow {
        double fraction;
        std::string_view symbol;
        QString tooltip;
    };
    const BadgeRow badges[] = {
        {0, "checkmark.circle.fill", "Plenty of space left"},
        {0.79, "checkmark.circle.fill", "Plenty of space left"},
        {0.8, "exclamationmark.circle.fill", "Your disk is getting full"},
        {0.9, "exclamationmark.triangle.fill", "Your disk is almost full"},
    };
    for (const BadgeRow& row : badges) {
        EXPECT_EQ(StorageFullnessBadge::level(row.fraction).symbol, row.symbol);
        EXPECT_EQ(StorageFullnessBadge::level(row.fraction).tooltip, row.tooltip);
    }
    EXPECT_EQ(StorageFullnessBadge::level(0.9).color, ThemeColors::red());
    EXPECT_EQ(StorageFullnessBadge::text(0), QLocale().toString(0) + QLocale().percent() + " full");
    EXPECT_EQ(StorageSummaryView::fillFraction(volumeOf(0, 0)), 0);

    // The fullness is df's: used against used + available, the reserve on
    // neither side.
    EXPECT_DOUBLE_EQ(StorageSummaryView::fillFraction(volumeOf(1000, 300, 400)), 0.5);

    EXPECT_EQ(StorageSummaryView::spaceNote(0, 0, false), "");
    EXPECT_EQ(StorageSummaryView::spaceNote(0, 3, false), "3 in iCloud not downloaded");
    EXPECT_EQ(StorageSummaryView::spaceNote(0, 3, true), "3 in iCloud");
    EXPECT_EQ(StorageSummaryView::spaceNote(2'000'000'000, 1234, false),
              "2 GB reserved for the administrator \u00B7 1234 in iCloud not downloaded");
    EXPECT_EQ(StorageSummaryView::spaceNote(2'000'000'000, 0, true), "2 GB reserved");
    EXPECT_TRUE(StorageSummaryView::spaceNoteTooltip(0).isEmpty());
    EXPECT_TRUE(StorageSummaryView::spaceNoteTooltip(1).startsWith(
        "The file system keeps this free space for the administrator"));

    using V = FreeUpButton::Values;
    struct FreeRow {
        V values;
        QString title;
        std::string_view symbol;
        QString label;
        QString tooltipStart;
    };
    const FreeRow frees[] = {
        {{0, false, false}, "Free Up Space", "trash", "Free Up Space", "See what's safe to delete"},
        {{5'000'000'000, false, false}, "Free Up 5 GB", "trash", "Free Up 5 GB", "5 GB of caches and build files"},
        {{5'000'000'000, false, true}, "Review Ready", "checkmark.circle", "Free Up review ready. Open review",
         "Open the prepared Free Up review"},
    };
    for (const FreeRow& row : frees) {
        EXPECT_EQ(FreeUpButton::title(row.values), row.title);
        EXPECT_EQ(FreeUpButton::symbol(row.values), row.symbol);
        EXPECT_EQ(FreeUpButton::accessibilityLabel(row.values), row.label);
        EXPECT_TRUE(FreeUpButton::tooltip(row.values).startsWith(row.tooltipStart));
    }

    // The card without a volume: header, bar and the six rows only.
    Motion::setReduceMotion(true);
    StorageSummaryView card(&scheduler);
    card.resize(256, 500);
    card.show();
    EXPECT_EQ(card.volumeLabel()->text(), "File System");
    EXPECT_FALSE(card.figureRow()->isVisibleTo(&card));
    EXPECT_FALSE(card.noteRow()->isVisibleTo(&card));
    for (const FileKind kind : allFileKinds) {
        EXPECT_EQ(card.toggle(kind)->values().bytes, 0);
        EXPECT_EQ(card.toggle(kind)->values().share, 0);
    }

    // With a volume, a breakdown and a Free Up action.
    StorageSummaryView::Inputs inputs;
    inputs.volume = volumeOf(1'000'000'000'000, 850'000'000'000);
    inputs.breakdown = {{FileKind::image, 300}, {FileKind::video, 100}};
    inputs.highlightedKinds = {FileKind::video};
    int freeUps = 0;
    std::vector<FileKind> toggled;
    inputs.onFreeUp = [&] { ++freeUps; };
    inputs.onToggleKind = [&](FileKind kind) { toggled.push_back(kind); };
    card.setInputs(inputs);
    EXPECT_TRUE(card.figureRow()->isVisibleTo(&card));
    EXPECT_EQ(card.heroFigure()->usedText(), "850 GB");
    EXPECT_EQ(card.heroFigure()->detailText(), QString::fromUtf8("of 1 TB \u00B7 150 GB free"));
    EXPECT_EQ(card.heroFigure()->accessibleName(), "850 GB used of 1 TB");
    EXPECT_EQ(card.badge()->fraction(), 0.85);
    EXPECT_TRUE(card.noteRow()->isVisibleTo(&card));
    EXPECT_EQ(card.shownNote(), "");
    ASSERT_NE(card.shownFreeUpButton(), nullptr);
    card.shownFreeUpButton()->click();
    EXPECT_EQ(freeUps, 1);
    EXPECT_EQ(card.shownFreeUpButton()->objectName(), "sidebar.freeUp");
    inputs.isPreparingFreeUp = true;
    card.setInputs(inputs);
    EXPECT_FALSE(card.shownFreeUpButton()->isEnabled());

    // A disk with a large reserve reads as df reads it: the used figure
    // and the percentage leave the reserve out, and the note names it.
    StorageSummaryView::Inputs reserved = inputs;
    reserved.volume = volumeOf(270'900'000'000, 58'500'000'000, 169'000'000'000);
    card.setInputs(reserved);
    EXPECT_EQ(card.heroFigure()->usedText(), "58.5 GB");
    EXPECT_EQ(card.heroFigure()->detailText(), QString::fromUtf8("of 270.9 GB \u00B7 43.4 GB free"));
    EXPECT_NEAR(card.badge()->fraction(), 0.574, 0.001);
    // The long or the short wording, as the card's width allows.
    EXPECT_TRUE(card.shownNote().startsWith("169 GB reserved")) << card.shownNote().toStdString();
    card.setInputs(inputs);
    EXPECT_DOUBLE_EQ(card.toggle(FileKind::image)->values().share, 0.75);
    EXPECT_TRUE(card.toggle(FileKind::video)->values().isOn);
    card.toggle(FileKind::doc)->click();
    EXPECT_EQ(toggled, std::vector<FileKind>{FileKind::doc});

    // The hover rule in either order: entering video before image's exit,
    // or after it, leaves video hovered.
    auto enter = [&](FileKind kind) { QEvent e(QEvent::Enter); QCoreApplication::sendEvent(card.toggle(kind), &e); };
    auto leave = [&](FileKind kind) { QEvent e(QEvent::Leave); QCoreApplication::sendEvent(card.toggle(kind), &e); };
    enter(FileKind::image);
    EXPECT_EQ(card.hoveredKind(), FileKind::image);
    EXPECT_EQ(card.usageBar()->hoveredKind(), FileKind::image);
    enter(FileKind::video);
    leave(FileKind::image);
    EXPECT_EQ(card.hoveredKind(), FileKind::video);
    leave(FileKind::video);
    enter(FileKind::image);
    leave(FileKind::image);
    enter(FileKind::video);
    EXPECT_EQ(card.hoveredKind(), FileKind::video);
    EXPECT_TRUE(card.toggle(FileKind::video)->values().isLinkedHover);
    EXPECT_FALSE(card.toggle(FileKind::image)->values().isLinkedHover);
}

// The header's scan control at any card width: the full button while it
// fits, else the icon-only one; either keeps its own width at the end of
// the header rather than stretching over the slot.
TEST_F(SidebarPiecesTest, TheScanControlKeepsItsWidthAtTheHeadersEnd)
{
    Motion::setReduceMotion(true);
    StorageSummaryView card(&scheduler);
    auto* full = new ScanNowButton(ScanPhase::idle(), {}, {}, false);
    auto* iconOnly = new ScanNowButton(ScanPhase::idle(), {}, {}, true);
    card.setScanControl(full, iconOnly);
    AdaptiveChoice* slot = card.scanControlSlot();
    card.show();
    bool sawIconOnly = false;
    for (int width = 360; width >= 150; width -= 10) {
        card.resize(width, 500);
        QCoreApplication::processEvents();
        ScanNowButton* shown = slot->currentIndex() == 1 ? iconOnly : full;
        sawIconOnly = sawIconOnly || shown == iconOnly;
        ASSERT_TRUE(shown->isVisibleTo(&card)) << width;
        EXPECT_EQ(shown->width(), shown->sizeHint().width()) << width;
        EXPECT_EQ(shown->mapTo(&card, QPoint(shown->width(), 0)).x(), slot->mapTo(&card, QPoint(slot->width(), 0)).x())
            << width;
    }
    EXPECT_TRUE(sawIconOnly);
}

TEST_F(SidebarPiecesTest, RowsFadeInOneAfterAnother)
{
    Motion::setReduceMotion(false);
    StorageSummaryView card(&scheduler);
    card.resize(256, 500);
    card.show();
    for (const FileKind kind : allFileKinds) {
        EXPECT_EQ(card.rowOpacity(kind), 0);
        EXPECT_DOUBLE_EQ(card.rowOffset(kind), 6);
    }
    // At 0.3 s image (0.25) and video (0.30) have started, the rest wait.
    scheduler.advance(310ms);
    EXPECT_GT(card.rowOpacity(FileKind::image), 0);
    EXPECT_GT(card.rowOpacity(FileKind::image), card.rowOpacity(FileKind::video));
    EXPECT_EQ(card.rowOpacity(FileKind::doc), 0);
    scheduler.advance(3s);
    for (const FileKind kind : allFileKinds) {
        EXPECT_DOUBLE_EQ(card.rowOpacity(kind), 1);
        EXPECT_NEAR(card.rowOffset(kind), 0, 1e-9);
    }

    // Reduce Motion: there at once, not moved.
    Motion::setReduceMotion(true);
    StorageSummaryView still(&scheduler);
    still.show();
    EXPECT_DOUBLE_EQ(still.rowOpacity(FileKind::other), 1);
    EXPECT_DOUBLE_EQ(still.rowOffset(FileKind::other), 0);
}

TEST_F(SidebarPiecesTest, LocationAndTrashRowsAndTheHeader)
{
    Motion::setReduceMotion(true);
    int opened = 0;
    LocationRow root(ScanLocation::folder("/"), false, [&] { ++opened; });
    EXPECT_EQ(root.titleLabel()->fullText(), "/");
    EXPECT_EQ(root.toolTip(), plainToolTip("Scan /"));
    LocationRow computer(ScanLocation::thisMac(), true, {});
    EXPECT_EQ(computer.titleLabel()->fullText(), "This Computer");
    EXPECT_TRUE(computer.chrome().isActive);
    EXPECT_EQ(computer.chrome().fillColor(), ThemeColors::withOpacity(ThemeColors::accent(), 0.2));
    SidebarRowChrome pressed = computer.chrome();
    pressed.isPressed = true;
    EXPECT_EQ(pressed.fillColor(), ThemeColors::withOpacity(ThemeColors::accent(), 0.28));
    EXPECT_EQ(pressed.strokeColor(), ThemeColors::withOpacity(ThemeColors::accent(), 0.65));

    const std::string longName(120, 'n');
    LocationRow folder(ScanLocation::folder("/data/" + longName + "-end"), false, {});
    folder.resize(200, 40);
    folder.show();
    const QString shown = folder.titleLabel()->text();
    EXPECT_TRUE(shown.startsWith("nnn"));
    EXPECT_TRUE(shown.endsWith("-end"));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));

    root.click();
    EXPECT_EQ(opened, 1);

    TrashRow trash([&] { ++opened; });
    trash.click();
    trash.click();
    EXPECT_EQ(opened, 3);
    EXPECT_FALSE(trash.chrome().isActive);
    EXPECT_EQ(trash.objectName(), "sidebar.trash");
    EXPECT_EQ(trash.toolTip(), plainToolTip("Review the Trash and delete items permanently"));

    SidebarSectionHeader plain(QStringLiteral("Locations"));
    EXPECT_FALSE(plain.isCollapsible());
    EXPECT_TRUE(plain.accessibilityValue().isEmpty());
    bool expanded = false;
    SidebarSectionHeader header(QStringLiteral("More"),
                                SidebarSectionHeader::Binding{[&] { return expanded; }, [&](bool v) { expanded = v; }},
                                &scheduler);
    EXPECT_EQ(header.chevronAngle(), 0);
    EXPECT_EQ(header.accessibilityValue(), "Collapsed");
    header.click();
    EXPECT_TRUE(expanded);
    EXPECT_NEAR(header.chevronAngle(), M_PI / 2, 1e-9);
    EXPECT_EQ(header.accessibilityValue(), "Expanded");
}

// --- the sidebar over a real explorer ---------------------------------------------------

TEST(SidebarLocationsTest, TheLocationsTable)
{
    const Date t0{std::chrono::seconds(1'700'000'000)};
    const auto folder = [](std::string path) { return ScanTarget::folder(std::move(path)); };
    const ScanLocation thisMac = ScanLocation::thisMac();
    const ScanLocation home = ScanLocation::home();
    struct Row {
        std::string name;
        std::vector<std::pair<ScanTarget, Date>> states;
        ScanLocation active;
        std::vector<ScanLocation> expected;
    };
    const std::vector<Row> rows{
        {"nothing scanned", {}, thisMac, {thisMac, home}},
        {"active folder without a map", {}, ScanLocation::folder("/x/"), {thisMac, home, ScanLocation::folder("/x/")}},
        {"home skipped, trailing slashes",
         {{folder("/home/ann/"), t0}, {ScanTarget::thisMac(), t0 + 5s}},
         thisMac,
         {thisMac, home}},
        {"recency first",
         {{folder("/a"), t0}, {folder("/b"), t0 + 10s}, {folder("/c"), t0 + 5s}},
         thisMac,
         {thisMac, home, ScanLocation::folder("/b"), ScanLocation::folder("/c"), ScanLocation::folder("/a")}},
        {"equal times by path",
         {{folder("/z"), t0}, {folder("/m"), t0}},
         thisMac,
         {thisMac, home, ScanLocation::folder("/m"), ScanLocation::folder("/z")}},
        {"volume and folder on one path",
         {{ScanTarget::volume("/media/usb/"), t0 + 1s}, {folder("/media/usb"), t0}},
         ScanLocation::folder("/media/usb"),
         {thisMac, home, ScanLocation::folder("/media/usb")}},
        {"active folder last",
         {{folder("/a"), t0}},
         ScanLocation::folder("/q"),
         {thisMac, home, ScanLocation::folder("/a"), ScanLocation::folder("/q")}},
        {"root stays /", {{folder("/"), t0}}, thisMac, {thisMac, home, ScanLocation::folder("/")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SidebarView::locations(row.states, "/home/ann", row.active), row.expected);
    }
    EXPECT_EQ(SidebarView::contentWidth(300), 276);
    EXPECT_EQ(SidebarView::contentWidth(20), 0);
    // The panel fills what the upper section leaves. Where the pane is
    // too low for both, the column gives way step by step (the kinds fold,
    // the low form, the summary folds). Where even the last step is too
    // tall the panel keeps to what is left while its header fits; lower
    // still, or where the person opened a folded part again, the column
    // scrolls as one piece with the panel showing its whole list, which
    // then does not scroll itself.
    using Fit = SidebarView::Fit;
    struct Share {
        const char* name;
        double pane;
        SidebarView::Opened opened;
        SidebarView::Split split;
    };
    // Room is the pane less 36. The upper section: 600 as usual, 400 with
    // the kinds folded, 320 in the low form; the panel's least: 220, 150
    // in the low form, 120 with its summary folded, 60 for its header, 900
    // with its whole list.
    const SidebarView::Heights heights{600, 200, 80, 220, 150, 120, 60, 900};
    for (const Share& c : std::vector<Share>{
             {"room for all", 1000, {}, {600, 364, Fit::usual}},
             {"nothing folded to open", 1000, {true, true}, {600, 364, Fit::usual}},
             {"the kinds fold, just", 656, {}, {400, 220, Fit::kindsFolded}},
             {"the low form", 655, {}, {320, 299, Fit::low}},
             {"the kinds opened again: the column scrolls", 655, {true, false}, {520, 900, Fit::low, false}},
             {"the summary folds, just", 505, {}, {320, 149, Fit::summaryFolded}},
             {"the summary opened again: the column scrolls", 505, {false, true}, {320, 900, Fit::summaryFolded, false}},
             // The header and some of the list fit: the list scrolls
             // inside the pane, its scroll bar in view.
             {"lower than every step: the panel keeps to the pane", 440, {}, {320, 84, Fit::summaryFolded}},
             {"lower than every step, just", 416, {}, {320, 60, Fit::summaryFolded}},
             {"lower than the panel's header too: the column scrolls", 400, {}, {320, 900, Fit::summaryFolded, false}},
             }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SidebarView::split(c.pane, heights, c.opened), c.split);
    }
    // A short section on a tall pane: the panel takes the rest.
    EXPECT_EQ(SidebarView::split(2000, {150, 100, 40, 170, 150, 120}, {}), (SidebarView::Split{150, 1814, Fit::usual}));
    // A short whole list in a column that scrolls: the panel keeps its
    // least height.
    EXPECT_EQ(SidebarView::split(400, {600, 200, 80, 220, 150, 120, 60, 90}, {}),
              (SidebarView::Split{320, 120, Fit::summaryFolded, false}));
}

class SidebarViewTest : public testing::ExplorerTest {
protected:
    SidebarViewTest() { Motion::setReduceMotion(true); }
    ~SidebarViewTest() override
    {
        sidebar.reset();
        Motion::setReduceMotion(false);
    }
    SidebarView& open(QSize size)
    {
        if (!model) make();
        sidebar = std::make_unique<SidebarView>(*model, NodeActions::inert(), [this] { ++cancels; },
                                                SidebarView::Environment{&scheduler, home});
        sidebar->resize(size);
        sidebar->show();
        QCoreApplication::processEvents();
        return *sidebar;
    }
    std::unique_ptr<SidebarView> sidebar;
    int cancels = 0;
};

TEST_F(SidebarViewTest, PanelHeightFollowsTheUpperSectionAndTheTrashRowNotifiesOnce)
{
    SidebarView& s = open({300, 2000});
    ASSERT_GT(s.topSectionHeight(), 0);
    EXPECT_EQ(s.content()->width(), 300);
    EXPECT_EQ(s.topSection()->width(), 276);
    // A tall pane: the panel fills what is left, nothing scrolls.
    EXPECT_EQ(s.panelFrame()->height(), static_cast<int>(std::lround(2000 - s.topSectionHeight() - 36)));
    EXPECT_EQ(s.scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(s.fit(), SidebarView::Fit::usual);
    EXPECT_EQ(s.storage()->kindsFold(), Fold::none);
    EXPECT_FALSE(s.storage()->kindsButton()->isVisible());
    EXPECT_EQ(s.trashRow()->height(), SidebarView::rowHeight);
    const double usualTop = s.topSectionHeight();
    const int kinds = s.storage()->kindsHeight();
    const HighlightsPanel::LeastHeights least = s.highlights()->leastHeights();
    // Each step where it just fits: the section as it was worked out is
    // the section as laid out, the panel fills what is left, and nothing
    // scrolls.
    const auto settledAt = [&](int paneHeight) {
        s.resize(300, paneHeight);
        QCoreApplication::processEvents();
        EXPECT_EQ(s.topSection()->height(), s.topSection()->sizeHint().height());
        EXPECT_DOUBLE_EQ(s.topSectionHeight(), s.topSection()->height());
        EXPECT_EQ(s.panelFrame()->height(), paneHeight - 36 - s.topSection()->height());
        EXPECT_EQ(s.scrollArea()->verticalScrollBar()->maximum(), 0);
    };
    settledAt(static_cast<int>(usualTop) - kinds + 36 + least.usual);
    EXPECT_EQ(s.fit(), SidebarView::Fit::kindsFolded);
    EXPECT_DOUBLE_EQ(s.topSectionHeight(), usualTop - kinds);
    EXPECT_EQ(s.storage()->kindsFold(), Fold::folded);
    EXPECT_EQ(s.trashRow()->height(), SidebarView::rowHeight);
    // A pixel lower: the rows lower and the badge moves up beside the
    // volume's name.
    settledAt(static_cast<int>(usualTop) - kinds + 36 + least.usual - 1);
    EXPECT_EQ(s.fit(), SidebarView::Fit::low);
    EXPECT_EQ(s.trashRow()->height(), SidebarView::lowRowHeight);
    EXPECT_EQ(s.storage()->isLowPane(), true);
    EXPECT_GE(s.panelFrame()->height(), s.highlights()->leastHeights().low);
    // The kinds' button opens them: the column scrolls as one piece, the
    // panel showing its whole list, which does not scroll itself; again,
    // and they fold.
    ASSERT_TRUE(s.storage()->kindsButton()->isVisible());
    EXPECT_EQ(s.storage()->kindsButton()->accessibleName(), "Show File Kinds");
    s.storage()->kindsButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(s.storage()->kindsFold(), Fold::opened);
    EXPECT_EQ(s.storage()->kindsButton()->accessibleName(), "Hide File Kinds");
    EXPECT_GT(s.scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(s.panelFrame()->height(),
              std::max(s.highlights()->wholeHeight(), s.highlights()->leastHeights().low));
    EXPECT_FALSE(s.highlights()->listScrolls());
    s.storage()->kindsButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(s.storage()->kindsFold(), Fold::folded);
    // Lower than every step: the panel keeps to what the section leaves
    // while its header fits there, its list scrolling inside the pane (its
    // scroll bar in view); nothing else scrolls.
    s.resize(300, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(s.panelFrame()->height(), 400 - 36 - s.topSection()->height());
    EXPECT_GE(s.panelFrame()->height(), s.highlights()->leastHeights().header);
    EXPECT_LT(s.panelFrame()->height(), s.highlights()->leastHeights().folded);
    EXPECT_TRUE(s.highlights()->listScrolls());
    // Lower than its header too: the column scrolls as one piece.
    s.resize(300, static_cast<int>(std::lround(s.topSectionHeight())) + 36 + s.highlights()->leastHeights().header - 10);
    QCoreApplication::processEvents();
    EXPECT_GT(s.scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(s.panelFrame()->height(),
              std::max(s.highlights()->wholeHeight(), s.highlights()->leastHeights().folded));
    EXPECT_FALSE(s.highlights()->listScrolls());
    // Tall again: everything as it was.
    settledAt(2000);
    EXPECT_EQ(s.fit(), SidebarView::Fit::usual);
    EXPECT_DOUBLE_EQ(s.topSectionHeight(), usualTop);
    EXPECT_EQ(s.trashRow()->height(), SidebarView::rowHeight);
    EXPECT_FALSE(s.storage()->kindsButton()->isVisible());

    const std::vector<ScanLocation> listed = s.currentLocations();
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(s.locationRows().size(), listed.size());
    EXPECT_TRUE(s.locationRows()[0]->isSelected());  // This Computer on the disk screen

    QSignalSpy presented(model.get(), &ExplorerViewModel::isTrashSheetPresentedChanged);
    s.trashRow()->click();
    s.trashRow()->click();
    EXPECT_EQ(presented.count(), 1);
    EXPECT_TRUE(model->isTrashSheetPresented());
    EXPECT_FALSE(s.trashRow()->chrome().isActive);

    // Switching to Applications moves the highlight there.
    model->showApplications();
    EXPECT_TRUE(s.applicationsRow()->isSelected());
    EXPECT_FALSE(s.locationRows()[0]->isSelected());
}

TEST_F(SidebarViewTest, TheScannedFolderAppearsAndIsSelected)
{
    tree.write("a/file.bin", std::string(10'000, 'x'));
    SidebarView& s = open({300, 1100});
    model->scanFolder(tree.path());
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return session->runningTargets().empty() && s.locationRows().size() == 3;
    }));
    LocationRow* row = s.locationRows()[2];
    EXPECT_EQ(row->location(), ScanLocation::folder(tree.path()));
    // The upper section grew by the row: nothing in it is squeezed, and
    // the panel's frame moved down.
    QCoreApplication::processEvents();
    EXPECT_EQ(s.topSection()->height(), s.topSection()->sizeHint().height());
    EXPECT_EQ(s.chooseFolderRow()->height(), s.chooseFolderRow()->sizeHint().height());
    EXPECT_EQ(s.storage()->height(), s.storage()->sizeHint().height());
    EXPECT_DOUBLE_EQ(s.topSectionHeight(), s.topSection()->height());
    EXPECT_EQ(s.panelFrame()->y(), s.topSection()->geometry().bottom() + 1 + 12);
    EXPECT_TRUE(row->isSelected());
    EXPECT_FALSE(s.locationRows()[0]->isSelected());
    // Narrow: the content follows the viewport less the padding.
    s.resize(60, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.topSection()->width(), std::max(s.scrollArea()->viewport()->width() - 24, 0));
}

// A busy computer changes the map many times a second: the card's figures
// follow at most once a second, and the last change shows a second after
// the one before; what the person does shows at once.
TEST_F(SidebarViewTest, TheCardFollowsABusyMapAtMostOnceASecond)
{
    tree.write("a/file.bin", std::string(10'000, 'x'));
    SidebarView& s = open({300, 1100});
    const ScanTarget target = ScanTarget::folder(tree.path());
    model->scanFolder(tree.path());
    ASSERT_TRUE(waitFor([&] { return session->runningTargets().empty() && session->states().contains(target); }));
    for (int i = 0; i < 3; ++i) {
        scheduler.advance(30s);
        settle();
        QCoreApplication::processEvents();
    }
    const auto shows = [&](const StorageSummaryView::Inputs& now) {
        const StorageSummaryView::Inputs& card = s.storage()->inputs();
        return card.breakdown == now.breakdown && card.datalessCount == now.datalessCount &&
               card.freeUpBytes == now.freeUpBytes && card.highlightedKinds == now.highlightedKinds;
    };
    ASSERT_TRUE(shows(s.storageInputs()));

    const int before = s.storageRefreshes();
    for (int i = 0; i < 8; ++i) {
        tree.write("a/more" + std::to_string(i) + ".txt", std::string(5'000 * (i + 1), 'm'));
        bool applied = false;
        session->applyLiveBatch(target, {tree.file("a")}, {}, 200 + i).then(&s, [&](Done) { applied = true; });
        ASSERT_TRUE(waitFor([&] { return applied; }));
        // The kinds of the folder follow at their own pace, within the second.
        scheduler.advance(100ms);
        settle();
        QCoreApplication::processEvents();
    }
    EXPECT_LE(s.storageRefreshes() - before, 1);
    // Then once a second at most, until the card shows the map as it is.
    scheduler.advance(200ms);
    for (int second = 1; second <= 10; ++second) {
        settle();
        QCoreApplication::processEvents();
        EXPECT_LE(s.storageRefreshes() - before, 1 + second);
        scheduler.advance(1s);
    }
    settle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows(s.storageInputs()));

    // Switching a kind on shows at once, inside the second.
    const int beforeToggle = s.storageRefreshes();
    model->toggleHighlightedKind(FileKind::doc);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.storageRefreshes(), beforeToggle + 1);
    EXPECT_TRUE(shows(s.storageInputs()));
}


// --- the card over several real disks ------------------------------------------------------

// This computer as the card sees it, step by step in a mount namespace of
// the test's own: the disks this machine has, then a separate home disk
// (a small ext4) filled past 90 %, then a second data disk (ext4 at /srv)
// whose folder is mounted again as ~/Videos. Whatever the sum says, the
// card names each disk with its own fullness and free space, the home's
// first; and a folder reached through the bind mount is on the data disk,
// with the free space `df` gives for it.
TEST(StorageCardOnDisksTest, EachDiskSaysItsOwnFullnessAndFreeSpace)
{
    if (!testing::insidePrivateMounts()) {
        const testing::PrivateMountsRun run = testing::runInPrivateMounts();
        if (!run.ran) GTEST_SKIP() << run.output;
        if (run.output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << run.output;
        EXPECT_TRUE(run.passed) << run.output;
        return;
    }
    struct Df {
        std::int64_t total = 0;
        std::int64_t available = 0;
    };
    const auto df = [](const std::string& path) {
        struct statvfs f {};
        EXPECT_EQ(::statvfs(path.c_str(), &f), 0) << path;
        return Df{static_cast<std::int64_t>(f.f_blocks * f.f_frsize), static_cast<std::int64_t>(f.f_bavail * f.f_frsize)};
    };
    testing::TempDir images;
    const std::string home = "/home/ann";
    VolumeSources sources;
    sources.home = home;
    Motion::setReduceMotion(true);
    platform::ManualScheduler scheduler;
    StorageSummaryView card(&scheduler);
    card.resize(256, 700);
    card.show();
    const auto show = [&] {
        const std::vector<Volume> volumes = VolumeService::readVolumes(sources);
        EXPECT_FALSE(volumes.empty());
        StorageSummaryView::Inputs inputs;
        if (!volumes.empty()) inputs.volume = volumes.front();
        card.setInputs(inputs);
        return volumes;
    };
    // The name the volume list gives the disk ("File System" for the root's,
    // which stands for the whole computer in the list).
    const auto nameAt = [](const std::vector<Volume>& volumes, const std::string& mountPoint) {
        if (mountPoint == "/") return QString::fromUtf8(platform::PlatformWords::rootVolumeName.data());
        for (const Volume& v : volumes)
            if (v.mountPoint == mountPoint) return QString::fromStdString(v.name);
        return QString();
    };
    const auto freeOf = [](const Df& d) {
        return QString::fromStdString(ByteFormatter::format(d.available) + " free of " + ByteFormatter::format(d.total));
    };
    // The root's disk is the machine's, written to while the test runs:
    // its figures are taken as the list read them. The test's own disks
    // stand still, and `df` tells theirs.
    const auto rowFor = [&](const std::vector<Volume>& volumes, const std::string& mountPoint, bool holdsHome) {
        const VolumeDisk* disk = nullptr;
        for (const VolumeDisk& each : volumes.front().disks)
            if (each.mountPoint == mountPoint) disk = &each;
        EXPECT_NE(disk, nullptr) << mountPoint;
        const Df d = mountPoint == "/" && disk ? Df{disk->totalCapacity, disk->availableCapacity} : df(mountPoint);
        const double fraction = disk ? disk->usedFraction() : 0;
        return StorageSummaryView::DiskRow{nameAt(volumes, mountPoint), StorageFullnessBadge::text(fraction),
                                           (holdsHome ? QString::fromUtf8("Home \u00B7 ") : QString()) + freeOf(d),
                                           fraction};
    };

    // 1. The machine's own disks: on one disk, the figures and the badge
    // are that disk's, and there is no list.
    std::vector<Volume> volumes = show();
    if (VolumeTopology::coveredDisks().size() == 1) {
        EXPECT_TRUE(volumes.front().disks.empty());
        EXPECT_FALSE(card.diskList()->isVisibleTo(&card));
        EXPECT_TRUE(card.badge()->isVisibleTo(&card));
        EXPECT_EQ(card.badge()->fraction(), volumes.front().usedFraction());
        EXPECT_EQ(card.heroFigure()->detailText(),
                  QString::fromStdString("of " + ByteFormatter::format(volumes.front().totalCapacity) + " \u00B7 " +
                                         ByteFormatter::format(volumes.front().availableCapacity) + " free"));
    }

    // 2. A separate home disk, nearly full.
    const std::string homeImage = images.file("home.img");
    if (const std::string failed = testing::makeFileSystemImage(homeImage, "ext4", 64 << 20, {"-q", "-F"});
        !failed.empty())
        GTEST_SKIP() << failed;
    if (const std::string failed = testing::loopMount(homeImage, "/home"); !failed.empty()) GTEST_SKIP() << failed;
    std::filesystem::create_directories(home + "/Videos");
    {
        const int fd = ::open((home + "/big.bin").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::posix_fallocate(fd, 0, df("/home").available / 100 * 96), 0);
        ::close(fd);
    }
    volumes = show();
    const std::size_t before = volumes.front().disks.size();
    ASSERT_GE(before, 2u);
    const StorageSummaryView::DiskRow homeRow = rowFor(volumes, "/home", true);
    EXPECT_GE(homeRow.fraction, 0.9);
    EXPECT_EQ(StorageFullnessBadge::level(homeRow.fraction).tooltip, "Your disk is almost full");
    ASSERT_FALSE(card.shownDiskRows().empty());
    EXPECT_EQ(card.shownDiskRows().front(), homeRow) << "the home's disk comes first";
    EXPECT_EQ(card.shownDiskRows().size(), before);
    EXPECT_EQ(card.shownDiskRows()[1], rowFor(volumes, "/", false));
    EXPECT_TRUE(card.diskList()->isVisibleTo(&card));
    // No badge, no free figure and no reserve of the sum.
    EXPECT_FALSE(card.badge()->isVisibleTo(&card));
    EXPECT_EQ(card.shownNote(), "");
    EXPECT_EQ(card.heroFigure()->detailText(), QString::fromStdString("on " + std::to_string(before) + " disks"));
    EXPECT_EQ(card.heroFigure()->usedText(), displayText(ByteFormatter::format(volumes.front().usedCapacity)));

    // 3. A second data disk, its videos folder mounted again as ~/Videos.
    const std::string dataImage = images.file("data.img");
    ASSERT_EQ(testing::makeFileSystemImage(dataImage, "ext4", 32 << 20, {"-q", "-F"}), "");
    ASSERT_EQ(testing::loopMount(dataImage, "/srv"), "");
    std::filesystem::create_directories("/srv/videos");
    std::ofstream("/srv/videos/film.mkv") << std::string(3 << 20, 'v');
    ASSERT_EQ(::mount("/srv/videos", (home + "/Videos").c_str(), nullptr, MS_BIND, nullptr), 0);
    volumes = show();
    ASSERT_EQ(volumes.front().disks.size(), before + 1);
    EXPECT_EQ(card.shownDiskRows().front(), homeRow);
    EXPECT_EQ(card.shownDiskRows().back(), rowFor(volumes, "/srv", false));
    EXPECT_EQ(card.heroFigure()->detailText(), QString::fromStdString("on " + std::to_string(before + 1) + " disks"));
    for (const std::string path : {home + "/Videos", home + "/Videos/film.mkv"}) {
        SCOPED_TRACE(path);
        const std::optional<Volume> holder = volumeHolding(volumes, path);
        ASSERT_TRUE(holder);
        EXPECT_EQ(QString::fromStdString(holder->name), nameAt(volumes, "/srv"));
        EXPECT_EQ(holder->availableCapacity, df(home + "/Videos").available) << "what df says of the folder";
        EXPECT_EQ(holder->totalCapacity, df("/srv").total) << "what Quick Look's share of the disk divides by";
    }
    const std::optional<Volume> ofHome = volumeHolding(volumes, home + "/big.bin");
    ASSERT_TRUE(ofHome);
    EXPECT_EQ(ofHome->availableCapacity, df("/home").available);
    const std::optional<Volume> ofRoot = volumeHolding(volumes, "/etc");
    ASSERT_TRUE(ofRoot);
    ASSERT_EQ(volumes.front().disks.front().mountPoint, "/");
    EXPECT_EQ(ofRoot->availableCapacity, volumes.front().disks.front().availableCapacity);
    EXPECT_LT(ofRoot->availableCapacity, volumes.front().availableCapacity) << "the root disk's own, not the sum's";
    EXPECT_TRUE(ofRoot->disks.empty());
}

}  // namespace

void PrintTo(const StorageSummaryView::DiskRow& row, std::ostream* out)
{
    *out << row.name.toStdString() << " | " << row.fullness.toStdString() << " | " << row.detail.toStdString() << " | "
         << row.fraction;
}

}  // namespace brackwyn
