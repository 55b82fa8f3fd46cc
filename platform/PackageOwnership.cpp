/*
 * Builds an index from dpkg's package lists and answers which lists name an application or a
 * program. load gathers and sorts the list names, then walks their lines, filling two maps whose
 * values are positions in lists_. Roots are keyed by standardised text, programs by a path whose
 * folder has its links resolved, so owns and listsNaming must shape a query the same way before
 * looking it up. listedPaths stands apart: it reads one list afresh and uses no index.
 */
#include "platform/PackageOwnership.h"

#include "platform/PathResolution.h"
#include "platform/PathText.h"
#include "platform/SmallFile.h"

#include <dirent.h>

#include <algorithm>

namespace brackwyn::platform {

namespace {

// A package's list is a few megabytes at most.
constexpr std::size_t maximumListSize = 64 * 1024 * 1024;

// The suffix must be given in lower case: only the text's ASCII letters are folded, so ".AppImage"
// matches ".appimage" but a suffix written ".App" could match nothing.
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// A quick look before the predicate proper: most listed paths are files
// deep below /usr and fail here.
bool mayBeRoot(std::string_view path, const AppRoots::Layout& layout)
{
    if (endsWithIgnoringCase(path, ".desktop") || endsWithIgnoringCase(path, ".app") ||
        endsWithIgnoringCase(path, ".appimage"))
        return true;
    // With an optFolder of "/opt", "/opt/tool" passes, while "/opt/tool/bin" fails on its second
    // slash and "/opt/" for want of a name.
    for (const std::string& folder : {layout.optFolder, layout.snapFolder}) {
        if (path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/' &&
            path.find('/', folder.size() + 1) == std::string_view::npos)
            return true;
    }
    return path.find("/flatpak/app/") != std::string_view::npos;
}

// Each line of a list, without its line break.
template <class Each>
void forEachLine(std::string_view text, Each&& each)
{
    while (!text.empty()) {
        // A last line without a break gives npos: substr then takes the rest and the loop ends.
        // The views point into the caller's text, so a callback must copy what it keeps.
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty()) each(line);
    }
}

// The program's path with its folder's links resolved: "/bin/x" and
// "/usr/bin/x" are one program on a merged /usr.
std::string programKey(std::string_view path)
{
    const std::string standard = PathText::standardizingPath(path, {});
    const std::string folder = PathText::deletingLastPathComponent(standard);
    // The last component stays as spelled: a program that is itself a link is filed under its own
    // name, not its target's.
    return PathText::appendingPathComponent(PathResolution::resolvingSymlinks(folder),
                                            PathText::lastPathComponent(standard));
}

}  // namespace

const std::vector<std::string>& PackageOwnership::defaultProgramFolders()
{
    static const std::vector<std::string> folders{"/usr/bin",       "/usr/sbin",       "/usr/games",
                                                  "/usr/local/bin", "/usr/local/sbin", "/usr/local/games",
                                                  "/bin",           "/sbin"};
    return folders;
}

std::shared_ptr<const PackageOwnership> PackageOwnership::load(const std::string& infoFolder,
                                                               const AppRoots::Layout& layout,
                                                               const std::vector<std::string>& programFolders)
{
    auto ownership = std::make_shared<PackageOwnership>();
    ownership->infoFolder_ = infoFolder;
    // The folders as the lists spell them, each with where it leads.
    std::unordered_map<std::string, std::string> folders;
    for (const std::string& folder : programFolders) {
        const std::string standard = PathText::standardizingPath(folder, {});
        // On a merged /usr this maps "/bin" to "/usr/bin", so the line "/bin/x" is filed as
        // "/usr/bin/x".
        folders.emplace(standard, PathResolution::resolvingSymlinks(standard));
    }
    if (DIR* dir = ::opendir(infoFolder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name.size() > 5 && name.ends_with(".list")) ownership->lists_.emplace_back(name);
        }
        ::closedir(dir);
    }
    // readdir promises no order. Sorting must come before the maps are filled, as they store
    // positions in this vector.
    std::sort(ownership->lists_.begin(), ownership->lists_.end());
    const auto note = [](auto& map, std::string key, std::uint32_t list) {
        std::vector<std::uint32_t>& owners = map[std::move(key)];
        // One list may spell a program both "/bin/x" and "/usr/bin/x"; these can share a key, and
        // the list is then recorded once.
        if (std::find(owners.begin(), owners.end(), list) == owners.end()) owners.push_back(list);
    };
    for (std::uint32_t index = 0; index < ownership->lists_.size(); ++index) {
        const std::optional<std::string> text =
            SmallFile::read(PathText::appendingPathComponent(infoFolder, ownership->lists_[index]), maximumListSize);
        // A list that gives no text is skipped but keeps its place in lists_, so the other
        // positions stay right.
        if (!text) continue;
        forEachLine(*text, [&](std::string_view line) {
            if (line.front() != '/') return;
            const size_t slash = line.rfind('/');
            // An entry directly under "/" has its slash at 0 and no program folder to look up.
            if (slash > 0) {
                const auto folder = folders.find(std::string(line.substr(0, slash)));
                if (folder != folders.end())
                    note(ownership->programs_, PathText::appendingPathComponent(folder->second, line.substr(slash + 1)),
                         index);
            }
            // This return must stay below the program lookup: an ordinary program path is no
            // candidate root and would otherwise go unrecorded.
            if (!mayBeRoot(line, layout)) return;
            if (AppRoots::pathKind(line, layout))
                note(ownership->roots_, PathText::standardizingPath(line, {}), index);
        });
    }
    return ownership;
}

bool PackageOwnership::owns(std::string_view root) const
{
    return roots_.contains(PathText::standardizingPath(root, {}));
}

std::vector<std::string> PackageOwnership::listsNaming(std::string_view path) const
{
    std::vector<std::string> out;
    // Turns one key's positions into full list paths. A list found through both maps appears once,
    // at its first place.
    const auto add = [&](const auto& map, const std::string& key) {
        const auto it = map.find(key);
        if (it == map.end()) return;
        for (const std::uint32_t index : it->second) {
            std::string list = PathText::appendingPathComponent(infoFolder_, lists_[index]);
            if (std::find(out.begin(), out.end(), list) == out.end()) out.push_back(std::move(list));
        }
    };
    add(roots_, PathText::standardizingPath(path, {}));
    add(programs_, programKey(path));
    return out;
}

std::optional<std::vector<std::string>> PackageOwnership::listedPaths(const std::string& list)
{
    const std::optional<std::string> text = SmallFile::read(list, maximumListSize);
    if (!text) return std::nullopt;
    std::vector<std::string> paths;
    forEachLine(*text, [&](std::string_view line) {
        // Order and repeats are kept. A readable list without absolute paths gives an empty
        // vector, which is distinct from nullopt.
        if (line.front() == '/') paths.emplace_back(line);
    });
    return paths;
}

}  // namespace brackwyn::platform
