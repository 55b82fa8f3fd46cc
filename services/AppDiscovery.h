#pragma once

// Finding the installed applications: the roots (platform/AppRoots) that
// the applications inventory then reads one by one.
//
// Two discoveries. `StandardLocationsDiscovery` walks the folders where
// people put applications themselves (~/Applications, /opt) and the
// Flatpak installations, a few levels deep, without entering links or
// application roots. `SpotlightAppDiscovery` asks the system's index of
// applications, which on this desktop is the set of installed desktop
// entries (with the Flatpak exports and Snap's entries), each mapped to
// the root it starts, and keeps what `SpotlightAppFilter` accepts.
//
// Neither fails: a folder that cannot be listed or an index that cannot be
// read contributes nothing.

#include "platform/AppRoots.h"
#include "platform/ApplicationCatalog.h"
#include "platform/Background.h"
#include "platform/SearchPlaces.h"

#include <QFuture>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

class AppDiscovery {
public:
    virtual ~AppDiscovery() = default;

    // The roots found, in the discovery's own order, on the calling thread
    // (a background one: this reads the disk). Work ends early when
    // `isCancelled` answers true.
    virtual std::vector<std::string> discover(const platform::IsCancelled& isCancelled) const = 0;
};

// A discovery's roots found on the shared background pool; cancelling the
// future ends a walk early. The discovery is kept alive by the work.
QFuture<std::vector<std::string>> discoverApps(std::shared_ptr<const AppDiscovery> discovery);

class StandardLocationsDiscovery final : public AppDiscovery {
public:
    // `maxDepth` is the deepest level still listed, the roots being level
    // 1; values below 1 are taken as 1.
    StandardLocationsDiscovery(std::vector<std::string> roots, int maxDepth,
                               platform::AppRoots::Layout layout = platform::AppRoots::Layout::running());

    // ~/Applications (with a known home folder), /opt, then the Flatpak
    // installations of SearchPlaces::applicationFolders.
    static std::vector<std::string> defaultRoots();
    static std::vector<std::string> defaultRoots(const std::optional<std::string>& home, const std::string& optFolder);

    std::vector<std::string> discover(const platform::IsCancelled& isCancelled) const override;

    // The roots inside one folder at a level. An entry named like an
    // AppImage or "*.app" is taken without looking at it; an entry of a
    // Flatpak installation or of the Snap folder when it is a folder; an
    // entry of ~/Applications or /opt when the full test finds a program in
    // it. Other folders (not links, not packages) are entered while the
    // level is below maxDepth. Desktop entries are the index's business.
    std::vector<std::string> walk(const std::string& folder, int level, const platform::IsCancelled& isCancelled) const;

    // The folder's entry names without those beginning with ".", sorted;
    // empty when it cannot be listed.
    static std::vector<std::string> visibleChildren(const std::string& folder);

    const std::vector<std::string>& roots() const { return roots_; }
    int maxDepth() const { return maxDepth_; }

private:
    std::vector<std::string> roots_;
    int maxDepth_ = 1;
    platform::AppRoots::Layout layout_;
};

// Which paths of the index are applications worth listing. Two tables, as
// the search places have two layouts: `classicDesktop` holds the rules as
// first written for a layout of "*.app" bundles (and is checked against
// them), `linuxDesktop` this system's: nothing in the kernel's or the
// runtime's file systems, in a Trash, a repository, a build or cache
// folder, and no root inside another root.
class SpotlightAppFilter {
public:
    struct Table {
        std::vector<std::string> rejectedPrefixes;
        // Below the home folder ("/library/" -> "<home>/library/").
        std::vector<std::string> rejectedHomePrefixes;
        std::vector<std::string> rejectedFolderNames;
        std::vector<std::string> rejectedFolderNamePrefixes;
        std::vector<std::string> rejectedBundleExtensions;
    };
    static const Table& table(platform::SearchPlaces::Layout layout);

    // `home` is stored in lower case.
    explicit SpotlightAppFilter(std::optional<std::string> home,
                                platform::SearchPlaces::Layout layout = platform::SearchPlaces::nativeLayout,
                                platform::AppRoots::Layout roots = platform::AppRoots::Layout::running());

    bool accepts(std::string_view path) const;
    const std::optional<std::string>& home() const { return home_; }

private:
    std::optional<std::string> home_;
    platform::SearchPlaces::Layout layout_;
    platform::AppRoots::Layout roots_;
};

class SpotlightAppDiscovery final : public AppDiscovery {
public:
    // Any thread may call it.
    using Search = std::function<std::vector<std::string>()>;

    SpotlightAppDiscovery(Search search, SpotlightAppFilter filter);

    // The roots of the running person's installed applications.
    static std::vector<std::string> defaultSearch();
    // The roots of a catalog's applications that are shown in menus, each
    // once, in the catalog's order.
    static std::vector<std::string> roots(const platform::ApplicationCatalog& catalog);

    std::vector<std::string> discover(const platform::IsCancelled& isCancelled) const override;
    const SpotlightAppFilter& filter() const { return filter_; }

private:
    Search search_;
    SpotlightAppFilter filter_;
};

}  // namespace brackwyn
