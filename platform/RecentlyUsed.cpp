/*
 * Reads the desktop's recently-used list, an XBEL file in the data folder, into bookmarks with the
 * applications that opened them. loadRunning finds and reads the file, parse streams through its
 * XML, and parseDate turns the timestamps into points in time. Dates are optional throughout: one
 * that is missing or unreadable leaves its field empty and does not drop the bookmark.
 */
#include "platform/RecentlyUsed.h"

#include "platform/PathText.h"
#include "platform/SmallFile.h"
#include "platform/System.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <charconv>

namespace brackwyn::platform::RecentlyUsed {

namespace {

constexpr auto bookmarkNamespace = QLatin1String("http://www.freedesktop.org/standards/desktop-bookmarks");
// The recently-used file is small; a much larger one is not read.
constexpr std::size_t maximumFileSize = 64 * 1024 * 1024;

// Reads a field of fixed width. from_chars may stop early, so the end is compared too: "1-" is
// refused where two digits are due. `pos` moves only on success.
bool readNumber(std::string_view text, size_t& pos, size_t digits, int& value)
{
    if (pos + digits > text.size()) return false;
    const auto [end, error] = std::from_chars(text.data() + pos, text.data() + pos + digits, value);
    if (error != std::errc() || end != text.data() + pos + digits) return false;
    pos += digits;
    return true;
}

bool expect(std::string_view text, size_t& pos, char c)
{
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

std::optional<Date> attributeDate(const QXmlStreamAttributes& attributes, QLatin1String name)
{
    // A missing attribute and an unreadable date look the same to the caller.
    if (!attributes.hasAttribute(name)) return std::nullopt;
    return parseDate(attributes.value(name).toString().toStdString());
}

}  // namespace

std::optional<Date> parseDate(std::string_view text)
{
    size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readNumber(text, pos, 4, year) || !expect(text, pos, '-') || !readNumber(text, pos, 2, month) ||
        !expect(text, pos, '-') || !readNumber(text, pos, 2, day) || !expect(text, pos, 'T') ||
        !readNumber(text, pos, 2, hour) || !expect(text, pos, ':') || !readNumber(text, pos, 2, minute) ||
        !expect(text, pos, ':') || !readNumber(text, pos, 2, second))
        return std::nullopt;
    std::chrono::microseconds fraction{0};
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        // The first digit is worth 100000 microseconds and each further one a tenth of that: ".25"
        // gives 200000 + 50000. After six digits the scale is 0, so finer digits are accepted but
        // add nothing.
        std::int64_t scale = 100000;
        const size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            fraction += std::chrono::microseconds((text[pos] - '0') * scale);
            scale /= 10;
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }
    std::chrono::seconds offset{0};
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int offsetHours = 0, offsetMinutes = 0;
        if (!readNumber(text, pos, 2, offsetHours)) return std::nullopt;
        if (pos < text.size() && text[pos] == ':') ++pos;
        if (!readNumber(text, pos, 2, offsetMinutes)) return std::nullopt;
        // The sign applies to hours and minutes alike, so "-03:30" is minus 210 minutes. The
        // offset is subtracted below: 12:00+02:00 is 10:00 UTC.
        offset = std::chrono::hours(sign * offsetHours) + std::chrono::minutes(sign * offsetMinutes);
    } else {
        // Without a zone the text does not name one moment, so it is refused.
        return std::nullopt;
    }
    // Years far from now would not fit the clock's nanosecond range.
    if (pos != text.size() || year < 1900 || year > 2200 || month < 1 || month > 12 || day < 1 || day > 31 ||
        hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // The range test above lets through 30 February, with its day within 1 to 31; this check stops
    // it.
    if (!date.ok()) return std::nullopt;
    // Second 60, a leap second, is simply added, so 23:59:60 becomes midnight of the next day.
    const auto time = std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
                      std::chrono::seconds(second) + fraction - offset;
    return std::chrono::time_point_cast<Date::duration>(time);
}

std::vector<Bookmark> parse(std::string_view xml)
{
    std::vector<Bookmark> bookmarks;
    // fromRawData does not copy, so the reader works on the caller's text, which has to stay alive
    // until parse returns.
    QXmlStreamReader reader(QByteArray::fromRawData(xml.data(), static_cast<qsizetype>(xml.size())));
    // The open bookmark, or null outside one. It points into the vector, where push_back may move
    // the elements, so it is set anew after each push.
    Bookmark* current = nullptr;
    // Broken XML also ends the loop, because atEnd is true after an error. The bookmarks read up
    // to that point are returned.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("bookmark") &&
            reader.namespaceUri().isEmpty()) {
            current = nullptr;
            continue;
        }
        if (token != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == QLatin1String("bookmark") && reader.namespaceUri().isEmpty()) {
            Bookmark bookmark;
            bookmark.href = attributes.value(QLatin1String("href")).toString().toStdString();
            bookmark.added = attributeDate(attributes, QLatin1String("added"));
            bookmark.modified = attributeDate(attributes, QLatin1String("modified"));
            bookmark.visited = attributeDate(attributes, QLatin1String("visited"));
            bookmarks.push_back(std::move(bookmark));
            // Set at the start tag, so that the applications nested inside reach this bookmark;
            // the end tag clears it, and an application outside a bookmark is ignored.
            current = &bookmarks.back();
        } else if (current && reader.name() == QLatin1String("application") &&
                   reader.namespaceUri() == bookmarkNamespace) {
            Application application;
            application.name = attributes.value(QLatin1String("name")).toString().toStdString();
            application.exec = attributes.value(QLatin1String("exec")).toString().toStdString();
            application.modified = attributeDate(attributes, QLatin1String("modified"));
            // The timestamp also steps in when "modified" is present but unreadable.
            if (!application.modified && attributes.hasAttribute(QLatin1String("timestamp"))) {
                // Older writers give seconds since 1970 instead.
                bool ok = false;
                const qint64 seconds = attributes.value(QLatin1String("timestamp")).toLongLong(&ok);
                // The upper limit keeps the value within a signed 64-bit count of nanoseconds:
                // about 7.26e18 against a maximum of 9.22e18.
                if (ok && seconds >= 0 && seconds < 7'258'118'400)
                    application.modified = Date(std::chrono::seconds(seconds));
            }
            // toInt gives 0 for a count that is missing or not a number.
            application.count = attributes.value(QLatin1String("count")).toInt();
            current->applications.push_back(std::move(application));
        }
    }
    return bookmarks;
}

std::string runningPath()
{
    return PathText::appendingPathComponent(xdgDataHome(), "recently-used.xbel");
}

std::vector<Bookmark> loadRunning()
{
    const std::optional<std::string> text = SmallFile::read(runningPath(), maximumFileSize);
    // A file that could not be read gives an empty list, the same as one without bookmarks.
    return text ? parse(*text) : std::vector<Bookmark>{};
}

}  // namespace brackwyn::platform::RecentlyUsed
