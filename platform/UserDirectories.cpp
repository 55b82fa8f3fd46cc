/*
 * The functions with parameters work from the values they are given, while those without use the
 * process's own home and data folders. Both kinds give nothing when the home folder is unknown.
 */
#include "platform/UserDirectories.h"

#include "platform/PathText.h"
#include "platform/SearchPlaces.h"
#include "platform/System.h"

namespace brackwyn::platform::UserDirectories {

const std::optional<std::string>& realHome()
{
    return userDatabaseHomePath();
}

std::optional<std::string> trash(const std::optional<std::string>& home, std::string_view dataHome)
{
    // `home` only decides whether there is a result; the path itself is built from `dataHome`.
    if (!home) return std::nullopt;
    return PathText::appendingPathComponent(dataHome, "Trash/files");
}

std::optional<std::string> downloads(const std::optional<std::string>& home, std::string_view userDirsText)
{
    if (!home) return std::nullopt;
    return SearchPlaces::userDirectory("DOWNLOAD", *home, userDirsText);
}

std::optional<std::string> trash()
{
    return trash(realHome(), xdgDataHome());
}

std::optional<std::string> downloads()
{
    if (!realHome()) return std::nullopt;
    return SearchPlaces::userDirectory("DOWNLOAD");
}

}  // namespace brackwyn::platform::UserDirectories
