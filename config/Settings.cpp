/*
 * Reads text settings from three layers and turns them into bounded numbers and flags.
 * SettingsSources gathers the layers: the environment and the settings file are copied into maps,
 * while the user defaults stay behind a pointer and are asked at each lookup. File text passes
 * from readFile through forEachLine and parseLine to cleanValue, which leaves bare keys and
 * values. The SettingsReader functions then look a key up layer by layer, trim what they find,
 * convert it and hold numbers to the caller's bounds. Nothing here throws on bad input by design:
 * it falls back to an empty map, a default or a bound.
 */
#include "config/Settings.h"

#include "config/Log.h"
#include "platform/NumberText.h"
#include "platform/SmallFile.h"
#include "platform/System.h"
#include "platform/UserDefaults.h"
#include "platform/Utf8.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

// POSIX leaves it to the program to declare this array of "NAME=value" strings, which ends with a
// null pointer.
extern char** environ;

namespace brackwyn {

namespace {

bool isSpaceOrTab(char32_t cp)
{
    // Line breaks are left out on purpose of the set, so a trim with this predicate stops at one.
    return cp == 0x09 || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool isWhitespaceOrNewline(char32_t cp)
{
    return isSpaceOrTab(cp) || (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

// Decodes the scalar that ends just before `end`; sets `start` to its first byte.
char32_t decodeLast(std::string_view text, std::size_t end, std::size_t& start)
{
    // Needs `end` > 0. Steps back over at most three continuation bytes, as a UTF-8 scalar has at
    // most four bytes: for 61 C2 A0 and `end` 3 it moves from A0 to C2, and decoding from there
    // gives U+00A0 and ends at 3.
    std::size_t s = end - 1;
    while (s > 0 && end - s < 4 && (static_cast<unsigned char>(text[s]) & 0xC0) == 0x80) --s;
    std::size_t pos = s;
    const char32_t cp = platform::Utf8::decodeOne(text, pos);
    // With a stray 0x80 after "a", the step back reaches "a", whose decoding ends one byte short
    // of `end`. The replacement character matches neither trimming predicate, so trimming stops at
    // the bad byte and keeps it.
    if (pos != end) {  // not one well-formed scalar: treat the last byte alone
        start = end - 1;
        return platform::Utf8::replacementCharacter;
    }
    start = s;
    return cp;
}

template <typename Pred>
std::string_view trimWith(std::string_view text, Pred pred)
{
    // The result is a view into the caller's text, which must outlive it. When everything matches,
    // `begin` reaches the end, the second loop does not run and the view is empty.
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!pred(platform::Utf8::decodeOne(text, next))) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end;
        if (!pred(decodeLast(text, end, start))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace

namespace SettingsText {

std::string_view trimSpacesAndTabs(std::string_view text) { return trimWith(text, isSpaceOrTab); }
std::string_view trimWhitespaceAndNewlines(std::string_view text) { return trimWith(text, isWhitespaceOrNewline); }

std::string lowercased(std::string_view text)
{
    std::string out(text);
    // Bytes of multi-byte UTF-8 characters lie outside A to Z and pass unchanged, and the locale
    // plays no part.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void forEachLine(std::string_view text, const std::function<void(std::string_view)>& line)
{
    // Empty lines between breaks are reported too: "a\r\n\nb" gives "a", "" and "b".
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t breakLength = 0;
        if (c == '\n') {
            breakLength = 1;
        } else if (c == '\r') {
            // CR LF has to count as one break, or each such line end would report an extra empty
            // line.
            breakLength = (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            breakLength = 3;  // U+2028 LINE SEPARATOR, U+2029 PARAGRAPH SEPARATOR
        }
        if (breakLength) {
            line(text.substr(start, i - start));
            i += breakLength;
            start = i;
        } else {
            ++i;
        }
    }
    // Only a last line without a break is still pending here; text that ends in a break adds no
    // empty line.
    if (start < text.size()) line(text.substr(start));
}

}  // namespace SettingsText

SettingsMap processEnvironment()
{
    SettingsMap map;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::size_t eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        // The split is at the first "=", so a value may itself contain "=". If a name occurs
        // twice, the later entry wins.
        map.insert_or_assign(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return map;
}

SettingsSources SettingsSources::current()
{
    return make(processEnvironment(), &platform::UserDefaults::standard(), platform::settingsFilePath());
}

SettingsSources SettingsSources::make(SettingsMap environment, const platform::UserDefaults* defaults,
                                      const std::optional<std::string>& fileLocation)
{
    SettingsSources sources;
    sources.environment = std::move(environment);
    // Only the pointer is stored, so the defaults object must outlive every use of these sources.
    sources.defaults = defaults;
    sources.file = AppConfigParser::parseFile(fileLocation);
    return sources;
}

namespace AppConfigParser {

std::string cleanValue(std::string_view value)
{
    char open = 0;
    std::size_t cut = value.size();
    // A "#" ends the value only outside quotes: `"a#b" # note` is cut to `"a#b"` and then unquoted
    // to `a#b`. A quote that is never closed keeps every later "#" in the value.
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (open) {
            if (c == open) open = 0;
        } else if (c == '"' || c == '\'') {
            open = c;
        } else if (c == '#') {
            cut = i;
            break;
        }
    }
    std::string_view kept = SettingsText::trimSpacesAndTabs(value.substr(0, cut));
    // The size check stops a lone quote character from serving as both the opening and the closing
    // one.
    if (kept.size() >= 2 && kept.front() == '"' && kept.back() == '"') {
        kept = kept.substr(1, kept.size() - 2);
    } else if (kept.size() >= 2 && kept.front() == '\'' && kept.back() == '\'') {
        kept = kept.substr(1, kept.size() - 2);
    }
    return std::string(kept);
}

void parseLine(std::string_view line, SettingsMap& map)
{
    // Lines that are blank, start with "#", lack "=" or have an empty key add nothing to the map.
    line = SettingsText::trimWhitespaceAndNewlines(line);
    if (line.empty() || line.front() == '#') return;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view key = SettingsText::trimSpacesAndTabs(line.substr(0, eq));
    if (key.empty()) return;
    const std::string_view rawValue = SettingsText::trimSpacesAndTabs(line.substr(eq + 1));
    // A repeated key takes the value of its last line. "KEY=" is stored with an empty value, which
    // lookup passes over.
    map.insert_or_assign(std::string(key), cleanValue(rawValue));
}

SettingsMap parse(std::string_view text)
{
    SettingsMap map;
    SettingsText::forEachLine(text, [&](std::string_view line) { parseLine(line, map); });
    return map;
}

namespace {

// Why the file at `path` could not be used, for the log; nothing when there
// is no file at all (the usual case: no settings file is installed).
std::optional<std::string> unusableReason(const std::string& path, bool readButInvalid)
{
    // Called only after the read or the UTF-8 check failed. The checks below go from the most
    // specific cause to the general one, so the last line is reached only when none of them
    // explains the failure.
    if (readButInvalid) return "it is not valid UTF-8";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return std::string("it cannot be examined: ") + std::strerror(errno);
    }
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (static_cast<std::uint64_t>(st.st_size) > settingsFileLimit)
        return "it is larger than " + std::to_string(settingsFileLimit) + " bytes";
    return "it cannot be read";
}

}  // namespace

std::optional<std::string> readFile(const std::optional<std::string>& location)
{
    if (!location) return std::nullopt;
    // A regular file of a bounded size only: a FIFO in its place would hold
    // the start for ever and a device such as /dev/zero would never end.
    // The installed file may itself be a link (packagers use them), so the
    // last component is followed and what it names is checked.
    auto text = platform::SmallFile::read(*location, settingsFileLimit);
    if (text && platform::Utf8::isValid(*text)) return text;
    // Valid text has already been returned, so text that is present here can only have failed the
    // UTF-8 check.
    if (const auto why = unusableReason(*location, text.has_value())) {
        // Said once per file: the settings are read again for every record
        // built from them.
        static std::mutex mutex;
        static std::set<std::string, std::less<>> told;
        // The set is shared by all callers in the process, so the test and the insertion happen
        // under one lock; otherwise two threads could both log the same path.
        std::lock_guard lock(mutex);
        if (told.insert(*location).second)
            qCWarning(Log::category("settings"), "The settings file %s is not used (%s); its settings have their "
                                                 "default values.",
                      location->c_str(), why->c_str());
    }
    return std::nullopt;
}

SettingsMap parseFile(const std::optional<std::string>& location)
{
    const auto text = readFile(location);
    return text ? parse(*text) : SettingsMap();
}

}  // namespace AppConfigParser

namespace SettingsReader {

std::optional<std::string> lookup(std::string_view key, const SettingsSources& sources)
{
    // An empty value falls through to the next layer, so setting a variable to "" does not hide a
    // value from the defaults or the file.
    if (const auto it = sources.environment.find(key); it != sources.environment.end() && !it->second.empty())
        return it->second;
    if (sources.defaults) {
        if (auto text = sources.defaults->text(std::string(key)); text && !text->empty()) return text;
    }
    if (const auto it = sources.file.find(key); it != sources.file.end() && !it->second.empty())
        return it->second;
    return std::nullopt;
}

std::optional<std::int64_t> parseInteger(std::string_view trimmed) { return platform::NumberText::parseInt64(trimmed); }

std::optional<double> parseDouble(std::string_view trimmed)
{
    // Must come before front(), which is undefined on an empty view.
    if (trimmed.empty()) return std::nullopt;
    const char first = trimmed.front();
    // Callers trim spaces and tabs but not line breaks, so a value such as "\n5" gets this far and
    // is refused here.
    if (first == '\0' || first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    return platform::NumberText::parseDoubleC(trimmed);
}

bool isTrueWord(std::string_view text)
{
    const std::string word = SettingsText::lowercased(text);
    return word == "true" || word == "1" || word == "yes";
}

std::int64_t readInt(std::string_view key, std::int64_t defaultValue, std::int64_t minimum, std::int64_t maximum,
                     const SettingsSources& sources)
{
    const auto raw = lookup(key, sources);
    if (!raw) return defaultValue;
    const auto value = parseInteger(SettingsText::trimSpacesAndTabs(*raw));
    // Text that is no number gives the default, while a number out of range gives the nearest
    // bound: with default 4 and range 1 to 10, "abc" gives 4 and "50" gives 10.
    if (!value) return defaultValue;
    // std::clamp requires minimum <= maximum. The default is returned as given, without clamping.
    return std::clamp(*value, minimum, maximum);
}

double readDouble(std::string_view key, double defaultValue, double minimum, double maximum,
                  const SettingsSources& sources)
{
    const auto raw = lookup(key, sources);
    if (!raw) return defaultValue;
    const auto value = parseDouble(SettingsText::trimSpacesAndTabs(*raw));
    if (!value) return defaultValue;
    // Upper bound first, so that not-a-number becomes the maximum.
    double v = std::isnan(*value) ? maximum : std::min(*value, maximum);
    // For a range of 0.5 to 2, "9" gives 2, "0.1" gives 0.5 and not-a-number gives 2.
    return std::max(v, minimum);
}

bool readBool(std::string_view key, bool defaultValue, const SettingsSources& sources)
{
    const auto raw = lookup(key, sources);
    if (!raw) return defaultValue;
    // Unlike the number readers, a value that is present but not recognised does not give the
    // default: it reads as false, so "no" turns off a setting that defaults to true.
    return isTrueWord(SettingsText::trimSpacesAndTabs(*raw));
}

}  // namespace SettingsReader

}  // namespace brackwyn
