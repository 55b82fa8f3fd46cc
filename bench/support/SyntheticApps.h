#pragma once

// N application records as an inventory might list them, the same for
// every run (a fixed seed): names of two words and a number, versions,
// about half measured (or all), three in four opened some time in the last
// year, one in five protected.

#include "model/InstalledApp.h"
#include "platform/Clock.h"
#include "screens/apps/ApplicationsViewModel.h"

#include <random>
#include <string>
#include <vector>

namespace brackwyn {

inline std::vector<InstalledApp> synthetic(std::size_t count, Date now, bool measured)
{
    static const char* words[] = {"Code",  "Studio", "Color", "Photo", "Music", "Cloud", "Note",  "Mail",
                                  "Video", "Chat",   "Docs",  "Coast", "Term",  "Disk",  "Paint", "Sync"};
    std::mt19937_64 random(42);
    std::vector<InstalledApp> apps;
    apps.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        InstalledApp app;
        app.name = std::string(words[random() % 16]) + " " + words[random() % 16] + " " + std::to_string(i);
        app.path = "/opt/" + app.name;
        app.bundleIdentifier = "org.example." + std::to_string(random() % 100000);
        app.version = std::to_string(random() % 20) + "." + std::to_string(random() % 10);
        if (measured || i % 2 == 0) {
            app.size = static_cast<std::int64_t>(random() % 2'000'000'000);
            app.fileCount = static_cast<std::int64_t>(random() % 5000);
        }
        if (random() % 4 != 0) app.lastOpened = now - std::chrono::hours(random() % (24 * 365));
        app.protection = random() % 5 == 0 ? InstalledApp::Protection::protectedLocation : InstalledApp::Protection::none;
        apps.push_back(std::move(app));
    }
    return apps;
}

// The model's environment over a provider: the given scheduler, no usage
// events, two measurements at once, nothing running.
inline ApplicationsEnvironment syntheticEnvironment(std::shared_ptr<const InstalledAppsProviding> provider,
                                                    platform::Scheduler& scheduler)
{
    ApplicationsEnvironment environment;
    environment.provider = std::move(provider);
    environment.scheduler = &scheduler;
    environment.track = [](BrackwynAnalyticsEvent, BrackwynAnalyticsManager::Parameters) {};
    environment.maxConcurrentMeasurements = 2;
    environment.runningApps = RunningAppsService([] { return std::unordered_set<std::string>{}; },
                                                 [](const std::string&) { return true; });
    return environment;
}

}  // namespace brackwyn
