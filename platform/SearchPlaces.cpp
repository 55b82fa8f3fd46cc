/*
 * Supplies the prefix-to-zone table and the locations of the person's named folders, application
 * folders and Trash. The table is a fixed list per layout, extended with rows built from the home
 * folder when one is given. Named folders come from the text of user-dirs.dirs, with built-in
 * defaults behind it. The overload without a home argument supplies the real home folder and a
 * text cached for the life of the process, so a later edit of that file is not seen.
 */
#include "platform/SearchPlaces.h"

#include "platform/PathText.h"
#include "platform/System.h"

#include <fstream>
#include <sstream>

namespace brackwyn::platform::SearchPlaces {

namespace {

using namespace ZoneCode;

// A nested prefix stands after the broader one it refines: "/var" is system, then
// "/var/lib/flatpak/app" is applications. Keep that order when adding rows. The home rows are
// joined with a plain "+", so home should carry no trailing slash.
std::vector<ZoneRow> linuxRows(const std::optional<std::string>& home)
{
    std::vector<ZoneRow> rows = {
        {"/usr", protectedSystem},   {"/bin", protectedSystem},   {"/sbin", protectedSystem},
        {"/lib", protectedSystem},   {"/lib32", protectedSystem}, {"/lib64", protectedSystem},
        {"/libx32", protectedSystem}, {"/boot", protectedSystem}, {"/etc", protectedSystem},
        {"/proc", protectedSystem},  {"/sys", protectedSystem},   {"/dev", protectedSystem},
        {"/run", protectedSystem},   {"/var", system},            {"/usr/local", shared},
        {"/opt", shared},            {"/srv", shared},            {"/mnt", shared},
        {"/media", shared},          {"/tmp", shared},            {"/var/lib/flatpak/app", applications},
    };
    if (home) {
        rows.push_back({*home, userContent});
        rows.push_back({*home + "/Applications", applications});
        rows.push_back({*home + "/.local/share/flatpak/app", applications});
    }
    return rows;
}

std::vector<ZoneRow> classicRows(const std::optional<std::string>& home)
{
    std::vector<ZoneRow> rows = {
        {"/Applications", applications}, {"/System", protectedSystem}, {"/private", protectedSystem},
        {"/usr", protectedSystem},       {"/bin", protectedSystem},    {"/sbin", protectedSystem},
        {"/cores", protectedSystem},     {"/dev", protectedSystem},    {"/usr/local", shared},
        {"/opt", shared},                {"/Users/Shared", shared},    {"/Library", system},
    };
    if (home) {
        rows.push_back({*home, userContent});
        rows.push_back({*home + "/Library", userLibrary});
        rows.push_back({*home + "/Library/Mobile Documents", userContent});
        rows.push_back({*home + "/Applications", applications});
    }
    return rows;
}

// The size test keeps the root: "///" becomes "/" and not an empty string.
std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// A carriage return is dropped at the end only, which lets lines ending in CRLF parse like the
// others.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// A file that cannot be opened gives an empty text, which parses to no entries and so leaves
// userDirectory with its defaults.
const std::string& runningUserDirsText()
{
    static const std::string text = [] {
        std::ifstream in(PathText::appendingPathComponent(xdgConfigHome(), "user-dirs.dirs"));
        std::ostringstream out;
        if (in) out << in.rdbuf();
        return out.str();
    }();
    return text;
}

}  // namespace

std::vector<ZoneRow> zoneRows(const std::optional<std::string>& home, Layout layout)
{
    return layout == Layout::classicDesktop ? classicRows(home) : linuxRows(home);
}

std::map<std::string, std::string> parseUserDirs(std::string_view text, std::string_view home)
{
    std::map<std::string, std::string> result;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        // The rest is advanced before any of the checks below, so each "continue" still makes
        // progress; a last line without a newline leaves the rest empty and ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trimmed(line.substr(0, eq));
        std::string_view value = trimmed(line.substr(eq + 1));
        // The prefix and suffix take 4 characters each and may share an underscore: "XDG_DIR"
        // passes both tests with 7 characters, and the subtraction below would wrap around. The
        // length test refuses it, and also "XDG__DIR", whose name is empty.
        if (!key.starts_with("XDG_") || !key.ends_with("_DIR") || key.size() <= 8) continue;
        // "XDG_MUSIC_DIR" has 13 characters, so 5 are taken from position 4: "MUSIC".
        key = key.substr(4, key.size() - 8);
        // Two characters are required so that a lone quote is not taken as both the opening and
        // the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        std::string folder;
        if (value == "$HOME") {
            folder = std::string(home);
        } else if (value.starts_with("$HOME/")) {
            folder = PathText::appendingPathComponent(home, value.substr(6));
        } else if (value.starts_with("/")) {
            folder = std::string(value);
        } else {
            continue;  // relative values are not allowed by the format
        }
        // Assignment lets a later line for the same name replace an earlier one.
        result[std::string(key)] = withoutTrailingSlashes(std::move(folder));
    }
    return result;
}

// The text is parsed anew at each call. Names are matched exactly, in capitals, and an entry in
// the text wins over the default even when it is the home folder itself.
std::optional<std::string> userDirectory(std::string_view name, std::string_view home, std::string_view userDirsText)
{
    const auto parsed = parseUserDirs(userDirsText, home);
    if (const auto it = parsed.find(std::string(name)); it != parsed.end()) return it->second;
    static const std::map<std::string_view, std::string_view> defaults = {
        {"DESKTOP", "Desktop"}, {"DOCUMENTS", "Documents"}, {"DOWNLOAD", "Downloads"}, {"MUSIC", "Music"},
        {"PICTURES", "Pictures"}, {"VIDEOS", "Videos"},     {"TEMPLATES", "Templates"}, {"PUBLICSHARE", "Public"},
    };
    if (const auto it = defaults.find(name); it != defaults.end())
        return PathText::appendingPathComponent(home, it->second);
    return std::nullopt;
}

std::optional<std::string> userDirectory(std::string_view name)
{
    return userDirectory(name, realHomePath(), runningUserDirsText());
}

std::string trashFilesFolder() { return PathText::appendingPathComponent(xdgDataHome(), "Trash/files"); }

std::string userDataFolder() { return xdgDataHome(); }

// These are the same three places that linuxRows puts in the applications zone; a change to one
// list needs the same change in the other.
std::vector<std::string> applicationFolders(std::string_view home)
{
    return {"/var/lib/flatpak/app", PathText::appendingPathComponent(home, ".local/share/flatpak/app"),
            PathText::appendingPathComponent(home, "Applications")};
}

}  // namespace brackwyn::platform::SearchPlaces
