#pragma once

// The search overlay's one model: the typed text, scope and kind filter,
// the parsed query, the current page of hits with its counts, the selected
// hit and the recent searches. Qt Core only; the overlay's views and the
// menu's search commands read and drive it.
//
// A search runs as a stream from the index provider, drained on the main
// thread: the stream's ready callback posts one drain at a time, and the
// drain takes every value waiting. Each run carries its number; a value is
// applied only while the run is neither cancelled nor older than the
// model's `sequence`. A run that met an index still being prepared asks
// again 0.4 s after its stream ended, through the injected scheduler. The
// destructor cancels the running stream, so a search nobody reads stops.
//
// The selection. A hit the person chose (a click, an arrow key) stays
// chosen by its id, which names the same item in every answer, for as long
// as the answers hold it: a partial page that lacks it is not applied (the
// page on screen stays until the whole answer is in), and only a complete
// answer without it ends the choice. While no hit is chosen, the top row
// of the page on screen is the selected one, on every page applied; so
// whatever acts on `selectedFile` acts on the row shown selected.
//
// The same search run again for the page on screen (the map changed under
// it, the search was opened again) applies only its complete answer. It is
// the same search while the text, scope and kind are: a relative date
// ("older than a month") is resolved afresh at each run, so that its
// results hold for now, but a moved clock does not make it a new search.

#include "config/Analytics.h"
#include "model/IndexedFile.h"
#include "model/SearchKind.h"
#include "platform/Clock.h"
#include "search/FinderSearchQuery.h"
#include "search/SearchProvider.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

namespace platform {
class UserDefaults;
}

class FinderSearchViewModel final : public QObject {
    Q_OBJECT

public:
    using Track = std::function<void(BrackwynAnalyticsEvent, BrackwynAnalyticsManager::Parameters)>;

    static constexpr int minimumQueryLetters = 3;
    static constexpr std::int64_t resultLimit = 200;
    static constexpr std::size_t recentSearchLimit = 6;
    static constexpr std::chrono::milliseconds preparingRetryDelay{400};
    static constexpr const char* recentSearchesKey = "finderRecentSearches";

    // `track` empty: the shared analytics manager (which sends only with
    // the person's consent). The provider, defaults and scheduler outlive
    // the model.
    FinderSearchViewModel(const SearchIndexProviding& indexProvider, platform::UserDefaults& defaults,
                          platform::Scheduler& scheduler, Track track = {}, QObject* parent = nullptr);
    ~FinderSearchViewModel() override;

    // --- observed -------------------------------------------------------------
    const std::string& queryText() const { return queryText_; }
    void setQueryText(std::string text);
    FinderSearchScope scope() const { return scope_; }
    void setScope(FinderSearchScope scope);
    std::optional<SearchKind> kindFilter() const { return kindFilter_; }
    void setKindFilter(std::optional<SearchKind> kind);
    // The id of the row shown selected. Setting it is the person's choice
    // of that hit (none: no choice, the top row).
    std::optional<std::int64_t> selectedID() const { return selectedID_; }
    void setSelectedID(std::optional<std::int64_t> id);
    // The hit the person chose and the answers still hold; none while the
    // top row stands for the selection.
    std::optional<std::int64_t> chosenID() const { return chosenID_; }
    const FinderSearchQuery& query() const { return query_; }
    const std::vector<IndexedFile>& results() const { return results_; }
    const std::map<SearchKind, std::int64_t>& kindCounts() const { return kindCounts_; }
    std::int64_t totalMatches() const { return totalMatches_; }
    const std::vector<std::string>& recentSearches() const { return recentSearches_; }
    bool isSearching() const { return isSearching_; }
    bool isScanInProgress() const { return isScanInProgress_; }
    bool isPreparingIndex() const { return isPreparingIndex_; }
    std::uint64_t sequence() const { return sequence_; }

    // --- derived --------------------------------------------------------------
    // The hit named by selectedID, else the first; nothing on an empty page.
    const IndexedFile* selectedFile() const;
    bool isQueryEmpty() const;
    // Unicode scalars of the text that are neither white space nor line
    // breaks (a letter with a combining accent counts 2).
    int typedLetterCount() const;
    bool needsMoreLetters() const;
    // The text trimmed of spaces and tabs at both ends.
    std::string trimmedQueryText() const;
    bool isIndexReady() const { return provider_.isReady(); }
    bool isIndexing() const { return provider_.isIndexing(); }
    std::int64_t indexedCount() const { return provider_.indexedCount(); }
    std::optional<Date> indexLastUpdated() const { return provider_.lastUpdated(); }
    // Has the provider start the index a query would need (the search was
    // opened; letters follow).
    void prepareIndex();

    // --- operations -----------------------------------------------------------
    void cycleScope();
    // Takes out the words one filter of `query` was read from.
    void removeFilter(const FinderSearchQuery::Filter& filter);
    void moveSelection(int offset);
    void commitRecentSearch();
    void clearRecentSearches();
    void refreshSearch();

    // The words a hit's name is emphasised with.
    std::vector<std::string> highlightTerms() const { return query_.highlightTerms(); }

signals:
    void queryTextChanged();
    void scopeChanged();
    void kindFilterChanged();
    void selectedIDChanged();
    void queryChanged();
    void resultsChanged();
    void kindCountsChanged();
    void totalMatchesChanged();
    void recentSearchesChanged();
    void isSearchingChanged();
    void isScanInProgressChanged();
    void isPreparingIndexChanged();
    void sequenceChanged();
    // The provider's readiness may have changed: isIndexReady, isIndexing,
    // indexedCount and indexLastUpdated are to be read again.
    void indexStateChanged();

private:
    struct SearchRun;

    void startPass(const std::shared_ptr<SearchRun>& run);
    void drain(const std::shared_ptr<SearchRun>& run);
    void endOfStream(const std::shared_ptr<SearchRun>& run);
    void cancelRun();
    bool isCurrent(const SearchRun& run) const;
    // No hit is chosen, or `files` holds the chosen one.
    bool holdsChosen(const std::vector<IndexedFile>& files) const;
    void applyResults(std::vector<IndexedFile> files, std::map<SearchKind, std::int64_t> counts, std::int64_t total,
                      bool isScanInProgress, bool isComplete);

    // The clearing or streaming branch of a refresh, the query parsed.
    void startOrClearSearch();
    void setResults(std::vector<IndexedFile> files);
    void setKindCounts(std::map<SearchKind, std::int64_t> counts);
    void setTotalMatches(std::int64_t total);
    void setIsSearching(bool value);
    void setIsScanInProgress(bool value);
    void setIsPreparingIndex(bool value);
    void setRecentSearches(std::vector<std::string> list);

    const SearchIndexProviding& provider_;
    platform::UserDefaults& defaults_;
    platform::Scheduler& scheduler_;
    Track track_;

    std::string queryText_;
    FinderSearchScope scope_ = FinderSearchScope::thisMac;
    std::optional<SearchKind> kindFilter_;
    std::optional<std::int64_t> selectedID_;
    std::optional<std::int64_t> chosenID_;
    FinderSearchQuery query_;
    std::vector<IndexedFile> results_;
    std::map<SearchKind, std::int64_t> kindCounts_;
    std::int64_t totalMatches_ = 0;
    std::vector<std::string> recentSearches_;
    bool isSearching_ = false;
    bool isScanInProgress_ = false;
    bool isPreparingIndex_ = false;
    std::uint64_t sequence_ = 0;

    std::shared_ptr<SearchRun> searchTask_;
    // What the page on screen answers; nothing while no page of hits shows.
    struct ShownPage {
        std::string text;
        FinderSearchScope scope = FinderSearchScope::thisMac;
        std::optional<SearchKind> kind;
    };
    std::optional<ShownPage> shownPage_;
};

}  // namespace brackwyn
