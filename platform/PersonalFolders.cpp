/*
 * Builds a list of absolute folder paths for one of two layouts. The native layout goes through
 * one helper for both public functions: it looks up each named folder through SearchPlaces,
 * filters the answers, then appends the mail stores. The classic layout is a fixed list joined to
 * the home folder.
 */
#include "platform/PersonalFolders.h"

#include "platform/PathText.h"
#include "platform/System.h"

#include <array>

namespace brackwyn::platform::PersonalFolders {

namespace {

// Relative to the home folder and without a leading slash, because folders() puts the slash in
// between.
constexpr std::array<std::string_view, 10> classicEntries{
    "documents",          "desktop",          "pictures",
    "movies",             "music",            "library/mail",
    "library/messages",   "library/mobile documents", "library/cloudstorage",
    "pictures/photos library.photoslibrary"};

// The XDG names of the named folders that hold the person's own content.
constexpr std::array<std::string_view, 5> namedFolders{"DOCUMENTS", "DESKTOP", "PICTURES", "VIDEOS", "MUSIC"};

// With `running` true the lookup takes only the name and userDirsText is not read, so
// runningUserFolders can pass an empty one. `home` is still needed for the filter and the
// Thunderbird path.
std::vector<std::string> linuxFolders(std::string_view home, std::string_view userDirsText, std::string_view dataHome,
                                      bool running)
{
    std::vector<std::string> out;
    for (const std::string_view name : namedFolders) {
        const auto folder = running ? SearchPlaces::userDirectory(name)
                                    : SearchPlaces::userDirectory(name, home, userDirsText);
        // The root is dropped like the home folder, since every absolute path would otherwise
        // count as personal.
        if (!folder || folder->empty() || *folder == "/" || *folder == home) continue;
        out.push_back(*folder);
    }
    out.push_back(PathText::appendingPathComponent(home, ".thunderbird"));
    out.push_back(PathText::appendingPathComponent(dataHome, "evolution/mail"));
    return out;
}

}  // namespace

std::vector<std::string> folders(std::string_view home, SearchPlaces::Layout layout, std::string_view userDirsText,
                                 std::string_view dataHome)
{
    if (layout == SearchPlaces::Layout::classicDesktop) {
        std::vector<std::string> out;
        for (const std::string_view entry : classicEntries) out.push_back(std::string(home) + "/" + std::string(entry));
        return out;
    }
    return linuxFolders(home, userDirsText, dataHome, false);
}

std::vector<std::string> runningUserFolders()
{
    return linuxFolders(realHomePath(), {}, SearchPlaces::userDataFolder(), true);
}

}  // namespace brackwyn::platform::PersonalFolders
