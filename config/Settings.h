#pragma once

// Every tunable is a text setting whose key starts with "BRACKWYN_", found in
// three layers: the process environment, the person's user defaults, and the
// settings file "Brackwyn.env" shipped with the application. A missing,
// malformed or out-of-range value quietly becomes its default or its nearest
// bound; a settings file that is there but cannot be used (not a regular
// file, too large, not UTF-8) reads as empty, with one log line.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brackwyn {

namespace platform {
class UserDefaults;
}

using SettingsMap = std::map<std::string, std::string, std::less<>>;

// The three layers a record builder reads. `defaults` may be null (no user
// defaults layer).
struct SettingsSources {
    SettingsMap environment;
    const platform::UserDefaults* defaults = nullptr;
    SettingsMap file;

    // The process environment, the standard user defaults and the parsed
    // settings file beside the executable, taken now.
    static SettingsSources current();
    // The given environment and defaults, with the file at `fileLocation`
    // read and parsed (an absent location or unreadable file reads empty).
    static SettingsSources make(SettingsMap environment, const platform::UserDefaults* defaults,
                                const std::optional<std::string>& fileLocation);
};

// The process environment as a map, taken at the moment of the call.
SettingsMap processEnvironment();

namespace AppConfigParser {
// Runs parseLine over every line of `text` (LF, CR, CR LF, U+2028, U+2029).
SettingsMap parse(std::string_view text);
// Adds at most one key=value entry from `line` to `map`.
void parseLine(std::string_view line, SettingsMap& map);
// Drops an unquoted "#" comment and one outer pair of matching quotes.
std::string cleanValue(std::string_view value);
// The file's parsed contents; empty when it is missing, unreadable or not
// valid UTF-8.
SettingsMap parseFile(const std::optional<std::string>& location);
// The file's text; nothing when it is missing, unreadable, not a regular
// file (a FIFO, a device), larger than settingsFileLimit or not valid UTF-8.
std::optional<std::string> readFile(const std::optional<std::string>& location);
// A settings file holds a few dozen lines.
inline constexpr std::size_t settingsFileLimit = 1024 * 1024;
}  // namespace AppConfigParser

namespace SettingsText {
// Trims the Unicode space separators and U+0009 from both ends (line breaks
// stay).
std::string_view trimSpacesAndTabs(std::string_view text);
// Trims white space and line breaks from both ends.
std::string_view trimWhitespaceAndNewlines(std::string_view text);
// ASCII lower-casing: every word a setting compares with is ASCII.
std::string lowercased(std::string_view text);
// Calls `line` with every line of `text`, split at LF, CR, CR LF, U+2028 and
// U+2029.
void forEachLine(std::string_view text, const std::function<void(std::string_view)>& line);
}  // namespace SettingsText

namespace SettingsReader {
// The layered lookup: environment, then user defaults read as text, then the
// file; an empty value counts as absent at its layer. Values are not trimmed.
std::optional<std::string> lookup(std::string_view key, const SettingsSources& sources);

std::int64_t readInt(std::string_view key, std::int64_t defaultValue, std::int64_t minimum, std::int64_t maximum,
                     const SettingsSources& sources);
double readDouble(std::string_view key, double defaultValue, double minimum, double maximum,
                  const SettingsSources& sources);
bool readBool(std::string_view key, bool defaultValue, const SettingsSources& sources);

// The conversions on their own, for fields that look up once and convert
// with a rule of their own.
std::optional<std::int64_t> parseInteger(std::string_view trimmed);
std::optional<double> parseDouble(std::string_view trimmed);
bool isTrueWord(std::string_view text);
}  // namespace SettingsReader

}  // namespace brackwyn
