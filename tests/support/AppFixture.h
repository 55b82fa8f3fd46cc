#pragma once

// A small desktop in a temporary folder for the tests of the application
// code: a home with its XDG data and config folders, two system data
// folders, a Flatpak installation, Snap's folders and /opt, each below the
// one temporary folder, with the places the platform code reads built over
// them. Header-only: only tests that link the platform library include it.

#include "platform/AppRoots.h"
#include "platform/ApplicationCatalog.h"
#include "platform/MimeApps.h"
#include "support/TempDir.h"

#include <sys/stat.h>

#include <memory>
#include <string>

namespace brackwyn::testing {

struct AppFixture {
    AppFixture() = default;
    // The same desktop below `base` instead of $TMPDIR.
    explicit AppFixture(const std::string& base) : dir(base) {}

    TempDir dir;
    std::string home = dir.mkdir("home/ann");
    std::string dataHome = dir.mkdir("home/ann/.local/share");
    std::string configHome = dir.mkdir("home/ann/.config");
    std::string local = dir.mkdir("usr/local/share");
    std::string system = dir.mkdir("usr/share");
    std::string flatpak = dir.mkdir("var/lib/flatpak");
    std::string snapEntries = dir.mkdir("var/lib/snapd/desktop/applications");
    std::string opt = dir.mkdir("opt");
    std::string snap = dir.mkdir("snap");
    platform::AppRoots::Layout layout{home, opt, snap};

    platform::ApplicationPlaces places() const
    {
        return platform::ApplicationPlaces::below(dataHome, {local, system}, layout, {dataHome + "/flatpak", flatpak},
                                                  snapEntries);
    }
    std::shared_ptr<const platform::ApplicationCatalog> catalog(const platform::DesktopEntry::Locale& locale = {}) const
    {
        return platform::ApplicationCatalog::load(places(), locale);
    }
    platform::MimeApps::Places lists() const
    {
        return {configHome, {dir.path() + "/etc/xdg"}, dataHome, {local, system}, {}};
    }
    // An application entry in the system's applications folder.
    std::string entry(const std::string& id, const std::string& name, const std::string& exec,
                      const std::string& extra = {}) const
    {
        return dir.write("usr/share/applications/" + id,
                         "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra);
    }
    std::string executable(const std::string& relative) const
    {
        const std::string path = dir.write(relative, "#!/bin/sh\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
};

}  // namespace brackwyn::testing
