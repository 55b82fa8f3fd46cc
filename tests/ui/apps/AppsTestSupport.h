/*
 * Builds the inputs and observers for tests of the applications views and model. Plain records go
 * either straight to a view, whose callbacks append text to a log, or through a provider into a
 * real view model that is driven until it reports loaded. Time in the harness model comes from a
 * manual scheduler, so a test advances it explicitly. The callbacks and the models keep pointers
 * back into the helper objects, so those objects must stay in place and outlive what they hand
 * out.
 */
#pragma once

// What the Applications screen's tests share: app records as the tests
// need them, an action bundle that writes down what the views ask of it
// (and answers its predicates from sets the test sets), and the real model
// over an inventory that hands out the test's records.

#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "support/AppInventoryFixture.h"
#include "support/ReadyAppsProvider.h"
#include "support/TempDir.h"
#include "ui/apps/ApplicationActions.h"
#include "screens/apps/ApplicationsViewModel.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace brackwyn::testing {

// A size left out stays nullopt, which is distinct from 0. The isMacOSApp flag is derived from the
// protection, so a record cannot be built here with the two disagreeing.
inline InstalledApp appRecord(const std::string& path, const std::string& name,
                              std::optional<std::int64_t> size = std::nullopt,
                              InstalledApp::Protection protection = InstalledApp::Protection::none)
{
    InstalledApp app;
    app.path = path;
    app.name = name;
    app.size = size;
    app.protection = protection;
    app.isMacOSApp = protection == InstalledApp::Protection::system;
    return app;
}

// Order and duplicates are kept, so comparing the result with a literal list also checks the
// sorting.
inline std::vector<std::string> pathsOf(const std::vector<InstalledApp>& apps)
{
    std::vector<std::string> paths;
    for (const InstalledApp& app : apps) paths.push_back(app.path);
    return paths;
}

// Writes "what:path,path" for each call.
struct RecordedAppActions {
    std::vector<std::string> log;
    std::set<std::string> staged;
    std::set<std::string> running;

    // The comma goes in once text is non-empty: "/a" and "/b" give "/a,/b". An empty list gives an
    // empty string, so the log entry then ends at its colon.
    static std::string joined(const std::vector<InstalledApp>& apps)
    {
        std::string text;
        for (const InstalledApp& app : apps) text += (text.empty() ? "" : ",") + app.path;
        return text;
    }
    // The callbacks capture this and read the sets when called, so a test may change staged or
    // running after handing the bundle to a view. Moving or destroying the recorder while the
    // bundle is in use would leave them dangling.
    ApplicationActions actions()
    {
        // Starting from the inert bundle leaves its own value in any member not assigned below.
        ApplicationActions a = ApplicationActions::inert();
        const auto one = [this](const char* what) {
            return [this, what](const InstalledApp& app) { log.push_back(std::string(what) + ":" + app.path); };
        };
        const auto many = [this](const char* what) {
            return [this, what](const std::vector<InstalledApp>& apps) {
                log.push_back(std::string(what) + ":" + joined(apps));
            };
        };
        a.openApp = one("openApp");
        a.quickLook = one("quickLook");
        a.showInfo = one("showInfo");
        a.reveal = one("reveal");
        a.copyPath = one("copyPath");
        a.toggleStage = [this](const InstalledApp& app) {
            log.push_back("toggleStage:" + app.path);
            // erase returns the number removed: the first toggle of "/a" removes 0 and inserts it,
            // the second removes 1 and leaves it out.
            if (!staged.erase(app.path)) staged.insert(app.path);
        };
        // These list actions just log; stage and unstage leave the staged set alone, so isStaged
        // changes through toggleStage or the test itself.
        a.stage = many("stage");
        a.unstage = many("unstage");
        a.uninstall = many("uninstall");
        a.quit = many("quit");
        a.isStaged = [this](const InstalledApp& app) { return staged.contains(app.path); };
        a.isRunning = [this](const InstalledApp& app) { return running.contains(app.path); };
        a.canQuit = [this](const InstalledApp& app) {
            return running.contains(app.path) && app.protection != InstalledApp::Protection::thisApp;
        };
        a.nodeActions.askAdvisor = [this](const DiskNode& node) { log.push_back("askAdvisor:" + std::string(node.id())); };
        a.nodeActions.prepareDrag = [this] { log.push_back("prepareDrag"); };
        return a;
    }
};

// The real model over the test's records, loaded.
struct AppsModelHarness {
    // Members are built in this order and destroyed in reverse: the directory must exist before
    // defaults takes a file path in it, and the model, declared last, goes before the scheduler it
    // points to.
    TempDir dir;
    platform::UserDefaults defaults{QString::fromStdString(dir.file("defaults.json"))};
    platform::ManualScheduler scheduler;
    std::shared_ptr<ReadyAppsProvider> provider = std::make_shared<ReadyAppsProvider>();
    // Shared with the service's callback, which copies the current set at each call, so edits made
    // after make() show up at the next read.
    std::shared_ptr<std::unordered_set<std::string>> running = std::make_shared<std::unordered_set<std::string>>();
    std::unique_ptr<ApplicationsViewModel> model;

    // Calling this again replaces the model and invalidates references returned earlier, while the
    // provider, defaults, scheduler and running set carry over.
    ApplicationsViewModel& make()
    {
        ApplicationsEnvironment environment;
        environment.provider = provider;
        environment.scheduler = &scheduler;
        environment.track = [](BrackwynAnalyticsEvent, BrackwynAnalyticsManager::Parameters) {};
        environment.maxConcurrentMeasurements = 2;
        environment.runningApps =
            RunningAppsService([r = running] { return *r; }, [](const std::string&) { return true; });
        model = std::make_unique<ApplicationsViewModel>(defaults, std::move(environment));
        return *model;
    }
    // Loads `apps` into a fresh model.
    ApplicationsViewModel& load(std::vector<InstalledApp> apps)
    {
        // An existing model is reused; call make() first to start over with a new one.
        if (!model) make();
        provider->next = std::move(apps);
        model->appear();
        // Waits with the event loop running, for at most 10 seconds.
        QTest::qWaitFor([&] { return model->phase() == ApplicationsPhase::loaded; }, 10'000);
        return *model;
    }
};

// The model's environment over a fixture desktop: its real inventory, the
// live running-applications service over its places, one measurement at a
// time, the test's scheduler and usage events.
inline ApplicationsEnvironment fixtureEnvironment(const AppInventoryFixture& desktop, platform::Scheduler& scheduler,
                                                  ApplicationsEnvironment::Track track = {})
{
    ApplicationsEnvironment environment;
    environment.provider = desktop.service();
    environment.runningApps = desktop.runningApps();
    environment.scheduler = &scheduler;
    // An empty track becomes a callback that does nothing, so the model is given something it can
    // call.
    environment.track = track ? std::move(track) : [](BrackwynAnalyticsEvent, BrackwynAnalyticsManager::Parameters) {};
    environment.maxConcurrentMeasurements = 1;
    environment.layout = desktop.layout;
    return environment;
}

inline void processEvents()
{
    // Handling one event may queue another, hence the repeated rounds. The count is fixed, so work
    // finishing later needs a wait on its own condition.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

}  // namespace brackwyn::testing
