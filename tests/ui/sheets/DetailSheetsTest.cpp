// The scan button, the synthetic sheets' header and rows, the Hidden Space
// sheet over figures from the scan engine's own assembly, the folded-items
// sheet over given items, and the Full Disk Access sheet, as real widgets
// on the offscreen platform with a manual clock.

#include "config/Formatting.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "support/TempDir.h"
#include "ui/kit/AdaptiveChoice.h"
#include "ui/kit/BrackwynLoader.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/sheets/FullDiskAccessSheet.h"
#include "ui/sheets/ScanNowButton.h"
#include "ui/sheets/SyntheticDetailSheets.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brackwyn;
using namespace std::chrono_literals;

namespace {

// Expected percent text is built from the default locale's own digits and sign, so the comparisons
// hold whatever locale the tests run under. The number is followed directly by the sign, with no
// space between them.
QString percent(int whole) { return QLocale().toString(whole) + QLocale().percent(); }

// The children shown (or about to be: a layout shows a new child on the
// next turn), not those a rebuild hid for deletion.
template <class T>
std::vector<T*> children(QWidget& root, const QString& name = {})
{
    // Posted events run before the search, because a child that its layout has not shown yet still
    // counts as hidden and would be missed.
    QCoreApplication::processEvents();
    std::vector<T*> out;
    // A null name matches any object name, and the search goes through all levels. isHidden() asks
    // about the child's own flag, so a child inside a hidden parent is still returned; only the
    // hidden widget itself is left out.
    for (T* child : root.findChildren<T*>(name))
        if (!child->isHidden()) out.push_back(child);
    return out;
}

// Returns what each label displays. For a label that elides, that can be shorter than its full
// text, so use this where the displayed words are the point.
std::vector<QString> texts(const std::vector<QLabel*>& labels)
{
    std::vector<QString> out;
    for (QLabel* label : labels) out.push_back(label->text());
    return out;
}

}  // namespace

// --- Scan Now button ------------------------------------------------------------------------

TEST(ScanNowButton, EachPhaseHasItsLookTextsAndAction)
{
    // The manual clock stays where it is during the test, so ages such as "3 hours ago" are exact.
    // The same clock goes to each button; with another one the completed rows would be worded
    // against a different present.
    platform::ManualClock clock;
    const Date now = clock.now();
    int scans = 0;
    int cancels = 0;
    // What one phase should look like: identifier is compared with the button's object name, and
    // percentText is read for scanning rows alone, which is why the others leave it empty.
    struct Row {
        ScanPhase phase;
        QString identifier, toolTip, accessible, percentText;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The spoken percent drops its fraction while the shown one is rounded, half to even. A
    // fraction of 0.375 is 37.5 percent: spoken 37, shown 38. At 0.125, or 12.5 percent, both give
    // 12. A failed scan has the same words as no scan at all, since both offer a first scan.
    const std::vector<Row> rows{
        {ScanPhase::idle(), "Scan Now", "Scan this computer (Ctrl+R)", "Scan This Computer", {}},
        {ScanPhase::failed("disk gone"), "Scan Now", "Scan this computer (Ctrl+R)", "Scan This Computer", {}},
        {ScanPhase::completed(now - 3h), "Scan Now", "Last scanned 3 hours ago. Scan again (Ctrl+R)",
         "Scan This Computer Again", {}},
        {ScanPhase::completed(now - 24h), "Scan Now", "Last scanned yesterday. Scan again (Ctrl+R)",
         "Scan This Computer Again", {}},
        {ScanPhase::scanning(0, "/a", 1), "Scan Progress Button", QString::fromUtf8("Scanning\u2026 click to cancel"),
         "Scanning, 0 percent. Cancel", percent(0)},
        {ScanPhase::scanning(0.42, "/a", 1), "Scan Progress Button", QString::fromUtf8("Scanning\u2026 click to cancel"),
         "Scanning, 42 percent. Cancel", percent(42)},
        // 100 shown, 99 spoken.
        {ScanPhase::scanning(0.999, "/a", 1), "Scan Progress Button",
         QString::fromUtf8("Scanning\u2026 click to cancel"), "Scanning, 99 percent. Cancel", percent(100)},
        // Ties go to the even neighbour.
        {ScanPhase::scanning(0.125, "/a", 1), "Scan Progress Button",
         QString::fromUtf8("Scanning\u2026 click to cancel"), "Scanning, 12 percent. Cancel", percent(12)},
        {ScanPhase::scanning(0.375, "/a", 1), "Scan Progress Button",
         QString::fromUtf8("Scanning\u2026 click to cancel"), "Scanning, 37 percent. Cancel", percent(38)},
        // Not finite reads as 0; beyond the ends is held to them.
        {ScanPhase::scanning(nan, "/a", 1), "Scan Progress Button", QString::fromUtf8("Scanning\u2026 click to cancel"),
         "Scanning, 0 percent. Cancel", percent(0)},
        {ScanPhase::scanning(1.7, "/a", 1), "Scan Progress Button", QString::fromUtf8("Scanning\u2026 click to cancel"),
         "Scanning, 100 percent. Cancel", percent(100)},
        {ScanPhase::scanning(-0.3, "/a", 1), "Scan Progress Button",
         QString::fromUtf8("Scanning\u2026 click to cancel"), "Scanning, 0 percent. Cancel", percent(0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.toolTip.toStdString() + " " + row.accessible.toStdString());
        // Each row gets a fresh button, so nothing carries over from the phase before it. The two
        // callbacks count in variables that outlive the button, and false asks for the form with
        // text.
        ScanNowButton button(row.phase, [&] { ++scans; }, [&] { ++cancels; }, false, nullptr, clock);
        button.show();
        EXPECT_EQ(button.objectName(), row.identifier);
        // The expected words are escaped and searched for inside the tooltip, which leaves room
        // for markup around them. A row with characters such as & or < would need that escaping to
        // match.
        EXPECT_TRUE(button.toolTip().contains(row.toolTip.toHtmlEscaped())) << button.toolTip().toStdString();
        EXPECT_EQ(button.accessibleName(), row.accessible);
        const bool scanning = row.phase.isScanning();
        EXPECT_EQ(button.loader()->isVisible(), scanning);
        if (scanning) {
            EXPECT_EQ(button.percentLabel()->text(), row.percentText);
            EXPECT_EQ(button.text(), QString());
            // NaN fails both comparisons, so these two lines also prove that a fraction that is
            // not finite never reaches the loader. The progress is dereferenced, so a scanning
            // button must have one set.
            EXPECT_GE(*button.loader()->progress(), 0.0);
            EXPECT_LE(*button.loader()->progress(), 1.0);
        } else {
            EXPECT_EQ(button.text(), "Scan Now");
            EXPECT_FALSE(button.icon().isNull());
        }
        // One action per click, by the phase.
        const int scansBefore = scans, cancelsBefore = cancels;
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(scans - scansBefore, scanning ? 0 : 1);
        EXPECT_EQ(cancels - cancelsBefore, scanning ? 1 : 0);
    }
}

// After a folder's scan the button scans that folder again: its name and
// tooltip say which; only This Computer's scan is the menu's key.
TEST(ScanNowButton, AFolderScannedIsNamedInTheButtonsWords)
{
    platform::ManualClock clock;
    // Fixed at three hours before the clock's present, so that every tooltip below opens with the
    // same words and differs only in what is scanned again.
    const ScanPhase done = ScanPhase::completed(clock.now() - 3h);
    struct Row {
        QString subject;
        QString accessible;
        QString toolTip;
    };
    // An empty subject stands for the whole computer. It is the one row whose tooltip names the
    // shortcut; with a folder as subject the key would start a different scan from the one a click
    // starts.
    for (const Row& row : {Row{{}, "Scan This Computer Again", "Last scanned 3 hours ago. Scan again (Ctrl+R)"},
                           Row{"Home", "Scan Home Again", "Last scanned 3 hours ago. Scan Home again"},
                           Row{"Projects", "Scan Projects Again", "Last scanned 3 hours ago. Scan Projects again"}}) {
        SCOPED_TRACE(row.accessible.toStdString());
        EXPECT_EQ(ScanNowText::accessibleName(done, row.subject), row.accessible);
        EXPECT_EQ(ScanNowText::toolTip(done, clock.now(), row.subject), row.toolTip);
    }
    // Before a scan and during one, the subject changes nothing.
    EXPECT_EQ(ScanNowText::accessibleName(ScanPhase::idle(), "Home"), "Scan This Computer");
    EXPECT_EQ(ScanNowText::accessibleName(ScanPhase::scanning(0.5, "/a", 1), "Home"), "Scanning, 50 percent. Cancel");
    // The phase given to setPhase equals the one the button was built with and only the subject is
    // new. The button must therefore refresh its words for a changed subject too, not just for a
    // changed phase. The visible text stays short, and the folder is named in the accessible name.
    ScanNowButton button(done, [] {}, [] {}, false, nullptr, clock);
    button.setPhase(done, "Home");
    EXPECT_EQ(button.accessibleName(), "Scan Home Again");
    EXPECT_EQ(button.text(), "Scan Now");
}

// Two things are held here: the percent is formatted by the locale passed in, and one button can
// go from idle through scanning to completed with its name, label and click action all replaced
// together.
TEST(ScanNowButton, PercentDigitsFollowTheLocaleAndANewPhaseSwapsTheWhole)
{
    const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
    // Egyptian Arabic writes its own digits and percent sign, so a number pasted in front of a
    // plain "%" would fail. The C locale is the counterpart, where the plain form is right.
    EXPECT_EQ(ScanNowText::percentText(0.42, arabic), arabic.toString(42) + arabic.percent());
    EXPECT_NE(ScanNowText::percentText(0.42, arabic), "42%");
    EXPECT_EQ(ScanNowText::percentText(0.42, QLocale::c()), "42%");

    platform::ManualClock clock;
    int scans = 0, cancels = 0;
    // One button lives through all three phases. The click during scanning must cancel and the
    // click after completion must scan; if an old action stayed connected, one of the counters
    // would end at 2 or 0 instead of 1.
    ScanNowButton button(ScanPhase::idle(), [&] { ++scans; }, [&] { ++cancels; }, false, nullptr, clock);
    button.setPhase(ScanPhase::scanning(0.5, "/x", 10));
    EXPECT_EQ(button.objectName(), "Scan Progress Button");
    EXPECT_EQ(button.percentLabel()->text(), percent(50));
    button.click();
    button.setPhase(ScanPhase::completed(clock.now() - 3h));
    EXPECT_EQ(button.objectName(), "Scan Now");
    button.click();
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(cancels, 1);
}

// Dropping the text must not drop the meaning: the narrow form has to give its name and tooltip to
// assistive tools and to the pointer. The second half checks which form is chosen for a given
// width.
TEST(ScanNowButton, TheIconOnlyFormKeepsItsNameAndTooltipAndTheCardPicksItWhenNarrow)
{
    platform::ManualClock clock;
    const ScanPhase phase = ScanPhase::completed(clock.now() - 3h);
    // Both buttons are made with empty actions, because this test never clicks them. They differ
    // in the icon-only flag alone, so any difference between them comes from that flag.
    auto* full = new ScanNowButton(phase, {}, {}, false, nullptr, clock);
    auto* iconOnly = new ScanNowButton(phase, {}, {}, true, nullptr, clock);
    EXPECT_EQ(iconOnly->text(), QString());
    EXPECT_FALSE(iconOnly->icon().isNull());
    EXPECT_EQ(iconOnly->accessibleName(), full->accessibleName());
    EXPECT_EQ(iconOnly->toolTip(), full->toolTip());
    EXPECT_LT(iconOnly->sizeHint().width(), full->sizeHint().width());

    AdaptiveChoice choice;
    // The order of adding is the order of preference: the full button is index 0 and the icon is
    // index 1. The first alternative that fits the width is expected, so swapping these lines
    // would change which one shows.
    choice.addAlternative(full);
    choice.addAlternative(iconOnly);
    // Widths come from the size hints rather than fixed numbers, so the test holds for any font.
    // Ten points to spare is enough for the full button; two points more than the icon needs must
    // leave only the icon fitting.
    choice.resize(full->sizeHint().width() + 10, 30);
    choice.show();
    // The choice is read after pending layout and resize events have run, since it may not have
    // been made again right after resize().
    QCoreApplication::processEvents();
    EXPECT_EQ(choice.currentIndex(), 0);
    choice.resize(iconOnly->sizeHint().width() + 2, 30);
    QCoreApplication::processEvents();
    EXPECT_EQ(choice.currentIndex(), 1);

    // The scanning label is the same in both forms.
    full->setPhase(ScanPhase::scanning(0.42, "/", 1));
    iconOnly->setPhase(ScanPhase::scanning(0.42, "/", 1));
    EXPECT_EQ(iconOnly->percentLabel()->text(), full->percentLabel()->text());
    EXPECT_EQ(iconOnly->sizeHint(), full->sizeHint());
}

// --- header and rows -----------------------------------------------------------------------

TEST(SyntheticSheetRows, TheBarFillHasASliverAndStopsAtTheTrack)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case is track, fraction and expected fill. The fraction is held to 0 through 1, NaN
    // counting as 0, and multiplied by the track; then 3 is the least result. On a track of 2 the
    // sliver wins over the track's end: 2 times 0.5 is 1, but the fill is 3. A plain std::clamp
    // from 3 to the track would be undefined there, its low bound lying above its high one.
    const std::vector<std::tuple<double, double, double>> cases{
        {400, 0, 3}, {400, 0.5, 200}, {400, 1.7, 400}, {400, 1, 400}, {400, -0.2, 3}, {400, nan, 3}, {2, 0.5, 3},
        {2, 1, 3},
    };
    for (const auto& [track, fraction, fill] : cases)
        EXPECT_DOUBLE_EQ(SizeBarRow::fillWidth(track, fraction), fill) << track << " " << fraction;

    // Drawn: half of a 400-point bar is blue.
    SizeBarRow row("Other system space", "detail", 80'000'000'000, 0.5);
    row.setFixedWidth(400);
    row.show();
    // The row must be exposed, and so laid out at its fixed width, before its bar is grabbed;
    // otherwise the image could have another width.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    const QImage image = row.bar()->grab().toImage();
    int blue = 0;
    // One line of pixels at half height is enough to measure the fill, away from the bar's upper
    // and lower edges.
    const int y = image.height() / 2;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // A pixel counts as filled when its blue is more than 60 above its red. A grey track,
        // where the two are about equal, is not counted.
        if (c.blue() > c.red() + 60) ++blue;
    }
    // Half of 400 points is 200, but the image is in device pixels, so the expected count is
    // multiplied by the pixel ratio. The allowance of 3 covers pixels blended at the end of the
    // fill.
    EXPECT_NEAR(blue, 200 * image.devicePixelRatio(), 3);
    EXPECT_EQ(row.sizeLabel()->text(), "80 GB");
    EXPECT_EQ(row.accessibleName(), "Other system space, 80 GB, detail");
}

// The last line of an equation must stand out from the ones above it, and a header must stay
// within two lines however long its title is.
TEST(SyntheticSheetRows, SumRowsWeighTheirTotalAndTheHeaderCutsItsTitle)
{
    // The last argument marks the total. It changes the weight of both labels and the colour of
    // the title; the value has the primary colour in either case.
    SumRow plain("Used on disk", "500 GB", false);
    SumRow total("Hidden Space", "= 80 GB", true);
    EXPECT_EQ(plain.titleLabel()->font().weight(), QFont::Normal);
    EXPECT_EQ(plain.titleLabel()->palette().color(QPalette::WindowText), ThemeColors::textSecondary());
    EXPECT_EQ(plain.valueLabel()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(total.titleLabel()->font().weight(), QFont::Bold);
    EXPECT_EQ(total.titleLabel()->palette().color(QPalette::WindowText), ThemeColors::textPrimary());
    EXPECT_EQ(total.valueLabel()->font().weight(), QFont::Bold);
    for (const SumRow* row : {&plain, &total}) {
        EXPECT_EQ(row->valueLabel()->palette().color(QPalette::WindowText), ThemeColors::textPrimary());
        EXPECT_EQ(row->titleLabel()->font().pixelSize(), 11);
        // Plain text format keeps a value from being read as markup, whatever characters it holds.
        EXPECT_EQ(row->valueLabel()->textFormat(), Qt::PlainText);
    }

    InfoRow info("Purgeable space", "frees by itself", "3 GB");
    EXPECT_EQ(info.trailingLabel()->text(), "3 GB");
    // The spoken order is title, then size, then detail, as for the bar rows, although the size
    // stands at the far end of the row on screen.
    EXPECT_EQ(info.accessibleName(), "Purgeable space, 3 GB, frees by itself");

    int closed = 0;
    // Eight copies of a phrase of 31 characters make 248, far too many for two lines at a width of
    // 420, so the title has to be cut and end in an ellipsis.
    const QString longTitle = QString("A very long title that goes on ").repeated(8);
    SyntheticSheetHeader header("eye.slash", longTitle, 1'500'000, [&] { ++closed; });
    header.setFixedWidth(420);
    header.show();
    const QString shown = header.titleLabel()->text();
    EXPECT_LE(shown.count('\n'), 1);
    EXPECT_TRUE(shown.endsWith(QString::fromUtf8("\u2026"))) << shown.toStdString();
    EXPECT_EQ(header.sizeLabel()->text(), "1.5 MB");
    header.doneButton()->click();
    EXPECT_EQ(closed, 1);
    // In a dialog, Return presses a button that is an auto default. Turning that off keeps Return
    // from closing a sheet whose list has its own use for the key.
    EXPECT_FALSE(header.doneButton()->autoDefault());
}

// --- Hidden Space ------------------------------------------------------------------------------

namespace {

// Builds a breakdown from the totals alone. What is hidden is not passed in; it follows from
// occupied less represented, as 500 GB less 420 GB gives 80 GB. Represented may exceed occupied, a
// case used below.
HiddenSpaceBreakdown figures(std::int64_t occupied, std::int64_t represented, std::int64_t purgeable = 0)
{
    HiddenSpaceBreakdown b;
    b.occupiedBytes = occupied;
    b.representedBytes = represented;
    b.purgeableBytes = purgeable;
    return b;
}

// A decimal gigabyte, matching how sizes are written in the sheets: 80 * GB is shown as "80 GB",
// where a binary unit would come out as a different number.
constexpr std::int64_t GB = 1'000'000'000;

}  // namespace

// The content is built without widgets, so each block can be checked as data. The cases go from
// nothing hidden, through one unnamed remainder and all that can be named, to figures that
// contradict each other.
TEST(HiddenSpaceContent, BlocksShowOnlyWhatTheFiguresHold)
{
    const std::optional<std::string> noHome;
    // Nothing hidden beyond the scan: no blocks but the equation.
    HiddenSpaceContent none = HiddenSpaceContent::make(
        HiddenSpaceDetail::assemble(figures(100, 100), {}, std::nullopt, {}, 0), false, noHome);
    EXPECT_TRUE(none.whereItGoes.empty());
    EXPECT_FALSE(none.coveredExplanation);
    EXPECT_FALSE(none.unreadableExplanation);
    EXPECT_TRUE(none.notCounted.empty());
    // The three lines of the equation are there even when nothing is hidden; unlike the other
    // blocks it does not depend on findings.
    EXPECT_EQ(none.sum.size(), 3u);

    // Only the rest: the file system's records and what can't be seen, at
    // full share.
    HiddenSpaceContent rest = HiddenSpaceContent::make(
        HiddenSpaceDetail::assemble(figures(500 * GB, 420 * GB), {}, std::nullopt, {}, 0), false, noHome);
    ASSERT_EQ(rest.whereItGoes.size(), 1u);
    EXPECT_EQ(rest.whereItGoes[0].title, "File-system records and what you can't see");
    EXPECT_EQ(rest.whereItGoes[0].detail, "The file system's own records (inodes, journal, folders) and anything "
                                          "stored where your account can't look.");
    // 500 GB used less 420 GB found leaves 80 GB. Nothing was named to take a part of it, so the
    // remainder keeps all of it and its bar is full.
    EXPECT_EQ(rest.whereItGoes[0].bytes, 80 * GB);
    EXPECT_DOUBLE_EQ(rest.whereItGoes[0].fraction, 1.0);
    // The equation, with a true minus sign.
    const std::vector<HiddenSpaceContent::Sum> sum{{"Used on disk", "500 GB", false},
                                                   {"In the scanned folders", QString::fromUtf8("\u2212 420 GB"), false},
                                                   {"Hidden Space", "= 80 GB", true}};
    EXPECT_EQ(rest.sum, sum);
    // A map of this computer with a separate /home and /boot: the used
    // space is that of the three disks together, and the equation says so.
    HiddenSpaceProbe::Findings threeDisks;
    // Naming several disks changes the title of the first line only. The 500 GB given are already
    // the sum for all of them and must not be added up again.
    threeDisks.disks = {"/", "/boot", "/home"};
    const HiddenSpaceContent together = HiddenSpaceContent::make(
        HiddenSpaceDetail::assemble(figures(500 * GB, 420 * GB), {}, std::nullopt, {}, 0, threeDisks), false, noHome);
    EXPECT_EQ(together.sum[0].title, "Used on 3 disks");
    EXPECT_EQ(together.sum[0].value, "500 GB");

    // Everything Linux can name, each line only when it holds something:
    // 80 GB hidden of which 4 GB are deleted files still open and 2 GB a
    // swap file; two folders covered by mounts; the reserve beside it.
    HiddenSpaceProbe::Findings found;
    found.reservedBytes = 13 * GB;
    found.heldOpen = {3, 4 * GB};
    found.swapFiles = {{"/swapfile", 2 * GB}};
    found.coveredMountPoints = {"/boot", "/home"};
    HiddenSpaceContent named = HiddenSpaceContent::make(
        HiddenSpaceDetail::assemble(figures(500 * GB, 420 * GB), {}, std::nullopt, {}, 0, found), false, noHome);
    // What is named is taken out of the 80 GB, and the remainder is what is left: 80 less 4 less 2
    // is 74. Each fraction is a share of the same 80 GB, so 0.05, 0.025 and 0.925 add up to 1. The
    // 13 GB reserve takes no part in this and appears under notCounted.
    const std::vector<HiddenSpaceContent::Bar> bars{
        {"Deleted files still open",
         "3 files deleted while programs still have them open. The space comes back when those programs close them.",
         4 * GB, 0.05},
        {"Swap file", "/swapfile", 2 * GB, 0.025},
        {"File-system records and what you can't see",
         "The file system's own records (inodes, journal, folders) and anything stored where your account can't look.",
         74 * GB, 74.0 / 80.0},
    };
    EXPECT_EQ(named.whereItGoes, bars);
    EXPECT_EQ(named.coveredExplanation, "2 folders have another file system mounted over them. Anything stored in "
                                        "them underneath can't be seen; it is part of Hidden Space.");
    EXPECT_EQ(named.coveredMountPoints, (std::vector<QString>{"/boot", "/home"}));
    // Two mount points are fewer than the eight that are listed, so there is nothing left to count
    // in a further line.
    EXPECT_FALSE(named.coveredMore);
    const std::vector<HiddenSpaceContent::Info> notCounted{
        {"Reserved for the administrator",
         "Free space the file system keeps back for the administrator. It counts as neither used nor free, so it "
         "isn't part of Hidden Space.",
         "13 GB"}};
    EXPECT_EQ(named.notCounted, notCounted);

    // One of each reads in the singular; zero-byte findings show nothing.
    found = {};
    found.heldOpen = {1, 4096};
    found.swapFiles = {{"/a", 0}};
    found.coveredMountPoints = {"/boot"};
    HiddenSpaceContent one = HiddenSpaceContent::make(
        HiddenSpaceDetail::assemble(figures(10 * GB, 5 * GB), {}, std::nullopt, {}, 0, found), false, noHome);
    EXPECT_TRUE(one.whereItGoes[0].detail.startsWith("1 file deleted while"));
    // Of the 5 GB hidden, the open file takes 4096 bytes and the remainder the rest, which makes
    // the two bars.
    EXPECT_EQ(one.whereItGoes.size(), 2u);  // no swap line for 0 bytes
    EXPECT_EQ(one.coveredExplanation, "1 folder has another file system mounted over it. Anything stored in it "
                                      "underneath can't be seen; it is part of Hidden Space.");
    EXPECT_TRUE(one.notCounted.empty());

    // More scanned than used: "= 0 bytes", and every bar against a base of 1.
    HiddenSpaceContent negative = HiddenSpaceContent::make(
        HiddenSpaceDetail{figures(100, 300), {{"/srv/vol", 5}}, std::nullopt, {}, 0, {}}, false, noHome);
    EXPECT_EQ(negative.sum[2].value, "= 0 bytes");
    EXPECT_EQ(negative.whereItGoes[0].title, "vol");
    EXPECT_DOUBLE_EQ(negative.whereItGoes[0].fraction, 5.0);
}

// Keeps apart the two numbers behind this block: the paths at hand, of which at most eight are
// shown, and the total, which can be larger because not every path is passed along. The wording
// and the count of the rest go by the total.
TEST(HiddenSpaceContent, UnreadableFoldersListEightAndCountTheRest)
{
    const std::optional<std::string> home = "/home/ann";
    // These paths lie outside the home, so shortening leaves them alone and only their number
    // matters.
    const auto paths = [](int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back("/srv/f" + std::to_string(i));
        return out;
    };
    // The flag says whether more access can be granted. It is passed to make() unchanged, and true
    // is what allows the button.
    const auto make = [&](std::vector<std::string> listed, std::int64_t total, bool access) {
        return HiddenSpaceContent::make(HiddenSpaceDetail::assemble(figures(10, 5), {}, std::nullopt, listed, total),
                                        access, home);
    };
    struct Row {
        int listed;
        std::int64_t total;
        std::size_t shown;
        std::optional<QString> more;
    };
    // The further line counts total less shown, not listed less shown. With 25 paths of 30, eight
    // are shown and 30 less 8 gives 22; with 3 of 5 the rest is 2. When nothing is listed the
    // whole total is the rest, and when all are shown there is no line.
    for (const Row& row : std::vector<Row>{{25, 30, 8, "and 22 more"}, {3, 5, 3, "and 2 more"}, {8, 8, 8, std::nullopt},
                                           {0, 4, 0, "and 4 more"}}) {
        const HiddenSpaceContent c = make(paths(row.listed), row.total, true);
        EXPECT_EQ(c.unreadablePaths.size(), row.shown) << row.listed;
        EXPECT_EQ(c.moreLine, row.more) << row.listed;
    }
    // A total of 0 hides the block even with paths listed.
    EXPECT_FALSE(make(paths(3), 0, false).unreadableExplanation);

    // The button only where access can be granted (a Flatpak sandbox).
    const HiddenSpaceContent outside = make({"/home/ann/x"}, 1, false);
    EXPECT_EQ(outside.unreadableExplanation,
              "1 folder couldn't be read with your account's permissions. Its size is part of Hidden Space.");
    // Without a way to grant access the explanation stays as it is and only the button is left
    // out.
    EXPECT_FALSE(outside.showsAllowButton);
    const HiddenSpaceContent sandboxed = make({"/home/ann/x", "/home/ann/y"}, 2, true);
    EXPECT_EQ(sandboxed.unreadableExplanation,
              "2 folders couldn't be read with your account's permissions. Their size is part of Hidden Space.");
    EXPECT_TRUE(sandboxed.showsAllowButton);
    // Only the folders refused to this account are said to be refused, and
    // access is offered only for them.
    struct Wording {
        std::int64_t total;
        std::int64_t failed;
        const char* text;
        bool button;
    };
    // The folders refused are the total less the failed ones. With 3 and 1, two were refused, so
    // both reasons are given and the button is offered. With 3 and 3 none was refused, and since
    // no permission would help there, the button is absent although access could be granted.
    for (const Wording& w : std::vector<Wording>{
             {1, 1, "1 folder couldn't be read: the file system failed to list it. Its size is part of Hidden Space.",
              false},
             {3, 3, "3 folders couldn't be read: the file system failed to list them. Their size is part of Hidden "
                    "Space.", false},
             {3, 1, "3 folders couldn't be read: 2 with your account's permissions, the others because the file "
                    "system failed to list them. Their size is part of Hidden Space.", true},
             {2, 0, "2 folders couldn't be read with your account's permissions. Their size is part of Hidden Space.",
              true},
         }) {
        HiddenSpaceDetail detail = HiddenSpaceDetail::assemble(figures(10, 5), {}, std::nullopt, paths(1), w.total);
        // The failed count is set after assemble(), which takes no such argument. One path is
        // listed for every total, which shows that the words follow the totals and not the length
        // of the list.
        detail.failedTotal = w.failed;
        const HiddenSpaceContent c = HiddenSpaceContent::make(detail, true, home);
        EXPECT_EQ(c.unreadableExplanation, QString::fromUtf8(w.text)) << w.total << " " << w.failed;
        EXPECT_EQ(c.showsAllowButton, w.button) << w.total << " " << w.failed;
    }
    // Nine covered mount points list eight and count the rest.
    HiddenSpaceProbe::Findings many;
    for (int i = 0; i < 9; ++i) many.coveredMountPoints.push_back("/mnt/m" + std::to_string(i));
    const HiddenSpaceContent covered =
        HiddenSpaceContent::make(HiddenSpaceDetail::assemble(figures(10, 5), {}, std::nullopt, {}, 0, many), false, home);
    // Nine less the eight listed leaves one. The cap is the same as for unreadable folders, but
    // here the rest is counted from the list itself, which is complete.
    EXPECT_EQ(covered.coveredMountPoints.size(), 8u);
    EXPECT_EQ(covered.coveredMore, "and 1 more");

    // Home shortening on bytes: the home itself, inside it, a sibling that
    // extends its name, no home at all, and a name that is not UTF-8.
    const std::vector<std::tuple<std::string, std::optional<std::string>, QString>> cases{
        {"/home/ann", home, "~"},
        {"/home/ann/Library/Mail", home, "~/Library/Mail"},
        {"/home/anna/Music", home, "/home/anna/Music"},
        {"/home/ann/Library/Mail", std::nullopt, "/home/ann/Library/Mail"},
        {"/home/ann/b\xff" "d", home, QString::fromUtf8("~/b\uFFFDd")},
    };
    for (const auto& [path, h, shown] : cases)
        EXPECT_EQ(HiddenSpaceContent::shortenedPath(path, h), shown) << path;
}

// Walks one sheet through its life: built, shown, measuring, answered, its permission changed,
// then closed. The load happens once, at the first show, and everything after the answer works
// from the detail kept by the sheet.
TEST(HiddenSpaceDetailSheet, MeasuresOnceThenShowsTheBlocksAndFollowsThePermission)
{
    // The load only stores its callback here, so the sheet stays in the measuring state until the
    // test calls answer(). That is what makes the steps in between observable.
    std::function<void(std::optional<HiddenSpaceDetail>)> answer;
    int closes = 0, allows = 0;
    const DiskNode node(HiddenSpaceBreakdown::nodeID, HiddenSpaceBreakdown::nodeName, "/");
    // The flag after the load says that full access is already held, the opposite sense of the one
    // HiddenSpaceContent::make takes: false brings the button up here, while make() needs true.
    // The home path at the end is what shortens the listed paths to "~".
    HiddenSpaceDetailSheet sheet(
        DiskNode(node).setSize(80 * GB), [&](auto done) { answer = std::move(done); }, false, [&] { ++allows; },
        [&] { ++closes; }, nullptr, std::optional<std::string>("/home/ann"));
    // Constructing the sheet must not start the measurement; a sheet that is built but never shown
    // costs nothing.
    EXPECT_EQ(sheet.loadCount(), 0);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.loadCount(), 1);
    EXPECT_EQ(sheet.state(), HiddenSpaceDetailSheet::State::loading);
    EXPECT_EQ(sheet.width(), 460);
    EXPECT_EQ(sheet.objectName(), "hiddenSpace.panel");
    EXPECT_EQ(sheet.header()->sizeLabel()->text(), "80 GB");
    ASSERT_EQ(children<QWidget>(sheet, "hiddenSpace.loading").size(), 1u);

    // Escape while measuring calls the close action once.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    // The close action only counts, so the sheet is hidden by hand before it is shown a second
    // time.
    sheet.hide();
    sheet.show();
    EXPECT_EQ(sheet.loadCount(), 1);  // shown again, not measured again

    std::vector<std::string> unreadable;
    // 25 paths are handed over for a total of 30, so the sheet has to show eight of them and count
    // 22 more.
    for (int i = 0; i < 25; ++i) unreadable.push_back("/home/ann/locked/" + std::to_string(i));
    HiddenSpaceProbe::Findings found;
    found.reservedBytes = 9 * GB;
    found.heldOpen = {2, 1 * GB};
    found.coveredMountPoints = {"/home/ann/mnt"};
    // Runs the stored callback directly, so the sheet has already changed its state when this call
    // returns. Geometry is different: it is checked further down, after pending events have run.
    answer(HiddenSpaceDetail::assemble(figures(500 * GB, 420 * GB), {}, std::nullopt, unreadable, 30, found));
    EXPECT_EQ(sheet.state(), HiddenSpaceDetailSheet::State::shown);
    ASSERT_NE(sheet.body(), nullptr);
    // The body is limited to 420 so that a long answer scrolls instead of stretching the sheet
    // beyond the screen.
    EXPECT_LE(sheet.body()->height(), 420);
    QCoreApplication::processEvents();
    // Maps the bottom edge of the body into the sheet's coordinates and asks that it end at least
    // 20 above the sheet's own bottom. This fails if the sheet keeps its small measuring size when
    // the blocks arrive.
    EXPECT_LE(sheet.body()->mapTo(&sheet, QPoint(0, sheet.body()->height())).y(), sheet.height() - 20);
    EXPECT_EQ(children<QWidget>(sheet, "hiddenSpace.whereItGoes").size(), 1u);
    EXPECT_EQ(children<SizeBarRow>(sheet).size(), 2u);  // held open, and the rest
    const std::vector<QLabel*> mounts = children<QLabel>(sheet, "hiddenSpace.mountPoint");
    ASSERT_EQ(mounts.size(), 1u);
    // The cast relies on labels of this name being MiddleElidedLabel objects. The full text is
    // read because the text on display may have been shortened in the middle to fit the width.
    EXPECT_EQ(static_cast<MiddleElidedLabel*>(mounts[0])->fullText(), "~/mnt");
    ASSERT_EQ(children<InfoRow>(sheet).size(), 1u);
    EXPECT_EQ(children<InfoRow>(sheet)[0]->title(), "Reserved for the administrator");
    EXPECT_EQ(children<InfoRow>(sheet)[0]->trailingLabel()->text(), "9 GB");
    const std::vector<QLabel*> paths = children<QLabel>(sheet, "hiddenSpace.path");
    ASSERT_EQ(paths.size(), 8u);
    EXPECT_EQ(static_cast<MiddleElidedLabel*>(paths[0])->fullText(), "~/locked/0");
    EXPECT_EQ(texts(children<QLabel>(sheet, "hiddenSpace.more")), std::vector<QString>{"and 22 more"});
    QLabel* explanation = children<QLabel>(sheet, "hiddenSpace.unreadable.explanation").at(0);
    EXPECT_TRUE(explanation->text().startsWith("30 folders couldn't be read"));
    std::vector<QPushButton*> allow = children<QPushButton>(sheet, "hiddenSpace.fullDiskAccess");
    ASSERT_EQ(allow.size(), 1u);
    EXPECT_EQ(allow[0]->text(), QString::fromUtf8("Allow Access\u2026"));
    allow[0]->click();
    EXPECT_EQ(allows, 1);
    // Asking for access leaves the sheet open, so the figures stay in view. Only the close action
    // ends it.
    EXPECT_TRUE(sheet.isVisible());
    std::vector<SumRow*> sums = children<SumRow>(sheet);
    ASSERT_EQ(sums.size(), 3u);
    EXPECT_EQ(sums[1]->valueLabel()->text(), QString::fromUtf8("\u2212 420 GB"));
    EXPECT_EQ(sums[2]->valueLabel()->text(), "= 80 GB");

    // No way to more access (outside a Flatpak): the button goes, the
    // wording and the figures stay.
    const HiddenSpaceDetail kept = *sheet.detail();
    sheet.setHasFullDiskAccess(true);
    // Widgets dropped with deleteLater() stay until their deletion is delivered, and
    // processEvents() alone does not do that here. A button inside a hidden old parent is not
    // itself hidden, so children() could still find it unless the deletions run first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(sheet.loadCount(), 1);
    EXPECT_EQ(*sheet.detail(), kept);
    EXPECT_TRUE(children<QPushButton>(sheet, "hiddenSpace.fullDiskAccess").empty());
    EXPECT_TRUE(children<QLabel>(sheet, "hiddenSpace.unreadable.explanation")
                    .at(0)
                    ->text()
                    .startsWith("30 folders couldn't be read"));

    // "Done" is the same close action.
    sheet.header()->doneButton()->click();
    // One close came from Escape while measuring and this one from Done. The allow button and the
    // change of permission added none.
    EXPECT_EQ(closes, 2);
}

// A folder's name with underscores keeps them: the line of each path is
// tall enough for everything its font draws below the letters.
TEST(HiddenSpaceDetailSheet, PathsShowWholeUnderscoresIncluded)
{
    std::function<void(std::optional<HiddenSpaceDetail>)> answer;
    const DiskNode node(HiddenSpaceBreakdown::nodeID, HiddenSpaceBreakdown::nodeName, "/");
    HiddenSpaceDetailSheet sheet(
        DiskNode(node).setSize(80 * GB), [&](auto done) { answer = std::move(done); }, false, [] {}, [] {}, nullptr,
        std::optional<std::string>("/home/ann"));
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // The two names put an underscore in different places: once after letters, at index 5 of
    // "~/old_photos_2024", and once right after the slash, at index 2 of "~/__pycache__".
    answer(HiddenSpaceDetail::assemble(figures(500 * GB, 420 * GB), {}, std::nullopt,
                                       {"/home/ann/old_photos_2024", "/home/ann/__pycache__"}, 2, {}));
    QCoreApplication::processEvents();
    const std::vector<QLabel*> paths = children<QLabel>(sheet, "hiddenSpace.path");
    ASSERT_EQ(paths.size(), 2u);
    for (QLabel* label : paths) {
        const QString text = static_cast<MiddleElidedLabel*>(label)->fullText();
        SCOPED_TRACE(text.toStdString());
        // The display must equal the full text, which also means nothing was elided. The positions
        // measured next depend on it, since they are taken from the full text.
        EXPECT_EQ(label->text(), text);
        // The underscore after "~/old" (or "~/"), drawn as a line of ink
        // across its own cell.
        const QFontMetrics metrics(label->font());
        const int underscore = static_cast<int>(text.indexOf(QLatin1Char('_')));
        // The underscore begins where the text before it ends, moved by the label's contents
        // margin. Its own advance then gives the right edge of its cell.
        const int left = metrics.horizontalAdvance(text.left(underscore)) + label->contentsRect().left();
        const int right = left + metrics.horizontalAdvance(QStringLiteral("_"));
        const QImage image = label->grab().toImage();
        // The top right corner is taken as background, since a path drawn from the left does not
        // reach it.
        const QColor background = image.pixelColor(image.width() - 1, 0);
        bool line = false;
        for (int y = 0; y < image.height() && !line; ++y) {
            int inked = 0;
            // One point is left out on each side of the cell, so ink from neighbouring letters
            // does not count. x is in label points and is scaled to image pixels; y already runs
            // over the rows of the image.
            for (int x = left + 1; x < right - 1; ++x) {
                const QColor c = image.pixelColor(x * image.width() / label->width(), y);
                // Compares lightness in either direction, so dark ink on light and light ink on
                // dark both count.
                if (std::abs(c.lightness() - background.lightness()) > 40) ++inked;
            }
            // Two thirds of the inner cell must be inked in a single row: a cell 8 wide has 6
            // inner points and needs 4. A label cut off at the bottom has no such row, because the
            // underscore lies below the letters.
            line = inked >= (right - left - 2) * 2 / 3;
        }
        EXPECT_TRUE(line) << "no underscore drawn";
    }
}

// Covers the two ways a measurement can end without a result on screen: the load reports nothing,
// or the sheet goes away before the load reports.
TEST(HiddenSpaceDetailSheet, ALoadAnsweringNothingEndsMeasuringAndAClosedSheetDropsItsAnswer)
{
    std::function<void(std::optional<HiddenSpaceDetail>)> answer;
    const DiskNode node(HiddenSpaceBreakdown::nodeID, HiddenSpaceBreakdown::nodeName, "/");
    {
        // Both actions are empty here, so the sheet must check them before calling and fall back
        // on its own behaviour.
        HiddenSpaceDetailSheet sheet(node, [&](auto done) { answer = std::move(done); }, true, {}, {});
        sheet.show();
        answer(std::nullopt);
        EXPECT_EQ(sheet.state(), HiddenSpaceDetailSheet::State::unmeasured);
        EXPECT_TRUE(children<QWidget>(sheet, "hiddenSpace.loading").empty());
        const std::vector<QLabel*> labels = children<QLabel>(sheet);
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
            return l->text() == HiddenSpaceDetailSheet::unmeasuredText();
        }));
        // Without a close action, Escape closes the dialog itself.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_FALSE(sheet.isVisible());
    }
    {
        // Made on the heap so that it can be destroyed while its load is still pending. The
        // callback was moved into answer, which lives outside this block and so outlives the
        // sheet.
        auto* sheet = new HiddenSpaceDetailSheet(node, [&](auto done) { answer = std::move(done); }, true, {}, {});
        sheet->show();
        delete sheet;
    }
    // There is no expectation to check: the test passes if the late call returns without touching
    // the deleted widget. The callback therefore has to find out whether its sheet still exists.
    answer(HiddenSpaceDetail{});  // dropped: the sheet is gone
}

// --- folded items --------------------------------------------------------------------------------

namespace {

// Notes every node action as "action:name" in the order of the calls, so one comparison checks
// what ran, on which item and in what sequence.
struct Recorded {
    std::vector<std::string> calls;
    NodeActions actions()
    {
        // Starting from the inert set gives the actions that are not replaced below something
        // harmless to call.
        NodeActions a = NodeActions::inert();
        const auto record = [this](const char* name) {
            // The lambdas hold a pointer to this object, so it must outlive every sheet that was
            // given its actions; the tests declare it before the sheet. The name is copied as
            // bytes, so one that is not UTF-8 is recorded unchanged.
            return [this, name](const DiskNode& node) { calls.push_back(std::string(name) + ":" + std::string(node.name())); };
        };
        a.open = record("open");
        a.quickLook = record("quickLook");
        a.reveal = record("reveal");
        a.copyPath = record("copyPath");
        a.stage = record("stage");
        a.askAdvisor = record("askAdvisor");
        return a;
    }
};

// Makes count listed items out of total folded ones, so a total above the count gives a sheet that
// shows only the largest. Sizes fall from 1000 by one per item, which keeps the largest first; a
// count above 1001 would make them negative. The byte total is fixed and unrelated to the items'
// sizes, which lets a test tell the two apart.
FoldedItems foldedOf(std::int64_t count, std::int64_t total, std::string folderName = "Logs")
{
    FoldedItems f;
    f.folderPath = "/data/" + folderName;
    f.folderName = folderName;
    for (std::int64_t i = 0; i < count; ++i)
        f.items.push_back(DiskNode::item(f.folderPath + "/f" + std::to_string(i), "f" + std::to_string(i))
                              .setSize(1000 - i));
    f.totalCount = total;
    f.totalBytes = 123'000;
    return f;
}

}  // namespace

// The figures the sheet is built from, checked through static functions and the model without
// showing a window.
TEST(FoldedItemsSheet, TitlesNotesHeightsAndBars)
{
    EXPECT_EQ(FoldedItemsText::title(1234, "Logs"), "1,234 smaller items in Logs");
    EXPECT_EQ(FoldedItemsText::title(1, "Logs"), "1 smaller item in Logs");
    EXPECT_EQ(FoldedItemsText::title(0, "Logs"), "0 smaller items in Logs");
    EXPECT_EQ(FoldedItemsText::title(2, "b\xff"), QString::fromUtf8("2 smaller items in b\uFFFD"));
    EXPECT_EQ(FoldedItemsText::note(1000, 1500), "Showing the largest 1,000 of 1,500.");
    // When everything is listed there is no note at all, rather than one that says 12 of 12.
    EXPECT_EQ(FoldedItemsText::note(12, 12), std::nullopt);
    // A list takes 30 per row plus 12, up to 360. One row gives 42 and eleven give 342; twelve
    // would be 372 and are held to 360, from where the list scrolls.
    for (const auto& [count, height] : std::vector<std::pair<int, int>>{{1, 42}, {10, 312}, {11, 342}, {12, 360}, {1000, 360}})
        EXPECT_EQ(FoldedItemsSheet::listHeight(count), height) << count;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The track is 70 wide and the fill never less than 2: a fraction of 0.01 would be 0.7 and
    // becomes 2. Fractions above 1 stop at 70, and NaN gets the sliver.
    for (const auto& [fraction, fill] :
         std::vector<std::pair<double, double>>{{1, 70}, {2, 70}, {0.5, 35}, {0.01, 2}, {0, 2}, {-1, 2}, {nan, 2}})
        EXPECT_DOUBLE_EQ(FoldedItemRowDelegate::fillWidth(fraction), fill) << fraction;

    // A largest item of 0 bytes still divides by 1.
    FoldedItemsModel zero({DiskNode::item("/a", "a").setSize(0), DiskNode::item("/b", "b").setSize(0)});
    EXPECT_DOUBLE_EQ(zero.fraction(0), 0.0);
    // Shares are measured against the largest item, not against the sum: 4 of 400 is 0.01, and the
    // largest always fills its bar.
    FoldedItemsModel shares({DiskNode::item("/a", "a").setSize(400), DiskNode::item("/b", "b").setSize(4)});
    EXPECT_DOUBLE_EQ(shares.fraction(0), 1.0);
    EXPECT_DOUBLE_EQ(shares.fraction(1), 0.01);
    EXPECT_EQ(shares.data(shares.index(1), Qt::AccessibleTextRole).toString(), "b, 4 bytes");
}

// An action that leaves the sheet is handed to the close callback, which runs it once the sheet
// has gone. Revealing and copying skip that path and leave the sheet open. The test tells them
// apart by the running count of closes and by the actions left waiting.
TEST(FoldedItemsSheet, ListsActsThroughCloseThenAndKeepsRevealAndCopyInPlace)
{
    Recorded recorded;
    // Actions handed over on closing wait here until the test runs them. That separates the
    // closing from the acting, so it can be shown that nothing ran too early.
    std::vector<std::function<void()>> parked;
    int closes = 0;
    std::function<void(std::optional<FoldedItems>)> answer;
    const DiskNode tile = DiskNode("::smaller:/data/Logs", "14 smaller items", "/data/Logs").setSize(9);
    FoldedItems folded = foldedOf(12, 14);
    // The first three items stand for the special kinds: a plain folder, a folder that is a
    // package by its name, and a protected file. Their sizes stay in falling order above the rest,
    // so the rows keep these positions. Row 3 remains an ordinary file.
    folded.items[0] = DiskNode::item("/data/Logs/sub", "sub").setIsDirectory(true).setSize(2000);
    folded.items[1] = DiskNode::item("/data/Logs/App.app", "App.app").setIsDirectory(true).setSize(1500);
    folded.items[2] = DiskNode::item("/data/Logs/sys", "sys").setIsSIPProtected(true).setSize(1400);
    FoldedItemsSheet sheet(tile, [&](auto done) { answer = std::move(done); }, recorded.actions(),
                           [&](std::function<void()> action) {
                               ++closes;
                               // Done and Escape hand over an empty action. It counts as a close
                               // but is not kept, since calling an empty function would throw.
                               if (action) parked.push_back(std::move(action));
                           });
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.state(), FoldedItemsSheet::State::loading);
    // Until the answer arrives the header has only the tile's own name to show; the folder's name
    // and the byte total come with the items.
    EXPECT_EQ(sheet.header()->titleLabel()->text(), "14 smaller items");
    answer(folded);
    EXPECT_EQ(sheet.state(), FoldedItemsSheet::State::listed);
    EXPECT_EQ(sheet.width(), 520);
    EXPECT_EQ(sheet.header()->titleLabel()->text(), "14 smaller items in Logs");
    EXPECT_EQ(sheet.header()->sizeLabel()->text(), "123 KB");
    ASSERT_NE(sheet.list(), nullptr);
    EXPECT_EQ(sheet.list()->height(), 360);
    ASSERT_NE(sheet.noteLabel(), nullptr);
    EXPECT_EQ(sheet.noteLabel()->text(), "Showing the largest 12 of 14.");
    // The sheet grew to hold the whole list and the note under it.
    QCoreApplication::processEvents();
    const int listBottom = sheet.list()->mapTo(&sheet, QPoint(0, sheet.list()->height())).y();
    EXPECT_EQ(sheet.list()->height(), 360);
    // The note must end at least 20 above the sheet's bottom, with one point allowed for rounding,
    // and the next line asks that it begin below the list. Together they fail if the sheet does
    // not grow and the two overlap.
    EXPECT_LE(sheet.noteLabel()->mapTo(&sheet, QPoint(0, 0)).y(), sheet.height() - 20 - sheet.noteLabel()->height() + 1);
    EXPECT_GE(sheet.noteLabel()->mapTo(&sheet, QPoint(0, 0)).y(), listBottom);

    // Return without a selection is not handled and does nothing.
    EXPECT_FALSE(sheet.activateSelection());
    // The event goes straight to the list, so the result does not depend on which widget has the
    // focus.
    QKeyEvent unhandled(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(sheet.list(), &unhandled);
    EXPECT_EQ(closes, 0);

    // Double click: a folder opens, a package and a file are previewed, each
    // after the sheet has gone.
    sheet.activateRow(0);
    sheet.activateRow(1);
    sheet.activateRow(3);
    EXPECT_EQ(closes, 3);
    EXPECT_TRUE(recorded.calls.empty());
    for (auto& action : parked) action();
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"open:sub", "quickLook:App.app", "quickLook:f3"}));
    parked.clear();
    recorded.calls.clear();

    // Return with a selection runs the selected item's default action.
    sheet.list()->setCurrentIndex(sheet.model()->index(0));
    EXPECT_EQ(sheet.selection(), "/data/Logs/sub");
    QKeyEvent handled(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(sheet.list(), &handled);
    EXPECT_EQ(closes, 4);
    ASSERT_EQ(parked.size(), 1u);
    parked.front()();
    EXPECT_EQ(recorded.calls, std::vector<std::string>{"open:sub"});
    parked.clear();
    recorded.calls.clear();

    // The menu: reveal and copy at once, the rest after closing; staging
    // is off for a protected item.
    const auto entries = [](QMenu& menu) {
        std::vector<QString> out;
        for (QAction* a : menu.actions()) out.push_back(a->isSeparator() ? QStringLiteral("|") : a->text());
        return out;
    };
    std::unique_ptr<QMenu> folderMenu = sheet.contextMenu(0);
    EXPECT_EQ(entries(*folderMenu), (std::vector<QString>{"Open", "Show in Files", "Copy Path", "|", "Add to Collector",
                                                           "Ask Divo Zoruziv"}));
    std::unique_ptr<QMenu> protectedMenu = sheet.contextMenu(2);
    EXPECT_EQ(entries(*protectedMenu).front(), "Quick Look");
    // The entry stays in the menu and is only disabled, so the other positions are the same for
    // every item.
    EXPECT_FALSE(protectedMenu->actions()[4]->isEnabled());
    EXPECT_TRUE(folderMenu->actions()[4]->isEnabled());
    folderMenu->actions()[1]->trigger();
    folderMenu->actions()[2]->trigger();
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"reveal:sub", "copyPath:sub"}));
    // Still four closes after revealing and copying, both of which were recorded at once. Staging
    // and asking then raise it to six, and their calls appear only when the waiting actions are
    // run.
    EXPECT_EQ(closes, 4);
    folderMenu->actions()[4]->trigger();
    folderMenu->actions()[5]->trigger();
    EXPECT_EQ(closes, 6);
    for (auto& action : parked) action();
    EXPECT_EQ(recorded.calls,
              (std::vector<std::string>{"reveal:sub", "copyPath:sub", "stage:sub", "askAdvisor:sub"}));

    // Done and Escape close without an action.
    parked.clear();
    sheet.header()->doneButton()->click();
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(closes, 8);
    EXPECT_TRUE(parked.empty());
}

// Names are bytes: a row whose name is not UTF-8 answers Return as it
// answers a double click, and a right press selects the row its menu is for.
TEST(FoldedItemsSheet, ReturnActsOnANameThatIsNotUtf8)
{
    Recorded recorded;
    std::vector<std::function<void()>> parked;
    std::function<void(std::optional<FoldedItems>)> answer;
    FoldedItems folded = foldedOf(3, 3);
    // Both names decode to the same text, with U+FFFD in place of the odd byte. A selection kept
    // as decoded text could not tell the two rows apart or find the item again, so it has to be
    // kept as the path's bytes.
    folded.items[0] = DiskNode::item("/data/Logs/bad\xFFname.log", "bad\xFFname.log").setSize(2000);
    folded.items[1] = DiskNode::item("/data/Logs/bad\xFEname.log", "bad\xFEname.log").setSize(1500);
    FoldedItemsSheet sheet(DiskNode("::smaller:/data/Logs", "3 smaller items", "/data/Logs").setSize(9),
                           [&](auto done) { answer = std::move(done); }, recorded.actions(),
                           [&](std::function<void()> action) {
                               if (action) parked.push_back(std::move(action));
                           });
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    answer(folded);
    QListView* list = sheet.list();
    ASSERT_NE(list, nullptr);
    list->setFocus();
    QCoreApplication::processEvents();

    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        // visualRect() is in the viewport's coordinates, which is why the mouse events below go to
        // the viewport and not to the list.
        const QPoint at = list->visualRect(sheet.model()->index(row)).center();
        // Row 0 is selected with the left button and row 1 with the right, so the second round
        // also proves that a right press moves the selection away from row 0.
        QTest::mousePress(list->viewport(), row == 0 ? Qt::LeftButton : Qt::RightButton, {}, at);
        QTest::mouseRelease(list->viewport(), row == 0 ? Qt::LeftButton : Qt::RightButton, {}, at);
        const std::string path(folded.items[static_cast<std::size_t>(row)].path());
        EXPECT_EQ(sheet.selection(), path);
        QTest::keyClick(list, Qt::Key_Return);
        // Exactly one action must be waiting; it is run and cleared so that the next row starts
        // from nothing.
        ASSERT_EQ(parked.size(), 1u);
        parked.front()();
        parked.clear();
        EXPECT_EQ(recorded.calls, std::vector<std::string>{"quickLook:" + std::string(folded.items[static_cast<std::size_t>(row)].name())});
        recorded.calls.clear();
    }
}

// Checks the list's height on a live sheet, not only in the static function, and the two kinds of
// answer that leave nothing to list.
TEST(FoldedItemsSheet, HeightsFollowTheItemsAndAStaleLoadKeepsTheTilesName)
{
    for (const auto& [count, height] : std::vector<std::pair<int, int>>{{1, 42}, {10, 312}, {12, 360}}) {
        std::function<void(std::optional<FoldedItems>)> answer;
        FoldedItemsSheet sheet(DiskNode("::smaller:/data/Logs", "x", "/data/Logs"),
                               [&](auto done) { answer = std::move(done); }, NodeActions::inert(), [](auto) {});
        sheet.show();
        answer(foldedOf(count, count));
        ASSERT_NE(sheet.list(), nullptr);
        EXPECT_EQ(sheet.list()->height(), height);
        // The count equals the total in these cases, so there is no note and no label for one.
        EXPECT_EQ(sheet.noteLabel(), nullptr);
    }
    // Builds a sheet, shows it, answers its load with the given result and hands the sheet back.
    // The tile is named and sized differently from anything foldedOf() gives, so the header
    // reveals which of the two it was filled from.
    const auto stale = [](std::optional<FoldedItems> result) {
        std::function<void(std::optional<FoldedItems>)> answer;
        auto sheet = std::make_unique<FoldedItemsSheet>(DiskNode("::smaller:/gone", "7 smaller items", "/gone").setSize(7000),
                                                        [&](auto done) { answer = std::move(done); },
                                                        NodeActions::inert(), [](auto) {});
        sheet->show();
        answer(std::move(result));
        return sheet;
    };
    auto gone = stale(std::nullopt);
    EXPECT_EQ(gone->state(), FoldedItemsSheet::State::stale);
    EXPECT_EQ(gone->header()->titleLabel()->text(), "7 smaller items");
    EXPECT_EQ(gone->header()->sizeLabel()->text(), "7 KB");
    EXPECT_EQ(children<QWidget>(*gone, "folded.stale").size(), 1u);
    // An answer without items ends in the same state as no answer, but it does carry a folder name
    // and a byte total. The header therefore takes those, "Logs" and 123 KB, instead of the tile's
    // 7 items and 7 KB.
    auto empty = stale(foldedOf(0, 0));
    EXPECT_EQ(empty->state(), FoldedItemsSheet::State::stale);
    EXPECT_EQ(empty->header()->titleLabel()->text(), "0 smaller items in Logs");
    EXPECT_EQ(empty->header()->sizeLabel()->text(), "123 KB");
}

// --- the unreadable folders' sheet -------------------------------------------------------------

TEST(FullDiskAccessSheet, SaysWhatHoldsForTheFoldersAndOffersOnlyWhatLinuxAllows)
{
    using Folder = FullDiskAccessSheet::Folder;
    const std::optional<std::string> home = "/home/ann";
    // No command means that there is nothing the user could run to widen access, which is the case
    // outside a sandbox.
    const std::optional<std::string> noCommand;
    const QString noPermission = "There is no permission to give Brackwyn for these folders: Linux opens a folder "
                                 "only to the accounts its owner allows, and to the administrator.";
    // A folder of one's own opens as the removal says of one in its way.
    const QString how = QString::fromUtf8("(Properties \u25B8 Permissions in Files, or chmod u+rwx), then scan again.");
    // One combination of count and known folders with the two texts it must give. Each folder is a
    // path, an owner that may be unknown, and whether it belongs to this account.
    struct Case {
        const char* name;
        std::int64_t count;
        std::vector<Folder> folders;
        QString message;
        QString permission;
        // The folders are listed beside the text (the sheet), or not (the
        // Permissions tab).
        bool listed = true;
    };
    // The texts may claim only what is known. When the count equals the folders given, they can
    // speak of all of them. With 3 counted and 2 given, the message says nothing of owners and the
    // advice is limited to "the first 2", or to "2 of them" where no list stands beside it. A
    // folder with an unknown owner is treated as not one's own, but is not said to belong to
    // someone else.
    const std::vector<Case> cases{
        {"other users' and the system's folders", 2,
         {{"/home/bob", "bob", false}, {"/var/lib/private", "root", false}},
         "2 folders couldn't be read with your account's permissions. They belong to other users or to the system. "
         "What they hold is counted in Hidden Space.",
         noPermission},
        {"one of one's own, closed to oneself", 2,
         {{"/home/ann/locked", "ann", true}, {"/var/lib/private", "root", false}},
         "2 folders couldn't be read with your account's permissions. What they hold is counted in Hidden Space.",
         "Those that are yours you can open: give yourself access to them " + how +
             " Linux opens the others only to the accounts their owners allow, and to the administrator: there is "
             "no permission to give Brackwyn for them."},
        {"all one's own", 2, {{"/home/ann/locked", "ann", true}, {"/home/ann/old", "ann", true}},
         "2 folders couldn't be read with your account's permissions. What they hold is counted in Hidden Space.",
         "They're yours: give yourself access to them " + how},
        {"one, one's own", 1, {{"/home/ann/locked", "ann", true}},
         "1 folder couldn't be read with your account's permissions. What it holds is counted in Hidden Space.",
         "It's yours: give yourself access to it " + how},
        // More than are listed: the owners of the rest are unknown, and
        // what is said holds for the first ones alone.
        {"more than are listed, those listed others'", 3,
         {{"/home/bob", "bob", false}},
         "3 folders couldn't be read with your account's permissions. What they hold is counted in Hidden Space.",
         "There is no permission to give Brackwyn for the first one: Linux opens a folder only to the accounts "
         "its owner allows, and to the administrator."},
        {"more than are listed, those listed one's own", 3,
         {{"/home/ann/locked", "ann", true}, {"/home/ann/old", "ann", true}},
         "3 folders couldn't be read with your account's permissions. What they hold is counted in Hidden Space.",
         "The first 2 are yours: give yourself access to them " + how},
        {"more than are listed, those listed of both", 3,
         {{"/home/ann/locked", "ann", true}, {"/var/lib/private", "root", false}},
         "3 folders couldn't be read with your account's permissions. What they hold is counted in Hidden Space.",
         "Of the first 2, those that are yours you can open: give yourself access to them " + how +
             " Linux opens the others among them only to the accounts their owners allow, and to the "
             "administrator: there is no permission to give Brackwyn for them."},
        {"one folder, gone since", 1, {{"/srv/gone", std::nullopt, false}},
         "1 folder couldn't be read with your account's permissions. What it holds is counted in Hidden Space.",
         noPermission},
        {"one of root's", 1, {{"/root", "root", false}},
         "1 folder couldn't be read with your account's permissions. It belongs to another user or to the system. "
         "What it holds is counted in Hidden Space.",
         noPermission},
        {"owners not known yet", 2, {},
         "2 folders couldn't be read with your account's permissions. What they hold is counted in Hidden Space.",
         ""},
        // Without a list beside the text it speaks of some of them, never
        // of "the first" ones.
        {"no list, those known others'", 3, {{"/home/bob", "bob", false}},
         "3 folders couldn't be read with your account's permissions. What they hold is counted in Hidden Space.",
         "There is no permission to give Brackwyn for one of them: Linux opens a folder only to the accounts its "
         "owner allows, and to the administrator.",
         false},
        {"no list, those known one's own", 34, {{"/home/ann/locked", "ann", true}, {"/home/ann/old", "ann", true}},
         "34 folders couldn't be read with your account's permissions. What they hold is counted in Hidden Space.",
         "2 of them are yours: give yourself access to them " + how, false},
        {"no list, those known of both", 34, {{"/home/ann/locked", "ann", true}, {"/var/lib/private", "root", false}},
         "34 folders couldn't be read with your account's permissions. What they hold is counted in Hidden Space.",
         "Those of them that are yours you can open: give yourself access to them " + how +
             " Linux opens the others only to the accounts their owners allow, and to the administrator: there is "
             "no permission to give Brackwyn for them.",
         false},
        {"no list, all known", 2, {{"/home/ann/locked", "ann", true}, {"/home/ann/old", "ann", true}},
         "2 folders couldn't be read with your account's permissions. What they hold is counted in Hidden Space.",
         "They're yours: give yourself access to them " + how, false},
    };
    for (const Case& c : cases) {
        // The last two flags say whether the map has Hidden Space and whether the folders are
        // listed beside the text. The first is true for all cases here; its other value is checked
        // further down.
        const FullDiskAccessSheet::Content content =
            FullDiskAccessSheet::content(c.count, c.folders, noCommand, home, true, c.listed);
        EXPECT_EQ(content.title, "Folders Brackwyn Couldn't Read") << c.name;
        EXPECT_EQ(content.message, c.message) << c.name;
        EXPECT_EQ(content.permissionText, c.permission) << c.name;
        EXPECT_FALSE(content.command) << c.name;
    }
    // Rows: the path shortened, the owner; every folder known, then those
    // not known counted.
    std::vector<Folder> many;
    // All 34 given folders become rows, with no cap of eight as in the Hidden Space sheet. The
    // further line counts only those not given: 1204 less 34 is 1,170. With a count of 34 nothing
    // remains and the line is absent.
    for (int i = 0; i < 34; ++i) many.push_back({"/home/ann/f" + std::to_string(i), "ann", true});
    const auto listed = FullDiskAccessSheet::content(1204, many, noCommand, home, true);
    ASSERT_EQ(listed.rows.size(), 34u);
    EXPECT_EQ(listed.rows[0], (FullDiskAccessSheet::Content::Row{"~/f0", "Owned by ann"}));
    EXPECT_EQ(listed.rows[33], (FullDiskAccessSheet::Content::Row{"~/f33", "Owned by ann"}));
    EXPECT_EQ(listed.moreLine, "and 1,170 more");
    EXPECT_FALSE(FullDiskAccessSheet::content(34, many, noCommand, home, true).moreLine);
    // An unknown owner leaves the second line of the row empty instead of naming somebody.
    EXPECT_EQ(FullDiskAccessSheet::content(1, {{"/x", std::nullopt, false}}, noCommand, home, true).rows[0].owner, "");

    // A folder's or a volume's map has no Hidden Space: what the folders
    // hold is simply not in it.
    EXPECT_EQ(FullDiskAccessSheet::content(2, {{"/home/bob", "bob", false}}, noCommand, home, false).message,
              "2 folders couldn't be read with your account's permissions. What they hold isn't counted in this map.");
    EXPECT_EQ(FullDiskAccessSheet::content(1, {{"/root", "root", false}}, noCommand, home, false).message,
              "1 folder couldn't be read with your account's permissions. It belongs to another user or to the "
              "system. What it holds isn't counted in this map.");

    // Inside a Flatpak that keeps the host's files out: the one command.
    const auto sandboxed = FullDiskAccessSheet::content(
        1, {}, std::string("flatpak override --user --filesystem=host com.brackwyn.Brackwyn"), home, true);
    EXPECT_EQ(sandboxed.command, "flatpak override --user --filesystem=host com.brackwyn.Brackwyn");
    EXPECT_TRUE(sandboxed.permissionText.startsWith("Brackwyn runs in a Flatpak sandbox"));
}

// The sheet as a widget: one load over several shows, rows that arrive later, and buttons that
// each run their own action. The counters are shared by both sheets below, so the second one
// continues from the first one's numbers.
TEST(FullDiskAccessSheet, ListsTheFoldersOnceAndItsButtonsAct)
{
    int loads = 0, rescans = 0;
    std::vector<std::string> revealed;
    std::vector<QString> copied;
    std::function<void(std::vector<FullDiskAccessSheet::Folder>)> answer;
    FullDiskAccessSheet::Actions actions;
    actions.rescan = [&] { ++rescans; };
    // Reveal receives the path as bytes while copy receives text: a path has to reach the file
    // manager unchanged, even when it cannot be decoded.
    actions.reveal = [&](const std::string& path) { revealed.push_back(path); };
    actions.copy = [&](const QString& text) { copied.push_back(text); };
    {
        FullDiskAccessSheet sheet(
            2,
            [&](auto done) {
                ++loads;
                answer = std::move(done);
            },
            std::nullopt, actions, std::string("/home/ann"), true);
        EXPECT_EQ(sheet.width(), 480);
        EXPECT_EQ(sheet.copyButton(), nullptr);  // nothing to grant outside a Flatpak
        sheet.show();
        sheet.hide();
        sheet.show();
        EXPECT_EQ(loads, 1);
        // Nothing has been answered yet, so the two folders announced by the count have no rows
        // and no buttons.
        EXPECT_TRUE(sheet.revealButtons().empty());
        answer({{"/home/bob", "bob", false}, {"/home/ann/b\xff", "ann", true}});
        ASSERT_EQ(sheet.revealButtons().size(), 2u);
        // The sheet grows to hold what arrived: every line at its full
        // height, no owner drawn over its path, the longer message whole.
        QCoreApplication::processEvents();
        const QList<QLabel*> paths = sheet.findChildren<QLabel*>("fullDiskAccess.path");
        const QList<QLabel*> owners = sheet.findChildren<QLabel*>("fullDiskAccess.owner");
        ASSERT_EQ(paths.size(), 2);
        ASSERT_EQ(owners.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // A label lower than its size hint would have its letters cut off, which is what
            // happens when rows arrive and the sheet does not grow with them.
            EXPECT_GE(paths[i]->height(), paths[i]->sizeHint().height()) << i;
            // geometry() is relative to the parent widget, so these comparisons hold only while
            // the path and owner labels of all rows share one parent. Putting each row into a
            // widget of its own would call for mapped positions here.
            EXPECT_GE(owners[i]->geometry().top(), paths[i]->geometry().bottom()) << i;
        }
        EXPECT_GE(owners[0]->geometry().bottom(), owners[0]->geometry().top());
        EXPECT_GE(paths[1]->geometry().top(), owners[0]->geometry().bottom());
        // A wrapped label needs more height the narrower it is, so the required height is asked
        // for at the width it actually has.
        EXPECT_GE(sheet.messageLabel()->height(), sheet.messageLabel()->heightForWidth(sheet.messageLabel()->width()));
        EXPECT_EQ(sheet.revealButtons()[0]->text(), "Show in Files");
        sheet.revealButtons()[1]->click();
        // The row can show only a replacement character for the last byte, yet the action must get
        // the original one, or the path would name nothing on disk.
        EXPECT_EQ(revealed, std::vector<std::string>{"/home/ann/b\xff"});  // the raw bytes
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_TRUE(sheet.messageLabel()->text().startsWith("2 folders couldn't be read"));
        EXPECT_EQ(sheet.messageLabel()->textFormat(), Qt::PlainText);
        // Escape closes and runs nothing.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(rescans, 0);
        // Shown again after Escape, so that the rescan button is tried on the same sheet. It must
        // both run its action and close.
        sheet.show();
        sheet.rescanButton()->click();
        EXPECT_EQ(rescans, 1);
        EXPECT_FALSE(sheet.isVisible());
    }
    {
        const std::string command = "flatpak override --user --filesystem=host com.brackwyn.Brackwyn";
        // The load is empty here and the sheet is shown further down, so showing has to cope with
        // having nothing to call. With a command present the copy button exists.
        FullDiskAccessSheet sheet(1, {}, command, actions, std::nullopt, true);
        ASSERT_NE(sheet.copyButton(), nullptr);
        sheet.copyButton()->click();
        EXPECT_EQ(copied, std::vector<QString>{QString::fromStdString(command)});
        sheet.show();
        sheet.doneButton()->click();
        EXPECT_FALSE(sheet.isVisible());
        // Still 1 from the first sheet: Done closes without starting a scan.
        EXPECT_EQ(rescans, 1);
    }
}
