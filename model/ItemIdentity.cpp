#include "model/ItemIdentity.h"

#include "platform/PathResolution.h"
#include "platform/SecureFs.h"

#include <sys/stat.h>

namespace brackwyn {

ItemIdentity ItemIdentity::fromStatus(std::uint64_t device, std::uint64_t inode, std::uint32_t mode)
{
    Kind kind = Kind::other;
    if (S_ISREG(mode)) kind = Kind::file;
    else if (S_ISDIR(mode)) kind = Kind::folder;
    else if (S_ISLNK(mode)) kind = Kind::link;
    return {device, inode, kind};
}

ItemIdentity ItemIdentity::examine(std::string_view path)
{
    // The removal roads act on the path as the kernel reaches it, with a
    // trailing "/" or ".." resolved: so is the entry looked at here.
    // A NUL would cut the path short and name another entry.
    if (path.find('\0') != std::string_view::npos) return {};
    const std::string standardized = platform::PathResolution::standardizingPath(path);
    if (standardized.empty() || standardized.front() != '/') return {};
    const std::expected<platform::SecureFs::Entry, int> entry = platform::SecureFs::entryAtPath(standardized);
    if (!entry) return {};
    return fromStatus(entry->identity.device, entry->identity.inode, entry->mode);
}

}  // namespace brackwyn
