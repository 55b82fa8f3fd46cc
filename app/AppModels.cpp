#include "app/AppModels.h"

#include "shell/AppEnvironment.h"
#include "shell/InfoDictionary.h"
#include "shell/UpdateManager.h"
#include "assistant/coordinator/LiveAgentCoordinator.h"
#include "collector/CollectorViewModel.h"
#include "config/Analytics.h"
#include "config/CrashReporting.h"
#include "explorer/ExplorerViewModel.h"
#include "session/ScanSession.h"
#include "platform/UserDefaults.h"
#include "scan/engine/ScanEngine.h"
#include "services/VolumeService.h"
#include "ui/advisor/CollectorAdvisorBridge.h"
#include "screens/apps/ApplicationsViewModel.h"

#include <QPointer>

namespace brackwyn {

AgentScanView agentScanView(ExplorerViewModel* explorer)
{
    // Held weakly: once the explorer is gone every answer is empty, and the
    // assistant takes its facts from the disk alone.
    AgentScanView view;
    if (!explorer) return view;
    QPointer<ExplorerViewModel> weak(explorer);
    view.displayedTarget = [weak]() -> std::optional<ScanTarget> {
        if (!weak) return std::nullopt;
        return weak->displayedTarget();
    };
    view.maps = [weak](const ScanTarget& target) -> std::optional<AgentScanView::TargetMaps> {
        if (!weak) return std::nullopt;
        const TargetState* state = weak->scanSession().states().find(target);
        if (!state) return std::nullopt;
        return AgentScanView::TargetMaps{state->completeStore, state->scanningStore, state->completedAt};
    };
    view.highlightReport = [weak]() -> std::shared_ptr<const HighlightReport> {
        return weak ? weak->sharedHighlightReport() : nullptr;
    };
    view.volumes = [weak] { return weak ? weak->volumes() : std::vector<Volume>(); };
    view.currentVolumeId = [weak] { return weak ? weak->currentVolumeId() : std::string(); };
    return view;
}

AppModelsFactory AppModelsFactory::live()
{
    AppModelsFactory f;
    // An empty Collector over a new cleanup service.
    f.collector = [](AppModels& models) {
        models.collector = new CollectorViewModel(std::make_shared<CleanupService>(), {}, &models);
    };
    f.updates = [](AppModels& models) {
        // No plain-http feed on this computer: that is for debug builds.
        models.updates = std::make_unique<UpdateManager>(UpdaterConfiguration::load(InfoDictionary::main(), false),
                                                         platform::UserDefaults::standard());
    };
    f.crashReporting = [](AppModels&) {
        const bool consent = CrashReportingManager::hasConsent(platform::UserDefaults::standard());
        {
            // The configuration is dropped once the reporter has it.
            const TelemetryConfiguration configuration = TelemetryConfiguration::forThisBuild();
            CrashReportingManager::start(configuration, consent);
        }
        return CrashReportingManager::isStarted();
    };
    f.launchEvent = [](AppModels&) { CrashReportingManager::recordEvent(CrashReportEvent::appLaunch()); };
    f.analytics = [](AppModels&) { BrackwynAnalyticsManager::shared().configure(); };
    // It watches the mount table from the start.
    f.volumeService = [](AppModels& models) {
        models.volumeService = new VolumeService({}, nullptr, true, &models);
    };
    f.scanEngine = [](AppModels& models) {
        models.scanEngine = std::make_shared<ScanEngine>(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    };
    f.permissions = [](AppModels& models) { models.permissions = PermissionsService::standard(); };
    // Its own scan session over the process-wide persistence coordinator
    // (the data folder), and the standard defaults.
    f.explorer = [](AppModels& models) {
        if (!models.scanEngine || !models.volumeService) return;
        // The volume service stays the models' own: the explorer is
        // destroyed first (~AppModels).
        std::shared_ptr<VolumeProviding> volumes(std::shared_ptr<void>(), models.volumeService);
        models.explorer = new ExplorerViewModel(std::move(volumes), models.scanEngine, nullptr, nullptr, nullptr,
                                                models.permissions.value_or(PermissionsService::standard()),
                                                platform::UserDefaults::standard(), {}, &models);
    };
    f.agentSettings = [](AppModels& models) { models.agentSettings = AgentConfig::shared(); };
    // The assistant reads the window's scan through the explorer: its facts
    // carry the map's sizes, and a folder's cleanup plan its contents.
    f.agent = [](AppModels& models) {
        models.agent = makeLiveAgentCoordinator(models.agentSettings.value_or(AgentConfig::shared()),
                                                agentScanView(models.explorer), &models);
    };
    // Built over the standard defaults; it reads the layout default and
    // nothing else until the Applications screen first appears. Before it
    // offers to quit an application for an uninstall it asks the window's
    // own uninstaller whether the application can go at all.
    f.apps = [](AppModels& models) {
        models.apps = ApplicationsViewModel::make(
            platform::UserDefaults::standard(), &models, [](const InstalledApp& app) {
                return AppEnvironment::live().appUninstaller->removalProblem(app.asDiskNode());
            });
    };
    // The assistant reaches the Collector only through this one bridge,
    // which the coordinator owns from now on.
    f.bridge = [](AppModels& models) {
        if (!models.agent) return;
        models.agent->setCollector(std::make_shared<CollectorAdvisorBridge>(models.collector, models.explorer));
    };
    f.startUpdates = [](AppModels& models) {
        if (models.updates) models.updates->start();
    };
    return f;
}

AppModels::AppModels(const AppModelsFactory& factory, QObject* parent) : QObject(parent)
{
    const auto run = [this](const AppModelsFactory::Step& step) {
        if (step) step(*this);
    };
    run(factory.collector);
    run(factory.updates);
    crashReportingStarted = factory.crashReporting ? factory.crashReporting(*this) : false;
    // The launch event is recorded only by a reporter that started.
    if (crashReportingStarted) run(factory.launchEvent);
    run(factory.analytics);
    run(factory.volumeService);
    run(factory.scanEngine);
    run(factory.permissions);
    run(factory.explorer);
    run(factory.agentSettings);
    run(factory.agent);
    run(factory.apps);
    run(factory.bridge);
    run(factory.startUpdates);
}

AppModels::~AppModels()
{
    // Against the order of building: the explorer reads the volume
    // service, which is an earlier child of this object.
    delete agent;
    agent = nullptr;
    delete explorer;
    explorer = nullptr;
}

}  // namespace brackwyn

#include "moc_AppModels.cpp"
