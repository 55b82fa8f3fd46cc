#pragma once

// Date expressions of the query language ("last week", "since march",
// "older than 6 months", "between 2021 and 2023", "screenshots friday"):
// one modification-date filter whose span is computed with the parse's
// calendar and "now".

#include "search/QueryParser.h"
#include "search/SearchCalendar.h"

#include <QLocale>

#include <optional>
#include <string>
#include <string_view>

namespace brackwyn {

namespace TemporalRecognizer {

enum class Strength {
    strong,    // stands alone
    weak,      // a bare weekday or a month without a year: needs context
    yearOnly,  // a bare four-digit year: only after a date verb
};

struct Point {
    SearchDate start{};
    std::optional<SearchDate> end;  // absent: runs up to now
    std::string title;
    Strength strength = Strength::strong;
    int length = 1;
    // The unit by which a guessed week or year is moved back once when the
    // point would start at or after the end of a range.
    std::optional<TemporalUnit> shiftBack;

    bool operator==(const Point&) const = default;
};

struct CountAndUnit {
    int count = 1;
    TemporalUnit unit = TemporalUnit::day;
};

RecognizerResult recognizeTemporalFilter(const ParseContext& context, int index);
std::optional<Point> parsePoint(const ParseContext& context, int index);
std::optional<CountAndUnit> parseCountAndUnit(const ParseContext& context, int index);

std::optional<TemporalUnit> unitForWord(std::string_view word);
std::optional<TemporalUnit> singularUnitForWord(std::string_view word);
std::optional<int> weekdayNumber(std::string_view word);
std::string unitTitle(int count, TemporalUnit unit);

// Absolute dates: numeric tokens ("2024-03-15", "3/15", "15.03.24") and month
// names with days and years ("march 2024", "15th of march").
std::optional<Point> parseNumericDate(std::string_view text, const ParseContext& context);
std::optional<Point> parseMonthNameDate(const ParseContext& context, int index);

std::optional<int> dayOfMonth(std::string_view word);
std::optional<int> monthNumber(std::string_view word);
std::optional<int> fourDigitYear(std::string_view word);
// The year of now, or the year before when month/day of this year is still
// ahead, so that a date typed without a year never starts after now.
int yearForMonthDay(const ParseContext& context, int month, int day);
// Whether the locale's numeric dates put the day before the month; cached
// per locale for the life of the process.
bool isDayBeforeMonth(const QLocale& locale);

}  // namespace TemporalRecognizer

}  // namespace brackwyn
