// libFuzzer target: whatever a person types, parsing ends, never crashes and
// gives a query whose filters, chips and chip removals hold together.

#include "search/FinderSearchQuery.h"
#include "search/QueryParser.h"

#include <QLocale>
#include <QTimeZone>

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace brackwyn;

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    // The first byte picks the calendar, the locale and the moment.
    const std::uint8_t setup = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    static const QTimeZone zones[] = {QTimeZone("America/New_York"), QTimeZone("Asia/Tokyo"),
                                      QTimeZone("America/Havana"), QTimeZone::utc()};
    static const QLocale locales[] = {QLocale("en_US"), QLocale("en_GB"), QLocale("de_DE"), QLocale("ja_JP")};
    static const long long moments[] = {1710340200000LL, 1741867200000LL, 0LL, 4102444800000LL};

    SearchCalendar calendar;
    calendar.timeZone = zones[setup & 3];
    calendar.firstWeekday = (setup & 4) ? 2 : 1;  // Monday or Sunday
    const QLocale& locale = locales[(setup >> 3) & 3];
    const SearchDate now{std::chrono::milliseconds(moments[(setup >> 5) & 3])};

    const FinderSearchQuery query = parseSearchQuery(text, now, calendar, locale);
    check(query == parseSearchQuery(text, now, calendar, locale));

    for (std::size_t i = 0; i < query.filters.size(); ++i) {
        check(!query.filters[i].sourceTokens.empty());
        for (std::size_t j = i + 1; j < query.filters.size(); ++j)
            check(!(query.filters[i].value == query.filters[j].value));
        // Taking words out never adds any (a bad byte may widen to U+FFFD).
        const std::string rest = FinderSearchQuery::textRemovingWords(text, query.filters[i]);
        check(rest.size() <= 3 * text.size());
        (void)query.filters[i].id();
        (void)query.filters[i].value.symbol();
    }
    const auto chips = query.chips();
    check(chips.size() <= query.filters.size());
    for (const auto& chip : chips) (void)chip.id();
    (void)query.sizeBounds();
    (void)query.dateBounds();
    (void)query.excludesFolders();
    (void)query.highlightTerms();
    return 0;
}
