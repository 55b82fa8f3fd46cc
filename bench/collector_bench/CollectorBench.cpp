// The Collector's two heavy steps over real paths in a temporary folder
// (default 100,000 files, 1 % reached through a link), each timed beside
// the least it has to do, interleaved, best of three rounds after one that
// warms the caches:
//   prepare_ms  the staging worker over the nodes (sort, keys, verdicts,
//               progress events into the request's stream)
//   validate_ms the cleanup service's verdicts alone on the same nodes
//   merge_ms    the nodes as a prepared batch merged into 10,000 staged
//               items (1,000 of them folders)
//   keys_ms     the key sets alone: every staged and every batch key hashed
//               into a set once
// Usage: collector_bench [--nodes N] [--dir FOLDER]   (FOLDER default /tmp)

#include "bench/support/PathTree.h"
#include "collector/CollectorStaging.h"
#include "collector/CollectorViewModel.h"
#include "platform/Channel.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

using namespace brackwyn;
using bench::millisecondsSince;

namespace {

constexpr int stagedCount = 10'000;

std::vector<StagedItem> stagedItems(const std::string& root)
{
    std::vector<StagedItem> items;
    items.reserve(stagedCount);
    for (int i = 0; i < stagedCount; ++i) {
        const std::string name = "staged" + std::to_string(i);
        DiskNode node = DiskNode::item(root + "/elsewhere/" + name, name);
        node.setIsDirectory(i % 10 == 0);
        items.emplace_back(std::move(node), Date{});
    }
    return items;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::expected<bench::PathTree, int> tree =
        bench::pathTreeFromArguments(argc, argv, "collector_bench", "nodes");
    if (!tree) return tree.error();
    const std::string& root = tree->root;
    std::vector<DiskNode> nodes;
    for (const std::string& path : tree->paths) {
        nodes.push_back(DiskNode::item(path, path.substr(path.rfind('/') + 1)).setSize(4096));
    }
    std::vector<StagedItem> batch;
    for (const DiskNode& node : nodes) batch.emplace_back(node, Date{});
    const std::vector<StagedItem> staged = stagedItems(root);

    const CleanupService service;
    Signposter signposter(false);
    platform::ManualScheduler scheduler;
    CollectorViewModel::Environment environment;
    environment.scheduler = &scheduler;
    environment.track = [](BrackwynAnalyticsEvent, BrackwynAnalyticsManager::Parameters) {};
    environment.signposter = &signposter;

    double bestPrepare = 1e300, bestValidate = 1e300, bestMerge = 1e300, bestKeys = 1e300;
    std::size_t accepted = 0, refused = 0, merged = 0, keys = 0;
    for (int round = 0; round < 4; ++round) {
        // The worker, its events going into a stream as on the model.
        std::vector<DiskNode> copy = nodes;
        platform::Channel<CollectorStaging::PrepareEvent> events;
        auto start = std::chrono::steady_clock::now();
        CollectorStaging::prepare(
            std::move(copy), service, [&](CollectorStaging::PrepareEvent e) { events.send(std::move(e)); }, {},
            platform::Clock::system(), signposter);
        const double prepareMs = millisecondsSince(start);
        while (auto event = events.tryReceive()) {
            if (auto* done = std::get_if<CollectorStaging::PrepareEvent::Done>(&event->value)) {
                accepted = done->accepted.size();
            }
        }

        start = std::chrono::steady_clock::now();
        std::size_t refusedNow = 0;
        for (const DiskNode& node : nodes) {
            if (!service.validate(node)) ++refusedNow;
        }
        const double validateMs = millisecondsSince(start);
        refused = refusedNow;

        // The merge, on a model holding the staged items.
        CollectorViewModel model(std::make_shared<CleanupService>(), environment);
        model.merge(staged);
        std::vector<StagedItem> incoming = batch;
        start = std::chrono::steady_clock::now();
        merged = static_cast<std::size_t>(model.merge(std::move(incoming)));
        const double mergeMs = millisecondsSince(start);

        start = std::chrono::steady_clock::now();
        std::unordered_set<std::string_view> stagedKeys;
        std::unordered_set<std::string_view> batchKeys;
        stagedKeys.reserve(staged.size());
        for (const StagedItem& item : staged) stagedKeys.insert(item.standardizedPath);
        for (const StagedItem& item : batch) batchKeys.insert(item.standardizedPath);
        const double keysMs = millisecondsSince(start);
        keys = stagedKeys.size() + batchKeys.size();

        if (round == 0) continue;
        bestPrepare = std::min(bestPrepare, prepareMs);
        bestValidate = std::min(bestValidate, validateMs);
        bestMerge = std::min(bestMerge, mergeMs);
        bestKeys = std::min(bestKeys, keysMs);
    }

    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::printf("nodes=%zu accepted=%zu refused=%zu prepare_ms=%.1f validate_ms=%.1f prepare_ratio=%.2f merged=%zu "
                "keys=%zu merge_ms=%.1f keys_ms=%.1f merge_ratio=%.2f\n",
                nodes.size(), accepted, refused, bestPrepare, bestValidate, bestPrepare / bestValidate, merged, keys,
                bestMerge, bestKeys, bestMerge / bestKeys);
    return accepted == 0 ? 1 : 0;
}
