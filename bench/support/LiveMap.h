#pragma once

// For the drivers that keep a folder's map live as the window does: a scan
// session with live monitoring on, an explorer over it showing the folder,
// and an event loop run until something holds.

#include "bench/support/NoVolumes.h"
#include "bench/support/TimedApplication.h"
#include "explorer/ExplorerViewModel.h"
#include "platform/MemoryPressure.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "session/ScanSession.h"

#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brackwyn::bench {

// Runs the event loop until `done` holds, looking every 100 ms; false at
// the time limit.
inline bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs the event loop for `duration`, waking for nothing of its own: what
// the process does meanwhile is the application's.
inline void runFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// `name` keeps the defaults path and the live queue apart per program.
struct LiveMap {
    std::shared_ptr<ScanEngine> engine =
        std::make_shared<ScanEngine>(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    std::unique_ptr<ScanSession> session;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<ExplorerViewModel> model;
    ScanTarget target;

    LiveMap(const std::string& name, const std::string& root) : target(ScanTarget::folder(root))
    {
        ScanSessionEnvironment environment;
        environment.activity = std::make_shared<NoActivity>();
        environment.telemetry.recordEvent = [](const CrashReportEvent&) {};
        environment.telemetry.recordError = [](CrashReportFailure, const ReportedError&) {};
        environment.telemetry.track = [](BrackwynAnalyticsEvent, ScanTelemetry::Parameters) {};
        environment.memoryPressure = std::make_shared<platform::SimulatedMemoryPressure>();
        session = std::make_unique<ScanSession>(
            engine, nullptr,
            std::make_shared<LiveChangeMonitor>(std::make_shared<platform::SerialQueue>(LiveChangeMonitor::queueLabel),
                                                std::vector<std::string>{}),
            nullptr, AppConfig::shared().livePreviewBytes, 3, 30, true, std::chrono::seconds(30), nullptr,
            [] { return false; }, environment);
        defaults = std::make_unique<platform::UserDefaults>(
            QString::fromStdString("/nonexistent/" + name + "/defaults.json"));
        ExplorerEnvironment explorerEnvironment;
        explorerEnvironment.fullDiskAccessStatus = [](const PermissionsService&) { return PermissionStatus::granted; };
        model = std::make_unique<ExplorerViewModel>(std::make_shared<NoVolumes>(), engine, session.get(), nullptr,
                                                    nullptr, PermissionsService{}, *defaults, explorerEnvironment);
    }

    std::shared_ptr<ScanStore> store() const
    {
        const TargetState* state = session->states().find(target);
        return state ? state->completeStore : nullptr;
    }

    // Scans the folder and waits until its map is complete, indexed for
    // search and monitored; false at the time limit.
    bool scanUntilLive(std::chrono::seconds limit)
    {
        model->scanFolder(target.path());
        return runUntil(
            [&] {
                return store() && session->runningTargets().empty() && session->searchIndex() &&
                       session->liveMonitor().status().isRunning;
            },
            limit);
    }
};

}  // namespace brackwyn::bench
