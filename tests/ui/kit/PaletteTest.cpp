/*
 * Checks the lookups behind the interface's look: which colour a disk node is filled with, which
 * picture a symbol or file type gets, and how springs move and settle. Most tests call static
 * functions directly and compare against the same tables the views draw from, so a changed shade
 * passes but a changed choice fails. The motion tests also use the process-wide reduced-motion
 * switch, which has to be put back afterwards, and a fake command runner in place of the desktop's
 * settings tool.
 */
#include "collector/CollectorNotice.h"
#include "model/DevBloatFilter.h"
#include "model/DiskNode.h"
#include "model/SearchKind.h"
#include "model/SmartLens.h"
#include "model/StorageCategory.h"
#include "search/FinderSearchQuery.h"
#include "ui/kit/Motion.h"
#include "services/SafetyVerdict.h"
#include "ui/kit/Symbols.h"
#include "ui/apps/AppIconView.h"
#include "ui/kit/ThemeColors.h"

#include <QVariantAnimation>

#include <gtest/gtest.h>

using namespace brackwyn;

namespace {

// The parent path is always /x/, so in the tests below the name and the directory flag decide the
// colour, not the place.
DiskNode folder(std::string_view name) { return DiskNode::item(std::string("/x/") + std::string(name), name).setIsDirectory(true); }
// The default category is one that asks for no colour of its own, so a file without a known
// extension falls back to its name's hash.
DiskNode file(std::string_view name, StorageCategory category = StorageCategory::other)
{
    return DiskNode::item(std::string("/x/") + std::string(name), name).setCategory(category);
}

}  // namespace

TEST(TreemapPalette, FolderSlotsFollowTheNameHash)
{
    // Folder colours are picked by hash modulo 7. The slots are pinned because another hash
    // function would recolour folders people already know: "Library" must stay at slot 5.
    const auto slot = [](std::string_view name) { return TreemapPalette::nameHash(name) % 7; };
    EXPECT_EQ(TreemapPalette::nameHash(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(slot(""), 2u);
    EXPECT_EQ(slot("Users"), 0u);
    EXPECT_EQ(slot("Documents"), 4u);
    EXPECT_EQ(slot("Library"), 5u);
    EXPECT_EQ(slot("Applications"), 6u);
    // The same name gets the same colour wherever it lies.
    EXPECT_EQ(TreemapPalette::color(DiskNode::item("/a/Library", "Library").setIsDirectory(true)),
              TreemapPalette::folderColors()[5]);
    // Comparing addresses shows that the colour is a reference into the table itself. It stays
    // valid after the temporary node is gone.
    EXPECT_EQ(&TreemapPalette::color(DiskNode::item("/b/c/Library", "Library").setIsDirectory(true)),
              &TreemapPalette::folderColors()[5]);
    // An empty name needs no special case: its hash gives slot 2 like any other name's would.
    EXPECT_EQ(TreemapPalette::color(folder("")), TreemapPalette::folderColors()[2]);
}

TEST(TreemapPalette, ChoosesTheFillOfANode)
{
    const auto& video = toQColor(color(FileKind::video));
    struct Case {
        const char* name;
        DiskNode node;
        QColor expected;
    };
    // Carries "JPG" where a name would suggest a picture, to show that hidden space is recognised
    // before names and extensions are looked at.
    DiskNode hidden("::hidden", "JPG", "::hidden");
    // The cases fix the order of the rules. Hidden space wins, then package cache folders by name
    // in any letter case, but for directories alone. A file goes by its extension, then by the
    // media category. What is left takes its hash colour, as does a folder whose name merely ends
    // in .JPG.
    const std::vector<Case> cases{
        {"hidden space whatever its name", hidden, TreemapPalette::hiddenSpace()},
        {"hidden space folder", DiskNode(hidden).setIsDirectory(true), TreemapPalette::hiddenSpace()},
        {"node_modules", folder("node_modules"), TreemapPalette::packageCacheFolder()},
        {".NPM in capitals", folder(".NPM"), TreemapPalette::packageCacheFolder()},
        {"a file named node_modules", file("node_modules"), TreemapPalette::folderColors()[TreemapPalette::nameHash("node_modules") % 7]},
        {"upper-case JPG file", file("IMG_0001.JPG"), toQColor(color(FileKind::image))},
        {"folder named like a picture", folder("IMG_0001.JPG"),
         TreemapPalette::folderColors()[TreemapPalette::nameHash("IMG_0001.JPG") % 7]},
        {"media without extension", file("clip", StorageCategory::media), video},
        {"other without extension", file("clip"), TreemapPalette::folderColors()[TreemapPalette::nameHash("clip") % 7]},
    };
    for (const Case& c : cases) EXPECT_EQ(TreemapPalette::color(c.node), c.expected) << c.name;
}

TEST(ThemeColors, SecondNamesReadTheirConstants)
{
    // Read before the constant they name.
    EXPECT_EQ(&ThemeColors::danger(), &ThemeColors::red());
    // Addresses are compared, not values: both names return one object, so changing orange changes
    // the warning colour with it.
    EXPECT_EQ(&ThemeColors::warning(), &ThemeColors::orange());
    EXPECT_EQ(ThemeColors::accent(), QColor::fromRgbF(0.24f, 0.49f, 0.96f));
    // QColor stores alpha as an integer, so 0.6 comes back slightly rounded.
    EXPECT_NEAR(ThemeColors::textSecondary().alphaF(), 0.6, 1e-4);
    EXPECT_NEAR(ThemeColors::withOpacity(ThemeColors::accent(), 0.7).alphaF(), 0.7, 1e-4);
    const QPalette palette = ThemeColors::palette();
    EXPECT_EQ(palette.color(QPalette::Window), ThemeColors::windowBackground());
    EXPECT_EQ(palette.color(QPalette::Link), ThemeColors::accentLight());
    // Disabled text has its own palette group and must be asked for by it. The two checks above
    // read the current group, which is the active one in a new palette.
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::WindowText), ThemeColors::textTertiary());
}

TEST(Symbols, EverySymbolTheModelAndTheViewsNameHasAPicture)
{
    // A symbol without a picture draws as an empty square: a search row
    // without its kind, a banner without its icon.
    std::vector<std::string_view> symbols;
    // Walking the complete lists means that a new kind, category, lens, filter or scope is checked
    // as soon as it joins its list. Names written directly in views have to be added by hand
    // below.
    for (const SearchKind kind : allSearchKinds) symbols.push_back(systemImage(kind));
    for (const StorageCategory category : allStorageCategories) symbols.push_back(systemImage(category));
    for (const SmartLens lens : allSmartLenses) symbols.push_back(systemImage(lens));
    for (const DevBloatFilter filter : allDevBloatFilters()) symbols.push_back(systemImage(filter));
    for (const FinderSearchScope scope : allFinderSearchScopes) symbols.push_back(symbol(scope));
    for (const auto style : {CollectorNotice::Style::success, CollectorNotice::Style::info, CollectorNotice::Style::warning})
        symbols.push_back(CollectorNotice::symbolName(style));
    // Named by views directly: the usage banner, the inspector's rows and
    // badges, the search's states and chips, volumes.
    for (const char* named : {"chart.bar.xaxis", "chart.pie", "arrow.down.to.line", "character.cursor.ibeam",
                              "chevron.right.circle", "line.3.horizontal.decrease", "questionmark.circle",
                              "shield.lefthalf.filled", "doc.badge.gearshape", "person.crop.circle", "scalemass",
                              "calendar", "server.rack", "externaldrive", "internaldrive"})
        symbols.push_back(named);
    for (const std::string_view symbol : symbols) EXPECT_FALSE(Symbols::icon(symbol).isNull()) << symbol;
}

TEST(Symbols, AFileTypeWithoutAPictureOfItsOwnTakesItsGenericOneNeverTheProgramOne)
{
    // iconName is the type's icon name as asked for, shown the generic one expected instead. An
    // unknown application type and an empty name both end at the text icon.
    struct Case {
        const char* iconName;
        const char* shown;
    };
    // The theme has no "video-mp4": the MIME database's generic icon of
    // the type stands in, never the gear of a program.
    for (const Case c : {Case{"video-mp4", "video-x-generic"}, Case{"image-png", "image-x-generic"},
                         Case{"text-plain", "text-x-generic"}, Case{"application-x-no-such-type", "text-x-generic"},
                         Case{"", "text-x-generic"}}) {
        SCOPED_TRACE(c.iconName);
        const QIcon icon = AppIconView::iconForFileType(c.iconName);
        ASSERT_FALSE(icon.isNull());
        if (QIcon::hasThemeIcon(QString::fromLatin1(c.iconName))) continue;  // a theme that has the type's own
        // A theme icon remembers the name it was made from, so this tells which fallback was taken
        // without comparing pixels.
        EXPECT_EQ(icon.name(), QString::fromLatin1(c.shown));
    }
}

TEST(Symbols, ThemeIconsWithBundledPicturesBehind)
{
    EXPECT_EQ(Symbols::themeName("folder"), "folder-symbolic");
    // This symbol has no theme counterpart, so its picture has to come from the bundled files.
    EXPECT_EQ(Symbols::themeName("arrow.up.right.square"), std::nullopt);
    EXPECT_TRUE(Symbols::bundledPath("arrow.up.right.square").has_value());
    for (const char* symbol : {"folder", "internaldrive", "info.circle", "chevron.right", "doc.on.doc", "checkmark",
                               "heart", "star", "square.and.arrow.up", "arrow.up.right.square", "hourglass", "cube",
                               "chevron.left.forwardslash.chevron.right", "moon", "archivebox", "checkmark.circle",
                               "clock.arrow.circlepath", "folder.fill", "internaldrive.fill"})
        EXPECT_FALSE(Symbols::icon(symbol).isNull()) << symbol;
    // An unknown name gives a null icon and not a placeholder. The checks for missing pictures in
    // these tests depend on that.
    EXPECT_TRUE(Symbols::icon("no.such.symbol").isNull());
    // Every safety badge leads with its symbol, drawn from the theme.
    for (const SafetyVerdict::Kind kind :
         {SafetyVerdict::Kind::systemProtected, SafetyVerdict::Kind::brackwynProtected, SafetyVerdict::Kind::needsAdmin,
          SafetyVerdict::Kind::review, SafetyVerdict::Kind::safe})
        EXPECT_FALSE(Symbols::icon(SafetyVerdict{kind}.symbol()).isNull()) << SafetyVerdict{kind}.symbol();

    // Drawn in the colour asked for: every covered pixel takes it.
    const QImage image = Symbols::pixmap("arrow.up.right.square", 32, QColor(255, 0, 0)).toImage();
    int red = 0, other = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0) continue;
            (c.red() == 255 && c.green() == 0 && c.blue() == 0 ? red : other)++;
        }
    // Needed beside the check for other colours, which an empty picture would pass.
    EXPECT_GT(red, 20);
    EXPECT_EQ(other, 0);
}

TEST(Motion, SpringsSettleAndTheSwitchStillsThem)
{
    EXPECT_DOUBLE_EQ(Motion::springPosition(0.3, 1.0, 0), 0);
    // The curve runs from 0 at the start to 1 at its end, and two seconds are ample for a response
    // of 0.3.
    EXPECT_NEAR(Motion::springPosition(0.3, 1.0, 2), 1, 1e-6);
    // A damping fraction below 1 overshoots; 1 never does.
    double peakUnder = 0, peakCritical = 0;
    // Samples one second in steps of a millisecond. Dividing by 1000.0 keeps the fraction; an
    // integer division would give 0 throughout.
    for (int ms = 0; ms < 1000; ++ms) {
        peakUnder = std::max(peakUnder, Motion::springPosition(0.22, 0.85, ms / 1000.0));
        peakCritical = std::max(peakCritical, Motion::springPosition(0.3, 1.0, ms / 1000.0));
    }
    EXPECT_GT(peakUnder, 1.0);
    EXPECT_LE(peakCritical, 1.0);
    EXPECT_GT(Motion::springSettlingTime(0.22, 0.85), 0.1);
    EXPECT_LT(Motion::springSettlingTime(0.22, 0.85), 1.0);
    // Each spring keeps its own settling time, asked first or again, and it
    // is where the curve stays within a thousandth of its end.
    for (const auto& [response, damping] : {std::pair{0.5, 1.0}, std::pair{0.22, 0.85}, std::pair{0.5, 0.7}}) {
        SCOPED_TRACE(::testing::Message() << response << " " << damping);
        const double settled = Motion::springSettlingTime(response, damping);
        EXPECT_DOUBLE_EQ(Motion::springSettlingTime(response, damping), settled);
        // One millisecond earlier the curve is still more than a thousandth away, so the settling
        // time is not merely some late, generous value.
        EXPECT_GT(std::abs(1 - Motion::springPosition(response, damping, settled - 0.001)), 0.001);
        // A spring with damping below 1 crosses its end and swings out again, so being close once
        // is not enough. The rest of the curve is sampled up to five seconds.
        for (double t = settled; t < 5; t += 0.01)
            ASSERT_LE(std::abs(1 - Motion::springPosition(response, damping, t)), 0.001) << t;
    }
    // The shorter response settles sooner although its damping of 0.85 makes it overshoot.
    EXPECT_LT(Motion::springSettlingTime(0.22, 0.85), Motion::springSettlingTime(0.5, 1.0));

    // With reduced motion an animation reports its end value at once.
    Motion::setReduceMotion(true);
    // Without a parent the animation belongs to this test, which deletes it at the end.
    QVariantAnimation* animation = Motion::spring(0.35, 0.85, nullptr);
    std::vector<double> values;
    // Connected before run(), because with reduced motion the end value is reported during that
    // call and a later connection would miss it.
    QObject::connect(animation, &QVariantAnimation::valueChanged, [&](const QVariant& v) { values.push_back(v.toDouble()); });
    Motion::run(animation, 0.0, 1.0);
    EXPECT_FALSE(values.empty());
    EXPECT_DOUBLE_EQ(values.back(), 1.0);
    // Already stopped when run() returns: no event loop has turned in between.
    EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
    // Put back for the tests that follow, which share the switch.
    Motion::setReduceMotion(false);
    delete animation;
}

TEST(Motion, TheDesktopsAnimationSettingIsReadAsArgv)
{
    QStringList asked;
    const auto answer = [&](std::optional<std::string> output) {
        return [&asked, output](const QStringList& argv) {
            asked = argv;
            return output;
        };
    };
    // The setting says whether animations are enabled, so the answer is turned round: "false"
    // means reduce motion. The newline the tool prints must not spoil the match.
    EXPECT_EQ(Motion::desktopReducesMotion(answer("false\n")), true);
    // The command is passed as separate arguments, so no shell has to split or quote it.
    EXPECT_EQ(asked, (QStringList{"gsettings", "get", "org.gnome.desktop.interface", "enable-animations"}));
    EXPECT_EQ(Motion::desktopReducesMotion(answer("true\n")), false);
    // Output that is neither true nor false, and no output at all, both give nullopt, so the
    // caller can tell an unknown setting from a plain no.
    EXPECT_EQ(Motion::desktopReducesMotion(answer("No such schema\n")), std::nullopt);
    EXPECT_EQ(Motion::desktopReducesMotion(answer(std::nullopt)), std::nullopt);
}
