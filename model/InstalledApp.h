#pragma once

// One installed application as the applications screen lists it: where it
// lies, its names and identifiers, the size and file count that measuring
// fills in later, its dates, flags and protection.

#include "model/Date.h"
#include "model/DiskNode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

// Before every real date: how an app that was never opened sorts.
inline constexpr Date distantPast = Date::min();

// What removes an app that Brackwyn leaves to its own installer: who, and
// the command to type in a terminal.
struct AppRemover {
    enum class Tool : std::uint8_t { flatpak, packageManager };
    Tool tool = Tool::packageManager;
    std::string command;  // "flatpak uninstall --user org.gimp.GIMP", "sudo apt remove xterm"

    // "<subject> is installed by Flatpak. To remove it, run “<command>” in
    // a terminal." (or "by the package manager").
    std::string sentence(std::string_view subject) const;
    friend bool operator==(const AppRemover&, const AppRemover&) = default;
};

struct InstalledApp {
    // Whether and why uninstalling is refused.
    enum class Protection : std::uint8_t { none, system, protectedLocation, thisApp };

    // Where an app comes from. The raw value is also the text shown, in this
    // system's words: "Linux" for the system's own apps, "Flatpak" for the
    // store's, "Other".
    enum class Source : std::uint8_t { macOS, appStore, other };
    static constexpr std::array<Source, 3> allSources{Source::macOS, Source::appStore, Source::other};
    static std::string_view rawValue(Source source);
    static std::optional<Source> sourceFromRaw(std::string_view raw);

    std::string path;  // the app's location, also its identity
    std::string name;  // display name
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> version;
    std::optional<std::int64_t> size;       // absent until measured
    std::optional<std::int64_t> fileCount;  // absent until measured
    std::optional<Date> lastOpened;
    Date modifiedDate{};
    bool isAppStore = false;  // installed from the store
    bool isMacOSApp = false;  // part of the system
    bool needsAdmin = false;  // removal needs an administrator
    // A desktop entry whose program is gone: no app any more, only the
    // launcher left behind, which is all that removing it takes.
    bool isLeftBehindLauncher = false;
    Protection protection = Protection::none;
    // Whether the app lies as a folder (a folder app, a Flatpak, a Snap) or as
    // one file (an AppImage, a link, a desktop entry): its node browses only
    // into a folder, and the uninstaller removes what is there.
    bool isFolder = true;
    // For an app known only by the desktop entry of a package: the package
    // manager's lists of the files its packages installed, which are what
    // it occupies (the entry alone is a few kilobytes of it).
    std::vector<std::string> packageLists;
    // Once measured, the bytes of the files of each of `packageLists`, in
    // its order: what a total counts once per package, however many apps
    // share it (XTerm and UXTerm come in one package).
    std::vector<std::int64_t> packageSizes;
    // How the app's own installer removes it (a Flatpak's "flatpak
    // uninstall --user <id>", a package's "sudo apt remove <package>");
    // nothing for others.
    std::optional<AppRemover> remover;

    InstalledApp() = default;
    // Without a value for `isMacOSApp`, an app protected as part of the
    // system is a system app.
    InstalledApp(std::string path, std::string name, std::optional<std::string> bundleIdentifier,
                 std::optional<std::string> version, std::optional<std::int64_t> size,
                 std::optional<std::int64_t> fileCount, std::optional<Date> lastOpened, Date modifiedDate,
                 bool isAppStore, std::optional<bool> isMacOSApp, bool needsAdmin, Protection protection);

    const std::string& id() const { return path; }
    // The system's own apps first, then the store's; otherwise other.
    Source source() const;
    std::string_view sourceName() const { return rawValue(source()); }
    bool isMeasured() const { return size.has_value(); }
    // Sort keys: an unmeasured app sorts as -1 bytes, an app never opened as
    // opened at the distant past.
    std::int64_t sortableSize() const { return size.value_or(-1); }
    Date sortableLastOpened() const { return lastOpened.value_or(distantPast); }
    // The version, or the empty text: apps without one sort first.
    const std::string& versionSortKey() const;
    // An app installed for all users is refused here before it is chosen:
    // this system has no administrator's road to the Trash, so only an
    // administrator removes it, never this program.
    bool canUninstall() const { return protection == Protection::none && !needsAdmin; }
    bool canDeleteImmediately() const { return canUninstall(); }
    // Why uninstalling is refused, naming the app by its display name (for
    // an app installed for all users, that only an administrator can).
    std::optional<std::string> removalBlockReason() const;
    // Why the app cannot go to the Collector: the refusal, or while its size
    // is unknown "Measuring “name”…"; nothing when it can.
    std::optional<std::string> stageBlockReason() const;
    // The refusal, or for an app installed for all users the notice that
    // only an administrator can remove it.
    std::optional<std::string> protectionNotice() const;
    // The app as a node named by its file name, category apps: a folder node
    // only when the app lies as a folder.
    DiskNode asDiskNode() const;

    friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
    std::size_t hashValue() const;

    // The bytes the apps take together: each package's files counted once
    // (by the sizes of its lists where they are measured, else by the
    // first app with the same lists), every other app by its own size.
    static std::int64_t totalSize(const std::vector<InstalledApp>& apps);
};

}  // namespace brackwyn

template <>
struct std::hash<brackwyn::InstalledApp> {
    std::size_t operator()(const brackwyn::InstalledApp& app) const noexcept { return app.hashValue(); }
};
