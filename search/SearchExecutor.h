#pragma once

// Runs one parsed search over the name index of one scan: the index is cut
// into work items of 65,536 entries, a few run at once on their own threads,
// each sweeps its stretch of the folded-name blob for the query's longest
// word, tests only the entries it hits, and keeps its best candidates in a
// bounded heap; the parent merges the items' heaps and counts as they finish
// and turns only the few kept candidates into rows. No state survives a
// search.

#include "model/IndexedFile.h"
#include "model/SearchKind.h"
#include "platform/PowerState.h"
#include "scan/tree/ScanTree.h"
#include "search/BestResultsHeap.h"
#include "search/CompiledSearchQuery.h"
#include "search/FinderSearchQuery.h"
#include "search/SearchIndex.h"
#include "search/SearchProvider.h"
#include "search/SearchZonePlaces.h"

#include <QThreadPool>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace brackwyn::SearchQueryExecutor {

inline constexpr std::int64_t chunkSize = 65'536;
inline constexpr std::int64_t defaultLimit = 200;

// One ranked hit before it becomes a row.
struct Candidate {
    std::int32_t node = -1;
    std::int64_t score = 0;
    std::int64_t size = 0;      // subtree total for folders, own size otherwise
    std::uint32_t modified = 0;  // seconds since 1970, 0 unknown
    SearchKind kind = SearchKind::other;
    friend bool operator==(const Candidate&, const Candidate&) = default;
};

using CandidateHeap = TopKHeap<Candidate, RankingComparator>;

// Counts per kind, indexed by the kind's raw value.
using KindCounts = std::array<std::int64_t, 9>;

// What one work item hands back.
struct WorkResult {
    CandidateHeap heap;
    KindCounts kindCounts{};
    std::int64_t totalMatches = 0;
};

// Everything one entry test needs. Read-only during a search, so every
// worker of the search reads the same one.
struct Evaluator {
    std::shared_ptr<const SearchIndex> index;
    ScanTree tree;
    CompiledSearchQuery compiled;
    std::optional<SearchKind> kindFilter;
    std::vector<std::int32_t> includePlaces;
    std::vector<std::int32_t> excludePlaces;

    // Tests entry `position`; a match is counted into `result` and offered
    // to its heap when it is of the filtered kind.
    void consider(std::int64_t position, bool isLeadTerm, std::optional<std::int32_t> root,
                  WorkResult& result) const;
};

struct EntryRange {
    std::int64_t lo = 0;  // half-open
    std::int64_t hi = 0;
};

namespace Work {
struct Sweep {
    EntryRange entries;
    std::string pattern;
    bool isLeadTerm = false;
};
struct SweepAny {
    EntryRange entries;
    std::vector<std::string> patterns;
};
struct Range {
    EntryRange entries;
};
struct Positions {
    std::vector<std::int64_t> positions;
};
}  // namespace Work
using WorkItem = std::variant<Work::Sweep, Work::SweepAny, Work::Range, Work::Positions>;

// Runs one work item. A stop request ends it at the next check (every 512
// entries of a range or position list; after more than 255 hits or 64 KiB
// scanned in a sweep) with what it has kept.
WorkResult evaluate(const WorkItem& work, const Evaluator& evaluator, std::optional<std::int32_t> root,
                    std::int64_t limit, const RankingComparator& isBetter, std::stop_token stop = {});

// 1000 equal, 900 the word plus one extension, 600 prefix, 400 after a
// space, "-" or "_", 250 elsewhere; +30 for folders and applications.
std::int64_t nameScore(std::string_view name, std::string_view term, bool isFolder, SearchKind kind);
bool isDescendant(std::int32_t node, std::int32_t ancestor, const ScanTree& tree);
// The extension hash: 64-bit FNV-1a over the bytes with ASCII letters
// lowered; 0 for an empty extension.
std::uint64_t extensionHash(std::string_view extension);

// Work items run at once: half the processors, at most four (one for two or
// three processors); at most two in a power-saving profile or when hot.
int workerCount();
int workerCount(int processors, bool lowPowerMode, platform::PowerState::ThermalState thermal);

// Entry positions of the live descendants of `root` (root excluded).
std::vector<std::int64_t> descendantPositions(std::int32_t root, const ScanTree& tree, const SearchIndex& index);

SearchResults materialize(const ScanTree& tree, std::string_view rootPath, const std::vector<Candidate>& candidates,
                          const KindCounts& kindCounts, std::int64_t totalMatches, bool isComplete);

// What a search takes from its surroundings; tests fix them.
struct Environment {
    std::optional<SearchPlaceFolders> places;  // the running user's when absent
    std::optional<SearchDate> now;               // the current time when absent
    std::optional<int> workers;                  // the worker rule when absent
    QThreadPool* pool = nullptr;                 // where a stream's search runs; the application's when null
    // Told the search's own last result when a stream's search ends, also
    // when it was stopped and nothing more was sent.
    std::function<void(const SearchResults&)> ended;
};

using ProgressFunction = std::function<void(const SearchResults&)>;

// Runs the search on the calling thread (and on worker threads it owns and
// joins). Never throws; a stop request makes it return early with what it
// has, marked incomplete. Partial results go to `progress` at most every
// 80 ms while items remain. Sizes, dates, places and what was removed are
// read from the index's map as it is now when it changed since the build;
// names it gained since wait for a new index.
SearchResults execute(const std::shared_ptr<const SearchIndex>& index, const FinderSearchQuery& query,
                      FinderSearchScope scope, std::optional<SearchKind> kindFilter,
                      const std::optional<std::string>& path, std::int64_t limit, const ProgressFunction& progress,
                      std::stop_token stop = {}, const Environment& environment = {});

// Starts the search at once as a task of the thread pool; the stream keeps
// the newest 4 unread results: partial results, then the final one unless
// the search was stopped. Every result carries `isScanInProgress`. Ending
// the stream from the consumer's side stops the search.
SearchStream stream(std::shared_ptr<const SearchIndex> index, FinderSearchQuery query, FinderSearchScope scope,
                    std::optional<SearchKind> kindFilter, std::optional<std::string> path, std::int64_t limit,
                    bool isScanInProgress, Environment environment = {});
void streamResults(const SearchStream& continuation, std::shared_ptr<const SearchIndex> index,
                   FinderSearchQuery query, FinderSearchScope scope, std::optional<SearchKind> kindFilter,
                   std::optional<std::string> path, std::int64_t limit, bool isScanInProgress,
                   Environment environment = {});

}  // namespace brackwyn::SearchQueryExecutor
