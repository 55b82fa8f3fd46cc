// Name folding, search zones (classification and the tree-wide pass, in
// both folder layouts) and the named places of a query.

#include "platform/SearchPlaces.h"
#include "scan/tree/ListingFixture.h"
#include "scan/tree/ScanTree.h"
#include "search/SearchFolding.h"
#include "search/SearchZone.h"
#include "search/SearchZonePlaces.h"

#include <gtest/gtest.h>

namespace brackwyn {
namespace {

using platform::SearchPlaces::Layout;
using testing::Listing;

// The hex escapes are UTF-8 bytes. The table drives fold with whole names, and the lines after it
// hold foldedString and appendFolded to the same folded form, so a change that reaches only one of
// these entry points fails here.
TEST(NameFolding, FoldsNamesAndWordsToOneForm)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    // Names of plain ASCII, composed and decomposed letters and a broken byte sit side by side, so
    // input of each sort has to end in the same lowered, composed form. An empty name stays empty.
    const std::vector<Case> cases = {
        {"README.TXT", "readme.txt"},
        {"", ""},
        {"a-B_c 1.Zip", "a-b_c 1.zip"},
        {"\xC3\x84rger.PDF", "\xC3\xA4rger.pdf"},           // Ärger.PDF, composed
        {"A\xCC\x88", "\xC3\xA4"},                          // A + combining diaeresis -> ä
        {"\xC3\x84", "\xC3\xA4"},                           // Ä typed composed
        {"x\xFFY", "x\xEF\xBF\xBDy"},                        // invalid byte -> U+FFFD, rest lowered
        {"\xCE\xA3\xCE\xB9\xCF\x83", "\xCF\x83\xCE\xB9\xCF\x83"},  // Σισ -> σισ (no final-sigma rule needed)
        {"\xE2\x84\xAA", "k"},                              // Kelvin sign lowers to k
    };
    for (const auto& c : cases) EXPECT_EQ(NameFolding::fold(c.input), c.expected) << c.input;
    // Decomposed and composed spellings meet.
    EXPECT_EQ(NameFolding::fold("Cafe\xCC\x81"), NameFolding::fold("CAF\xC3\x89"));
    // A 0 byte survives both paths; the index relies on names having none.
    EXPECT_EQ(NameFolding::fold(std::string("A\0B", 3)), std::string("a\0b", 3));
    // One invalid byte turns into the three bytes of U+FFFD, so a folded name can be longer than
    // its input. A buffer sized by the input length would be too small.
    EXPECT_EQ(NameFolding::foldedString("\xFF"), "\xEF\xBF\xBD");

    // The vector starts with an 'x' to prove that appendFolded adds to the end and keeps what is
    // there. The two calls take it from "x" to "xabä" and then to "xabäcd".
    std::vector<std::uint8_t> out{'x'};
    NameFolding::appendFolded("AB\xC3\x84", out);
    NameFolding::appendFolded("Cd", out);
    // The literal is split before "cd" because c and d are hex digits: written in one piece, the
    // escape would run on and swallow them.
    EXPECT_EQ(std::string(out.begin(), out.end()), "xab\xC3\xA4" "cd");
}

TEST(SearchZone, RawValuesAndBonuses)
{
    // Zones are stored as bytes. 5 is the highest valid value and 6 yields nullopt, so a byte
    // outside the enumeration is never turned into a zone.
    EXPECT_EQ(searchZoneFromRaw(5), SearchZone::protectedSystem);
    EXPECT_EQ(searchZoneFromRaw(6), std::nullopt);
    // The bonuses rank equal matches by place. User content gets 80 and protected system folders
    // get -60, a spread of 140 points, while shared and system places stay neutral at 0.
    EXPECT_EQ(scoreBonus(SearchZone::userContent), 80);
    EXPECT_EQ(scoreBonus(SearchZone::userLibrary), 20);
    EXPECT_EQ(scoreBonus(SearchZone::applications), 10);
    EXPECT_EQ(scoreBonus(SearchZone::shared), 0);
    EXPECT_EQ(scoreBonus(SearchZone::system), 0);
    EXPECT_EQ(scoreBonus(SearchZone::protectedSystem), -60);
    // The bit is 1 shifted by the raw value: protectedSystem is 5, and 1 << 5 is 0x20. Renumbering
    // the zones would therefore change both the stored bytes and these masks.
    EXPECT_EQ(zoneBit(SearchZone::protectedSystem), 0x20);
}

TEST(SearchZone, ClassicLayoutRowsAndClassification)
{
    const auto rows = SearchZones::prefixRows(std::string("/Users/alice"), Layout::classicDesktop);
    // The size must hold before the rows are read by index below. With a home folder there are 16
    // rows and without one 12, so the last four, 12 to 15, are derived from the home folder. A new
    // system row shifts these indices.
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[0], (SearchZoneRow{"/Applications", SearchZone::applications}));
    EXPECT_EQ(rows[11], (SearchZoneRow{"/Library", SearchZone::system}));
    EXPECT_EQ(rows[12], (SearchZoneRow{"/Users/alice", SearchZone::userContent}));
    // This row lies below the home folder's Library but counts as user content. The longer prefix
    // has to win over the Library row, as the "/Mobile Documents/x" case further down shows.
    EXPECT_EQ(rows[14], (SearchZoneRow{"/Users/alice/Library/Mobile Documents", SearchZone::userContent}));
    EXPECT_EQ(SearchZones::prefixRows(std::nullopt, Layout::classicDesktop).size(), 12u);

    const std::optional<std::string> home = "/Users/alice";
    struct Case {
        std::string path;
        std::optional<std::string> home;
        SearchZone zone;
    };
    // The cases come in pairs around a boundary. "/usr" is protected but "/usrx" is not, so a
    // prefix matches whole path components only. "/usr/local" is carved out of "/usr". A dot
    // folder makes a path userLibrary only directly below the home folder: ".npm/x" is,
    // "Documents/.git" is not. Without a home folder, "/Users/alice/Documents" is merely shared.
    const std::vector<Case> cases = {
        {"/usr", home, SearchZone::protectedSystem},
        {"/usrx", home, SearchZone::shared},
        {"/usr/local/bin/tool", home, SearchZone::shared},
        {"/Library/Caches", home, SearchZone::system},
        {"/Applications/Tool.app", home, SearchZone::applications},
        {"/Users/alice", home, SearchZone::userContent},
        {"/Users/alice/.config", home, SearchZone::userLibrary},
        {"/Users/alice/.npm/x", home, SearchZone::userLibrary},
        {"/Users/alice/Documents/.git", home, SearchZone::userContent},
        {"/Users/alice/Applications/x", home, SearchZone::applications},
        {"/Users/alice/Library/Caches/x", home, SearchZone::userLibrary},
        {"/Users/alice/Library/Mobile Documents/x", home, SearchZone::userContent},
        {"/Users/bob/x", home, SearchZone::shared},
        {"/", home, SearchZone::shared},
        {"/Users/alice/Documents", std::nullopt, SearchZone::shared},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchZones::classify(c.path, c.home, Layout::classicDesktop), c.zone) << c.path;
}

TEST(SearchZone, LinuxLayoutClassification)
{
    const std::optional<std::string> home = "/home/ann";
    struct Case {
        std::string path;
        SearchZone zone;
    };
    // Nested exceptions matter most here. "/var" is system, but the flatpak app folder inside it
    // is applications. ".local" is a hidden folder of the home folder and so userLibrary, yet
    // "share/flatpak/app" below it is applications again. "/lib64" is listed while "/libfoo" must
    // not match "/lib". Another user's home folder and "/root" are shared.
    const std::vector<Case> cases = {
        {"/usr/bin/ls", SearchZone::protectedSystem},
        {"/usr/local/bin/tool", SearchZone::shared},
        {"/lib64/ld.so", SearchZone::protectedSystem},
        {"/libfoo", SearchZone::shared},
        {"/etc/fstab", SearchZone::protectedSystem},
        {"/proc/1", SearchZone::protectedSystem},
        {"/var/log/syslog", SearchZone::system},
        {"/var/lib/flatpak/app/org.x.App", SearchZone::applications},
        {"/opt/tool", SearchZone::shared},
        {"/tmp/x", SearchZone::shared},
        {"/media/usb", SearchZone::shared},
        {"/home/ann/Documents/a.txt", SearchZone::userContent},
        {"/home/ann/.config/app.conf", SearchZone::userLibrary},
        {"/home/ann/.cache", SearchZone::userLibrary},
        {"/home/ann/.local/share/flatpak/app/org.x.App", SearchZone::applications},
        {"/home/ann/Applications/tool.AppImage", SearchZone::applications},
        {"/home/bob/x", SearchZone::shared},
        {"/root/x", SearchZone::shared},
    };
    for (const auto& c : cases) EXPECT_EQ(SearchZones::classify(c.path, home, Layout::linuxDesktop), c.zone) << c.path;
}

// "/" with a home folder and system folders of both layouts.
ScanTree rootTree()
{
    // The tree is built from the top down: at looks up a folder by its path, so each listing has
    // to follow the one that created its parent.
    ScanTree tree;
    Listing().dir("usr").dir("home").dir("var").dir("opt").dir("Users").dir("Library").dir("Applications").into(
        tree, rootID);
    using testing::at;
    Listing().dir("local").dir("bin").into(tree, at(tree, "usr"));
    Listing().file("tool", 1).into(tree, at(tree, "usr/local"));
    Listing().file("ls", 1).into(tree, at(tree, "usr/bin"));
    Listing().dir("ann").into(tree, at(tree, "home"));
    // The direct children of the home folder mix hidden folders, a hidden file and visible
    // folders, because the dot rule applies at exactly this level.
    Listing().dir(".cache").dir("Documents").dir("Applications").dir(".local").file(".bashrc", 1).into(
        tree, at(tree, "home/ann"));
    Listing().file("blob", 1).into(tree, at(tree, "home/ann/.cache"));
    // A hidden folder one level too deep for the dot rule, which must keep the zone of Documents.
    Listing().dir(".git").into(tree, at(tree, "home/ann/Documents"));
    Listing().dir("share").into(tree, at(tree, "home/ann/.local"));
    Listing().dir("flatpak").into(tree, at(tree, "home/ann/.local/share"));
    Listing().dir("app").into(tree, at(tree, "home/ann/.local/share/flatpak"));
    Listing().dir("org.x.App").into(tree, at(tree, "home/ann/.local/share/flatpak/app"));
    Listing().dir("lib").into(tree, at(tree, "var"));
    Listing().dir("flatpak").into(tree, at(tree, "var/lib"));
    Listing().dir("app").into(tree, at(tree, "var/lib/flatpak"));
    Listing().dir("alice").dir("Shared").into(tree, at(tree, "Users"));
    Listing().dir(".cache").dir("Library").dir("Documents").into(tree, at(tree, "Users/alice"));
    Listing().file("x", 1).into(tree, at(tree, "Users/alice/.cache"));
    Listing().dir("Caches").dir("Mobile Documents").into(tree, at(tree, "Users/alice/Library"));
    Listing().file("y", 1).into(tree, at(tree, "Users/alice/Library/Mobile Documents"));
    return tree;
}

// The tree pass gives a zone to every node in one go, while classify works from a single path.
// Both have to agree on every node, or search results would change with the way a zone was
// obtained.
TEST(SearchZone, TreePassEqualsClassifyingEveryPath)
{
    const ScanTree tree = rootTree();
    // Two layouts times three home values make six runs. Some pair a layout with the home folder
    // of the other one, and two have no home folder at all.
    for (const auto layout : {Layout::linuxDesktop, Layout::classicDesktop}) {
        for (const auto& home :
             {std::optional<std::string>("/home/ann"), std::optional<std::string>("/Users/alice"),
              std::optional<std::string>()}) {
            const auto zones = SearchZones::zones(tree, "/", home, layout);
            // The result holds one byte per node and is indexed by node identifier, so its length
            // must match before the loop reads it.
            ASSERT_EQ(zones.size(), static_cast<std::size_t>(tree.nodeCount()));
            for (NodeID id = 0; id < tree.nodeCount(); ++id) {
                // The path can be dereferenced for every identifier because nothing was removed
                // from this tree.
                const std::string path = *tree.path(id, "/");
                EXPECT_EQ(zones[id], static_cast<std::uint8_t>(SearchZones::classify(path, home, layout)))
                    << path << " home " << home.value_or("-");
            }
        }
    }
    using testing::at;
    // Agreement alone would also hold if both ways were wrong in the same manner, so some zones
    // are spelled out as well.
    const auto linux = SearchZones::zones(tree, "/", std::string("/home/ann"), Layout::linuxDesktop);
    EXPECT_EQ(linux[rootID], static_cast<std::uint8_t>(SearchZone::shared));
    // "usr/local" replaces the protected zone that comes down from "usr", and the tool inherits
    // the replacement. "usr/bin/ls" has no such exception on its way and stays protected.
    EXPECT_EQ(linux[at(tree, "usr/local/tool")], static_cast<std::uint8_t>(SearchZone::shared));
    EXPECT_EQ(linux[at(tree, "usr/bin/ls")], static_cast<std::uint8_t>(SearchZone::protectedSystem));
    EXPECT_EQ(linux[at(tree, "home/ann/.cache/blob")], static_cast<std::uint8_t>(SearchZone::userLibrary));
    EXPECT_EQ(linux[at(tree, "home/ann/.bashrc")], static_cast<std::uint8_t>(SearchZone::userLibrary));
    EXPECT_EQ(linux[at(tree, "home/ann/Documents/.git")], static_cast<std::uint8_t>(SearchZone::userContent));
    // The zone changes twice on the way down: userContent at "ann", userLibrary at ".local",
    // applications at "flatpak/app". The app folder below inherits the last one, while
    // ".local/share" still has the second.
    EXPECT_EQ(linux[at(tree, "home/ann/.local/share/flatpak/app/org.x.App")],
              static_cast<std::uint8_t>(SearchZone::applications));
    EXPECT_EQ(linux[at(tree, "home/ann/.local/share")], static_cast<std::uint8_t>(SearchZone::userLibrary));

    const auto classic = SearchZones::zones(tree, "/", std::string("/Users/alice"), Layout::classicDesktop);
    EXPECT_EQ(classic[at(tree, "Users/alice/.cache/x")], static_cast<std::uint8_t>(SearchZone::userLibrary));
    EXPECT_EQ(classic[at(tree, "Users/alice/Library/Caches")], static_cast<std::uint8_t>(SearchZone::userLibrary));
    // The file has no rule of its own. It takes the zone of "Mobile Documents", which overrides
    // that of the Library folder around it.
    EXPECT_EQ(classic[at(tree, "Users/alice/Library/Mobile Documents/y")],
              static_cast<std::uint8_t>(SearchZone::userContent));
    // "Shared" is a sibling of the home folder, so nothing from the home rows reaches it.
    EXPECT_EQ(classic[at(tree, "Users/Shared")], static_cast<std::uint8_t>(SearchZone::shared));
    EXPECT_EQ(classic[at(tree, "Library")], static_cast<std::uint8_t>(SearchZone::system));
}

TEST(SearchZone, TreeRootedAtAProjectFolderTakesTheRootZone)
{
    ScanTree tree;
    // The names are picked to tempt the rules: ".git" and "Library" have a meaning directly below
    // a home folder, but here they lie one level deeper.
    Listing().dir(".git").dir("src").dir("Library").file("README.md", 1).into(tree, rootID);
    Listing().file("HEAD", 1).into(tree, testing::at(tree, ".git"));
    const struct {
        Layout layout;
        std::string home;
    } cases[] = {{Layout::classicDesktop, "/Users/alice"}, {Layout::linuxDesktop, "/home/ann"}};
    for (const auto& c : cases) {
        // The full path decides, not the name within the tree. "Library" becomes
        // "/Users/alice/Projects/Library", which is not below "/Users/alice/Library", so the whole
        // tree keeps the root's userContent.
        const std::string root = c.home + "/Projects";
        const auto zones = SearchZones::zones(tree, root, c.home, c.layout);
        for (NodeID id = 0; id < tree.nodeCount(); ++id)
            EXPECT_EQ(zones[id], static_cast<std::uint8_t>(SearchZone::userContent)) << *tree.path(id, root);
    }
    // A project folder inside a hidden folder of the home folder.
    const auto hidden = SearchZones::zones(tree, "/home/ann/.work/p", std::string("/home/ann"), Layout::linuxDesktop);
    // ".work" is a direct hidden child of the home folder, so the root "/home/ann/.work/p" already
    // starts as userLibrary and its visible children inherit that.
    EXPECT_EQ(hidden[rootID], static_cast<std::uint8_t>(SearchZone::userLibrary));
    EXPECT_EQ(hidden[testing::at(tree, "src")], static_cast<std::uint8_t>(SearchZone::userLibrary));
    // The home folder itself scanned: its hidden children are the library.
    const auto homeTree = SearchZones::zones(tree, "/home/ann", std::string("/home/ann"), Layout::linuxDesktop);
    // With the home folder as root, ".git" is now a direct hidden child. The file HEAD has a plain
    // name and gets userLibrary only from its parent.
    EXPECT_EQ(homeTree[testing::at(tree, ".git/HEAD")], static_cast<std::uint8_t>(SearchZone::userLibrary));
    EXPECT_EQ(homeTree[testing::at(tree, "src")], static_cast<std::uint8_t>(SearchZone::userContent));
}

TEST(SearchZone, DamagedParentChainEndsInTheRootZone)
{
    ScanTreeColumns c;
    // Node 1 and 2 point at each other: a cycle that never reaches the root.
    c.rawSize = {0, 0, 0};
    // Following parents from node 1 leads to 2 and back to 1. A pass that climbs until it meets
    // the root would never end.
    c.parent = {-1, 2, 1};
    // No child links either, so a walk down from the root does not meet nodes 1 and 2.
    c.firstChild = {-1, -1, -1};
    c.nextSibling = {-1, -1, -1};
    c.type = {0, 0, 0};
    c.flags = {0, 0, 0};
    c.kind = {0, 0, 0};
    c.modified = {0, 0, 0};
    c.accessed = {0, 0, 0};
    // There is one offset more than there are nodes, and each name runs from its offset to the
    // next: the root is empty (0 to 0), node 1 is "a" (0 to 1) and node 2 is "b" (1 to 2).
    c.nameOffset = {0, 0, 1, 2};
    c.nameBytes = {'a', 'b'};
    const ScanTree tree(std::move(c));
    // "/usr" is chosen as the root because its zone is protectedSystem. Had it been shared, nodes
    // left at a default could not be told from nodes that took the root's zone.
    const auto zones = SearchZones::zones(tree, "/usr", std::nullopt, Layout::linuxDesktop);
    EXPECT_EQ(zones, (std::vector<std::uint8_t>(3, static_cast<std::uint8_t>(SearchZone::protectedSystem))));
}

TEST(SearchPlaces, UserFoldersFromUserDirsElseDefaults)
{
    const std::string text =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        "XDG_DOWNLOAD_DIR=\"/data/downloads/\"\n"
        "XDG_MUSIC_DIR=\"$HOME\"\n"
        "XDG_VIDEOS_DIR=\"relative/not/allowed\"\n"
        "garbage line\n";
    // The keys lose their "XDG_" and "_DIR" parts, $HOME is replaced by the given home folder and
    // a trailing slash is dropped. A relative path and a line that does not parse are skipped
    // without spoiling the others.
    const auto parsed = platform::SearchPlaces::parseUserDirs(text, "/home/ann");
    EXPECT_EQ(parsed.at("DESKTOP"), "/home/ann/Schreibtisch");
    EXPECT_EQ(parsed.at("DOWNLOAD"), "/data/downloads");
    EXPECT_EQ(parsed.at("MUSIC"), "/home/ann");
    EXPECT_FALSE(parsed.contains("VIDEOS"));

    // The same text now goes through the lookup by place: entries that parsed win, and other
    // places fall back to default folders below the home folder.
    const SearchPlaceFolders places = SearchPlaceFolders::below("/home/ann", text);
    using V = std::vector<std::string>;
    EXPECT_EQ(places.folders(SearchLocation::home), V{"/home/ann"});
    EXPECT_EQ(places.folders(SearchLocation::desktop), V{"/home/ann/Schreibtisch"});
    EXPECT_EQ(places.folders(SearchLocation::downloads), V{"/data/downloads"});
    EXPECT_EQ(places.folders(SearchLocation::documents), V{"/home/ann/Documents"});
    // The videos line was rejected as relative, so the default "Videos" folder is used, just as
    // for "Documents", which the text does not mention.
    EXPECT_EQ(places.folders(SearchLocation::movies), V{"/home/ann/Videos"});
    EXPECT_EQ(places.folders(SearchLocation::pictures), V{"/home/ann/Pictures"});
    EXPECT_EQ(places.folders(SearchLocation::library), V{"/home/ann/.local/share"});
    EXPECT_EQ(places.folders(SearchLocation::trash), V{"/home/ann/.local/share/Trash/files"});
    // A place without a folder on this platform gives an empty list, not a made-up path.
    EXPECT_TRUE(places.folders(SearchLocation::iCloud).empty());
    EXPECT_EQ(places.folders(SearchLocation::applications).size(), 3u);
    // thisMac is no single folder, so the scope lookup returns nullopt. The scopes below resolve
    // to the same folders as the matching locations above.
    EXPECT_EQ(places.folder(FinderSearchScope::thisMac), std::nullopt);
    EXPECT_EQ(places.folder(FinderSearchScope::desktop), "/home/ann/Schreibtisch");
    EXPECT_EQ(places.folder(FinderSearchScope::home), "/home/ann");
}

}  // namespace
}  // namespace brackwyn
