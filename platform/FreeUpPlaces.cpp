#include "platform/FreeUpPlaces.h"

#include "platform/ItemPlaces.h"
#include "platform/PathText.h"
#include "platform/PersonalFolders.h"
#include "platform/ProtectedPlaces.h"
#include "platform/System.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <optional>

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

// The device of the entry at `path`, a final link not followed.
std::optional<std::uint64_t> deviceOf(std::string_view path)
{
    const std::string text(path);
    struct statx status {};
    if (::statx(AT_FDCWD, text.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &status) != 0)
        return std::nullopt;
    return makedev(status.stx_dev_major, status.stx_dev_minor);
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

OfferedDisks OfferedDisks::examine(std::string_view home)
{
    OfferedDisks disks;
    for (const std::string_view place : {std::string_view("/"), home}) {
        // The home folder itself, or where its links lead: a home that is a
        // link to another disk is on that disk.
        const std::string resolved = place.empty() ? std::string() : PathText::standardizingPath(place);
        if (resolved.empty()) continue;
        if (const std::optional<std::uint64_t> device = deviceOf(resolved + (resolved == "/" ? "" : "/.")))
            if (std::find(disks.devices_.begin(), disks.devices_.end(), *device) == disks.devices_.end())
                disks.devices_.push_back(*device);
    }
    return disks;
}

bool OfferedDisks::holds(std::string_view path) const
{
    const std::optional<std::uint64_t> device = deviceOf(path);
    return device && std::find(devices_.begin(), devices_.end(), *device) != devices_.end();
}

}  // namespace brackwyn::platform::FreeUpPlaces
