#pragma once

// An explorer on a real session with the real scan engine (or the scripted
// one where a scan must stay running), a manual scheduler, a pool of its
// own, a temporary defaults file and a volume provider the test scripts.

#include "explorer/ExplorerViewModel.h"
#include "persistence/PersistenceCoordinator.h"
#include "scan/engine/ScanEngine.h"
#include "session/SessionTestSupport.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brackwyn::testing {

using namespace std::chrono_literals;

// Volume lists as the test gives them. A read answers at once with
// `current`, unless `hold` is set: then it waits until release().
class ScriptedVolumes final : public VolumeProviding {
public:
    platform::Task<std::vector<Volume>> currentVolumes() override
    {
        ++reads;
        platform::Task<std::vector<Volume>> task;
        if (hold)
            pending.push_back(task);
        else
            task.fulfil(current);
        return task;
    }
    VolumeUpdates updates() const override { return stream; }

    // Answers the oldest held read with `list`.
    void release(std::vector<Volume> list)
    {
        pending.front().fulfil(std::move(list));
        pending.pop_front();
    }

    std::vector<Volume> current;
    bool hold = false;
    int reads = 0;
    std::deque<platform::Task<std::vector<Volume>>> pending;
    VolumeUpdates stream = std::make_shared<platform::Channel<std::vector<Volume>>>();
};

// Snapshot listings the test answers: at once with `answer` when it is
// set, else by hand through `pending`.
class ScriptedSnapshots final : public LocalSnapshotsServicing {
public:
    platform::Task<std::vector<DiskNode>> snapshots(std::string) const override { return {}; }
    platform::Task<SnapshotListing> snapshotListing(std::string path) const override
    {
        asked.push_back(std::move(path));
        platform::Task<SnapshotListing> task;
        if (answer)
            task.fulfil(*answer);
        else
            pending.push_back(task);
        return task;
    }
    std::optional<SnapshotListing> answer;
    mutable std::vector<platform::Task<SnapshotListing>> pending;
    // The folders whose disks were asked, in order.
    mutable std::vector<std::string> asked;
};

inline Volume volume(std::string id, VolumeRole role, std::int64_t used = 0)
{
    Volume v;
    v.id = std::move(id);
    v.role = role;
    v.usedCapacity = used;
    return v;
}

// A snapshot of `folderPath` with nothing in it.
inline FolderSnapshot snapshotOf(std::string folderPath)
{
    FolderSnapshot snapshot;
    snapshot.folderPath = std::move(folderPath);
    return snapshot;
}

// The paths of history entries or nodes, in order.
template <class Items>
std::vector<std::string> pathsOf(const Items& items)
{
    std::vector<std::string> out;
    for (const auto& item : items) out.emplace_back(item.path());
    return out;
}

struct Traced {
    std::string operation;
    std::chrono::milliseconds delay;
    friend bool operator==(const Traced&, const Traced&) = default;
};

class ExplorerTest : public ::testing::Test {
protected:
    ExplorerTest() : defaults(QString::fromStdString(data.file("defaults.json"))) {}

    ~ExplorerTest() override
    {
        model.reset();
        session.reset();
        persistence.reset();
        pool.waitForDone();
        QCoreApplication::sendPostedEvents();
    }

    // A session on the real engine (or the scripted one), without saving.
    // A data folder of its own for the session made next.
    void openDataFolder()
    {
        persistence = std::make_unique<PersistenceCoordinator>(std::make_shared<DataDirectory>(data.file("data")));
    }

    void makeSession(std::shared_ptr<ScanServicing> engine = nullptr, std::int64_t livePreviewBytes = 10'000'000'000)
    {
        if (!engine) engine = std::make_shared<ScanEngine>(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
        scanService = engine;
        ScanSessionEnvironment environment;
        environment.scheduler = &scheduler;
        environment.pool = &pool;
        environment.activity = std::make_shared<FakeActivity>();
        environment.homePath = [this] { return home; };
        environment.memoryPressure = std::make_shared<platform::SimulatedMemoryPressure>();
        session = std::make_unique<ScanSession>(
            engine, persistence.get(),
            std::make_shared<LiveChangeMonitor>(std::make_shared<platform::SerialQueue>("test-explorer-live"),
                                                std::vector<std::string>{}),
            nullptr, livePreviewBytes, 3, 30, false, 30s, std::make_unique<ScanProgressModel>(0, scheduler),
            [] { return true; }, environment);
    }

    ExplorerEnvironment environment()
    {
        ExplorerEnvironment e;
        e.scheduler = &scheduler;
        e.pool = &pool;
        e.homePath = [this] { return home; };
        e.fullDiskAccessStatus = [this](const PermissionsService&) { return accessStatus; };
        e.persistTree = true;
        e.osBuildProvider = [] { return std::string("6.1.0"); };
        e.systemVolumes = [this] { return systemVolumes; };
        e.localSnapshotCount = [] { return std::optional<std::int64_t>(); };
        e.hiddenSpaceFindings = [this](const std::string& root) {
            probedRoots.push_back(root);
            return hiddenSpaceFindings;
        };
        e.capacityCache = capacity;
        // Passes take no processor time: only the few seconds that gather
        // changes pace them.
        e.processorTime = [this] { return processorTime ? processorTime() : std::chrono::nanoseconds(0); };
        e.traceDeferred = [this](std::string_view op, std::chrono::milliseconds d) {
            trace.push_back({std::string(op), d});
            if (onTrace) onTrace(std::string(op));
        };
        return e;
    }

    // The model on the session made before (one is made when there is none),
    // asking `snapshots` for snapshot listings (none: the system's own).
    ExplorerViewModel& make(std::shared_ptr<LocalSnapshotsServicing> snapshots = nullptr)
    {
        if (!session) makeSession();
        model = std::make_unique<ExplorerViewModel>(volumes, scanService, session.get(), nullptr, std::move(snapshots),
                                                    PermissionsService{}, defaults, environment());
        settle();
        trace.clear();
        return *model;
    }

    // Runs what the pool and the main thread have queued, until quiet.
    void settle()
    {
        for (int i = 0; i < 6; ++i) {
            pool.waitForDone();
            QCoreApplication::sendPostedEvents();
        }
    }

    // Runs the event loop until `done` holds (a real scan is on its own
    // threads).
    bool waitFor(const std::function<bool()>& done)
    {
        return QTest::qWaitFor(
            [&] {
                pool.waitForDone(5);
                return done();
            },
            60'000);
    }

    // Scans `target` with the session and waits until it ended.
    void scanAndWait(const ScanTarget& target)
    {
        session->startScan(target);
        ASSERT_TRUE(waitFor([&] { return !session->isRunning(target); }));
        settle();
    }

    // Brings the changes in `folder` into `target`'s map as the live
    // monitor's batch does, and waits until they are in.
    void applyLiveBatch(const ScanTarget& target, const std::string& folder)
    {
        bool applied = false;
        QObject context;
        session->applyLiveBatch(target, {folder}, {}, ++liveEvent).then(&context, [&](Done) { applied = true; });
        ASSERT_TRUE(waitFor([&] { return applied; }));
    }

    // Gives `target` a complete map whose scan left out what `coverage`
    // says: a first scan on the scripted engine, then a second one that
    // finishes with the coverage.
    void completeWithCoverage(FakeScanService& engine, const ScanTarget& target, ScanCoverage coverage)
    {
        session->startScan(target);
        ScanSummary summary = engine.last().finish();
        settle();
        session->startScan(target);
        summary.store = engine.last().store;
        summary.coverage = std::move(coverage);
        engine.last().stream->send(ScanEvent{ScanEvent::Finished{summary}});
        engine.last().stream->finish();
        settle();
    }

    std::vector<std::string> traced() const
    {
        std::vector<std::string> names;
        for (const Traced& t : trace) names.push_back(t.operation);
        return names;
    }

    TempDir data;
    TempDir tree;
    platform::UserDefaults defaults;
    platform::ManualScheduler scheduler;
    QThreadPool pool;
    std::string home = "/home/ann";
    PermissionStatus accessStatus = PermissionStatus::granted;
    std::vector<HiddenSpaceProbe::SystemVolume> systemVolumes;
    // What the hidden-space probes answer, whatever the root; the roots they
    // were asked about (on a worker).
    HiddenSpaceProbe::Findings hiddenSpaceFindings;
    std::vector<std::string> probedRoots;
    std::shared_ptr<VolumeCapacityCache> capacity;
    std::shared_ptr<ScriptedVolumes> volumes = std::make_shared<ScriptedVolumes>();
    std::shared_ptr<ScanServicing> scanService;
    // Saving and restoring, when a test opens a data folder.
    std::unique_ptr<PersistenceCoordinator> persistence;
    std::unique_ptr<ScanSession> session;
    std::unique_ptr<ExplorerViewModel> model;
    std::vector<Traced> trace;
    // The change-history event of the last live batch applied.
    std::uint64_t liveEvent = 100;
    std::function<void(const std::string&)> onTrace;
    // What the passes' processor clock reads, when a test sets it (called
    // on workers).
    std::function<std::chrono::nanoseconds()> processorTime;
};

}  // namespace brackwyn::testing
