#include "platform/PackageOwnership.h"

#include "platform/PathText.h"
#include "platform/SmallFile.h"

#include <dirent.h>

#include <vector>

namespace brackwyn::platform {

namespace {

// A package's list is a few megabytes at most.
constexpr std::size_t maximumListSize = 64 * 1024 * 1024;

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
    for (const std::string& folder : {layout.optFolder, layout.snapFolder}) {
        if (path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/' &&
            path.find('/', folder.size() + 1) == std::string_view::npos)
            return true;
    }
    return path.find("/flatpak/app/") != std::string_view::npos;
}

}  // namespace

std::shared_ptr<const PackageOwnership> PackageOwnership::load(const std::string& infoFolder,
                                                               const AppRoots::Layout& layout)
{
    auto ownership = std::make_shared<PackageOwnership>();
    std::vector<std::string> lists;
    if (DIR* dir = ::opendir(infoFolder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name.size() > 5 && name.ends_with(".list")) lists.emplace_back(name);
        }
        ::closedir(dir);
    }
    for (const std::string& name : lists) {
        const std::optional<std::string> text =
            SmallFile::read(PathText::appendingPathComponent(infoFolder, name), maximumListSize);
        if (!text) continue;
        std::string_view rest = *text;
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (line.empty() || line.front() != '/' || !mayBeRoot(line, layout)) continue;
            if (AppRoots::pathKind(line, layout)) ownership->roots_.insert(PathText::standardizingPath(line, {}));
        }
    }
    return ownership;
}

bool PackageOwnership::owns(std::string_view root) const
{
    return roots_.contains(PathText::standardizingPath(root, {}));
}

}  // namespace brackwyn::platform
