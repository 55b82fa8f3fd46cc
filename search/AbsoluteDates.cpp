// Numeric and month-name dates of the query language, read into points for
// the date recogniser.

#include "search/TemporalRecognizer.h"

#include "platform/NumberText.h"
#include "search/QueryText.h"

#include <QString>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace brackwyn::TemporalRecognizer {
namespace {

// Years far outside any file's dates still parse, but the calendar cannot
// place them; they read as no date.
constexpr long long maxYearMagnitude = 100'000;

// The date of year/month/day where a day past the month's end runs on into
// the next month (30 February is 1 or 2 March), so callers can tell a day
// that does not exist by comparing the day they get back.
QDate lenientDate(long long year, int month, int day)
{
    // The range check stands before the cast to int, which a year of many typed digits would not
    // survive. The null QDate it returns is what the callers catch with isValid().
    if (year > maxYearMagnitude || year < -maxYearMagnitude) return {};
    const QDate first(static_cast<int>(year), month, 1);
    if (!first.isValid()) return {};
    return first.addDays(day - 1);
}

// The pair runs from the start of `first` to the start of `next`, so `next` must be the day after
// the last one covered: for 5 March pass 5 and 6 March. If the calendar cannot give either start,
// there is no span.
std::optional<std::pair<SearchDate, SearchDate>> spanOf(const SearchCalendar& calendar, QDate first, QDate next)
{
    const auto start = calendar.startOfDay(first);
    const auto end = calendar.startOfDay(next);
    if (!start || !end) return std::nullopt;
    return std::pair{*start, *end};
}

std::string monthAndYearTitle(const ParseContext& context, QDate date)
{
    return context.locale.toString(date, QStringLiteral("MMMM yyyy")).toStdString();
}

// The year appears in the title when it differs from the current year in the context's calendar.
// With now in 2024, 5 March 2024 reads "5 Mar" or "Mar 5" by the locale's order, and 5 March 2023
// reads "5 Mar 2023" or "Mar 5, 2023".
std::string dayTitle(const ParseContext& context, QDate date)
{
    const bool showYear = date.year() != context.calendar.dateOf(context.now).year();
    const bool dayFirst = isDayBeforeMonth(context.locale);
    QString format;
    if (dayFirst) format = showYear ? QStringLiteral("d MMM yyyy") : QStringLiteral("d MMM");
    else format = showYear ? QStringLiteral("MMM d, yyyy") : QStringLiteral("MMM d");
    return context.locale.toString(date, format).toStdString();
}

// A day point for month/day/year, or nothing when that day does not exist.
std::optional<Point> dayPoint(const ParseContext& context, long long year, int month, int day, int length,
                              bool yearTyped)
{
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    const QDate date = lenientDate(year, month, day);
    // lenientDate turns 31 April into 1 May, so day() gives 1 instead of 31 and the date is
    // refused here.
    if (!date.isValid() || date.day() != day) return std::nullopt;
    const auto span = spanOf(context.calendar, date, date.addDays(1));
    if (!span) return std::nullopt;
    // A year that was worked out instead of typed is marked with TemporalUnit::year, in the place
    // monthPoint calls shiftBack; a typed year carries no unit.
    return Point{span->first, span->second, dayTitle(context, date), Strength::strong, length,
                 yearTyped ? std::nullopt : std::optional<TemporalUnit>(TemporalUnit::year)};
}

// The span ends at the first day of the following month, and addMonths carries December over into
// January of the next year.
std::optional<Point> monthPoint(const ParseContext& context, long long year, int month, Strength strength,
                                int length, std::optional<TemporalUnit> shiftBack)
{
    if (month < 1 || month > 12) return std::nullopt;
    const QDate first = lenientDate(year, month, 1);
    if (!first.isValid()) return std::nullopt;
    const auto span = spanOf(context.calendar, first, first.addMonths(1));
    if (!span) return std::nullopt;
    return Point{span->first, span->second, monthAndYearTitle(context, first), strength, length, shiftBack};
}

bool isSeparator(char c)
{
    return c == '-' || c == '/' || c == '.';
}

// Empty text is not digits. parseNumericDate relies on that to refuse doubled, leading or trailing
// separators, which leave an empty part when it splits.
bool isAsciiDigits(std::string_view text)
{
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// Reads "5", "05" or "5th" as a day from 1 to 31. The suffix is not matched against the number, so
// "2th" also gives 2. At most two characters may remain once the suffix is off, which keeps
// four-digit years from being taken for days.
std::optional<int> dayOfMonth(std::string_view word)
{
    std::string_view rest = word;
    for (std::string_view suffix : {"st", "nd", "rd", "th"}) {
        // Three characters are the least that leave something in front of the suffix; a bare "th"
        // keeps its letters and then fails to parse.
        if (QueryText::endsWith(word, suffix) && QueryText::graphemeCount(word) >= 3) {
            rest = word.substr(0, word.size() - 2);
            break;
        }
    }
    const std::size_t length = QueryText::graphemeCount(rest);
    if (length < 1 || length > 2) return std::nullopt;
    const auto value = platform::NumberText::parseInt64(rest);
    if (!value || *value < 1 || *value > 31) return std::nullopt;
    return static_cast<int>(*value);
}

// Looks the word up exactly as given, so it has to arrive in lower case. Dots at either end are
// dropped first, which lets "sept." find 9.
std::optional<int> monthNumber(std::string_view word)
{
    while (!word.empty() && word.front() == '.') word.remove_prefix(1);
    while (!word.empty() && word.back() == '.') word.remove_suffix(1);
    static const std::unordered_map<std::string_view, int> table{
        {"jan", 1},  {"january", 1}, {"feb", 2},  {"february", 2}, {"mar", 3},  {"march", 3},
        {"apr", 4},  {"april", 4},   {"may", 5},  {"jun", 6},      {"june", 6}, {"jul", 7},
        {"july", 7}, {"aug", 8},     {"august", 8}, {"sep", 9},    {"sept", 9}, {"september", 9},
        {"oct", 10}, {"october", 10}, {"nov", 11}, {"november", 11}, {"dec", 12}, {"december", 12},
    };
    const auto found = table.find(word);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

// The limits 1970 and 2100 are both included, and parseNumericDate holds its year-first form to
// the same range.
std::optional<int> fourDigitYear(std::string_view word)
{
    if (QueryText::graphemeCount(word) != 4) return std::nullopt;
    const auto value = platform::NumberText::parseInt64(word);
    if (!value || *value < 1970 || *value > 2100) return std::nullopt;
    return static_cast<int>(*value);
}

// Picks the year that puts the day at or before now. With now on 10 March 2024, 5 March gives 2024
// and 20 March gives 2023; today itself stays in this year because its start is not later than
// now.
int yearForMonthDay(const ParseContext& context, int month, int day)
{
    const int year = context.calendar.dateOf(context.now).year();
    const QDate date = lenientDate(year, month, day);
    const auto start = context.calendar.startOfDay(date);
    if (start && *start > context.now) return year - 1;
    return year;
}

// The answer is cached per language, script and territory. The mutex guards the shared map; two
// threads that both miss work out the format separately and then store their result under the same
// key.
bool isDayBeforeMonth(const QLocale& locale)
{
    static std::mutex lock;
    static std::unordered_map<std::string, bool> cache;
    const std::string key = (QLocale::languageToCode(locale.language()) + u'_'
                             + QLocale::scriptToCode(locale.script()) + u'_'
                             + QLocale::territoryToCode(locale.territory()))
                                .toStdString();
    {
        std::lock_guard guard(lock);
        if (const auto found = cache.find(key); found != cache.end()) return found->second;
    }
    // The locale's numeric date format decides the order (en_US "M/d/yy",
    // en_GB "dd/MM/yyyy"); it is computed outside the lock.
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (format.isEmpty()) format = QStringLiteral("M/d/y");
    const qsizetype d = format.indexOf(u'd');
    const qsizetype m = format.indexOf(u'M');
    // A format that lacks a numeric day or month letter counts as month first, as does the
    // fallback format above.
    const bool dayFirst = d >= 0 && m >= 0 && d < m;
    std::lock_guard guard(lock);
    cache[key] = dayFirst;
    return dayFirst;
}

// Accepts year-month, year-month-day, and day and month in the locale's order with an optional
// year at the end. The whole word must consist of digit groups and separators, and a result has
// length 1 because it uses one word.
std::optional<Point> parseNumericDate(std::string_view text, const ParseContext& context)
{
    const auto characters = QueryText::graphemes(text.substr(0, 8));
    if (characters.empty() || !QueryText::isNumber(characters.front())) return std::nullopt;
    bool hasDash = false;
    bool hasDot = false;
    bool hasSeparator = false;
    for (char c : text) {
        hasDash = hasDash || c == '-';
        hasDot = hasDot || c == '.';
        hasSeparator = hasSeparator || isSeparator(c);
    }
    if (!hasSeparator) return std::nullopt;

    std::vector<std::string_view> parts;
    std::size_t begin = 0;
    // The loop goes one step past the end so that the last part is stored too. The end test comes
    // first in the condition, so text[i] is not read there.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isSeparator(text[i])) {
            parts.push_back(text.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    std::vector<long long> numbers;
    for (std::string_view part : parts) {
        // Number characters of other scripts are numbers too but do not read
        // as integers, so the digits test covers both rules.
        if (!isAsciiDigits(part)) return std::nullopt;
        const auto value = platform::NumberText::parseInt64(part);
        if (!value) return std::nullopt;
        numbers.push_back(*value);
    }

    // Dashes without a dot need a four-digit part in first or third place: "2024-05" and
    // "5-3-2024" go on, while "3-4" and "10-12-24" are refused. Dates with slashes or dots alone
    // skip this test.
    if (hasDash && !hasDot) {
        const bool yearFirst = parts[0].size() == 4;
        const bool yearLast = parts.size() == 3 && parts[2].size() == 4;
        if (!yearFirst && !yearLast) return std::nullopt;
    }

    // Four digits in front settle the order as year, month, day, whatever the locale. "2024-05"
    // becomes the whole month and "2024-05-17" a single day.
    if (parts[0].size() == 4) {
        const long long year = numbers[0];
        if (year < 1970 || year > 2100) return std::nullopt;
        if (parts.size() == 2) {
            if (numbers[1] < 1 || numbers[1] > 12) return std::nullopt;
            return monthPoint(context, year, static_cast<int>(numbers[1]), Strength::strong, 1, std::nullopt);
        }
        if (parts.size() == 3) {
            if (numbers[1] < 1 || numbers[1] > 12 || numbers[2] < 1 || numbers[2] > 31) return std::nullopt;
            return dayPoint(context, year, static_cast<int>(numbers[1]), static_cast<int>(numbers[2]), 1, true);
        }
        return std::nullopt;
    }

    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
    long long day = numbers[0];
    long long month = numbers[1];
    if (!isDayBeforeMonth(context.locale)) std::swap(day, month);
    // Undoes the locale's order when it cannot fit. "25/3" in a month-first locale has just become
    // day 3, month 25, and this swap makes it 25 March again. "3/4" fits as it is and keeps the
    // locale's reading; "13/14" fits neither way and is refused below.
    if (month > 12 && day <= 12) std::swap(day, month);
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    if (parts.size() == 3) {
        long long year = numbers[2];
        // Years below 100 belong to this century: 24 becomes 2024 and 99 becomes 2099. Larger
        // numbers stay as typed.
        if (year < 100) year += 2000;
        return dayPoint(context, year, static_cast<int>(month), static_cast<int>(day), 1, true);
    }
    const int year = yearForMonthDay(context, static_cast<int>(month), static_cast<int>(day));
    return dayPoint(context, year, static_cast<int>(month), static_cast<int>(day), 1, false);
}

// Tries the word at `index` as a day, then as a month, then as a lone year. The length in the
// returned point counts the words used, from `index` on.
std::optional<Point> parseMonthNameDate(const ParseContext& context, int index)
{
    const auto w = context.word(index);
    if (!w) return std::nullopt;

    auto dayAndMonth = [&](int day, int month, std::optional<int> year, int length) -> std::optional<Point> {
        const long long y = year ? *year : yearForMonthDay(context, month, day);
        return dayPoint(context, y, month, day, length, year.has_value());
    };
    auto yearAt = [&](int k) -> std::optional<int> {
        const auto word = context.word(k);
        return word ? fourDigitYear(*word) : std::nullopt;
    };

    // A word that reads as a day commits to this branch: without a month after it the result is
    // nothing.
    if (const auto day = dayOfMonth(*w)) {
        const int k = context.isWord(index + 1, "of") ? index + 2 : index + 1;
        const auto monthWord = context.word(k);
        const auto month = monthWord ? monthNumber(*monthWord) : std::nullopt;
        if (!month) return std::nullopt;
        const auto year = yearAt(k + 1);
        // For "3 of may 2023" at index 0, k is 2, so the length is 3 words plus 1 for the year.
        // For "3 may", k is 1 and the length is 2.
        return dayAndMonth(*day, *month, year, k + 1 - index + (year ? 1 : 0));
    }
    if (const auto month = monthNumber(*w)) {
        const auto nextWord = context.word(index + 1);
        // The day is tried before the year. In "may 2023" the second word has four characters, so
        // dayOfMonth refuses it and it is left for the year test.
        if (const auto day = nextWord ? dayOfMonth(*nextWord) : std::nullopt) {
            const auto year = yearAt(index + 2);
            return dayAndMonth(*day, *month, year, year ? 3 : 2);
        }
        if (const auto year = yearAt(index + 1))
            return monthPoint(context, *year, *month, Strength::strong, 2, std::nullopt);
        // A month standing alone is a weak point in its latest year that has begun it: in March
        // 2024, "march" means March 2024 and "april" means April 2023.
        return monthPoint(context, yearForMonthDay(context, *month, 1), *month, Strength::weak, 1,
                          TemporalUnit::year);
    }
    // A bare year covers 1 January up to the next 1 January, and its own strength, yearOnly, sets
    // it apart from a date with a month.
    if (const auto year = fourDigitYear(*w)) {
        const QDate first(*year, 1, 1);
        const auto span = spanOf(context.calendar, first, first.addYears(1));
        if (!span) return std::nullopt;
        return Point{span->first, span->second, std::to_string(*year), Strength::yearOnly, 1, std::nullopt};
    }
    return std::nullopt;
}

}  // namespace brackwyn::TemporalRecognizer
