// The guarded purge beside the tools and calls it is measured against, in
// one run:
//
// 1. A tree made by bench/scan_bench/make_tree.py (--files 200000) is copied
//    twice per round (cp -a); one copy is removed by the purge, the other by
//    rm -rf, the order alternating by round. Median seconds of the rounds:
//      files=... ours_s=... rm_s=... ratio=...
// 2. N single files in one folder, removed once by one purge batch of N
//    items and once by a bare renameat2 + unlinkat loop (the least any
//    isolating removal pays). Median rate of the rounds:
//      items=... items_per_s=... floor_per_s=... ratio=...
// 3. N single files in one folder, moved by one purge batch in the Trash
//    mode into a Trash on the same file system, and once by a bare
//    renameat2 loop into a folder (the least a move to the Trash pays).
//    Median rate of the rounds; beside it, the same batch with the Trash's
//    syncs left out, which shows what durability costs on this disk:
//      trash_items=... trash_per_s=... rename_per_s=... ratio=... unsynced_per_s=...
//
// Usage: removal_bench --tree TREE [--dir FOLDER] [--rounds R] [--items N]
//   FOLDER (default /tmp) holds the copies; it must be on TREE's file system
//   for the copies to be like the tree.

#include "bench/support/Programs.h"
#include "removal/CleanupService.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace brackwyn;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using bench::median;
using bench::secondsSince;

bool run(const std::vector<std::string>& argv) { return bench::runProgram(argv); }

std::int64_t countFiles(const std::string& tree)
{
    std::int64_t files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree))
        if (entry.is_symlink() || !entry.is_directory()) ++files;
    return files;
}

double purgeSeconds(const CleanupService& service, const ConfirmedItems& nodes)
{
    const Clock::time_point start = Clock::now();
    const PurgeSummary summary = service.purge(nodes, PurgeMode::permanent, {});
    const double seconds = secondsSince(start);
    if (!summary.failedPaths.empty()) {
        std::fprintf(stderr, "purge failed: %s: %s\n", summary.failedPaths.begin()->first.c_str(),
                     summary.failedPaths.begin()->second.c_str());
        std::exit(1);
    }
    return seconds;
}

double trashSeconds(const CleanupService& service, const ConfirmedItems& nodes)
{
    const Clock::time_point start = Clock::now();
    const PurgeSummary summary = service.purge(nodes, PurgeMode::trash, {});
    const double seconds = secondsSince(start);
    if (!summary.failedPaths.empty()) {
        std::fprintf(stderr, "move to the Trash failed: %s: %s\n", summary.failedPaths.begin()->first.c_str(),
                     summary.failedPaths.begin()->second.c_str());
        std::exit(1);
    }
    return seconds;
}

double rmSeconds(const std::string& path)
{
    const Clock::time_point start = Clock::now();
    if (!run({"rm", "-rf", "--", path})) {
        std::fprintf(stderr, "rm -rf %s failed\n", path.c_str());
        std::exit(1);
    }
    return secondsSince(start);
}

std::vector<std::string> makeFiles(const std::string& folder, int count)
{
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back(folder + "/item-" + std::to_string(i) + ".dat");
        const int fd = ::open(paths.back().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror("open");
            std::exit(1);
        }
        ::close(fd);
    }
    return paths;
}

// What an isolating removal cannot do without: one exclusive rename and
// one unlink per item, in an open folder.
double floorSeconds(const std::string& folder, const std::vector<std::string>& paths)
{
    const Clock::time_point start = Clock::now();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string name = paths[i].substr(folder.size() + 1);
        const std::string temporary = ".tmp-" + std::to_string(i);
        if (::renameat2(dir, name.c_str(), dir, temporary.c_str(), RENAME_NOREPLACE) != 0 ||
            ::unlinkat(dir, temporary.c_str(), 0) != 0) {
            std::perror("floor");
            std::exit(1);
        }
    }
    ::close(dir);
    return secondsSince(start);
}

// What a move to the Trash cannot do without: one exclusive rename per
// item from its open folder into another open folder.
double renameSeconds(const std::string& folder, const std::vector<std::string>& paths, const std::string& into)
{
    fs::create_directories(into);
    const Clock::time_point start = Clock::now();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int target = ::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& path : paths) {
        const std::string name = path.substr(folder.size() + 1);
        if (::renameat2(dir, name.c_str(), target, name.c_str(), RENAME_NOREPLACE) != 0) {
            std::perror("rename");
            std::exit(1);
        }
    }
    ::close(target);
    ::close(dir);
    return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string tree;
    std::string dir = "/tmp";
    int rounds = 3;
    int items = 10000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--tree") tree = argv[i + 1];
        else if (key == "--dir") dir = argv[i + 1];
        else if (key == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--items") items = std::max(1, std::atoi(argv[i + 1]));
    }
    if (tree.empty()) {
        std::fprintf(stderr, "usage: removal_bench --tree TREE [--dir FOLDER] [--rounds R] [--items N]\n");
        return 2;
    }
    const std::string work = dir + "/bkwn-removal-bench-" + std::to_string(::getpid());
    fs::create_directories(work);
    const CleanupService service;

    const std::int64_t files = countFiles(tree);
    std::vector<double> ours;
    std::vector<double> rm;
    for (int round = 0; round < rounds; ++round) {
        const std::string a = work + "/ours-" + std::to_string(round);
        const std::string b = work + "/rm-" + std::to_string(round);
        if (!run({"cp", "-a", "--", tree, a}) || !run({"cp", "-a", "--", tree, b})) {
            std::fprintf(stderr, "cp -a failed\n");
            return 1;
        }
        ::sync();
        const DiskNode node = DiskNode::item(a, fs::path(a).filename().string());
        if (round % 2 == 0) {
            ours.push_back(purgeSeconds(service, {node}));
            ::sync();
            rm.push_back(rmSeconds(b));
        } else {
            rm.push_back(rmSeconds(b));
            ::sync();
            ours.push_back(purgeSeconds(service, {node}));
        }
        ::sync();
    }
    const double oursSeconds = median(ours);
    const double rmSecondsMedian = median(rm);
    std::printf("files=%lld ours_s=%.3f rm_s=%.3f ratio=%.2f\n", static_cast<long long>(files), oursSeconds,
                rmSecondsMedian, oursSeconds / rmSecondsMedian);
    std::fflush(stdout);

    std::vector<double> oursRate;
    std::vector<double> floorRate;
    for (int round = 0; round < rounds; ++round) {
        const std::string batch = work + "/batch-" + std::to_string(round);
        const std::string bare = work + "/bare-" + std::to_string(round);
        ConfirmedItems nodes;
        for (const std::string& path : makeFiles(batch, items))
            nodes.push_back(DiskNode::item(path, fs::path(path).filename().string()).setSize(0));
        const std::vector<std::string> barePaths = makeFiles(bare, items);
        ::sync();
        if (round % 2 == 0) {
            oursRate.push_back(items / purgeSeconds(service, nodes));
            floorRate.push_back(items / floorSeconds(bare, barePaths));
        } else {
            floorRate.push_back(items / floorSeconds(bare, barePaths));
            oursRate.push_back(items / purgeSeconds(service, nodes));
        }
        fs::remove(batch);
        fs::remove(bare);
    }
    const double itemsPerSecond = median(oursRate);
    const double floorPerSecond = median(floorRate);
    std::printf("items=%d items_per_s=%.0f floor_per_s=%.0f ratio=%.2f\n", items, itemsPerSecond, floorPerSecond,
                floorPerSecond / itemsPerSecond);

    // The Trash lies in the work folder, on the items' file system, as the
    // home Trash does for items in a home folder.
    CleanupService::Environment inWork;
    inWork.trash = platform::FreedesktopTrash::Roots{work + "/Trash", static_cast<std::uint32_t>(::getuid()),
                                                     [] { return platform::MountInfo::current(); }, {}};
    CleanupService::Environment unsyncedWork = inWork;
    unsyncedWork.trash->sync = [](int) { return 0; };
    const CleanupService trashing(std::move(inWork));
    const CleanupService unsynced(std::move(unsyncedWork));
    std::vector<double> trashRate;
    std::vector<double> renameRate;
    std::vector<double> unsyncedRate;
    for (int round = 0; round < rounds; ++round) {
        const std::string batch = work + "/trash-" + std::to_string(round);
        const std::string bare = work + "/moved-" + std::to_string(round);
        ConfirmedItems nodes;
        for (const std::string& path : makeFiles(batch, items))
            nodes.push_back(DiskNode::item(path, fs::path(path).filename().string()).setSize(0));
        const std::vector<std::string> barePaths = makeFiles(bare, items);
        const std::string into = work + "/renamed-" + std::to_string(round);
        const std::string loose = work + "/unsynced-" + std::to_string(round);
        ConfirmedItems looseNodes;
        for (const std::string& path : makeFiles(loose, items))
            looseNodes.push_back(DiskNode::item(path, fs::path(path).filename().string()).setSize(0));
        ::sync();
        if (round % 2 == 0) {
            trashRate.push_back(items / trashSeconds(trashing, nodes));
            renameRate.push_back(items / renameSeconds(bare, barePaths, into));
        } else {
            renameRate.push_back(items / renameSeconds(bare, barePaths, into));
            trashRate.push_back(items / trashSeconds(trashing, nodes));
        }
        fs::remove_all(work + "/Trash");
        ::sync();
        unsyncedRate.push_back(items / trashSeconds(unsynced, looseNodes));
        fs::remove_all(work + "/Trash");
        fs::remove_all(into);
        fs::remove(batch);
        fs::remove(bare);
        fs::remove(loose);
    }
    const double trashPerSecond = median(trashRate);
    const double renamePerSecond = median(renameRate);
    std::printf("trash_items=%d trash_per_s=%.0f rename_per_s=%.0f ratio=%.2f unsynced_per_s=%.0f\n", items,
                trashPerSecond, renamePerSecond, renamePerSecond / trashPerSecond, median(unsyncedRate));
    fs::remove_all(work);
    return 0;
}
