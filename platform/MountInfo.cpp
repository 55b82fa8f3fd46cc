/*
 * Turns the kernel's mount table into Mount records and finds the mount that holds a path. The
 * text goes from readTable through parse to parseLine, and a line that does not fit the layout
 * gives no record. current reads the table afresh through a descriptor of its own, while shared
 * keeps one descriptor and one snapshot behind a mutex. The mountHolding lookups match a statx
 * result against such a table; isOnReadOnlyMount asks the file system itself and needs no table.
 */
#include "platform/MountInfo.h"

#include "platform/PathText.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <mutex>

namespace brackwyn::platform::MountInfo {

namespace {

// Runs after the line is split at blanks, so a decoded blank cannot break a field in two. Decoded
// bytes are not looked at again: "\134" gives 1*64 + 3*8 + 4 = 92, a backslash, so "\134040"
// becomes the text "\040", not a blank.
std::string unescape(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2])
            && isOctal(field[i + 3])) {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Three octal digits reach 511 ("\777"), more than a byte holds; such a sequence stays
            // as written.
            if (value <= 255) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// The number must fill the whole text: "12x" fails, and so does a leading blank or "+", which
// from_chars does not accept.
template <typename T>
bool parseNumber(std::string_view text, T& out)
{
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ') ++j;
        fields.push_back(line.substr(i, j - i));
        i = j;
    }
    return fields;
}

std::optional<Mount> parseLine(std::string_view line)
{
    const auto fields = splitFields(line);
    // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    if (fields.size() < 9) return std::nullopt;
    // Zero or more optional fields stand between the six fixed ones and the dash. With none, the
    // dash is field 6 and the type and source are 7 and 8; one "shared:1" moves them to 8 and 9.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 2 >= fields.size()) return std::nullopt;
    Mount m;
    if (!parseNumber(fields[0], m.mountID) || !parseNumber(fields[1], m.parentID)) return std::nullopt;
    const auto colon = fields[2].find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    unsigned major = 0, minor = 0;
    if (!parseNumber(fields[2].substr(0, colon), major) || !parseNumber(fields[2].substr(colon + 1), minor))
        return std::nullopt;
    // Packed the same way as the statx device numbers in mountHolding, so the two compare as plain
    // integers.
    m.device = makedev(major, minor);
    m.root = unescape(fields[3]);
    m.mountPoint = unescape(fields[4]);
    if (m.mountPoint.empty() || m.mountPoint[0] != '/') return std::nullopt;
    m.fileSystem = unescape(fields[dash + 1]);
    m.source = unescape(fields[dash + 2]);
    return m;
}

}  // namespace

std::vector<Mount> parse(std::string_view text)
{
    std::vector<Mount> mounts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline still counts; start then passes the end of the text and
        // the loop stops.
        if (end == std::string_view::npos) end = text.size();
        if (auto m = parseLine(text.substr(start, end - start))) mounts.push_back(std::move(*m));
        start = end + 1;
    }
    return mounts;
}

namespace {

// The whole table from an open descriptor of it, from its start; nothing
// when it cannot be read.
std::optional<std::vector<Mount>> readTable(int fd)
{
    // shared reads the same descriptor again and again, and each reading leaves the offset at the
    // end.
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    std::string text;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // Only an interrupted read is retried. Any other error drops the text read so far, so
            // that half a table is not taken for a whole one.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return parse(text);
}

}  // namespace

std::shared_ptr<const std::vector<Mount>> shared()
{
    static std::mutex lock;
    static UniqueFd table;
    static std::shared_ptr<const std::vector<Mount>> last;
    // Held across the poll, the seek and the read, because all threads share the descriptor's one
    // offset.
    const std::lock_guard held(lock);
    if (!table) table = UniqueFd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!table) return std::make_shared<const std::vector<Mount>>(current());
    pollfd changed{table.get(), POLLPRI, 0};
    // The zero timeout makes this a check without waiting. A failed poll (-1) also counts as a
    // change, which costs a reading but does not trust the old snapshot.
    const bool stale = !last || ::poll(&changed, 1, 0) != 0;
    if (stale) {
        // Reading the table through the same descriptor clears the mark.
        std::optional<std::vector<Mount>> read = readTable(table.get());
        if (!read) {
            table = UniqueFd();
            return std::make_shared<const std::vector<Mount>>(current());
        }
        // A new vector replaces the old one instead of changing it, so callers still holding the
        // earlier snapshot are undisturbed.
        last = std::make_shared<const std::vector<Mount>>(std::move(*read));
    }
    return last;
}

std::vector<Mount> current()
{
    UniqueFd fd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    return readTable(fd.get()).value_or(std::vector<Mount>{});
}

bool isLocalBlockFileSystem(std::string_view fileSystem)
{
    static constexpr std::array<std::string_view, 18> kLocal{
        "ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "vfat", "exfat", "ntfs", "ntfs3",
        "fuseblk", "jfs", "reiserfs", "hfsplus", "bcachefs", "nilfs2", "zfs", "msdos"};
    for (auto fs : kLocal)
        if (fs == fileSystem) return true;
    return false;
}

const Mount* mountHolding(const std::vector<Mount>& mounts, const struct statx& status, std::string_view path)
{
    // A reported mount ID decides alone: when no mount has it, the device comparison below is not
    // tried.
    if (status.stx_mask & STATX_MNT_ID) {
        for (const Mount& mount : mounts)
            if (mount.mountID >= 0 && static_cast<std::uint64_t>(mount.mountID) == status.stx_mnt_id) return &mount;
        return nullptr;
    }
    const std::uint64_t device = makedev(status.stx_dev_major, status.stx_dev_minor);
    const Mount* best = nullptr;
    // For "/home/a", with "/" and "/home" both on the device, the longer mount point "/home" wins.
    for (const Mount& mount : mounts)
        if (mount.device == device && PathText::isSameOrInside(path, mount.mountPoint) &&
            (!best || mount.mountPoint.size() > best->mountPoint.size()))
            best = &mount;
    return best;
}

std::optional<Mount> mountHolding(const std::string& path)
{
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_MNT_ID,
                &status) != 0)
        return std::nullopt;
    const std::vector<Mount> mounts = current();
    const Mount* mount = mountHolding(mounts, status, path);
    if (!mount) return std::nullopt;
    // Returned as a copy, since the pointer leads into the local table.
    return *mount;
}

std::optional<bool> isOnReadOnlyMount(const std::string& path)
{
    // An O_PATH descriptor reaches the entry without opening it, so a link
    // or a FIFO is fine.
    const UniqueFd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct statvfs volume {};
    if (!fd || ::fstatvfs(fd.get(), &volume) != 0) return std::nullopt;
    return (volume.f_flag & ST_RDONLY) != 0;
}

}  // namespace brackwyn::platform::MountInfo
