#pragma once

// Everything that searches file names goes through one interface: the search
// overlay streams results while the person types, the assistant searches the
// current scan. A scan's name index answers through the parallel executor;
// `ArraySearchIndexProvider` answers over a plain list of rows.

#include "model/Date.h"
#include "model/IndexedFile.h"
#include "model/SearchKind.h"
#include "platform/Channel.h"
#include "search/FinderSearchQuery.h"
#include "search/SearchZonePlaces.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace brackwyn {

struct SearchResults {
    std::vector<IndexedFile> files;             // best first, at most the limit
    std::map<SearchKind, std::int64_t> kindCounts;  // before the kind filter; no zero entries
    std::int64_t totalMatches = 0;
    bool isScanInProgress = false;
    bool isComplete = true;
    bool isPreparingIndex = false;

    static const SearchResults& empty();
    static SearchResults preparing(bool isScanInProgress);
    static SearchResults withScanInProgress(bool flag, SearchResults results);

    friend bool operator==(const SearchResults&, const SearchResults&) = default;
};

// Results of one search as they come: partial results, then the final one.
using SearchStream = std::shared_ptr<platform::Channel<SearchResults>>;
using SearchCompletion = std::function<void(SearchResults)>;

class SearchIndexProviding {
public:
    virtual ~SearchIndexProviding() = default;

    virtual bool isReady() const = 0;
    virtual bool isIndexing() const = 0;
    virtual std::int64_t indexedCount() const = 0;
    virtual std::optional<Date> lastUpdated() const = 0;

    // Calls `changed` on the main thread, as long as `context` (an object
    // of the main thread) lives, whenever isReady, isIndexing, indexedCount
    // or lastUpdated may have changed, so that a view showing them follows
    // the provider instead of what it read when it was built. By default
    // never: the provider's answers do not change.
    virtual void observeReadiness(QObject* context, std::function<void()> changed) const {}
    // Starts now what the next query would start to have an index to
    // answer from (a map without one gets its build), so that a search
    // opened before typing is ready sooner. Main thread; by default
    // nothing.
    virtual void prepareIndex() const {}

    // Called on the main thread; returns at once. `completion` runs once,
    // later, on the main thread with the result, unless `context` (the
    // requester, an object of the main thread) is gone by then: then never.
    // A stop request ends the search early; its result then has isComplete
    // false. `folderPath`, when given, takes the scope's place. `limit` is
    // not negative.
    virtual void search(const FinderSearchQuery& query, FinderSearchScope scope, std::optional<SearchKind> kind,
                        std::optional<std::string> folderPath, std::int64_t limit, std::stop_token stop,
                        QObject* context, SearchCompletion completion) const = 0;
    void search(const FinderSearchQuery& query, FinderSearchScope scope, std::optional<SearchKind> kind,
                std::int64_t limit, std::stop_token stop, QObject* context, SearchCompletion completion) const
    {
        search(query, scope, kind, std::nullopt, limit, std::move(stop), context, std::move(completion));
    }

    // The search starts as the stream is made. By default: an unbounded
    // stream holding the one result of `search`, answered to the
    // application object; ending the stream from the consumer's side stops
    // the search. Without an application object there is no main thread to
    // answer on, and the stream ends at once, empty.
    virtual SearchStream searchStream(const FinderSearchQuery& query, FinderSearchScope scope,
                                      std::optional<SearchKind> kind, std::optional<std::string> folderPath,
                                      std::int64_t limit) const;
};

// Searches a plain list of rows, row by row, on the main thread. Its words
// are scored as texts against the row's lower-case name and folder, so a
// word found only in the folder still scores.
class ArraySearchIndexProvider final : public SearchIndexProviding {
public:
    explicit ArraySearchIndexProvider(std::vector<IndexedFile> files);
    ArraySearchIndexProvider(std::vector<IndexedFile> files, bool isReady, bool isIndexing,
                             std::optional<Date> lastUpdated);

    const std::vector<IndexedFile>& files() const { return *files_; }

    bool isReady() const override { return isReady_; }
    bool isIndexing() const override { return isIndexing_; }
    std::int64_t indexedCount() const override { return static_cast<std::int64_t>(files_->size()); }
    std::optional<Date> lastUpdated() const override { return lastUpdated_; }

    // Evaluates on the main thread, in one piece, when the event loop gets
    // to it; a search stopped before then evaluates nothing and answers
    // empty and incomplete.
    void search(const FinderSearchQuery& query, FinderSearchScope scope, std::optional<SearchKind> kind,
                std::optional<std::string> folderPath, std::int64_t limit, std::stop_token stop, QObject* context,
                SearchCompletion completion) const override;
    using SearchIndexProviding::search;

    // The whole evaluation, synchronously. `now` defaults to the current
    // time, `places` to the running user's folders.
    SearchResults evaluate(const FinderSearchQuery& query, FinderSearchScope scope, std::optional<SearchKind> kind,
                           const std::optional<std::string>& folderPath, std::int64_t limit,
                           std::optional<SearchDate> now = std::nullopt,
                           const SearchPlaceFolders* places = nullptr) const;

    // The word score of a row, or nothing when a word is missing or an
    // excluded word is present.
    static std::optional<std::int64_t> score(const FinderSearchQuery& query, const IndexedFile& row);
    static std::optional<std::int64_t> wordScore(std::string_view word, const IndexedFile& row);

private:
    std::shared_ptr<const std::vector<IndexedFile>> files_;
    bool isReady_ = true;
    bool isIndexing_ = false;
    std::optional<Date> lastUpdated_;
};

// The recency bonus of an item modified at `modified` (0 unknown), seen at
// `now`: 60 within a day, 45 within 4 days, 30 within 8, 15 within 31, 5
// within 91, else 0; nothing for unknown or future times.
int recencyBonus(std::uint32_t modified, std::uint32_t now);

}  // namespace brackwyn
