/*
 * Supplies the query tests with inputs and with printed output. ParseSetup turns its zone,
 * wall-clock fields and locale into the arguments of parseSearchQuery at each call, so a changed
 * field takes effect at the next parse. GoogleTest finds the PrintTo overloads by
 * argument-dependent lookup, which is why they stand in the namespace of the types they print.
 */
#pragma once

// Shared helpers of the query-language tests: readable failure output and a
// fixed moment to parse at.

#include "search/FinderSearchQuery.h"
#include "search/QueryParser.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <ostream>
#include <string>
#include <vector>

namespace brackwyn {

inline void PrintTo(const FinderSearchQuery::Filter& filter, std::ostream* os)
{
    *os << filter.id();
}

inline void PrintTo(const FinderSearchQuery& query, std::ostream* os)
{
    *os << "{terms:[";
    for (const auto& t : query.terms) *os << '"' << t << "\" ";
    *os << "] alternatives:[";
    for (const auto& g : query.alternatives) {
        *os << "(";
        for (const auto& w : g) *os << '"' << w << "\" ";
        *os << ")";
    }
    *os << "] filters:[";
    for (const auto& f : query.filters) *os << f.id() << " ; ";
    *os << "]}";
}

inline void PrintTo(const DateSpan& span, std::ostream* os)
{
    *os << FinderSearchQuery::Filter::Value::modified(span).description();
}

inline SearchDate instant(const QDateTime& dt)
{
    return SearchDate(std::chrono::milliseconds(dt.toMSecsSinceEpoch()));
}

// Wall-clock time in a zone.
inline SearchDate localTime(const QTimeZone& zone, int y, int m, int d, int h = 0, int mi = 0)
{
    // The offset valid on that day applies: 10:30 in New York on 13 March 2024 is 14:30 UTC,
    // whereas 3 March is still five hours behind.
    return instant(QDateTime(QDate(y, m, d), QTime(h, mi), zone));
}

struct ParseSetup {
    QTimeZone zone = QTimeZone("America/New_York");
    // A value of 1 starts the week on Sunday.
    int firstWeekday = 1;
    QLocale locale = QLocale(QLocale::English, QLocale::UnitedStates);
    // Wednesday 13 March 2024, 10:30 in the zone.
    int y = 2024, m = 3, d = 13, h = 10, mi = 30;

    SearchCalendar calendar() const
    {
        SearchCalendar c;
        c.timeZone = zone;
        c.firstWeekday = firstWeekday;
        return c;
    }
    SearchDate now() const { return localTime(zone, y, m, d, h, mi); }
    FinderSearchQuery parse(std::string_view text) const
    {
        return parseSearchQuery(text, now(), calendar(), locale);
    }
};

using Value = FinderSearchQuery::Filter::Value;
using Filter = FinderSearchQuery::Filter;

inline Filter filter(Value value, std::vector<std::string> source)
{
    return Filter{std::move(value), std::move(source)};
}

}  // namespace brackwyn
