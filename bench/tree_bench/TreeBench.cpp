// Builds a synthetic scan tree of a realistic shape and prints one line of
// key=value figures: append rate with one and with eight writers contending
// on the store, memory per node, peak memory while building, the cost of
// recomputing totals and of the root and wide-folder snapshots, and how long
// the longest append waits while a 500,000-node folder is snapshotted, and
// what compacting the finished tree costs once a quarter of it was removed.
//
//   tree_bench --nodes 1000000 [--seed 7] [--name-length 10-36]
//
// --name-length draws each name's stem length from that range (an extension
// of about 3 bytes follows a file's stem); name_bytes_per_node says what
// mean the tree ended up with, since bytes_per_node includes the names.

#include "scan/tree/ScanStore.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace brackwyn;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::int64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

std::int64_t peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            std::istringstream in(line.substr(6));
            std::int64_t kb = 0;
            in >> kb;
            return kb * 1024;
        }
    }
    return 0;
}

// Resets the kernel's peak-RSS mark so that the build's own peak is seen.
bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear);
}

// One folder of the plan: its listing, and for each listed sub-folder (in
// listing order) the plan index of that sub-folder's own listing.
struct PlanFolder {
    DirectoryListing listing;
    std::vector<std::uint32_t> children;
};

class Shape {
public:
    Shape(std::int64_t nodes, std::uint32_t seed) : target_(nodes), rng_(seed) {}

    // Stem lengths of the names, inclusive.
    static inline int minNameLength = 10;
    static inline int maxNameLength = 36;

    // Calls onFolder(index, folder) for each folder, breadth first, until
    // the node target is met; a folder's sub-folders get the next indices.
    // The 10th folder holds the wide listing of up to 100k files.
    template <class Fn>
    void generate(Fn&& onFolder)
    {
        std::int64_t made = 1;
        std::size_t count = 1;
        for (std::size_t i = 0; i < count; ++i) {
            const bool wide = i == 9;
            if (wide) wideIndex_ = static_cast<std::uint32_t>(i);
            PlanFolder folder = makeListing(wide, made);
            made += static_cast<std::int64_t>(folder.listing.files.size() + folder.listing.directories.size());
            for (std::size_t d = 0; d < folder.listing.directories.size(); ++d)
                folder.children.push_back(static_cast<std::uint32_t>(count++));
            onFolder(static_cast<std::uint32_t>(i), folder);
        }
    }

    // All folders at once, indexed as generate() numbers them.
    std::vector<PlanFolder> plan()
    {
        std::vector<PlanFolder> folders;
        generate([&](std::uint32_t, PlanFolder& folder) { folders.push_back(std::move(folder)); });
        return folders;
    }

    std::uint32_t wideIndex() const { return wideIndex_; }

private:
    std::string randomName(bool file)
    {
        static constexpr const char* extensions[] = {".txt", ".jpg", ".png", ".mp4", ".js", ".o", ".pdf", ".zip",
                                                     ".json", ".h", ".cpp", ".log", ""};
        const int length = std::uniform_int_distribution<int>(minNameLength, maxNameLength)(rng_);
        std::string name;
        name.reserve(static_cast<std::size_t>(length) + 5);
        for (int i = 0; i < length; ++i) name.push_back(static_cast<char>('a' + rng_() % 26));
        if (file) name += extensions[rng_() % std::size(extensions)];
        return name;
    }

    PlanFolder makeListing(bool wide, std::int64_t made)
    {
        PlanFolder folder;
        const std::int64_t left = std::max<std::int64_t>(target_ - made, 0);
        std::int64_t files;
        std::int64_t dirs;
        if (wide) {
            files = std::min<std::int64_t>(100'000, left);
            dirs = 0;
        } else {
            // Most folders are small; a few are large.
            files = std::geometric_distribution<int>(0.08)(rng_);
            dirs = std::uniform_int_distribution<int>(0, 5)(rng_);
            // Keep room for the wide folder before it is reached.
            const std::int64_t reserve = wideIndex_ == 0 ? 100'000 : 0;
            const std::int64_t room = std::max<std::int64_t>(left - reserve, 0);
            files = std::min(files, std::max<std::int64_t>(room, 0));
            dirs = std::min(dirs, std::max<std::int64_t>(room - files, 0));
            if (made < 64 && dirs == 0 && left > 0) dirs = 1;  // never end before the tree has grown
        }
        folder.listing.files.reserve(static_cast<std::size_t>(files));
        for (std::int64_t f = 0; f < files; ++f) {
            DirectoryFileItem item;
            item.name = randomName(true);
            item.allocatedSize = 4096 * std::geometric_distribution<int>(0.05)(rng_);
            item.modifiedTime = 1'600'000'000u + static_cast<std::uint32_t>(rng_() % 100'000'000u);
            item.fileID = nextFileID_++;
            // About one file in a thousand is a second link of an earlier one.
            if (rng_() % 1000 == 0 && !linked_.empty()) {
                item.linkCount = 2;
                item.fileID = linked_[rng_() % linked_.size()];
            } else if (rng_() % 1000 == 0) {
                item.linkCount = 2;
                linked_.push_back(item.fileID);
            }
            folder.listing.files.push_back(std::move(item));
        }
        for (std::int64_t d = 0; d < dirs; ++d) {
            DirectorySubdirItem item;
            item.name = randomName(false);
            item.fileID = nextFileID_++;
            item.modifiedTime = 1'600'000'000u;
            folder.listing.directories.push_back(std::move(item));
        }
        return folder;
    }

    std::int64_t target_;
    std::mt19937_64 rng_;
    std::uint64_t nextFileID_ = 100;
    std::vector<std::uint64_t> linked_;
    std::uint32_t wideIndex_ = 0;
};

// Appends the whole plan into a store below `start` with `threads` workers
// sharing a last-in-first-out stack of folders, as the traversal does.
// Returns seconds; `appendMs`, when given, receives how long each append
// took, waiting for the tree included.
double runScan(ScanStore& store, const std::vector<PlanFolder>& plan, int threads, NodeID start = rootID,
               std::vector<double>* appendMs = nullptr)
{
    struct Job {
        std::uint32_t plan;
        NodeID node;
    };
    std::mutex stackLock;
    std::vector<Job> stack{{0, start}};
    std::atomic<std::size_t> done{0};
    const std::size_t total = plan.size();

    auto worker = [&] {
        while (done.load(std::memory_order_acquire) < total) {
            Job job;
            {
                std::lock_guard guard(stackLock);
                if (stack.empty()) {
                    job.plan = UINT32_MAX;
                } else {
                    job = stack.back();
                    stack.pop_back();
                }
            }
            if (job.plan == UINT32_MAX) {
                std::this_thread::yield();
                continue;
            }
            const PlanFolder& folder = plan[job.plan];
            const auto appendStart = Clock::now();
            const auto fresh = store.withTree([&](ScanTree& tree) {
                auto ids = tree.appendListing(folder.listing, job.node, 0);
                if (ids.empty()) tree.completeDirectory(job.node);
                return ids;
            });
            const double took = msSince(appendStart);
            {
                std::lock_guard guard(stackLock);
                if (appendMs) appendMs->push_back(took);
                for (std::size_t i = 0; i < fresh.size(); ++i) stack.push_back({folder.children[i], fresh[i]});
            }
            done.fetch_add(1, std::memory_order_acq_rel);
        }
    };

    const auto begin = Clock::now();
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
    return msSince(begin) / 1000.0;
}

template <class Fn>
double medianMs(int runs, Fn&& fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        fn();
        times.push_back(msSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    std::int64_t nodes = 1'000'000;
    std::uint32_t seed = 7;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--nodes") nodes = std::max<std::int64_t>(std::atoll(argv[++i]), 1000);
        else if (arg == "--seed") seed = static_cast<std::uint32_t>(std::atoll(argv[++i]));
        else if (arg == "--name-length") {
            const std::string range = argv[++i];
            const auto dash = range.find('-');
            Shape::minNameLength = std::clamp(std::atoi(range.substr(0, dash).c_str()), 1, 200);
            Shape::maxNameLength = dash == std::string::npos
                                       ? Shape::minNameLength
                                       : std::clamp(std::atoi(range.substr(dash + 1).c_str()), Shape::minNameLength, 200);
        }
    }

    // 1. Memory: stream the listings straight into a store, as a scan does,
    //    so that nothing but the tree (and one listing at a time) is resident.
    malloc_trim(0);
    const bool peakKnown = resetPeak();
    const std::int64_t baseline = residentBytes();
    std::int64_t nodeCount = 0;
    std::int64_t treeBytes = 0;
    std::int64_t nameBytes = 0;
    std::int64_t finalBytes = 0;
    std::int64_t peakBytes = 0;
    {
        ScanStore store(ScanTree(1024), 0, "/", false);
        std::vector<NodeID> nodeOfPlan{rootID};
        Shape shape(nodes, seed);
        shape.generate([&](std::uint32_t index, PlanFolder& folder) {
            const NodeID parent = nodeOfPlan[index];
            const auto fresh = store.withTree([&](ScanTree& tree) { return tree.appendListing(folder.listing, parent, 0); });
            for (std::size_t i = 0; i < fresh.size(); ++i) {
                if (nodeOfPlan.size() <= folder.children[i]) nodeOfPlan.resize(folder.children[i] + 1, noneID);
                nodeOfPlan[folder.children[i]] = fresh[i];
            }
        });
        nodeOfPlan = {};
        store.finalizeAndClearOutstanding();
        malloc_trim(0);
        nodeCount = store.nodeCount();
        treeBytes = store.inspectTree([](const ScanTree& t) { return static_cast<std::int64_t>(t.allocatedBytes()); });
        nameBytes = store.inspectTree([](const ScanTree& t) { return t.nameByteCount(); });
        finalBytes = residentBytes() - baseline;
        peakBytes = (peakKnown ? peakResidentBytes() : residentBytes()) - baseline;
    }
    malloc_trim(0);

    // 2. Append rates over a pre-generated plan.
    Shape shape(nodes, seed);
    const std::vector<PlanFolder> plan = shape.plan();
    std::int64_t entries = 0;
    for (const auto& f : plan) entries += static_cast<std::int64_t>(f.listing.files.size() + f.listing.directories.size());

    double single = 0;
    {
        ScanStore store(ScanTree(1024), 0, "/", false);
        single = runScan(store, plan, 1);
    }
    double eight = 0;
    std::string widePath;
    ScanStore store(ScanTree(1024), 0, "/", false);
    eight = runScan(store, plan, 8);

    // 3. Whole-tree passes and snapshots on the finished tree.
    const double recompute = medianMs(5, [&] { store.finalizeTotals(); });
    store.inspectTree([&](const ScanTree& t) {
        // The wide folder is the one with the most children.
        NodeID widest = rootID;
        std::int64_t most = -1;
        for (NodeID id = 0; id < t.nodeCount(); ++id) {
            if (!t.isFolder(id)) continue;
            if (t.fileCount(id) < 50'000 && id != rootID) continue;
            const std::int64_t kids = t.liveChildCount(id);
            if (kids > most) {
                most = kids;
                widest = id;
            }
        }
        widePath = *t.path(widest, "/");
    });
    const ProjectionBudget budget = ProjectionBudget::treemap();
    const double rootSnapshot = medianMs(7, [&] {
        auto snap = store.folderSnapshot("/", std::nullopt, budget, 0, 0, std::nullopt);
        if (!snap) std::abort();
    });
    const double wideSnapshot = medianMs(7, [&] {
        auto snap = store.folderSnapshot(widePath, std::nullopt, budget, 0, 0, std::nullopt);
        if (!snap) std::abort();
    });
    const std::int64_t wideChildren =
        store.inspectTree([&](const ScanTree& t) { return t.liveChildCount(*t.nodeID(widePath, "/")); });

    // 4. Snapshots of a big folder while a scan appends elsewhere: a
    //    finished folder of half the nodes (at most 500,000) is snapshotted
    //    over and over while four writers append a fifth of the nodes into
    //    another folder. How long the writers' appends take (waiting for the
    //    tree included), with and without the snapshots, shows whether a
    //    snapshot holds them up; on a loaded machine the longest one also
    //    carries preemption, so the 99.9th percentile is given beside it.
    const std::int64_t bigNodes = std::min<std::int64_t>(500'000, nodes / 2);
    const std::vector<PlanFolder> bigPlan = Shape(bigNodes, seed + 1).plan();
    const std::vector<PlanFolder> livePlan = Shape(std::max<std::int64_t>(nodes / 5, 1000), seed + 2).plan();
    struct Contention {
        double appendP999Ms = 0;
        double appendMaxMs = 0;
        double snapshotMs = 0;
        int snapshots = 0;
        std::int64_t bigFolderNodes = 0;
    };
    auto contend = [&](bool snapshotting) {
        Contention out;
        ScanStore scan(ScanTree(1024), 0, "/", false);
        DirectoryListing top;
        for (const char* name : {"big", "live"}) {
            DirectorySubdirItem item;
            item.name = name;
            top.directories.push_back(item);
        }
        const auto ids = scan.withTree([&](ScanTree& tree) { return tree.appendListing(top, rootID, 0); });
        runScan(scan, bigPlan, 8, ids[0]);
        out.bigFolderNodes = scan.inspectTree([&](const ScanTree& t) {
            std::int64_t count = 0;
            t.walkPreorder(ids[0], [&](NodeID) {
                ++count;
                return true;
            });
            return count;
        });
        std::atomic<bool> writing{true};
        std::vector<double> times;
        std::thread snapshotter([&] {
            while (snapshotting && writing.load()) {
                const auto begin = Clock::now();
                auto snap = scan.folderSnapshot("/big", std::nullopt, budget, 0, 0, std::nullopt);
                if (!snap || snap->directoryCount < 1) std::abort();
                times.push_back(msSince(begin));
            }
        });
        std::vector<double> appends;
        runScan(scan, livePlan, 4, ids[1], &appends);
        writing = false;
        snapshotter.join();
        std::sort(appends.begin(), appends.end());
        out.appendP999Ms = appends[appends.size() * 999 / 1000];
        out.appendMaxMs = appends.back();
        out.snapshots = static_cast<int>(times.size());
        if (!times.empty()) {
            std::sort(times.begin(), times.end());
            out.snapshotMs = times[times.size() / 2];
        }
        return out;
    };
    const Contention quiet = contend(false);
    const Contention busy = contend(true);

    // The same snapshots without writers, beside a probe that takes the
    // tree lock every 50 us: the longest the probe waited is about the
    // longest a snapshot held the lock.
    double lockHeldMs = 0;
    {
        ScanStore scan(ScanTree(1024), 0, "/", false);
        DirectoryListing top;
        DirectorySubdirItem item;
        item.name = "big";
        top.directories.push_back(item);
        const auto ids = scan.withTree([&](ScanTree& tree) { return tree.appendListing(top, rootID, 0); });
        runScan(scan, bigPlan, 8, ids[0]);
        std::atomic<bool> probing{true};
        std::vector<double> waits;
        std::thread probe([&] {
            while (probing.load()) {
                const auto begin = Clock::now();
                scan.inspectTree([](const ScanTree&) {});
                waits.push_back(msSince(begin));
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        for (int i = 0; i < 15; ++i) {
            auto snap = scan.folderSnapshot("/big", std::nullopt, budget, 0, 0, std::nullopt);
            if (!snap) std::abort();
        }
        probing = false;
        probe.join();
        std::sort(waits.begin(), waits.end());
        lockHeldMs = waits[waits.size() * 99 / 100];
    }

    // 5. Compaction of a finished map a quarter of whose nodes were removed
    //    (whole folders, the deepest first): the pass over a copy, then the
    //    store's own step, which holds the tree lock only to put the new
    //    tree in place.
    double compactMs = 0;
    double compactStoreMs = 0;
    std::int64_t compactFrom = 0;
    {
        ScanTree sparse = store.tree();
        const std::int64_t goal = sparse.nodeCount() / 4;
        for (NodeID id = static_cast<NodeID>(sparse.nodeCount() - 1); id > rootID && sparse.tombstoneCount() < goal; --id)
            if (sparse.isFolder(id)) sparse.removeSubtree(id);
        sparse.recomputeTotals();
        compactFrom = sparse.nodeCount();
        compactMs = medianMs(3, [&] {
            const ScanTree compact = sparse.compacted();
            if (compact.nodeCount() != sparse.liveCount()) std::abort();
        });
        ScanStore complete(std::move(sparse), 0, "/", true);
        const auto begin = Clock::now();
        if (!complete.compactIfSparse(0.2)) std::abort();
        compactStoreMs = msSince(begin);
    }

    std::printf(
        "nodes=%lld append_mops=%.2f append_mops_8t=%.2f bytes_per_node=%.1f column_bytes_per_node=%.1f "
        "name_bytes_per_node=%.1f peak_bytes_per_node=%.1f peak_ratio=%.2f recompute_ms=%.1f snapshot_root_ms=%.2f snapshot_wide_ms=%.2f "
        "wide_children=%lld big_folder_nodes=%lld snapshot_big_ms=%.2f snapshots_during_scan=%d "
        "append_p999_ms=%.2f append_p999_with_snapshots_ms=%.2f append_max_ms=%.2f append_max_with_snapshots_ms=%.2f "
        "snapshot_lock_wait_p99_ms=%.2f compact_ms=%.1f compact_store_ms=%.1f compact_ms_per_million_nodes=%.1f\n",
        static_cast<long long>(nodeCount), entries / single / 1e6, entries / eight / 1e6,
        static_cast<double>(finalBytes) / static_cast<double>(nodeCount),
        static_cast<double>(treeBytes) / static_cast<double>(nodeCount),
        static_cast<double>(nameBytes) / static_cast<double>(nodeCount),
        static_cast<double>(peakBytes) / static_cast<double>(nodeCount),
        static_cast<double>(peakBytes) / static_cast<double>(std::max<std::int64_t>(finalBytes, 1)), recompute,
        rootSnapshot, wideSnapshot, static_cast<long long>(wideChildren), static_cast<long long>(busy.bigFolderNodes),
        busy.snapshotMs, busy.snapshots, quiet.appendP999Ms, busy.appendP999Ms, quiet.appendMaxMs, busy.appendMaxMs,
        lockHeldMs, compactMs, compactStoreMs, compactMs * 1e6 / static_cast<double>(std::max<std::int64_t>(compactFrom, 1)));
    return 0;
}
