/*
 * Answers questions about the Flatpak sandbox from its metadata file: the confinement state, the
 * application's id and whether the host's files are visible. The state comes from file type and
 * existence alone, while the other two answers need the content, which one pair of methods reads
 * and hands to a pair that works on text only. Only the state is cached, by shared(); the content
 * is read again at each call.
 */
#include "platform/SandboxEnvironment.h"

#include "platform/DesktopEntry.h"
#include "platform/SmallFile.h"

#include <sys/stat.h>

#include <cerrno>

namespace brackwyn::platform {

std::string_view rawValue(SandboxState state)
{
    switch (state) {
    case SandboxState::enabled: return "enabled";
    case SandboxState::disabled: return "disabled";
    case SandboxState::unknown: return "unknown";
    }
    return "unknown";
}

// Searches through rawValue, so the spellings live in one place; the match is exact and
// case-sensitive. A new state must also join the list in this loop to be found.
std::optional<SandboxState> sandboxStateFromRaw(std::string_view raw)
{
    for (auto s : {SandboxState::enabled, SandboxState::disabled, SandboxState::unknown})
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

SandboxState SandboxEnvironment::detect(const std::string& flatpakInfoPath)
{
    struct stat st {};
    // lstat does not follow a link, so a symlink gives unknown even when it points to a regular
    // file. ENOTDIR counts as absent because a parent in the path is no folder.
    if (::lstat(flatpakInfoPath.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? SandboxState::disabled : SandboxState::unknown;
    return S_ISREG(st.st_mode) ? SandboxState::enabled : SandboxState::unknown;
}

bool SandboxEnvironment::grantsHostFileSystem(std::string_view flatpakInfoText)
{
    const std::optional<DesktopEntry::KeyFile> file = DesktopEntry::parseKeyFile(flatpakInfoText);
    const DesktopEntry::KeyFile::Group* context = file ? file->group("Context") : nullptr;
    const std::string* filesystems = context ? context->raw("filesystems") : nullptr;
    if (!filesystems) return false;
    bool granted = false;
    // The last matching entry decides: "host:ro" then "!host" ends false, the reverse order true.
    // The whole word is compared once "!" and the suffix are cut, so "host-etc" changes nothing.
    for (const std::string& entry : DesktopEntry::decodeList(*filesystems)) {
        const bool negated = entry.starts_with('!');
        std::string_view place = std::string_view(entry).substr(negated ? 1 : 0);
        if (const std::size_t colon = place.find(':'); colon != std::string_view::npos) place = place.substr(0, colon);
        if (place == "host") granted = !negated;
    }
    return granted;
}

bool SandboxEnvironment::hasHostFileSystemAccess(const std::string& flatpakInfoPath)
{
    const std::optional<std::string> text = SmallFile::read(flatpakInfoPath, 1024 * 1024);
    return text && grantsHostFileSystem(*text);
}

std::optional<std::string> SandboxEnvironment::flatpakAppID(std::string_view flatpakInfoText)
{
    const std::optional<DesktopEntry::KeyFile> file = DesktopEntry::parseKeyFile(flatpakInfoText);
    const DesktopEntry::KeyFile::Group* application = file ? file->group("Application") : nullptr;
    const std::string* name = application ? application->raw("name") : nullptr;
    if (!name || name->empty()) return std::nullopt;
    return *name;
}

std::optional<std::string> SandboxEnvironment::currentFlatpakAppID(const std::string& flatpakInfoPath)
{
    const std::optional<std::string> text = SmallFile::read(flatpakInfoPath, 1024 * 1024);
    return text ? flatpakAppID(*text) : std::nullopt;
}

const SandboxEnvironment& SandboxEnvironment::shared()
{
    static const SandboxEnvironment environment{detect()};
    return environment;
}

}  // namespace brackwyn::platform
