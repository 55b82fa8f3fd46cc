/*
 * Checks how LiveAgentDataSource::ownerApp finds the application that a path belongs to. The tests
 * pick the places of one desktop layout and a fixed set of applications, then compare the owner
 * returned with the one expected. That set answers through the same callbacks as the live lookup,
 * so the path rules can be tested without anything installed, and it records the identifiers it is
 * asked to find. The cases cover folders named by identifier, folders matched by display name, and
 * paths that belong to nobody.
 */
#include "assistant/facts/LiveAgentDataSource.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace brackwyn {
namespace {

namespace ItemPlaces = platform::ItemPlaces;

// A fixed set of applications, counting what it is asked.
struct Applications {
    std::map<std::string, std::string> installed;  // identifier -> where
    std::map<std::string, std::string> names;      // where -> display name
    std::set<std::string> running;
    std::vector<std::string> runningNames;
    // Mutable because lookup() is const and its callback still has to write here; entries keep the
    // order of the calls.
    mutable std::vector<std::string> looked;

    // The callbacks hold a pointer to this object, so the lookup must not outlive it. A display
    // name takes two steps: identifier to place, then place to name.
    OwnerAppLookup lookup() const
    {
        OwnerAppLookup l;
        l.isRunning = [this](const std::string& id) { return running.contains(id); };
        l.runningAppNames = [this] { return runningNames; };
        l.applicationPath = [this](const std::string& id) -> std::optional<std::string> {
            // Recorded before the search, so identifiers with no application are kept as well.
            looked.push_back(id);
            const auto it = installed.find(id);
            if (it == installed.end()) return std::nullopt;
            return it->second;
        };
        l.displayName = [this](const std::string& path) -> std::optional<std::string> {
            const auto it = names.find(path);
            if (it == names.end()) return std::nullopt;
            return it->second;
        };
        return l;
    }
};

// One installed application that runs, found at `where` and shown as
// `shown`, beside a running application known only by name.
Applications oneApplication(const std::string& id, const std::string& where, const std::string& shown,
                            const std::string& runningName)
{
    Applications apps;
    apps.installed = {{id, where}};
    apps.names = {{where, shown}};
    apps.running = {id};
    apps.runningNames = {runningName};
    return apps;
}

std::optional<OwnerApp> owner(const std::string& path, const Applications& apps, const ItemPlaces::Places& places,
                              const ItemDetails* details = nullptr)
{
    return LiveAgentDataSource::ownerApp(path, details, apps.lookup(), places);
}

// No expected value means no owner at all, which differs from an OwnerApp whose fields are partly
// empty.
struct OwnerCase {
    std::string path;
    std::optional<OwnerApp> expected;
};

void expectOwners(const std::vector<OwnerCase>& cases, const Applications& apps, const ItemPlaces::Places& places)
{
    for (const OwnerCase& c : cases) EXPECT_EQ(owner(c.path, apps, places), c.expected) << c.path;
}

TEST(OwnerApp, AnApplicationIsItsOwnOwner)
{
    Applications apps;
    apps.running = {"org.example.PhotoTool"};
    ItemDetails details;
    details.name = "Photo Tool.app";
    details.appBundleID = "org.example.PhotoTool";
    const auto places = ItemPlaces::places(ItemPlaces::Layout::linuxDesktop, "/home/ann", "", "/home/ann/.local/share");
    // The identifier and name come from the details, with the .app ending cut off; apps lists
    // nothing as installed, yet the last flag is true.
    EXPECT_EQ(owner("/opt/PhotoTool", apps, places, &details),
              (OwnerApp{"org.example.PhotoTool", "Photo Tool", true, true}));
    // Without details an application root has no owner of its own.
    EXPECT_EQ(owner("/opt/PhotoTool", apps, places), std::nullopt);
}

TEST(OwnerApp, TheRowsAsFirstWritten)
{
    const auto places = ItemPlaces::places(ItemPlaces::Layout::classicDesktop, "/Users/ann", "", "");
    const Applications apps =
        oneApplication("com.example.editor", "/Applications/Editor.app", "Editor.app", "Photo TOOL");

    const OwnerApp editor{"com.example.editor", "Editor", true, true};
    // File endings such as .plist are dropped before the identifier is looked up. A group
    // container loses a ten-character prefix of capitals and digits, but keeps one with small
    // letters or the word group, and its running state stays unknown. Two parts between dots are
    // too few for an identifier, while the three of 1.2.3 are enough: Editor.Pro therefore serves
    // as a name in Application Support and as nothing in Preferences.
    expectOwners(
        {
             {"/Users/ann/Library/Preferences/com.example.editor.plist", editor},
             {"/Users/ann/Library/Saved Application State/com.example.editor.savedState", editor},
             {"/Users/ann/Library/HTTPStorages/com.example.editor.binarycookies", editor},
             {"/Users/ann/Library/Containers/com.example.editor/Data/Library/Caches/x", editor},
             {"/Users/ann/Library/Group Containers/AB12CD34EF.com.example.shared",
              OwnerApp{"com.example.shared", std::nullopt, std::nullopt, false}},
             {"/Users/ann/Library/Group Containers/Ab12Cd34Ef.com.example.shared",
              OwnerApp{"Ab12Cd34Ef.com.example.shared", std::nullopt, std::nullopt, false}},
             {"/Users/ann/Library/Group Containers/group.com.example.shared",
              OwnerApp{"group.com.example.shared", std::nullopt, std::nullopt, false}},
             {"/Users/ann/Library/Application Support/Photo Tool",
              OwnerApp{std::nullopt, "Photo Tool", std::nullopt, true}},
             {"/Users/ann/Library/Application Support/Editor.Pro",
              OwnerApp{std::nullopt, "Editor.Pro", std::nullopt, false}},
             {"/Users/ann/Library/Preferences/Editor.Pro", std::nullopt},
             {"/Users/ann/Library/Caches", std::nullopt},
             {"/Users/ann/Library/Mail/x", std::nullopt},
             {"/Library/Caches/com.example.editor", std::nullopt},
             {"/Users/ann/Library/Logs/1.2.3", OwnerApp{"1.2.3", std::nullopt, false, false}},
             {"/Users/ann/Library/Group Containers/1.2.3", OwnerApp{"1.2.3", std::nullopt, std::nullopt, false}},
        },
        apps, places);
}

TEST(OwnerApp, ThisSystemsRows)
{
    const auto places = ItemPlaces::places(ItemPlaces::Layout::linuxDesktop, "/home/ann", "", "/home/ann/.local/share");
    const Applications apps = oneApplication("org.gnome.Maps", "/var/lib/flatpak/app/org.gnome.Maps", "Maps", "Firefox");
    const OwnerApp maps{"org.gnome.Maps", "Maps", true, true};
    // The component right below a place decides, so cache/tiles changes nothing. The folder
    // firefox matches the running Firefox without regard to case and keeps its own spelling. A
    // plain name is enough in .cache and .local/share, but kwinrc in .config and tool in .var/app
    // get no owner. An identifier that is not installed is still reported, with running false. The
    // annabel row makes sure that the home folder is compared by whole components.
    expectOwners(
        {
             {"/home/ann/.var/app/org.gnome.Maps/cache/tiles", maps},
             {"/home/ann/.cache/org.gnome.Maps", maps},
             {"/home/ann/.local/share/org.gnome.Maps/x", maps},
             {"/home/ann/.local/state/org.gnome.Maps", maps},
             {"/home/ann/.config/org.gnome.Maps/settings", maps},
             {"/home/ann/.cache/firefox/profile", OwnerApp{std::nullopt, "firefox", std::nullopt, true}},
             {"/home/ann/.local/share/fonts", OwnerApp{std::nullopt, "fonts", std::nullopt, false}},
             {"/home/ann/.config/kwinrc", std::nullopt},
             {"/home/ann/.var/app/tool", std::nullopt},
             {"/home/ann/.cache/org.example.Gone", OwnerApp{"org.example.Gone", std::nullopt, false, false}},
             // The Trash belongs to no application.
             {"/home/ann/.local/share/Trash/files/org.gnome.Maps", std::nullopt},
             {"/home/ann/.local/share", std::nullopt},
             {"/home/ann/Documents/org.gnome.Maps", std::nullopt},
             {"/home/annabel/.cache/org.gnome.Maps", std::nullopt},
        },
        apps, places);
}

TEST(OwnerApp, AnIdentifierFromAFolderNameIsOnlyLookedUpAsAName)
{
    const auto places = ItemPlaces::places(ItemPlaces::Layout::linuxDesktop, "/home/ann", "", "/home/ann/.local/share");
    Applications apps;
    // Whatever the folder is called, the lookup gets the entry's name as it
    // stands: one component, never a path or a command.
    EXPECT_EQ(owner("/home/ann/.cache/a.b.c;rm -rf ~", apps, places),
              (OwnerApp{std::nullopt, "a.b.c;rm -rf ~", std::nullopt, false}));
    // The results of these two calls are ignored; they only fill apps.looked.
    owner("/home/ann/.config/$(x).y.z/q", apps, places);
    owner("/home/ann/.config/..a.b.c/q", apps, places);
    // The entry with spaces and a semicolon is absent: it was taken as a display name and not
    // looked up. The other two pass as identifiers and arrive without the q below them.
    EXPECT_EQ(apps.looked, (std::vector<std::string>{"$(x).y.z", "..a.b.c"}));

    // The live lookup refuses anything that is not a plain file name.
    const OwnerAppLookup live = OwnerAppLookup::live();
    EXPECT_EQ(live.applicationPath("../../etc"), std::nullopt);
    EXPECT_EQ(live.applicationPath("a/b.c.d"), std::nullopt);
    EXPECT_EQ(live.applicationPath(".."), std::nullopt);
}

}  // namespace
}  // namespace brackwyn
