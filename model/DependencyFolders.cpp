/*
 * Decides whether a path runs through a package manager's folder, by cutting off the item's own
 * name and testing each folder name above it, ignoring ASCII case.
 */
#include "model/DependencyFolders.h"

#include <array>

namespace brackwyn::DependencyFolders {

namespace {

// These must stay in lower case, because equalsFolded folds only the name it is given.
constexpr std::array<std::string_view, 4> kNames{"node_modules", "bower_components", "site-packages", "dist-packages"};

bool equalsFolded(std::string_view name, std::string_view lower)
{
    if (name.size() != lower.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto b = static_cast<unsigned char>(name[i]);
        if (b >= 'A' && b <= 'Z') b |= 0x20;
        if (b != static_cast<unsigned char>(lower[i])) return false;
    }
    return true;
}

}  // namespace

bool isDependencyFolderName(std::string_view name)
{
    for (const std::string_view candidate : kNames)
        if (equalsFolded(name, candidate)) return true;
    return false;
}

bool liesInside(std::string_view path)
{
    // The last component is the item itself, whatever its name.
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // "/p/node_modules/" leaves "/p" and gives false; "/p/node_modules/a" leaves "/p/node_modules"
    // and gives true.
    const std::size_t last = path.rfind('/');
    if (last == std::string_view::npos) return false;
    std::string_view above = path.substr(0, last);
    std::size_t start = 0;
    while (start < above.size()) {
        std::size_t end = above.find('/', start);
        if (end == std::string_view::npos) end = above.size();
        // Repeated slashes make empty components, which are skipped.
        if (end > start && isDependencyFolderName(above.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace brackwyn::DependencyFolders
