#pragma once

// The calendar of a query parse: a time zone and the first day of the week,
// with the date arithmetic the date words need. Weekdays are numbered 1
// (Sunday) to 7 (Saturday), whatever the first day of the week.

#include "search/FinderSearchQuery.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <optional>
#include <utility>

namespace brackwyn {

enum class TemporalUnit { minute, hour, day, week, month, year };

struct SearchCalendar {
    QTimeZone timeZone = QTimeZone::utc();
    int firstWeekday = 1;  // 1 Sunday … 7 Saturday

    // The person's calendar: the system time zone and the first weekday of
    // the given locale.
    static SearchCalendar current(const QLocale& locale);

    // The calendar day that holds an instant.
    QDate dateOf(SearchDate instant) const;
    // The first instant of a day (later than midnight where the day begins
    // inside a clock change); nothing for a day the time zone cannot place.
    std::optional<SearchDate> startOfDay(QDate date) const;
    // The date n units away from an instant, keeping the wall-clock time for
    // days and longer units (a month end is clamped); nothing when it cannot
    // be computed.
    std::optional<SearchDate> adding(SearchDate instant, TemporalUnit unit, int count) const;
    // The interval [start, end) of the day, week, month or year containing
    // an instant; nothing for minutes and hours.
    std::optional<std::pair<SearchDate, SearchDate>> interval(TemporalUnit unit, SearchDate instant) const;
    // The first day of the week holding `date`.
    QDate startOfWeek(QDate date) const;
    // 1 (Sunday) … 7 (Saturday).
    static int weekday(QDate date);
};

}  // namespace brackwyn
