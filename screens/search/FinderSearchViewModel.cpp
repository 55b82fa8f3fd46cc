/*
 * Runs a streaming file search for the typed text, scope and kind filter, and keeps the resulting
 * page, counts and selection for a view to read through change signals. A change of input goes
 * through refreshSearch, which parses the text again and either clears the page or starts a
 * numbered SearchRun that replaces the earlier one. The stream's ready callback posts a drain to
 * the model, which takes the values waiting there and applies them or passes over them. A pass
 * that reported an index still in preparation is repeated after a delay, under the same run. The
 * run's number and its cancelled flag together keep late callbacks of a replaced search from
 * touching the page.
 */
#include "screens/search/FinderSearchViewModel.h"

#include "config/Settings.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "platform/Utf8.h"
#include "search/QueryParser.h"
#include "search/SearchCalendar.h"

#include <QChar>
#include <QLocale>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <atomic>

namespace brackwyn {

// One streaming search: its number, its inputs, the stream of the current
// pass and what the drain needs to know about it.
struct FinderSearchViewModel::SearchRun {
    std::uint64_t number = 0;
    FinderSearchQuery query;
    FinderSearchScope scope = FinderSearchScope::thisMac;
    std::optional<SearchKind> kind;
    // The same search as the page on screen, run again because the map
    // changed: only its complete answer replaces the page.
    bool refreshesPage = false;
    // The untrimmed text, copied into shownPage_ when an answer is applied; an added space
    // therefore already makes it a different page.
    std::string text;
    // Needed besides the number: clearing the search cancels the run without raising sequence_, so
    // the number alone would still match.
    bool cancelled = false;
    // Set by drain once the pass reports an index in preparation, read by endOfStream to choose
    // between a retry and the end of the search.
    bool preparingMark = false;
    SearchStream stream;
    // One drain posted at a time; shared with the ready callback, which
    // runs on the producer's thread.
    std::shared_ptr<std::atomic<bool>> drainPosted = std::make_shared<std::atomic<bool>>(false);
    // Held so that cancelRun can withdraw a retry that has not fired yet.
    std::optional<platform::Scheduler::TaskId> retry;
};

namespace {

// Clock and locale are read anew on each call, so the same text can parse differently later. The
// time is cut to whole milliseconds, the unit SearchDate is built from.
FinderSearchQuery parseNow(std::string_view text, const platform::Clock& clock)
{
    const QLocale locale;
    const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(clock.now());
    return parseSearchQuery(text, SearchDate(now.time_since_epoch()), SearchCalendar::current(locale), locale);
}

bool hasRecognisedFilter(const FinderSearchQuery& query) { return !query.filters.empty(); }

}  // namespace

FinderSearchViewModel::FinderSearchViewModel(const SearchIndexProviding& indexProvider,
                                             platform::UserDefaults& defaults, platform::Scheduler& scheduler,
                                             Track track, QObject* parent)
    : QObject(parent), provider_(indexProvider), defaults_(defaults), scheduler_(scheduler), track_(std::move(track))
{
    // Set before refreshSearch below, which compares its own parse with query_ to decide whether
    // to announce a change.
    query_ = parseNow("", scheduler_.clock());
    if (const auto stored = defaults_.stringList(recentSearchesKey)) {
        for (const QString& entry : *stored) recentSearches_.push_back(entry.toStdString());
    }
    provider_.observeReadiness(this, [this] { emit indexStateChanged(); });
    refreshSearch();
}

void FinderSearchViewModel::prepareIndex()
{
    provider_.prepareIndex();
}

// Withdraws the pending retry and cancels the stream; a callback already on its way finds its
// QPointer guard empty.
FinderSearchViewModel::~FinderSearchViewModel() { cancelRun(); }

// --- setters ------------------------------------------------------------------

void FinderSearchViewModel::setQueryText(std::string text)
{
    if (text == queryText_) return;
    queryText_ = std::move(text);
    // Heard once the search it starts is set up: no view sees the new text
    // with the old search's state (a finished search with nothing found).
    refreshSearch();
    emit queryTextChanged();
}

void FinderSearchViewModel::setScope(FinderSearchScope scope)
{
    if (scope == scope_) return;
    scope_ = scope;
    refreshSearch();
    emit scopeChanged();
}

void FinderSearchViewModel::setKindFilter(std::optional<SearchKind> kind)
{
    if (kind == kindFilter_) return;
    kindFilter_ = kind;
    refreshSearch();
    emit kindFilterChanged();
}

void FinderSearchViewModel::setSelectedID(std::optional<std::int64_t> id)
{
    // Recorded before the equality check on purpose: picking the row that is already selected by
    // default changes nothing visible, but turns it into a choice that later partial answers must
    // respect.
    chosenID_ = id;
    if (id == selectedID_) return;
    selectedID_ = id;
    emit selectedIDChanged();
}

void FinderSearchViewModel::setResults(std::vector<IndexedFile> files)
{
    if (files == results_) return;
    results_ = std::move(files);
    emit resultsChanged();
}

void FinderSearchViewModel::setKindCounts(std::map<SearchKind, std::int64_t> counts)
{
    if (counts == kindCounts_) return;
    kindCounts_ = std::move(counts);
    emit kindCountsChanged();
}

void FinderSearchViewModel::setTotalMatches(std::int64_t total)
{
    if (total == totalMatches_) return;
    totalMatches_ = total;
    emit totalMatchesChanged();
}

void FinderSearchViewModel::setIsSearching(bool value)
{
    if (value == isSearching_) return;
    isSearching_ = value;
    emit isSearchingChanged();
}

void FinderSearchViewModel::setIsScanInProgress(bool value)
{
    if (value == isScanInProgress_) return;
    isScanInProgress_ = value;
    emit isScanInProgressChanged();
}

void FinderSearchViewModel::setIsPreparingIndex(bool value)
{
    if (value == isPreparingIndex_) return;
    isPreparingIndex_ = value;
    emit isPreparingIndexChanged();
}

void FinderSearchViewModel::setRecentSearches(std::vector<std::string> list)
{
    if (list == recentSearches_) return;
    recentSearches_ = std::move(list);
    emit recentSearchesChanged();
}

// --- derived --------------------------------------------------------------------

const IndexedFile* FinderSearchViewModel::selectedFile() const
{
    // The pointer leads into results_ and is good only until the page is replaced. A selected id
    // that is not on the page falls back to the first row.
    if (results_.empty()) return nullptr;
    if (selectedID_) {
        for (const IndexedFile& file : results_)
            if (file.id() == *selectedID_) return &file;
    }
    return &results_.front();
}

std::string FinderSearchViewModel::trimmedQueryText() const
{
    return std::string(SettingsText::trimSpacesAndTabs(queryText_));
}

bool FinderSearchViewModel::isQueryEmpty() const
{
    // A kind filter alone counts as a query, so blank text with a kind chosen still searches.
    return SettingsText::trimSpacesAndTabs(queryText_).empty() && !kindFilter_;
}

int FinderSearchViewModel::typedLetterCount() const
{
    int count = 0;
    std::size_t pos = 0;
    while (pos < queryText_.size()) {
        // Advances pos by a whole code point, so a multi-byte character counts once: "é b" gives
        // 2.
        const char32_t scalar = platform::Utf8::decodeOne(queryText_, pos);
        // QChar::isSpace covers the white space and the line breaks alike.
        if (!QChar::isSpace(scalar)) ++count;
    }
    return count;
}

bool FinderSearchViewModel::needsMoreLetters() const
{
    // A kind or a recognised filter narrows the search enough by itself, so the minimum length
    // applies to plain text only. Zero letters return false below, as blank text is the business
    // of isQueryEmpty.
    if (kindFilter_ || hasRecognisedFilter(query_)) return false;
    const int letters = typedLetterCount();
    return letters >= 1 && letters < minimumQueryLetters;
}

// --- operations -------------------------------------------------------------------

void FinderSearchViewModel::cycleScope() { setScope(next(scope_)); }

void FinderSearchViewModel::removeFilter(const FinderSearchQuery::Filter& filter)
{
    setQueryText(FinderSearchQuery::textRemovingWords(queryText_, filter));
}

void FinderSearchViewModel::moveSelection(int offset)
{
    if (results_.empty()) return;
    std::int64_t position = 0;
    // selectedFile points into results_, so the subtraction yields the row index. With five rows,
    // row 3 selected and an offset of 4, the sum 7 is clamped to 4; the selection stops at the
    // ends and does not wrap.
    if (const IndexedFile* selected = selectedFile()) position = selected - results_.data();
    position = std::clamp<std::int64_t>(position + offset, 0, static_cast<std::int64_t>(results_.size()) - 1);
    setSelectedID(results_[static_cast<std::size_t>(position)].id());
}

void FinderSearchViewModel::commitRecentSearch()
{
    const std::string trimmed = trimmedQueryText();
    if (trimmed.empty()) return;
    const QString key = QString::fromStdString(trimmed);
    std::vector<std::string> list;
    // The newest search goes first and replaces entries that differ only in case: committing
    // "photos" to "Photos", "tax" leaves "photos", "tax". The limit then drops the oldest from the
    // end.
    list.push_back(trimmed);
    for (const std::string& entry : recentSearches_) {
        if (QString::fromStdString(entry).compare(key, Qt::CaseInsensitive) != 0) list.push_back(entry);
    }
    if (list.size() > recentSearchLimit) list.resize(recentSearchLimit);
    // Built before the list is moved into setRecentSearches, which leaves nothing dependable to
    // copy from.
    QStringList stored;
    for (const std::string& entry : list) stored.push_back(QString::fromStdString(entry));
    setRecentSearches(std::move(list));
    defaults_.setStringList(recentSearchesKey, stored);

    const bool filtered = kindFilter_.has_value() || hasRecognisedFilter(query_);
    BrackwynAnalyticsManager::Parameters parameters{{"filter_applied", filtered ? "true" : "false"}};
    if (track_) {
        track_(BrackwynAnalyticsEvent::searchUsed, std::move(parameters));
    } else {
        BrackwynAnalyticsManager::shared().track(BrackwynAnalyticsEvent::searchUsed, std::move(parameters));
    }
}

void FinderSearchViewModel::clearRecentSearches()
{
    setRecentSearches({});
    defaults_.remove(recentSearchesKey);
}

// --- the search ---------------------------------------------------------------------

void FinderSearchViewModel::cancelRun()
{
    // Without a run this does nothing, so it may be called at any time. The flag is set first, so
    // a drain that still holds the run stops at its next isCurrent check.
    if (!searchTask_) return;
    searchTask_->cancelled = true;
    if (searchTask_->retry) scheduler_.cancel(*searchTask_->retry);
    if (searchTask_->stream) searchTask_->stream->cancel();
    searchTask_.reset();
}

bool FinderSearchViewModel::isCurrent(const SearchRun& run) const
{
    return !run.cancelled && run.number == sequence_;
}

void FinderSearchViewModel::refreshSearch()
{
    // The new query is told once the search state follows it, for the same
    // reason as the text.
    FinderSearchQuery parsed = parseNow(queryText_, scheduler_.clock());
    const bool queryDiffers = parsed != query_;
    // Must be stored before startOrClearSearch, which reads query_ both to judge whether more
    // letters are needed and to fill the run.
    if (queryDiffers) query_ = std::move(parsed);
    startOrClearSearch();
    if (queryDiffers) emit queryChanged();
}

void FinderSearchViewModel::startOrClearSearch()
{
    if (isQueryEmpty() || needsMoreLetters()) {
        cancelRun();
        shownPage_.reset();
        // The choice goes along with the page, so the next search starts with its top row
        // selected.
        chosenID_.reset();
        setResults({});
        setKindCounts({});
        setTotalMatches(0);
        setSelectedID(std::nullopt);
        setIsSearching(false);
        setIsPreparingIndex(false);
        return;
    }

    // Raising the number outdates the previous run even before cancelRun reaches it.
    ++sequence_;
    emit sequenceChanged();
    cancelRun();
    setIsSearching(true);
    auto run = std::make_shared<SearchRun>();
    run->number = sequence_;
    run->query = query_;
    run->scope = scope_;
    run->kind = kindFilter_;
    // Compares with the page on screen, not with the previous run. If "tax" is shown and the
    // person types "taxi" and deletes the "i" before an answer was applied, the new run counts as
    // a refresh and the page stays until the complete answer.
    run->refreshesPage = shownPage_ && shownPage_->text == queryText_ && shownPage_->scope == scope_ &&
                         shownPage_->kind == kindFilter_;
    run->text = queryText_;
    searchTask_ = run;
    startPass(run);
}

// Starts one pass of a run, the first or a retry. A retry keeps the run's number and inputs, so it
// counts as the same search and isSearching stays true throughout.
void FinderSearchViewModel::startPass(const std::shared_ptr<SearchRun>& run)
{
    run->retry.reset();
    if (!isCurrent(*run)) return;
    run->preparingMark = false;
    run->stream = provider_.searchStream(run->query, run->scope, run->kind, std::nullopt, resultLimit);
    run->drainPosted->store(false);
    // The run owns the stream and the stream keeps this callback, so a strong pointer here would
    // make a cycle that keeps both alive.
    run->stream->onReady([weak = std::weak_ptr<SearchRun>(run), posted = run->drainPosted,
                          guard = QPointer<FinderSearchViewModel>(this)] {
        if (posted->exchange(true)) return;
        platform::postToObject(guard, [weak, posted](FinderSearchViewModel& model) {
            // Cleared before draining: a value that arrives while the drain runs can then post
            // another one and is not left waiting.
            posted->store(false);
            if (const auto strong = weak.lock()) model.drain(strong);
        });
    });
}

void FinderSearchViewModel::drain(const std::shared_ptr<SearchRun>& run)
{
    const SearchStream stream = run->stream;
    if (!stream) return;
    for (;;) {
        // Checked for each value, because the setters below emit signals and a listener may start
        // another search in the middle of the loop.
        if (!isCurrent(*run)) return;
        // Read before taking: an ended stream that then holds nothing has
        // nothing more to come.
        const bool ended = stream->isEnded();
        // Were the end read after an empty take, a last value arriving between the two would be
        // lost.
        std::optional<SearchResults> value = stream->tryReceive();
        if (!value) {
            if (ended && run->stream == stream) endOfStream(run);
            return;
        }
        if (value->isPreparingIndex) {
            setIsPreparingIndex(true);
            setIsScanInProgress(value->isScanInProgress);
            shownPage_.reset();
            setResults({});
            setKindCounts({});
            setTotalMatches(0);
            run->preparingMark = true;
        } else if (!value->isComplete && (run->refreshesPage || !holdsChosen(value->files))) {
            // A part of the page searched again, or a part without the hit
            // the person chose: the page on screen is no less true until
            // the whole answer is in, and the choice stays where it is.
            continue;
        } else {
            setIsPreparingIndex(false);
            shownPage_ = ShownPage{run->text, run->scope, run->kind};
            applyResults(std::move(value->files), std::move(value->kindCounts), value->totalMatches,
                         value->isScanInProgress, value->isComplete);
        }
    }
}

void FinderSearchViewModel::endOfStream(const std::shared_ptr<SearchRun>& run)
{
    if (!isCurrent(*run)) return;
    // Ended: a second ready call of the same stream finds nothing to do.
    run->stream.reset();
    if (run->preparingMark) {
        // The run stays in searchTask_ during the wait, which keeps the weak pointer alive and
        // lets cancelRun find the task.
        run->retry = scheduler_.schedule(preparingRetryDelay, [weak = std::weak_ptr<SearchRun>(run),
                                                               guard = QPointer<FinderSearchViewModel>(this)] {
            const auto strong = weak.lock();
            if (guard && strong) guard->startPass(strong);
        });
        return;
    }
    setIsSearching(false);
    // A listener to the signal above may already have started a new search; the comparison keeps
    // that run from being dropped.
    if (searchTask_ == run) searchTask_.reset();
}

bool FinderSearchViewModel::holdsChosen(const std::vector<IndexedFile>& files) const
{
    // With nothing chosen any page will do, so partial answers of a new search are shown as they
    // come.
    if (!chosenID_) return true;
    return std::any_of(files.begin(), files.end(), [&](const IndexedFile& file) { return file.id() == *chosenID_; });
}

void FinderSearchViewModel::applyResults(std::vector<IndexedFile> files, std::map<SearchKind, std::int64_t> counts,
                                         std::int64_t total, bool isScanInProgress, bool isComplete)
{
    // The whole answer without the chosen hit: it is no longer there to
    // choose, and the top row stands for the selection again.
    if (isComplete && !holdsChosen(files)) chosenID_.reset();
    // The default top row is not written to chosenID_. If a part lists ids 7 and 9, 7 is selected;
    // if the next part puts 3 on top, the selection moves to 3, whereas a chosen 7 would stay.
    std::optional<std::int64_t> shown = chosenID_;
    if (!shown && !files.empty()) shown = files.front().id();
    // The selection is set before the page is told, so that no view reads
    // the new page with a selection that is not on it.
    const bool selectionMoves = shown != selectedID_;
    // Assigned directly because setSelectedID would record a choice and emit at once; the signal
    // waits until page, counts and total agree.
    selectedID_ = shown;
    setResults(std::move(files));
    setKindCounts(std::move(counts));
    setTotalMatches(total);
    setIsScanInProgress(isScanInProgress);
    if (selectionMoves) emit selectedIDChanged();
}

}  // namespace brackwyn

#include "moc_FinderSearchViewModel.cpp"
