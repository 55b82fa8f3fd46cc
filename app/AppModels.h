#pragma once

// The holder of the application's long-lived models. Its constructor builds
// every model and top-level service once, in a fixed order, on the main
// thread, before the first window shows: the Collector; the update manager
// (not yet started); crash reporting with the person's consent and its
// launch event; usage analytics; the volume service; the scan engine; the
// permissions; the explorer; a copy of the assistant settings; the
// assistant coordinator; the Applications screen's model; the Collector
// bridge; last, the update manager's start.
//
// Each step is a member of a factory record, so that the order can be
// watched with fakes. The bridge holds the Collector and the explorer
// weakly and belongs to the coordinator. The
// assistant coordinator is built over an empty view of the scan until its
// panel is there to show what it knows of the explorer's map.

#include "assistant/facts/AgentScanView.h"
#include "config/AgentConfig.h"
#include "removal/PrivacyPermissions.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace brackwyn {

class UpdateManager;
class ScanEngine;
class CollectorViewModel;
class VolumeService;
// Models of subsystems still to land; absent until then.
class ExplorerViewModel;
class ApplicationsViewModel;
class AgentCoordinator;

class AppModels;

// The assistant's view of the window's scan, read through `explorer` (held
// weakly); an empty view without one.
AgentScanView agentScanView(ExplorerViewModel* explorer);

struct AppModelsFactory {
    using Step = std::function<void(AppModels&)>;

    Step collector;  // 1
    Step updates;    // 2
    // 3 and 4: the configuration, the consent and the start; true when the
    // crash reporter is running afterwards.
    std::function<bool(AppModels&)> crashReporting;
    Step launchEvent;     // 5, only when the reporter started
    Step analytics;       // 6
    Step volumeService;   // 7
    Step scanEngine;      // 8
    Step permissions;     // 9
    Step explorer;        // 10
    Step agentSettings;   // 11
    Step agent;           // 12
    Step apps;            // 13, stored with the coordinator (14)
    Step bridge;          // 15
    Step startUpdates;    // 16

    // The steps as the application runs them.
    static AppModelsFactory live();
};

class AppModels : public QObject {
    Q_OBJECT
public:
    explicit AppModels(const AppModelsFactory& factory = AppModelsFactory::live(), QObject* parent = nullptr);
    ~AppModels() override;

    // The five models the windows read; absent ones are null. The models
    // are children of this object.
    ExplorerViewModel* explorer = nullptr;
    CollectorViewModel* collector = nullptr;
    ApplicationsViewModel* apps = nullptr;
    AgentCoordinator* agent = nullptr;
    std::unique_ptr<UpdateManager> updates;

    // What the steps hand on: the volume service, the scan engine and the
    // permissions (to the explorer) and the assistant settings (to the
    // coordinator).
    VolumeService* volumeService = nullptr;
    std::shared_ptr<ScanEngine> scanEngine;
    std::optional<PermissionsService> permissions;
    std::optional<AgentConfig> agentSettings;
    // Whether the crash reporter started in steps 3 and 4.
    bool crashReportingStarted = false;
};

}  // namespace brackwyn
