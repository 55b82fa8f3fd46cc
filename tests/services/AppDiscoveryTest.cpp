// Finding applications: the walk of the standard folders on real
// temporary trees, both tables of the index filter, and the index of
// desktop entries mapped to roots.

#include "services/AppDiscovery.h"
#include "support/AppFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace brackwyn {
namespace {

using platform::SearchPlaces::Layout;
using testing::AppFixture;
using Paths = std::vector<std::string>;

// Answers no whenever the walk asks whether to stop, so a walk given it runs to its end.
const platform::IsCancelled notCancelled = [] { return false; };

TEST(StandardLocationsDiscoveryTest, WalksRootsToTheirDepth)
{
    AppFixture f;
    const std::string root = f.dir.mkdir("Applications");
    // Tests two rules at once: the extension counts in any letter case, and the walk does not look
    // inside an application it has found, so Inner.app is not expected.
    f.dir.mkdir("Applications/Tool.APP/Contents/Inner.app");
    f.dir.mkdir("Applications/.Hidden.app");
    f.dir.write("Applications/Portable.AppImage", "not even executable: the name decides");
    f.dir.mkdir("Applications/one/Two.app");
    f.dir.mkdir("Applications/one/two/Three.app");
    // A root's own entries are depth 1, so one/Two.app is at 2 and one/two/Three.app at 3. This
    // one would be at 4, past the limit of 3 given below.
    f.dir.mkdir("Applications/one/two/three/Four.app");  // three folders below: too deep
    f.dir.mkdir("Applications/Suite.bundle/Packaged.app");  // inside a package
    f.dir.mkdir("elsewhere/Linked.app");
    // The walk does not follow a link to an ordinary folder: linked-folder/Linked.app is missing
    // from the expected paths. The next link leads to an application itself and is listed, under
    // the link's own path.
    ASSERT_EQ(::symlink(f.dir.file("elsewhere").c_str(), f.dir.file("Applications/linked-folder").c_str()), 0);
    ASSERT_EQ(::symlink(f.dir.file("elsewhere/Linked.app").c_str(), f.dir.file("Applications/Link.app").c_str()), 0);

    // The missing root adds nothing and does not stop the walk of the other one.
    const StandardLocationsDiscovery discovery({root, f.dir.file("missing-root")}, 3, f.layout);
    EXPECT_EQ(discovery.discover(notCancelled),
              (Paths{root + "/Link.app", root + "/Portable.AppImage", root + "/Tool.APP", root + "/one/Two.app",
                     root + "/one/two/Three.app"}));
    // Depth 0 is depth 1: only the roots' own entries.
    const StandardLocationsDiscovery shallow({root}, 0, f.layout);
    // The raised depth can be read back from the object, not just seen in the result.
    EXPECT_EQ(shallow.maxDepth(), 1);
    EXPECT_EQ(shallow.discover(notCancelled),
              (Paths{root + "/Link.app", root + "/Portable.AppImage", root + "/Tool.APP"}));
    // A cancelled walk ends with nothing more.
    EXPECT_TRUE(discovery.discover([] { return true; }).empty());
    EXPECT_TRUE(StandardLocationsDiscovery({}, 3, f.layout).discover(notCancelled).empty());
}

// Here several roots are walked together. Results come root by root in the order given, not sorted
// as a whole: the Flatpak in the home folder stands last, after paths below opt and var.
TEST(StandardLocationsDiscoveryTest, FindsThisSystemsKindsOfApplications)
{
    AppFixture f;
    // A folder below opt is an application when it holds a program or, as the next line sets up, a
    // desktop entry under share. The expected path is the folder, opt/zoom, not the program file
    // in it.
    f.executable("opt/zoom/zoom");
    f.dir.write("opt/tool/share/tool.desktop", "[Desktop Entry]\n");
    f.dir.write("opt/data/readme.txt", "no program");
    f.dir.write("opt/data/tools/Thing.AppImage", "x");  // found inside a folder that is no application
    // Directly in the Applications folder of the home, a bare executable counts without any
    // extension.
    f.executable("home/ann/Applications/runme");
    f.dir.mkdir("home/ann/.local/share/flatpak/app/org.x.Editor");
    f.dir.mkdir("var/lib/flatpak/app/org.gimp.GIMP");
    // Flatpak keeps one folder per application, so a plain file among them must not be listed.
    f.dir.write("var/lib/flatpak/app/stray-file", "x");

    // The system's Flatpak folder comes back as a fixed path outside the fixture. That is why the
    // discovery below gets its roots by hand: with the defaults it would walk the real machine.
    const Paths roots = StandardLocationsDiscovery::defaultRoots(f.home, f.opt);
    EXPECT_EQ(roots, (Paths{f.home + "/Applications", f.opt, "/var/lib/flatpak/app",
                            f.home + "/.local/share/flatpak/app"}));
    // Without a home folder both roots below it drop out, and the other two keep their order.
    EXPECT_EQ(StandardLocationsDiscovery::defaultRoots(std::nullopt, "/opt"), (Paths{"/opt", "/var/lib/flatpak/app"}));

    const StandardLocationsDiscovery discovery(
        {f.home + "/Applications", f.opt, f.flatpak + "/app", f.home + "/.local/share/flatpak/app"}, 3, f.layout);
    EXPECT_EQ(discovery.discover(notCancelled),
              (Paths{f.home + "/Applications/runme", f.opt + "/data/tools/Thing.AppImage", f.opt + "/tool",
                     f.opt + "/zoom", f.flatpak + "/app/org.gimp.GIMP",
                     f.home + "/.local/share/flatpak/app/org.x.Editor"}));

    // On the shared pool, with the discovery kept alive by the work.
    auto future = discoverApps(std::make_shared<StandardLocationsDiscovery>(Paths{f.opt}, 3, f.layout));
    // The walk runs on another thread and reads the fixture's tree, so it has to end before the
    // fixture leaves scope.
    future.waitForFinished();
    EXPECT_EQ(future.result(), (Paths{f.opt + "/data/tools/Thing.AppImage", f.opt + "/tool", f.opt + "/zoom"}));
}

TEST(SpotlightAppFilterTest, TheClassicTableAsWritten)
{
    // The home folder is kept in small letters, which goes with matching that ignores case:
    // Tool.APP is accepted, and folders below /Users/Ann are still recognised.
    const SpotlightAppFilter filter(std::string("/Users/Ann"), Layout::classicDesktop);
    EXPECT_EQ(filter.home(), "/users/ann");
    struct Row {
        const char* path;
        bool accepted;
    };
    // The refusals have different grounds: a place under the home or the system, a folder name
    // anywhere in the path, a surrounding bundle, or a wrong extension. The Caches row shows that
    // a folder name is enough even below /Applications.
    const Row rows[] = {
        {"/Applications/Tool.app", true},
        {"/Users/Ann/Applications/Tool.app", true},
        {"/Users/Ann/Applications/Tool.APP/", true},
        {"/Users/Ann/Library/Application Support/x/Helper.app", false},
        {"/Users/Ann/Projects/Build/Products/Tool.app", false},
        {"/Users/Ann/Projects/x/DerivedData/Tool.app", false},
        {"/Applications/Suite.app/Contents/Helper.app", false},
        {"/Applications/X.framework/Y.app", false},
        {"/Users/Ann/.Trash/Old.app", false},
        {"/Users/Ann/code/node_modules/electron/dist/Electron.app", false},
        {"/System/Applications/Calculator.app", false},
        {"/Library/Apps/Thing.app", false},
        {"/private/var/Thing.app", false},
        {"/usr/local/Thing.app", false},
        {"/opt/homebrew/Thing.app", false},
        {"/Applications/Tool.txt", false},
        {"/Applications/Caches/Tool.app", false},
    };
    for (const Row& row : rows) EXPECT_EQ(filter.accepts(row.path), row.accepted) << row.path;
    // The sizes are pinned so that adding or dropping a table entry fails here even when no row
    // above covers it.
    EXPECT_EQ(SpotlightAppFilter::table(Layout::classicDesktop).rejectedPrefixes.size(), 9u);
    EXPECT_EQ(SpotlightAppFilter::table(Layout::classicDesktop).rejectedFolderNames.size(), 8u);
    EXPECT_EQ(SpotlightAppFilter::table(Layout::classicDesktop).rejectedBundleExtensions.size(), 9u);
    // Without a home folder, nothing below one is singled out.
    EXPECT_TRUE(SpotlightAppFilter(std::nullopt, Layout::classicDesktop).accepts("/Users/Ann/Library/Helper.app"));
}

TEST(SpotlightAppFilterTest, TheLinuxTable)
{
    // The roots are given as literals, so the verdicts do not depend on the fixture or on where
    // this machine keeps its applications.
    const platform::AppRoots::Layout roots{"/home/ann", "/opt", "/snap"};
    const SpotlightAppFilter filter(std::string("/home/ann"), Layout::linuxDesktop, roots);
    struct Row {
        const char* path;
        bool accepted;
    };
    // Both forms of trash are covered, the one in the home folder and the .Trash-1000 of a
    // removable drive. Helper.AppImage is refused because Suite, standing directly in
    // Applications, is itself the root, while the AppImage in Downloads has no root around it. A
    // packaged program is represented by its desktop entry, so /usr/bin/gedit is refused.
    const Row rows[] = {
        {"/usr/share/applications/org.gnome.TextEditor.desktop", true},
        {"/var/lib/flatpak/app/org.gimp.GIMP", true},
        {"/home/ann/.local/share/flatpak/app/org.x.App", true},
        {"/snap/firefox", true},
        {"/opt/zoom", true},
        {"/home/ann/Applications/Tool.AppImage", true},
        {"/home/ann/Downloads/Other.AppImage", true},
        {"/home/ann/.local/share/applications/appimagekit_1-Tool.desktop", true},
        {"/home/ann/.local/share/Trash/files/Old.AppImage", false},
        {"/media/ann/USB/.Trash-1000/files/Old.AppImage", false},
        {"/home/ann/code/node_modules/electron/dist/Electron.AppImage", false},
        {"/home/ann/code/app/.git/Tool.AppImage", false},
        {"/home/ann/code/app/build/Tool.AppImage", false},
        {"/home/ann/code/app/target/Tool.AppImage", false},
        {"/home/ann/.cache/tool/Tool.AppImage", false},
        {"/home/ann/Applications/Suite/bin/Helper.AppImage", false},  // inside another root
        {"/opt/google/chrome/Chrome.app", false},
        {"/run/user/1000/doc/Tool.AppImage", false},
        {"/proc/1/Tool.AppImage", false},
        {"/home/ann/notes.txt", false},
        {"/usr/bin/gedit", false},
    };
    for (const Row& row : rows) EXPECT_EQ(filter.accepts(row.path), row.accepted) << row.path;
}

// Works in two stages: roots() turns entries into application roots, then the discovery passes
// that list through the filter.
TEST(SpotlightAppDiscoveryTest, TheIndexIsTheDesktopEntriesMappedToRoots)
{
    AppFixture f;
    // The command is a bare name that leads to no root of its own, so the entry file itself stands
    // for the application.
    f.entry("gedit.desktop", "gedit", "gedit %U");
    f.entry("settings-panel.desktop", "Panel", "panel", "NoDisplay=true\n");
    const std::string tool = f.executable("home/ann/Applications/Tool.AppImage");
    f.entry("tool.desktop", "Tool", tool + " %U");
    f.entry("tool-safe-mode.desktop", "Tool (safe mode)", tool + " --safe %U");  // the same root again
    // This one is a root by its entry but lies in a build folder, so it appears in the first list
    // and is gone from the filtered one.
    const std::string inBuild = f.executable("home/ann/code/build/Dev.AppImage");
    f.entry("dev.desktop", "Dev", inBuild);

    const auto catalog = f.catalog();
    const Paths all = SpotlightAppDiscovery::roots(*catalog);
    // The hidden panel is absent and the two entries of the tool give one path. The order is that
    // of the entry names, dev, gedit, tool, and not of the paths.
    EXPECT_EQ(all, (Paths{inBuild, f.system + "/applications/gedit.desktop", tool}));

    const SpotlightAppDiscovery discovery([all] { return all; },
                                          SpotlightAppFilter(f.home, Layout::linuxDesktop, f.layout));
    EXPECT_EQ(discovery.discover(notCancelled), (Paths{f.system + "/applications/gedit.desktop", tool}));
    // With no source to ask, the result is an empty list and not an error.
    EXPECT_TRUE(SpotlightAppDiscovery({}, SpotlightAppFilter(f.home)).discover(notCancelled).empty());
}

}  // namespace
}  // namespace brackwyn
