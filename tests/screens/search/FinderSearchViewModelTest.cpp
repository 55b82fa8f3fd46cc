// The search overlay's model over the real scan session and its name index
// (a scripted scan engine fills a real map), and over a scripted provider
// where values must arrive in an exact order.

#include "../../config/FakeNetwork.h"
#include "../../session/SessionTestSupport.h"

#include "platform/AnalyticsClient.h"
#include "platform/UserDefaults.h"
#include "support/TempDir.h"
#include "screens/search/FinderSearchViewModel.h"
#include "search/SearchExecutor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <algorithm>
#include <deque>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

using Events = std::vector<std::pair<BrackwynAnalyticsEvent, BrackwynAnalyticsManager::Parameters>>;

IndexedFile hit(std::int64_t id, std::string name, SearchKind kind = SearchKind::document)
{
    return IndexedFile(id, std::move(name), "/data", 100, kind, Date(std::chrono::seconds(1'700'000'000)));
}

SearchResults page(std::vector<IndexedFile> files)
{
    SearchResults results;
    results.totalMatches = static_cast<std::int64_t>(files.size());
    for (const auto& f : files) ++results.kindCounts[f.kind()];
    results.files = std::move(files);
    return results;
}

// Hands out channels the test feeds, one per search asked for.
class ScriptedProvider final : public SearchIndexProviding {
public:
    struct Call {
        FinderSearchQuery query;
        FinderSearchScope scope;
        std::optional<SearchKind> kind;
        std::int64_t limit;
        SearchStream stream;
    };
    bool isReady() const override { return true; }
    bool isIndexing() const override { return false; }
    std::int64_t indexedCount() const override { return 1'284'503; }
    std::optional<Date> lastUpdated() const override { return std::nullopt; }
    void search(const FinderSearchQuery&, FinderSearchScope, std::optional<SearchKind>, std::optional<std::string>,
                std::int64_t, std::stop_token, QObject*, SearchCompletion) const override
    {
    }
    SearchStream searchStream(const FinderSearchQuery& query, FinderSearchScope scope, std::optional<SearchKind> kind,
                              std::optional<std::string>, std::int64_t limit) const override
    {
        auto stream = std::make_shared<platform::Channel<SearchResults>>(platform::BufferingPolicy::keepNewest, 4);
        calls.push_back({query, scope, kind, limit, stream});
        return stream;
    }
    mutable std::vector<Call> calls;
};

class DefaultsFixture {
protected:
    TempDir tmp;
    platform::UserDefaults defaults{QString::fromStdString(tmp.file("defaults.json"))};
    Events events;
    FinderSearchViewModel::Track track()
    {
        return [this](BrackwynAnalyticsEvent e, BrackwynAnalyticsManager::Parameters p) {
            events.emplace_back(e, std::move(p));
        };
    }
};

class ModelOnSessionTest : public SessionTest, protected DefaultsFixture {
protected:
    std::unique_ptr<FinderSearchViewModel> model()
    {
        return std::make_unique<FinderSearchViewModel>(*session, defaults, scheduler, track());
    }
    // A finished This Computer map holding `names` besides report.txt.
    void finishWith(const std::vector<std::string>& names)
    {
        session->startScan(thisMac);
        engine->last().store->withTree([&](ScanTree& t) {
            Listing listing;
            for (const auto& n : names) listing.file(n, 2048);
            listing.into(t, rootID);
        });
        engine->last().finish();
        settle();
        // The first query starts the index build; it is there after that.
        searchFor("report");
        settle();
        ASSERT_TRUE(session->searchIndex());
    }
    bool waitUntil(const std::function<bool()>& done)
    {
        return QTest::qWaitFor(
            [&] {
                pool.waitForDone(5);
                return done();
            },
            30'000);
    }
    static std::vector<std::string> names(const FinderSearchViewModel& m)
    {
        std::vector<std::string> out;
        for (const auto& f : m.results()) out.push_back(f.name());
        std::sort(out.begin(), out.end());
        return out;
    }
};

class ModelOnScriptTest : public ::testing::Test, protected DefaultsFixture {
protected:
    platform::ManualScheduler scheduler;
    ScriptedProvider provider;
    std::unique_ptr<FinderSearchViewModel> model()
    {
        return std::make_unique<FinderSearchViewModel>(provider, defaults, scheduler, track());
    }
    static void drain() { QCoreApplication::sendPostedEvents(); }
};

}  // namespace

// --- over the real session -----------------------------------------------------

TEST_F(ModelOnSessionTest, WithoutAMapASearchEndsEmpty)
{
    auto m = model();
    m->setQueryText("report");
    EXPECT_TRUE(m->isSearching());
    settle();
    EXPECT_FALSE(m->isSearching());
    EXPECT_FALSE(m->isPreparingIndex());
    EXPECT_TRUE(m->results().empty());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(ModelOnSessionTest, PreparesUntilTheIndexLandsAndAsksAgainEveryFourTenths)
{
    auto m = model();
    session->startScan(thisMac);
    {
        PoolGate gate(pool);
        engine->last().finish();
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(session->isBuildingIndex());
        m->setQueryText("report");
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(m->isPreparingIndex());
        EXPECT_TRUE(m->isSearching());
        EXPECT_FALSE(m->isScanInProgress());
        EXPECT_TRUE(m->results().empty());
        // Still building at the first retry: prepared again.
        scheduler.advance(400ms);
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(m->isPreparingIndex());
    }
    settle();
    ASSERT_TRUE(session->searchIndex());
    // The index is there, but the model asks only when its wait is over.
    scheduler.advance(399ms);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(m->isPreparingIndex());
    EXPECT_TRUE(m->results().empty());
    scheduler.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !m->isSearching(); }));
    EXPECT_FALSE(m->isPreparingIndex());
    EXPECT_EQ(names(*m), std::vector<std::string>{"report.txt"});
    ASSERT_TRUE(m->selectedFile());
    EXPECT_EQ(m->selectedID(), m->results().front().id());
    // Nothing of the model's own waits any more; the session may still be
    // waiting to give the index's build memory back to the system.
    EXPECT_EQ(scheduler.pendingCount(), session->hasPendingMemoryReturn() ? 1u : 0u);
}

TEST_F(ModelOnSessionTest, EveryAppliedPageMatchesTheTextItWasSearchedFor)
{
    finishWith({"repair.log", "reptile.png", "rep-notes.md", "reporter.txt", "other.txt"});
    auto m = model();
    // Each applied page must hold only names containing the current text.
    int applied = 0;
    QObject::connect(m.get(), &FinderSearchViewModel::resultsChanged, [&] {
        ++applied;
        const std::string text = m->trimmedQueryText();
        for (const auto& f : m->results())
            EXPECT_NE(f.searchName().find(text), std::string::npos) << f.name() << " for " << text;
    });
    const std::string word = "reporter";
    std::string typed;
    for (std::size_t i = 0; i < word.size(); ++i) {
        typed += word[i];
        m->setQueryText(typed);
        // Every other key lets the stream's first values in.
        if (i % 2 == 0) QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return !m->isSearching(); }));
    EXPECT_EQ(names(*m), std::vector<std::string>{"reporter.txt"});
    EXPECT_GT(applied, 0);

    // Back to "rep": the whole family, the previous selection given up.
    m->setQueryText("rep");
    ASSERT_TRUE(waitUntil([&] { return !m->isSearching(); }));
    EXPECT_EQ(names(*m),
              (std::vector<std::string>{"rep-notes.md", "repair.log", "report.txt", "reporter.txt", "reptile.png"}));
    EXPECT_EQ(m->totalMatches(), 5);
    EXPECT_EQ(m->kindCounts().at(SearchKind::image), 1);
}

TEST_F(ModelOnSessionTest, AKindFilterAloneSearchesTheScope)
{
    finishWith({"one.png", "two.png", "notes.txt"});
    auto m = model();
    m->setKindFilter(SearchKind::image);
    EXPECT_FALSE(m->isQueryEmpty());
    ASSERT_TRUE(waitUntil([&] { return !m->isSearching(); }));
    EXPECT_EQ(names(*m), (std::vector<std::string>{"one.png", "two.png"}));
}

// A map large enough that its search answers in parts, one part per work
// item as it finishes, with a report in each part. The person's chosen
// hit stays chosen while the same search runs again because the map
// changed: a part of the new answer that lacks it never moves the
// selection to another hit.
TEST_F(ModelOnSessionTest, TheChosenHitStaysChosenWhileTheSearchRunsAgain)
{
    const std::int64_t count = 3 * SearchQueryExecutor::chunkSize;
    std::vector<std::string> files;
    files.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const bool report = i == 10 || i == count / 2 || i == count - 10;
        files.push_back((report ? "report-" : "f") + std::to_string(i) + ".txt");
    }
    finishWith(files);
    auto m = model();
    m->setQueryText("report");
    ASSERT_TRUE(waitUntil([&] { return !m->isSearching(); }));
    const std::vector<IndexedFile> hits = m->results();
    ASSERT_EQ(hits.size(), 4u);
    for (const IndexedFile& chosen : hits) {
        SCOPED_TRACE(chosen.name());
        m->setSelectedID(chosen.id());
        std::vector<std::string> seen;
        const auto look = [&] { seen.push_back(m->selectedFile() ? m->selectedFile()->path() : std::string()); };
        const auto a = QObject::connect(m.get(), &FinderSearchViewModel::resultsChanged, look);
        const auto b = QObject::connect(m.get(), &FinderSearchViewModel::selectedIDChanged, look);
        for (int round = 0; round < 3; ++round) {
            m->refreshSearch();
            ASSERT_TRUE(waitUntil([&] { return !m->isSearching(); }));
        }
        QObject::disconnect(a);
        QObject::disconnect(b);
        for (const std::string& path : seen) EXPECT_EQ(path, chosen.path());
        ASSERT_NE(m->selectedFile(), nullptr);
        EXPECT_EQ(m->selectedFile()->path(), chosen.path());
    }
}

// The same large map searched by three kinds of query, the map changing
// during the search, after it or not at all, with a hit chosen by a click,
// by the arrow key or not at all. Between the searches the clock moves on,
// as it does while a person looks (a relative date is resolved afresh).
// Every page and every selection the views are told of shows the chosen
// hit, or, with no choice, the top row of the page on screen.
TEST_F(ModelOnSessionTest, TheSelectionIsTheChosenHitOrTheTopRowThroughEveryPage)
{
    const std::int64_t count = 3 * SearchQueryExecutor::chunkSize;
    session->startScan(thisMac);
    engine->last().store->withTree([&](ScanTree& t) {
        Listing listing;
        for (std::int64_t i = 0; i < count; ++i) {
            const bool report = i == 10 || i == count / 2 || i == count - 10;
            if (report)
                listing.file("report-" + std::to_string(i) + ".txt",
                             FileSpec{.size = 4'000'000, .modified = 1'600'000'000});
            else
                listing.file("f" + std::to_string(i) + ".txt", 2048);
        }
        listing.into(t, rootID);
    });
    engine->last().finish();
    settle();
    auto m = model();
    m->setQueryText("report");
    ASSERT_TRUE(waitUntil([&] { return !m->isSearching() && !m->results().empty(); }));
    ASSERT_TRUE(session->searchIndex());

    enum class Change { during, after, none };
    enum class Choice { click, arrow, none };
    const std::vector<std::string> queries = {"report", "report older than a month", "report over 1m"};
    for (const std::string& query : queries)
        for (const Change change : {Change::during, Change::after, Change::none})
            for (const Choice choice : {Choice::click, Choice::arrow, Choice::none}) {
                SCOPED_TRACE(query + " / change " + std::to_string(static_cast<int>(change)) + " / choice " +
                             std::to_string(static_cast<int>(choice)));
                m->setQueryText("");
                m->setQueryText(query);
                ASSERT_TRUE(waitUntil([&] { return !m->isSearching(); }));
                // The three reports (and the plain word finds the scan's own).
                ASSERT_GE(m->results().size(), 3u);
                EXPECT_FALSE(m->chosenID());
                ASSERT_TRUE(m->selectedFile());
                EXPECT_EQ(m->selectedFile()->id(), m->results().front().id());

                // The second row, whichever way it is chosen.
                const std::string second = m->results()[1].path();
                if (choice == Choice::click) m->setSelectedID(m->results()[1].id());
                if (choice == Choice::arrow) m->moveSelection(1);
                const std::optional<std::string> chosen =
                    choice == Choice::none ? std::nullopt : std::optional<std::string>(second);

                std::vector<std::string> wrong;
                const auto look = [&] {
                    const IndexedFile* selected = m->selectedFile();
                    if (!selected) return wrong.push_back("nothing selected");
                    const std::string expected = chosen ? *chosen : m->results().front().path();
                    if (selected->path() != expected) wrong.push_back(selected->path() + " for " + expected);
                };
                const auto a = QObject::connect(m.get(), &FinderSearchViewModel::resultsChanged, look);
                const auto b = QObject::connect(m.get(), &FinderSearchViewModel::selectedIDChanged, look);
                scheduler.manualClock().advance(std::chrono::milliseconds(1500));
                switch (change) {
                case Change::during:
                    // The host searches again at each change of the map;
                    // the second comes while the first one's parts arrive.
                    m->refreshSearch();
                    for (int i = 0; i < 3; ++i) {
                        pool.waitForDone(5);
                        QCoreApplication::processEvents();
                    }
                    scheduler.manualClock().advance(std::chrono::milliseconds(300));
                    m->refreshSearch();
                    break;
                case Change::after:
                    m->refreshSearch();
                    break;
                case Change::none: break;
                }
                ASSERT_TRUE(waitUntil([&] { return !m->isSearching(); }));
                QObject::disconnect(a);
                QObject::disconnect(b);
                EXPECT_TRUE(wrong.empty()) << wrong.front();
                ASSERT_TRUE(m->selectedFile());
                EXPECT_EQ(m->selectedFile()->path(), chosen ? *chosen : m->results().front().path());
                EXPECT_EQ(m->selectedID(), m->selectedFile()->id());
            }
}

// --- states of the text ------------------------------------------------------------

TEST_F(ModelOnScriptTest, TheTextDecidesBetweenClearingWaitingAndSearching)
{
    struct Case {
        std::string text;
        std::optional<SearchKind> kind;
        bool empty;
        bool moreLetters;
        int letters;
        bool searches;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt, true, false, 0, false},
        {"   \t", std::nullopt, true, false, 0, false},
        {"a", std::nullopt, false, true, 1, false},
        {"ab", std::nullopt, false, true, 2, false},
        {"a b", std::nullopt, false, true, 2, false},
        {"abc", std::nullopt, false, false, 3, true},
        // A letter and its combining accent are two scalars.
        {"e\xCC\x81", std::nullopt, false, true, 2, false},
        {"e\xCC\x81x", std::nullopt, false, false, 3, true},
        {"a", SearchKind::image, false, false, 1, true},
        {"", SearchKind::image, false, false, 0, true},
        // A word the parser reads as a filter searches at once.
        {"pdf", std::nullopt, false, false, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        provider.calls.clear();
        auto m = model();
        m->setKindFilter(c.kind);
        m->setQueryText(c.text);
        EXPECT_EQ(m->isQueryEmpty(), c.empty);
        EXPECT_EQ(m->needsMoreLetters(), c.moreLetters);
        EXPECT_EQ(m->typedLetterCount(), c.letters);
        EXPECT_EQ(m->isSearching(), c.searches);
        EXPECT_EQ(!provider.calls.empty(), c.searches);
        if (!provider.calls.empty()) {
            EXPECT_EQ(provider.calls.back().limit, 200);
            EXPECT_EQ(provider.calls.back().kind, c.kind);
        }
    }
}

TEST_F(ModelOnScriptTest, ShorteningTheTextClearsThePageAndEndsTheRun)
{
    auto m = model();
    m->setQueryText("report");
    auto stream = provider.calls.back().stream;
    stream->send(page({hit(1, "report.txt"), hit(2, "reports")}));
    drain();
    ASSERT_EQ(m->results().size(), 2u);
    m->setSelectedID(2);
    const auto sequence = m->sequence();

    m->setQueryText("re");
    EXPECT_TRUE(stream->isEnded());
    EXPECT_TRUE(m->results().empty());
    EXPECT_TRUE(m->kindCounts().empty());
    EXPECT_EQ(m->totalMatches(), 0);
    EXPECT_FALSE(m->selectedID());
    EXPECT_FALSE(m->isSearching());
    EXPECT_FALSE(m->isPreparingIndex());
    // Clearing relies on the cancellation alone.
    EXPECT_EQ(m->sequence(), sequence);

    // The same text again starts nothing.
    provider.calls.clear();
    QSignalSpy sequences(m.get(), &FinderSearchViewModel::sequenceChanged);
    m->setQueryText("re");
    m->setQueryText("red");
    m->setQueryText("red");
    EXPECT_EQ(provider.calls.size(), 1u);
    EXPECT_EQ(sequences.count(), 1);
}

TEST_F(ModelOnScriptTest, OnlyTheNewestRunIsApplied)
{
    auto m = model();
    m->setQueryText("rep");
    auto older = provider.calls.back().stream;
    older->send(page({hit(1, "rep.txt")}));
    drain();
    m->setQueryText("repo");
    // The older run was ended from the model's side; what it sends later is
    // dropped.
    EXPECT_TRUE(older->isEnded());
    EXPECT_FALSE(older->send(page({hit(9, "stale")})));
    auto newer = provider.calls.back().stream;
    // Until the new run answers, the previous page stays.
    EXPECT_EQ(m->results().size(), 1u);
    EXPECT_TRUE(m->isSearching());

    // A value already waiting when the run is replaced is never applied.
    newer->send(page({hit(2, "repo.txt")}));
    m->setQueryText("repor");
    drain();
    EXPECT_EQ(m->results().front().name(), "rep.txt");

    auto newest = provider.calls.back().stream;
    newest->send(page({hit(3, "report.txt")}));
    newest->finish();
    drain();
    EXPECT_EQ(m->results().front().name(), "report.txt");
    EXPECT_FALSE(m->isSearching());
}

TEST_F(ModelOnScriptTest, AStreamEndingWithoutAValueKeepsThePage)
{
    auto m = model();
    m->setQueryText("rep");
    provider.calls.back().stream->send(page({hit(1, "rep.txt")}));
    provider.calls.back().stream->finish();
    drain();
    QSignalSpy changed(m.get(), &FinderSearchViewModel::resultsChanged);
    m->setQueryText("repx");
    provider.calls.back().stream->finish();
    drain();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(m->results().front().name(), "rep.txt");
    EXPECT_FALSE(m->isSearching());
}

TEST_F(ModelOnScriptTest, APreparingValueInAPassMeansAnotherPassEvenAfterResults)
{
    auto m = model();
    m->setQueryText("report");
    auto first = provider.calls.back().stream;
    first->send(SearchResults::preparing(true));
    drain();
    EXPECT_TRUE(m->isPreparingIndex());
    EXPECT_TRUE(m->isScanInProgress());
    first->send(page({hit(1, "report.txt")}));
    first->finish();
    drain();
    EXPECT_FALSE(m->isPreparingIndex());
    EXPECT_EQ(m->results().size(), 1u);
    EXPECT_TRUE(m->isSearching());
    ASSERT_EQ(provider.calls.size(), 1u);
    scheduler.advance(400ms);
    ASSERT_EQ(provider.calls.size(), 2u);
    provider.calls.back().stream->send(page({hit(1, "report.txt")}));
    provider.calls.back().stream->finish();
    drain();
    EXPECT_FALSE(m->isSearching());

    // A change of text during the wait cancels the retry.
    m->setQueryText("reports");
    provider.calls.back().stream->send(SearchResults::preparing(false));
    provider.calls.back().stream->finish();
    drain();
    m->setQueryText("");
    scheduler.advance(1s);
    EXPECT_EQ(provider.calls.size(), 3u);
}

TEST_F(ModelOnScriptTest, TheModelGoneEndsItsStream)
{
    auto m = model();
    m->setQueryText("report");
    auto stream = provider.calls.back().stream;
    m.reset();
    EXPECT_TRUE(stream->isEnded());
    drain();
}

TEST_F(ModelOnScriptTest, SelectionFollowsThePageAndMovesWithinIt)
{
    auto m = model();
    m->moveSelection(1);  // nothing to move over
    EXPECT_FALSE(m->selectedID());
    m->setQueryText("file");
    auto stream = provider.calls.back().stream;
    stream->send(page({hit(1, "file1"), hit(2, "file2"), hit(3, "file3")}));
    drain();
    EXPECT_EQ(m->selectedID(), 1);

    struct Move {
        std::optional<std::int64_t> from;
        int offset;
        std::int64_t to;
    };
    const std::vector<Move> moves = {
        {1, -1, 1}, {1, 1, 2}, {2, 5, 3}, {3, 1, 3}, {3, -2, 1}, {std::nullopt, 1, 2}, {42, 2, 3},
    };
    for (const Move& move : moves) {
        m->setSelectedID(move.from);
        m->moveSelection(move.offset);
        EXPECT_EQ(m->selectedID(), move.to);
    }

    // Kept when still on the next page, else the first, else none.
    m->setSelectedID(3);
    stream->send(page({hit(4, "file4"), hit(3, "file3")}));
    drain();
    EXPECT_EQ(m->selectedID(), 3);
    stream->send(page({hit(5, "file5"), hit(6, "file6")}));
    drain();
    EXPECT_EQ(m->selectedID(), 5);
    ASSERT_TRUE(m->selectedFile());
    EXPECT_EQ(m->selectedFile()->name(), "file5");
    stream->send(page({}));
    drain();
    EXPECT_FALSE(m->selectedID());
    EXPECT_EQ(m->selectedFile(), nullptr);
}

TEST_F(ModelOnScriptTest, ScopeCyclesAndRemovingAFilterSearchesWithoutItsWords)
{
    auto m = model();
    std::vector<FinderSearchScope> seen;
    for (int i = 0; i < 5; ++i) {
        m->cycleScope();
        seen.push_back(m->scope());
    }
    EXPECT_EQ(seen, (std::vector<FinderSearchScope>{FinderSearchScope::home, FinderSearchScope::documents,
                                                    FinderSearchScope::downloads, FinderSearchScope::desktop,
                                                    FinderSearchScope::thisMac}));

    m->setQueryText("report pdf");
    ASSERT_EQ(m->query().filters.size(), 1u);
    EXPECT_EQ(m->highlightTerms(), std::vector<std::string>{"report"});
    m->removeFilter(m->query().filters.front());
    EXPECT_EQ(m->queryText(), "report");
    EXPECT_TRUE(m->query().filters.empty());
    EXPECT_EQ(provider.calls.back().query, m->query());

    // A chip whose words left the text meanwhile only tidies the spacing;
    // a text already tidy is kept without a notice or a new search.
    m->setQueryText("report pdf");
    const FinderSearchQuery::Filter stale = m->query().filters.front();
    m->setQueryText("  invoice   march ");
    m->removeFilter(stale);
    EXPECT_EQ(m->queryText(), "invoice march");
    const auto searches = provider.calls.size();
    QSignalSpy texts(m.get(), &FinderSearchViewModel::queryTextChanged);
    m->removeFilter(stale);
    EXPECT_EQ(texts.count(), 0);
    EXPECT_EQ(provider.calls.size(), searches);
}

// --- recent searches ------------------------------------------------------------------

TEST_F(ModelOnScriptTest, RecentSearchesKeepSixNewestFirstWithoutCaseDuplicates)
{
    defaults.setStringList(FinderSearchViewModel::recentSearchesKey, {"foo", "bar"});
    auto m = model();
    EXPECT_EQ(m->recentSearches(), (std::vector<std::string>{"foo", "bar"}));

    m->setQueryText("  Foo\t");
    m->commitRecentSearch();
    EXPECT_EQ(m->recentSearches(), (std::vector<std::string>{"Foo", "bar"}));
    EXPECT_EQ(defaults.stringList(FinderSearchViewModel::recentSearchesKey), (QStringList{"Foo", "bar"}));

    for (const char* text : {"c1", "c2", "c3", "c4", "c5"}) {
        m->setQueryText(text);
        m->commitRecentSearch();
    }
    EXPECT_EQ(m->recentSearches(), (std::vector<std::string>{"c5", "c4", "c3", "c2", "c1", "Foo"}));

    // Spaces only: nothing changes and nothing is sent.
    const auto sent = events.size();
    m->setQueryText("   ");
    m->commitRecentSearch();
    EXPECT_EQ(events.size(), sent);
    EXPECT_EQ(m->recentSearches().size(), 6u);

    m->clearRecentSearches();
    EXPECT_TRUE(m->recentSearches().empty());
    EXPECT_FALSE(defaults.contains(FinderSearchViewModel::recentSearchesKey));
    EXPECT_TRUE(model()->recentSearches().empty());
}

TEST_F(ModelOnScriptTest, StoredRecentsReadAsStoredUntilACommit)
{
    QStringList eight;
    for (int i = 0; i < 8; ++i) eight.push_back(QString("s%1").arg(i));
    defaults.setStringList(FinderSearchViewModel::recentSearchesKey, eight);
    auto m = model();
    EXPECT_EQ(m->recentSearches().size(), 8u);
    m->setQueryText("new");
    m->commitRecentSearch();
    EXPECT_EQ(m->recentSearches(), (std::vector<std::string>{"new", "s0", "s1", "s2", "s3", "s4"}));

    // A list holding anything but strings reads empty.
    defaults.setValue(FinderSearchViewModel::recentSearchesKey, QJsonArray{"a", 3});
    EXPECT_TRUE(model()->recentSearches().empty());
    defaults.setValue(FinderSearchViewModel::recentSearchesKey, "abc");
    EXPECT_TRUE(model()->recentSearches().empty());
}

TEST_F(ModelOnScriptTest, ACommitTellsWhetherAFilterWasApplied)
{
    auto m = model();
    m->setQueryText("report");
    m->commitRecentSearch();
    m->setQueryText("report pdf");
    m->commitRecentSearch();
    m->setQueryText("report");
    m->setKindFilter(SearchKind::image);
    m->commitRecentSearch();
    ASSERT_EQ(events.size(), 3u);
    for (const auto& [event, parameters] : events) EXPECT_EQ(event, BrackwynAnalyticsEvent::searchUsed);
    EXPECT_EQ(events[0].second, (BrackwynAnalyticsManager::Parameters{{"filter_applied", "false"}}));
    EXPECT_EQ(events[1].second, (BrackwynAnalyticsManager::Parameters{{"filter_applied", "true"}}));
    EXPECT_EQ(events[2].second, (BrackwynAnalyticsManager::Parameters{{"filter_applied", "true"}}));
}

// The same event on its way out: through the analytics manager and its
// client to the service (a forwarding session of the test's own), and
// only once the person has agreed.
TEST_F(ModelOnScriptTest, SearchUsedReachesTheServiceOnlyWithConsent)
{
    platform::UserDefaults analyticsDefaults{QString::fromStdString(tmp.file("analytics.json"))};
    platform::ManualScheduler analyticsScheduler;
    BrackwynAnalyticsTransportGate gate;
    auto forward = std::make_shared<ForwardLog>();
    forward->answerStatus = 202;
    BrackwynAnalyticsManager::Environment environment;
    environment.buildAppID = "app-123";
    environment.settingsFile = tmp.file("Brackwyn.env");
    environment.cachesFolder = tmp.file("cache");
    environment.serviceHost = "analytics.example.org";
    environment.forwardingSession = [forward] { return new FakeSession(forward); };
    environment.scheduler = &analyticsScheduler;
    BrackwynAnalyticsManager manager(analyticsDefaults, environment, gate);
    manager.configure();
    FinderSearchViewModel m(provider, defaults, scheduler,
                            [&manager](BrackwynAnalyticsEvent event, BrackwynAnalyticsManager::Parameters parameters) {
                                manager.track(event, std::move(parameters));
                            });
    const auto searchesSent = [&] {
        std::vector<QJsonObject> payloads;
        for (const QByteArray& body : forward->bodies)
            for (const QJsonValue item : QJsonDocument::fromJson(body).array())
                if (item.toObject().value("type").toString() == QStringLiteral("search_used"))
                    payloads.push_back(item.toObject().value("payload").toObject());
        return payloads;
    };

    // Not asked yet, then declined: nothing leaves the process.
    m.setQueryText("report");
    m.commitRecentSearch();
    manager.setConsent(false);
    m.setQueryText("report pdf");
    m.commitRecentSearch();
    analyticsScheduler.advance(std::chrono::minutes(5));
    QTest::qWait(20);
    EXPECT_EQ(forward->sessions, 0);
    EXPECT_TRUE(forward->requests.empty());

    // Agreed: a plain search and a filtered one go out, and only those.
    manager.setConsent(true);
    ASSERT_TRUE(manager.isInitialized());
    m.setQueryText("report");
    m.commitRecentSearch();
    m.setKindFilter(SearchKind::image);
    m.commitRecentSearch();
    analyticsScheduler.advance(platform::AnalyticsClient::batchDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return searchesSent().size() >= 2; }, 10'000));
    QTest::qWait(20);
    const std::vector<QJsonObject> sent = searchesSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].value("filter_applied").toString(), QStringLiteral("false"));
    EXPECT_EQ(sent[1].value("filter_applied").toString(), QStringLiteral("true"));
    for (const QNetworkRequest& request : forward->requests)
        EXPECT_EQ(request.url().host(), QStringLiteral("analytics.example.org"));
}
