// The assistant's reads of one scan, each beside what it is measured
// against, on one line of key=value figures (medians of --runs runs):
//
//   snapshot_us      taking a snapshot of the shown map (main thread)
//   deep_copy_us     exporting the tree's columns, the copy a snapshot avoids
//   label_index_ms   the label index of the report
//   match_pass_ms    one pass over the report's matches, hashing each path
//   facts_root_ms    the root's fact sheet (its contents walk capped)
//   contents_walk_ms the capped contents walk alone
//   recent_ms        recentChanges of the root (30 days)
//   find_ms          findInScan of the root by a name
//   list_ms          listChildren of the root
//   floor_walk_ms    a bare walk over the nodes the contents walk visits
//   floor_recent_ms  the same over the nodes recentChanges visits
//
//   agent_facts_bench PATH [--runs N]          scans PATH with the engine
//   agent_facts_bench --synthetic N [--runs N] a developer's tree of N files

#include "assistant/facts/LiveAgentDataSource.h"
#include "bench/support/BenchScan.h"
#include "rules/HighlightIndexer.h"
#include "scan/engine/ScanEngine.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace brackwyn;

namespace {

using SteadyClock = std::chrono::steady_clock;
using Source = LiveAgentDataSource;

// The median of `runs` timings of `work`, in microseconds.
double medianMicroseconds(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = SteadyClock::now();
        work();
        times.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Keeps a result alive so that the compiler cannot drop the work.
volatile std::int64_t sink = 0;

DirectorySubdirItem folderNamed(std::string name)
{
    DirectorySubdirItem item;
    item.name = std::move(name);
    return item;
}

// A developer's disk: 20 top folders of 50 projects, each with a
// package.json, a node_modules folder of packages (half the files), a
// __pycache__ folder and source folders of 50 files of mixed kinds; one top
// folder holds a wide cache folder. Modification times spread over two
// years, a tenth within the last month.
ScanTree syntheticTree(std::int64_t fileCount, std::uint32_t nowSeconds)
{
    std::mt19937_64 rng(11);
    ScanTree tree(fileCount + fileCount / 20 + 4096);
    const char* extensions[] = {"js", "ts", "png", "jpg", "mov", "pdf", "md", "json", "zip", "dat", "py", "txt"};
    constexpr int tops = 20;
    constexpr int projects = 50;
    const std::int64_t perProject = std::max<std::int64_t>(fileCount / (tops * projects), 4);
    std::int64_t serial = 0;

    auto file = [&](std::string name) {
        DirectoryFileItem item;
        item.name = std::move(name);
        item.allocatedSize = 4096 * static_cast<std::int64_t>(1 + rng() % 500);
        const bool recent = rng() % 10 == 0;
        item.modifiedTime = nowSeconds - static_cast<std::uint32_t>(rng() % (recent ? 20 * 86'400 : 730 * 86'400));
        item.accessedTime = item.modifiedTime;
        return item;
    };
    auto files = [&](std::int64_t count) {
        std::vector<DirectoryFileItem> out;
        for (std::int64_t i = 0; i < count; ++i)
            out.push_back(file("f" + std::to_string(++serial) + "." + extensions[rng() % std::size(extensions)]));
        return out;
    };

    std::vector<DirectorySubdirItem> topItems;
    for (int a = 0; a < tops; ++a) topItems.push_back(folderNamed("top" + std::to_string(a)));
    const auto topIDs = tree.appendChildren({}, topItems, rootID, 0);
    for (int a = 0; a < tops; ++a) {
        std::vector<DirectorySubdirItem> projectItems;
        for (int b = 0; b < projects; ++b) projectItems.push_back(folderNamed("project" + std::to_string(b)));
        if (a == 0) projectItems.push_back(folderNamed(".cache"));
        const auto projectIDs = tree.appendChildren({}, projectItems, topIDs[static_cast<std::size_t>(a)], 0);
        if (a == 0) tree.appendChildren(files(fileCount / 50), {}, projectIDs.back(), 0);
        for (int b = 0; b < projects; ++b) {
            const std::int64_t modules = perProject / 2;
            const std::int64_t sources = perProject - modules - 1;
            std::vector<DirectorySubdirItem> folders{folderNamed("node_modules"), folderNamed("__pycache__")};
            const std::int64_t sourceFolders = (sources + 49) / 50;
            for (std::int64_t c = 0; c < sourceFolders; ++c) folders.push_back(folderNamed("src" + std::to_string(c)));
            const auto ids = tree.appendChildren({file("package.json")}, folders, projectIDs[static_cast<std::size_t>(b)], 0);
            // Packages of 25 files.
            std::vector<DirectorySubdirItem> packages;
            for (std::int64_t p = 0; p < (modules + 24) / 25; ++p) packages.push_back(folderNamed("pkg" + std::to_string(p)));
            const auto packageIDs = tree.appendChildren({}, packages, ids[0], 0);
            std::int64_t left = modules;
            for (const NodeID package : packageIDs) {
                const std::int64_t n = std::min<std::int64_t>(25, left);
                tree.appendChildren(files(n), {}, package, 0);
                left -= n;
            }
            tree.appendChildren(files(2), {}, ids[1], 0);
            left = sources;
            for (std::size_t c = 2; c < ids.size(); ++c) {
                const std::int64_t n = std::min<std::int64_t>(50, left);
                tree.appendChildren(files(n), {}, ids[c], 0);
                left -= n;
            }
        }
    }
    tree.recomputeTotals();
    return tree;
}

// The floor: the same depth-first shape as the walks measured, reading the
// columns they read, and nothing else, over at most `budget` entries.
std::int64_t floorWalk(const ScanTree& tree, std::int64_t budget)
{
    const ScanTreeStorage& c = tree.columns();
    std::int64_t visited = 0;
    std::int64_t sum = 0;
    std::vector<NodeID> stack{rootID};
    while (!stack.empty() && visited < budget) {
        const NodeID folder = stack.back();
        stack.pop_back();
        for (NodeID child = c.firstChild[folder]; child != noneID && visited < budget; child = c.nextSibling[child]) {
            ++visited;
            const std::uint8_t type = c.type[child];
            if (type == ScanNodeType::folder || type == ScanNodeType::mountPoint) {
                stack.push_back(child);
                continue;
            }
            sum += c.rawSize[child] + c.kind[child] + c.modified[child];
        }
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string path;
    std::int64_t synthetic = 0;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--synthetic") == 0 && i + 1 < argc)
            synthetic = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (argv[i][0] != '-')
            path = argv[i];
        else
            path.clear(), synthetic = 0, i = argc;
    }
    if (path.empty() == (synthetic <= 0)) {
        std::fprintf(stderr, "usage: agent_facts_bench PATH|--synthetic N [--runs N]\n");
        return 2;
    }

    const auto nowSeconds = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    std::shared_ptr<ScanStore> store;
    if (synthetic > 0) {
        store = std::make_shared<ScanStore>(syntheticTree(synthetic, nowSeconds), 0, "/synthetic", true);
    } else {
        ScanEngine engine(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
        const std::optional<ScanSummary> summary = bench::runScan(engine, ScanTarget::folder(path));
        if (!summary) return 1;
        store = summary->store;
    }
    const std::string root = store->rootPath();
    auto report = std::make_shared<const HighlightReport>(HighlightIndexer::buildReport(store->tree(), root));
    std::int64_t matches = 0;
    for (const auto& [filter, stat] : report->stats()) matches += static_cast<std::int64_t>(stat.matches.size());

    // The window shows this map.
    AgentScanView view;
    view.displayedTarget = [] { return std::optional<ScanTarget>(ScanTarget::thisMac()); };
    view.maps = [&](const ScanTarget&) {
        return std::optional<AgentScanView::TargetMaps>(AgentScanView::TargetMaps{store, nullptr, std::nullopt});
    };
    view.highlightReport = [&] { return report; };
    view.volumes = [] { return std::vector<Volume>{}; };
    view.currentVolumeId = [] { return std::string("startup"); };
    platform::ManualScheduler scheduler;
    LiveAgentDataSource::Environment environment = LiveAgentDataSource::liveEnvironment(view, scheduler);
    environment.sources.owners = &OwnerAppLookup::none;
    const LiveAgentDataSource source(environment);

    const double snapshotUs = medianMicroseconds(std::max(runs, 21), [&] { sink = sink + source.snapshot(std::nullopt)->tree.nodeCount(); });
    const double deepCopyUs = medianMicroseconds(runs, [&] { sink = sink + store->tree().exportColumns().rawSize.size(); });

    const double labelUs = medianMicroseconds(runs, [&] { sink = sink + LabelIndex(report).size(); });
    const double matchPassUs = medianMicroseconds(runs, [&] {
        std::size_t h = 0;
        for (const auto& [filter, stat] : report->stats())
            for (const DiskNode& node : stat.matches) h ^= std::hash<std::string_view>{}(node.path()) + node.size();
        sink = sink + static_cast<std::int64_t>(h);
    });

    const Source::Snapshot snapshot = *source.snapshot(std::nullopt);
    const AgentSubject subject(root, "root", AgentSubject::Kind::folder);
    const double factsUs =
        medianMicroseconds(runs, [&] { sink = sink + Source::buildFacts(subject, &snapshot, nullptr, environment.sources).fileCount.value_or(0); });
    const double contentsUs = medianMicroseconds(runs, [&] {
        sink = sink + static_cast<std::int64_t>(
                          Source::contentsBreakdown(rootID, snapshot.tree, root, root, Source::contentsBudget).madeOf.size());
    });
    const Date now = std::chrono::system_clock::now();
    const double recentUs = medianMicroseconds(runs, [&] { sink = sink + static_cast<std::int64_t>(Source::recentChangesText(root, 30, snapshot, now).size()); });
    const double findUs = medianMicroseconds(runs, [&] { sink = sink + static_cast<std::int64_t>(Source::findText("f1", std::nullopt, root, 8, snapshot, now).size()); });
    const double listUs = medianMicroseconds(runs, [&] { sink = sink + static_cast<std::int64_t>(Source::listChildrenText(root, 8, snapshot).size()); });
    const double floorUs = medianMicroseconds(runs, [&] { sink = sink + floorWalk(snapshot.tree, Source::contentsBudget); });
    const double floorRecentUs =
        medianMicroseconds(runs, [&] { sink = sink + floorWalk(snapshot.tree, Source::recentChangesBudget); });

    std::printf("nodes=%lld matches=%lld snapshot_us=%.1f deep_copy_us=%.1f label_index_ms=%.3f match_pass_ms=%.3f "
                "facts_root_ms=%.3f contents_walk_ms=%.3f recent_ms=%.3f find_ms=%.3f list_ms=%.3f "
                "floor_walk_ms=%.3f floor_recent_ms=%.3f snapshot_pct=%.3f contents_ratio=%.2f recent_ratio=%.2f "
                "label_ratio=%.2f peak_rss_mb=%.1f\n",
                static_cast<long long>(snapshot.tree.nodeCount()), static_cast<long long>(matches), snapshotUs,
                deepCopyUs, labelUs / 1000, matchPassUs / 1000, factsUs / 1000, contentsUs / 1000, recentUs / 1000,
                findUs / 1000, listUs / 1000, floorUs / 1000, floorRecentUs / 1000, 100 * snapshotUs / deepCopyUs,
                contentsUs / floorUs, recentUs / floorRecentUs, labelUs / std::max(matchPassUs, 1e-3),
                bench::peakRssMb());
    return 0;
}
