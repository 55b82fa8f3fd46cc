/*
 * Checks the value that describes an installed application: where it came from, whether it may be
 * removed and with what wording, how it sorts before and after measuring, and how it turns into a
 * disk node. The app() helper builds each value from one fixed path, identifier, version and
 * modification date, so a test states just the arguments it is about. Later states, such as a
 * measured size, are reached by writing to the value's fields, and the derived answers are then
 * asked for again. The last test changes one field at a time to show that equality and hash take
 * it into account.
 */
#include "model/InstalledApp.h"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

using namespace brackwyn;
using namespace std::chrono_literals;

namespace {

using Protection = InstalledApp::Protection;
using Source = InstalledApp::Source;

// Lies 5000 seconds after the default Date{}, so a date left at its default can't pass for this
// one.
const Date kModified = Date{} + 5000s;

// Leaving isMacOSApp empty lets the constructor derive the flag from the protection; passing true
// or false overrides that. The parameters are in a different order from the constructor's, with
// protection first here and last there.
InstalledApp app(Protection protection, std::optional<bool> isMacOSApp = std::nullopt, bool isAppStore = false,
                 bool needsAdmin = false, std::string name = "Mail Helper")
{
    // The three empty optionals leave size, file count and last-opened date unset, which is the
    // unmeasured, never opened state the later tests start from. The path's file name keeps its
    // ".app" ending while the display name has none, so the two can be told apart.
    return InstalledApp("/opt/Mail Helper.app", std::move(name), std::string("org.example.mail"), std::string("1.2"),
                        std::nullopt, std::nullopt, std::nullopt, kModified, isAppStore, isMacOSApp, needsAdmin,
                        protection);
}

}  // namespace

TEST(InstalledApp, SourceAndSystemFlag)
{
    // No flag is passed here, so the result comes from the protection: system gives true, none
    // gives false.
    EXPECT_TRUE(app(Protection::system).isMacOSApp);
    EXPECT_EQ(app(Protection::system).source(), Source::macOS);
    EXPECT_FALSE(app(Protection::none).isMacOSApp);
    // An explicit false wins over the system protection.
    EXPECT_FALSE(app(Protection::system, false).isMacOSApp);
    // The source follows the two flags and not the protection: with isMacOSApp false, even a
    // system-protected app counts as a store app or as other.
    EXPECT_EQ(app(Protection::system, false, true).source(), Source::appStore);
    EXPECT_EQ(app(Protection::system, false, false).source(), Source::other);
    EXPECT_EQ(app(Protection::none, true, true).source(), Source::macOS);  // the system wins over the store
    // The shown names differ from the enumerator names: Source::macOS reads "Linux" and
    // Source::appStore reads "Flatpak". Changing one side does not change the other.
    EXPECT_EQ(app(Protection::none, true).sourceName(), "Linux");
    EXPECT_EQ(app(Protection::none, false, true).sourceName(), "Flatpak");
    EXPECT_EQ(app(Protection::none).sourceName(), "Other");
    // Each listed source must survive the trip to its raw value and back.
    for (const Source source : InstalledApp::allSources)
        EXPECT_EQ(InstalledApp::sourceFromRaw(InstalledApp::rawValue(source)), source);
    // The enumerator's name is not accepted as a raw value, and neither is empty text; both give
    // an empty optional instead of falling back to Source::other.
    EXPECT_FALSE(InstalledApp::sourceFromRaw("other"));
    EXPECT_FALSE(InstalledApp::sourceFromRaw(""));
}

TEST(InstalledApp, ProtectionTexts)
{
    // Expected answers for one pair of protection and needsAdmin. An empty reason or notice means
    // that there must be no text at all, which is not the same as an empty string.
    struct Row {
        Protection protection;
        bool needsAdmin;
        bool canUninstall, canDeleteImmediately;
        std::optional<std::string> reason, notice;
    };
    const std::string allUsers =
        "\u201CMail Helper\u201D was installed for all users, so only an administrator can remove it.";
    const std::string system = "\u201CMail Helper\u201D is part of the system and can't be removed.";
    const std::string location = "\u201CMail Helper\u201D is in a protected location and can't be removed from Brackwyn.";
    const std::string self = "Brackwyn can't uninstall itself. Quit it and remove it the way it was installed.";
    // The order of precedence shows in the two system rows: needsAdmin changes nothing there, and
    // the system wording is kept. The administrator wording appears where the protection is none
    // and needsAdmin is true.
    const std::vector<Row> rows = {
        {Protection::none, false, true, true, std::nullopt, std::nullopt},
        // Refused before it is chosen, with its reason, as the system's are.
        {Protection::none, true, false, false, allUsers, allUsers},
        {Protection::system, false, false, false, system, system},
        {Protection::system, true, false, false, system, system},
        {Protection::protectedLocation, true, false, false, location, location},
        {Protection::thisApp, false, false, false, self, self},
    };
    for (const Row& row : rows) {
        const InstalledApp value = app(row.protection, std::nullopt, false, row.needsAdmin);
        SCOPED_TRACE(static_cast<int>(row.protection));
        EXPECT_EQ(value.canUninstall(), row.canUninstall);
        EXPECT_EQ(value.canDeleteImmediately(), row.canDeleteImmediately);
        EXPECT_EQ(value.removalBlockReason(), row.reason);
        EXPECT_EQ(value.protectionNotice(), row.notice);
    }
    // The refusal of this program names no app; the others name the display
    // name exactly as given, words of another system included.
    EXPECT_EQ(app(Protection::thisApp, std::nullopt, false, false, "Other Name").removalBlockReason(), self);
    // The expected text is written out because the shared strings above contain the helper's
    // default name.
    EXPECT_EQ(app(Protection::system, std::nullopt, false, false, "Finder for Mac").removalBlockReason(),
              "\u201CFinder for Mac\u201D is part of the system and can't be removed.");
}

TEST(InstalledApp, MeasuringAndSortKeys)
{
    InstalledApp value = app(Protection::none);
    EXPECT_FALSE(value.isMeasured());
    // Minus one sorts an unmeasured app below a measured one of zero bytes, so the two stay
    // distinguishable in a list ordered by size.
    EXPECT_EQ(value.sortableSize(), -1);
    EXPECT_EQ(value.sortableLastOpened(), distantPast);
    EXPECT_LT(value.sortableLastOpened(), Date{} - 24h * 365 * 200);
    // A size of zero still counts as measured: what matters is that the optional holds a value,
    // not what the value is.
    value.size = 0;
    value.lastOpened = kModified + 1s;
    EXPECT_TRUE(value.isMeasured());
    EXPECT_EQ(value.sortableSize(), 0);
    EXPECT_EQ(value.sortableLastOpened(), kModified + 1s);
}

TEST(InstalledApp, AsDiskNode)
{
    InstalledApp value = app(Protection::system);
    // The node is a snapshot taken from the current fields, which is why it is requested again
    // after the edits below.
    DiskNode node = value.asDiskNode();
    EXPECT_EQ(node.id(), "/opt/Mail Helper.app");
    EXPECT_EQ(node.path(), "/opt/Mail Helper.app");
    EXPECT_EQ(node.name(), "Mail Helper.app");  // the file name, not the display name
    // A missing size becomes zero in the node and is still reported as known, whereas a missing
    // file count stays empty.
    EXPECT_EQ(node.size(), 0);
    EXPECT_TRUE(node.sizeIsKnown());
    EXPECT_EQ(node.category(), StorageCategory::apps);
    EXPECT_TRUE(node.isDirectory());
    EXPECT_EQ(node.modifiedDate(), kModified);
    EXPECT_EQ(node.accessedDate(), kModified);  // never opened
    EXPECT_FALSE(node.isSafeToDelete());
    EXPECT_TRUE(node.isSIPProtected());
    EXPECT_FALSE(node.fileCount());
    EXPECT_FALSE(node.hasChildren());
    EXPECT_TRUE(node.isApplicationBundle());

    value.size = 4096;
    value.fileCount = 12;
    value.lastOpened = kModified + 60s;
    // Only the flag is cleared and the protection remains system, so the node's SIP answer is
    // shown to follow isMacOSApp.
    value.isMacOSApp = false;
    node = value.asDiskNode();
    EXPECT_EQ(node.size(), 4096);
    EXPECT_EQ(node.fileCount(), 12);
    EXPECT_EQ(node.accessedDate(), kModified + 60s);
    EXPECT_FALSE(node.isSIPProtected());

    // An app that lies as one file is a file node; the flag is part of the value.
    InstalledApp file = value;
    // The helper never passes isFolder; the constructor leaves it true, as the directory check
    // above shows.
    file.isFolder = false;
    EXPECT_FALSE(file.asDiskNode().isDirectory());
    EXPECT_NE(file, value);
    EXPECT_NE(file.hashValue(), value.hashValue());
}

TEST(InstalledApp, EqualityAndHash)
{
    const InstalledApp base = app(Protection::none);
    std::vector<InstalledApp> variants;
    // Each edit works on a fresh copy of base, so a variant differs from it in exactly one field.
    auto variant = [&](auto edit) {
        InstalledApp copy = base;
        edit(copy);
        variants.push_back(copy);
    };
    variant([](InstalledApp& a) { a.path = "/opt/Other.app"; });
    variant([](InstalledApp& a) { a.name = "Other"; });
    variant([](InstalledApp& a) { a.bundleIdentifier.reset(); });
    // An empty identifier and a missing one are different values; the set below would come out one
    // short if they were treated alike.
    variant([](InstalledApp& a) { a.bundleIdentifier = ""; });
    variant([](InstalledApp& a) { a.version.reset(); });
    // Zero differs from not measured in the same way, for the size and for the file count.
    variant([](InstalledApp& a) { a.size = 0; });
    variant([](InstalledApp& a) { a.fileCount = 0; });
    // This equals the date a never opened app's node falls back to, yet the app values must still
    // differ.
    variant([](InstalledApp& a) { a.lastOpened = kModified; });
    variant([](InstalledApp& a) { a.modifiedDate = kModified + 1s; });
    variant([](InstalledApp& a) { a.isAppStore = true; });
    variant([](InstalledApp& a) { a.isMacOSApp = true; });
    variant([](InstalledApp& a) { a.needsAdmin = true; });
    variant([](InstalledApp& a) { a.protection = Protection::thisApp; });
    std::unordered_set<InstalledApp> set{base};
    for (const InstalledApp& v : variants) {
        EXPECT_NE(v, base);
        set.insert(v);
    }
    // The 13 variants and base make 14 entries, which also proves that the variants differ from
    // one another and not just from base.
    EXPECT_EQ(set.size(), variants.size() + 1);
    EXPECT_EQ(base, app(Protection::none));
    EXPECT_EQ(base.hashValue(), app(Protection::none).hashValue());
    // The identity is the path alone, so variants that keep the path share an id although they are
    // unequal.
    EXPECT_EQ(base.id(), base.path);
}
