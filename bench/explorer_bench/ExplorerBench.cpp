// The values the window reads on every redraw, beside the projection they
// are drawn from. A map of about a million items below /bench: a chain of
// three folders leads to the projected folder F, which holds a tree of
// folders five wide and seven deep with ten files each. F is projected at
// the treemap budget (the configuration's node count and depth); that
// projection is the model's disk root and snapshot, as after a folder load.
//
// Benchmarks:
//   Snapshot                  one TreeProjector::snapshot of F (the peer)
//   PathAndFolderAtLoaded     breadcrumbNodes + currentFolderNode at F
//   PathAndFolderSixDeep      the same at the folder six levels inside F's
//                             projection (found in the disk root, no
//                             snapshot of its own: moving inside what is
//                             drawn)
//   RootPathAndPhase          displayedRootPath + scanPhase
//   KindBreakdown             KindIndexer::index of the disk root
// and one closing line: key=value with each time in microseconds and the
// ratios to the snapshot (targets: path and folder <= 0.05, breakdown <= 1).

#include "bench/support/NoVolumes.h"
#include "explorer/ExplorerViewModel.h"
#include "rules/KindIndexer.h"
#include "scan/tree/DirectoryListing.h"
#include "scan/tree/ScanTree.h"
#include "scan/tree/TreeProjector.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace brackwyn;

namespace {

constexpr int width = 5;
constexpr int depth = 7;
constexpr int filesPerFolder = 10;
const std::string rootPath = "/bench";
const std::string folderPath = "/bench/a/b/c";

using bench::NoVolumes;

class NoScans final : public ScanServicing {
public:
    ScanStream scan(const ScanTarget&) override { return nullptr; }
    ScanStream scan(const ScanTarget&, std::shared_ptr<ScanStore>) override { return nullptr; }
};

DirectoryListing listing(int folders, int level, std::uint64_t& fileID)
{
    DirectoryListing l;
    static const char* extensions[] = {".jpg", ".mp4", ".cpp", ".pdf", ".zip", ".dat"};
    for (int f = 0; f < filesPerFolder; ++f) {
        DirectoryFileItem item;
        item.name = "file" + std::to_string(f) + extensions[f % 6];
        item.allocatedSize = 4096 * (1 + (fileID * 7919) % 97);
        item.linkCount = 1;
        item.fileID = fileID++;
        item.modifiedTime = 1'700'000'000u;
        l.files.push_back(std::move(item));
    }
    for (int d = 0; d < folders; ++d) {
        DirectorySubdirItem item;
        item.name = "d" + std::to_string(level) + "_" + std::to_string(d);
        item.fileID = fileID++;
        item.modifiedTime = 1'700'000'000u;
        l.directories.push_back(std::move(item));
    }
    return l;
}

ScanTree buildTree()
{
    ScanTree tree(1 << 20);
    std::uint64_t fileID = 10;
    NodeID at = rootID;
    for (const char* name : {"a", "b", "c"}) {
        DirectoryListing chain;
        DirectorySubdirItem item;
        item.name = name;
        item.fileID = fileID++;
        chain.directories.push_back(item);
        at = tree.appendListing(chain, at, 0).front();
    }
    std::vector<NodeID> level{at};
    for (int d = 0; d <= depth; ++d) {
        std::vector<NodeID> next;
        for (NodeID folder : level) {
            const auto made = tree.appendListing(listing(d < depth ? width : 0, d, fileID), folder, 0);
            next.insert(next.end(), made.begin(), made.end());
        }
        level = std::move(next);
    }
    tree.recomputeTotals();
    return tree;
}

struct Fixture {
    ScanTree tree;
    ProjectionBudget budget;
    FolderSnapshot snapshot;
    std::string sixDeep;
    std::unique_ptr<platform::ManualScheduler> scheduler;
    std::unique_ptr<ScanSession> session;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<ExplorerViewModel> model;
};

Fixture* fixture = nullptr;

FolderSnapshot project()
{
    return *TreeProjector::snapshot(fixture->tree, folderPath, rootPath, fixture->budget, 1, 1, std::nullopt,
                                    std::chrono::system_clock::now());
}

void Snapshot(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(project());
}

void readPathAndFolder(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture->model->breadcrumbNodes());
        benchmark::DoNotOptimize(fixture->model->currentFolderNode());
    }
}

void PathAndFolderAtLoaded(benchmark::State& state)
{
    fixture->model->setSnapshot(fixture->snapshot);
    fixture->model->setCurrentPath(folderPath);
    readPathAndFolder(state);
}

void PathAndFolderSixDeep(benchmark::State& state)
{
    fixture->model->setCurrentPath(fixture->sixDeep);
    state.SetLabel(std::to_string(fixture->model->breadcrumbNodes().size()) + " entries");
    readPathAndFolder(state);
}

void RootPathAndPhase(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture->model->displayedRootPath());
        benchmark::DoNotOptimize(fixture->model->scanPhase());
    }
}

void KindBreakdown(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(KindIndexer::index(fixture->model->diskRoot()));
}

BENCHMARK(Snapshot)->Unit(benchmark::kMicrosecond);
BENCHMARK(PathAndFolderAtLoaded)->Unit(benchmark::kMicrosecond);
BENCHMARK(PathAndFolderSixDeep)->Unit(benchmark::kMicrosecond);
BENCHMARK(RootPathAndPhase)->Unit(benchmark::kMicrosecond);
BENCHMARK(KindBreakdown)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration beside the usual table.
class Recorder final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                micros[run.benchmark_name()] = run.GetAdjustedRealTime();  // in the benchmark's unit
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> micros;
};

// The deepest folder of the projection along the first folder child.
std::string deepestFolder(const DiskNode& root, int levels)
{
    const DiskNode* node = &root;
    for (int i = 0; i < levels && node->children(); ++i) {
        const DiskNode* next = nullptr;
        for (const DiskNode& child : *node->children())
            if (child.isBrowsableFolder()) {
                next = &child;
                break;
            }
        if (!next) break;
        node = next;
    }
    return std::string(node->path());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    Fixture f;
    fixture = &f;
    f.tree = buildTree();
    const AppConfig& config = AppConfig::shared();
    f.budget.maxNodes = config.treemapNodeBudget;
    f.budget.maxDepth = config.treemapMaxDepth;
    f.budget.maxChildrenPerFolder = ExplorerViewModel::maxChildrenPerFolder;
    f.budget.minFraction = ExplorerViewModel::minFraction;
    f.snapshot = project();
    f.sixDeep = deepestFolder(f.snapshot.root, 6);

    f.scheduler = std::make_unique<platform::ManualScheduler>();
    ScanSessionEnvironment environment;
    environment.scheduler = f.scheduler.get();
    environment.memoryPressure = std::make_shared<platform::SimulatedMemoryPressure>();
    f.session = std::make_unique<ScanSession>(
        std::make_shared<NoScans>(), nullptr,
        std::make_shared<LiveChangeMonitor>(std::make_shared<platform::SerialQueue>("bench-live"),
                                            std::vector<std::string>{}),
        nullptr, 0, 1, 30, false, std::chrono::seconds(30),
        std::make_unique<ScanProgressModel>(0, *f.scheduler), [] { return false; }, environment);
    f.defaults = std::make_unique<platform::UserDefaults>(QString("/nonexistent/explorer-bench/defaults.json"));
    ExplorerEnvironment explorerEnvironment;
    explorerEnvironment.scheduler = f.scheduler.get();
    explorerEnvironment.fullDiskAccessStatus = [](const PermissionsService&) { return PermissionStatus::granted; };
    f.model = std::make_unique<ExplorerViewModel>(std::make_shared<NoVolumes>(), nullptr, f.session.get(), nullptr,
                                                  nullptr, PermissionsService{}, *f.defaults, explorerEnvironment);
    f.model->setDisplayedTarget(ScanTarget::folder(rootPath));
    f.model->setDiskRoot(f.snapshot.root);

    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();

    const double snapshot = recorder.micros["Snapshot"];
    const double loaded = recorder.micros["PathAndFolderAtLoaded"];
    const double deep = recorder.micros["PathAndFolderSixDeep"];
    const double phase = recorder.micros["RootPathAndPhase"];
    const double kinds = recorder.micros["KindBreakdown"];
    std::printf("nodes=%lld projected_nodes=%lld snapshot_us=%.2f path_folder_loaded_us=%.3f "
                "path_folder_six_deep_us=%.3f root_path_phase_us=%.3f kind_breakdown_us=%.2f "
                "ratio_loaded=%.4f ratio_six_deep=%.4f ratio_breakdown=%.3f\n",
                static_cast<long long>(f.tree.nodeCount()), static_cast<long long>(f.snapshot.root.subtreeNodeCount()),
                snapshot, loaded, deep, phase, kinds, loaded / snapshot, deep / snapshot, kinds / snapshot);
    f.model.reset();
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}
