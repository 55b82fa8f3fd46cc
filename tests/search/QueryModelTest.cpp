/*
 * Checks the query as a plain value: what can be read from its filters, terms and alternatives,
 * and how it is shown and edited. Most queries are put together by hand, so a failure points at
 * the model and not at the parser. Filters narrow each other into bounds, merge into chips by
 * their source words and carry an identity made from value and words. Removing a chip goes through
 * the text: the filter's source words are taken out and the rest is parsed again. The last tests
 * cover the raw names, folders and titles of scopes, locations and kinds.
 */
#include "QueryTestSupport.h"

#include <gtest/gtest.h>

namespace brackwyn {
namespace {

// Leaves terms and alternatives empty, so whatever a test then sees comes from the filters alone.
FinderSearchQuery withFilters(std::vector<Filter> filters)
{
    FinderSearchQuery q;
    q.filters = std::move(filters);
    return q;
}

TEST(FinderSearchQueryTest, EmptyQueryHasNoFiltersBoundsOrChips)
{
    const FinderSearchQuery empty;
    EXPECT_EQ(empty, FinderSearchQuery{});
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.chips().empty());
    // Without a ranking filter the intent falls back to relevance.
    EXPECT_EQ(empty.rankingIntent(), RankingIntent::relevance);
    EXPECT_FALSE(empty.excludesFolders());
    EXPECT_EQ(empty.sizeBounds(), (std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>{}));
    EXPECT_FALSE(empty.dateBounds().first);
    EXPECT_FALSE(empty.dateBounds().second);

    FinderSearchQuery withTerm;
    withTerm.terms = {"a"};
    EXPECT_FALSE(withTerm.isEmpty());
}

TEST(FinderSearchQueryTest, SizeFiltersNarrowEachOther)
{
    // Several minimums combine to the largest and several maximums to the smallest. Here 1 GB and
    // 5 GB give 5 GB; below, the range 900 to 1100 with a maximum of 1000 gives 900 to 1000.
    EXPECT_EQ(withFilters({filter(Value::minimumSize(1'000'000'000), {}),
                           filter(Value::minimumSize(5'000'000'000), {})})
                  .sizeBounds()
                  .first,
              5'000'000'000);
    const auto bounds =
        withFilters({filter(Value::sizeRange(900, 1100), {}), filter(Value::maximumSize(1000), {})}).sizeBounds();
    EXPECT_EQ(bounds.first, 900);
    EXPECT_EQ(bounds.second, 1000);
    // A lower bound above the upper is passed on unchanged.
    const auto crossed =
        withFilters({filter(Value::minimumSize(50), {}), filter(Value::maximumSize(10), {})}).sizeBounds();
    // Callers have to expect a minimum above the maximum. The bounds are neither swapped nor
    // dropped, since no size can meet both 50 and 10.
    EXPECT_EQ(crossed.first, 50);
    EXPECT_EQ(crossed.second, 10);
}

TEST(FinderSearchQueryTest, DateBoundsTakeLatestStartAndEarliestEnd)
{
    const SearchDate t1{std::chrono::milliseconds(1000)};
    const SearchDate t2{std::chrono::milliseconds(2000)};
    const SearchDate t3{std::chrono::milliseconds(3000)};
    const auto q = withFilters({filter(Value::modified(DateSpan{t1, t3, "a"}), {}),
                                filter(Value::modified(DateSpan{t2, std::nullopt, "b"}), {}),
                                filter(Value::modified(DateSpan{std::nullopt, t2, "c"}), {})});
    // The starts are 1000 and 2000 and the later one wins; the ends are 3000 and 2000 and the
    // earlier one wins. An absent side takes no part in the comparison. Both bounds meet at 2000
    // here.
    EXPECT_EQ(q.dateBounds().first, t2);
    EXPECT_EQ(q.dateBounds().second, t2);
}

TEST(FinderSearchQueryTest, ExcludesFoldersOnlyWhenFilesAreAskedFor)
{
    struct Row {
        std::vector<Filter> filters;
        bool excludes;
    };
    // Folders are left out once a kind, an extension or "files only" asks for files, but a filter
    // for folders overrules that, whichever other kind stands beside it. Excluding a kind asks for
    // nothing, so folders stay.
    const std::vector<Row> rows{
        {{filter(Value::kind(SearchKind::image), {}), filter(Value::kind(SearchKind::folder), {})}, false},
        {{filter(Value::kind(SearchKind::image), {})}, true},
        {{filter(Value::filesOnly(), {})}, true},
        {{filter(Value::fileExtension("pdf"), {})}, true},
        {{filter(Value::kind(SearchKind::folder), {})}, false},
        {{filter(Value::excludedKind(SearchKind::image), {})}, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(withFilters(rows[i].filters).excludesFolders(), rows[i].excludes) << "row " << i;
}

TEST(FinderSearchQueryTest, DerivedViewsReadTheirFiltersInOrder)
{
    FinderSearchQuery q = withFilters({
        filter(Value::ranking(RankingIntent::largest), {}),
        filter(Value::fileExtension("pdf"), {}),
        filter(Value::excludedExtension("tmp"), {}),
        filter(Value::fileExtension("doc"), {}),
        filter(Value::location(SearchLocation::downloads), {}),
        filter(Value::excludedLocation(SearchLocation::trash), {}),
        filter(Value::excludedTerm("copy"), {}),
        filter(Value::excludedKind(SearchKind::video), {}),
        filter(Value::userFiles(), {}),
        filter(Value::hideSystem(), {}),
        filter(Value::ranking(RankingIntent::newest), {}),
    });
    q.terms = {"tax", "report"};
    q.alternatives = {{"a", "b"}, {"c", "d"}};
    // Two ranking filters are present, largest first and newest last, and the last one wins.
    EXPECT_EQ(q.rankingIntent(), RankingIntent::newest);
    EXPECT_EQ(q.extensions(), (std::vector<std::string>{"pdf", "doc"}));
    EXPECT_EQ(q.excludedExtensions(), (std::vector<std::string>{"tmp"}));
    EXPECT_EQ(q.includedLocations(), (std::vector<SearchLocation>{SearchLocation::downloads}));
    EXPECT_EQ(q.excludedLocations(), (std::vector<SearchLocation>{SearchLocation::trash}));
    EXPECT_EQ(q.excludedTerms(), (std::vector<std::string>{"copy"}));
    EXPECT_EQ(q.excludedKinds(), (std::set<SearchKind>{SearchKind::video}));
    // The excluded video kind must not turn up among the wanted kinds, or the search would ask for
    // just what the user ruled out.
    EXPECT_TRUE(q.kinds().empty());
    EXPECT_TRUE(q.includesUserFiles());
    EXPECT_TRUE(q.hidesSystemFiles());
    // Terms come first, then the alternatives flattened group by group. The excluded word "copy"
    // is not among them, as no match should be marked for it.
    EXPECT_EQ(q.highlightTerms(), (std::vector<std::string>{"tax", "report", "a", "b", "c", "d"}));
}

TEST(FinderSearchQueryTest, ChipTitlesAndSymbolsByValue)
{
    struct Row {
        Value value;
        std::string title;
        std::string symbol;
    };
    // Sizes use decimal units with at most two decimals and no trailing zeros: 1,234,567 bytes
    // read as 1.23 MB and 1,000,000,000 as 1 GB. Terabytes are the largest unit, so the greatest
    // 64-bit value still shows in TB. A date chip takes its title from the span, even when the
    // span has no bounds.
    const std::vector<Row> rows{
        {Value::kind(SearchKind::image), "Images", "photo.fill"},
        {Value::kind(SearchKind::code), "Code", "chevron.left.forwardslash.chevron.right"},
        {Value::excludedKind(SearchKind::application), "No apps", "minus.circle"},
        {Value::minimumSize(1'000'000'000), "> 1 GB", "scalemass"},
        {Value::maximumSize(1'500'000), "< 1.5 MB", "scalemass"},
        {Value::sizeRange(900'000'000, 1'100'000'000), "900 MB to 1.1 GB", "scalemass"},
        {Value::minimumSize(1), "> 1 byte", "scalemass"},
        {Value::maximumSize(999), "< 999 bytes", "scalemass"},
        {Value::minimumSize(1'234'567), "> 1.23 MB", "scalemass"},
        {Value::minimumSize(std::numeric_limits<std::int64_t>::max()), "> 9223372.04 TB", "scalemass"},
        {Value::modified(DateSpan{std::nullopt, std::nullopt, "Past 2 weeks"}), "Past 2 weeks", "calendar"},
        {Value::fileExtension("pdf"), ".pdf", "doc.badge.gearshape"},
        {Value::excludedExtension("pdf"), "Not .pdf", "minus.circle"},
        {Value::location(SearchLocation::iCloud), "In iCloud Drive", "folder"},
        {Value::excludedLocation(SearchLocation::downloads), "Not in Downloads", "minus.circle"},
        {Value::excludedTerm("copy"), "Without \u201Ccopy\u201D", "minus.circle"},
        {Value::ranking(RankingIntent::smallest), "Smallest first", "arrow.up.arrow.down"},
        {Value::userFiles(), "My files", "person.crop.circle"},
        {Value::filesOnly(), "Files only", "doc"},
        {Value::hideSystem(), "No system files", "minus.circle"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.value.title(), row.title);
        EXPECT_EQ(row.value.symbol(), row.symbol) << row.title;
    }
}

TEST(FinderSearchQueryTest, ChipsMergeFiltersReadFromTheSameWords)
{
    const auto q = withFilters({
        filter(Value::kind(SearchKind::image), {"photos"}),
        filter(Value::minimumSize(1'000'000'000), {"large"}),
        filter(Value::fileExtension("png"), {"photos"}),
        filter(Value::userFiles(), {}),
        filter(Value::filesOnly(), {}),
    });
    const auto chips = q.chips();
    // Five filters give four chips: "photos" produced both the image kind and the png extension,
    // and the two merge although "large" stands between them.
    ASSERT_EQ(chips.size(), 4u);
    EXPECT_EQ(chips[0].title, "Images, .png");
    // The merged chip sits at the place of its first filter and takes over that filter and its id,
    // so the id stays the same when another filter joins it.
    EXPECT_EQ(chips[0].filter, q.filters[0]);
    EXPECT_EQ(chips[0].id(), q.filters[0].id());
    EXPECT_EQ(chips[1].title, "> 1 GB");
    // Filters without source words never merge.
    EXPECT_EQ(chips[2].title, "My files");
    EXPECT_EQ(chips[3].title, "Files only");
}

TEST(FinderSearchQueryTest, FilterIdentityTellsValuesAndWordsApart)
{
    const Filter a = filter(Value::fileExtension("pdf"), {"pdfs"});
    EXPECT_EQ(a.id(), filter(Value::fileExtension("pdf"), {"pdfs"}).id());
    EXPECT_NE(a.id(), filter(Value::excludedExtension("pdf"), {"pdfs"}).id());
    EXPECT_NE(a.id(), filter(Value::excludedTerm("pdf"), {"pdfs"}).id());
    EXPECT_NE(a.id(), filter(Value::fileExtension("pdf"), {"pdf"}).id());
    // Run together, the digits of both ranges would read 123. The id has to keep the two bounds
    // apart.
    EXPECT_NE(filter(Value::sizeRange(1, 23), {}).id(), filter(Value::sizeRange(12, 3), {}).id());
    const SearchDate t{std::chrono::milliseconds(5)};
    // The same instant as a start and as an end must differ too, or "since" and "before" one date
    // would share an id.
    EXPECT_NE(filter(Value::modified(DateSpan{t, std::nullopt, "x"}), {}).id(),
              filter(Value::modified(DateSpan{std::nullopt, t, "x"}), {}).id());
    // The id opens with the source words, closed off by a bar, and the value follows.
    EXPECT_EQ(a.id().substr(0, 5), "pdfs|");
}

TEST(FinderSearchQueryTest, DateSpanHashFollowsEquality)
{
    const SearchDate t{std::chrono::milliseconds(0)};
    const std::hash<DateSpan> hash;
    EXPECT_EQ(hash(DateSpan{t, std::nullopt, "a"}), hash(DateSpan{t, std::nullopt, "a"}));
    // An absent date and the epoch are different spans.
    EXPECT_NE((DateSpan{t, std::nullopt, "a"}), (DateSpan{std::nullopt, std::nullopt, "a"}));
    // Equal spans must hash alike, but unequal ones may collide in general. This pair is pinned
    // because the epoch counts as zero, and an absent date hashed as zero would be confused with
    // it.
    EXPECT_NE(hash(DateSpan{t, std::nullopt, "a"}), hash(DateSpan{std::nullopt, std::nullopt, "a"}));
}

TEST(FinderSearchQueryTest, TextRemovingWordsTakesEachSourceWordOnce)
{
    const Filter largePdfs = filter(Value::minimumSize(1), {"large", "pdfs"});
    // Words are compared without regard to case, and the words that remain are joined by single
    // spaces. Each source word removes one match, so "large large" keeps its second "large".
    EXPECT_EQ(FinderSearchQuery::textRemovingWords("Large PDFs report", largePdfs), "report");
    EXPECT_EQ(FinderSearchQuery::textRemovingWords("large large", largePdfs), "large");
    EXPECT_EQ(FinderSearchQuery::textRemovingWords("  report \t large\n", largePdfs), "report");
    // Words typed in quotation marks keep their marks, so they match only
    // source words without attached marks.
    EXPECT_EQ(FinderSearchQuery::textRemovingWords("\"large\" pdfs", largePdfs), "\"large\"");
    EXPECT_EQ(FinderSearchQuery::textRemovingWords("", largePdfs), "");
    // Ignoring case has to reach beyond ASCII, since Ä and ä are different byte sequences in
    // UTF-8.
    EXPECT_EQ(FinderSearchQuery::textRemovingWords("Ärger", filter(Value::excludedTerm("ärger"), {"ärger"})), "");
}

TEST(FinderSearchQueryTest, TextRemovingWordsThenReparsingDropsTheChip)
{
    const ParseSetup setup;
    const std::string text = "large pdfs in downloads report";
    const auto query = setup.parse(text);
    ASSERT_EQ(query.filters.size(), 3u);
    // The third filter is the location, read from "in" and "downloads". Both words must go: a
    // leftover "in" would become a search term when the rest is parsed.
    const std::string rest = FinderSearchQuery::textRemovingWords(text, query.filters[2]);
    EXPECT_EQ(rest, "large pdfs report");
    EXPECT_TRUE(setup.parse(rest).includedLocations().empty());
    EXPECT_EQ(setup.parse(rest).filters.size(), 2u);
}

TEST(SearchPlacesTest, RawValuesCompareExactly)
{
    EXPECT_EQ(rankingIntentFromRaw("newest"), RankingIntent::newest);
    EXPECT_EQ(rankingIntentFromRaw("Newest"), std::nullopt);
    EXPECT_EQ(searchLocationFromRaw("iCloud"), SearchLocation::iCloud);
    EXPECT_EQ(searchLocationFromRaw("icloud"), std::nullopt);
    EXPECT_EQ(finderSearchScopeFromRaw("thisMac"), FinderSearchScope::thisMac);
    EXPECT_EQ(finderSearchScopeFromRaw("ThisMac"), std::nullopt);
    // Every listed value must survive the way to its raw name and back. A value whose name is not
    // read back, or is shared with another, fails here.
    for (SearchLocation l : allSearchLocations) EXPECT_EQ(searchLocationFromRaw(rawValue(l)), l);
    for (FinderSearchScope s : allFinderSearchScopes) EXPECT_EQ(finderSearchScopeFromRaw(rawValue(s)), s);
    for (SearchKind k : allSearchKinds) EXPECT_EQ(searchKindFromRaw(rawValue(k)), k);
}

TEST(SearchPlacesTest, ScopesStepAndResolveFolders)
{
    EXPECT_EQ(next(FinderSearchScope::desktop), FinderSearchScope::thisMac);
    // Stepping wraps round: after the whole computer comes the home folder again.
    EXPECT_EQ(next(FinderSearchScope::thisMac), FinderSearchScope::home);
    // The whole computer has no single folder, so the result is empty and callers must handle that
    // case.
    EXPECT_EQ(folderPath(FinderSearchScope::thisMac, "/home/a"), std::nullopt);
    EXPECT_EQ(folderPath(FinderSearchScope::downloads, "/home/a"), "/home/a/Downloads");
    EXPECT_EQ(resolvedFolderPath(FinderSearchScope::thisMac), std::nullopt);
    ASSERT_TRUE(resolvedFolderPath(FinderSearchScope::home));
    // Only a non-empty path is asked for, because the real home folder differs from machine to
    // machine.
    EXPECT_FALSE(resolvedFolderPath(FinderSearchScope::home)->empty());
    EXPECT_EQ(title(FinderSearchScope::thisMac), "This Computer");
    EXPECT_EQ(symbol(FinderSearchScope::downloads), "arrow.down.circle");

    // Applications is an absolute path that ignores the home folder passed in; the other locations
    // checked here lie under it.
    EXPECT_EQ(folderPath(SearchLocation::applications, "/home/a"), "/Applications");
    EXPECT_EQ(folderPath(SearchLocation::home, "/home/a"), "/home/a");
    EXPECT_EQ(folderPath(SearchLocation::iCloud, "/home/a"), "/home/a/Library/Mobile Documents/com~apple~CloudDocs");
    EXPECT_EQ(folderPath(SearchLocation::trash, "/home/a"), "/home/a/.local/share/Trash/files");
}

TEST(SearchPlacesTest, KindTitles)
{
    EXPECT_EQ(excludedKindTitle(SearchKind::folder), "No folders");
    // "other" has no plural form, unlike "folders", so its title uses the word as it is.
    EXPECT_EQ(excludedKindTitle(SearchKind::other), "No other");
}

}  // namespace
}  // namespace brackwyn
