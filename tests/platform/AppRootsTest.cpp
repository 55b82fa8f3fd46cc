// What counts as an application on this system, by its path alone and by
// what is on disk; file URIs of raw-byte paths; the person's folders.

#include "platform/AppRoots.h"
#include "platform/FileUri.h"
#include "platform/UserDirectories.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace brackwyn::platform {
namespace {

using AppRoots::Kind;
using AppRoots::Layout;

// Checks how a path is classed as an application, first from its text alone, then with the disk
// consulted, and then by finding the root around a file deep inside one. The path-only tests use
// made-up absolute paths, while the disk test builds a scratch tree and points the layout into it.
// The remaining tests cover turning raw path bytes into file URIs and back, and deriving the
// person's folders from a given home. A path or folder that does not qualify is expected as
// nullopt throughout.
TEST(AppRootsTest, PathOnlyKinds)
{
    // The layout gives the home, /opt and /snap folders in that order. The system Flatpak and
    // desktop entry rows below match although their folders are not named here.
    const Layout layout{"/home/ann", "/opt", "/snap"};
    struct Row {
        const char* path;
        std::optional<Kind> kind;
    };
    // Where two rules fit, the ending wins over the place: ~/Applications/Tool is standalone, but
    // Tool.AppImage beside it is an AppImage. Endings match in either case and a trailing slash
    // changes nothing. A bare .AppImage has no name before the ending and is refused.
    const Row rows[] = {
        {"/home/ann/Downloads/Tool-1.2-x86_64.AppImage", Kind::appImage},
        {"/data/TOOL.APPIMAGE", Kind::appImage},
        {"/home/ann/Apps/Editor.app", Kind::appFolder},
        {"/home/ann/Apps/Editor.APP/", Kind::appFolder},
        {"/opt/zoom", Kind::standalone},
        {"/opt/zoom/", Kind::standalone},
        {"/home/ann/Applications/Tool", Kind::standalone},
        {"/home/ann/Applications/Tool.AppImage", Kind::appImage},
        {"/var/lib/flatpak/app/org.gimp.GIMP", Kind::flatpak},
        {"/home/ann/.local/share/flatpak/app/org.x.App", Kind::flatpak},
        {"/snap/firefox", Kind::snap},
        {"/usr/share/applications/firefox-esr.desktop", Kind::desktopEntry},
        {"/usr/share/applications/kde/okular.desktop", Kind::desktopEntry},
        // Not roots.
        {"/snap/bin", std::nullopt},
        {"/snap", std::nullopt},
        {"/opt", std::nullopt},
        {"/opt/zoom/zoom", std::nullopt},
        {"/opt/.hidden", std::nullopt},
        {"/home/ann/Applications", std::nullopt},
        {"/home/ann/Desktop/launcher.desktop", std::nullopt},
        {"/var/lib/flatpak/runtime/org.x.Platform", std::nullopt},
        {"/home/ann/notes.txt", std::nullopt},
        {"relative/Tool.AppImage", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
        {"/home/ann/.AppImage", std::nullopt},
    };
    // All rows share this one line, so the path is printed to tell which of them failed.
    for (const Row& row : rows) EXPECT_EQ(AppRoots::pathKind(row.path, layout), row.kind) << row.path;
    // Without a home folder there is no ~/Applications rule.
    EXPECT_EQ(AppRoots::pathKind("/home/ann/Applications/Tool", Layout{std::nullopt, "/opt", "/snap"}), std::nullopt);
}

TEST(AppRootsTest, TheFullFormLooksAtTheDisk)
{
    testing::TempDir dir;
    // Everything lies below the scratch folder, so applications installed on the machine running
    // the test cannot change the result.
    const Layout layout{dir.path() + "/home", dir.path() + "/opt", dir.path() + "/snap"};
    // The mode matters here: what makes a folder in /opt or a file in ~/Applications count is a
    // program that can be run, and a freshly written file need not be executable.
    const auto executable = [&](const std::string& relative) {
        const std::string path = dir.write(relative, "#!/bin/sh\n");
        ::chmod(path.c_str(), 0755);
        return path;
    };
    executable("home/Downloads/Tool.AppImage");
    // A folder with an AppImage's name. By its path alone it would pass; on disk an AppImage has
    // to be a file.
    dir.mkdir("home/Downloads/Folder.AppImage");
    dir.mkdir("home/Apps/Editor.app");
    // The reverse case: an .app has to be a folder, so a file of that name is refused.
    dir.write("home/Apps/Plain.app", "a file");
    executable("opt/zoom/zoom");                     // a program at the top
    executable("opt/google/chrome/chrome");          // one folder down
    dir.write("opt/launcher/tool.desktop", "[Desktop Entry]\n");  // a desktop entry
    dir.write("opt/data/readme.txt", "text");        // neither
    executable("opt/deep/a/b/program");              // too deep to count
    executable("home/Applications/runme");           // an executable file directly in ~/Applications
    dir.write("home/Applications/notes.txt", "x");   // a plain file there
    dir.mkdir("snap/firefox");
    // Sits where a snap's folder would, but is a file and so no snap.
    dir.write("snap/README", "x");
    // An assertion, because without the link the Zoom row below would fail for a reason that has
    // nothing to do with the rules.
    ASSERT_EQ(::symlink((dir.path() + "/opt/zoom").c_str(), (dir.path() + "/home/Applications/Zoom").c_str()), 0);

    struct Row {
        std::string relative;
        std::optional<Kind> kind;
    };
    // Each path is one made above, except Missing.AppImage, which shows that a fitting name is not
    // enough when nothing is there.
    const Row rows[] = {
        {"home/Downloads/Tool.AppImage", Kind::appImage},
        {"home/Downloads/Folder.AppImage", std::nullopt},
        {"home/Downloads/Missing.AppImage", std::nullopt},
        {"home/Apps/Editor.app", Kind::appFolder},
        {"home/Apps/Plain.app", std::nullopt},
        {"opt/zoom", Kind::standalone},
        {"opt/google", Kind::standalone},
        {"opt/launcher", Kind::standalone},
        {"opt/data", std::nullopt},
        {"opt/deep", std::nullopt},
        {"home/Applications/runme", Kind::standalone},
        {"home/Applications/notes.txt", std::nullopt},
        {"home/Applications/Zoom", Kind::standalone},  // a link to an application is one
        {"snap/firefox", Kind::snap},
        {"snap/README", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AppRoots::rootKind(dir.path() + "/" + row.relative, layout), row.kind) << row.relative;
}

TEST(AppRootsTest, TheOutermostEnclosingRoot)
{
    const Layout layout{"/home/ann", "/opt", "/snap"};
    // Both inner chrome levels are passed over, because only the folder directly below /opt is a
    // root.
    EXPECT_EQ(AppRoots::enclosingRoot("/opt/google/chrome/chrome", layout), "/opt/google");
    EXPECT_EQ(AppRoots::enclosingRoot("/snap/firefox/4242/usr/lib/firefox/firefox", layout), "/snap/firefox");
    EXPECT_EQ(AppRoots::enclosingRoot("/var/lib/flatpak/app/org.x.App/x86_64/stable/abc/files/bin/x", layout),
              "/var/lib/flatpak/app/org.x.App");
    // Two roots enclose or equal this path, Tool and Inner.AppImage; the outer one is the answer,
    // so a bundled program belongs to its application.
    EXPECT_EQ(AppRoots::enclosingRoot("/home/ann/Applications/Tool/bin/Inner.AppImage", layout),
              "/home/ann/Applications/Tool");
    EXPECT_EQ(AppRoots::enclosingRoot("/home/ann/Tools/Editor.app/bin/editor", layout), "/home/ann/Tools/Editor.app");
    // Dot segments are resolved before matching, so the detour through .. still ends at /opt/zoom.
    EXPECT_EQ(AppRoots::enclosingRoot("/opt/zoom/../zoom/./zoom", layout), "/opt/zoom");
    EXPECT_EQ(AppRoots::enclosingRoot("/usr/bin/gedit", layout), std::nullopt);
    // pathKind calls such a path a desktopEntry, yet it does not count as an enclosing root.
    EXPECT_EQ(AppRoots::enclosingRoot("/usr/share/applications/gedit.desktop", layout), std::nullopt);
    EXPECT_EQ(AppRoots::enclosingRoot("relative/Tool.AppImage", layout), std::nullopt);

    EXPECT_EQ(AppRoots::plainName("/a/Tool.APP"), "Tool");
    // Only the application ending is cut off; the dot inside 1.0 stays.
    EXPECT_EQ(AppRoots::plainName("/a/Tool-1.0.AppImage"), "Tool-1.0");
    EXPECT_EQ(AppRoots::plainName("/usr/share/applications/org.x.Y.desktop"), "org.x.Y");
    EXPECT_EQ(AppRoots::plainName("/opt/zoom"), "zoom");
}

TEST(FileUriTest, EncodesTheBytesOfAPath)
{
    // Valid text: exactly what QUrl gives.
    for (const char* path : {"/tmp/a b#c?d%e[f]g", "/home/ann/Café ☕/x+y=z;(1)!~'*,@:$&.txt", "/", "/-rf"}) {
        // QUrl serves as the reference for which characters stay as they are, so both ways of
        // making a URI agree for valid UTF-8.
        const QByteArray expected = QUrl::fromLocalFile(QString::fromUtf8(path)).toEncoded();
        EXPECT_EQ(FileUri::fromPath(path), expected.toStdString()) << path;
        EXPECT_EQ(FileUri::toPath(FileUri::fromPath(path)), path);
    }
    // Bytes that are not UTF-8 survive the trip.
    const std::string raw = std::string("/tmp/caf\xE9\xFF\x01 name");
    // E9 and FF are no valid UTF-8 here and could not pass through a QString unchanged. Each byte
    // is therefore escaped by itself, as are the control byte and the space.
    EXPECT_EQ(FileUri::fromPath(raw), "file:///tmp/caf%E9%FF%01%20name");
    EXPECT_EQ(FileUri::fromPath("/a\nb\"c"), "file:///a%0Ab%22c");
    EXPECT_EQ(FileUri::toPath(FileUri::fromPath(raw)), raw);
    // The host localhost means this machine and is accepted like an empty one; another host, as
    // below, has no local path.
    EXPECT_EQ(FileUri::toPath("file://localhost/etc/x"), "/etc/x");
    EXPECT_EQ(FileUri::toPath("FILE:///etc/x"), "/etc/x");
    EXPECT_EQ(FileUri::toPath("file://server/etc/x"), std::nullopt);
    EXPECT_EQ(FileUri::toPath("https://example.com/x"), std::nullopt);
    // A decoded zero byte would end the path early in any C call, so the whole URI is refused.
    EXPECT_EQ(FileUri::toPath("file:///a%00b"), std::nullopt);
}

TEST(UserDirectoriesTest, FoldersBelowTheRealHome)
{
    EXPECT_EQ(UserDirectories::trash(std::string("/home/ann"), "/home/ann/.local/share"),
              "/home/ann/.local/share/Trash/files");
    EXPECT_EQ(UserDirectories::downloads(std::string("/home/ann"), ""), "/home/ann/Downloads");
    // The configured folder replaces the default, and $HOME stands for the home passed in, not for
    // the environment's.
    EXPECT_EQ(UserDirectories::downloads(std::string("/home/ann"), "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n"),
              "/home/ann/Téléchargements");
    // Without a user database entry, nothing is guessed.
    EXPECT_EQ(UserDirectories::trash(std::nullopt, "/x/.local/share"), std::nullopt);
    // Even an absolute folder that does not mention $HOME is not used when the home is unknown.
    EXPECT_EQ(UserDirectories::downloads(std::nullopt, "XDG_DOWNLOAD_DIR=\"/data/dl\"\n"), std::nullopt);
    // The account running the test may have no home entry, so only the agreement of the two calls
    // is checked, not a value.
    EXPECT_EQ(UserDirectories::realHome().has_value(), UserDirectories::trash().has_value());
}

}  // namespace
}  // namespace brackwyn::platform
