#pragma once

// An explorer for benchmarks that drive it by hand: no volumes, no scan
// service, a session over a manual scheduler (nothing runs by itself), a
// defaults file that does not exist, Full Disk Access granted. The caller
// then hands it a displayed target, a disk root or a report.

#include "bench/support/NoVolumes.h"
#include "explorer/ExplorerViewModel.h"
#include "platform/MemoryPressure.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "session/ScanSession.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace brackwyn::bench {

class NoScans final : public ScanServicing {
public:
    ScanStream scan(const ScanTarget&) override { return nullptr; }
    ScanStream scan(const ScanTarget&, std::shared_ptr<ScanStore>) override { return nullptr; }
};

struct QuietExplorer {
    std::unique_ptr<platform::ManualScheduler> scheduler = std::make_unique<platform::ManualScheduler>();
    std::unique_ptr<ScanSession> session;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<ExplorerViewModel> model;

    // `name` keeps the defaults path and the live queue apart per program.
    explicit QuietExplorer(const std::string& name)
    {
        ScanSessionEnvironment environment;
        environment.scheduler = scheduler.get();
        environment.memoryPressure = std::make_shared<platform::SimulatedMemoryPressure>();
        session = std::make_unique<ScanSession>(
            std::make_shared<NoScans>(), nullptr,
            std::make_shared<LiveChangeMonitor>(std::make_shared<platform::SerialQueue>(name + "-live"),
                                                std::vector<std::string>{}),
            nullptr, 0, 1, 30, false, std::chrono::seconds(30),
            std::make_unique<ScanProgressModel>(0, *scheduler), [] { return false; }, environment);
        defaults = std::make_unique<platform::UserDefaults>(
            QString::fromStdString("/nonexistent/" + name + "/defaults.json"));
        ExplorerEnvironment explorerEnvironment;
        explorerEnvironment.scheduler = scheduler.get();
        explorerEnvironment.fullDiskAccessStatus = [](const PermissionsService&) { return PermissionStatus::granted; };
        model = std::make_unique<ExplorerViewModel>(std::make_shared<NoVolumes>(), nullptr, session.get(), nullptr,
                                                    nullptr, PermissionsService{}, *defaults, explorerEnvironment);
    }
};

}  // namespace brackwyn::bench
