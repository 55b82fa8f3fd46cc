/*
 * Converts between instants and calendar days in one time zone, so that words about dates can
 * become spans of time. The path is clearest in interval: dateOf finds the day holding the
 * instant, the unit selects the first day of the span and the first day after it, and startOfDay
 * turns both back into instants. A step that fails hands on an invalid QDate or an empty optional,
 * which the next step passes along.
 */
#include "search/SearchCalendar.h"

#include <QLocale>

#include <chrono>

namespace brackwyn {
namespace {

std::optional<SearchDate> toSearchDate(const QDateTime& dt)
{
    if (!dt.isValid()) return std::nullopt;
    return SearchDate(std::chrono::milliseconds(dt.toMSecsSinceEpoch()));
}

// QDateTime keeps milliseconds in 64 bits; beyond about ±292 million years
// it gives no valid value, so very distant instants are refused first.
constexpr long long maxSupportedMs = 4'000'000'000'000'000LL;  // about 126 000 years

bool inSupportedRange(SearchDate instant)
{
    const long long ms = instant.time_since_epoch().count();
    return ms > -maxSupportedMs && ms < maxSupportedMs;
}

}  // namespace

SearchCalendar SearchCalendar::current(const QLocale& locale)
{
    SearchCalendar calendar;
    calendar.timeZone = QTimeZone::systemTimeZone();
    // Qt numbers Monday 1 … Sunday 7; the search numbers Sunday 1 … Saturday 7.
    calendar.firstWeekday = static_cast<int>(locale.firstDayOfWeek()) % 7 + 1;
    return calendar;
}

int SearchCalendar::weekday(QDate date)
{
    // Qt's Sunday, 7, becomes 7 % 7 + 1 = 1, and its Saturday, 6, becomes 7.
    return date.dayOfWeek() % 7 + 1;
}

QDate SearchCalendar::dateOf(SearchDate instant) const
{
    if (!inSupportedRange(instant)) return {};
    return QDateTime::fromMSecsSinceEpoch(instant.time_since_epoch().count(), timeZone).date();
}

std::optional<SearchDate> SearchCalendar::startOfDay(QDate date) const
{
    if (!date.isValid()) return std::nullopt;
    return toSearchDate(date.startOfDay(timeZone));
}

std::optional<SearchDate> SearchCalendar::adding(SearchDate instant, TemporalUnit unit, int count) const
{
    if (!inSupportedRange(instant)) return std::nullopt;
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(instant.time_since_epoch().count(), timeZone);
    switch (unit) {
    // The count is widened to 64 bits before multiplying, because a large int times 60 or 3600
    // would overflow.
    case TemporalUnit::minute: return toSearchDate(dt.addSecs(qint64{count} * 60));
    case TemporalUnit::hour: return toSearchDate(dt.addSecs(qint64{count} * 3600));
    case TemporalUnit::day: return toSearchDate(dt.addDays(count));
    case TemporalUnit::week: return toSearchDate(dt.addDays(qint64{count} * 7));
    case TemporalUnit::month: return toSearchDate(dt.addMonths(count));
    case TemporalUnit::year: return toSearchDate(dt.addYears(count));
    }
    return std::nullopt;
}

QDate SearchCalendar::startOfWeek(QDate date) const
{
    // Adding 7 keeps the left side of % from going negative. With weeks starting on Monday (2), a
    // Sunday (1) gives (1 - 2 + 7) % 7 = 6 days back, and a Monday gives 0.
    const int back = (weekday(date) - firstWeekday + 7) % 7;
    return date.addDays(-back);
}

std::optional<std::pair<SearchDate, SearchDate>> SearchCalendar::interval(TemporalUnit unit,
                                                                          SearchDate instant) const
{
    const QDate day = dateOf(instant);
    if (!day.isValid()) return std::nullopt;
    QDate first;
    QDate next;
    switch (unit) {
    case TemporalUnit::minute:
    case TemporalUnit::hour:
        // Only whole days and longer have calendar intervals here.
        return std::nullopt;
    case TemporalUnit::day:
        first = day;
        next = day.addDays(1);
        break;
    case TemporalUnit::week:
        first = startOfWeek(day);
        next = first.addDays(7);
        break;
    case TemporalUnit::month:
        first = QDate(day.year(), day.month(), 1);
        next = first.addMonths(1);
        break;
    case TemporalUnit::year:
        first = QDate(day.year(), 1, 1);
        next = first.addYears(1);
        break;
    }
    const auto start = startOfDay(first);
    // The end is the start of the following span, not the start plus a fixed length, so a day on
    // which the clock goes forward an hour is 23 hours long.
    const auto end = startOfDay(next);
    if (!start || !end) return std::nullopt;
    return std::pair{*start, *end};
}

}  // namespace brackwyn
