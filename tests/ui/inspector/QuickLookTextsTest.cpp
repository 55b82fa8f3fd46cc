// The Quick Look sheet's texts as tables: the action bar's primary open and
// Collector toggle, the header's pill, the details grid, the largest
// children and the outcome banner.

#include "ui/advisor/AdvisorDates.h"
#include "ui/inspector/QuickLookTexts.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace brackwyn;
using namespace brackwyn::QuickLookTexts;

namespace {

// The name is whatever follows the last slash, so "/srv/a.txt" becomes "a.txt". A path with no
// slash is its own name, because rfind gives npos and adding 1 wraps it to 0.
DiskNode file(const std::string& path, std::int64_t size = 1000)
{
    DiskNode node = DiskNode::item(path, path.substr(path.rfind('/') + 1));
    node.setSize(size);
    return node;
}

// Goes through file(), so name and size are set the same way and only the directory flag differs.
// No children and no file count are set; tests that need them add them.
DiskNode folder(const std::string& path, std::int64_t size = 1000)
{
    DiskNode node = file(path, size);
    node.setIsDirectory(true);
    return node;
}

OpeningApp app(const std::string& name, bool isDefault = false)
{
    OpeningApp a;
    a.url = "/usr/share/applications/" + name + ".desktop";
    a.name = name;
    a.isDefault = isDefault;
    return a;
}

// Finds a row by its title and returns the first match, or null when the grid has no such row,
// which is how the tests check that a row is left out. The pointer leads into the vector passed
// in, so it is valid only as long as that vector; with a temporary from gridRows() that means
// until the end of the statement.
const GridRow* row(const std::vector<GridRow>& rows, const QString& title)
{
    for (const GridRow& r : rows)
        if (r.title == title) return &r;
    return nullptr;
}

TEST(QuickLookBar, PrimaryOpen)
{
    // The default stands second on purpose: picking simply the first application would give
    // "Viewer", so "Open in Editor" proves that the flag wins over the order.
    const std::vector<OpeningApp> three{app("Viewer"), app("Editor", true), app("Other")};
    const std::vector<OpeningApp> none;
    struct Case {
        const char* what;
        DiskNode node;
        std::vector<OpeningApp> apps;
        QString title;
        std::string symbol;
        bool opens;
    };
    // The folder and the AppImage open with an empty application list, so their result can't
    // depend on it. A plain file does depend on it: it takes the default, else the first
    // application, and with none it falls back to being shown in its folder, where primaryOpens is
    // false.
    const Case cases[] = {
        {"an application folder in capitals", folder("/opt/X.APP"), none, "Open App", "arrow.up.forward.app", true},
        {"an AppImage", file("/home/ann/Tool.AppImage"), none, "Open App", "folder", true},
        {"a folder", folder("/srv/data"), none, "Open in Files", "arrow.up.forward.app", true},
        {"a file with a default among three", file("/srv/a.txt"), three, "Open in Editor", "arrow.up.forward.app", true},
        {"a file, none marked default", file("/srv/a.txt"), {app("Viewer"), app("Other")}, "Open in Viewer",
         "arrow.up.forward.app", true},
        {"a plain file without applications", file("/srv/a.bin"), none, "Show in Files", "folder", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(primaryOpenTitle(c.node, c.apps), c.title) << c.what;
        EXPECT_EQ(primaryOpenSymbol(c.node, c.apps), c.symbol) << c.what;
        EXPECT_EQ(primaryOpens(c.node, c.apps), c.opens) << c.what;
    }
    EXPECT_EQ(openWithTitle(three[1]), QStringLiteral("Editor (default)"));
    EXPECT_EQ(openWithTitle(three[0]), QStringLiteral("Viewer"));
}

TEST(QuickLookBar, CollectorToggleForms)
{
    using A = Acknowledgement;
    const auto notStaged = FinderStagingState::notStaged();
    const auto staged = FinderStagingState::staged();
    // The three arguments are the staging state, the last acknowledgement if there is one, and
    // whether the item is protected.
    EXPECT_EQ(collectorToggle(notStaged, std::nullopt, false).title, QStringLiteral("Add to Collector"));
    // The removal confirmation changes the words only.
    const CollectorToggle removed = collectorToggle(notStaged, A::removed, false);
    EXPECT_EQ(removed.title, QStringLiteral("Removed"));
    EXPECT_FALSE(removed.isAcknowledged);
    // A refused stage keeps "Add to Collector".
    EXPECT_EQ(collectorToggle(notStaged, A::added, false).title, QStringLiteral("Add to Collector"));
    // The added form needs both the staged state and the added acknowledgement; either one alone
    // gives a plain add or remove title.
    const CollectorToggle added = collectorToggle(staged, A::added, false);
    EXPECT_EQ(added.title, QStringLiteral("Added to Collector"));
    EXPECT_TRUE(added.isAcknowledged);
    // Copying right after adding ends the added form at once.
    EXPECT_EQ(collectorToggle(staged, A::copied, false).title, QStringLiteral("Remove from Collector"));

    const CollectorToggle protectedItem = collectorToggle(notStaged, std::nullopt, true);
    EXPECT_FALSE(protectedItem.isEnabled);
    EXPECT_EQ(protectedItem.toolTip, QStringLiteral("Protected system items can't be added"));
    // Protection blocks adding only. An item that is already staged must stay removable.
    EXPECT_TRUE(collectorToggle(staged, std::nullopt, true).isEnabled);

    // An item covered by a staged folder is neither added nor removed by itself, so the toggle
    // turns into a label that names the folder.
    const CollectorToggle inside = collectorToggle(FinderStagingState::insideStagedFolder("Caches"), std::nullopt, false);
    EXPECT_TRUE(inside.isLabel);
    EXPECT_EQ(inside.title, QStringLiteral("In Collector via \u201CCaches\u201D"));
    EXPECT_EQ(inside.toolTip, QStringLiteral("Already in the Collector as part of \u201CCaches\u201D."));
}

TEST(QuickLookHeader, SafetyPill)
{
    // The same node gathers flags through the test without losing any, so each step also shows
    // which verdict outranks the earlier ones.
    DiskNode node = file("/x");
    EXPECT_EQ(safetyPill(node, nullptr).title, QStringLiteral("Review Recommended"));
    node.setIsSafeToDelete(true);
    EXPECT_EQ(safetyPill(node, nullptr).title, QStringLiteral("Safe to Purge"));
    // The safe flag is still set here, so protection has to win over it.
    node.setIsSIPProtected(true);
    EXPECT_EQ(safetyPill(node, nullptr).title, QStringLiteral("System Protected"));
    EXPECT_EQ(safetyPill(node, nullptr).symbol, "lock.fill");
    // The details' verdict, as the inspector reads it.
    ItemDetails details;
    // The node still carries both flags, yet the capability in the details decides. A null details
    // pointer leaves the node's flags to decide.
    details.removalCapability = RemovalCapability::trashNeedsAdmin("root owns it");
    EXPECT_EQ(safetyPill(node, &details).title, QStringLiteral("Needs Admin"));
}

TEST(QuickLookGrid, WhereShortensTheHome)
{
    const std::optional<std::string> home = "/home/me";
    EXPECT_EQ(shortenedPath("/home/me", home), QStringLiteral("~"));
    EXPECT_EQ(shortenedPath("/home/me/Documents", home), QStringLiteral("~/Documents"));
    // The home must match whole path components: "/home/me2" begins with the same characters but
    // is a different folder.
    EXPECT_EQ(shortenedPath("/home/me2", home), QStringLiteral("/home/me2"));
    EXPECT_EQ(shortenedPath("/home/me/x", std::nullopt), QStringLiteral("/home/me/x"));

    GridInputs in;
    const DiskNode inHome = file("/home/me/a.txt");
    in.node = &inHome;
    in.home = home;
    const auto rows = gridRows(in);
    // The value is the containing folder, here the home itself and so "~", while the tool tip
    // keeps the full path with the file name.
    EXPECT_EQ(row(rows, "Where")->value, QStringLiteral("~"));
    EXPECT_EQ(row(rows, "Where")->toolTip, QStringLiteral("/home/me/a.txt"));
}

TEST(QuickLookGrid, KindRules)
{
    ItemDetails details;
    details.kindDescription = "Plain text document";
    // The two nodes share a path without an extension and differ only in category, so their
    // different kinds can come from nothing else.
    DiskNode media = file("/x/noext");
    media.setCategory(StorageCategory::media);
    DiskNode system = file("/x/noext");
    system.setCategory(StorageCategory::system);
    EXPECT_EQ(kindText(folder("/x/f")), QStringLiteral("Folder"));
    // The kind every view names, never the desktop's name for the format,
    // which stays a detail.
    EXPECT_EQ(kindText(file("/x/a.txt")), QStringLiteral("Doc"));
    // The type description comes first, then the details' kind, and with neither there is no
    // format at all.
    EXPECT_EQ(formatText(QStringLiteral("Text"), &details), QStringLiteral("Text"));
    EXPECT_EQ(formatText(std::nullopt, &details), QStringLiteral("Plain text document"));
    EXPECT_EQ(formatText(std::nullopt, nullptr), std::nullopt);
    EXPECT_EQ(kindText(file("/x/a.png")), QStringLiteral("Image"));
    EXPECT_EQ(kindText(media), QStringLiteral("Video"));
    EXPECT_EQ(kindText(system), QStringLiteral("Other"));

    GridInputs in;
    const DiskNode iso = file("/x/debian.iso");
    in.node = &iso;
    in.typeDescription = QStringLiteral("Raw CD image");
    const auto rows = gridRows(in);
    EXPECT_EQ(row(rows, "Kind")->value, QStringLiteral("Archive"));
    EXPECT_EQ(row(rows, "Kind")->toolTip, QStringLiteral("Format: Raw CD image"));
}

TEST(QuickLookGrid, RowsBeforeAndAfterDetails)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // A share too small for hundredths of a percent is still one.
    const std::pair<double, const char*> shares[] = {
        {0.004, "0.40%"}, {0.25, "25.0%"}, {0.0, "0.00%"}, {0.00005, "0.01%"},
        {0.00004, "less than 0.01%"}, {4096.0 / 1e12, "less than 0.01%"},
    };
    // 0.00005 is 0.005% and rounds up to 0.01%, while 0.00004 is 0.004% and would round to 0.00%,
    // so it gets the words instead. An exact zero keeps "0.00%".
    for (const auto& [fraction, text] : shares) EXPECT_EQ(percentText(fraction, us), QString::fromUtf8(text)) << fraction;

    // A fixed time handed in through the inputs keeps relative words such as "yesterday"
    // independent of the clock.
    const Date now = Date(std::chrono::seconds(1'800'000'000));
    DiskNode node = file("/data/a.txt", 250);
    node.setAccessedDate(now - std::chrono::hours(24 * 730)).setModifiedDate(now - std::chrono::hours(48));
    GridInputs in;
    in.node = &node;
    in.now = now;
    in.volumeCapacity = 1000;
    auto rows = gridRows(in);
    QStringList titles;
    for (const GridRow& r : rows) titles << r.title;
    // Pins both the order and the full set of rows without details; Owner, "Frees if deleted" and
    // "Opens with" are absent. The extra parentheses keep the macro from splitting the list at its
    // commas.
    EXPECT_EQ(titles, (QStringList{"Where", "Kind", "Size", "Of your disk", "Permissions", "Modified", "Last opened",
                                   "Protection"}));
    // 250 of 1000 is 25%. The expected text is built with the default locale, so it isn't tied to
    // one decimal sign.
    EXPECT_EQ(row(rows, "Of your disk")->value, QLocale().toString(25.0, 'f', 1) + QLocale().percent());
    // The bar isn't the share itself: 0.25 already fills it.
    EXPECT_EQ(row(rows, "Of your disk")->bar, 1.0);
    // The row is there before the details arrive, with a dash holding the place.
    EXPECT_EQ(row(rows, "Permissions")->value, QStringLiteral("\u2014"));
    EXPECT_EQ(row(rows, "Permissions")->caption, QStringLiteral("\u2014"));
    EXPECT_EQ(row(rows, "Modified")->value, AdvisorDates::abbreviatedDateTime(node.modifiedDate()));
    EXPECT_EQ(row(rows, "Protection")->value, QStringLiteral("Standard"));

    // Without a capacity there is no share to compute, so the row is dropped.
    in.volumeCapacity = 0;
    EXPECT_EQ(row(gridRows(in), "Of your disk"), nullptr);

    // A file opened yesterday whose access date is two years old.
    ItemDetails details;
    details.tier = 3;
    details.lastOpenedDate = now - std::chrono::hours(24);
    details.permissionsSymbolic = "-rw-r--r--";
    details.userAccess = UserAccess::readOnly;
    details.ownerName = "ann";
    details.logicalSize = 100;
    details.freesIfDeletedBytes = 250;
    details.fileSystemTypeName = "ext4";
    details.flags.isSIPRestricted = true;
    in.details = &details;
    in.defaultAppName = QStringLiteral("Editor");
    rows = gridRows(in);
    // The day comes from the details' last opened date, 24 hours back, and not from the node's
    // access date 730 days back.
    EXPECT_EQ(row(rows, "Last opened")->value, QStringLiteral("yesterday \u00B7 Dormant"));
    EXPECT_EQ(row(rows, "Permissions")->value, QStringLiteral("-rw-r--r--"));
    EXPECT_EQ(row(rows, "Permissions")->caption, QStringLiteral("Read Only"));
    EXPECT_EQ(row(rows, "Owner")->value, QStringLiteral("ann"));
    // The logical size of 100 differs from the node's 250. Only the caption's presence is checked,
    // not its wording.
    EXPECT_TRUE(row(rows, "Size")->caption.has_value());
    EXPECT_EQ(row(rows, "Frees if deleted")->value, QStringLiteral("250 bytes on disk"));
    // The restriction flag in the details is enough; the node's own flag was never set.
    EXPECT_EQ(row(rows, "Protection")->value, QStringLiteral("System protection"));
    EXPECT_EQ(row(rows, "Opens with")->value, QStringLiteral("Editor"));
    EXPECT_EQ(row(rows, "Clones"), nullptr);

    // Folders count their files.
    DiskNode one = folder("/data/f");
    one.setFileCount(1);
    in = {};
    in.node = &one;
    EXPECT_EQ(row(gridRows(in), "Contains")->value, QStringLiteral("1 file"));
    // The inputs hold a pointer to the node, so the new count shows without setting them again.
    // Zero takes the plural.
    one.setFileCount(0);
    EXPECT_EQ(row(gridRows(in), "Contains")->value, QStringLiteral("0 files"));
}

TEST(QuickLookLargest, FiveLargestInStableOrder)
{
    DiskNode parent = folder("/f", 37);
    DiskNode::Children children;
    int index = 0;
    // Names follow the position, c0 to c6, so equal sizes can be told apart. The sizes add up to
    // the parent's 37.
    for (std::int64_t size : {1, 9, 5, 9, 3, 2, 8}) children.push_back(file("/f/c" + std::to_string(index++), size));
    parent.setChildren(children);
    const auto items = largestItems(parent);
    std::vector<std::int64_t> sizes;
    for (const DiskNode& item : items) sizes.push_back(item.size());
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{9, 9, 8, 5, 3}));
    // c1 and c3 both have size 9 and must keep their order among the children.
    EXPECT_EQ(items[0].path(), "/f/c1");
    EXPECT_EQ(items[1].path(), "/f/c3");
    EXPECT_TRUE(largestItems(folder("/empty")).empty());
    EXPECT_DOUBLE_EQ(shareOf(file("/f/h", 10), folder("/f", 20)), 0.5);
    // An empty parent gives 0 instead of a division by zero.
    EXPECT_EQ(shareOf(file("/f/h", 10), folder("/f", 0)), 0.0);
}

TEST(QuickLookBanner, Texts)
{
    const std::optional<std::string> home = "/home/me";
    EXPECT_EQ(bannerText(FileOpeningOutcome::failed("no handler"), home), QStringLiteral("Couldn't open it: no handler"));
    // An empty reason still gives a banner, ending after the colon and space.
    EXPECT_EQ(bannerText(FileOpeningOutcome::failed(""), home), QStringLiteral("Couldn't open it: "));
    EXPECT_EQ(bannerText(FileOpeningOutcome::opened(), home), std::nullopt);
    // Dereferences the result directly, so it relies on a revealed folder always producing a text.
    const auto revealed = [&](const char* path) {
        return *bannerText(FileOpeningOutcome::revealedNearestFolder(path), home);
    };
    // The colon before and the full stop after pin the whole path, so an unshortened one would not
    // match.
    EXPECT_TRUE(revealed("/home/me/Projects").contains(QStringLiteral(": ~/Projects. Scan again")));
    EXPECT_TRUE(revealed("/home/me").contains(QStringLiteral(": ~. Scan again")));
    EXPECT_TRUE(revealed("/home/me2/x").contains(QStringLiteral(": /home/me2/x. Scan again")));
    // Without a home from the user database the path stays whole.
    EXPECT_TRUE(bannerText(FileOpeningOutcome::revealedNearestFolder("/home/me/x"), std::nullopt)
                    ->contains(QStringLiteral(": /home/me/x. Scan again")));
}

}  // namespace
