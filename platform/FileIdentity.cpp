/*
 * Reads the facts that identify an item and boils them down to a file number and a volume UUID.
 * statusOf() supplies inode, birth time and device numbers from a single statx; fileNumber() takes
 * the first two and volumeUUID() the last.
 */
#include "platform/FileIdentity.h"

#include "platform/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>

namespace brackwyn::platform::FileIdentity {

std::optional<Status> statusOf(const std::string& path)
{
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    Status status;
    status.isSymbolicLink = S_ISLNK(sx.stx_mode);
    status.isDirectory = S_ISDIR(sx.stx_mode);
    status.inode = sx.stx_ino;
    // The mask says which fields the file system really filled in; without this bit the birth time
    // would be a meaningless zero.
    if (sx.stx_mask & STATX_BTIME) status.birth = BirthTime{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
    status.deviceMajor = sx.stx_dev_major;
    status.deviceMinor = sx.stx_dev_minor;
    return status;
}

namespace {

// The finaliser of splitmix64: every input bit reaches every output bit.
std::uint64_t mix(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace

std::uint64_t fileNumber(std::uint64_t inode, const std::optional<BirthTime>& birth)
{
    if (!birth) return inode;
    // Done in unsigned arithmetic, so a time before 1970 wraps around instead of overflowing.
    const std::uint64_t when = static_cast<std::uint64_t>(birth->seconds) * 1'000'000'000ULL + birth->nanoseconds;
    // mix(0) is 0, so without the added constant a zero time would contribute nothing to the
    // number.
    return mix(inode ^ mix(when + 0x9e3779b97f4a7c15ULL));
}

std::optional<std::string> volumeUUID(std::uint32_t deviceMajor, std::uint32_t deviceMinor,
                                      const std::string& byUUIDFolder)
{
    UniqueFd folder(::open(byUUIDFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return std::nullopt;
    // fdopendir takes the descriptor over only when it succeeds; until release() below, `folder`
    // still closes it.
    DIR* raw = ::fdopendir(folder.get());
    if (!raw) return std::nullopt;
    const int fd = folder.release();  // the stream owns it now
    std::unique_ptr<DIR, int (*)(DIR*)> dir(raw, ::closedir);
    const dev_t wanted = makedev(deviceMajor, deviceMinor);
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // The entries are links to device nodes: follow them to the node.
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, 0) != 0) continue;
        // st_rdev is the device the node stands for; st_dev would be the file system holding /dev.
        if (S_ISBLK(st.st_mode) && st.st_rdev == wanted) return std::string(name);
    }
    return std::nullopt;
}

}  // namespace brackwyn::platform::FileIdentity
