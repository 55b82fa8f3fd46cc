/*
 * Checks how typed date words become the date filter of a parsed search query. A test sets the
 * present time, zone, locale and first weekday in a ParseSetup, parses a text and pulls the date
 * span out of the resulting filters. Tables of cases go through expectDates, which turns
 * wall-clock expectations into instants of the same zone the parse used, so one table can serve
 * several zones. Other tests compare against fixed UTC instants where a local day is shortened, or
 * call the TemporalRecognizer helpers directly. Texts that hold no date are checked from the other
 * side: their words must still be there as plain search terms.
 */
#include "QueryTestSupport.h"

#include "search/TemporalRecognizer.h"

#include <gtest/gtest.h>

#include <clocale>

namespace brackwyn {
namespace {

// A wall-clock time in the zone of the parse, or nothing.
struct Wall {
    // Hour and minute default to zero, so Wall{2024, 3, 12} is midnight at the start of 12 March
    // and a row needs a time only when the span hangs on the present 10:30.
    int y = 0, m = 0, d = 0, h = 0, mi = 0;
};

// One text with the whole result expected of it. Title and source words count as much as the
// dates, because the title is shown to the user and the source words decide what is removed along
// with the filter.
struct DateCase {
    std::string text;
    std::optional<Wall> start;
    // The first instant after the span: "modified yesterday" on 13 March ends at midnight of the
    // 13th, and "between 2021 and 2023" ends at the start of 2024. Nothing here, as in start,
    // leaves that side open.
    std::optional<Wall> end;
    std::string title;
    std::vector<std::string> source;  // the date filter's source words
};

// Finds the first filter that holds a date and returns its span by value, so callers may pass a
// temporary query. Without such a filter the result is empty and *source keeps what it had. A
// query can hold several date filters; later ones are not seen here.
std::optional<DateSpan> dateSpanOf(const FinderSearchQuery& q, std::vector<std::string>* source = nullptr)
{
    for (const auto& f : q.filters) {
        if (f.value.valueCase() != Value::Case::modified) continue;
        if (source) *source = f.sourceTokens;
        return f.value.dateSpan();
    }
    return std::nullopt;
}

// Returns void because ASSERT_TRUE leaves the function with a bare return. A text without a date
// therefore skips the rest of its table, while a wrong span or wrong source words are reported and
// the loop goes on.
void expectDates(const ParseSetup& setup, const std::vector<DateCase>& cases)
{
    // Uses the setup's own zone, so that expected and parsed instants rest on the same offsets,
    // even across a clock change.
    auto at = [&](const std::optional<Wall>& w) -> std::optional<SearchDate> {
        if (!w) return std::nullopt;
        return localTime(setup.zone, w->y, w->m, w->d, w->h, w->mi);
    };
    for (const DateCase& c : cases) {
        std::vector<std::string> source;
        const auto span = dateSpanOf(setup.parse(c.text), &source);
        ASSERT_TRUE(span) << "no date in: " << c.text;
        // Compares start, end and title in one step, so a row fails even if only its wording
        // differs.
        EXPECT_EQ(*span, (DateSpan{at(c.start), at(c.end), c.title})) << "text: " << c.text;
        EXPECT_EQ(source, c.source) << "text: " << c.text;
    }
}

// Wednesday 13 March 2024, 10:30, weeks beginning on Sunday. The wall-clock
// expectations hold in any zone; New York also moved its clocks on Sunday
// 10 March, so spans there cross a clock change.
const std::vector<DateCase>& relativeCases()
{
    // Calendar units and rolling periods stand side by side. "last week" is the calendar week from
    // 3 to 10 March, while "past week" counts back from the present to 6 March 10:30 and stays
    // open. "a week ago" again takes a whole calendar week, but "2 hours ago" is one hour long
    // from 8:30, not rounded to the clock hour. In "from monday to friday" the latest Monday, 11
    // March, lies after the latest Friday, 8 March, so the start goes back a week to 4 March.
    static const std::vector<DateCase> cases{
        {"modified yesterday", Wall{2024, 3, 12}, Wall{2024, 3, 13}, "Yesterday", {"modified", "yesterday"}},
        {"today", Wall{2024, 3, 13}, std::nullopt, "Today", {"today"}},
        {"last week", Wall{2024, 3, 3}, Wall{2024, 3, 10}, "Last week", {"last", "week"}},
        {"in the last week", Wall{2024, 3, 6, 10, 30}, std::nullopt, "Past week", {"in", "the", "last", "week"}},
        {"within the week", Wall{2024, 3, 6, 10, 30}, std::nullopt, "Past week", {"within", "the", "week"}},
        {"past week", Wall{2024, 3, 6, 10, 30}, std::nullopt, "Past week", {"past", "week"}},
        {"last 3 days", Wall{2024, 3, 10, 10, 30}, std::nullopt, "Past 3 days", {"last", "3", "days"}},
        {"past 3 days", Wall{2024, 3, 10, 10, 30}, std::nullopt, "Past 3 days", {"past", "3", "days"}},
        {"in the past 3 days", Wall{2024, 3, 10, 10, 30}, std::nullopt, "Past 3 days",
         {"in", "the", "past", "3", "days"}},
        {"within 3 days", Wall{2024, 3, 10, 10, 30}, std::nullopt, "Past 3 days", {"within", "3", "days"}},
        {"a week ago", Wall{2024, 3, 3}, Wall{2024, 3, 10}, "1 week ago", {"a", "week", "ago"}},
        {"5 minutes ago", Wall{2024, 3, 13, 10, 25}, Wall{2024, 3, 13, 10, 26}, "5 minutes ago",
         {"5", "minutes", "ago"}},
        {"2 hours ago", Wall{2024, 3, 13, 8, 30}, Wall{2024, 3, 13, 9, 30}, "2 hours ago", {"2", "hours", "ago"}},
        {"three months ago", Wall{2023, 12, 1}, Wall{2024, 1, 1}, "3 months ago", {"three", "months", "ago"}},
        {"older than 6 months", std::nullopt, Wall{2023, 9, 13, 10, 30}, "Older than 6 months",
         {"older", "than", "6", "months"}},
        {"older than a year", std::nullopt, Wall{2023, 3, 13, 10, 30}, "Older than 1 year",
         {"older", "than", "a", "year"}},
        {"newer than 2 weeks", Wall{2024, 2, 28, 10, 30}, std::nullopt, "Newer than 2 weeks",
         {"newer", "than", "2", "weeks"}},
        {"old", std::nullopt, Wall{2023, 3, 13, 10, 30}, "Older than a year", {"old"}},
        {"this week", Wall{2024, 3, 10}, std::nullopt, "This week", {"this", "week"}},
        {"this month", Wall{2024, 3, 1}, std::nullopt, "This month", {"this", "month"}},
        {"last month", Wall{2024, 2, 1}, Wall{2024, 3, 1}, "Last month", {"last", "month"}},
        {"last year", Wall{2023, 1, 1}, Wall{2024, 1, 1}, "Last year", {"last", "year"}},
        {"this friday", Wall{2024, 3, 15}, Wall{2024, 3, 16}, "This Friday", {"this", "friday"}},
        {"this sunday", Wall{2024, 3, 10}, Wall{2024, 3, 11}, "This Sunday", {"this", "sunday"}},
        {"last friday", Wall{2024, 3, 8}, Wall{2024, 3, 9}, "Last Friday", {"last", "friday"}},
        {"last wed", Wall{2024, 3, 6}, Wall{2024, 3, 7}, "Last Wednesday", {"last", "wed"}},
        {"friday screenshots", Wall{2024, 3, 8}, Wall{2024, 3, 9}, "Friday", {"friday"}},
        {"screenshots wednesday", Wall{2024, 3, 13}, Wall{2024, 3, 14}, "Wednesday", {"wednesday"}},
        {"modified 2023", Wall{2023, 1, 1}, Wall{2024, 1, 1}, "2023", {"modified", "2023"}},
        {"in 2023", Wall{2023, 1, 1}, Wall{2024, 1, 1}, "2023", {"in", "2023"}},
        {"from 2023", Wall{2023, 1, 1}, Wall{2024, 1, 1}, "2023", {"from", "2023"}},
        {"march photos", Wall{2024, 3, 1}, Wall{2024, 4, 1}, "March 2024", {"march"}},
        {"photos from march", Wall{2024, 3, 1}, Wall{2024, 4, 1}, "March 2024", {"from", "march"}},
        {"taken in march", Wall{2024, 3, 1}, Wall{2024, 4, 1}, "March 2024", {"taken", "in", "march"}},
        {"since march", Wall{2024, 3, 1}, std::nullopt, "Since March 2024", {"since", "march"}},
        {"between 2021 and 2023", Wall{2021, 1, 1}, Wall{2024, 1, 1}, "2021 to 2023",
         {"between", "2021", "and", "2023"}},
        {"from monday to friday", Wall{2024, 3, 4}, Wall{2024, 3, 9}, "Monday to Friday",
         {"from", "monday", "to", "friday"}},
        {"from yesterday", Wall{2024, 3, 12}, Wall{2024, 3, 13}, "Yesterday", {"from", "yesterday"}},
        {"from yesterday till today", Wall{2024, 3, 12}, Wall{2024, 3, 13, 10, 30}, "Yesterday to Today",
         {"from", "yesterday", "till", "today"}},
        {"after yesterday", Wall{2024, 3, 13}, std::nullopt, "After Yesterday", {"after", "yesterday"}},
        {"after today", Wall{2024, 3, 13, 10, 30}, std::nullopt, "After Today", {"after", "today"}},
        {"until 2020", std::nullopt, Wall{2020, 1, 1}, "Before 2020", {"until", "2020"}},
        {"before friday", std::nullopt, Wall{2024, 3, 8}, "Before Friday", {"before", "friday"}},
        {"dec 2023 - feb 2024", Wall{2023, 12, 1}, Wall{2024, 3, 1}, "December 2023 to February 2024",
         {"dec", "2023", "-", "feb", "2024"}},
        // A month without a year lies in the past; a later start moves back a year.
        {"from november to january", Wall{2023, 11, 1}, Wall{2024, 2, 1}, "November 2023 to January 2024",
         {"from", "november", "to", "january"}},
        {"from december to march", Wall{2023, 12, 1}, Wall{2024, 4, 1}, "December 2023 to March 2024",
         {"from", "december", "to", "march"}},
    };
    return cases;
}

TEST(DateQueryTest, RelativeWordsInTwoZones)
{
    // Tokyo keeps one offset all year, while New York changed its offset inside several of these
    // spans. Code that counted back in fixed 24-hour days would pass in the first and miss by an
    // hour in the second.
    for (const char* zone : {"America/New_York", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        ParseSetup setup;
        setup.zone = QTimeZone(zone);
        // A zone name that the system's time zone data lacks gives an invalid QTimeZone, and no
        // row after that would mean anything.
        ASSERT_TRUE(setup.zone.isValid());
        expectDates(setup, relativeCases());
    }
}

TEST(DateQueryTest, SpansAreInstantsOfTheZone)
{
    // The same words on the same wall clock are different instants in two
    // zones: "yesterday" in Tokyo begins 13 hours before New York's.
    ParseSetup newYork;
    ParseSetup tokyo;
    tokyo.zone = QTimeZone("Asia/Tokyo");
    const auto ny = dateSpanOf(newYork.parse("yesterday"));
    const auto tk = dateSpanOf(tokyo.parse("yesterday"));
    ASSERT_TRUE(ny && tk);
    // New York is four hours behind UTC from 10 March on, so its midnight of 12 March is 04:00
    // UTC. Tokyo is nine hours ahead, which puts the same midnight at 15:00 UTC on 11 March.
    EXPECT_EQ(ny->start, instant(QDateTime(QDate(2024, 3, 12), QTime(4, 0), QTimeZone::utc())));
    EXPECT_EQ(tk->start, instant(QDateTime(QDate(2024, 3, 11), QTime(15, 0), QTimeZone::utc())));
    // Across the clock change the New York week is an hour short.
    const auto week = dateSpanOf(newYork.parse("this sunday"));
    ASSERT_TRUE(week && week->start && week->end);
    // The span measured is the single day Sunday 10 March. It begins at 05:00 UTC, still on winter
    // time, and ends at 04:00 UTC the next day, which makes 23 hours.
    EXPECT_EQ(*week->end - *week->start, std::chrono::hours(23));
}

TEST(DateQueryTest, WeeksFollowTheFirstWeekday)
{
    ParseSetup setup;
    // Weekdays count from Sunday as 1. With Monday first, the week around Wednesday 13 March runs
    // from the 11th to the 17th, so "this sunday" moves from 10 March to 17 March and "last week"
    // starts on the 4th instead of the 3rd.
    setup.firstWeekday = 2;  // Monday
    expectDates(setup, {
        {"this sunday", Wall{2024, 3, 17}, Wall{2024, 3, 18}, "This Sunday", {"this", "sunday"}},
        {"last week", Wall{2024, 3, 4}, Wall{2024, 3, 11}, "Last week", {"last", "week"}},
        {"this week", Wall{2024, 3, 11}, std::nullopt, "This week", {"this", "week"}},
        {"a week ago", Wall{2024, 3, 4}, Wall{2024, 3, 11}, "1 week ago", {"a", "week", "ago"}},
        {"from monday to friday", Wall{2024, 3, 4}, Wall{2024, 3, 9}, "Monday to Friday",
         {"from", "monday", "to", "friday"}},
    });
    // The calendar takes its first weekday from the locale, in the numbering from Sunday as 1. Qt
    // itself numbers Monday as 1 and Sunday as 7, so Qt's value cannot be passed through as it is.
    EXPECT_EQ(SearchCalendar::current(QLocale(QLocale::English, QLocale::UnitedKingdom)).firstWeekday, 2);
    EXPECT_EQ(SearchCalendar::current(QLocale(QLocale::English, QLocale::UnitedStates)).firstWeekday, 1);
}

TEST(DateQueryTest, WeekdaysSeenFromAFriday)
{
    ParseSetup setup;
    // A bare weekday that matches the present day means today, here 15 March, while "last friday"
    // must go a full week back to the 8th.
    setup.d = 15;  // Friday 15 March 2024
    expectDates(setup, {
        {"friday photos", Wall{2024, 3, 15}, Wall{2024, 3, 16}, "Friday", {"friday"}},
        {"last friday", Wall{2024, 3, 8}, Wall{2024, 3, 9}, "Last Friday", {"last", "friday"}},
    });
}

TEST(DateQueryTest, DayThatBeginsAtOneInTheMorning)
{
    // Havana moved its clocks from midnight to 01:00 on Sunday 10 March 2024,
    // so that day begins at 01:00 local time (05:00 UTC).
    ParseSetup setup;
    setup.zone = QTimeZone("America/Havana");
    ASSERT_TRUE(setup.zone.isValid());
    // Fixed UTC instants are used because Wall{2024, 3, 10} would name a midnight that this zone
    // skipped. Havana is four hours behind UTC after the change, so 01:00 is 05:00 UTC and the
    // next midnight is 04:00 UTC.
    const SearchDate oneAm = instant(QDateTime(QDate(2024, 3, 10), QTime(5, 0), QTimeZone::utc()));
    const SearchDate nextMidnight = instant(QDateTime(QDate(2024, 3, 11), QTime(4, 0), QTimeZone::utc()));

    // The second word matters: "sunday" by itself would be too weak to count as a date and would
    // stay a search term.
    auto sunday = dateSpanOf(setup.parse("sunday photos"));
    ASSERT_TRUE(sunday);
    EXPECT_EQ(sunday->start, oneAm);
    EXPECT_EQ(sunday->end, nextMidnight);

    auto lastWeek = dateSpanOf(setup.parse("last week"));
    ASSERT_TRUE(lastWeek);
    // The end of last week and the start of this week are the same instant, so no file can fall
    // between the two spans or into both.
    EXPECT_EQ(lastWeek->end, oneAm);
    EXPECT_EQ(dateSpanOf(setup.parse("this week"))->start, oneAm);
    EXPECT_EQ(dateSpanOf(setup.parse("2024-03-10"))->start, oneAm);
    EXPECT_EQ(dateSpanOf(setup.parse("from sunday to monday"))->start, oneAm);

    // Moving a guessed week back lands on that day's own start too.
    setup.d = 17;  // Sunday 17 March
    // Neither midnight nor 00:30 existed on 10 March. Seen from Sunday the 17th, "sunday" is the
    // 17th and "saturday" the 16th, so the start moves back seven days, onto a day whose midnight
    // is missing. It has to come out at 01:00 there.
    setup.h = 0;
    setup.mi = 30;
    auto from = dateSpanOf(setup.parse("from sunday to saturday"));
    ASSERT_TRUE(from);
    EXPECT_EQ(from->start, oneAm);
}

TEST(DateQueryTest, WordsThatAreNoDateStayForOthers)
{
    const ParseSetup setup;
    struct Row {
        std::string text;
        std::vector<std::string> terms;
    };
    // A lone month, weekday or year is left as a term, since it may just as well be part of a file
    // name; "march photos" or "in 2023" does give a date. Other rows hold counts out of range (0
    // and 10000 days), days that do not exist (30 February), years outside the accepted range,
    // numbers too large for an integer, and a quoted month. Two short numbers joined by a dash
    // stay a term, although "12/25" is a date. In "15 files" the second word is missing from the
    // terms because another recogniser takes it.
    const std::vector<Row> rows{
        {"2023", {"2023"}},
        {"march", {"march"}},
        {"friday", {"friday"}},
        {"may", {"may"}},
        {"sat", {"sat"}},
        {"in 3 days", {"in", "3", "days"}},
        {"past 0 days", {"past", "0", "days"}},
        {"past 10000 days", {"past", "10000", "days"}},
        {"between 2021", {"between", "2021"}},
        {"this", {"this"}},
        {"last", {"last"}},
        {"past friday", {"past", "friday"}},
        {"within", {"within"}},
        {"within friday", {"within", "friday"}},
        {"older than", {"older", "than"}},
        {"from \u201Cmarch\u201D", {"from", "march"}},
        {"13/13", {"13/13"}},
        {"12-25", {"12-25"}},
        {"3-4", {"3-4"}},
        {"2024-02-30", {"2024-02-30"}},
        {"1969-01-01", {"1969-01-01"}},
        {"2101-05-05", {"2101-05-05"}},
        {"2024-1-2-3", {"2024-1-2-3"}},
        {"1/2/3/4", {"1/2/3/4"}},
        {"1//2", {"1//2"}},
        {"99999999999999999999/1", {"99999999999999999999/1"}},
        {"1/2/99999999999", {"1/2/99999999999"}},
        {"feb 30", {"feb", "30"}},
        {"march 99", {"march", "99"}},
        {"15 files", {"15"}},
        {"1969", {"1969"}},
        {"24", {"24"}},
        {"first of march", {"first", "of", "march"}},
    };
    for (const Row& row : rows) {
        const auto q = setup.parse(row.text);
        EXPECT_FALSE(dateSpanOf(q)) << row.text;
        // An absent date is not enough: a recogniser that gave up halfway could still swallow
        // words, so the terms must be complete and in their typed order.
        EXPECT_EQ(q.terms, row.terms) << row.text;
    }
    // "modified old" is no expression, though "old" alone still reads as one.
    const auto q = setup.parse("modified old");
    EXPECT_EQ(q.terms, (std::vector<std::string>{"modified"}));
    ASSERT_EQ(q.filters.size(), 1u);
    EXPECT_EQ(q.filters[0].sourceTokens, (std::vector<std::string>{"old"}));
    // Places after "in" and "on" are left to the place recogniser.
    EXPECT_EQ(setup.parse("in downloads").includedLocations(),
              (std::vector<SearchLocation>{SearchLocation::downloads}));
    EXPECT_EQ(setup.parse("on desktop").includedLocations(), (std::vector<SearchLocation>{SearchLocation::desktop}));
    // "till" joins points only after "from".
    const auto tillQuery = setup.parse("yesterday till today");
    EXPECT_EQ(tillQuery.terms, (std::vector<std::string>{"till"}));
    // Two separate date filters come out here, where "from yesterday till today" gives one span
    // titled "Yesterday to Today".
    ASSERT_EQ(tillQuery.filters.size(), 2u);
    EXPECT_EQ(tillQuery.filters[0].value.dateSpan().title, "Yesterday");
    EXPECT_EQ(tillQuery.filters[1].value.dateSpan().title, "Today");
}

TEST(DateQueryTest, NumericAndMonthNameDatesByLocale)
{
    ParseSetup us;
    ParseSetup gb;
    gb.locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
    gb.firstWeekday = 2;

    // With the month first, "3/4" is 4 March, but "25/12" is still read as 25 December because 25
    // cannot be a month. A day without a year takes its latest start that is not in the future:
    // "mar 15" seen from 13 March 2024 is in 2023, "march 1st" in 2024. A year that was typed is
    // kept even when the date lies ahead, as in "12-25-2024". The title names the year only when
    // it is not the present one.
    expectDates(us, {
        {"3/4", Wall{2024, 3, 4}, Wall{2024, 3, 5}, "Mar 4", {"3/4"}},
        {"25/12", Wall{2023, 12, 25}, Wall{2023, 12, 26}, "Dec 25, 2023", {"25/12"}},
        {"1.5", Wall{2024, 1, 5}, Wall{2024, 1, 6}, "Jan 5", {"1.5"}},
        {"3/15/24", Wall{2024, 3, 15}, Wall{2024, 3, 16}, "Mar 15", {"3/15/24"}},
        {"12-25-2024", Wall{2024, 12, 25}, Wall{2024, 12, 26}, "Dec 25", {"12-25-2024"}},
        {"1/2/1850", Wall{1850, 1, 2}, Wall{1850, 1, 3}, "Jan 2, 1850", {"1/2/1850"}},
        {"2024-03", Wall{2024, 3, 1}, Wall{2024, 4, 1}, "March 2024", {"2024-03"}},
        {"2024-3", Wall{2024, 3, 1}, Wall{2024, 4, 1}, "March 2024", {"2024-3"}},
        {"2024-02-29", Wall{2024, 2, 29}, Wall{2024, 3, 1}, "Feb 29", {"2024-02-29"}},
        {"2023/07/04", Wall{2023, 7, 4}, Wall{2023, 7, 5}, "Jul 4, 2023", {"2023/07/04"}},
        {"mar 15", Wall{2023, 3, 15}, Wall{2023, 3, 16}, "Mar 15, 2023", {"mar", "15"}},
        {"march 15th", Wall{2023, 3, 15}, Wall{2023, 3, 16}, "Mar 15, 2023", {"march", "15th"}},
        {"15 march", Wall{2023, 3, 15}, Wall{2023, 3, 16}, "Mar 15, 2023", {"15", "march"}},
        {"15th of march", Wall{2023, 3, 15}, Wall{2023, 3, 16}, "Mar 15, 2023", {"15th", "of", "march"}},
        {"15th of march 2024", Wall{2024, 3, 15}, Wall{2024, 3, 16}, "Mar 15", {"15th", "of", "march", "2024"}},
        {"march 1st", Wall{2024, 3, 1}, Wall{2024, 3, 2}, "Mar 1", {"march", "1st"}},
        {"march 2024", Wall{2024, 3, 1}, Wall{2024, 4, 1}, "March 2024", {"march", "2024"}},
        {"april 2023", Wall{2023, 4, 1}, Wall{2023, 5, 1}, "April 2023", {"april", "2023"}},
        {"jan. photos", Wall{2024, 1, 1}, Wall{2024, 2, 1}, "January 2024", {"jan."}},
        {"sept photos", Wall{2023, 9, 1}, Wall{2023, 10, 1}, "September 2023", {"sept"}},
        {"feb 29", Wall{2024, 2, 29}, Wall{2024, 3, 1}, "Feb 29", {"feb", "29"}},
        {"3/1 to 3/5", Wall{2024, 3, 1}, Wall{2024, 3, 6}, "Mar 1 to Mar 5", {"3/1", "to", "3/5"}},
    });
    // With the day first, "3/4" is 3 April, and since April 2024 is still ahead the year becomes
    // 2023. "12/25" swaps its parts for the same reason that "25/12" does in the American table.
    expectDates(gb, {
        {"3/4", Wall{2023, 4, 3}, Wall{2023, 4, 4}, "3 Apr 2023", {"3/4"}},
        {"25/12", Wall{2023, 12, 25}, Wall{2023, 12, 26}, "25 Dec 2023", {"25/12"}},
        {"12/25", Wall{2023, 12, 25}, Wall{2023, 12, 26}, "25 Dec 2023", {"12/25"}},
        {"1.5", Wall{2023, 5, 1}, Wall{2023, 5, 2}, "1 May 2023", {"1.5"}},
        {"15.03.24", Wall{2024, 3, 15}, Wall{2024, 3, 16}, "15 Mar", {"15.03.24"}},
        {"1/2/1850", Wall{1850, 2, 1}, Wall{1850, 2, 2}, "1 Feb 1850", {"1/2/1850"}},
        {"mar 15", Wall{2023, 3, 15}, Wall{2023, 3, 16}, "15 Mar 2023", {"mar", "15"}},
        {"march 2024", Wall{2024, 3, 1}, Wall{2024, 4, 1}, "March 2024", {"march", "2024"}},
    });
    EXPECT_FALSE(TemporalRecognizer::isDayBeforeMonth(us.locale));
    EXPECT_TRUE(TemporalRecognizer::isDayBeforeMonth(gb.locale));
    EXPECT_TRUE(TemporalRecognizer::isDayBeforeMonth(QLocale(QLocale::German, QLocale::Germany)));
}

TEST(DateQueryTest, FebruaryTwentyNinthOutsideALeapYear)
{
    ParseSetup setup;
    // Seen from 13 March 2025, February 2025 is the latest one and has no 29th. The parse does not
    // search back to 2024 for a year that fits, so the words stay terms.
    setup.y = 2025;  // Thursday 13 March 2025
    const auto q = setup.parse("feb 29");
    EXPECT_FALSE(dateSpanOf(q));
    EXPECT_EQ(q.terms, (std::vector<std::string>{"feb", "29"}));
    EXPECT_FALSE(dateSpanOf(setup.parse("2/29")));
    EXPECT_FALSE(dateSpanOf(setup.parse("2025-02-29")));

    // Before March the guessed year is the previous one, which has the day.
    setup.m = 1;
    setup.d = 10;
    // From 10 January 2025 the latest February is that of 2024. The title carries the year because
    // it differs from the present one.
    expectDates(setup, {{"feb 29", Wall{2024, 2, 29}, Wall{2024, 3, 1}, "Feb 29, 2024", {"feb", "29"}}});
}

TEST(DateQueryTest, ReadingsOfSingleWords)
{
    using namespace TemporalRecognizer;
    EXPECT_EQ(dayOfMonth("5"), 5);
    EXPECT_EQ(dayOfMonth("05"), 5);
    EXPECT_EQ(dayOfMonth("22nd"), 22);
    // The ending is not checked against the number, so "2th" passes as well as "22nd". The number
    // itself must lie between 1 and 31.
    EXPECT_EQ(dayOfMonth("2th"), 2);
    EXPECT_EQ(dayOfMonth("+5"), 5);
    EXPECT_EQ(dayOfMonth("first"), std::nullopt);
    EXPECT_EQ(dayOfMonth("32nd"), std::nullopt);
    EXPECT_EQ(dayOfMonth("0"), std::nullopt);
    EXPECT_EQ(dayOfMonth("th"), std::nullopt);
    EXPECT_EQ(monthNumber("jan."), 1);
    EXPECT_EQ(monthNumber(".sept."), 9);
    // Month names match as whole known forms after dots at either end are dropped; a mere
    // beginning of a name is refused.
    EXPECT_EQ(monthNumber("janu"), std::nullopt);
    EXPECT_EQ(fourDigitYear("2100"), 2100);
    EXPECT_EQ(fourDigitYear("2101"), std::nullopt);
    // Four characters are not enough, all must be digits. dayOfMonth, in contrast, accepts a
    // leading plus sign.
    EXPECT_EQ(fourDigitYear("+970"), std::nullopt);
    EXPECT_EQ(weekdayNumber("thurs"), 5);
    EXPECT_EQ(unitTitle(1, TemporalUnit::hour), "hour");
    EXPECT_EQ(unitTitle(0, TemporalUnit::day), "days");
    EXPECT_EQ(unitForWord("wks"), TemporalUnit::week);
    // Refuses the plural, whereas unitForWord also reads plural short forms such as "wks".
    EXPECT_EQ(singularUnitForWord("weeks"), std::nullopt);
}

TEST(DateQueryTest, PointStrengthsAndLengths)
{
    using namespace TemporalRecognizer;
    const ParseSetup setup;
    // Reads a single point from the first token on. Length in the result counts the tokens used
    // up, so "15th of march 2024" gives 4.
    auto point = [&](std::string_view text) {
        const auto tokens = tokenizeSearchQuery(text).tokens;
        ParseContext context{tokens, setup.now(), setup.calendar(), setup.locale};
        return parsePoint(context, 0);
    };
    // Strength tells how much a point can stand for by itself: the weak "march" remains a term
    // when typed alone, while the strong "march 2024" becomes a filter without any other word.
    EXPECT_EQ(point("march")->strength, Strength::weak);
    EXPECT_EQ(point("march")->shiftBack, TemporalUnit::year);
    EXPECT_EQ(point("march 2024")->strength, Strength::strong);
    EXPECT_EQ(point("march 2024")->length, 2);
    EXPECT_EQ(point("2024")->strength, Strength::yearOnly);
    // shiftBack is the step by which a guessed start moves when it falls after the end of its
    // range: a week for weekdays, a year for months without a year.
    EXPECT_EQ(point("friday")->shiftBack, TemporalUnit::week);
    EXPECT_EQ(point("15th of march 2024")->length, 4);
    // Without an end of its own, "today" needs the present time when a range has to stop there:
    // "from yesterday till today" ends at 10:30.
    EXPECT_EQ(point("today")->end, std::nullopt);
    EXPECT_FALSE(point("\"today\""));
}

TEST(DateQueryTest, ProcessLocaleDoesNotChangeTheReading)
{
    // A German default locale and, where installed, German C number rules:
    // the query still reads "1.5tb" with a dot and formats its chip the same.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Called with a null pointer, setlocale only reports the current setting. The text is copied
    // because a later setlocale call may overwrite it.
    const std::string numericBefore = std::setlocale(LC_NUMERIC, nullptr);
    // Where this locale is not installed the call returns null and changes nothing; the Qt default
    // is still German then, so the test keeps part of its worth.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    const ParseSetup setup;
    const auto q = setup.parse("1.5tb about 1gb 3/4 march photos");
    // Both settings belong to the whole process. They are put back before the first ASSERT, which
    // could otherwise leave the test early and pass German rules on to later tests.
    std::setlocale(LC_NUMERIC, numericBefore.c_str());
    QLocale::setDefault(before);

    ASSERT_GE(q.filters.size(), 4u);
    EXPECT_EQ(q.filters[0].value, Value::minimumSize(1'500'000'000'000));
    EXPECT_EQ(q.filters[0].value.title(), "> 1.5 TB");
    // "about" opens a band of a tenth on either side: 1 GB becomes 900 MB to 1.1 GB, in decimal
    // units.
    EXPECT_EQ(q.filters[1].value, Value::sizeRange(900'000'000, 1'100'000'000));
    EXPECT_EQ(q.filters[1].value.title(), "900 MB to 1.1 GB");
    // The setup's locale decides the order of day and month. Had the German default been used,
    // "3/4" would have been 3 April.
    EXPECT_EQ(q.filters[2].value.dateSpan().title, "Mar 4");
    EXPECT_EQ(q.filters[3].value.dateSpan().title, "March 2024");
}

}  // namespace
}  // namespace brackwyn
