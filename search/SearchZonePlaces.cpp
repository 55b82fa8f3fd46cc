/*
 * Turns the named places and scopes of a query into folder paths. The paths come from four
 * strings, filled either from the running system or from a given home folder, and folder answers
 * most scopes by taking the first entry that folders returns.
 */
#include "search/SearchZonePlaces.h"

#include "platform/PathText.h"
#include "platform/SearchPlaces.h"
#include "platform/System.h"

#include <fstream>
#include <sstream>

namespace brackwyn {

namespace SP = platform::SearchPlaces;

// Built once, on the first call, and shared from then on, so later changes to user-dirs.dirs are
// not seen by this process. A file that cannot be opened leaves the text empty.
const SearchPlaceFolders& SearchPlaceFolders::running()
{
    static const SearchPlaceFolders folders = [] {
        SearchPlaceFolders f;
        f.home = platform::realHomePath();
        std::ifstream in(platform::PathText::appendingPathComponent(platform::xdgConfigHome(), "user-dirs.dirs"));
        std::ostringstream text;
        if (in) text << in.rdbuf();
        f.userDirsText = text.str();
        f.dataHome = SP::userDataFolder();
        f.trashFiles = SP::trashFilesFolder();
        return f;
    }();
    return folders;
}

SearchPlaceFolders SearchPlaceFolders::below(std::string home, std::string userDirsText)
{
    SearchPlaceFolders f;
    // Both paths must be built before home is moved from. For "/home/u" they are
    // "/home/u/.local/share" and "/home/u/.local/share/Trash/files".
    f.dataHome = platform::PathText::appendingPathComponent(home, ".local/share");
    f.trashFiles = platform::PathText::appendingPathComponent(f.dataHome, "Trash/files");
    f.home = std::move(home);
    f.userDirsText = std::move(userDirsText);
    return f;
}

std::vector<std::string> SearchPlaceFolders::folders(SearchLocation location) const
{
    // The names passed in are the keys of user-dirs.dirs, hence the singular DOWNLOAD, and VIDEOS
    // for movies. A name that resolves to no folder gives an empty list.
    auto user = [&](std::string_view name) -> std::vector<std::string> {
        if (auto folder = SP::userDirectory(name, home, userDirsText)) return {*folder};
        return {};
    };
    switch (location) {
    case SearchLocation::home: return {home};
    case SearchLocation::desktop: return user("DESKTOP");
    case SearchLocation::documents: return user("DOCUMENTS");
    case SearchLocation::downloads: return user("DOWNLOAD");
    case SearchLocation::movies: return user("VIDEOS");
    case SearchLocation::music: return user("MUSIC");
    case SearchLocation::pictures: return user("PICTURES");
    case SearchLocation::applications: return SP::applicationFolders(home);
    case SearchLocation::library: return {dataHome};
    case SearchLocation::iCloud: return {};
    case SearchLocation::trash: return {trashFiles};
    }
    return {};
}

std::optional<std::string> SearchPlaceFolders::folder(FinderSearchScope scope) const
{
    // A named place without a folder gives nothing, the same answer as thisMac.
    auto single = [&](SearchLocation location) -> std::optional<std::string> {
        auto list = folders(location);
        if (list.empty()) return std::nullopt;
        return list.front();
    };
    switch (scope) {
    case FinderSearchScope::thisMac: return std::nullopt;
    case FinderSearchScope::home: return home;
    case FinderSearchScope::documents: return single(SearchLocation::documents);
    case FinderSearchScope::downloads: return single(SearchLocation::downloads);
    case FinderSearchScope::desktop: return single(SearchLocation::desktop);
    }
    return std::nullopt;
}

}  // namespace brackwyn
