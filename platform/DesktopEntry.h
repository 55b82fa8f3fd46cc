#pragma once

// Desktop entries (".desktop" files) and the other key files of the
// freedesktop specifications (mimeapps.list, Flatpak's metadata): the
// parser, value decoding, localized keys and the expansion of an entry's
// Exec line into the argv of a program.
//
// Key files come from anywhere (a downloaded application may install its
// own entry), so the parser takes any bytes: it never fails on odd input,
// it only refuses what is malformed, and nothing it returns is ever given
// to a shell. An Exec line becomes a list of arguments; a file name is
// always exactly one argument, whatever bytes it holds.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brackwyn::platform::DesktopEntry {

// One key file: its groups in file order, each with its keys ("Name",
// "Name[de]") and raw values (escapes not yet decoded). A key given twice in
// a group keeps its last value, as the desktop's own readers do.
struct KeyFile {
    struct Group {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
        // The raw value of exactly this key.
        const std::string* raw(std::string_view key) const;
    };
    std::vector<Group> groups;

    // The first group of that name.
    const Group* group(std::string_view name) const;
};

// Nothing when a line is neither blank, a comment ("#"), a group header
// ("[Name]") nor a "Key=Value" pair, when a key comes before any group, or
// when a header or key is malformed. Space around "=" is ignored; a UTF-8
// byte-order mark and "\r" line ends are accepted.
std::optional<KeyFile> parseKeyFile(std::string_view text);

// A value of type string: "\s", "\n", "\t", "\r" and "\\" decoded; any
// other backslash is kept with the character after it (so that the Exec
// line's own quoting sees it).
std::string decodeString(std::string_view raw);
// A list value: split at every ";" that is not escaped ("\;" is a ";" in an
// element), each element decoded as a string; a trailing ";" and empty
// elements are dropped.
std::vector<std::string> decodeList(std::string_view raw);
// "true" or "false"; nothing for anything else.
std::optional<bool> decodeBoolean(std::string_view raw);

// The locale that localized keys are matched against: lang_COUNTRY.ENCODING@MODIFIER
// with the encoding ignored.
struct Locale {
    std::string language;
    std::string country;
    std::string modifier;

    // "de_DE.UTF-8@euro" -> de, DE, euro. "C" and "POSIX" give no language.
    static Locale parse(std::string_view text);
    // LC_ALL, else LC_MESSAGES, else LANG.
    static Locale fromEnvironment();
    // The locale suffixes to try, best first: lang_COUNTRY@MODIFIER,
    // lang_COUNTRY, lang@MODIFIER, lang (those the locale has parts for).
    std::vector<std::string> candidates() const;
    friend bool operator==(const Locale&, const Locale&) = default;
};

// The decoded value of `key` in the best locale variant the group has,
// else of the key itself; nothing when the group has neither.
std::optional<std::string> localizedString(const KeyFile::Group& group, std::string_view key, const Locale& locale);

// The [Desktop Entry] group of one entry, read with its keys' types.
struct Entry {
    std::string type;  // "Application", "Link", "Directory", ...
    std::string name;  // localized
    std::string icon;  // an icon name or an absolute path; may be empty
    std::optional<std::string> exec;     // decoded as a string, not yet split
    std::optional<std::string> tryExec;  // decoded
    std::optional<std::string> workingDirectory;  // the Path key
    bool hidden = false;
    bool noDisplay = false;
    bool terminal = false;
    bool dbusActivatable = false;
    std::vector<std::string> mimeTypes;
    // Set by the tools that install applications of their own kind.
    std::optional<std::string> flatpakId;         // X-Flatpak
    std::optional<std::string> snapInstanceName;  // X-SnapInstanceName
    std::optional<std::string> appImageVersion;   // X-AppImage-Version

    bool isApplication() const { return type == "Application"; }
    friend bool operator==(const Entry&, const Entry&) = default;
};

// Nothing when the text does not parse or has no [Desktop Entry] group
// with a Type.
std::optional<Entry> readEntry(std::string_view text, const Locale& locale);

// What an Exec line's field codes expand to.
struct ExecInputs {
    // Files to open, as paths. %f and %u take the first one (the caller
    // launches once per file); %F and %U take all of them.
    std::vector<std::string> files;
    std::string icon;      // %i: "--icon" and this, when not empty
    std::string name;      // %c: the localized Name
    std::string location;  // %k: the entry's own path
};

// The argv of an Exec line (already decoded with decodeString), or nothing
// when the line is malformed: an unterminated quote, a trailing backslash, a
// field code inside quotes or one the specification does not list, %F, %U
// or %i not standing alone as an argument, or no program at all. Quoted
// arguments take "\"", "\`", "\$" and "\\" as escapes. The deprecated codes
// %d %D %n %N %v %m expand to nothing; an argument that was only %f or %u
// disappears when there is no file. %f gives the path itself and %u its
// file URI, each as one argument.
std::optional<std::vector<std::string>> expandExec(std::string_view exec, const ExecInputs& inputs);

// The program an Exec line starts, looking through "env" and its options
// and assignments ("env A=1 /snap/bin/x %u" -> "/snap/bin/x").
std::optional<std::string> execProgram(std::string_view exec);

}  // namespace brackwyn::platform::DesktopEntry
