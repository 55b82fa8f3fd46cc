// Scans PATH with the engine alone and with the same engine followed by a
// ScanSession on a QCoreApplication whose consumer projects the shown folder
// at every preview refresh, as the window does; the two alternate, five
// times each by default, and the medians are printed on one line:
//   engine_s=... session_s=... ratio=... previews=... index_s=... index_ratio=... commit_s=...
//   commit_ratio=... main_max_ms=... projection_max_ms=...
// session_s runs from the start of the scan to its completed map;
// index_s from there to the installed search index; commit_s is the
// finished map saved as This Computer's (a full-scan save) through the
// session's persistence chain into a temporary data folder, from the
// request to the end of the commit; main_max_ms is the longest single event
// the main thread handled during a session run.
// --no-projection leaves the previews unanswered, to tell the session's own
// cost from that of projecting the growing map.
//
// --launch times the launch road and the in-place corrections instead, on a
// map of PATH (the 1,000,000-file tree of bench/scan_bench/make_tree.py)
// saved as This Computer's into a temporary data folder:
//   engine_s=... reader_s=... launch_to_map_s=... launch_ratio=... live_batch_s=... live_ratio=...
//   live_folders=... removals_s=... removals_ratio=... removed_paths=...
// reader_s is a bare TreeFileReader load of the saved file; launch_to_map_s
// runs from LaunchCoordinator::start to the restored map installed in the
// session, restore included; live_batch_s is one live batch naming 1 % of
// the map's folders (each given a new file) through applyLiveBatch and the
// rebuilt summary; removals_s is applyRemovals of 10,000 file paths of the
// map (the disk is not touched) until the views were told. The ratios are
// to reader_s (launch) and engine_s (the other two); the new files are
// removed at the end.
// The launch's catch-up follows the installed map: catch_up_s runs from the
// map installed (on screen) to the road's end, the folders' change times
// read and nothing found changed (catch_up_ratio is to engine_s, the full
// scan of the same tree in the same run); catch_up_1pct_s the same at a
// second launch of the same saved map after 1 % of its folders were given
// a new file (catch_up_1pct_folders of them were read again). map_first=1
// says that every launch showed its map before its catch-up ran, and
// up_to_date=1 that both ended with the map current and monitored.

#include "bench/support/BenchScan.h"
#include "bench/support/TemporaryDataFolder.h"
#include "bench/support/TimedApplication.h"
#include "persistence/TreeFileReader.h"
#include "session/LaunchCoordinator.h"
#include "session/ScanSession.h"

#include <stdlib.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace brackwyn;
using Clock = std::chrono::steady_clock;

namespace {

using bench::NoActivity;
using bench::TemporaryDataFolder;
using bench::TimedApplication;

// A session as the window builds it, saving into `persistence`, without
// telemetry, activities or live monitoring.
std::unique_ptr<ScanSession> quietSession(std::shared_ptr<ScanServicing> engine, PersistenceCoordinator& persistence)
{
    ScanSessionEnvironment environment;
    environment.activity = std::make_shared<NoActivity>();
    environment.telemetry.recordEvent = [](const CrashReportEvent&) {};
    environment.telemetry.recordError = [](CrashReportFailure, const ReportedError&) {};
    environment.telemetry.track = [](BrackwynAnalyticsEvent, ScanTelemetry::Parameters) {};
    auto monitor = std::make_shared<LiveChangeMonitor>(
        std::make_shared<platform::SerialQueue>(LiveChangeMonitor::queueLabel), std::vector<std::string>{});
    return std::make_unique<ScanSession>(std::move(engine), &persistence, monitor, nullptr,
                                         AppConfig::shared().livePreviewBytes, 3, 30, false, std::chrono::seconds(30),
                                         nullptr, [] { return true; }, environment);
}

struct SessionFigures {
    double sessionSeconds = 0;
    double indexSeconds = 0;
    int previews = 0;
    double projectionMaxMs = 0;
    double mainMaxMs = 0;
    double commitSeconds = 0;
    std::int64_t indexed = 0;
    bool ok = false;
};

SessionFigures runSession(TimedApplication& app, const std::string& path, int workers, bool project)
{
    TemporaryDataFolder dataFolder;
    if (dataFolder.path().empty()) return {};
    PersistenceCoordinator persistence(std::make_shared<DataDirectory>(dataFolder.path() + "/data"));
    // The launch restore prepares the data folder and takes its lock.
    (void)persistence.restoreAtLaunch().get();

    auto engine = std::make_shared<ScanEngine>(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    if (workers > 0) engine->overrideWorkerCount(workers);
    auto owned = quietSession(engine, persistence);
    ScanSession& session = *owned;

    SessionFigures figures;
    const ScanTarget target = ScanTarget::folder(path);
    Clock::time_point completedAt;
    bool completed = false, ended = false;
    session.setOnDataChanged([&](const ScanTarget& t, TargetDataChange change) {
        if (change == TargetDataChange::preview && t == session.target() && project) {
            // What the explorer does: project the shown folder again.
            auto store = session.store(t);
            if (!store) return;
            session.projector().request(t, store->rootPath(), store, ProjectionBudget::treemap(), session.generation(),
                                        std::nullopt, [&](std::optional<FolderSnapshot> snapshot) {
                                            if (snapshot) ++figures.previews;
                                            const double ms = std::chrono::duration<double, std::milli>(
                                                                  session.projector().lastDuration())
                                                                  .count();
                                            figures.projectionMaxMs = std::max(figures.projectionMaxMs, ms);
                                            return snapshot.has_value();
                                        });
        } else if (change == TargetDataChange::completed) {
            completedAt = Clock::now();
            completed = true;
        } else if (change == TargetDataChange::scanEnded) {
            ended = true;
        }
    });

    // The main thread sleeps in its event loop until the index is in.
    QEventLoop loop;
    auto quitWhenDone = [&] {
        if (ended || (completed && session.searchIndex())) loop.quit();
    };
    QObject::connect(&session, &ScanSession::searchIndexChanged, &loop, quitWhenDone, Qt::QueuedConnection);
    QObject::connect(&session, &ScanSession::stageChanged, &loop, quitWhenDone, Qt::QueuedConnection);

    app.longestMs = 0;
    app.measuring = true;
    const auto start = Clock::now();
    session.startScan(target);
    loop.exec();
    const auto indexed = Clock::now();
    app.measuring = false;
    if (!completed) return figures;

    // The finished map saved as This Computer's, through the chain.
    const TargetState* state = session.states().find(target);
    if (!state || !state->completeStore || !state->completeSummary) return figures;
    ScanSummary summary = *state->completeSummary;
    summary.target = ScanTarget::thisMac();
    const auto commitStart = Clock::now();
    session.saveMap(state->completeStore, summary, true);
    session.waitForPendingSaves().get();
    figures.commitSeconds = std::chrono::duration<double>(Clock::now() - commitStart).count();
    if (!persistence.hasSavedTree()) {
        std::fprintf(stderr, "the save wrote no tree file\n");
        return figures;
    }
    figures.sessionSeconds = std::chrono::duration<double>(completedAt - start).count();
    figures.indexSeconds = std::chrono::duration<double>(indexed - completedAt).count();
    figures.mainMaxMs = app.longestMs;
    figures.indexed = session.searchIndex() ? session.searchIndex()->count() : 0;
    figures.ok = true;
    return figures;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// --- the launch road and in-place corrections ------------------------------------

struct LaunchFigures {
    double engineSeconds = 0;
    double readerSeconds = 0;
    double launchSeconds = 0;
    double liveSeconds = 0;
    double removalSeconds = 0;
    double catchUpSeconds = 0;
    double catchUpChangedSeconds = 0;
    std::int64_t catchUpChangedFolders = 0;
    bool mapFirst = true;
    bool upToDate = true;
    std::size_t liveFolders = 0;
    std::size_t removedPaths = 0;
    bool ok = false;
};

// Every folder and the first `fileLimit` files of the map, depth first.
void collectPaths(const ScanStore& store, std::vector<std::string>& folders, std::vector<std::string>& files,
                  std::size_t fileLimit)
{
    const std::string root = store.rootPath();
    store.inspectTree([&](const ScanTree& tree) {
        std::vector<std::pair<NodeID, std::string>> stack{{rootID, root}};
        while (!stack.empty()) {
            auto [node, path] = stack.back();
            stack.pop_back();
            folders.push_back(path);
            for (const NodeID child : tree.childIDs(node)) {
                const std::string sub = path + "/" + tree.name(child).value_or("");
                if (tree.type(child) == ScanNodeType::folder) {
                    stack.emplace_back(child, sub);
                } else if (tree.type(child) == ScanNodeType::file && files.size() < fileLimit) {
                    files.push_back(sub);
                }
            }
        }
    });
}

// Runs the event loop until the task's result is back.
template <class T>
void waitFor(platform::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    task.then(&loop, [&](T) {
        done = true;
        loop.quit();
    });
    if (!done) loop.exec();
}

// One launch's road, timed: to the map installed, then to the road's end.
struct LaunchRoad {
    double toMapSeconds = 0;
    double catchUpSeconds = 0;
    std::int64_t updating = 0;  // folders the catch-up read again
    bool mapFirst = false;      // the map was installed before the catch-up started
    bool upToDate = false;
    bool installed = false;
};

LaunchRoad timeLaunch(LaunchCoordinator& launch)
{
    using LaunchState = LaunchCoordinator::LaunchState;
    LaunchRoad road;
    QEventLoop loop;
    Clock::time_point start, installedAt;
    bool sawUpdatingBeforeMap = false;
    QObject::connect(&launch, &LaunchCoordinator::stateChanged, &loop, [&] {
        const LaunchState& state = launch.state();
        if (state.is<LaunchState::CheckingForChanges>()) {
            installedAt = Clock::now();
            road.installed = true;
        } else if (const auto* updating = state.get<LaunchState::Updating>()) {
            road.updating = updating->changedCount;
            if (!road.installed) sawUpdatingBeforeMap = true;
        } else if (!state.is<LaunchState::Restoring>()) {
            loop.quit();
        }
    });
    start = Clock::now();
    launch.start();
    if (launch.state().is<LaunchState::Restoring>()) loop.exec();
    const auto end = Clock::now();
    if (!road.installed) return road;
    road.toMapSeconds = std::chrono::duration<double>(installedAt - start).count();
    road.catchUpSeconds = std::chrono::duration<double>(end - installedAt).count();
    road.mapFirst = !sawUpdatingBeforeMap;
    road.upToDate = launch.state().is<LaunchState::UpToDate>();
    return road;
}

LaunchFigures runLaunch(const std::string& path, int workers)
{
    LaunchFigures figures;
    TemporaryDataFolder dataFolder;
    if (dataFolder.path().empty()) return figures;
    const std::string dataRoot = dataFolder.path() + "/data";

    // The map, scanned and saved by an earlier launch.
    std::shared_ptr<ScanStore> scanned;
    {
        ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
        if (workers > 0) engine.overrideWorkerCount(workers);
        const auto start = Clock::now();
        const auto summary = bench::runScan(engine, ScanTarget::folder(path));
        figures.engineSeconds = bench::secondsSince(start);
        if (!summary || !summary->store) return figures;
        scanned = summary->store;
        PersistenceCoordinator earlier(std::make_shared<DataDirectory>(dataRoot));
        (void)earlier.restoreAtLaunch().get();
        FinishedScanFacts facts;
        facts.rootName = std::string(summary->rootNode.name());
        facts.targetPath = path;
        facts.totalBytes = summary->totalBytes;
        facts.fileCount = summary->fileCount;
        facts.directoryCount = summary->directoryCount;
        facts.eventID = summary->eventID;
        facts.elapsedSeconds = summary->elapsedSeconds;
        const auto saved = earlier
                               .save(scanned->tree(), true, path, facts, 1, QUuid::createUuid(),
                                     ScanSession::placeholderVolumeUUID(), VolumeRole::startup, true)
                               .get();
        if (!saved) {
            std::fprintf(stderr, "the save failed: %s\n", describe(saved.error()).c_str());
            return figures;
        }
    }
    std::vector<std::string> folders, files;
    collectPaths(*scanned, folders, files, 10'000);
    scanned.reset();

    {
        const std::string file = DataDirectory(dataRoot).currentTreePath();
        const auto start = Clock::now();
        const auto loaded = TreeFileReader().read(file);
        figures.readerSeconds = bench::secondsSince(start);
        if (!loaded) return figures;
    }

    platform::UserDefaults defaults(QString::fromStdString(dataFolder.path() + "/defaults.json"));
    defaults.setBool(LaunchCoordinator::hasCompletedScanKey, true);
    LaunchCoordinatorEnvironment launchEnvironment;
    launchEnvironment.recordEvent = [](const CrashReportEvent&) {};
    launchEnvironment.remembersLastScan = [] { return true; };

    // 1 % of the folders.
    PathSet changed;
    for (std::size_t i = 0; i < folders.size(); i += 100) changed.insert(folders[i]);

    {
        PersistenceCoordinator persistence(std::make_shared<DataDirectory>(dataRoot));
        auto owned = quietSession(nullptr, persistence);
        ScanSession& session = *owned;
        LaunchCoordinator launch(session, nullptr, nullptr, LaunchCoordinator::systemOSBuild(), defaults,
                                 launchEnvironment);

        // Nothing changed since the map was made: the road reads every folder's
        // change time and finds nothing to read again.
        const LaunchRoad road = timeLaunch(launch);
        if (!road.installed) {
            std::fprintf(stderr, "the launch installed no map\n");
            return figures;
        }
        figures.launchSeconds = road.toMapSeconds;
        figures.catchUpSeconds = road.catchUpSeconds;
        figures.mapFirst = road.mapFirst;
        figures.upToDate = road.upToDate;
        if (road.updating != 0)
            std::fprintf(stderr, "the unchanged tree read %lld folders again\n", static_cast<long long>(road.updating));

        std::vector<std::string> added;
        for (const auto& folder : changed) {
            const std::string file = folder + "/session-bench-new.dat";
            std::ofstream(file) << "new";
            added.push_back(file);
        }
        figures.liveFolders = changed.size();
        {
            const auto start = Clock::now();
            waitFor(session.applyLiveBatch(ScanTarget::thisMac(), changed, {},
                                           platform::ChangeHistory::currentEventID()));
            figures.liveSeconds = bench::secondsSince(start);
        }
        for (const auto& file : added) std::filesystem::remove(file);

        {
            const auto start = Clock::now();
            waitFor(session.applyRemovals(files));
            figures.removalSeconds = bench::secondsSince(start);
        }
        figures.removedPaths = files.size();
    }

    // The next launch of the same saved map, after 1 % of its folders each
    // got a new file.
    std::vector<std::string> created;
    for (const auto& folder : changed) {
        const std::string file = folder + "/session-bench-catch-up.dat";
        std::ofstream(file) << "new";
        created.push_back(file);
    }
    {
        PersistenceCoordinator persistence(std::make_shared<DataDirectory>(dataRoot));
        auto owned = quietSession(nullptr, persistence);
        LaunchCoordinator launch(*owned, nullptr, nullptr, LaunchCoordinator::systemOSBuild(), defaults,
                                 launchEnvironment);
        const LaunchRoad road = timeLaunch(launch);
        figures.catchUpChangedSeconds = road.catchUpSeconds;
        figures.catchUpChangedFolders = road.updating;
        figures.mapFirst = figures.mapFirst && road.mapFirst;
        figures.upToDate = figures.upToDate && road.upToDate;
    }
    for (const auto& file : created) std::filesystem::remove(file);
    // The next run's map is made after these changes by more than the
    // margin by which change times are read.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    figures.ok = true;
    return figures;
}

int mainLaunch(const std::string& path, int runs, int workers)
{
    std::vector<double> engine, reader, launch, live, removals, catchUp, catchUpChanged;
    bool mapFirst = true, upToDate = true;
    LaunchFigures last;
    for (int run = 0; run < runs; ++run) {
        last = runLaunch(path, workers);
        if (!last.ok) {
            std::fprintf(stderr, "the launch run did not complete\n");
            return 1;
        }
        engine.push_back(last.engineSeconds);
        reader.push_back(last.readerSeconds);
        launch.push_back(last.launchSeconds);
        live.push_back(last.liveSeconds);
        removals.push_back(last.removalSeconds);
        catchUp.push_back(last.catchUpSeconds);
        catchUpChanged.push_back(last.catchUpChangedSeconds);
        mapFirst = mapFirst && last.mapFirst;
        upToDate = upToDate && last.upToDate;
        std::fprintf(stderr, "run %d: engine_s=%.3f reader_s=%.3f launch_to_map_s=%.3f live_batch_s=%.3f removals_s=%.3f "
                     "catch_up_s=%.3f catch_up_1pct_s=%.3f\n",
                     run + 1, last.engineSeconds, last.readerSeconds, last.launchSeconds, last.liveSeconds,
                     last.removalSeconds, last.catchUpSeconds, last.catchUpChangedSeconds);
    }
    const double e = median(engine), r = median(reader), l = median(launch), b = median(live), m = median(removals);
    const double c = median(catchUp), c1 = median(catchUpChanged);
    std::printf("engine_s=%.3f reader_s=%.3f launch_to_map_s=%.3f launch_ratio=%.3f live_batch_s=%.3f live_ratio=%.4f "
                "live_folders=%zu removals_s=%.3f removals_ratio=%.4f removed_paths=%zu catch_up_s=%.3f "
                "catch_up_ratio=%.3f catch_up_1pct_s=%.3f catch_up_1pct_ratio=%.3f catch_up_1pct_folders=%lld "
                "map_first=%d up_to_date=%d runs=%d peak_rss_mb=%.1f\n",
                e, r, l, l / r, b, b / e, last.liveFolders, m, m / e, last.removedPaths, c, c / e, c1, c1 / e,
                static_cast<long long>(last.catchUpChangedFolders), mapFirst ? 1 : 0, upToDate ? 1 : 0, runs,
                bench::peakRssMb());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    TimedApplication app(argc, argv);
    std::string path;
    int runs = 5;
    int workers = 0;
    bool project = true;
    bool launchMode = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc) {
            workers = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--no-projection") == 0) {
            project = false;
        } else if (std::strcmp(argv[i], "--launch") == 0) {
            launchMode = true;
        } else if (argv[i][0] != '-') {
            path = argv[i];
        } else {
            path.clear();
            break;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: session_bench PATH [--runs N] [--workers N] [--no-projection | --launch]\n");
        return 2;
    }
    if (launchMode) return mainLaunch(path, runs, workers);

    std::vector<double> engineSeconds, sessionSeconds, indexSeconds, commitSeconds, previews, mainMax, projectionMax;
    for (int run = 0; run < runs; ++run) {
        {
            ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
            if (workers > 0) engine.overrideWorkerCount(workers);
            const auto start = Clock::now();
            if (!bench::runScan(engine, ScanTarget::folder(path))) return 1;
            engineSeconds.push_back(bench::secondsSince(start));
        }
        const SessionFigures figures = runSession(app, path, workers, project);
        if (!figures.ok) {
            std::fprintf(stderr, "the session's scan did not complete\n");
            return 1;
        }
        sessionSeconds.push_back(figures.sessionSeconds);
        indexSeconds.push_back(figures.indexSeconds);
        commitSeconds.push_back(figures.commitSeconds);
        previews.push_back(figures.previews);
        mainMax.push_back(figures.mainMaxMs);
        projectionMax.push_back(figures.projectionMaxMs);
        std::fprintf(stderr,
                     "run %d: engine_s=%.3f session_s=%.3f previews=%d index_s=%.3f commit_s=%.3f main_max_ms=%.1f "
                     "projection_max_ms=%.1f indexed=%lld\n",
                     run + 1, engineSeconds.back(), figures.sessionSeconds, figures.previews, figures.indexSeconds,
                     figures.commitSeconds, figures.mainMaxMs, figures.projectionMaxMs,
                     static_cast<long long>(figures.indexed));
    }
    const double engine = median(engineSeconds);
    const double session = median(sessionSeconds);
    const double index = median(indexSeconds);
    const double commit = median(commitSeconds);
    std::printf("engine_s=%.3f session_s=%.3f ratio=%.3f previews=%.0f index_s=%.3f index_ratio=%.3f "
                "commit_s=%.3f commit_ratio=%.3f main_max_ms=%.1f projection_max_ms=%.1f runs=%d peak_rss_mb=%.1f\n",
                engine, session, session / engine, median(previews), index, index / engine, commit, commit / engine,
                median(mainMax), median(projectionMax), runs, bench::peakRssMb());
    return 0;
}
