#pragma once

// What counts as one installed application on this system, wherever the
// application code asks whether a path "is an app". There are no
// application bundles here; an application is one of these roots:
//
// - an AppImage: a single executable file named "*.AppImage" (any case);
// - a "*.app" folder (any case), as some portable applications ship;
// - a self-contained folder, or a single executable file, directly in
//   ~/Applications or /opt ("/opt/zoom", "~/Applications/Tool");
// - a Flatpak deploy folder ".../flatpak/app/<id>", which holds every
//   installed version of that Flatpak;
// - a Snap folder "/snap/<name>" ("/snap/bin" only holds launchers);
// - for an application installed by the package manager, which has no
//   folder of its own, its desktop entry ("*.desktop" in an "applications"
//   folder).
//
// Two forms of the test. The path-only form reads nothing from disk: it is
// what the path's text alone says, and is used where the item may be gone.
// The full form also looks at what is on disk: the file or folder kind, and
// whether a folder directly in ~/Applications or /opt holds a desktop entry
// or an executable (in it or one folder down), so that /opt/containers of
// plain data are not taken for applications. It follows a final link, as
// an application reached through a link is still that application.
//
// Nothing here runs or unpacks an application.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::platform::AppRoots {

enum class Kind {
    appImage,
    appFolder,     // "*.app"
    standalone,    // directly in ~/Applications or /opt
    flatpak,       // ".../flatpak/app/<id>"
    snap,          // "/snap/<name>"
    desktopEntry,  // a package-manager application's entry
};

// Where the places of the rules are; tests build their own.
struct Layout {
    // The person's home folder; no ~/Applications rule without it.
    std::optional<std::string> home;
    std::string optFolder = "/opt";
    std::string snapFolder = "/snap";

    // The running person: the user database's home folder.
    static const Layout& running();
    // Folders whose direct entries are standalone applications.
    std::vector<std::string> standaloneFolders() const;
};

// The kind the path's text gives (standardised first), or nothing.
std::optional<Kind> pathKind(std::string_view path, const Layout& layout = Layout::running());
inline bool isAppRootPath(std::string_view path, const Layout& layout = Layout::running())
{
    return pathKind(path, layout).has_value();
}

// The full form: the path-only kind, confirmed on disk.
std::optional<Kind> rootKind(std::string_view path, const Layout& layout = Layout::running());
inline bool isAppRoot(std::string_view path, const Layout& layout = Layout::running())
{
    return rootKind(path, layout).has_value();
}

// The outermost application root (path-only form, desktop entries aside)
// among the path itself and its ancestors: "/opt/google" for
// "/opt/google/chrome/chrome", "/snap/firefox" for anything inside it.
// Nothing for a path inside no root. The path is standardised first.
std::optional<std::string> enclosingRoot(std::string_view path, const Layout& layout = Layout::running());

// The name a root is shown by when nothing better is known: its last
// component without ".app", ".AppImage" or ".desktop" (any case).
std::string plainName(std::string_view root);

}  // namespace brackwyn::platform::AppRoots
