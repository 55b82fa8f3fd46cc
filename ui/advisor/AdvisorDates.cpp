/*
 * Writes dates as short strings for the assistant panel. The absolute forms convert to local time,
 * then read the locale's short formats to learn which field leads and whether the clock has twelve
 * hours, and pick a fixed pattern by the answers. relative() works without a locale: it counts
 * seconds for the first hour and calendar days after that.
 */
#include "ui/advisor/AdvisorDates.h"

#include <QDateTime>

namespace brackwyn::AdvisorDates {

namespace {

QDateTime local(Date date)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}

bool dayFirst(const QLocale& locale)
{
    // Compares positions in the pattern: "dd.MM.yy" gives 0 < 3, so the day leads, while "M/d/yy"
    // puts it second. A pattern without either letter counts as month first.
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype day = format.indexOf(QLatin1Char('d'));
    const qsizetype month = format.indexOf(QLatin1Char('M'));
    return day >= 0 && month >= 0 && day < month;
}

bool twelveHours(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    return format.contains(QLatin1String("AP"), Qt::CaseInsensitive) || format.contains(QLatin1Char('a'));
}

QString timeFormat(const QLocale& locale) { return twelveHours(locale) ? QStringLiteral("h:mm AP") : QStringLiteral("HH:mm"); }

}  // namespace

QString monthDayTime(Date date, const QLocale& locale)
{
    const QString format = (dayFirst(locale) ? QStringLiteral("d MMM, ") : QStringLiteral("MMM d, ")) + timeFormat(locale);
    return locale.toString(local(date), format);
}

QString abbreviatedDate(Date date, const QLocale& locale)
{
    return locale.toString(local(date), dayFirst(locale) ? QStringLiteral("d MMM yyyy") : QStringLiteral("MMM d, yyyy"));
}

QString abbreviatedDateTime(Date date, const QLocale& locale)
{
    return abbreviatedDate(date, locale) + QStringLiteral(" at ") + shortTime(date, locale);
}

QString shortTime(Date date, const QLocale& locale) { return locale.toString(local(date), timeFormat(locale)); }

QString relative(Date date, Date now)
{
    using namespace std::chrono;
    const long long seconds = duration_cast<std::chrono::seconds>(now - date).count();
    const bool past = seconds >= 0;
    const long long magnitude = past ? seconds : -seconds;
    const auto phrase = [past](long long count, const char* unit, const char* lastWord, const char* nextWord) {
        if (count == 1 && lastWord) return QString::fromUtf8(past ? lastWord : nextWord);
        const QString amount = QStringLiteral("%1 %2%3").arg(count).arg(QString::fromUtf8(unit)).arg(count == 1 ? "" : "s");
        return past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
    };
    // Less than a minute either way is "now", so small clock differences never read as the future.
    if (magnitude < 60) return QStringLiteral("now");
    if (magnitude < 3600) return phrase(magnitude / 60, "minute", nullptr, nullptr);
    // Hours within the same calendar day; days by the calendar after that.
    const long long days = local(date).date().daysTo(local(now).date());
    // daysTo() is negative for a future date; the sign is dropped here because phrase() already
    // knows the direction.
    const long long dayCount = past ? days : -days;
    // 23:30 seen from 01:00 is 5400 seconds but one calendar day, so it reads "yesterday", not "1
    // hour ago".
    if (dayCount == 0) return phrase(magnitude / 3600, "hour", nullptr, nullptr);
    if (dayCount < 7) return phrase(dayCount, "day", "yesterday", "tomorrow");
    // Whole units, rounded down: 13 days are "last week", 14 are "2 weeks ago".
    if (dayCount < 30) return phrase(dayCount / 7, "week", "last week", "next week");
    if (dayCount < 365) return phrase(std::max<long long>(1, dayCount / 30), "month", "last month", "next month");
    return phrase(dayCount / 365, "year", "last year", "next year");
}

}  // namespace brackwyn::AdvisorDates
