// The installed desktop entries of fixture XDG folders: ids, precedence,
// hiding, the application root each entry starts, and which applications
// open a type by the mimeapps.list rules.

#include "platform/ApplicationCatalog.h"
#include "platform/MimeApps.h"
#include "support/AppFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace brackwyn::platform {
namespace {

using Ids = std::vector<std::string>;

// Writes desktop entries into a scratch tree, loads a catalog from it, and checks which entries
// survive, under which id and with which application root. The entries are small texts whose extra
// lines switch on one rule at a time. The MIME tests then put parsed association lists on top of
// such a catalog and ask a resolver for the applications of a type. A last test needs no disk and
// fixes the order in which those lists are read, which is also their order of precedence.
std::string entry(const std::string& name, const std::string& extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + name + " %U\n" + extra;
}

struct Fixture : testing::AppFixture {
    // The files have to be written before this call, as the tests do, because the catalog is built
    // from what the folders hold. Without an argument the locale is empty and the plain Name is
    // used.
    std::shared_ptr<const ApplicationCatalog> load(const DesktopEntry::Locale& locale = {}) const
    {
        return catalog(locale);
    }
};

// Keeps the order of items(), so comparing the result with a list checks the order of the catalog
// as well as its contents.
Ids idsOf(const ApplicationCatalog& catalog)
{
    Ids ids;
    for (const auto& item : catalog.items()) ids.push_back(item.id);
    return ids;
}

TEST(ApplicationCatalogTest, IdsPrecedenceAndHiding)
{
    Fixture f;
    f.dir.write("usr/share/applications/editor.desktop", entry("System Editor"));
    f.dir.write("home/ann/.local/share/applications/editor.desktop", entry("My Editor"));  // wins
    // The subfolder becomes part of the id, with a dash for the slash. That makes it collide with
    // the file on the next line, although the two have different names on disk.
    f.dir.write("usr/share/applications/kde/okular.desktop", entry("Okular"));          // id kde-okular.desktop
    f.dir.write("usr/local/share/applications/kde-okular.desktop", entry("Local Okular"));  // earlier folder wins
    f.dir.write("usr/share/applications/viewer.desktop", entry("Viewer"));
    // Hidden=true in the folder of higher precedence masks the system entry of the same id; the
    // search does not fall through to it.
    f.dir.write("home/ann/.local/share/applications/viewer.desktop", entry("Viewer", "Hidden=true\n"));  // deletes it
    // NoDisplay only keeps an entry out of menus. It stays in the catalog with the flag set,
    // unlike a hidden one.
    f.dir.write("usr/share/applications/menu-only.desktop", entry("Menu Only", "NoDisplay=true\n"));
    f.dir.write("usr/share/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=L\nURL=https://x\n");
    // TryExec names a program that does not exist, so the entry counts as not installed.
    f.dir.write("usr/share/applications/missing.desktop", entry("Missing", "TryExec=/nonexistent/program\n"));
    f.dir.write("usr/share/applications/broken.desktop", "not a key file\n");
    // An application without an Exec line has nothing to start and is left out.
    f.dir.write("home/ann/.local/share/applications/noexec.desktop", "[Desktop Entry]\nType=Application\nName=N\n");
    f.dir.write("usr/share/applications/readme.txt", "not an entry");

    const auto catalog = f.load();
    EXPECT_EQ(idsOf(*catalog), (Ids{"editor.desktop", "kde-okular.desktop", "menu-only.desktop"}));
    EXPECT_EQ(catalog->byId("editor.desktop")->entry.name, "My Editor");
    EXPECT_EQ(catalog->byId("kde-okular.desktop")->entry.name, "Local Okular");
    EXPECT_EQ(catalog->byId("viewer.desktop"), nullptr);
    EXPECT_TRUE(catalog->byId("menu-only.desktop")->entry.noDisplay);
    EXPECT_EQ(catalog->byId("broken.desktop"), nullptr);
}

TEST(ApplicationCatalogTest, LocalizedNames)
{
    Fixture f;
    f.dir.write("usr/share/applications/files.desktop", entry("Files", "Name[de]=Dateien\nName[de_CH]=Dateie\n"));
    // The most exact name wins: de_CH has its own. In the next lines de_DE falls back to the plain
    // de name, and ja_JP, with no translation, to the unmarked one.
    EXPECT_EQ(f.load(DesktopEntry::Locale::parse("de_CH.UTF-8"))->byId("files.desktop")->entry.name, "Dateie");
    EXPECT_EQ(f.load(DesktopEntry::Locale::parse("de_DE.UTF-8"))->byId("files.desktop")->entry.name, "Dateien");
    EXPECT_EQ(f.load(DesktopEntry::Locale::parse("ja_JP.UTF-8"))->byId("files.desktop")->entry.name, "Files");
}

TEST(ApplicationCatalogTest, EachEntryIsMappedToTheRootItStarts)
{
    Fixture f;
    // A Flatpak, exported by the system installation.
    f.dir.mkdir("var/lib/flatpak/app/org.gimp.GIMP/current/active/files");
    // Exec starts the flatpak program, which says nothing about the application's folder. The root
    // comes from the id in X-Flatpak, below the installation.
    f.dir.write("var/lib/flatpak/exports/share/applications/org.gimp.GIMP.desktop",
                "[Desktop Entry]\nType=Application\nName=GIMP\nExec=/usr/bin/flatpak run org.gimp.GIMP @@u %U @@\n"
                "X-Flatpak=org.gimp.GIMP\n");
    // A Flatpak id that tries to lead out of the installation.
    f.dir.write("usr/share/applications/evil.desktop", entry("Evil", "X-Flatpak=../../../etc\n"));
    // A Snap, by snapd's file name and by its instance name.
    f.dir.mkdir("snap/firefox");
    f.dir.mkdir("snap/vlc");
    // There is no instance key here, and /snap/bin/firefox lies in a folder that is no snap. The
    // part of the file name before the underscore gives the snap.
    f.dir.write("var/lib/snapd/desktop/applications/firefox_firefox.desktop",
                "[Desktop Entry]\nType=Application\nName=Firefox\nExec=env BAMF=1 /snap/bin/firefox %u\n");
    // Neither the file name nor the Exec line leads to /snap here, so the key alone has to.
    f.dir.write("usr/share/applications/vlc.desktop", entry("VLC", "X-SnapInstanceName=vlc\n"));
    // An AppImage integrated by a launcher tool, with its version.
    const std::string appImage = f.executable("home/ann/Applications/Tool-2.1.AppImage");
    // The path in Exec is quoted, and the quotes and the %U must go before it can match a root.
    // TryExec names the same file, which has to exist and be executable or the entry would be
    // dropped.
    f.dir.write("home/ann/.local/share/applications/appimagekit-tool.desktop",
                "[Desktop Entry]\nType=Application\nName=Tool\nExec=\"" + appImage +
                    "\" %U\nTryExec=" + appImage + "\nX-AppImage-Version=2.1\n");
    // A program in /opt reached through a link in a bin folder.
    const std::string chrome = f.executable("opt/google/chrome/chrome");
    f.dir.mkdir("usr/bin");
    // The link itself lies in usr/bin, outside any root. Only its target leads to opt/google, so
    // the root depends on the link being followed.
    ASSERT_EQ(::symlink(chrome.c_str(), (f.dir.path() + "/usr/bin/google-chrome").c_str()), 0);
    f.dir.write("usr/share/applications/google-chrome.desktop",
                "[Desktop Entry]\nType=Application\nName=Chrome\nExec=" + f.dir.path() + "/usr/bin/google-chrome %U\n");
    // A packaged program: no root of its own.
    f.dir.write("usr/share/applications/gedit.desktop", entry("gedit"));

    const auto catalog = f.load();
    // An id that is not in the catalog gives "(none)", so the comparison fails with a readable
    // text instead of reading through a null pointer.
    const auto rootOf = [&](const char* id) { return catalog->byId(id) ? catalog->byId(id)->root : "(none)"; };
    EXPECT_EQ(rootOf("org.gimp.GIMP.desktop"), f.flatpak + "/app/org.gimp.GIMP");
    EXPECT_EQ(catalog->byId("org.gimp.GIMP.desktop")->rootKind, AppRoots::Kind::flatpak);
    // The id with .. in it is not used to build a path. The entry falls back to being its own
    // root, just like the packaged gedit below.
    EXPECT_EQ(rootOf("evil.desktop"), f.system + "/applications/evil.desktop");
    EXPECT_EQ(rootOf("firefox_firefox.desktop"), f.snap + "/firefox");
    EXPECT_EQ(rootOf("vlc.desktop"), f.snap + "/vlc");
    EXPECT_EQ(rootOf("appimagekit-tool.desktop"), appImage);
    EXPECT_EQ(catalog->byId("appimagekit-tool.desktop")->entry.appImageVersion, "2.1");
    EXPECT_EQ(rootOf("google-chrome.desktop"), f.opt + "/google");
    EXPECT_EQ(rootOf("gedit.desktop"), f.system + "/applications/gedit.desktop");
    EXPECT_EQ(catalog->byId("gedit.desktop")->rootKind, AppRoots::Kind::desktopEntry);
    // The lookup in the other direction, from root to entry, ignores a trailing slash.
    EXPECT_EQ(catalog->forRoot(appImage + "/")->id, "appimagekit-tool.desktop");
    EXPECT_EQ(catalog->forRoot(f.opt + "/nothing"), nullptr);
}

TEST(MimeAppsTest, ListsAndDefaultsFollowTheAssociationRules)
{
    Fixture f;
    // Only parent declares text/plain; the other six declare text/x-c, so all of them are
    // candidates before any list is applied.
    for (const char* name : {"aaa", "editor", "zed", "viewer", "gone", "removed", "parent"})
        f.dir.write(std::string("usr/share/applications/") + name + ".desktop",
                    entry(name, std::string("MimeType=") + (std::string(name) == "parent" ? "text/plain" : "text/x-c") +
                                    ";\n"));
    f.dir.write("usr/share/applications/plain-only.desktop", entry("plain-only", "MimeType=text/plain;\n"));
    // Its type would match, but Hidden=true keeps it out of the catalog, and a list that names it
    // cannot bring it back.
    f.dir.write("usr/share/applications/hidden.desktop", entry("hidden", "Hidden=true\nMimeType=text/x-c;\n"));
    const auto catalog = f.load();

    using platform::MimeApps::List;
    // The person's desktop-specific file, then theirs, then the system's.
    const List desktop = MimeApps::parseList("[Default Applications]\ntext/x-c=missing.desktop;zed.desktop\n"
                                             "[Added Associations]\ntext/x-c=aaa.desktop;\n",
                                             true);
    // A removal reaches only the lists after this one and the entries' own MimeType lines. It
    // blocks removed.desktop in the system's list but not zed, which the desktop's file has
    // already set.
    const List user = MimeApps::parseList("[Added Associations]\ntext/x-c=viewer.desktop;hidden.desktop;\n"
                                          "[Removed Associations]\ntext/x-c=removed.desktop;zed.desktop;\n",
                                          false);
    const List system = MimeApps::parseList("[Default Applications]\ntext/x-c=editor.desktop\n"
                                            "[Added Associations]\ntext/x-c=removed.desktop;gone.desktop\n",
                                            false);
    EXPECT_TRUE(desktop.added.empty());  // a desktop-specific file only sets defaults

    // The order of the lists is their precedence, the strongest first.
    const MimeApps::Resolver resolver({desktop, user, system}, catalog);
    // The specific type comes before its parent. For text/x-c the lists give zed, viewer, editor
    // and gone, then aaa follows from its own MimeType line, as its addition in the desktop's file
    // was ignored. The applications of text/plain come last.
    const Ids types{"text/x-c", "text/plain"};
    // zed: a default of the first file, listed though a later file removes
    // it; removed: never (the user's file removes it before the system's
    // adds it); hidden: not installed.
    EXPECT_EQ(resolver.applications(types),
              (Ids{"zed.desktop", "viewer.desktop", "editor.desktop", "gone.desktop", "aaa.desktop",
                   "parent.desktop", "plain-only.desktop"}));
    // The first name in that default list, missing.desktop, is not installed, so the next one is
    // taken.
    EXPECT_EQ(resolver.defaultApplication(types), "zed.desktop");

    // Without the desktop's default, the system default holds.
    const MimeApps::Resolver withoutDesktop({user, system}, catalog);
    EXPECT_EQ(withoutDesktop.defaultApplication(types), "editor.desktop");
    // A default the person removed does not count; the most preferred
    // application takes its place.
    const List removesEditor = MimeApps::parseList("[Removed Associations]\ntext/x-c=editor.desktop\n", false);
    // With editor removed, the system list's additions lead, and removed.desktop is the first of
    // them. Nothing removes it here, since the user's list from above is not passed.
    const MimeApps::Resolver removing({removesEditor, system}, catalog);
    EXPECT_EQ(removing.defaultApplication({"text/x-c"}), "removed.desktop");
    // A parent type's default serves a type without one.
    const List plainDefault = MimeApps::parseList("[Default Applications]\ntext/plain=plain-only.desktop\n", false);
    // Several applications declare text/x-c themselves, yet the explicit default of the parent
    // type goes before them.
    EXPECT_EQ(MimeApps::Resolver({plainDefault}, catalog).defaultApplication(types), "plain-only.desktop");
    // Nothing opens an unknown type.
    EXPECT_TRUE(resolver.applications({"application/x-unknown"}).empty());
    // No default is a missing value, not an empty id.
    EXPECT_EQ(resolver.defaultApplication({"application/x-unknown"}), std::nullopt);
    // A malformed list is an empty one.
    EXPECT_EQ(MimeApps::parseList("garbage", false), List{});
}

TEST(MimeAppsTest, TheFilesAreReadInTheSpecifiedOrder)
{
    // In order: the person's config folder, the system config folders, the person's data folder,
    // the system data folders, and the names of the current desktop.
    const MimeApps::Places places{"/h/.config", {"/etc/xdg", "/etc/xdg2"}, "/h/.local/share", {"/usr/share"},
                                  {"gnome", "ubuntu"}};
    // Five folders with three files each make fifteen. Within a folder the desktop files come
    // first, in the order of the desktop names, and the plain mimeapps.list last. The flag marks
    // the desktop-specific files, the distinction parseList takes as its second argument.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"/h/.config/gnome-mimeapps.list", true},
        {"/h/.config/ubuntu-mimeapps.list", true},
        {"/h/.config/mimeapps.list", false},
        {"/etc/xdg/gnome-mimeapps.list", true},
        {"/etc/xdg/ubuntu-mimeapps.list", true},
        {"/etc/xdg/mimeapps.list", false},
        {"/etc/xdg2/gnome-mimeapps.list", true},
        {"/etc/xdg2/ubuntu-mimeapps.list", true},
        {"/etc/xdg2/mimeapps.list", false},
        {"/h/.local/share/applications/gnome-mimeapps.list", true},
        {"/h/.local/share/applications/ubuntu-mimeapps.list", true},
        {"/h/.local/share/applications/mimeapps.list", false},
        {"/usr/share/applications/gnome-mimeapps.list", true},
        {"/usr/share/applications/ubuntu-mimeapps.list", true},
        {"/usr/share/applications/mimeapps.list", false},
    };
    EXPECT_EQ(places.files(), expected);
}

}  // namespace
}  // namespace brackwyn::platform
