/*
 * Provides the score and result helpers of a search, and a provider that searches a plain list of
 * rows. That provider takes each row through the place, date, size, zone, kind and extension
 * filters, scores its words, counts it, then sorts the matches and copies out the best. Its
 * search() defers this work to the event loop, while evaluate() does it directly on the calling
 * thread. The default stream wraps a provider's search() in a channel that carries its one answer
 * and then finishes.
 */
#include "search/SearchProvider.h"

#include "platform/MainThread.h"
#include "platform/PathText.h"
#include "search/CompiledSearchQuery.h"
#include "search/SearchFolding.h"
#include "search/SearchZone.h"

#include <algorithm>

namespace brackwyn {

const SearchResults& SearchResults::empty()
{
    static const SearchResults results;
    return results;
}

SearchResults SearchResults::preparing(bool isScanInProgress)
{
    SearchResults results;
    results.isScanInProgress = isScanInProgress;
    results.isPreparingIndex = true;
    return results;
}

SearchResults SearchResults::withScanInProgress(bool flag, SearchResults results)
{
    results.isScanInProgress = flag;
    return results;
}

// Both times are seconds since 1970, and the steps end at 1, 4, 8, 31 and 91 days. Each limit
// belongs to the older step: an age of exactly 86,400 gives 45, not 60. A time of 0 or in the
// future earns nothing, and that test must precede the subtraction, which would wrap around in
// unsigned arithmetic.
int recencyBonus(std::uint32_t modified, std::uint32_t now)
{
    if (modified == 0 || modified > now) return 0;
    const std::uint32_t age = now - modified;
    if (age < 86'400) return 60;
    if (age < 345'600) return 45;
    if (age < 691'200) return 30;
    if (age < 2'678'400) return 15;
    if (age < 7'862'400) return 5;
    return 0;
}

SearchStream SearchIndexProviding::searchStream(const FinderSearchQuery& query, FinderSearchScope scope,
                                                std::optional<SearchKind> kind, std::optional<std::string> folderPath,
                                                std::int64_t limit) const
{
    auto channel = std::make_shared<platform::Channel<SearchResults>>(platform::BufferingPolicy::unbounded);
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no context to answer in, so the reader gets a stream
    // that ends without a result.
    if (!app) {
        channel->finish();
        return channel;
    }
    auto source = std::make_shared<std::stop_source>();
    // Registered before the search starts, so a reader who ends the stream early can already stop
    // it. The handler shares ownership of the stop source, which therefore outlives this call.
    channel->onTermination([source] { source->request_stop(); });
    search(query, scope, kind, std::move(folderPath), limit, source->get_token(), app,
           [channel](SearchResults results) {
               channel->send(std::move(results));
               channel->finish();
           });
    return channel;
}

// --- ArraySearchIndexProvider ------------------------------------------------

ArraySearchIndexProvider::ArraySearchIndexProvider(std::vector<IndexedFile> files)
    : ArraySearchIndexProvider(std::move(files), true, false, std::chrono::system_clock::now())
{
}

ArraySearchIndexProvider::ArraySearchIndexProvider(std::vector<IndexedFile> files, bool isReady, bool isIndexing,
                                                   std::optional<Date> lastUpdated)
    : files_(std::make_shared<const std::vector<IndexedFile>>(std::move(files))), isReady_(isReady),
      isIndexing_(isIndexing), lastUpdated_(lastUpdated)
{
}

// The task works on a copy of the provider, which may be destroyed before the task runs. The copy
// shares the row list, so no rows are duplicated.
void ArraySearchIndexProvider::search(const FinderSearchQuery& query, FinderSearchScope scope,
                                      std::optional<SearchKind> kind, std::optional<std::string> folderPath,
                                      std::int64_t limit, std::stop_token stop, QObject* context,
                                      SearchCompletion completion) const
{
    // The evaluation waits for the event loop, as a search on another thread
    // would, so the requester never gets its answer inside the call; it is
    // skipped when the requester is gone by then.
    auto run = platform::replyOnMain(context, [self = *this, query, scope, kind, folderPath = std::move(folderPath),
                                               limit, stop = std::move(stop), completion = std::move(completion)] {
        // The stop request is looked at once, here. The evaluation takes no stop token, so a
        // request made after it starts has no effect.
        if (stop.stop_requested()) {
            SearchResults stopped;
            stopped.isComplete = false;
            completion(std::move(stopped));
            return;
        }
        completion(self.evaluate(query, scope, kind, folderPath, limit));
    });
    run();
}

// The tests run from strongest to weakest and the first that fits decides. For the word "plan":
// "plan" gives 1000, "plan.txt" 900, "planner.txt" 600, "my-plan.txt" 400 and "airplane.txt" 250;
// a word found only in the path gives 60. Bytes are compared as they stand, so the word must
// already be in the form searchName uses.
std::optional<std::int64_t> ArraySearchIndexProvider::wordScore(std::string_view word, const IndexedFile& row)
{
    const std::string_view name = row.searchName();
    if (name == word) return 1000;
    if (platform::PathText::deletingPathExtension(name) == word) return 900;
    if (name.starts_with(word)) return 600;
    for (const char separator : {' ', '-', '_'}) {
        std::string pattern(1, separator);
        pattern.append(word);
        if (name.find(pattern) != std::string_view::npos) return 400;
    }
    if (name.find(word) != std::string_view::npos) return 250;
    if (row.searchPath().find(word) != std::string::npos) return 60;
    return std::nullopt;
}

// Nothing means no match, while 0 is the valid score of a query without words. Every term must fit
// and the scores add up: "my" and "plan" on "my-plan.txt" give 600 + 400 = 1000. Excluded terms
// are looked for in the name only, not in the path.
std::optional<std::int64_t> ArraySearchIndexProvider::score(const FinderSearchQuery& query, const IndexedFile& row)
{
    for (const auto& excluded : query.excludedTerms())
        if (row.searchName().find(excluded) != std::string::npos) return std::nullopt;
    std::int64_t total = 0;
    for (const auto& term : query.terms) {
        const auto s = wordScore(term, row);
        if (!s) return std::nullopt;
        total += *s;
    }
    for (const auto& group : query.alternatives) {
        // Only the group's best word counts. A group in which no word fits rejects the row, and so
        // does an empty group.
        std::optional<std::int64_t> best;
        for (const auto& word : group)
            if (const auto s = wordScore(word, row); s && (!best || *s > *best)) best = s;
        if (!best) return std::nullopt;
        total += *best;
    }
    // The bonus needs at least one word or group in the query. A query that excludes folders
    // withholds it from applications too.
    if ((!query.terms.empty() || !query.alternatives.empty()) &&
        (row.kind() == SearchKind::folder || row.kind() == SearchKind::application) && !query.excludesFolders())
        total += 30;
    return total;
}

namespace {

// Holds the row's position in the list instead of the row, so sorting moves small records and only
// the returned rows are copied.
struct RowCandidate {
    std::size_t row;
    std::int64_t score;
    std::int64_t size;
    std::uint32_t modified;
};

// The '/' test keeps siblings apart: "/data/pics/a" is below "/data/pics", "/data/pics2" is not.
// The folder must come without a trailing '/', or the character compared is the one after it.
bool equalsOrBelow(std::string_view directory, std::string_view folder)
{
    return directory == folder || (directory.starts_with(folder) && directory.size() > folder.size() &&
                                   directory[folder.size()] == '/');
}

}  // namespace

// A row that fails one filter is skipped at once, neither counted nor ranked. Without `places` the
// running user's folders are used, and without `now` the current time.
SearchResults ArraySearchIndexProvider::evaluate(const FinderSearchQuery& query, FinderSearchScope scope,
                                                 std::optional<SearchKind> kind,
                                                 const std::optional<std::string>& folderPath, std::int64_t limit,
                                                 std::optional<SearchDate> now,
                                                 const SearchPlaceFolders* places) const
{
    const SearchPlaceFolders& folders = places ? *places : SearchPlaceFolders::running();
    const std::optional<std::string> home = folders.home;
    const std::optional<std::string> scopeFolder = folders.folder(scope);
    const CompiledSearchQuery compiled(
        query, now ? *now
                   : std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));

    auto foldersOf = [&](const std::vector<SearchLocation>& locations) {
        std::vector<std::string> result;
        for (const SearchLocation location : locations)
            for (auto& folder : folders.folders(location)) result.push_back(std::move(folder));
        return result;
    };
    const auto includedLocations = query.includedLocations();
    const std::vector<std::string> includeFolders = foldersOf(includedLocations);
    const std::vector<std::string> excludeFolders = foldersOf(query.excludedLocations());
    SearchResults results;
    // A named place that does not exist here (iCloud Drive) holds nothing.
    if (!includedLocations.empty() && includeFolders.empty()) return results;

    const std::vector<SearchZoneRow> zoneRows = SearchZones::prefixRows(home);
    std::vector<RowCandidate> collected;
    // Indexed by the raw value of SearchKind, so those values must stay below 9.
    std::array<std::int64_t, 9> counts{};
    const auto& rows = *files_;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const IndexedFile& row = rows[r];
        const std::string& directory = row.directory();
        // A given folder path replaces the scope's folder; the two are not combined.
        if (folderPath) {
            if (!directory.starts_with(*folderPath)) continue;
        } else if (scopeFolder && !directory.starts_with(*scopeFolder)) {
            continue;
        }
        if (!includeFolders.empty() &&
            std::none_of(includeFolders.begin(), includeFolders.end(),
                         [&](const std::string& f) { return equalsOrBelow(directory, f); }))
            continue;
        if (std::any_of(excludeFolders.begin(), excludeFolders.end(),
                        [&](const std::string& f) { return equalsOrBelow(directory, f); }))
            continue;
        const SearchZone zone = SearchZones::classify(directory, zoneRows, home);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(row.modified().time_since_epoch()).count();
        // Times are kept in 32 bits. A row at 4,294,967,296 seconds or later is left out, as the
        // cast would wrap it to a small value; one before 1970 becomes 0, which earns no recency
        // bonus.
        if (seconds >= 4'294'967'296LL) continue;
        const auto time = static_cast<std::uint32_t>(std::max<std::int64_t>(seconds, 0));
        // Both size limits are inclusive. The time range below is half-open: a row exactly at the
        // maximum is left out.
        if (row.size() < compiled.minimumSize || row.size() > compiled.maximumSize) continue;
        if (time < compiled.minimumModified || time >= compiled.maximumModified) continue;
        if ((compiled.allowedZones & zoneBit(zone)) == 0) continue;
        if (compiled.excludesFolders && row.kind() == SearchKind::folder) continue;
        const std::uint16_t bit = kindBit(row.kind());
        // An include mask of 0 admits every kind. A kind set in both masks is dropped, because the
        // exclude test applies regardless.
        if (compiled.includeKindMask != 0 && (compiled.includeKindMask & bit) == 0) continue;
        if ((compiled.excludeKindMask & bit) != 0) continue;
        if (!compiled.allowsExtension(NameFolding::fold(row.fileExtension()))) continue;
        const auto wordScoreTotal = score(query, row);
        if (!wordScoreTotal) continue;

        // Counted before the kind filter, so the counts per kind also cover matches of kinds that
        // were not asked for.
        counts[static_cast<std::size_t>(row.kind())] += 1;
        if (kind && *kind != row.kind()) continue;
        // For a query without words, the zone and recency bonuses are the whole score.
        const std::int64_t total = *wordScoreTotal + scoreBonus(zone) + recencyBonus(time, compiled.nowSeconds);
        collected.push_back({r, total, row.size(), time});
    }
    // The stable sort leaves rows that the comparator ranks equal in list order.
    std::stable_sort(collected.begin(), collected.end(), comparator(compiled.ranking, compiled.prefersSize));

    // A negative limit is raised to 0 before the unsigned cast, which would otherwise make it
    // huge. At 0 no files are returned, but the counts still are.
    const std::size_t take = std::min(collected.size(), static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
    results.files.reserve(take);
    for (std::size_t i = 0; i < take; ++i) results.files.push_back(rows[collected[i].row]);
    for (std::size_t k = 0; k < counts.size(); ++k)
        if (counts[k] != 0) results.kindCounts[static_cast<SearchKind>(k)] = counts[k];
    // Taken before the limit but after the kind filter: 500 matches with a limit of 200 give 200
    // files and a total of 500.
    results.totalMatches = static_cast<std::int64_t>(collected.size());
    return results;
}

}  // namespace brackwyn
