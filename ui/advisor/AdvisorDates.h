#pragma once

// Dates as the assistant panel writes them, in the order of the person's
// locale: its short date format decides whether the day or the month
// comes first, its short time format whether the clock has 12 or 24
// hours. Months are abbreviated; years appear only where a Part asks.

#include "model/Date.h"

#include <QLocale>
#include <QString>

namespace brackwyn::AdvisorDates {

// Abbreviated month, day, hour and minute: "Mar 5, 2:07 PM" or "5 Mar, 14:07".
QString monthDayTime(Date date, const QLocale& locale = QLocale());
// The abbreviated date style: "Mar 5, 2024" or "5 Mar 2024".
QString abbreviatedDate(Date date, const QLocale& locale = QLocale());
// The abbreviated date with the short time: "Mar 5, 2024 at 2:07 PM".
QString abbreviatedDateTime(Date date, const QLocale& locale = QLocale());
// The short time alone: "2:07 PM" or "14:07".
QString shortTime(Date date, const QLocale& locale = QLocale());

// How long ago `date` was, from `now`, in words: "now", "5 minutes ago",
// "yesterday", "last week", "3 months ago", "in 2 hours". Calendar days
// count in local time.
QString relative(Date date, Date now);

}  // namespace brackwyn::AdvisorDates
