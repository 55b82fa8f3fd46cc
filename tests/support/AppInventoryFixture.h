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
#include <vector>

namespace brackwyn::testing {

struct AppInventoryFixture : AppFixture {
    std::string applications = dir.mkdir("home/ann/Applications");
    std::string dpkgInfo = dir.mkdir("var/lib/dpkg/info");

    AppMetadataReader::Sources sources() const
    {
        AppMetadataReader::Sources sources;
        const platform::ApplicationPlaces where = places();
        sources.catalog = [where] { return platform::ApplicationCatalog::load(where, {}); };
        const std::string info = dpkgInfo;
        const platform::AppRoots::Layout roots = layout;
        sources.packages = [info, roots] { return platform::PackageOwnership::load(info, roots); };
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
                std::vector<std::string>{applications, opt, flatpak + "/app"}, 3, layout)},
            reader(), true);
    }
    // The live running-applications service over the fixture's places,
    // without a session bus.
    RunningAppsService runningApps() const
    {
        RunningAppsEnvironment environment;
        environment.layout = layout;
        environment.flatpakInstallations = {flatpak};
        environment.bus = QDBusConnection(QStringLiteral("none"));
        return RunningAppsService::live(environment);
    }
    // An AppImage of `bytes` bytes.
    std::string appImage(const std::string& name, std::size_t bytes = 4096)
    {
        const std::string path = dir.write("home/ann/Applications/" + name, std::string(bytes, 'x'));
        ::chmod(path.c_str(), 0755);
        return path;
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
