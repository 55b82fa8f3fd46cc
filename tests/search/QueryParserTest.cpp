/*
 * Checks how typed text becomes a search query, once from end to end and once piece by piece. A
 * table of texts runs through ParseSetup's parse with a fixed moment and locale, while the smaller
 * tests call the tokenizer, collectTerms, the vocabulary lookups and the size-literal functions
 * directly. Text is first cut into words and tokens, recognisers turn tokens into filters, and
 * what they leave over ends up as terms or alternatives. The expected filters carry their source
 * words, since the chip test depends on them to cut a filter out of the text again.
 */
#include "QueryTestSupport.h"

#include "search/QueryVocabulary.h"
#include "search/SizeRecognizer.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace brackwyn {
namespace {

// The ceiling at which byte counts stop growing: sizes too large for a signed 64-bit integer are
// expected to come out as exactly this value.
constexpr std::int64_t kMaxBytes = std::numeric_limits<std::int64_t>::max();

// An expected value of {} stands for a query with no terms, no alternatives and no filters, which
// is what blank text or bare punctuation has to give.
struct ParseCase {
    std::string text;
    FinderSearchQuery expected;
};

// The aggregate's order is terms, alternatives, filters, so the two empty braces also demand that
// no or-group and no filter turned up.
FinderSearchQuery terms(std::vector<std::string> t)
{
    return FinderSearchQuery{std::move(t), {}, {}};
}

// Takes the filters first although the query stores the terms first. The second argument holds
// words that stay search terms beside the filters, such as "bigger" in "bigger 1gb".
FinderSearchQuery filters(std::vector<Filter> f, std::vector<std::string> t = {})
{
    return FinderSearchQuery{std::move(t), {}, std::move(f)};
}

// One word can stand for several extensions. Each gets a filter of its own with the same source
// words, so "spreadsheets" expands to four filters in the order xlsx, xls, numbers, csv.
std::vector<Filter> extensionFilters(std::vector<std::string> exts, std::vector<std::string> source, bool excluded)
{
    std::vector<Filter> out;
    // The source is passed as a copy in each round, because every filter of the group must carry
    // the full list.
    for (auto& e : exts)
        out.push_back(filter(excluded ? Value::excludedExtension(e) : Value::fileExtension(e), source));
    return out;
}

// Typed text → parsed query: the tokenizer's quotes and operators, every
// recogniser in the order the parser asks them, and sizes.
const std::vector<ParseCase>& parseCases()
{
    // Built on the first call and shared afterwards. The value {{}, {{"a", "b"}}, {}} means no
    // terms, one group of alternatives and no filters. Source lists hold whole lower-cased words,
    // not tokens: "Size:>1GB," keeps its prefix and comma as "size:>1gb,", and "!pdf" keeps its
    // mark. Filters are vectors, so their order is part of the expectation: "largest pdfs" must
    // give the ranking before the extension.
    static const std::vector<ParseCase> cases{
        // Tokenizer, terms and alternatives.
        {"", {}},
        {"   \t ", {}},
        {"report report", terms({"report"})},
        {"Tax REPORT", terms({"tax", "report"})},
        {"invoice, (2023)", terms({"invoice", "2023"})},
        {"(report);?", terms({"report"})},
        {"\u201Cunfinished phrase", terms({"unfinished", "phrase"})},
        {"\"\"", {}},
        {"\" \t \"", {}},
        {"\"\n\"", {}},
        {"pdf or docx",
         filters({filter(Value::fileExtension("pdf"), {"pdf"}), filter(Value::fileExtension("docx"), {"docx"})})},
        {"a|b", {{}, {{"a", "b"}}, {}}},
        {"a | b or c", {{}, {{"a", "b", "c"}}, {}}},
        {"a or", terms({"a"})},
        {"or a", terms({"a"})},
        {"x || y", terms({"x", "y"})},
        {"\u201Cannual report\u201D or budget", {{}, {{"annual report", "budget"}}, {}}},
        {"\"Tax  Return\" 2021", terms({"tax  return", "2021"})},
        {"cats and dogs", terms({"cats", "and", "dogs"})},
        {"and cats", terms({"cats"})},
        {"cats and", terms({"cats"})},
        {"cats and or dogs", terms({"cats", "dogs"})},
        {"a..b", terms({"a", "b"})},
        {"..b", terms({"..b"})},
        {"-5", terms({"-5"})},
        {"-", terms({"-"})},
        {"> < = ~ !", {}},
        {"size:", {}},
        {"size", terms({"size"})},
        {"Size:>1GB, \u201CTax Return\u201D -copy",
         filters({filter(Value::minimumSize(1'000'000'000), {"size:>1gb,"}),
                  filter(Value::excludedTerm("copy"), {"-copy"})},
                 {"tax return"})},
        {"\u201C5gb\u201D", terms({"5gb"})},
        // Negation.
        {"-copy", filters({filter(Value::excludedTerm("copy"), {"-copy"})})},
        {"not copy", filters({filter(Value::excludedTerm("copy"), {"not", "copy"})})},
        {"no copy", terms({"no", "copy"})},
        {"not", terms({"not"})},
        // A phrase's token stands for the phrase's last word.
        {"not \u201Cfoo bar\u201D", filters({filter(Value::excludedTerm("foo bar"), {"not", "bar"})})},
        {"not screenshots", filters({filter(Value::excludedTerm("screenshot"), {"not", "screenshots"})})},
        {"no system files", filters({filter(Value::hideSystem(), {"no", "system", "files"})})},
        {"not macos", filters({filter(Value::hideSystem(), {"not", "macos"})})},
        {"not pdfs", filters({filter(Value::excludedExtension("pdf"), {"not", "pdfs"})})},
        {"!pdf", filters({filter(Value::excludedExtension("pdf"), {"!pdf"})})},
        {"not spreadsheets",
         filters(extensionFilters({"xlsx", "xls", "numbers", "csv"}, {"not", "spreadsheets"}, true))},
        {"not images", filters({filter(Value::excludedKind(SearchKind::image), {"not", "images"})})},
        {"not in my documents",
         filters({filter(Value::excludedLocation(SearchLocation::documents), {"not", "in", "my", "documents"})})},
        {"not downloads", filters({filter(Value::excludedLocation(SearchLocation::downloads), {"not", "downloads"})})},
        {"without >", terms({"without"})},
        // The order of the recognisers decides between readings.
        {"not large", filters({filter(Value::excludedTerm("large"), {"not", "large"})})},
        {"from downloads", filters({filter(Value::location(SearchLocation::downloads), {"from", "downloads"})})},
        {"files", filters({filter(Value::filesOnly(), {"files"})})},
        {"app", filters({filter(Value::kind(SearchKind::application), {"app"})})},
        {"newest music",
         filters({filter(Value::ranking(RankingIntent::newest), {"newest"}),
                  filter(Value::kind(SearchKind::audio), {"music"})})},
        {"my music", filters({filter(Value::location(SearchLocation::music), {"my", "music"})})},
        // Dates come before sizes and places (more in the date tests).
        {"photos from last week",
         filters({filter(Value::kind(SearchKind::image), {"photos"}),
                  filter(Value::modified(DateSpan{localTime(QTimeZone("America/New_York"), 2024, 3, 3),
                                                  localTime(QTimeZone("America/New_York"), 2024, 3, 10),
                                                  "Last week"}),
                         {"from", "last", "week"})})},
        // Sizes.
        {"large", filters({filter(Value::minimumSize(1'000'000'000), {"large"})})},
        {"large large", filters({filter(Value::minimumSize(1'000'000'000), {"large"})})},
        {"huge", filters({filter(Value::minimumSize(5'000'000'000), {"huge"})})},
        {"tiny", filters({filter(Value::maximumSize(1'000'000), {"tiny"})})},
        {"500mb", filters({filter(Value::minimumSize(500'000'000), {"500mb"})})},
        {"2 gb", filters({filter(Value::minimumSize(2'000'000'000), {"2", "gb"})})},
        {"1.5tb", filters({filter(Value::minimumSize(1'500'000'000'000), {"1.5tb"})})},
        {".5gb", filters({filter(Value::minimumSize(500'000'000), {".5gb"})})},
        {"3 gib", filters({filter(Value::minimumSize(3'221'225'472), {"3", "gib"})})},
        {"10kib", filters({filter(Value::minimumSize(10'240), {"10kib"})})},
        {"12 bytes", filters({filter(Value::minimumSize(12), {"12", "bytes"})})},
        {"500m", terms({"500m"})},
        {"> 500m", filters({filter(Value::minimumSize(500'000'000), {">", "500m"})})},
        {"over 500m", filters({filter(Value::minimumSize(500'000'000), {"over", "500m"})})},
        {"over 5 m", terms({"over", "5", "m"})},
        {"5 m", terms({"5", "m"})},
        {"under 5mb", filters({filter(Value::maximumSize(5'000'000), {"under", "5mb"})})},
        {"<=2k", filters({filter(Value::maximumSize(2'000), {"<=2k"})})},
        {"at least 2gb", filters({filter(Value::minimumSize(2'000'000'000), {"at", "least", "2gb"})})},
        {"at most 500k", filters({filter(Value::maximumSize(500'000), {"at", "most", "500k"})})},
        {"bigger than 1 gb", filters({filter(Value::minimumSize(1'000'000'000), {"bigger", "than", "1", "gb"})})},
        {"bigger 1gb", filters({filter(Value::minimumSize(1'000'000'000), {"1gb"})}, {"bigger"})},
        {"about 1gb", filters({filter(Value::sizeRange(900'000'000, 1'100'000'000), {"about", "1gb"})})},
        {"~1gb", filters({filter(Value::sizeRange(900'000'000, 1'100'000'000), {"~1gb"})})},
        {"exactly 100mb", filters({filter(Value::sizeRange(99'000'000, 101'000'000), {"exactly", "100mb"})})},
        {"between 5gb and 1gb",
         filters({filter(Value::sizeRange(1'000'000'000, 5'000'000'000), {"between", "5gb", "and", "1gb"})})},
        {"from 200mb to 1gb",
         filters({filter(Value::sizeRange(200'000'000, 1'000'000'000), {"from", "200mb", "to", "1gb"})})},
        {"1gb..2gb", filters({filter(Value::sizeRange(1'000'000'000, 2'000'000'000), {"1gb..2gb"})})},
        {"1gb - 2gb", filters({filter(Value::sizeRange(1'000'000'000, 2'000'000'000), {"1gb", "-", "2gb"})})},
        {"1gb and 2gb",
         filters({filter(Value::minimumSize(1'000'000'000), {"1gb"}),
                  filter(Value::minimumSize(2'000'000'000), {"2gb"})})},
        {"size:>1gb", filters({filter(Value::minimumSize(1'000'000'000), {"size:>1gb"})})},
        {"size is over 1gb", filters({filter(Value::minimumSize(1'000'000'000), {"size", "is", "over", "1gb"})})},
        {"size 5gb", filters({filter(Value::minimumSize(5'000'000'000), {"size", "5gb"})})},
        {"1,000mb", filters({filter(Value::minimumSize(1'000'000'000), {"1,000mb"})})},
        {"1000000mb", terms({"1000000mb"})},
        {"999999mb", filters({filter(Value::minimumSize(999'999'000'000), {"999999mb"})})},
        // Numbers without an upper bound clamp instead of overflowing.
        {"1e30 gb", filters({filter(Value::minimumSize(kMaxBytes), {"1e30", "gb"})})},
        {"inf gb", filters({filter(Value::minimumSize(kMaxBytes), {"inf", "gb"})})},
        {"about 1e30 gb",
         filters({filter(Value::sizeRange(static_cast<std::int64_t>(9223372036854775807.0 * 0.9), kMaxBytes),
                         {"about", "1e30", "gb"})})},
        {"nan gb", terms({"nan", "gb"})},
        // Places: the preposition step and bare place words.
        {"photos in downloads",
         filters({filter(Value::kind(SearchKind::image), {"photos"}),
                  filter(Value::location(SearchLocation::downloads), {"in", "downloads"})})},
        {"downloads pdfs", filters({filter(Value::fileExtension("pdf"), {"pdfs"})}, {"downloads"})},
        {"pdfs downloads",
         filters({filter(Value::fileExtension("pdf"), {"pdfs"}),
                  filter(Value::location(SearchLocation::downloads), {"downloads"})})},
        {"under downloads", filters({filter(Value::location(SearchLocation::downloads), {"under", "downloads"})})},
        {"in icloud drive", filters({filter(Value::location(SearchLocation::iCloud), {"in", "icloud", "drive"})})},
        {"in home folder", filters({filter(Value::location(SearchLocation::home), {"in", "home", "folder"})})},
        {"in the trash", filters({filter(Value::location(SearchLocation::trash), {"in", "the", "trash"})})},
        {"in the documents",
         filters({filter(Value::location(SearchLocation::documents), {"in", "the", "documents"})})},
        {"in report", terms({"in", "report"})},
        // Ranking.
        {"recently modified", filters({filter(Value::ranking(RankingIntent::newest), {"recently", "modified"})})},
        {"most recent", filters({filter(Value::ranking(RankingIntent::newest), {"most", "recent"})})},
        {"sort by name", terms({"sort", "by", "name"})},
        {"sorted by date", filters({filter(Value::ranking(RankingIntent::newest), {"sorted", "by", "date"})})},
        {"by size", filters({filter(Value::ranking(RankingIntent::largest), {"by", "size"})})},
        {"largest pdfs",
         filters({filter(Value::ranking(RankingIntent::largest), {"largest"}),
                  filter(Value::fileExtension("pdf"), {"pdfs"})})},
        {"smallest oldest",
         filters({filter(Value::ranking(RankingIntent::smallest), {"smallest"}),
                  filter(Value::ranking(RankingIntent::oldest), {"oldest"})})},
        {"new photos",
         filters({filter(Value::ranking(RankingIntent::newest), {"new"}),
                  filter(Value::kind(SearchKind::image), {"photos"})})},
        {"new folder", filters({filter(Value::kind(SearchKind::folder), {"folder"})}, {"new"})},
        {"new", terms({"new"})},
        // Scope words.
        {"my large photos",
         filters({filter(Value::userFiles(), {"my"}), filter(Value::minimumSize(1'000'000'000), {"large"}),
                  filter(Value::kind(SearchKind::image), {"photos"})})},
        {"my documents", filters({filter(Value::location(SearchLocation::documents), {"my", "documents"})})},
        {"my downloads folder",
         filters({filter(Value::location(SearchLocation::downloads), {"my", "downloads", "folder"})})},
        {"my stuff", filters({filter(Value::userFiles(), {"my", "stuff"})})},
        {"mine", terms({"mine"})},
        {"all files", filters({filter(Value::filesOnly(), {"all", "files"})})},
        {"files only", filters({filter(Value::filesOnly(), {"files", "only"})})},
        {"all", terms({"all"})},
        // Kinds and extensions.
        {"kind:photos", filters({filter(Value::kind(SearchKind::image), {"kind:photos"})})},
        {"kind:xyz", terms({"kind:xyz"})},
        {"documents", filters({filter(Value::kind(SearchKind::document), {"documents"})})},
        {"the documents", filters({filter(Value::kind(SearchKind::document), {"documents"})}, {"the"})},
        {"doc", filters({filter(Value::kind(SearchKind::document), {"doc"})})},
        {"films", filters({filter(Value::kind(SearchKind::video), {"films"})})},
        {"directories", filters({filter(Value::kind(SearchKind::folder), {"directories"})})},
        {"source", filters({filter(Value::kind(SearchKind::code), {"source"})})},
        {"source code", filters({filter(Value::kind(SearchKind::code), {"source", "code"})})},
        {"screen recordings",
         filters({filter(Value::kind(SearchKind::video), {"screen", "recordings"})}, {"screen recording"})},
        {"screenshots screenshot",
         filters({filter(Value::kind(SearchKind::image), {"screenshots"})}, {"screenshot"})},
        {"ext:.tar.", filters({filter(Value::fileExtension("tar"), {"ext:.tar."})})},
        {"ext:", terms({"ext:"})},
        {"ext:abcdefghijklm", terms({"ext:abcdefghijklm"})},
        {"ext:abcdefghijkl", filters({filter(Value::fileExtension("abcdefghijkl"), {"ext:abcdefghijkl"})})},
        {".heic", filters({filter(Value::fileExtension("heic"), {".heic"})})},
        {".x", filters({filter(Value::fileExtension("x"), {".x"})})},
        {".", terms({"."})},
        {".tar.gz", terms({".tar.gz"})},
        {"pngs", filters({filter(Value::fileExtension("png"), {"pngs"})})},
        {"gzs", terms({"gzs"})},
        {"spreadsheets", filters(extensionFilters({"xlsx", "xls", "numbers", "csv"}, {"spreadsheets"}, false))},
        {"python", filters({filter(Value::fileExtension("py"), {"python"})})},
    };
    // The sizes can be recomputed from the text. "about" spreads a size by 10 percent either way,
    // so 1 GB gives 900,000,000 to 1,100,000,000; "exactly" spreads it by 1 percent, so 100 MB
    // gives 99,000,000 to 101,000,000. A gib is 1,073,741,824 bytes, hence 3,221,225,472 for
    // three. Swapped bounds are put in order, as "between 5gb and 1gb" shows. Written as one word,
    // 999999mb is still a size and 1000000mb is not, whereas the two-word "1e30 gb" is accepted
    // and clamped.
    return cases;
}

// Small changes of wording pick another reading, so touching one recogniser can move rows of
// another. "large" is a minimum of 1 GB, but "not large" excludes the word; "my music" is a place,
// while "newest music" is a ranking and a kind; "500m" is a plain term until a comparison stands
// before it, as in "over 500m"; "downloads" is a place after "pdfs" but a term before it. Repeats
// collapse: "large large" gives one filter whose source is a single word.
TEST(QueryParserTest, TypedTextsGiveTheirQueries)
{
    // The default moment is Wednesday 13 March 2024 in New York with weeks starting on Sunday.
    // That is why "last week" runs from midnight on Sunday 3 March to midnight on Sunday 10 March.
    const ParseSetup setup;
    // EXPECT rather than ASSERT lets the loop go on after a failing row, and the text is added
    // because the printed queries alone don't say which row they belong to.
    for (const ParseCase& c : parseCases()) EXPECT_EQ(setup.parse(c.text), c.expected) << "text: " << c.text;
}

// Results worked out on one thread are the yardstick for six threads that parse the same text 50
// times each, switching between three locales as they go.
TEST(QueryParserTest, ParsesAgreeAcrossThreads)
{
    // The word tables and the day-order cache are shared by every parse.
    ParseSetup us;
    // This setup differs from the first in its locale alone, so "3/4" is the only part of the text
    // that can be read another way: 4 March in American order, 3 April in British order.
    ParseSetup gb;
    gb.locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
    ParseSetup de;
    de.locale = QLocale(QLocale::German, QLocale::Germany);
    // The threads share these setups through pointers. They only call the const parse, and the
    // setups live until after the join.
    const std::vector<const ParseSetup*> setups{&us, &gb, &de};
    // One text mixes a numeric date, a size word, an extension group, a place, a negation and a
    // weekday range, so every parse passes through many recognisers.
    const std::string text = "3/4 large spreadsheets in downloads not copy from monday to friday";
    std::vector<FinderSearchQuery> expected;
    for (const ParseSetup* s : setups) expected.push_back(s->parse(text));

    // Each thread counts in its own element, so the counters need neither a lock nor an atomic.
    std::vector<int> mismatches(6, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // The thread number is captured by value because the loop changes t while earlier threads
        // are running; everything else is captured by reference and outlives them.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // In the same round neighbouring threads use different locales: in round 0,
                // threads 0, 1 and 2 take setups 0, 1 and 2, and thread 3 starts again at 0.
                const std::size_t k = static_cast<std::size_t>((t + round) % 3);
                if (setups[k]->parse(text) != expected[k]) ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    }
    // Joining comes before the counters are read; otherwise reading them would race with the
    // threads that still write them.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(6, 0));
    EXPECT_NE(expected[0], expected[1]);  // the day order differs
}

// The text yields eight filters but five chips: the four extension filters that come from
// "spreadsheets" are shown together as one. Chips follow the order of the words.
TEST(QueryParserTest, ChipsOfATypedQuery)
{
    const ParseSetup setup;
    const std::string text = "Large spreadsheets not in Downloads -copy my stuff";
    const auto query = setup.parse(text);
    const auto chips = query.chips();
    std::vector<std::string> titles;
    for (const auto& chip : chips) titles.push_back(chip.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"> 1 GB", ".xlsx, .xls, .numbers, .csv", "Not in Downloads",
                                                "Without \u201Ccopy\u201D", "My files"}));
    // The lines below index into the chips, so a wrong count has to end the test here.
    ASSERT_EQ(chips.size(), 5u);
    // A chip that stands for a group carries the group's first filter, here xlsx out of four.
    EXPECT_EQ(chips[1].filter.value, Value::fileExtension("xlsx"));
    // Removing a chip's words and parsing again drops just that chip.
    const std::string rest = FinderSearchQuery::textRemovingWords(text, chips[2].filter);
    // All three words of "not in Downloads" go, although the filter's source words are
    // lower-cased, and the remaining words keep the case in which they were typed.
    EXPECT_EQ(rest, "Large spreadsheets -copy my stuff");
    EXPECT_EQ(setup.parse(rest).chips().size(), 4u);
    // Taking out the single word "spreadsheets" is enough to drop all four extensions, since they
    // share it as their source.
    EXPECT_EQ(FinderSearchQuery::textRemovingWords(text, chips[1].filter),
              "Large not in Downloads -copy my stuff");
}

// Words and tokens are separate lists, tied by the number in each token. Word 0, "size:>1gb,",
// keeps its comma but gives three tokens without it, all numbered 0. The phrase covers words 1 and
// 2 and gives one quoted token numbered 2, its last word. The dash of "-copy" becomes "!", and
// both tokens point at word 3.
TEST(QueryTokenizerTest, WordsAndTokens)
{
    const auto t = tokenizeSearchQuery("Size:>1GB, \u201CTax Return\u201D -copy");
    EXPECT_EQ(t.words, (std::vector<std::string>{"size:>1gb,", "tax", "return", "-copy"}));
    EXPECT_EQ(t.tokens, (std::vector<QueryToken>{{"size:", 0, false},
                                                 {">", 0, false},
                                                 {"1gb", 0, false},
                                                 {"tax return", 2, true},
                                                 {"!", 3, false},
                                                 {"copy", 3, false}}));
}

// Splits single words without any quoting, so the rules for punctuation, leading operators, ranges
// and bars can be seen one at a time.
TEST(QueryTokenizerTest, SplittingOneWord)
{
    struct Row {
        std::string word;
        std::vector<std::string> tokens;
    };
    // Punctuation is cut from the ends only, so "(a,b);" keeps its inner comma. One operator is
    // taken from the front, the longer one first: "==x" gives "==", while "=>x" gives "=" and
    // leaves ">x" whole. A dash negates before a letter but stays part of "-1" and "--x". Only the
    // first ".." splits, so "a..b..c" ends in "b..c", and a word split there is not split again at
    // its bars: "a..b|c" keeps "b|c".
    const std::vector<Row> rows{
        {"(a,b);", {"a,b"}},
        {",;?)", {}},
        {">=5", {">=", "5"}},
        {"==x", {"==", "x"}},
        {"=>x", {"=", ">x"}},
        {"size:<=1k", {"size:", "<=", "1k"}},
        {"-x", {"!", "x"}},
        {"-\u00e9t\u00e9", {"!", "\u00e9t\u00e9"}},
        {"-1", {"-1"}},
        {"--x", {"--x"}},
        {"a..b..c", {"a", "..", "b..c"}},
        {"a..", {"a", ".."}},
        {"..a", {"..a"}},
        {"a|b|c", {"a", "|", "b", "|", "c"}},
        {"|a||b|", {"a", "|", "b"}},
        {"|", {"|"}},
        {"||", {}},
        {"a..b|c", {"a", "..", "b|c"}},
    };
    for (const Row& row : rows) {
        std::vector<QueryToken> tokens;
        // The word number 7 has no meaning of its own; it only has to come back unchanged in every
        // token of the row.
        tokenizeWord(row.word, 7, tokens);
        std::vector<std::string> texts;
        for (const auto& t : tokens) {
            texts.push_back(t.text);
            EXPECT_EQ(t.word, 7);
            EXPECT_FALSE(t.isQuoted);
        }
        EXPECT_EQ(texts, row.tokens) << "word: " << row.word;
    }
}

TEST(QueryTokenizerTest, PhrasesAndWhiteSpace)
{
    // Any of the three marks opens and any closes; an unclosed phrase counts
    // as words; non-breaking and ideographic spaces separate words too.
    auto t = tokenizeSearchQuery("\u201Da b\" c\u00a0d\u3000e \"  x  ");
    // Six words give five tokens: "a b" is one phrase token, numbered 1 after its last word, then
    // come c, d and e, and the unclosed quote leaves x as an ordinary word numbered 5.
    EXPECT_EQ(t.words, (std::vector<std::string>{"a", "b", "c", "d", "e", "x"}));
    // The checks below read tokens 0 and 4, so the count must hold before they run.
    ASSERT_EQ(t.tokens.size(), 5u);
    EXPECT_EQ(t.tokens[0], (QueryToken{"a b", 1, true}));
    EXPECT_EQ(t.tokens[4], (QueryToken{"x", 5, false}));

    // A phrase of line breaks alone adds no token, so none points at a
    // word that is not its own.
    t = tokenizeSearchQuery("not \"\n\"");
    EXPECT_EQ(t.words, (std::vector<std::string>{"not"}));
    EXPECT_EQ(t.tokens.size(), 1u);

    // Lower-casing is Unicode's, whatever the process locale.
    t = tokenizeSearchQuery("\u00c4RGER \u0130");
    EXPECT_EQ(t.words[0], "\u00e4rger");
}

// Works on hand-made tokens, without the tokenizer, so that the consumed flags and the quoted
// marks can be set freely.
TEST(QueryTokenizerTest, CollectTermsSkipsConsumedAndOperators)
{
    const std::vector<QueryToken> tokens{{"a", 0, false}, {"or", 1, false}, {"b", 2, false},
                                         {"or", 3, true}, {"c", 4, false},  {"|", 5, false},
                                         {">", 6, true}};
    // With nothing consumed, "a or b" forms the only group. The quoted "or" becomes a term, "c"
    // stays a single term because ">" cannot continue its group, and the ">" itself is dropped
    // although it is marked as quoted.
    const auto all = collectTerms(tokens, std::vector<bool>(tokens.size(), false));
    EXPECT_EQ(all.alternatives, (std::vector<std::vector<std::string>>{{"a", "b"}}));
    // A quoted "or" is a word; a group ends when an operator follows the bar.
    EXPECT_EQ(all.terms, (std::vector<std::string>{"or", "c"}));

    std::vector<bool> consumed(tokens.size(), false);
    // Marks "b" as used by a filter. That leaves "a" alone in its group, and one word is no
    // choice, so "a" goes back to the plain terms.
    consumed[2] = true;
    const auto some = collectTerms(tokens, consumed);
    EXPECT_TRUE(some.alternatives.empty());
    EXPECT_EQ(some.terms, (std::vector<std::string>{"a", "or", "c"}));
}

// The sizes are pinned on purpose: whoever adds or removes a table entry has to change the number
// here as well, which brings an accidental loss or duplicate to light.
TEST(QueryVocabularyTest, TablesHaveTheirSizes)
{
    EXPECT_EQ(QueryVocabulary::knownExtensions().size(), 65u);
    EXPECT_EQ(QueryVocabulary::kindSynonyms().size(), 10u);
    EXPECT_EQ(QueryVocabulary::extensionGroups().size(), 10u);
    EXPECT_EQ(QueryVocabulary::locationWords().size(), 13u);
    EXPECT_EQ(QueryVocabulary::operatorTokens().size(), 10u);
    EXPECT_EQ(QueryVocabulary::sizeUnits().size(), 15u);
    EXPECT_EQ(kindForWord("directories"), SearchKind::folder);
    EXPECT_EQ(kindForWord("music"), SearchKind::audio);
    // SearchKind has a value called other, but the word "other" does not lead to it; an unknown
    // word gives nullopt, not a fallback kind.
    EXPECT_EQ(kindForWord("other"), std::nullopt);
    // After "ext:" an extension may contain underscores, dashes and digits, but no dot inside, and
    // letters outside ASCII count as letters too.
    EXPECT_EQ(extensionsForWord("ext:my_ext-1"), (std::vector<std::string>{"my_ext-1"}));
    EXPECT_EQ(extensionsForWord("ext:a.b"), std::nullopt);
    EXPECT_EQ(extensionsForWord(".\u00e9t\u00e9"), (std::vector<std::string>{"\u00e9t\u00e9"}));
}

TEST(SizeRecognizerTest, LiteralsAndClamping)
{
    // The second argument decides whether the lone letter m may stand for megabytes: with true
    // "5m" is 5,000,000 bytes, with false it is no size at all.
    EXPECT_EQ(parseSizeLiteral("5m", true), 5'000'000);
    EXPECT_EQ(parseSizeLiteral("5m", false), std::nullopt);
    // A literal has to begin with its number, so a bare unit, a minus sign and a leading space are
    // all refused.
    EXPECT_EQ(parseSizeLiteral("mb", true), std::nullopt);
    EXPECT_EQ(parseSizeLiteral("-5mb", true), std::nullopt);
    EXPECT_EQ(parseSizeLiteral(" 5mb", true), std::nullopt);
    // The product is about 1.1e18, below the 64-bit ceiling of about 9.2e18, so this value is
    // truncated to whole bytes and not clamped.
    EXPECT_EQ(parseSizeLiteral("999999.9tib", false), static_cast<std::int64_t>(999999.9 * 1099511627776.0));
    EXPECT_EQ(clampedByteCount(1e300), kMaxBytes);
    // This is 2 to the power of 63, one more than the largest signed 64-bit value. Converting it
    // directly would be undefined behaviour, so the clamp has to catch equality as well as
    // anything larger.
    EXPECT_EQ(clampedByteCount(9223372036854775808.0), kMaxBytes);
    EXPECT_EQ(clampedByteCount(std::numeric_limits<double>::infinity()), kMaxBytes);
    // Not-a-number has no nearest byte count, so it gives no value, unlike infinity, which is cut
    // to the ceiling.
    EXPECT_EQ(clampedByteCount(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(clampedByteCount(2.9), 2);
}

}  // namespace
}  // namespace brackwyn
