#include "platform/FreeUpPlaces.h"

#include "platform/ItemPlaces.h"
#include "platform/PathText.h"
#include "platform/PersonalFolders.h"
#include "platform/ProtectedPlaces.h"
#include "platform/System.h"

#include <algorithm>

namespace brackwyn::platform::FreeUpPlaces {

namespace {

Table classicTable()
{
    Table t;
    // As the rule writes them: lower-cased, as they are compared.
    t.protectedRoots = {
        "/system",
        "/usr",
        "/bin",
        "/sbin",
        "/private/var/vm",
        "/library/mail",
        "/library/messages",
        "/library/keychains",
        "/library/containers/com.apple.mail",
        "/library/containers/com.apple.messages",
        "/library/application support/docker",
        "/users/shared",
    };
    t.personalNames = {
        "documents",    "desktop",     "pictures",         "photos library.photoslibrary",
        "messages",     "mail",        "keychains",        "mobile documents",
        "cloudstorage", "dropbox",     "onedrive",         "google drive",
        ".git",         ".lproj",      "virtual machines", "docker.raw",
        "volumes",
        // Not folders of the person, but never a place to clean either.
        "system",       "usr",
    };
    return t;
}

void addOnce(std::vector<std::string>& folders, std::string folder)
{
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
}

Table linuxTable(std::string_view home, const std::vector<std::string>& personalFolders,
                 const std::vector<std::string>& otherDisks)
{
    Table t = classicTable();
    const std::string standardHome = PathText::standardizingPath(home);
    for (const std::string& folder : personalFolders) {
        std::string standard = PathText::standardizingPath(folder);
        // A folder that holds the home folder would make all of it personal.
        if (!PathText::isAbsolute(standard) || PathText::isSameOrInside(standardHome, standard)) continue;
        addOnce(t.personalFolders, std::move(standard));
    }
    for (const std::string& place : otherDisks) addOnce(t.personalFolders, place);

    std::vector<std::string> system;
    for (const std::string& name : ProtectedPlaces::systemRootNames()) system.push_back("/" + name);
    system.emplace_back("/opt");
    // The set has no order of its own; a fixed one keeps the table the same
    // from run to run.
    std::sort(system.begin(), system.end());
    for (std::string& root : system) addOnce(t.protectedRoots, std::move(root));

    t.twins = ProtectedPlaces::table(ProtectedPlaces::Person{}, Layout::linuxDesktop).twins;
    return t;
}

}  // namespace

Table table(Layout layout, std::string_view home, std::string_view userDirsText, std::string_view dataHome)
{
    if (layout == Layout::classicDesktop) return classicTable();
    const std::string homeText(home);
    return linuxTable(home, PersonalFolders::folders(home, layout, userDirsText, dataHome),
                      ItemPlaces::places(layout, homeText, userDirsText, std::string(dataHome)).externalDrives);
}

const Table& running()
{
    static const Table t =
        linuxTable(realHomePath(), PersonalFolders::runningUserFolders(), ItemPlaces::running().externalDrives);
    return t;
}

}  // namespace brackwyn::platform::FreeUpPlaces
