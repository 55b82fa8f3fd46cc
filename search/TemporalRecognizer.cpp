/*
 * Reads date words at one position of the parsed query and turns them into a single filter on the
 * modification date. The entry point, recognizeTemporalFilter, skips an optional date verb,
 * handles the words that frame a date ("between", "since", "older than") and otherwise takes a
 * bare date. The dates come from parsePoint, which gives a start, an optional end, a title and the
 * number of words it used. Callers add that length to their own index to find the next word, so a
 * wrong length shifts the rest of the match. An empty result means the words at that position are
 * not accepted as a date.
 */
#include "search/TemporalRecognizer.h"

#include "platform/NumberText.h"
#include "search/QueryVocabulary.h"

#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace brackwyn::TemporalRecognizer {

using Value = FinderSearchQuery::Filter::Value;

namespace {

// A leading verb does not change which date is filtered: "created yesterday" and "edited
// yesterday" give the same modified filter. It only tells recognizeTemporalFilter that a date is
// meant, which lets weak dates and bare years through.
const std::unordered_set<std::string_view>& dateVerbs()
{
    static const std::unordered_set<std::string_view> table{
        "modified", "created", "downloaded", "edited", "changed", "updated",
        "added",    "saved",   "made",       "taken",  "shot",    "recorded",
    };
    return table;
}

// "a" and "an" count as one, so that "a week ago" reads like "1 week ago". A number word that is
// not listed here has no value, because parseCountAndUnit otherwise accepts digits only.
const std::unordered_map<std::string_view, int>& numberWords()
{
    static const std::unordered_map<std::string_view, int> table{
        {"a", 1},      {"an", 1},     {"one", 1},     {"two", 2},      {"three", 3},     {"four", 4},
        {"five", 5},   {"six", 6},    {"seven", 7},   {"eight", 8},    {"nine", 9},      {"ten", 10},
        {"eleven", 11}, {"twelve", 12}, {"fourteen", 14}, {"thirty", 30}, {"ninety", 90},
    };
    return table;
}

bool isRangeWordAfterFrom(std::string_view w)
{
    return w == "to" || w == "until" || w == "till" || w == "through" || w == "-" || w == "..";
}

// Unlike the list used after "from", this one has no "till", so a bare date followed by "till"
// ends the match at that date.
bool isRangeWordAfterPoint(std::string_view w)
{
    return w == "to" || w == "until" || w == "through" || w == "-" || w == "..";
}

// Weekdays are numbered from 1 for Sunday to 7 for Saturday. Numbers outside are clamped to keep
// the array access in bounds: 0 gives Sunday and 9 gives Saturday.
std::string weekdayTitle(int weekday)
{
    static const std::array<const char*, 7> titles{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};
    int index = weekday - 1;
    if (index < 0) index = 0;
    if (index > 6) index = 6;
    return titles[static_cast<std::size_t>(index)];
}

std::string singularName(TemporalUnit unit)
{
    return unitTitle(1, unit);
}

// The span of the calendar day `date`.
std::optional<std::pair<SearchDate, SearchDate>> daySpan(const SearchCalendar& calendar, QDate date)
{
    // The end is the start of the following day and not 24 hours later, so a day of 23 or 25 hours
    // around a clock change is still covered exactly.
    const auto start = calendar.startOfDay(date);
    const auto end = calendar.startOfDay(date.addDays(1));
    if (!start || !end) return std::nullopt;
    return std::pair{*start, *end};
}

// Walks back day by day from firstStep days ago. Seven days in a row hold each weekday once, so a
// valid number is found. On a Wednesday, Friday is found at step 5. With firstStep 0 today itself
// can match; with 1, the same weekday as today is found at step 7, a week back. The point is
// marked to move back by a week if a range needs it.
std::optional<Point> weekdayPoint(const ParseContext& context, int weekday, int firstStep, const std::string& title,
                                  Strength strength, int length)
{
    const QDate today = context.calendar.dateOf(context.now);
    if (!today.isValid()) return std::nullopt;
    for (int step = firstStep; step < firstStep + 7; ++step) {
        const QDate day = today.addDays(-step);
        if (SearchCalendar::weekday(day) != weekday) continue;
        const auto span = daySpan(context.calendar, day);
        if (!span) return std::nullopt;
        return Point{span->first, span->second, title, strength, length, TemporalUnit::week};
    }
    return std::nullopt;
}

std::string countTitle(int count, TemporalUnit unit)
{
    return std::to_string(count) + " " + unitTitle(count, unit);
}

DateSpan singleSpan(const Point& point)
{
    return DateSpan{point.start, point.end, point.title};
}

// The second point fixes the end, or now if it is open, and only the first point is ever moved. On
// a Wednesday, "monday to friday" finds Monday 2 days ago and Friday 5 days ago, ending 4 days
// ago. Monday starts after that end, so it moves back to 9 days ago and the range runs forward
// again.
DateSpan joinedSpan(const ParseContext& context, const Point& first, const Point& second)
{
    const SearchDate end = second.end.value_or(context.now);
    SearchDate start = first.start;
    if (first.start >= end && first.shiftBack) {
        // Guessed weeks and years start on a day; move the day back so that a
        // day beginning late in a clock change still starts at its own start.
        const QDate day = context.calendar.dateOf(first.start);
        // Stays invalid unless the unit is a week or a year, and that is what sends other units to
        // the calendar arithmetic below. If neither way gives a date, the start is left unmoved.
        QDate earlier;
        if (*first.shiftBack == TemporalUnit::week) earlier = day.addDays(-7);
        else if (*first.shiftBack == TemporalUnit::year) earlier = day.addYears(-1);
        if (earlier.isValid()) {
            if (const auto moved = context.calendar.startOfDay(earlier)) start = *moved;
        } else if (const auto moved = context.calendar.adding(first.start, *first.shiftBack, -1)) {
            start = *moved;
        }
    }
    return DateSpan{start, end, first.title + " to " + second.title};
}

RecognizerResult spanMatch(int index, int endIndex, DateSpan span)
{
    // The first value is the number of words covered, counted from index and not from the date
    // itself, so a leading verb is included.
    return RecognizerMatch{endIndex - index, {Value::modified(std::move(span))}, {}};
}

}  // namespace

std::optional<TemporalUnit> unitForWord(std::string_view word)
{
    static const std::unordered_map<std::string_view, TemporalUnit> table{
        {"minute", TemporalUnit::minute}, {"minutes", TemporalUnit::minute}, {"min", TemporalUnit::minute},
        {"mins", TemporalUnit::minute},   {"hour", TemporalUnit::hour},      {"hours", TemporalUnit::hour},
        {"hr", TemporalUnit::hour},       {"hrs", TemporalUnit::hour},       {"day", TemporalUnit::day},
        {"days", TemporalUnit::day},      {"week", TemporalUnit::week},      {"weeks", TemporalUnit::week},
        {"wk", TemporalUnit::week},       {"wks", TemporalUnit::week},       {"month", TemporalUnit::month},
        {"months", TemporalUnit::month},  {"year", TemporalUnit::year},      {"years", TemporalUnit::year},
        {"yr", TemporalUnit::year},       {"yrs", TemporalUnit::year},
    };
    const auto found = table.find(word);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

// Used after "this", "last" and "past", where the unit names one period. Plurals, short forms,
// minutes and hours are left out, so "last weeks" is not read as "last week".
std::optional<TemporalUnit> singularUnitForWord(std::string_view word)
{
    if (word == "day") return TemporalUnit::day;
    if (word == "week") return TemporalUnit::week;
    if (word == "month") return TemporalUnit::month;
    if (word == "year") return TemporalUnit::year;
    return std::nullopt;
}

// The numbers must match those of SearchCalendar::weekday, since the two are compared directly,
// and the order of weekdayTitle.
std::optional<int> weekdayNumber(std::string_view word)
{
    static const std::unordered_map<std::string_view, int> table{
        {"sunday", 1},   {"sun", 1},  {"monday", 2},   {"mon", 2},   {"tuesday", 3}, {"tue", 3},
        {"tues", 3},     {"wednesday", 4}, {"wed", 4}, {"thursday", 5}, {"thu", 5},  {"thur", 5},
        {"thurs", 5},    {"friday", 6}, {"fri", 6},    {"saturday", 7}, {"sat", 7},
    };
    const auto found = table.find(word);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

std::string unitTitle(int count, TemporalUnit unit)
{
    std::string name;
    switch (unit) {
    case TemporalUnit::minute: name = "minute"; break;
    case TemporalUnit::hour: name = "hour"; break;
    case TemporalUnit::day: name = "day"; break;
    case TemporalUnit::week: name = "week"; break;
    case TemporalUnit::month: name = "month"; break;
    case TemporalUnit::year: name = "year"; break;
    }
    if (count != 1) name += "s";
    return name;
}

// Reads exactly two words, and callers rely on this when they add fixed lengths. The range is
// checked while the count is still 64 bits wide, so the cast to int cannot cut it: "0 days" and
// "10000 days" are both refused.
std::optional<CountAndUnit> parseCountAndUnit(const ParseContext& context, int index)
{
    const auto w = context.word(index);
    if (!w) return std::nullopt;
    std::optional<long long> count;
    if (const auto found = numberWords().find(*w); found != numberWords().end()) count = found->second;
    else if (const auto parsed = platform::NumberText::parseInt64(*w)) count = *parsed;
    if (!count || *count < 1 || *count > 9999) return std::nullopt;
    const auto unitWord = context.word(index + 1);
    if (!unitWord) return std::nullopt;
    const auto unit = unitForWord(*unitWord);
    if (!unit) return std::nullopt;
    return CountAndUnit{static_cast<int>(*count), *unit};
}

// Tries the forms from the most specific opening word to the most general. Once "this" or "last"
// has matched, a failure returns nothing instead of trying the later forms.
std::optional<Point> parsePoint(const ParseContext& context, int index)
{
    const auto w = context.word(index);
    if (!w) return std::nullopt;
    const SearchCalendar& calendar = context.calendar;
    const SearchDate now = context.now;

    if (*w == "today" || *w == "yesterday") {
        const QDate today = calendar.dateOf(now);
        const auto startOfToday = calendar.startOfDay(today);
        if (!startOfToday) return std::nullopt;
        // Today has no end, so it runs up to now, while yesterday is closed by the start of today.
        if (*w == "today") return Point{*startOfToday, std::nullopt, "Today", Strength::strong, 1, std::nullopt};
        const SearchDate start = calendar.startOfDay(today.addDays(-1)).value_or(*startOfToday);
        return Point{start, *startOfToday, "Yesterday", Strength::strong, 1, std::nullopt};
    }
    if (*w == "this" || *w == "current") {
        const auto next = context.word(index + 1);
        if (!next) return std::nullopt;
        if (const auto unit = singularUnitForWord(*next)) {
            const auto span = calendar.interval(*unit, now);
            if (!span) return std::nullopt;
            return Point{span->first, std::nullopt, "This " + singularName(*unit), Strength::strong, 2, std::nullopt};
        }
        if (const auto weekday = weekdayNumber(*next)) {
            const QDate today = calendar.dateOf(now);
            if (!today.isValid()) return std::nullopt;
            // Searches the current calendar week from its first day, which the calendar decides,
            // so the weekday's offset cannot be computed from its number alone. The day found may
            // lie ahead: on a Wednesday, "this friday" is two days from now.
            const QDate first = calendar.startOfWeek(today);
            for (int step = 0; step < 7; ++step) {
                const QDate day = first.addDays(step);
                if (SearchCalendar::weekday(day) != *weekday) continue;
                const auto span = daySpan(calendar, day);
                if (!span) return std::nullopt;
                return Point{span->first, span->second, "This " + weekdayTitle(*weekday), Strength::strong, 2,
                             std::nullopt};
            }
        }
        return std::nullopt;
    }
    if (*w == "last" || *w == "previous" || *w == "prev" || *w == "past") {
        const bool past = *w == "past";
        const auto next = context.word(index + 1);
        if (const auto unit = next ? singularUnitForWord(*next) : std::nullopt) {
            // "past" counts back from now, the other words take the whole previous calendar unit.
            // On 15 May, "past month" runs from 15 April up to now, whereas "last month" covers
            // April from start to end.
            if (past) {
                const SearchDate start = calendar.adding(now, *unit, -1).value_or(now);
                return Point{start, std::nullopt, "Past " + singularName(*unit), Strength::strong, 2, std::nullopt};
            }
            const auto earlier = calendar.adding(now, *unit, -1);
            const auto span = earlier ? calendar.interval(*unit, *earlier) : std::nullopt;
            if (!span) return std::nullopt;
            return Point{span->first, span->second, "Last " + singularName(*unit), Strength::strong, 2,
                         std::nullopt};
        }
        // With a count, all four words mean a period running up to now: "last 3 weeks" starts
        // three weeks before this moment and is not aligned to calendar weeks.
        if (const auto counted = parseCountAndUnit(context, index + 1)) {
            const SearchDate start = calendar.adding(now, counted->unit, -counted->count).value_or(now);
            return Point{start, std::nullopt, "Past " + countTitle(counted->count, counted->unit), Strength::strong,
                         3, std::nullopt};
        }
        // Starting at step 1 keeps today out, so "last friday" typed on a Friday is the one a week
        // ago. "past friday" is not accepted.
        if (!past && next) {
            if (const auto weekday = weekdayNumber(*next))
                return weekdayPoint(context, *weekday, 1, "Last " + weekdayTitle(*weekday), Strength::strong, 2);
        }
        return std::nullopt;
    }
    // Without "ago" a count and unit are no date by themselves, and the later forms are tried.
    if (const auto counted = parseCountAndUnit(context, index); counted && context.isWord(index + 2, "ago")) {
        const auto moment = calendar.adding(now, counted->unit, -counted->count);
        if (!moment) return std::nullopt;
        std::optional<std::pair<SearchDate, SearchDate>> span;
        // Minutes and hours give one unit starting at the moment itself: at 15:20, "3 hours ago"
        // is 12:20 to 13:20. Longer units give the whole calendar unit around the moment, so "2
        // weeks ago" is a full week.
        if (counted->unit == TemporalUnit::minute || counted->unit == TemporalUnit::hour) {
            const auto end = calendar.adding(*moment, counted->unit, 1);
            if (end) span = std::pair{*moment, *end};
        } else {
            span = calendar.interval(counted->unit, *moment);
        }
        if (!span) return std::nullopt;
        return Point{span->first, span->second, countTitle(counted->count, counted->unit) + " ago",
                     Strength::strong, 3, std::nullopt};
    }
    // Step 0 lets a bare weekday mean today. It is weak because it needs a verb, a framing word or
    // a neighbouring subject word before it becomes a filter.
    if (const auto weekday = weekdayNumber(*w))
        return weekdayPoint(context, *weekday, 0, weekdayTitle(*weekday), Strength::weak, 1);
    if (auto numeric = parseNumericDate(*w, context)) return numeric;
    return parseMonthNameDate(context, index);
}

RecognizerResult recognizeTemporalFilter(const ParseContext& context, int index)
{
    const auto first = context.word(index);
    if (!first) return std::nullopt;
    // From here on, s is where the date expression starts, and s > index means that a date verb
    // was typed. Matches are still measured from index.
    const int s = dateVerbs().contains(*first) ? index + 1 : index;
    const auto w = context.word(s);
    if (!w) return std::nullopt;
    const SearchCalendar& calendar = context.calendar;
    const SearchDate now = context.now;

    // Both dates are required, and their strength is not checked because "between" already shows
    // that dates are meant. For "between 2021 and 2023" at index 0, "and" is expected at 2 and the
    // match ends at 4.
    if (*w == "between") {
        const auto p1 = parsePoint(context, s + 1);
        if (!p1) return std::nullopt;
        const int andIndex = s + 1 + p1->length;
        if (!context.isWord(andIndex, "and")) return std::nullopt;
        const auto p2 = parsePoint(context, andIndex + 1);
        if (!p2) return std::nullopt;
        return spanMatch(index, andIndex + 1 + p2->length, joinedSpan(context, *p1, *p2));
    }
    if (*w == "from") {
        const auto p1 = parsePoint(context, s + 1);
        if (!p1) return std::nullopt;
        const int n = s + 1 + p1->length;
        const auto joiner = context.word(n);
        // If no date follows the joining word, the match falls back to the first date and leaves
        // the joining word uncovered.
        if (joiner && isRangeWordAfterFrom(*joiner)) {
            if (const auto p2 = parsePoint(context, n + 1))
                return spanMatch(index, n + 1 + p2->length, joinedSpan(context, *p1, *p2));
        }
        return spanMatch(index, n, singleSpan(*p1));
    }
    if (*w == "since" || *w == "after" || *w == "before" || *w == "until") {
        const auto p = parsePoint(context, s + 1);
        if (!p) return std::nullopt;
        const int end = s + 1 + p->length;
        // "since last week" begins where that week begins, "after last week" where it ends. A
        // point without an end, such as today, makes "after" begin at now. "before" closes the
        // span at the start of the point, so the point itself stays outside.
        if (*w == "since") return spanMatch(index, end, DateSpan{p->start, std::nullopt, "Since " + p->title});
        if (*w == "after")
            return spanMatch(index, end, DateSpan{p->end.value_or(now), std::nullopt, "After " + p->title});
        return spanMatch(index, end, DateSpan{std::nullopt, p->start, "Before " + p->title});
    }
    if (*w == "in" || *w == "on" || *w == "during" || *w == "within") {
        int j = s + 1;
        if (context.isWord(j, "the")) j = s + 2;
        if (context.isWord(j, "last") || context.isWord(j, "past")) ++j;
        const bool within = *w == "within";
        // A count means a past period only after "the", "last", "past" or "within". For "in the
        // last 3 days" at 0, j becomes 3 and the match ends at 5. A plain "in 3 days" is not
        // turned into the past 3 days.
        if (j > s + 1 || within) {
            if (const auto counted = parseCountAndUnit(context, j)) {
                const SearchDate start = calendar.adding(now, counted->unit, -counted->count).value_or(now);
                return spanMatch(index, j + 2,
                                 DateSpan{start, std::nullopt, "Past " + countTitle(counted->count, counted->unit)});
            }
        }
        // After these words a unit without a count means one unit back from now, so "in the last
        // week" is the past seven days and not the previous calendar week.
        if (j > s + 1) {
            const auto unitWord = context.word(j);
            if (const auto unit = unitWord ? unitForWord(*unitWord) : std::nullopt) {
                const SearchDate start = calendar.adding(now, *unit, -1).value_or(now);
                return spanMatch(index, j + 1, DateSpan{start, std::nullopt, "Past " + singularName(*unit)});
            }
        }
        if (within) return std::nullopt;
        // Starts again at s + 1 and not at j, because "last" may belong to the date, as in "on
        // last friday".
        const auto p = parsePoint(context, s + 1);
        if (!p) return std::nullopt;
        return spanMatch(index, s + 1 + p->length, singleSpan(*p));
    }
    if (*w == "older" || *w == "newer" || *w == "younger") {
        if (!context.isWord(s + 1, "than")) return std::nullopt;
        const auto counted = parseCountAndUnit(context, s + 2);
        if (!counted) return std::nullopt;
        const auto moment = calendar.adding(now, counted->unit, -counted->count);
        if (!moment) return std::nullopt;
        const std::string amount = countTitle(counted->count, counted->unit);
        // The four words are the comparison, "than", the count and the unit. "older" leaves the
        // start open and "newer" leaves the end open, both at the same moment.
        if (*w == "older") return spanMatch(index, s + 4, DateSpan{std::nullopt, *moment, "Older than " + amount});
        return spanMatch(index, s + 4, DateSpan{*moment, std::nullopt, "Newer than " + amount});
    }
    if (*w == "old" || *w == "stale") {
        // These words stand alone, so a verb in front of them refuses the match.
        if (s != index) return std::nullopt;
        const auto yearAgo = calendar.adding(now, TemporalUnit::year, -1);
        if (!yearAgo) return std::nullopt;
        return spanMatch(index, index + 1, DateSpan{std::nullopt, *yearAgo, "Older than a year"});
    }

    const auto p = parsePoint(context, s);
    if (!p) return std::nullopt;
    const int n = s + p->length;
    // The framed forms have returned by now, so a bare date must show by its strength that it is
    // meant as one.
    switch (p->strength) {
    case Strength::yearOnly:
        // A bare year may be just a number in a name, so it needs a verb, as in "modified 2021".
        if (s > index) return spanMatch(index, n, singleSpan(*p));
        return std::nullopt;
    case Strength::weak:
        // The subject word may stand on either side, just before the date or just after it, as in
        // "screenshots friday".
        if (s > index || isSubjectWord(context, index - 1) || isSubjectWord(context, n))
            return spanMatch(index, n, singleSpan(*p));
        return std::nullopt;
    case Strength::strong: {
        const auto joiner = context.word(n);
        if (joiner && isRangeWordAfterPoint(*joiner)) {
            // Without "from" or "between", the second date must be strong as well. Otherwise only
            // the first one is taken and the joining word is left over.
            if (const auto p2 = parsePoint(context, n + 1); p2 && p2->strength == Strength::strong)
                return spanMatch(index, n + 1 + p2->length, joinedSpan(context, *p, *p2));
        }
        return spanMatch(index, n, singleSpan(*p));
    }
    }
    return std::nullopt;
}

}  // namespace brackwyn::TemporalRecognizer
