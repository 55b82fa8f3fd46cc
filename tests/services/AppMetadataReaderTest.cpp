// Reading application roots on a fixture desktop: names, identifiers and
// versions from where each kind keeps them, links, last use, and every
// kind of protection.

#include "removal/PathSafetyValidator.h"
#include "services/AppMetadataReader.h"
#include "support/AppFixture.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace brackwyn {
namespace {

using namespace std::chrono;
using Protection = InstalledApp::Protection;

// Extends the fixture with what the reader draws on besides the entries. A test fills the tree and
// recentlyUsed first and then calls reader(), because the reader gets a copy of that text;
// changing it later affects only readers made afterwards.
struct Apps : testing::AppFixture {
    // The fixture's dir belongs to the base class and is therefore built before this initialiser
    // uses it.
    std::string dpkgInfo = dir.mkdir("var/lib/dpkg/info");
    std::string recentlyUsed;

    // Builds a reader whose sources all point into the temporary tree. The lambdas capture copies
    // and not this, so a reader stays usable on its own. Leaving out both arguments gives a reader
    // that knows no application as itself.
    AppMetadataReader reader(std::optional<std::string> ownId = std::nullopt,
                             std::optional<std::string> ownPath = std::nullopt) const
    {
        AppMetadataReader::Sources sources;
        const platform::ApplicationPlaces where = places();
        // The entries are loaded when this is called, not when the reader is built, so files
        // written in between can be seen.
        sources.catalog = [where] { return platform::ApplicationCatalog::load(where, {}); };
        const std::string info = dpkgInfo;
        const platform::AppRoots::Layout roots = layout;
        sources.packages = [info, roots] { return platform::PackageOwnership::load(info, roots); };
        const std::string xml = recentlyUsed;
        sources.recentlyUsed = [xml] { return platform::RecentlyUsed::parse(xml); };
        sources.gate = PathSafetyValidator::asCheck();
        sources.layout = layout;
        return AppMetadataReader(std::move(ownId), std::move(ownPath), std::move(sources));
    }
    // Writes an entry into the person's own applications folder and returns its full path. The id
    // may contain a subfolder, as in tools/tool-beta.desktop.
    std::string userEntry(const std::string& id, const std::string& text) const
    {
        return dir.write("home/ann/.local/share/applications/" + id, text);
    }
};

// The three values are pasted in as they are, so callers must pass text that is valid inside a
// double-quoted XML attribute. An apostrophe may be written raw or as &apos;, but a double quote
// would end the attribute. The href is the same for every record, so records differ by name,
// command and time alone.
std::string bookmarkWith(const std::string& name, const std::string& exec, const std::string& modified)
{
    return "<bookmark href=\"file:///x\"><info><metadata owner=\"http://freedesktop.org\"><bookmark:applications>"
           "<bookmark:application name=\"" + name + "\" exec=\"" + exec + "\" modified=\"" + modified +
           "\" count=\"1\"/></bookmark:applications></metadata></info></bookmark>";
}

// Wraps the records in a root element that declares the bookmark prefix they use; without the
// declaration the prefix would be unbound for a parser that honours namespaces.
std::string xbel(const std::string& bookmarks)
{
    return "<?xml version=\"1.0\"?><xbel version=\"1.0\" "
           "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">" + bookmarks + "</xbel>";
}

// Uses lstat, so for a link this is the link's own time and not its target's. The link test below
// depends on that.
Date mtimeOf(const std::string& path)
{
    // Zeroed first, so a failed call gives a zero time instead of whatever was in memory.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    // Seconds and nanoseconds are added separately to keep the fraction, since the comparison with
    // the reader's date is exact.
    return Date(seconds(st.st_mtim.tv_sec)) + nanoseconds(st.st_mtim.tv_nsec);
}

// The file name carries a version and an architecture, yet the expected name is plain Tool: what
// the integrated entry says goes before the file name.
TEST(AppMetadataReaderTest, AnAppImageWithItsIntegratedEntry)
{
    Apps a;
    const std::string tool = a.executable("home/ann/Applications/Tool-2.1-x86_64.AppImage");
    // The path is quoted and followed by a field code. The reader has to strip both before it can
    // tell that this entry starts the file.
    a.userEntry("appimagekit_0a1b-Tool.desktop", "[Desktop Entry]\nType=Application\nName=Tool\nIcon=tool\nExec=\"" +
                                                     tool + "\" %U\nX-AppImage-Version=2.1\n");
    // The June record is the newest but belongs to another program, so it must not count. Of the
    // tool's own two, 1 May 08:00 wins over 1 April.
    a.recentlyUsed = xbel(bookmarkWith("someone-else", "'other %u'", "2024-06-01T00:00:00Z") +
                          bookmarkWith("tool", "&apos;" + tool + " %u&apos;", "2024-04-01T08:00:00Z") +
                          bookmarkWith("tool", "&apos;" + tool + " %u&apos;", "2024-05-01T08:00:00Z"));
    const std::optional<InstalledApp> app = a.reader().readApp(tool);
    // A fatal check, because reading through an empty optional below would be undefined.
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->path, tool);
    EXPECT_EQ(app->name, "Tool");
    // The identifier is the entry's file name without .desktop.
    EXPECT_EQ(app->bundleIdentifier, "appimagekit_0a1b-Tool");
    EXPECT_EQ(app->version, "2.1");
    // Reading an application does not measure it: size and file count stay unset, which is
    // different from zero.
    EXPECT_EQ(app->size, std::nullopt);
    EXPECT_EQ(app->fileCount, std::nullopt);
    EXPECT_EQ(app->lastOpened, Date(sys_days(2024y / May / 1) + 8h));
    EXPECT_EQ(app->modifiedDate, mtimeOf(tool));
    EXPECT_FALSE(app->isAppStore);
    EXPECT_FALSE(app->isMacOSApp);
    EXPECT_FALSE(app->needsAdmin);
    EXPECT_EQ(app->protection, Protection::none);
    EXPECT_FALSE(app->isFolder);  // one file: its node is no folder to browse
    EXPECT_FALSE(app->asDiskNode().isDirectory());
    // The same entry as a record: identifier, version and name as above, then the value of its
    // Icon line.
    EXPECT_EQ(a.reader().readInfoPlist(tool),
              (BundleInfo{"appimagekit_0a1b-Tool", "2.1", "Tool", "tool", false}));
}

TEST(AppMetadataReaderTest, RootsWithoutAnEntryAndWhatIsNoRoot)
{
    Apps a;
    const std::string bundle = a.dir.mkdir("home/ann/Tools/Editor.APP");
    // The trailing slash is dropped: the path that comes back is the folder without it.
    const std::optional<InstalledApp> app = a.reader().readApp(bundle + "/");
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->path, bundle);
    // With no entry to ask, the name is the folder's own without its extension, and identifier,
    // version and last use stay unset instead of becoming empty text.
    EXPECT_EQ(app->name, "Editor");
    EXPECT_EQ(app->bundleIdentifier, std::nullopt);
    EXPECT_EQ(app->version, std::nullopt);
    EXPECT_EQ(app->lastOpened, std::nullopt);
    EXPECT_TRUE(app->isFolder);
    EXPECT_TRUE(app->asDiskNode().isDirectory());
    // Being an application is not enough here: without an entry there is no record to return,
    // although readApp succeeded for the same folder.
    EXPECT_EQ(a.reader().readInfoPlist(bundle), std::nullopt);

    // A standalone folder's own entry names it.
    a.executable("opt/zoom/zoom");
    // The entry lies inside the folder and its command is a bare name. Its file name gives the
    // identifier with the capital kept, Zoom, where the folder is called zoom.
    a.dir.write("opt/zoom/Zoom.desktop", "[Desktop Entry]\nType=Application\nName=Zoom Workplace\nExec=zoom\n");
    const std::optional<InstalledApp> zoom = a.reader().readApp(a.opt + "/zoom");
    ASSERT_TRUE(zoom.has_value());
    EXPECT_EQ(zoom->name, "Zoom Workplace");
    EXPECT_EQ(zoom->bundleIdentifier, "Zoom");

    a.dir.write("home/ann/Tools/Plain.app", "a file, not a folder");
    a.dir.write("opt/data/readme.txt", "no program");
    // Each path fails for its own reason: a file where .app needs a folder, nothing on disk, a
    // folder without a program, a wrong extension, a relative path and an empty one. All must give
    // no application at all, not one with blank fields.
    for (const std::string& path :
         {a.dir.file("home/ann/Tools/Plain.app"), a.dir.file("home/ann/Tools/Missing.app"), a.opt + "/data",
          a.dir.file("home/ann/notes.txt"), std::string("relative/Editor.app"), std::string()})
        EXPECT_EQ(a.reader().readApp(path), std::nullopt) << path;
}

// Path and modification date come from the link, because that is the item the person sees and
// removes. Name, version, identifier and last use come from what it leads to.
TEST(AppMetadataReaderTest, ALinkKeepsItsPathAndReadsItsTarget)
{
    Apps a;
    const std::string target = a.executable("data/Tool.AppImage");
    // The command names the target and not the link, so the entry can be found only by following
    // the link.
    a.userEntry("tool.desktop", "[Desktop Entry]\nType=Application\nName=The Tool\nExec=" + target +
                                    "\nX-AppImage-Version=3\n");
    const std::string link = a.dir.file("home/ann/Applications/Tool Link.AppImage");
    // symlink does not create missing parents, so the folder must exist before the next step.
    a.dir.mkdir("home/ann/Applications");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // The use is recorded under the target's path as well, and must still be credited to the link.
    a.recentlyUsed = xbel(bookmarkWith("tool", "'" + target + " %u'", "2024-03-01T00:00:00Z"));

    const std::optional<InstalledApp> app = a.reader().readApp(link);
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->path, link);
    EXPECT_EQ(app->name, "The Tool");
    EXPECT_EQ(app->version, "3");
    EXPECT_EQ(app->bundleIdentifier, "tool");
    EXPECT_EQ(app->lastOpened, Date(sys_days(2024y / March / 1)));
    // mtimeOf does not follow links, so this would fail if the reader took the target's date.
    EXPECT_EQ(app->modifiedDate, mtimeOf(link));
    EXPECT_FALSE(app->isFolder);

    // A link in ~/Applications to a folder that is a root only by standing
    // there is read as itself.
    a.executable("elsewhere/program/run");
    // The target lies outside the standard folders and would be no root there. Following the link
    // would lose the application, so the name comes from the link: Program with a capital, not
    // program.
    ASSERT_EQ(::symlink(a.dir.file("elsewhere/program").c_str(), a.dir.file("home/ann/Applications/Program").c_str()),
              0);
    const std::optional<InstalledApp> program = a.reader().readApp(a.dir.file("home/ann/Applications/Program"));
    ASSERT_TRUE(program.has_value());
    EXPECT_EQ(program->name, "Program");
    EXPECT_FALSE(program->isFolder);  // removing it removes the link, not the folder it leads to
}

// Neither kind is identified by its entry's command, which starts a shared tool or a wrapper
// outside the root. The identifier is the name of the application's folder.
TEST(AppMetadataReaderTest, FlatpaksAndSnapsSayWhoTheyAre)
{
    Apps a;
    const std::string gimp = a.dir.mkdir("var/lib/flatpak/app/org.gimp.GIMP");
    // The version comes from the release list in the metainfo file, where the first release,
    // 2.10.36, is the expected one. In a real installation current and active are links; plain
    // folders do here.
    a.dir.write("var/lib/flatpak/app/org.gimp.GIMP/current/active/files/share/metainfo/org.gimp.GIMP.metainfo.xml",
                "<component><releases><release version=\"2.10.36\"/><release version=\"2.10.34\"/></releases>"
                "</component>");
    // The command starts flatpak itself, so the X-Flatpak line is what ties this entry to its
    // application.
    a.dir.write("var/lib/flatpak/exports/share/applications/org.gimp.GIMP.desktop",
                "[Desktop Entry]\nType=Application\nName=GNU Image Manipulation Program\nExec=flatpak run "
                "org.gimp.GIMP %U\nX-Flatpak=org.gimp.GIMP\n");
    const std::optional<InstalledApp> flatpak = a.reader().readApp(gimp);
    ASSERT_TRUE(flatpak.has_value());
    EXPECT_EQ(flatpak->name, "GNU Image Manipulation Program");
    EXPECT_EQ(flatpak->bundleIdentifier, "org.gimp.GIMP");
    EXPECT_EQ(flatpak->version, "2.10.36");
    // A Flatpak counts as coming from a store and source() follows the flag. The snap below does
    // not, though both end up equally protected.
    EXPECT_TRUE(flatpak->isAppStore);
    EXPECT_EQ(flatpak->source(), InstalledApp::Source::appStore);
    // Flatpak removes its own applications.
    EXPECT_EQ(flatpak->protection, Protection::protectedLocation);
    EXPECT_TRUE(flatpak->isFolder);

    const std::string firefox = a.dir.mkdir("snap/firefox");
    // The version is taken whole from snap.yaml, including the part after the hyphen.
    a.dir.write("snap/firefox/current/meta/snap.yaml", "name: firefox\nversion: 125.0.2-1\n");
    // The entry's file name repeats the snap's name, firefox_firefox, but the identifier expected
    // below is the plain firefox.
    a.dir.write("var/lib/snapd/desktop/applications/firefox_firefox.desktop",
                "[Desktop Entry]\nType=Application\nName=Firefox Web Browser\nExec=/snap/bin/firefox %u\n");
    const std::optional<InstalledApp> snap = a.reader().readApp(firefox);
    ASSERT_TRUE(snap.has_value());
    EXPECT_EQ(snap->name, "Firefox Web Browser");
    EXPECT_EQ(snap->bundleIdentifier, "firefox");
    EXPECT_EQ(snap->version, "125.0.2-1");
    EXPECT_FALSE(snap->isAppStore);
    EXPECT_EQ(snap->protection, Protection::protectedLocation);
}

// Several rules can apply to one path, and the first match decides. The rows fix which one wins,
// so changing the order of the checks in the reader shows up here.
TEST(AppMetadataReaderTest, ProtectionInItsOrder)
{
    Apps a;
    a.executable("opt/google/chrome/chrome");
    a.executable("opt/zoom/zoom");
    // The package list names folders below the fixture's opt, which makes google a packaged
    // folder. The zoom folder is in no list and stays unprotected.
    a.dir.write("var/lib/dpkg/info/google-chrome-stable.list",
                "/.\n/opt\n" + a.opt + "/google\n" + a.opt + "/google/chrome\n");
    const std::string own = a.executable("home/ann/Applications/Brackwyn.AppImage");
    // A second copy at another path: it can be recognised only by its identifier, while the first
    // is recognised by its path.
    const std::string twin = a.executable("home/ann/Downloads/Brackwyn-copy.AppImage");
    a.userEntry("com.brackwyn.Brackwyn.desktop",
                "[Desktop Entry]\nType=Application\nName=Brackwyn\nExec=" + twin + "\n");
    // The path is given with a needless /./ at the end. It has to be normalised on the way in, or
    // comparing it with plain paths would fail.
    const AppMetadataReader reader = a.reader("com.brackwyn.Brackwyn", own + "/./");
    EXPECT_EQ(reader.ownBundlePath(), own);

    struct Row {
        std::string path;
        std::optional<std::string> identifier;
        Protection protection;
    };
    // The Flatpak row carries this application's own identifier and is still a protected location,
    // so the place is decided before the identity. That folder is never created here, so the
    // answer comes from the path alone. A relative path gets no protection.
    const Row rows[] = {
        {a.opt + "/google", std::nullopt, Protection::protectedLocation},  // dpkg installed it
        {a.opt + "/zoom", std::nullopt, Protection::none},
        {own, std::nullopt, Protection::thisApp},
        {own + "/", std::nullopt, Protection::thisApp},
        {twin, "com.brackwyn.Brackwyn", Protection::thisApp},
        {a.dir.file("var/lib/flatpak/app/com.brackwyn.Brackwyn"), "com.brackwyn.Brackwyn",
         Protection::protectedLocation},  // its own tool removes a Flatpak, even this one
        {"/usr/share/applications/gedit.desktop", std::nullopt, Protection::system},
        {"/usr/bin/gedit", std::nullopt, Protection::system},
        {"/", std::nullopt, Protection::system},
        {"relative/Tool.AppImage", std::nullopt, Protection::none},
    };
    for (const Row& row : rows)
        EXPECT_EQ(reader.protectionStatus(row.path, row.identifier), row.protection) << row.path;

    // Unlike the row above, no identifier is passed in: readApp finds it through the entry whose
    // command starts the copy, then reaches the same verdict.
    const std::optional<InstalledApp> copy = reader.readApp(twin);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->bundleIdentifier, "com.brackwyn.Brackwyn");
    EXPECT_EQ(copy->protection, Protection::thisApp);
    // A matching path is enough without an identifier. The next check has neither a matching path
    // nor a matching identifier.
    EXPECT_TRUE(reader.isThisApp(own, std::nullopt));
    EXPECT_FALSE(reader.isThisApp(a.opt + "/zoom", "org.other"));
    // A reader built without its own identifier and path claims no application as itself, not even
    // this one.
    EXPECT_FALSE(a.reader().isThisApp(own, std::nullopt));
    EXPECT_EQ(AppMetadataReader::forMainBundle().ownBundleIdentifier(), "com.brackwyn.Brackwyn");
}

// The uninstaller asks the same reader through its record of functions.
TEST(AppMetadataReaderTest, TheUninstallersReaderAnswersAsTheReader)
{
    Apps a;
    const std::string zoom = a.executable("opt/zoom/zoom");
    const std::string own = a.executable("home/ann/Applications/Brackwyn.AppImage");
    const std::string twin = a.executable("home/ann/Downloads/Brackwyn-copy.AppImage");
    a.userEntry("com.brackwyn.Brackwyn.desktop",
                "[Desktop Entry]\nType=Application\nName=Brackwyn\nExec=" + twin + "\n");
    // The reader is a temporary that is gone after this statement, so the functions in the record
    // must keep what they need themselves and not refer back to it.
    const AppUninstallReader uninstall = a.reader("com.brackwyn.Brackwyn", own).uninstallReader();
    EXPECT_EQ(uninstall.ownBundleIdentifier, "com.brackwyn.Brackwyn");
    EXPECT_EQ(uninstall.ownBundlePath, own);
    EXPECT_EQ(uninstall.bundleIdentifier(twin), "com.brackwyn.Brackwyn");
    EXPECT_EQ(uninstall.bundleIdentifier(a.opt + "/zoom"), std::nullopt);
    // The identifier found by one function is handed to the other. The copy is known by nothing
    // else, so passing no identifier would lose the protection.
    EXPECT_EQ(uninstall.protectionStatus(twin, uninstall.bundleIdentifier(twin)), Protection::thisApp);
    EXPECT_EQ(uninstall.protectionStatus(own, std::nullopt), Protection::thisApp);
    EXPECT_EQ(uninstall.protectionStatus(a.opt + "/zoom", std::nullopt), Protection::none);
    // Compared with the reader's own answer and not with a fixed value, because the result depends
    // on the user running the test.
    EXPECT_EQ(uninstall.isWritableByUser(zoom), AppMetadataReader::isWritableByUser(zoom));
}

// The launchers that leave with an application: the person's own entries
// that start it, found afresh; never the system's, nor another app's.
TEST(AppMetadataReaderTest, LaunchersAreThePersonsOwnEntriesThatStartTheApp)
{
    Apps a;
    const std::string tool = a.executable("home/ann/Applications/Tool.AppImage");
    const std::string other = a.executable("home/ann/Applications/Other.AppImage");
    const std::string editor = a.executable("opt/editor/bin/editor");
    const AppMetadataReader reader = a.reader();
    // Read once before the entries exist: a later call still sees them.
    EXPECT_TRUE(reader.launcherEntries(tool).empty());
    const std::string first = a.userEntry("appimagekit_1-Tool.desktop",
                                          "[Desktop Entry]\nType=Application\nName=Tool\nExec=\"" + tool + "\" %U\n");
    // Lies in a subfolder and starts the program with an extra argument. Both entries start the
    // same file, so both must be found.
    const std::string nested = a.userEntry("tools/tool-beta.desktop",
                                           "[Desktop Entry]\nType=Application\nName=Tool β\nExec=" + tool + " --beta\n");
    a.userEntry("other.desktop", "[Desktop Entry]\nType=Application\nName=Other\nExec=" + other + "\n");
    a.userEntry("editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nExec=" + editor + "\n");
    // The system's entry for the same program is not the person's to remove.
    a.entry("tool-system.desktop", "Tool", tool);

    std::vector<std::string> found = reader.launcherEntries(tool);
    // The order of the entries is not part of what is tested, so both sides are compared sorted;
    // appimagekit_1 comes before tools.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{first, nested}));
    // The application is the folder opt/editor while the entry starts a program two levels below
    // it, so a command inside the root counts as starting it.
    EXPECT_EQ(reader.uninstallReader().launcherEntries(a.opt + "/editor"),
              std::vector<std::string>{a.dataHome + "/applications/editor.desktop"});
    // An application that is not there gives an empty list and not an error.
    EXPECT_TRUE(reader.launcherEntries(a.home + "/Applications/Gone.AppImage").empty());
}

// Here the root passed to the reader is a desktop entry, so the entry's own file name gives the
// identifier and there is no folder to browse.
TEST(AppMetadataReaderTest, PackagedApplicationsAreTheirEntries)
{
    Apps a;
    a.entry("org.gnome.gedit.desktop", "Text Editor", "gedit %U");
    // Two records share one command under different names. The expected date, 3 February, is that
    // of the record under the full identifier, which is also the later one.
    a.recentlyUsed = xbel(bookmarkWith("gedit", "'gedit %u'", "2024-02-02T02:02:02Z") +
                          bookmarkWith("org.gnome.gedit", "'gedit %u'", "2024-02-03T00:00:00Z"));
    const std::string entry = a.system + "/applications/org.gnome.gedit.desktop";
    const std::optional<InstalledApp> app = a.reader().readApp(entry);
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->name, "Text Editor");
    EXPECT_FALSE(app->isFolder);
    EXPECT_EQ(app->bundleIdentifier, "org.gnome.gedit");
    EXPECT_EQ(app->lastOpened, Date(sys_days(2024y / February / 3)));
    // A refreshed reader must give the same date for the same path when nothing on disk has
    // changed.
    EXPECT_EQ(a.reader().refreshed().lastUsedDate(entry), Date(sys_days(2024y / February / 3)));
}

// Removing an item changes its folder, so a writable file in a closed folder does not qualify; nor
// does a read-only file in an open one.
TEST(AppMetadataReaderTest, WritableMeansTheFolderAndThenTheItem)
{
    Apps a;
    // The child runs as another user and has to pass through the temporary folder to reach the
    // files. Without this, a refusal could come from the outer folder and prove nothing.
    ASSERT_EQ(::chmod(a.dir.path().c_str(), 0755), 0);
    // The modes of both folders and of the files are set by chmod afterwards, because the umask
    // may take bits away from the mode asked for at creation.
    const std::string open = a.dir.mkdir("open");
    const std::string closed = a.dir.mkdir("closed");
    ::chmod(open.c_str(), 0777);
    ::chmod(closed.c_str(), 0755);
    // The three files cover the combinations: mine is 0666 in an open folder, theirs is 0644 in
    // the same folder, and inClosed is 0666 in a folder that only its owner may change.
    const std::string mine = a.dir.write("open/mine", "x");
    const std::string theirs = a.dir.write("open/theirs", "x");
    const std::string inClosed = a.dir.write("closed/item", "x");
    ::chmod(mine.c_str(), 0666);
    ::chmod(theirs.c_str(), 0644);
    ::chmod(inClosed.c_str(), 0666);
    EXPECT_TRUE(AppMetadataReader::isWritableByUser(mine));
    // A missing item is not writable even though its folder is.
    EXPECT_FALSE(AppMetadataReader::isWritableByUser(a.dir.file("open/missing")));

    // Root passes permission checks regardless of mode, and an ordinary user running the test owns
    // these files, so neither can see the refusals directly. Only root can switch to another user,
    // hence the skip.
    if (::geteuid() != 0) GTEST_SKIP() << "the cases below need another user: the test drops root in a child";
    // The child returns the description of the first case that went wrong, or empty text when all
    // three hold, which the parent sees as exit code 0.
    const auto result = testing::runInChild(
        [&]() -> std::string {
            if (!AppMetadataReader::isWritableByUser(mine)) return "a writable item in a writable folder";
            if (AppMetadataReader::isWritableByUser(theirs)) return "a read-only item";
            if (AppMetadataReader::isWritableByUser(inClosed)) return "an item of a read-only folder";
            return {};
        },
        true);
    // A child that never ran says nothing about the cases, so this is a skip and not a failure.
    if (!result.ran) GTEST_SKIP() << "could not drop privileges";
    EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
}  // namespace brackwyn
