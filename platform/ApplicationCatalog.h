#pragma once

// The applications the desktop knows: every desktop entry of the XDG
// application folders (with the Flatpak exports and Snap's entries), by
// desktop file id, each mapped to the application root it starts (see
// AppRoots). One load reads every entry once; the value is immutable
// afterwards and may be shared between threads.
//
// Ids follow the Desktop Entry specification: the entry's path below its
// applications folder with "/" turned into "-"
// ("applications/kde/a.desktop" -> "kde-a.desktop"). The first folder that
// has an id owns it: a later entry with the same id is never seen, and an
// owning entry that is Hidden, whose TryExec program is missing, or that is
// not an application hides the id altogether.

#include "platform/AppRoots.h"
#include "platform/DesktopEntry.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brackwyn::platform {

// Where the catalog looks; tests build their own.
struct ApplicationPlaces {
    // Applications folders, most important first.
    std::vector<std::string> entryFolders;
    // Flatpak installations (folders holding "app" and "exports"), the
    // person's first.
    std::vector<std::string> flatpakInstallations;
    // Where snapd writes the entries of installed Snaps.
    std::string snapEntryFolder = "/var/lib/snapd/desktop/applications";
    AppRoots::Layout layout;

    // The running person: $XDG_DATA_HOME/applications, then each
    // $XDG_DATA_DIRS/applications (default /usr/local/share, /usr/share),
    // then the Flatpak exports and Snap's folder where the variable lacks
    // them. Read from the environment on every call.
    static ApplicationPlaces running();
    // The same for given folders (`dataDirs` in precedence order).
    static ApplicationPlaces below(const std::string& dataHome, const std::vector<std::string>& dataDirs,
                                   AppRoots::Layout layout, std::vector<std::string> flatpakInstallations,
                                   std::string snapEntryFolder);
};

class ApplicationCatalog {
public:
    struct Item {
        std::string id;    // "org.gnome.TextEditor.desktop"
        std::string path;  // the entry file
        DesktopEntry::Entry entry;
        // The application root the entry starts, or the entry's own path
        // for an application without a root of its own.
        std::string root;
        std::optional<AppRoots::Kind> rootKind;
    };

    // How many folder levels below an applications folder entries are read.
    static constexpr int maximumFolderDepth = 6;

    ApplicationCatalog() = default;
    static std::shared_ptr<const ApplicationCatalog> load(const ApplicationPlaces& places,
                                                          const DesktopEntry::Locale& locale);
    // The running person's catalog, in the environment's locale.
    static std::shared_ptr<const ApplicationCatalog> loadRunning();

    // The installed applications' entries, folder by folder, each folder's
    // entries by path.
    const std::vector<Item>& items() const { return items_; }
    const Item* byId(std::string_view id) const;
    // The first entry that starts the root (standardised comparison).
    const Item* forRoot(std::string_view root) const;
    const ApplicationPlaces& places() const { return places_; }

    // The root an entry starts, by the rules above; exposed for tests.
    static std::string rootOf(const std::string& entryPath, const DesktopEntry::Entry& entry,
                              const ApplicationPlaces& places);

private:
    ApplicationPlaces places_;
    std::vector<Item> items_;
    std::unordered_map<std::string, std::size_t> byId_;
    std::unordered_map<std::string, std::size_t> byRoot_;
};

}  // namespace brackwyn::platform
