/*
 * Makes one statx call for a path on the background pool and turns the mode, owner, group and
 * birth time it returns into display texts; the second step takes plain values and never opens the
 * item.
 */
#include "services/FileAttributesReader.h"

#include "platform/Background.h"
#include "platform/System.h"
#include "services/ItemDetailsReader.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace brackwyn::FileAttributesReader {

QFuture<std::optional<FileAttributes>> read(std::string path)
{
    return platform::inBackground<std::optional<FileAttributes>>(
        [path = std::move(path)](const platform::IsCancelled&) -> std::optional<FileAttributes> {
            struct statx status {};
            // Looking at an automount point this way does not mount it, and a link reports its own
            // status.
            if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                        STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
                return std::nullopt;
            std::optional<Date> created;
            // A file system without birth times leaves this bit clear, so the field must not be
            // read as a date then.
            if (status.stx_mask & STATX_BTIME) created = dateFromFileTime(status.stx_btime.tv_sec, status.stx_btime.tv_nsec);
            return fromStatus(status.stx_mode, status.stx_uid, status.stx_gid, created);
        });
}

FileAttributes fromStatus(std::uint32_t mode, uid_t owner, gid_t group, std::optional<Date> created)
{
    FileAttributes attributes;
    attributes.created = created;
    attributes.permissions = ItemDetailsReader::permissionsString(mode);
    if (std::optional<std::string> user = platform::userName(owner)) {
        if (const std::optional<std::string> groupName = platform::groupName(group)) *user += ":" + *groupName;
        attributes.owner = std::move(user);
    }
    return attributes;
}

}  // namespace brackwyn::FileAttributesReader
