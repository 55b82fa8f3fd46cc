#pragma once

// The facts about one application root that the applications inventory
// shows, and the smaller readings other services need: the application's
// identity and version (`readInfoPlist`), whether the person can remove it
// (`isWritableByUser`) and whether uninstalling it is refused
// (`protectionStatus`).
//
// Nothing is ever run or unpacked to learn about an application. What is
// known comes from:
// - the desktop entries (platform/ApplicationCatalog): names, identifiers
//   (the desktop id without ".desktop"), an AppImage's X-AppImage-Version;
// - a Flatpak's own folder: its id, and the version of the newest release
//   in its AppStream metainfo;
// - a Snap's meta/snap.yaml: its version;
// - dpkg's file lists: roots the package manager installed;
// - recently-used.xbel: when the application last opened a file.
// These are read once per reader and shared by its copies; `refreshed()`
// gives a reader that reads them again (the inventory takes one per run).
//
// Protection, in order: Flatpak and Snap roots lie in a protected location
// (their own tools remove them); then the path-safety gate's refusals that
// mean "part of the system"; then this application itself (by path or by
// identifier); then roots that dpkg installed (a protected location).

#include "model/InstalledApp.h"
#include "model/PathSafetyCheck.h"
#include "platform/AppRoots.h"
#include "platform/ApplicationCatalog.h"
#include "platform/PackageOwnership.h"
#include "platform/RecentlyUsed.h"
#include "removal/AppUninstaller.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

// What an application says about itself.
struct BundleInfo {
    // The desktop id without ".desktop", the Flatpak id or the Snap name.
    std::optional<std::string> identifier;
    std::optional<std::string> version;
    // The name its desktop entry gives, in the person's language.
    std::optional<std::string> name;
    // Its desktop entry's icon (a theme name or an absolute path).
    std::optional<std::string> icon;
    // Installed from the store (a Flatpak).
    bool isAppStore = false;
    friend bool operator==(const BundleInfo&, const BundleInfo&) = default;
};

class AppMetadataReader {
public:
    // Where the facts come from; tests give their own.
    struct Sources {
        std::function<std::shared_ptr<const platform::ApplicationCatalog>()> catalog;
        std::function<std::shared_ptr<const platform::PackageOwnership>()> packages;
        std::function<std::vector<platform::RecentlyUsed::Bookmark>()> recentlyUsed;
        // The path-safety gate.
        PathSafetyCheck gate;
        platform::AppRoots::Layout layout;

        static Sources running();
    };

    // `ownBundlePath` is standardised.
    AppMetadataReader(std::optional<std::string> ownBundleIdentifier, std::optional<std::string> ownBundlePath,
                      Sources sources = Sources::running());
    // This application: its identifier, and its own root: $APPIMAGE when it
    // runs from an AppImage, else the root holding its executable (none for
    // a build tree or a package-manager install, where the identifier
    // serves).
    static AppMetadataReader forMainBundle();
    // That identity: the build's identifier and the own root (standardised,
    // absent where there is none). The service container's uninstaller and
    // the applications model both take it from here.
    struct OwnBundleIdentity {
        std::optional<std::string> identifier;
        std::optional<std::string> path;
    };
    static OwnBundleIdentity ownBundleIdentity();

    // The same reader over facts read afresh.
    AppMetadataReader refreshed() const;

    const std::optional<std::string>& ownBundleIdentifier() const { return ownBundleIdentifier_; }
    const std::optional<std::string>& ownBundlePath() const { return ownBundlePath_; }
    // Where the application roots of this reader's system lie.
    const platform::AppRoots::Layout& layout() const;

    // The record of a root, or nothing when the path (after its links) is
    // no existing application root. `path` stays the path as given
    // (standardised), the facts are read from where its links lead.
    std::optional<InstalledApp> readApp(std::string_view url) const;
    // What the root says about itself; nothing when it is no root or says
    // nothing.
    std::optional<BundleInfo> readInfoPlist(std::string_view bundle) const;
    // The parent folder is writable for this process, and then the item.
    static bool isWritableByUser(std::string_view path);
    InstalledApp::Protection protectionStatus(std::string_view path,
                                              const std::optional<std::string>& bundleIdentifier) const;
    bool isThisApp(std::string_view path, const std::optional<std::string>& bundleIdentifier) const;
    // The root's file name without ".app", ".AppImage" or ".desktop".
    std::string displayName(std::string_view url) const;
    // When the application last opened a file, by the desktop's record.
    std::optional<Date> lastUsedDate(std::string_view bundle) const;
    // For an application known only by the desktop entry of a package: the
    // package manager's lists of what its packages installed (the entry's
    // package and the package of the program it starts); empty otherwise.
    std::vector<std::string> packageLists(std::string_view root) const;
    // How the application's own installer removes it, as the command to
    // type: a Flatpak's "flatpak uninstall --user <id>" (--system for the
    // system's installation); for a root the package manager installed (an
    // entry, or a folder its packages list), "sudo apt remove" with the
    // packages that list it ("sudo dpkg --remove" where apt is missing);
    // nothing for others.
    std::optional<AppRemover> remover(std::string_view root, const std::optional<std::string>& identifier) const;
    // The package a dpkg list file is of: "xterm" for
    // ".../info/xterm.list", "libfoo:amd64" for ".../libfoo:amd64.list".
    static std::string packageOfList(std::string_view list);

    // The desktop entries of the person's own applications folder (the
    // catalog's first folder) that start the root, read afresh.
    std::vector<std::string> launcherEntries(std::string_view root) const;

    // What the uninstaller reads of applications, answered by this reader
    // (which its copies share).
    AppUninstallReader uninstallReader() const;

private:
    struct Facts;

    std::optional<std::string> ownBundleIdentifier_;
    std::optional<std::string> ownBundlePath_;
    std::shared_ptr<Facts> facts_;
};

}  // namespace brackwyn
