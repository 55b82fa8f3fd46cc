// The array provider: row-by-row evaluation with text word scores, plain
// folder prefixes and a full sort, where it differs from the index search.

#include "search/SearchProvider.h"
#include "SearchFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <thread>

namespace brackwyn {
namespace {

using Filter = FinderSearchQuery::Filter;
using Value = FinderSearchQuery::Filter::Value;

using brackwyn::testing::kNow;
using brackwyn::testing::kNowSeconds;
// Run passes this to each evaluation, so zones and locations resolve against the home /home/a: a
// row in /home/a/Documents lies in the documents place, while one in /usr lies outside the home.
const SearchPlaceFolders kPlaces = SearchPlaceFolders::below("/home/a");

// Counting back from the fixture's instant instead of the real clock keeps ages in step with the
// kNow that run passes.
Date secondsAgo(std::int64_t s) { return Date(std::chrono::seconds(kNowSeconds - s)); }

// The default date is 400 days before kNowSeconds, old enough to earn no recency points, so scores
// differ by recency only where a test passes its own date.
IndexedFile row(std::int64_t id, std::string name, std::string dir, SearchKind kind, std::int64_t size = 10,
                Date modified = Date(std::chrono::seconds(kNowSeconds - 400 * 86'400)))
{
    return IndexedFile(id, std::move(name), std::move(dir), size, kind, modified);
}

using brackwyn::testing::query;

// Calls evaluate directly, so no event loop is needed. The default limit of 200 exceeds the row
// count of each list here, so a result is cut only when a test asks for it.
SearchResults run(const ArraySearchIndexProvider& provider, const FinderSearchQuery& q,
                  std::optional<SearchKind> kind = std::nullopt, std::optional<std::string> folder = std::nullopt,
                  std::int64_t limit = 200, FinderSearchScope scope = FinderSearchScope::thisMac)
{
    return provider.evaluate(q, scope, kind, folder, limit, kNow, &kPlaces);
}

// Keeps the result order, so comparing against a list checks the ranking as well as the
// membership.
std::vector<std::string> namesOf(const SearchResults& r)
{
    std::vector<std::string> out;
    for (const auto& f : r.files) out.push_back(f.name());
    return out;
}

TEST(ArraySearchIndexProvider, WordScoresAreTextRulesIncludingTheFolderPath)
{
    const auto r = row(1, "Report.Final.pdf", "/home/a/Budget", SearchKind::document);
    struct Case {
        std::string word;
        // No value means that the word matches nowhere, which is different from a score of 0: the
        // first removes a row, the second keeps it.
        std::optional<std::int64_t> score;
    };
    // The words are lower case while the name is not, so matching has to ignore the row's case.
    // The scores fall from the whole name, to the name without ".pdf", to its beginning, to a
    // later part, and last to the folder path, where "budget" is found only in the directory.
    for (const Case& c : std::vector<Case>{{"report.final.pdf", 1000},
                                           {"report.final", 900},
                                           {"report", 600},
                                           {"final", 250},
                                           {"budget", 60},
                                           {"nowhere", std::nullopt}})
        EXPECT_EQ(ArraySearchIndexProvider::wordScore(c.word, r), c.score) << c.word;
    // A word after a hyphen scores 400, while "final" after a dot scores 250 above.
    EXPECT_EQ(ArraySearchIndexProvider::wordScore("plan", row(2, "q1-plan.txt", "/x", SearchKind::document)), 400);

    // A missing word removes the row unless it sits in a group where another
    // word matched; folders get 30 when the query has words.
    const auto folder = row(3, "report", "/home/a/Budget", SearchKind::folder);
    // The exact name gives 1000 and the folder adds 30.
    EXPECT_EQ(ArraySearchIndexProvider::score(query({"report"}), folder), 1030);
    // One missing word outside a group is enough to lose the row, even though "report" alone would
    // give 1000.
    EXPECT_EQ(ArraySearchIndexProvider::score(query({"report", "zzz"}), folder), std::nullopt);
    // Only "budget" matches, through the path, so the group gives 60 and the folder adds 30; "zzz"
    // costs nothing.
    EXPECT_EQ(ArraySearchIndexProvider::score(query({}, {}, {{"zzz", "budget"}}), folder), 90);
    // Excluded words match inside a word: "port" is found in "report".
    EXPECT_EQ(ArraySearchIndexProvider::score(query({}, {Value::excludedTerm("port")}), folder), std::nullopt);
    EXPECT_EQ(ArraySearchIndexProvider::score(query({}), folder), 0);
    // With filesOnly the folder still gets a score here, but without the 30 extra points.
    EXPECT_EQ(ArraySearchIndexProvider::score(query({"report"}, {Value::filesOnly()}), folder), 1000);
}

TEST(ArraySearchIndexProvider, QueryWithoutWordsScoresOnlyZoneAndRecency)
{
    // The application is one hour old and earns 60 for recency, and the two-day-old folder earns
    // 45.
    const ArraySearchIndexProvider provider({
        row(1, "old.txt", "/home/a/Documents", SearchKind::document, 10),
        row(2, "App", "/home/a/Applications", SearchKind::application, 10, secondsAgo(3600)),
        row(3, "bin", "/usr", SearchKind::folder, 10, secondsAgo(2 * 86'400)),
    });
    const auto r = run(provider, query({}));
    // 80 + 0, 10 + 60, -60 + 45: no extra 30 for the folder or application.
    EXPECT_EQ(namesOf(r), (std::vector<std::string>{"old.txt", "App", "bin"}));
    // The totals are 80, 70 and -15. A negative total puts a row last but does not remove it.
    EXPECT_EQ(r.totalMatches, 3);
    EXPECT_TRUE(r.isComplete);
    EXPECT_FALSE(r.isPreparingIndex);
}

TEST(ArraySearchIndexProvider, FolderPathIsAPlainPrefixButPlacesAreFolders)
{
    // "/home/a/Doc" is both a folder of its own and a text prefix of "/home/a/Documents", which
    // separates the two kinds of path test. The word "txt" matches all four rows, so the counts
    // depend on the folders alone.
    const ArraySearchIndexProvider provider({
        row(1, "a.txt", "/home/a/Doc", SearchKind::document),
        row(2, "b.txt", "/home/a/Documents", SearchKind::document),
        row(3, "c.txt", "/home/a/Documents/x", SearchKind::document),
        row(4, "d.txt", "/home/a/Downloads", SearchKind::document),
    });
    // The text prefix takes in Doc, Documents and Documents/x; Downloads differs at its third
    // letter.
    EXPECT_EQ(namesOf(run(provider, query({"txt"}), std::nullopt, std::string("/home/a/Doc"))).size(), 3u);
    const auto inDocuments = run(provider, query({"txt"}, {Value::location(SearchLocation::documents)}));
    // As a place, Documents holds itself and its subfolder x, but not the sibling Doc.
    EXPECT_EQ(inDocuments.totalMatches, 2);
    const auto notInDocuments = run(provider, query({"txt"}, {Value::excludedLocation(SearchLocation::documents)}));
    // The exact complement: the rows in Doc and Downloads.
    EXPECT_EQ(notInDocuments.totalMatches, 2);
    // The scope's folder is a plain prefix as well.
    EXPECT_EQ(run(provider, query({"txt"}), std::nullopt, std::nullopt, 200, FinderSearchScope::downloads).totalMatches,
              1);
    // A place that does not exist here holds nothing.
    EXPECT_EQ(run(provider, query({"txt"}, {Value::location(SearchLocation::iCloud)})).totalMatches, 0);
}

TEST(ArraySearchIndexProvider, KindFilterLimitAndDates)
{
    // The date of far.pdf is 2^32 seconds, one more than the largest 32-bit value. It is above the
    // upper bound that applies even without a date filter, so this row appears in no count below.
    const ArraySearchIndexProvider provider({
        row(1, "x.jpg", "/home/a", SearchKind::image),
        row(2, "y.jpg", "/home/a", SearchKind::image),
        row(3, "x.pdf", "/home/a", SearchKind::document),
        row(4, "old.pdf", "/home/a", SearchKind::document, 10, Date(std::chrono::seconds(-315'619'200))),  // 1960
        row(5, "far.pdf", "/home/a", SearchKind::document, 10, Date(std::chrono::seconds(4'294'967'296LL))),
    });
    const auto images = run(provider, query({}), SearchKind::image);
    EXPECT_EQ(images.files.size(), 2u);
    EXPECT_EQ(images.totalMatches, 2);  // the kind filter applies here
    // Counts per kind are taken before the kind filter: documents still show 2, x.pdf and old.pdf,
    // though only images were asked for.
    EXPECT_EQ(images.kindCounts,
              (std::map<SearchKind, std::int64_t>{{SearchKind::image, 2}, {SearchKind::document, 2}}));
    // A limit of 0 empties the file list but not the total, which still counts the four rows that
    // match.
    const auto none = run(provider, query({}), std::nullopt, std::nullopt, 0);
    EXPECT_TRUE(none.files.empty());
    EXPECT_EQ(none.totalMatches, 4);
    // 1960 passes without a date filter and fails any lower bound.
    const auto since = run(provider, query({"old"}, {Value::modified(DateSpan{SearchDate(std::chrono::seconds(1)),
                                                                             std::nullopt, "since"})}));
    // The bound is one second after the 1970 epoch, so a time in 1960 falls below it.
    EXPECT_EQ(since.totalMatches, 0);
    EXPECT_EQ(run(provider, query({"old"})).totalMatches, 1);

    // Oldest first: unknown times last; equal rows keep list order.
    const ArraySearchIndexProvider dated({
        row(1, "u1", "/d", SearchKind::other, 1, Date()),
        row(2, "k1", "/d", SearchKind::other, 1, Date(std::chrono::seconds(500))),
        row(3, "u2", "/d", SearchKind::other, 1, Date()),
        row(4, "k2", "/d", SearchKind::other, 1, Date(std::chrono::seconds(100))),
    });
    // The known times 100 and 500 come first. u1 and u2 tie on every key, so their order holds
    // only if the sort is stable.
    EXPECT_EQ(namesOf(run(dated, query({}, {Value::ranking(RankingIntent::oldest)}))),
              (std::vector<std::string>{"k2", "k1", "u1", "u2"}));
    const auto empty = run(ArraySearchIndexProvider({}), query({"x"}));
    EXPECT_EQ(empty, SearchResults::empty());
}

TEST(ArraySearchIndexProvider, SearchAndStreamAnswerOnTheMainThread)
{
    const ArraySearchIndexProvider provider({row(1, "x.jpg", "/home/a", SearchKind::image)});
    EXPECT_TRUE(provider.isReady());
    EXPECT_FALSE(provider.isIndexing());
    EXPECT_EQ(provider.indexedCount(), 1);
    EXPECT_TRUE(provider.lastUpdated().has_value());

    std::optional<SearchResults> result;
    QObject requester;
    const auto mainThread = std::this_thread::get_id();
    // The callback captures locals by reference, so they must outlive the event loop turns below.
    provider.search(query({"x"}), FinderSearchScope::thisMac, std::nullopt, 10, {}, &requester, [&](SearchResults r) {
        EXPECT_TRUE(std::this_thread::get_id() == mainThread);
        result = std::move(r);
    });
    EXPECT_FALSE(result.has_value());  // never inline on the calling thread
    // The time limit turns a lost answer into a failed test instead of an endless loop.
    QElapsedTimer timer;
    timer.start();
    while (!result && timer.elapsed() < 5000) QCoreApplication::processEvents();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->files.size(), 1u);

    const auto stream = provider.searchStream(query({"x"}), FinderSearchScope::thisMac, std::nullopt, std::nullopt, 10);
    std::optional<SearchResults> streamed;
    timer.restart();
    while (!stream->isEnded() && timer.elapsed() < 5000) QCoreApplication::processEvents();
    // Ending the stream does not discard its answer: it can still be received once, and the next
    // call gives nothing.
    streamed = stream->tryReceive();
    ASSERT_TRUE(streamed.has_value());
    EXPECT_TRUE(streamed->isComplete);
    EXPECT_EQ(stream->tryReceive(), std::nullopt);

    EXPECT_EQ(SearchResults::preparing(true).isPreparingIndex, true);
    EXPECT_EQ(SearchResults::preparing(true).isScanInProgress, true);
    EXPECT_EQ(SearchResults::withScanInProgress(true, SearchResults::empty()).isScanInProgress, true);
}

// The evaluation waits for the event loop; by then a stop or the
// requester's end has taken effect: a stopped search evaluates nothing and
// answers empty and incomplete, a requester that is gone hears nothing, and
// a stream ended by its consumer stops its search, so nothing reaches it.
TEST(ArraySearchIndexProvider, StopAndRequesterEndTakeEffectBeforeTheEvaluation)
{
    const ArraySearchIndexProvider provider({row(1, "x.jpg", "/home/a", SearchKind::image)});
    std::stop_source stop;
    QObject requester;
    std::optional<SearchResults> stopped;
    provider.search(query({"x"}), FinderSearchScope::thisMac, std::nullopt, 10, stop.get_token(), &requester,
                    [&](SearchResults r) { stopped = std::move(r); });
    // The search is queued but not yet evaluated. Without the stop, "x" would match x.jpg and give
    // a total of 1, so the zero below shows that no evaluation took place.
    stop.request_stop();

    bool lateAnswer = false;
    // Held by pointer so that it can be destroyed while its search is still waiting.
    auto gone = std::make_unique<QObject>();
    provider.search(query({"x"}), FinderSearchScope::thisMac, std::nullopt, 10, {}, gone.get(),
                    [&](SearchResults) { lateAnswer = true; });
    gone.reset();

    const auto cancelled =
        provider.searchStream(query({"x"}), FinderSearchScope::thisMac, std::nullopt, std::nullopt, 10);
    cancelled->cancel();

    QElapsedTimer timer;
    timer.start();
    while (!stopped && timer.elapsed() < 5000) QCoreApplication::processEvents();
    // The loop above waits only for the stopped search. One more turn gives the other two a chance
    // to deliver wrongly before their silence is checked.
    QCoreApplication::processEvents();
    ASSERT_TRUE(stopped.has_value());
    // This flag tells a stopped search from one that ran and found nothing.
    EXPECT_FALSE(stopped->isComplete);
    EXPECT_TRUE(stopped->files.empty());
    EXPECT_EQ(stopped->totalMatches, 0);
    EXPECT_FALSE(lateAnswer);
    EXPECT_EQ(cancelled->tryReceive(), std::nullopt);
}

}  // namespace
}  // namespace brackwyn
