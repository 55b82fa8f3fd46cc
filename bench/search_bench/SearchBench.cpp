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
namespace SQE = brackwyn::SearchQueryExecutor;
using Value = FinderSearchQuery::Filter::Value;
using Clock = std::chrono::steady_clock;

namespace {

const std::uint32_t kNow = static_cast<std::uint32_t>(
    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());

const char* const kWords[] = {
    "alpha", "harbor", "meadow", "report", "invoice", "summer", "photo", "draft", "final", "backup", "config",
    "index", "main", "util", "test", "sheet", "module", "render", "layout", "theme", "icon", "banner", "budget",
    "notes", "letter", "resume", "travel", "family", "garden", "recipe", "music", "track", "album", "video", "clip",
    "scene", "frame", "model", "train", "data", "table", "chart", "graph", "client", "server", "router", "cache",
    "queue", "stream", "socket", "buffer", "parser", "lexer", "token", "engine", "physics", "shader", "texture",
    "sprite", "level", "player", "enemy", "weapon", "armor", "quest", "story", "chapter", "novel", "poem", "essay",
    "thesis", "paper", "review", "minutes", "agenda", "contract", "receipt", "ticket", "booking", "flight", "hotel",
    "beach", "mountain", "river", "forest", "winter", "spring", "autumn", "monday", "friday", "weekly", "daily",
    "monthly", "annual", "quarter", "sales", "market", "growth", "plan", "roadmap", "vision", "mission", "goal",
    "task", "issue", "patch", "release", "build", "deploy", "docker", "kernel", "driver", "device", "sensor",
    "camera", "screen", "window", "button", "slider", "dialog", "menu", "toolbar", "sidebar", "footer", "header",
    "styles", "script", "bundle", "vendor", "package", "library", "helper", "common", "shared", "public", "private",
    "secret", "token", "wallet", "ledger", "account", "profile", "avatar", "gallery", "wedding", "birthday", "party",
    "dinner", "lunch", "coffee", "kitchen", "bedroom", "office", "studio", "session", "sample", "loop", "drum",
    "bass", "vocal", "guitar", "piano", "synth", "mixdown", "master", "stems", "export", "import", "archive",
    "old", "new", "copy", "temp", "scratch", "inbox", "outbox", "sent", "spam", "trash", "misc", "stuff",
    "things", "random", "project", "client", "design", "mockup", "wireframe", "sketch", "logo", "brand", "poster",
    "flyer", "brochure", "catalog", "price", "quote", "order", "shipping", "return", "refund", "support", "help",
    "manual", "guide", "tutorial", "lesson", "course", "exam", "grade", "school", "college", "campus", "library",
    "research", "survey", "result", "figure", "appendix", "draft", "version", "revision", "update", "patchnote"};
constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
const char* const kNonAscii[] = {"caf\xC3\xA9", "\xC3\xBC" "ber", "stra\xC3\x9F" "e", "\xE6\x97\xA5\xE6\x9C\xAC",
                                 "r\xC3\xA9sum\xC3\xA9", "Cafe\xCC\x81", "\xC3\x85ngstr\xC3\xB6m", "na\xC3\xAFve"};

struct Ext {
    const char* ext;
    int weight;
};
const Ext kExtensions[] = {{".jpg", 14}, {".png", 9},  {".pdf", 6},   {".txt", 6},  {".js", 9},  {".ts", 4},
                           {".py", 5},   {".h", 4},    {".cpp", 4},   {".json", 6}, {".md", 4},  {".html", 2},
                           {".css", 2},  {".mp3", 3},  {".mov", 1},   {".mp4", 2},  {".zip", 2}, {".gz", 1},
                           {".docx", 2}, {".xlsx", 1}, {".o", 3},     {".so", 1},   {"", 9}};

std::string makeName(std::mt19937_64& rng, int extensionWeightTotal)
{
    std::string name;
    const int words = 2 + static_cast<int>(rng() % 2);
    for (int w = 0; w < words; ++w) {
        if (w > 0) name.push_back("_- ."[rng() % 4]);
        std::string word = kWords[rng() % kWordCount];
        if (rng() % 4 == 0) word[0] = static_cast<char>(word[0] - 32);
        name += word;
    }
    if (rng() % 2 == 0) name += std::to_string(rng() % 10000);
    if (rng() % 20 == 0) name += kNonAscii[rng() % 8];
    if (rng() % 100'000 == 0) name += "zqxvault";
    int pick = static_cast<int>(rng() % extensionWeightTotal);
    for (const auto& e : kExtensions) {
        if (pick < e.weight) {
            name += e.ext;
            break;
        }
        pick -= e.weight;
    }
    return name;
}

// A synthetic scan: folders filled breadth first, 3-4 subfolders each, about
// 30 names per folder; "Documents" is one of the top folders.
std::shared_ptr<ScanStore> syntheticStore(std::int64_t names)
{
    std::mt19937_64 rng(20261213);
    int totalWeight = 0;
    for (const auto& e : kExtensions) totalWeight += e.weight;
    ScanTree tree(names + 16);
    tree.reserveCapacity(names + 16, names * 24);
    std::vector<NodeID> folders;
    {
        std::vector<DirectorySubdirItem> dirs;
        for (const char* top : {"Documents", "Downloads", "Projects", "Pictures", "Music", ".cache"}) {
            DirectorySubdirItem d;
            d.name = top;
            d.modifiedTime = kNow - 86'400;
            dirs.push_back(d);
        }
        folders = tree.appendChildren({}, dirs, rootID, 0);
    }
    std::size_t next = 0;
    while (tree.nodeCount() < names && next < folders.size()) {
        const NodeID parent = folders[next++];
        std::vector<DirectoryFileItem> files;
        std::vector<DirectorySubdirItem> dirs;
        const int fileCount = 15 + static_cast<int>(rng() % 30);
        for (int i = 0; i < fileCount && tree.nodeCount() + static_cast<std::int64_t>(files.size()) < names; ++i) {
            DirectoryFileItem f;
            f.name = makeName(rng, totalWeight);
            f.allocatedSize = static_cast<std::int64_t>(rng() % 4'000'000);
            f.modifiedTime = kNow - static_cast<std::uint32_t>(rng() % (3 * 365 * 86'400));
            files.push_back(std::move(f));
        }
        const int dirCount = 3 + static_cast<int>(rng() % 2);
        for (int i = 0; i < dirCount; ++i) {
            DirectorySubdirItem d;
            d.name = kWords[rng() % kWordCount] + std::to_string(i);
            d.modifiedTime = kNow - static_cast<std::uint32_t>(rng() % (365 * 86'400));
            dirs.push_back(std::move(d));
        }
        // Names repeat within a folder now and then; the tree takes them as
        // they come, which is all the index needs.
        for (const NodeID id : tree.appendChildren(files, dirs, parent, 0)) folders.push_back(id);
    }
    tree.recomputeTotals();
    return std::make_shared<ScanStore>(std::move(tree), 0, "/home/bench", true);
}

#ifdef BRACKWYN_SEARCH_BENCH_SCAN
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

FinderSearchQuery makeQuery(std::vector<std::string> terms, std::vector<Value> filters = {},
                            std::vector<std::vector<std::string>> alternatives = {})
{
    FinderSearchQuery q;
    q.terms = std::move(terms);
    q.alternatives = std::move(alternatives);
    for (auto& v : filters) q.filters.push_back({std::move(v), {}});
    return q;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
    return values[at];
}

// The largest folder directly below the root that holds less than a
// quarter of the entries, so that a scoped search walks its positions.
std::string scopeFolder(const ScanTree& tree, const std::string& rootPath)
{
    std::string best = rootPath;
    std::int64_t bestCount = -1;
    const std::int64_t quarter = tree.liveCount() / 4;
    std::vector<NodeID> candidates = tree.childIDs(rootID);
    for (const NodeID top : tree.childIDs(rootID))
        for (const NodeID child : tree.childIDs(top)) candidates.push_back(child);
    for (const NodeID c : candidates) {
        if (!tree.isFolder(c)) continue;
        std::int64_t count = 0;
        tree.walkPreorder(c, [&](NodeID) { return ++count, true; });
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
    int workers = 0;
    int runs = 21;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--names") == 0 && i + 1 < argc) {
            names = std::atoll(argv[++i]);
        } else if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc) {
            workers = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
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
    const double nameBytes = static_cast<double>(index->foldedBlob().size()) - entries;

    const std::string rootPath = store->rootPath();
    SQE::Environment env;
    env.places = SearchPlaceFolders::below(rootPath);
    if (workers > 0) env.workers = workers;
    const std::string scoped = scopeFolder(*index->treeSnapshot(), rootPath);

    struct QueryClass {
        const char* name;
        FinderSearchQuery query;
        std::optional<std::string> path;
    };
    const SearchDate monthAgo = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() -
                                                                                        std::chrono::days(30));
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

    std::printf("entries=%lld build_s=%.3f index_mb=%.1f bytes_per_entry=%.2f mean_name_bytes=%.2f workers=%d",
                static_cast<long long>(index->count()), buildSeconds, index->allocatedBytes() / 1e6,
                index->allocatedBytes() / entries, nameBytes / entries,
                workers > 0 ? workers : SQE::workerCount());
    for (const auto& c : classes) {
        std::vector<double> times;
        std::int64_t matches = 0;
        for (int r = 0; r < runs; ++r) {
            const auto start = Clock::now();
            const auto result = SQE::execute(index, c.query, FinderSearchScope::thisMac, std::nullopt, c.path,
                                             SQE::defaultLimit, nullptr, {}, env);
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            matches = result.totalMatches;
        }
        std::printf(" %s_p50_ms=%.2f %s_p95_ms=%.2f %s_matches=%lld", c.name, percentile(times, 0.5), c.name,
                    percentile(times, 0.95), c.name, static_cast<long long>(matches));
    }
    // The first partial result of a search touching every entry.
    std::vector<double> firsts;
    for (int r = 0; r < std::min(runs, 7); ++r) {
        const auto start = Clock::now();
        std::optional<double> first;
        SQE::execute(index, makeQuery({"e"}), FinderSearchScope::thisMac, std::nullopt, std::nullopt,
                     SQE::defaultLimit,
                     [&](const SearchResults&) {
                         if (!first) first = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                     },
                     {}, env);
        if (first) firsts.push_back(*first);
    }
    if (!firsts.empty()) std::printf(" first_partial_ms=%.2f", percentile(firsts, 0.5));
    std::printf("\n");
    return 0;
}
