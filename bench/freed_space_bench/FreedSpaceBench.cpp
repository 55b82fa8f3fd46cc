// What telling what a removal frees costs, over a real scan of a real tree
// in a temporary folder (default 200,000 files in folders of 100, every
// 100th file with a second link in a folder of its own), each figure the
// best of three rounds after one that warms the caches:
//   map_walk_ms         one walk of the whole map: what no figure may cost
//                       per change
//   folder_links_ms     the map's linked files in one folder of 100 files
//   big_links_ms        the same in the folder of all the files (more files
//                       than the map has links: the links climb)
//   examine_big_ms      that folder examined: its linked files from the map,
//                       each one's status read
//   reexamine_ms        10,000 staged files examined again, as the Collector
//                       does after every change of the maps
//   gone_check_ms       the same paths' identities read, as the Collector's
//                       check for gone items already does after every change
//   figure_ms           the figure of those 10,000 items
// Usage: freed_space_bench [--files N] [--dir FOLDER]   (FOLDER default /tmp)

#include "bench/support/BenchScan.h"
#include "bench/support/PathTree.h"
#include "model/ItemIdentity.h"
#include "scan/tree/LinkedFiles.h"
#include "scan/tree/ScanStore.h"
#include "services/FreedSpace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace brackwyn;
using bench::millisecondsSince;

namespace {

constexpr int stagedCount = 10'000;

bool writeFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char byte = 'x';
    const bool ok = ::write(fd, &byte, 1) == 1;
    ::close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::optional<bench::PathTreeOptions> options =
        bench::parsePathTreeOptions(argc, argv, "freed_space_bench", "files", 200'000);
    if (!options) return 2;
    const std::optional<std::string> made = bench::makeTempRoot(options->base, "freed_space_bench");
    if (!made) return 1;
    const std::string root = *made;
    std::vector<std::string> files;
    files.reserve(static_cast<std::size_t>(options->count));
    ::mkdir((root + "/data").c_str(), 0755);
    ::mkdir((root + "/mirror").c_str(), 0755);
    for (int i = 0; i < options->count; ++i) {
        const std::string folder = root + "/data/d" + std::to_string(i / 100);
        if (i % 100 == 0) ::mkdir(folder.c_str(), 0755);
        const std::string path = folder + "/f" + std::to_string(i);
        if (!writeFile(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        if (i % 100 == 0) ::link(path.c_str(), (root + "/mirror/f" + std::to_string(i)).c_str());
        files.push_back(path);
    }

    ScanEngine engine(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    const std::optional<ScanSummary> summary = bench::runScan(engine, ScanTarget::folder(root));
    if (!summary) return 1;
    const ScanStore& store = *summary->store;
    const std::shared_ptr<const ScanTree> tree = store.sharedTree();
    const std::string rootPath = store.rootPath();
    const std::optional<NodeID> small = tree->nodeID(root + "/data/d0", rootPath);
    const std::optional<NodeID> big = tree->nodeID(root + "/data", rootPath);
    if (!small || !big) {
        std::fprintf(stderr, "the scan does not hold the tree\n");
        return 1;
    }
    const FreedSpace::MapLinks mapLinks = [&store](std::string_view path) { return linkedFilesAt(store, path); };

    std::vector<FreedSpace::Item> staged;
    for (int i = 0; i < stagedCount && i < static_cast<int>(files.size()); ++i)
        staged.push_back(FreedSpace::examine(files[static_cast<std::size_t>(i) * files.size() / stagedCount], 4096,
                                             false, mapLinks));

    double walk = 1e300, folderLinks = 1e300, bigLinks = 1e300, examineBig = 1e300, reexamine = 1e300,
           gone = 1e300, figureMs = 1e300;
    std::size_t walked = 0, smallFound = 0, bigFound = 0, linkedStaged = 0;
    std::int64_t freed = 0;
    for (int round = 0; round < 4; ++round) {
        auto start = std::chrono::steady_clock::now();
        std::size_t count = 0;
        tree->walkPreorder(rootID, [&](NodeID) {
            ++count;
            return true;
        });
        const double walkMs = millisecondsSince(start);
        walked = count;

        start = std::chrono::steady_clock::now();
        smallFound = linkedFilesIn(*tree, *small, rootPath).size();
        const double smallMs = millisecondsSince(start);

        start = std::chrono::steady_clock::now();
        bigFound = linkedFilesIn(*tree, *big, rootPath).size();
        const double bigMs = millisecondsSince(start);

        start = std::chrono::steady_clock::now();
        const FreedSpace::Item examined = FreedSpace::examine(root + "/data", 0, true, mapLinks);
        const double examineMs = millisecondsSince(start);

        start = std::chrono::steady_clock::now();
        linkedStaged = 0;
        for (FreedSpace::Item& item : staged) {
            FreedSpace::reexamine(item);
            if (!item.links.empty()) ++linkedStaged;
        }
        const double reexamineMs = millisecondsSince(start);

        start = std::chrono::steady_clock::now();
        std::size_t there = 0;
        for (const FreedSpace::Item& item : staged) there += ItemIdentity::examine(item.path).exists() ? 1 : 0;
        const double goneMs = millisecondsSince(start);

        start = std::chrono::steady_clock::now();
        freed = FreedSpace::figure(staged).bytes;
        const double oneFigure = millisecondsSince(start);

        if (round == 0 || there == 0 || examined.links.size() != bigFound) continue;
        walk = std::min(walk, walkMs);
        folderLinks = std::min(folderLinks, smallMs);
        bigLinks = std::min(bigLinks, bigMs);
        examineBig = std::min(examineBig, examineMs);
        reexamine = std::min(reexamine, reexamineMs);
        gone = std::min(gone, goneMs);
        figureMs = std::min(figureMs, oneFigure);
    }

    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::printf("map_nodes=%zu links=%zu map_walk_ms=%.2f folder_links=%zu folder_links_ms=%.3f big_links=%zu "
                "big_links_ms=%.2f examine_big_ms=%.2f staged=%d staged_linked=%zu reexamine_ms=%.2f "
                "gone_check_ms=%.2f reexamine_ratio=%.2f figure_ms=%.2f freed=%lld\n",
                walked, tree->columns().hardLinks.size(), walk, smallFound, folderLinks, bigFound, bigLinks,
                examineBig, stagedCount, linkedStaged, reexamine, gone, reexamine / gone, figureMs,
                static_cast<long long>(freed));
    return 0;
}
