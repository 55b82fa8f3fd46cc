// Times the file-name search over a name index.
//
//   search_bench --names N [--workers W] [--runs R]
//       a synthetic scan of N names (mean 20-25 bytes, 5% non-ASCII, a
//       realistic extension mix, folders 8-12 deep) under /home/bench
//   search_bench PATH [--workers W] [--runs R]
//       a scan of PATH (needs the scan engine in the build)
//
// Prints key=value pairs: entries, build_s, index_mb, bytes_per_entry,
// mean_name_bytes, then <class>_p50_ms and <class>_p95_ms for each query
// class, and first_partial_ms (time to the first partial result of a
// single-letter search).

#include "scan/tree/ScanStore.h"
#include "bench/support/SyntheticNames.h"
#include "search/SearchExecutor.h"
#include "search/SearchIndex.h"

#ifdef BRACKWYN_SEARCH_BENCH_SCAN
#include "scan/engine/ScanEngine.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace brackwyn;
using namespace brackwyn::bench;
namespace SQE = brackwyn::SearchQueryExecutor;
using Value = FinderSearchQuery::Filter::Value;
using Clock = std::chrono::steady_clock;

namespace {

#ifdef BRACKWYN_SEARCH_BENCH_SCAN
// Drains the engine's event stream until receive() yields nothing, keeping the store that the
// Finished event carries. A Failed event ends the wait at once with null, and a stream that closes
// without a Finished event gives null too; main turns either into exit status 1.
std::shared_ptr<ScanStore> scannedStore(const std::string& path)
{
    ScanEngine engine(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    auto stream = engine.scan(ScanTarget::folder(path));
    std::shared_ptr<ScanStore> store;
    while (auto event = stream->receive()) {
        if (auto* finished = event->get<ScanEvent::Finished>()) store = finished->summary.store;
        if (auto* failed = event->get<ScanEvent::Failed>()) {
            std::fprintf(stderr, "scan failed: %s\n", failed->error.description.c_str());
            return nullptr;
        }
    }
    return store;
}
#endif

// Each inner list of `alternatives` is one group of words, kept apart from `terms`. Every filter
// value is wrapped in a Filter whose second field stays at its default.
FinderSearchQuery makeQuery(std::vector<std::string> terms, std::vector<Value> filters = {},
                            std::vector<std::vector<std::string>> alternatives = {})
{
    FinderSearchQuery q;
    q.terms = std::move(terms);
    q.alternatives = std::move(alternatives);
    for (auto& v : filters) q.filters.push_back({std::move(v), {}});
    return q;
}

// Nearest-rank percentile without interpolation; `values` must hold at least one number. It sorts
// its own copy, so the caller can ask for several percentiles of one list.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    // Adding 0.5 rounds to the nearest position. With 21 values, p = 0.5 gives 10.5 and so index
    // 10, the middle; p = 0.95 gives 19.5 and so index 19, the second largest.
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
    return values[at];
}

// The largest folder directly below the root that holds less than a
// quarter of the entries, so that a scoped search walks its positions.
std::string scopeFolder(const ScanTree& tree, const std::string& rootPath)
{
    // The root path stays the answer when no folder qualifies, and the scoped search then covers
    // the whole tree.
    std::string best = rootPath;
    std::int64_t bestCount = -1;
    // Integer division: 1,000 live entries give 250, while fewer than four give 0, which no count
    // can be below.
    const std::int64_t quarter = tree.liveCount() / 4;
    std::vector<NodeID> candidates = tree.childIDs(rootID);
    // Adds the second level to the candidates. The loop runs over a fresh child list because
    // push_back may reallocate `candidates` and invalidate iterators into it.
    for (const NodeID top : tree.childIDs(rootID))
        for (const NodeID child : tree.childIDs(top)) candidates.push_back(child);
    for (const NodeID c : candidates) {
        if (!tree.isFolder(c)) continue;
        std::int64_t count = 0;
        tree.walkPreorder(c, [&](NodeID) { return ++count, true; });
        // Both comparisons are strict: with a quarter of 250, folders counting 250, 240 and 240
        // leave the first 240 as the choice.
        if (count < quarter && count > bestCount) {
            bestCount = count;
            best = *tree.path(c, rootPath);
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    std::int64_t names = 0;
    std::string path;
    // Zero means not given: the environment then keeps its own worker count.
    int workers = 0;
    int runs = 21;
    for (int i = 1; i < argc; ++i) {
        // An option that comes last without its value fails the `i + 1 < argc` test and, as it
        // starts with a dash, ends in the usage message.
        if (std::strcmp(argv[i], "--names") == 0 && i + 1 < argc) {
            names = std::atoll(argv[++i]);
        } else if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc) {
            workers = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            // At least one run, since percentile needs a sample.
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (argv[i][0] != '-') {
            path = argv[i];
        } else {
            std::fprintf(stderr, "usage: search_bench --names N | PATH [--workers W] [--runs R]\n");
            return 2;
        }
    }
    if (names <= 0 && path.empty()) {
        std::fprintf(stderr, "usage: search_bench --names N | PATH [--workers W] [--runs R]\n");
        return 2;
    }

    std::shared_ptr<ScanStore> store;
    // A positive --names wins when a path is given as well.
    if (names > 0) {
        store = syntheticStore(names);
    } else {
#ifdef BRACKWYN_SEARCH_BENCH_SCAN
        store = scannedStore(path);
#else
        std::fprintf(stderr, "this build has no scan engine: use --names N\n");
        return 2;
#endif
    }
    if (!store) return 1;

    const auto buildStart = Clock::now();
    const auto index = SearchIndex::build(store, true);
    const double buildSeconds = std::chrono::duration<double>(Clock::now() - buildStart).count();
    const double entries = static_cast<double>(index->count());
    // Takes one byte per entry off the blob, so a blob of 63 bytes for 3 entries counts as 60
    // bytes of names, a mean of 20.
    const double nameBytes = static_cast<double>(index->foldedBlob().size()) - entries;

    const std::string rootPath = store->rootPath();
    SQE::Environment env;
    env.places = SearchPlaceFolders::below(rootPath);
    if (workers > 0) env.workers = workers;
    // Chosen once before any timing, as it walks the subtree of every candidate folder.
    const std::string scoped = scopeFolder(*index->treeSnapshot(), rootPath);

    struct QueryClass {
        const char* name;
        FinderSearchQuery query;
        std::optional<std::string> path;
    };
    // Fixed once, so that every run of the date query filters by the same instant.
    const SearchDate monthAgo = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() -
                                                                                        std::chrono::days(30));
    // The names become key prefixes in the space-separated output, so they must be unique and free
    // of spaces.
    const std::vector<QueryClass> classes = {
        {"rare_term", makeQuery({"zqxvault"}), std::nullopt},
        {"common_term", makeQuery({"harbor"}), std::nullopt},
        {"single_letter", makeQuery({"e"}), std::nullopt},
        {"extension_only", makeQuery({}, {Value::fileExtension("pdf")}), std::nullopt},
        {"kind_only", makeQuery({}, {Value::kind(SearchKind::image)}), std::nullopt},
        {"or_group", makeQuery({}, {}, {{"harbor", "meadow"}}), std::nullopt},
        {"size_date_only",
         makeQuery({}, {Value::minimumSize(1'000'000), Value::modified(DateSpan{monthAgo, std::nullopt, "month"})}),
         std::nullopt},
        {"scoped_search", makeQuery({"report"}), scoped},
        {"place_negation", makeQuery({}, {Value::location(SearchLocation::documents), Value::excludedTerm("e")}),
         std::nullopt},
    };

    // No newline here: the loop and the partial timing below add to the same line.
    std::printf("entries=%lld build_s=%.3f index_mb=%.1f bytes_per_entry=%.2f mean_name_bytes=%.2f workers=%d",
                static_cast<long long>(index->count()), buildSeconds, index->allocatedBytes() / 1e6,
                index->allocatedBytes() / entries, nameBytes / entries,
                workers > 0 ? workers : SQE::workerCount());
    for (const auto& c : classes) {
        std::vector<double> times;
        std::int64_t matches = 0;
        // The first run is not discarded, so any warm-up cost is among the samples. At the default
        // 21 runs p95 leaves out only the slowest one.
        for (int r = 0; r < runs; ++r) {
            const auto start = Clock::now();
            const auto result = SQE::execute(index, c.query, FinderSearchScope::thisMac, std::nullopt, c.path,
                                             SQE::defaultLimit, nullptr, {}, env);
            // The clock is read before the result is used or destroyed, which keeps both out of
            // the sample.
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            matches = result.totalMatches;
        }
        std::printf(" %s_p50_ms=%.2f %s_p95_ms=%.2f %s_matches=%lld", c.name, percentile(times, 0.5), c.name,
                    percentile(times, 0.95), c.name, static_cast<long long>(matches));
    }
    // The first partial result of a search touching every entry.
    std::vector<double> firsts;
    // Seven runs at most; their median is the fourth smallest.
    for (int r = 0; r < std::min(runs, 7); ++r) {
        const auto start = Clock::now();
        std::optional<double> first;
        SQE::execute(index, makeQuery({"e"}), FinderSearchScope::thisMac, std::nullopt, std::nullopt,
                     SQE::defaultLimit,
                     [&](const SearchResults&) {
                         // Later partials leave the value alone, so it holds the time of the first
                         // call.
                         if (!first) first = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                     },
                     {}, env);
        if (first) firsts.push_back(*first);
    }
    // The key is left out when no run delivered a partial.
    if (!firsts.empty()) std::printf(" first_partial_ms=%.2f", percentile(firsts, 0.5));
    std::printf("\n");
    return 0;
}
