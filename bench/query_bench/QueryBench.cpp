// Runs the list queries of the explorer and the assistant over one scan and
// prints one line of key=value figures: the milliseconds of each lens and of
// a text query (median of --runs runs, each on a fresh copy of the tree as
// the explorer takes it), and how long a cancelled query takes to return.
//
//   query_bench PATH [--runs N]          scans PATH first
//   query_bench --synthetic N [--runs N] a generated tree of N files
//   --only LENS                          times one lens (for profiling)
//
// The developer lens and the safe-only filter take their items from path
// sets the explorer derives from its highlight report. The synthetic tree is
// a developer's disk where a tenth of the files are build artefacts, caches
// and archives (see syntheticTree); for a scanned folder the sets are made
// up (see candidateSets), so that the candidate walk resolves a realistic
// number of paths.

#include "scan/tree/ScanTree.h"
#include "scan/tree/TreeFilterQuery.h"

#ifdef BRACKWYN_QUERY_BENCH_ENGINE
#include "bench/support/BenchScan.h"
#include "scan/engine/ScanEngine.h"
#include <QCoreApplication>
#endif

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace brackwyn;

namespace {

using SteadyClock = std::chrono::steady_clock;

double msSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

std::uint32_t clampSeconds(std::int64_t s) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(s, 0, UINT32_MAX)); }

// The benchmark's own walk: one folder listing appended per folder, as the
// engine does, without following links.
void walkInto(ScanTree& tree, int dirfd, NodeID parent)
{
    DIR* dir = ::fdopendir(dirfd);
    if (!dir) {
        ::close(dirfd);
        return;
    }
    std::vector<DirectoryFileItem> files;
    std::vector<DirectorySubdirItem> folders;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            DirectorySubdirItem item;
            item.name = entry->d_name;
            item.modifiedTime = clampSeconds(st.st_mtim.tv_sec);
            item.accessedTime = clampSeconds(st.st_atim.tv_sec);
            item.fileID = st.st_ino;
            folders.push_back(std::move(item));
        } else {
            DirectoryFileItem item;
            item.name = entry->d_name;
            item.allocatedSize = static_cast<std::int64_t>(st.st_blocks) * 512;
            item.modifiedTime = clampSeconds(st.st_mtim.tv_sec);
            item.accessedTime = clampSeconds(st.st_atim.tv_sec);
            item.linkCount = static_cast<std::uint32_t>(st.st_nlink);
            item.fileID = st.st_ino;
            files.push_back(std::move(item));
        }
    }
    const std::vector<NodeID> toList = tree.appendChildren(files, folders, parent, 0);
    // Listing order is kept, so the n-th new folder is the n-th listed one.
    for (std::size_t i = 0; i < toList.size() && i < folders.size(); ++i) {
        const int child = ::openat(::dirfd(dir), folders[i].name.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) walkInto(tree, child, toList[i]);
    }
    ::closedir(dir);
}

ScanTree scanFolder(const std::string& path, std::string& how)
{
#ifdef BRACKWYN_QUERY_BENCH_ENGINE
    how = "engine";
    ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    const std::optional<ScanSummary> summary = bench::runScan(engine, ScanTarget::folder(path));
    if (!summary) std::exit(1);
    return summary->store->readTree([](const ScanTree& tree) { return tree; });
#else
    how = "walk";
    ScanTree tree(1 << 20);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    walkInto(tree, fd, rootID);
    tree.recomputeTotals();
    return tree;
#endif
}

DirectorySubdirItem folderNamed(std::string name)
{
    DirectorySubdirItem item;
    item.name = std::move(name);
    return item;
}

struct Sets {
    TreeFilterQuery::PathSet developer;
    TreeFilterQuery::PathSet safe;
};

// A developer's disk of `fileCount` files, a tenth of them artefacts that
// developer rules match, clustered as builds leave them:
// - 20 top folders of 50 projects each; every project holds a build folder
//   of object files (1 file in 20), a __pycache__ folder of compiled modules
//   (1 in 50) and a libs folder of archives (1 in 100: jar, zip, tar.gz);
// - the first top folder holds a cache folder of one file in 50, all in
//   one wide folder and named like content hashes, as thumbnail and
//   download caches are;
// - the rest are ordinary files (text, data, sources, pictures, films,
//   documents) in folders of 50, one in 20,000 above 1 GB.
// The developer set holds every artefact and its folder, as the highlight
// report lists developer matches; the safe set every object and cache file
// (rebuildable, tier A) and every twentieth ordinary file. Use times spread
// over three years.
struct Synthetic {
    ScanTree tree;
    Sets sets;
};

Synthetic syntheticTree(std::int64_t fileCount, std::uint32_t nowSeconds)
{
    std::mt19937_64 rng(7);
    Synthetic out{ScanTree(fileCount + fileCount / 40 + 4096), {}};
    ScanTree& tree = out.tree;
    std::uniform_int_distribution<std::uint32_t> age(0, 3 * 365 * 86'400);
    constexpr int tops = 20;
    constexpr int projects = 50;
    const std::int64_t objects = std::max<std::int64_t>(fileCount / 20'000, 1);
    const std::int64_t compiled = std::max<std::int64_t>(fileCount / 50'000, 1);
    const std::int64_t archives = std::max<std::int64_t>(fileCount / 100'000, 1);
    const std::int64_t cacheEntries = std::max<std::int64_t>(fileCount / 50, 1);
    const std::int64_t artefacts = tops * projects * (objects + compiled + archives) + cacheEntries;
    const std::int64_t ordinaryPerProject = std::max<std::int64_t>((fileCount - artefacts) / (tops * projects), 0);
    const char* ordinaryExtensions[] = {"txt", "dat", "js", "png", "md", "json", "mov", "pdf", "cpp", "csv"};
    const char* archiveExtensions[] = {"jar", "zip", "tar.gz"};
    std::int64_t ordinary = 0;

    auto file = [&](std::string name, std::int64_t size) {
        DirectoryFileItem item;
        item.name = std::move(name);
        item.allocatedSize = size;
        item.modifiedTime = nowSeconds - age(rng);
        item.accessedTime = item.modifiedTime;
        return item;
    };
    // Appends the files to `folder`; artefacts go into the sets.
    auto fill = [&](NodeID folder, const std::string& folderPath, const std::vector<DirectoryFileItem>& files,
                    bool developer, bool safe) {
        tree.appendChildren(files, {}, folder, 0);
        for (const DirectoryFileItem& item : files) {
            std::string path = folderPath + "/" + item.name;
            if (developer) out.sets.developer.insert(path);
            if (safe || (!developer && ++ordinary % 20 == 0)) out.sets.safe.insert(std::move(path));
        }
    };

    std::vector<DirectorySubdirItem> topItems;
    for (int a = 0; a < tops; ++a) topItems.push_back(folderNamed("top" + std::to_string(a)));
    const auto topIDs = tree.appendChildren({}, topItems, rootID, 0);
    for (int a = 0; a < tops; ++a) {
        const std::string top = "/top" + std::to_string(a);
        std::vector<DirectorySubdirItem> projectItems;
        for (int b = 0; b < projects; ++b) projectItems.push_back(folderNamed("project" + std::to_string(b)));
        if (a == 0) projectItems.push_back(folderNamed(".cache"));
        const auto projectIDs = tree.appendChildren({}, projectItems, topIDs[a], 0);

        if (a == 0) {
            const NodeID cache = tree.appendChildren({}, {folderNamed("thumbnails")}, projectIDs[projects], 0).front();
            std::vector<DirectoryFileItem> entries;
            for (std::int64_t e = 0; e < cacheEntries; ++e) {
                char hash[24];
                std::snprintf(hash, sizeof hash, "%016llx.png", static_cast<unsigned long long>(rng()));
                entries.push_back(file(hash, static_cast<std::int64_t>(rng() % 200'000)));
            }
            const std::string cachePath = top + "/.cache/thumbnails";
            out.sets.developer.insert(cachePath);
            fill(cache, cachePath, entries, true, true);
        }

        for (int b = 0; b < projects; ++b) {
            const std::string project = top + "/project" + std::to_string(b);
            const std::int64_t leaves = (ordinaryPerProject + 49) / 50;
            std::vector<DirectorySubdirItem> folders{folderNamed("build"), folderNamed("__pycache__"),
                                                     folderNamed("libs")};
            for (std::int64_t c = 0; c < leaves; ++c) folders.push_back(folderNamed("src" + std::to_string(c)));
            std::vector<DirectoryFileItem> manifest{file("CMakeLists.txt", 4096)};
            const auto folderIDs = tree.appendChildren(manifest, folders, projectIDs[b], 0);

            std::vector<DirectoryFileItem> files;
            for (std::int64_t o = 0; o < objects; ++o)
                files.push_back(file("unit" + std::to_string(o) + ".o", 20'000 + static_cast<std::int64_t>(rng() % 2'000'000)));
            out.sets.developer.insert(project + "/build");
            fill(folderIDs[0], project + "/build", files, true, true);
            files.clear();
            for (std::int64_t m = 0; m < compiled; ++m)
                files.push_back(file("module" + std::to_string(m) + ".cpython-311.pyc", 4096 + static_cast<std::int64_t>(rng() % 60'000)));
            out.sets.developer.insert(project + "/__pycache__");
            fill(folderIDs[1], project + "/__pycache__", files, true, true);
            files.clear();
            for (std::int64_t z = 0; z < archives; ++z)
                files.push_back(file("package" + std::to_string(z) + "." + archiveExtensions[z % 3],
                                     100'000 + static_cast<std::int64_t>(rng() % 50'000'000)));
            out.sets.developer.insert(project + "/libs");
            fill(folderIDs[2], project + "/libs", files, true, false);

            std::int64_t left = ordinaryPerProject;
            for (std::int64_t c = 0; c < leaves; ++c) {
                files.clear();
                for (int f = 0; f < 50 && left > 0; ++f, --left) {
                    const std::int64_t size =
                        (rng() % 20'000 == 0) ? 1'500'000'000 : static_cast<std::int64_t>(rng() % 2'000'000);
                    files.push_back(file("file-" + std::to_string(left) + "." + ordinaryExtensions[rng() % 10], size));
                }
                fill(folderIDs[3 + static_cast<std::size_t>(c)], project + "/src" + std::to_string(c), files, false,
                     false);
            }
        }
    }
    tree.recomputeTotals();
    return out;
}

// For a scanned folder: every leaf folder and every tenth file are developer
// items, every twentieth file a safe one.
Sets candidateSets(const ScanTree& tree, const std::string& root)
{
    Sets sets;
    std::int64_t files = 0;
    tree.walkPreorder(rootID, [&](NodeID id) {
        if (id == rootID) return true;
        if (tree.isFolder(id)) {
            bool leaf = true;
            for (NodeID c : tree.childIDs(id))
                if (tree.isFolder(c)) leaf = false;
            if (leaf) sets.developer.insert(*tree.path(id, root));
        } else {
            ++files;
            if (files % 10 == 0) sets.developer.insert(*tree.path(id, root));
            if (files % 20 == 0) sets.safe.insert(*tree.path(id, root));
        }
        return true;
    });
    return sets;
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef BRACKWYN_QUERY_BENCH_ENGINE
    QCoreApplication app(argc, argv);
#endif
    std::string path;
    std::int64_t synthetic = 0;
    int runs = 5;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--synthetic") == 0 && i + 1 < argc) {
            synthetic = std::atoll(argv[++i]);
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (argv[i][0] != '-') {
            path = argv[i];
        } else {
            path.clear();
            synthetic = 0;
            break;
        }
    }
    if (path.empty() && synthetic <= 0) {
        std::fprintf(stderr, "usage: query_bench PATH [--runs N] | --synthetic FILES [--runs N]\n");
        return 2;
    }

    const Date now = std::chrono::system_clock::now();
    const auto nowSeconds =
        static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
    std::string how = "synthetic";
    std::string root = "/";
    const auto buildStart = SteadyClock::now();
    Synthetic made = synthetic > 0 ? syntheticTree(synthetic, nowSeconds) : Synthetic{scanFolder(path, how), {}};
    const double buildMs = msSince(buildStart);
    const ScanTree& tree = made.tree;
    if (synthetic <= 0) {
        root = ScanTree::normalizePath(path);
        made.sets = candidateSets(tree, root);
    }
    const Sets& sets = made.sets;

    struct Lens {
        const char* key;
        TreeQueryOptions options;
        std::int64_t count = 0;
        double ms = 0;
    };
    auto opts = [](SmartLens lens, std::string text = "", std::int64_t minimum = 0, bool safe = false) {
        return TreeQueryOptions(lens, minimum, false, safe, std::move(text), 200);
    };
    std::vector<Lens> lenses = {
        {"all", opts(SmartLens::all)},
        {"large", opts(SmartLens::large)},
        {"dormant", opts(SmartLens::dormant)},
        {"developer", opts(SmartLens::developer)},
        {"archives", opts(SmartLens::archives)},
        {"text", opts(SmartLens::all, "file-12")},
        {"text_utf8", opts(SmartLens::all, "f\xC3\xAFle")},
        {"min_size", opts(SmartLens::all, "", 1'000'000)},
        {"safe", opts(SmartLens::all, "", 0, true)},
    };
    if (!only.empty()) std::erase_if(lenses, [&](const Lens& lens) { return only != lens.key; });
    for (Lens& lens : lenses) {
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            const auto start = SteadyClock::now();
            const ScanTree copy = tree;  // what the explorer takes under the store's lock
            const auto result = TreeQuery::agentQuery(copy, root, root, lens.options, sets.safe, sets.developer, now);
            times.push_back(msSince(start));
            lens.count = result.totalCount;
        }
        lens.ms = median(times);
    }

    // Cancellation latency, measured without depending on when another
    // thread happens to run: the longest stretch between two polls of the
    // cancellation check (and before the first one), plus the time from a
    // poll that answers "stop" to the query's return. Medians over the runs,
    // the worst lens reported.
    double cancelMs = 0;
    std::string cancelLens;
    for (const Lens& lens : lenses) {
        std::vector<double> gaps;
        std::vector<double> unwinds;
        for (int r = 0; r < runs; ++r) {
            std::vector<SteadyClock::time_point> polls;
            polls.reserve(4096);
            const auto start = SteadyClock::now();
            TreeFilterQuery::run(tree, root, root, lens.options, sets.safe, sets.developer, now, [&] {
                polls.push_back(SteadyClock::now());
                return false;
            });
            double gap = 0;
            auto previous = start;
            for (const auto& poll : polls) {
                gap = std::max(gap, std::chrono::duration<double, std::milli>(poll - previous).count());
                previous = poll;
            }
            gaps.push_back(gap);

            // Stop at the middle poll and time the way out.
            const std::size_t stopAt = polls.size() / 2 + 1;
            std::size_t asked = 0;
            SteadyClock::time_point stoppedAt;
            TreeFilterQuery::run(tree, root, root, lens.options, sets.safe, sets.developer, now, [&] {
                if (++asked < stopAt) return false;
                stoppedAt = SteadyClock::now();
                return true;
            });
            unwinds.push_back(asked >= stopAt ? msSince(stoppedAt) : 0.0);
        }
        const double latency = median(gaps) + median(unwinds);
        if (latency > cancelMs) {
            cancelMs = latency;
            cancelLens = lens.key;
        }
    }

    std::printf("source=%s nodes=%lld build_ms=%.0f developer_set=%zu safe_set=%zu", how.c_str(),
                static_cast<long long>(tree.nodeCount()), buildMs, sets.developer.size(), sets.safe.size());
    for (const Lens& lens : lenses) std::printf(" %s_ms=%.1f", lens.key, lens.ms);
    for (const Lens& lens : lenses) std::printf(" %s_matches=%lld", lens.key, static_cast<long long>(lens.count));
    std::printf(" cancel_ms=%.3f cancel_worst_lens=%s\n", cancelMs, cancelLens.c_str());
    return 0;
}
