#pragma once

// A fixture desktop with the real application inventory over it: AppImages
// and folder applications in ~/Applications, /opt, a Flatpak installation
// and a dpkg database, read by the live inventory service and metadata
// reader, and the live running-applications service over the same places.
// Header-only, for tests that link the services library.

#include "removal/PathSafetyValidator.h"
#include "services/AppMetadataReader.h"
#include "services/InstalledAppsService.h"
#include "services/RunningAppsService.h"
#include "support/AppFixture.h"

#include <QDBusConnection>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace brackwyn::testing {

struct AppInventoryFixture : AppFixture {
    std::string applications = dir.mkdir("home/ann/Applications");
    std::string dpkgInfo = dir.mkdir("var/lib/dpkg/info");
    // Where the packages' programs are installed (the system's /usr/bin).
    std::string programFolder = dir.mkdir("usr/bin");

    AppMetadataReader::Sources sources() const
    {
        AppMetadataReader::Sources sources;
        const platform::ApplicationPlaces where = places();
        sources.catalog = [where] { return platform::ApplicationCatalog::load(where, {}); };
        const std::string info = dpkgInfo;
        const platform::AppRoots::Layout roots = layout;
        const std::string programs = programFolder;
        sources.packages = [info, roots, programs] {
            return platform::PackageOwnership::load(info, roots, {programs});
        };
        sources.recentlyUsed = [] { return std::vector<platform::RecentlyUsed::Bookmark>{}; };
        sources.gate = PathSafetyValidator::asCheck();
        sources.layout = layout;
        return sources;
    }
    AppMetadataReader reader() const { return AppMetadataReader(std::nullopt, std::nullopt, sources()); }
    std::shared_ptr<InstalledAppsService> service() const
    {
        return std::make_shared<InstalledAppsService>(
            std::vector<std::shared_ptr<const AppDiscovery>>{std::make_shared<StandardLocationsDiscovery>(
                std::vector<std::string>{applications, opt, dataHome + "/flatpak/app", flatpak + "/app"}, 3, layout)},
            reader(), true);
    }
    // The live running-applications service over the fixture's places,
    // without a session bus. It tells only the programs of this fixture:
    // test programs running beside this one start AppImages of their own,
    // which a screen would take for apps started outside.
    RunningAppsService runningApps() const
    {
        RunningAppsEnvironment environment;
        environment.layout = layout;
        environment.flatpakInstallations = {flatpak};
        environment.bus = QDBusConnection(QStringLiteral("none"));
        RunningAppsService service = RunningAppsService::live(environment);
        service.runningAppPaths = [all = std::move(service.runningAppPaths), root = dir.path() + "/"] {
            std::unordered_set<std::string> paths = all();
            std::erase_if(paths, [&](const std::string& path) { return !path.starts_with(root); });
            return paths;
        };
        return service;
    }
    // An AppImage of `bytes` bytes.
    std::string appImage(const std::string& name, std::size_t bytes = 4096)
    {
        const std::string path = dir.write("home/ann/Applications/" + name, std::string(bytes, 'x'));
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // A Flatpak in an installation (the person's: `dataHome`/flatpak, or
    // the system's: `flatpak`) with its exported entry; its root.
    std::string flatpakApp(const std::string& installation, const std::string& id, const std::string& name)
    {
        const std::string root = dir.mkdir(installation.substr(dir.path().size() + 1) + "/app/" + id +
                                           "/current/active/files/bin");
        dir.write(installation.substr(dir.path().size() + 1) + "/exports/share/applications/" + id + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=flatpak run " + id +
                      "\nX-Flatpak=" + id + "\n");
        return installation + "/app/" + id;
    }
    // A folder application with a program in it.
    std::string folderApp(const std::string& relative)
    {
        const std::string program = dir.write(relative + "/run", "#!/bin/sh\n");
        ::chmod(program.c_str(), 0755);
        return dir.file(relative);
    }
};

}  // namespace brackwyn::testing
