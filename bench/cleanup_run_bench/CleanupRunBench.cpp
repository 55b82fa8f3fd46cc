// The main window's Collector batch beside its floor, in one run:
//
// Each round makes two identical copies of F folders of 100 files (N items
// in all, the files being the items), the explorer's session scans both,
// then one copy goes through the window's batch in the Trash mode (worker,
// running-application check, purge, progress posts, recording, the cut of
// the removed paths from the map, the capacity read) and the other through
// the running-application check with the purge alone, the order
// alternating by round. Then the removed paths of the second copy are cut
// from its scanned map. Medians of the rounds:
//   items=... batch_s=... purge_s=... ratio=... progress_updates=... refresh_s=... refresh_share=...
//
// Usage: cleanup_run_bench [--items N] [--rounds R] [--dir FOLDER]
//   FOLDER (default /tmp) holds the copies and the Trash; one file system.

#include "shell/AppEnvironment.h"
#include "bench/support/Programs.h"
#include "collector/CollectorViewModel.h"
#include "explorer/ExplorerViewModel.h"
#include "persistence/PersistenceCoordinator.h"
#include "platform/UserDefaults.h"
#include "removal/AccessPreflight.h"
#include "removal/AppUninstaller.h"
#include "removal/CleanupPreflight.h"
#include "removal/CleanupService.h"
#include "scan/engine/ScanEngine.h"
#include "services/AppMetadataReader.h"
#include "services/RealStorageScanner.h"
#include "services/VolumeService.h"
#include "session/ScanSession.h"
#include "collector/CleanupProgressModel.h"
#include "ui/window/MainExplorerView.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace brackwyn;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Returns the files alone, with no node for a folder, so the list holds exactly `folders` × 100
// entries. The item count in main and its check of the purge both rest on that.
std::vector<DiskNode> makeCopy(const std::string& root, int folders)
{
    std::vector<DiskNode> nodes;
    fs::create_directories(root);
    for (int f = 0; f < folders; ++f) {
        const std::string folder = root + "/folder" + std::to_string(f);
        fs::create_directories(folder);
        for (int i = 0; i < 100; ++i) {
            const std::string name = "file" + std::to_string(i) + ".bin";
            const std::string path = folder + "/" + name;
            // The temporary stream is closed at the end of this statement, so the file is complete
            // on disk before its node exists. The text is 16 bytes long, which is the size given
            // to the node.
            std::ofstream(path, std::ios::binary) << "0123456789abcdef";
            nodes.push_back(DiskNode::item(path, name).setSize(16));
        }
    }
    return nodes;
}

// Runs the event loop until `done` holds.
void waitUntil(const std::function<bool()>& done)
{
    // The condition is asked before any event is handled, so one that already holds returns at
    // once. There is no time limit: `done` must be something that the event loop or a worker will
    // bring about. The 5 ms cap keeps a long burst of events from delaying the next check.
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
    }
}

// Grants every request without a dialog, so the batch can run unattended. The reply is called
// before authenticate returns.
class NoAuthentication final : public platform::OwnerAuthenticator {
public:
    void authenticate(const std::string&, std::function<void(Answer)> reply) override
    {
        reply({Outcome::authenticated, {}});
    }
};

}  // namespace

int main(int argc, char** argv)
{
    int items = 10'000;
    int rounds = 5;
    std::string dir = "/tmp";
    // Options are read in pairs. An unknown name is skipped along with its value, and a last
    // option without a value is not read: `--items 500 --rounds` leaves rounds at 5.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--items")) items = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
    }
    // The division drops the remainder and at least one folder is kept, so 250 items become 200
    // and 50 become 100. The count is then set again to what will really be created, since the
    // purge check and the output use it.
    const int folders = std::max(1, items / 100);
    items = folders * 100;

    char scratchTemplate[4096];
    std::snprintf(scratchTemplate, sizeof scratchTemplate, "%s/cleanup_run_bench.XXXXXX", dir.c_str());
    // mkdtemp writes the final name over the X's in place, so it needs a writable buffer, and the
    // path is copied out only after it succeeds.
    if (!::mkdtemp(scratchTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string scratch = scratchTemplate;
    // The Trash, the data folder and the defaults stay in the scratch folder.
    ::setenv("XDG_DATA_HOME", (scratch + "/xdg").c_str(), 1);
    ::setenv("BRACKWYN_DATA_DIR", (scratch + "/data").c_str(), 1);
    fs::create_directories(scratch + "/xdg/Trash");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Built after the environment is set, because Qt picks its platform plugin in this
    // constructor. A platform the caller has already chosen is kept.
    QApplication app(argc, argv);

    platform::UserDefaults defaults(QString::fromStdString(scratch + "/defaults.json"));
    auto engine = std::make_shared<ScanEngine>(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    auto volumes = std::make_shared<VolumeService>(VolumeSources{}, nullptr, false);
    // One service serves the window's batch and the bare purge, so the ratio compares the same
    // removal code with and without the work around it.
    auto service = std::make_shared<const CleanupService>();
    const AppUninstallReader reader = AppMetadataReader::forMainBundle().uninstallReader();
    AppEnvironment services(std::make_shared<RealStorageScanner>(), engine, service,
                            std::make_shared<AppUninstaller>(AppRemovalStrategies::standard(reader), reader),
                            PermissionsService{}, volumes, PersistenceCoordinator::shared());
    ExplorerViewModel explorer(volumes, engine, nullptr, nullptr, nullptr, PermissionsService{}, defaults);
    CollectorViewModel collector(service);
    NoAuthentication authenticator;
    platform::QtScheduler scheduler(&app);
    AccessPreflight preflight(authenticator, scheduler);
    MainExplorerEnvironment environment;
    // The environment holds plain addresses of locals. They are declared before the view and so
    // outlive it; keep that order.
    environment.services = &services;
    environment.preflight = &preflight;
    // An empty set, so programs open on the machine play no part in the batch.
    environment.runningAppPaths = [] { return std::unordered_set<std::string>{}; };
    MainExplorerView view(explorer, collector, nullptr, environment);
    ScanSession& session = explorer.scanSession();

    std::vector<double> batchSeconds, purgeSeconds, refreshSeconds, updates;
    for (int round = 0; round < rounds; ++round) {
        const std::string a = scratch + "/a" + std::to_string(round);
        const std::string b = scratch + "/b" + std::to_string(round);
        const std::vector<DiskNode> nodesA = makeCopy(a, folders);
        const std::vector<DiskNode> nodesB = makeCopy(b, folders);
        // Copy `a` is the first to be removed in either case: round 0 runs the batch on `a` and
        // then the purge on `b`, round 1 the purge on `a` and then the batch on `b`.
        const bool batchOnA = round % 2 == 0;
        const std::string batchRoot = batchOnA ? a : b;
        const std::string purgeRoot = batchOnA ? b : a;
        const std::vector<DiskNode>& batchNodes = batchOnA ? nodesA : nodesB;
        const std::vector<DiskNode>& purgeNodes = batchOnA ? nodesB : nodesA;
        // Each scan is waited for before the next begins, so both maps are complete before
        // anything is removed.
        for (const std::string& root : {batchRoot, purgeRoot}) {
            const ScanTarget target = ScanTarget::folder(root);
            session.startScan(target);
            waitUntil([&] { return !session.isRunning(target); });
        }

        // The staged items are built and the counter connected before the clock starts, so neither
        // is charged to the batch.
        const auto runBatch = [&] {
            std::vector<StagedItem> staged;
            staged.reserve(batchNodes.size());
            for (const DiskNode& node : batchNodes) staged.emplace_back(node, Date{});
            int reports = 0;
            const QMetaObject::Connection counting = QObject::connect(
                &view.cleanupOperation(), &CleanupProgressModel::progressChanged, [&] {
                    // A change that leaves no progress value is not counted as an update.
                    if (view.cleanupOperation().progress()) ++reports;
                });
            const Clock::time_point start = Clock::now();
            view.confirmCollectorCleanup(PurgeMode::trash, std::move(staged));
            // The wait ends as soon as isRunning is false, so the timing relies on the cleanup
            // being marked as running by the time confirmCollectorCleanup returns.
            waitUntil([&] { return !view.cleanupOperation().isRunning(); });
            batchSeconds.push_back(bench::secondsSince(start));
            // The slot writes to the local `reports`, so it must be gone before this lambda
            // returns.
            QObject::disconnect(counting);
            updates.push_back(reports);
            collector.setLastPurgeSummary(std::nullopt);
        };
        const auto runPurge = [&] {
            const ConfirmedItems purgeItems = confirmedItems(purgeNodes);
            const Clock::time_point start = Clock::now();
            const PurgeSummary summary =
                CleanupPreflight::checkRunningApps(purgeItems, PurgeMode::trash, {}, *service, {}, {});
            purgeSeconds.push_back(bench::secondsSince(start));
            // A shortfall is reported on stderr, and the round's time still enters the median.
            if (static_cast<int>(summary.successfulPaths.size()) != items)
                std::fprintf(stderr, "purge removed %zu of %d\n", summary.successfulPaths.size(), items);
        };
        if (round % 2 == 0) {
            runBatch();
            runPurge();
        } else {
            runPurge();
            runBatch();
        }

        // The second copy's removed paths cut from its scanned map.
        const ScanTarget purgeTarget = ScanTarget::folder(purgeRoot);
        // runPurge does not go through the session, so cutting its paths is left to this step.
        std::shared_ptr<ScanStore> store = session.store(purgeTarget);
        std::vector<std::string> paths;
        for (const DiskNode& node : purgeNodes) paths.emplace_back(node.path());
        const Clock::time_point start = Clock::now();
        // The result is dropped; the call is made for its time, with the path list built
        // beforehand.
        ScanSession::affectedTargets(paths, {{purgeTarget, store}});
        refreshSeconds.push_back(bench::secondsSince(start));

        // File names repeat in every folder and round, so a Trash left full would give later
        // rounds more name clashes than the first.
        bench::runProgram({"rm", "-rf", a, b, scratch + "/xdg/Trash"});
        fs::create_directories(scratch + "/xdg/Trash");
    }
    bench::runProgram({"rm", "-rf", scratch});

    // The ratios are taken between medians, not as medians of each round's ratio: 0.300 s against
    // 0.200 s prints 1.500.
    const double batch = bench::median(batchSeconds);
    const double purge = bench::median(purgeSeconds);
    const double refresh = bench::median(refreshSeconds);
    std::printf("items=%d batch_s=%.3f purge_s=%.3f ratio=%.3f progress_updates=%.0f refresh_s=%.4f "
                "refresh_share=%.3f\n",
                items, batch, purge, batch / purge, bench::median(updates), refresh, refresh / batch);
    return 0;
}
