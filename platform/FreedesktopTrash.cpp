/*
 * Moves items into the Trash that serves their mount, a "files" folder beside an "info" folder of
 * ".trashinfo" records, and finds, reads and tidies such folders. Mover::move asks trashFor for
 * the Trash of the item's mount; trashFor has openTrash open it once and keeps it for later moves.
 * The record is written before the item is renamed, and removed again when the rename fails. Work
 * goes on through open descriptors, so that the checks of owner, mode and mount hold for the very
 * folder used. The functions that look for Trash folders on volumes create nothing.
 */
#include "platform/FreedesktopTrash.h"

#include "platform/DesktopEntry.h"
#include "platform/FileUri.h"
#include "platform/PathResolution.h"
#include "platform/PosixError.h"
#include "platform/PathText.h"
#include "platform/SmallFile.h"
#include "platform/System.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <set>

namespace brackwyn::platform::FreedesktopTrash {

namespace {

using SecureFs::Entry;

// A narrower set than the one FileUri keeps: ":", "@" and the sub-delimiters are escaped here. "/"
// stays, so a recorded path keeps its components, and "%" does not, so decoding is unambiguous.
bool isKeptInPath(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// The first `length` bytes of `text`, or fewer so that no UTF-8 sequence
// is cut in two.
std::string_view cutAtCharacter(std::string_view text, std::size_t length)
{
    // This also keeps text[length] below inside the text. That byte is the first one left out; if
    // it continues a sequence, the cut moves back to the lead byte. "aé" has three bytes, and cut
    // at 2 it gives "a".
    if (length >= text.size()) return text;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return text.substr(0, length);
}

// A Trash folder of ours: a real folder (not a link), owned by the person
// and closed to everyone else. Created 0700 when missing and `create`.
std::expected<UniqueFd, int> openOwnFolder(int dirFd, const std::string& name, std::uint32_t uid, bool create)
{
    // EEXIST is no failure: the folder may have been there before or been made by another process
    // meanwhile. The checks below judge whatever bears the name now.
    if (create && ::mkdirat(dirFd, name.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
    UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::unexpected(errno);
    const std::expected<Entry, int> entry = SecureFs::entryOf(fd.get());
    if (!entry) return std::unexpected(entry.error());
    // Of the mode, only the write bits of group and others count: 0755 passes, 0775 does not.
    if (entry->uid != uid || (entry->mode & (S_IWGRP | S_IWOTH)) != 0) return std::unexpected(EACCES);
    return fd;
}

// The folder at an absolute path, created 0700 with its missing ancestors
// when `create`.
std::expected<UniqueFd, int> openPathFolder(const std::string& path, bool create)
{
    std::expected<SecureFs::OpenedFolder, int> opened = SecureFs::openFolder(path);
    if (opened) return std::move(opened->fd);
    // Only a missing folder is made. With any other error the climb ends here, so a folder that
    // exists but cannot be opened is reported as such. For "/a/b/c" with just "/a" there, the
    // calls go up to "/a", then "b" and "c" are made on the way back.
    if (opened.error() != ENOENT || !create || path == "/") return std::unexpected(opened.error());
    std::expected<UniqueFd, int> parent = openPathFolder(PathText::deletingLastPathComponent(path), create);
    if (!parent) return std::unexpected(parent.error());
    const std::string name = PathText::lastPathComponent(path);
    if (::mkdirat(parent->get(), name.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
    // After EEXIST the name may belong to something another process put there; a link or a plain
    // file is refused by these flags.
    UniqueFd fd(::openat(parent->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::unexpected(errno);
    return fd;
}

// A write may take fewer bytes than it was given, so the loop goes on with the rest, and a call
// interrupted by a signal is repeated. On false, errno still holds the error of the write;
// Mover::move reads it for its message.
bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

Roots Roots::running()
{
    // The mounts are handed over as a function, so the table is asked for when a Trash is looked
    // for and not when the Roots are made.
    return Roots{PathText::appendingPathComponent(xdgDataHome(), "Trash"), static_cast<std::uint32_t>(::getuid()),
                 [] { return MountInfo::current(); }, {}};
}

// For user 1000 this is ".Trash-1000", the form trashHolding recognises in a path.
std::string ownTrashName(std::uint32_t uid)
{
    return std::string(sharedTrashName) + "-" + std::to_string(uid);
}

namespace {

// Ten digits hold the largest 32-bit ID, 4294967295. The number is not compared with the running
// person's, so trashHolding finds other people's Trash folders too.
bool isUserID(std::string_view text)
{
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Goes by the text of the path and the answers of isMountTop; it opens nothing itself. The path
// must be absolute, as the scan starts behind its first byte. A Trash folder does not hold itself:
// the home Trash needs a longer path, and the loop looks only at names with a "/" after them.
std::optional<std::string> trashHolding(std::string_view path, std::string_view homeTrash,
                                        const std::function<bool(std::string_view folder)>& isMountTop)
{
    if (!homeTrash.empty()) {
        const std::string home = PathText::standardizingPath(homeTrash);
        if (path.size() > home.size() && PathText::isSameOrInside(path, home)) return home;
    }
    // Each folder on the way down, the entry's own folder last, with the
    // one above it and that one's name: a Trash holds the entry when it is
    // one of them.
    const std::string_view ownPrefix = ".Trash-";
    // For "/mnt/.Trash/1000/files/a" the third round has start at 12 and aboveStart at 5: the name
    // is "1000", the one above it ".Trash", and isMountTop is asked about the first 4 bytes,
    // "/mnt".
    std::size_t start = 1;
    std::size_t aboveStart = 0;  // where the name of the folder above begins
    for (std::size_t end = path.find('/', start); end != std::string_view::npos; end = path.find('/', start)) {
        const std::string_view folder = path.substr(0, end);
        const std::string_view name = path.substr(start, end - start);
        const std::string_view above = start > 1 ? path.substr(0, start - 1) : std::string_view("/");
        const std::string_view aboveName = start > 1 ? path.substr(aboveStart, start - 1 - aboveStart) : "";
        // The name alone proves nothing, since anyone can make a folder called ".Trash-1000"
        // anywhere. It counts as a Trash only at the top of a mount.
        bool trash = false;
        if (name.starts_with(ownPrefix) && isUserID(name.substr(ownPrefix.size())))
            trash = isMountTop(above);
        else if (isUserID(name) && aboveName == sharedTrashName)
            trash = isMountTop(aboveStart > 1 ? path.substr(0, aboveStart - 1) : std::string_view("/"));
        if (trash) return std::string(folder);
        aboveStart = start;
        start = end + 1;
    }
    return std::nullopt;
}

std::expected<std::string, int> locateHomeTrash(std::string_view path, std::uint32_t uid)
{
    return PathResolution::resolvingOwnSymlinks(path, uid);
}

std::string candidateName(std::string_view name, int k)
{
    // k counts the tries from 0 and the name shows k + 1: "a.txt" is followed by "a 2.txt" and "a
    // 3.txt", with the extension kept last. A first try with too long a name goes on below without
    // a number, just to be shortened.
    if (k == 0 && name.size() <= maximumNameLength) return std::string(name);
    std::string extension = PathText::pathExtension(name);
    std::string base = extension.empty() ? std::string(name) : PathText::deletingPathExtension(name);
    std::string suffix = k == 0 ? std::string() : " " + std::to_string(k + 1);
    if (!extension.empty()) suffix += "." + extension;
    // At least one byte must be left for the base. The test also keeps the unsigned subtraction
    // below from wrapping round; the suffix that replaces a too long one is just the number.
    if (suffix.size() + 1 > maximumNameLength) {
        // An extension that leaves no room for a name is not kept apart.
        base = std::string(name);
        suffix = k == 0 ? std::string() : " " + std::to_string(k + 1);
    }
    std::string result(cutAtCharacter(base, maximumNameLength - suffix.size()));
    result += suffix;
    return result;
}

// Escapes single bytes, so "é" in UTF-8 becomes "%C3%A9". A line break in a file name becomes
// "%0A" and so cannot start a new line in the record that trashInfoText builds.
std::string percentEncodedPath(std::string_view path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (isKeptInPath(byte)) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 0xF]);
        }
    }
    return encoded;
}

// The path goes in as it is and must have been encoded before. The date is local time without a
// zone and without fractions of a second; parseDeletionDate reads it back by the zone rules in
// force where it runs.
std::string trashInfoText(std::string_view encodedPath, Clock::WallTime deletion)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(deletion);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char date[32];
    // strftime returns the length without the closing NUL, which is what append needs, and 0 if
    // the text did not fit.
    const std::size_t length = std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::string text = "[Trash Info]\nPath=";
    text += encodedPath;
    text += "\nDeletionDate=";
    text.append(date, length);
    text += "\n";
    return text;
}

// Nothing comes back only when the text does not parse or lacks the group. A missing or unusable
// value just leaves its field at the default, so a record with a bad date still gives its path.
// That path may be relative to the top of a mount; it is returned as recorded.
std::optional<TrashInfo> parseTrashInfo(std::string_view text)
{
    const std::optional<DesktopEntry::KeyFile> file = DesktopEntry::parseKeyFile(text);
    if (!file) return std::nullopt;
    const DesktopEntry::KeyFile::Group* group = file->group("Trash Info");
    if (!group) return std::nullopt;
    TrashInfo info;
    if (const std::string* path = group->raw("Path"); path && !path->empty()) {
        std::string decoded = FileUri::percentDecoded(*path);
        // A NUL ends a path for every system call: such a value names nothing.
        if (decoded.find('\0') == std::string::npos) info.path = std::move(decoded);
    }
    if (const std::string* date = group->raw("DeletionDate")) info.deletionDate = parseDeletionDate(*date);
    return info;
}

std::optional<Clock::WallTime> parseDeletionDate(std::string_view text)
{
    // Positions of the digits in "YYYY-MM-DDThh:mm:ss" and the separators.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    // Every character must be a digit, so signs and spaces are refused. At most four digits are
    // read, far from what an int can hold.
    const auto number = [&](std::size_t at, std::size_t digits) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // Second 60 is let through for leap seconds; mktime carries it over into the next minute.
    if (*month < 1 || *month > 12 || *day < 1 || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // mktime would turn 30 February into a day in March without complaint, so the day is checked
    // here. In the year 2000 February has 29 days; in 1900 it has 28, as 1900 divides by 100 but
    // not by 400.
    if (*day > kDays[*month - 1] + (*month == 2 && leap ? 1 : 0)) return std::nullopt;
    std::tm local{};
    local.tm_year = *year - 1900;
    local.tm_mon = *month - 1;
    local.tm_mday = *day;
    local.tm_hour = *hour;
    local.tm_min = *minute;
    local.tm_sec = *second;
    // The zone's rules decide whether daylight saving time was in effect.
    local.tm_isdst = -1;
    // -1 is also a real time, the second before 1970 began, so the result alone does not tell a
    // failure. errno does, provided no older error is left in it.
    errno = 0;
    const std::time_t seconds = ::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    // The clock counts nanoseconds in 64 bits, some 292 years either side
    // of 1970: a date beyond that names no moment it can hold.
    constexpr std::time_t kReach = 9'000'000'000;
    // The limit is about 285 years. In nanoseconds it is 9.0e18, just below the 64-bit maximum of
    // about 9.22e18, so the conversion below cannot overflow.
    if (seconds > kReach || seconds < -kReach) return std::nullopt;
    return std::chrono::system_clock::from_time_t(seconds);
}

// Kept lines are copied byte for byte, line end included, and lines without two spaces are kept as
// well. The result is therefore as long as the text exactly when nothing was dropped, which
// forgetDirectorySizes relies on.
std::string withoutDirectorySizes(std::string_view text, const std::set<std::string, std::less<>>& names)
{
    std::string kept;
    kept.reserve(text.size());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The line takes its line break along; a last line without one ends with the text. Either
        // way start moves forward and the loop comes to an end.
        end = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(start, end - start);
        start = end;
        std::string_view fields = line;
        while (!fields.empty() && (fields.back() == '\n' || fields.back() == '\r')) fields.remove_suffix(1);
        // "<bytes> <mtime> <name>": the name is what follows the second space.
        const std::size_t first = fields.find(' ');
        // Without the test, npos + 1 would wrap to 0 and the search would begin again at the
        // front.
        const std::size_t second = first == std::string_view::npos ? first : fields.find(' ', first + 1);
        // The names given are plain ones, so the field is decoded before it is looked up: the line
        // "4096 1700000000 a%20b" goes when the set holds "a b".
        if (second != std::string_view::npos && names.contains(FileUri::percentDecoded(fields.substr(second + 1))))
            continue;
        kept += line;
    }
    return kept;
}

// Finds the Trash around a "files" folder whose identity the caller already has. The path may lead
// to another folder by now, so the "files" entry of the Trash opened here must still have that
// identity.
std::optional<TrashFolders> openTrashFolders(const std::string& filesPath, const SecureFs::Identity& files)
{
    if (PathText::lastPathComponent(filesPath) != "files") return std::nullopt;
    const std::string trashPath = PathText::deletingLastPathComponent(filesPath);
    TrashFolders folders;
    folders.trash.reset(::open(trashPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folders.trash) return std::nullopt;
    const std::expected<Entry, int> held = SecureFs::entryAt(folders.trash.get(), "files");
    if (!held || held->identity != files) return std::nullopt;
    // A Trash without a usable "info" folder is still returned, with info left empty.
    // readTrashInfo and forgetInfoFile test for that, and forgetDirectorySizes needs only the
    // Trash folder.
    if (std::expected<UniqueFd, int> info = SecureFs::openSubfolder(folders.trash.get(), "info"))
        folders.info = std::move(*info);
    return folders;
}

std::optional<TrashInfo> readTrashInfo(const TrashFolders& folders, const std::string& name)
{
    // An info file is a few lines; anything much larger is no info file.
    constexpr std::size_t kLimit = 64 * 1024;
    if (!folders.info) return std::nullopt;
    const std::optional<std::string> text = SmallFile::readAt(folders.info.get(), name + ".trashinfo", kLimit);
    if (!text) return std::nullopt;
    return parseTrashInfo(*text);
}

std::optional<SecureFs::Identity> recordIdentity(int infoFd, const std::string& name)
{
    const std::expected<Entry, int> record = SecureFs::entryAt(infoFd, name + ".trashinfo");
    if (!record) return std::nullopt;
    return record->identity;
}

// `read` is the identity the record had when the caller looked at it. A name in the Trash can be
// freed and taken again, and the record of the newer item has to stay.
void forgetInfoFile(int infoFd, const std::string& name, const std::optional<SecureFs::Identity>& read)
{
    // Without an identity nothing is deleted. A record that is gone gives an empty result, which
    // differs from `read`, and ends here too.
    if (!read || recordIdentity(infoFd, name) != read) return;
    ::unlinkat(infoFd, (name + ".trashinfo").c_str(), 0);
}

void forgetInfoFile(const TrashFolders& folders, const std::string& name,
                    const std::optional<SecureFs::Identity>& read)
{
    if (folders.info) forgetInfoFile(folders.info.get(), name, read);
}

// Best effort: a failure up to the rename leaves the old cache in place, and nothing is reported
// to the caller.
void forgetDirectorySizes(const TrashFolders& folders, const std::set<std::string, std::less<>>& names)
{
    if (names.empty()) return;
    const int trash = folders.trash.get();
    const std::string cacheName(directorySizesName);
    const std::optional<std::string> text = SmallFile::readAt(trash, cacheName);
    if (!text) return;
    const std::string kept = withoutDirectorySizes(*text, names);
    if (kept.size() == text->size()) return;
    // The cache is replaced whole, so a reader never sees half of it.
    const std::string temporary = cacheName + "." + SecureFs::randomUuid();
    UniqueFd fd(::openat(trash, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return;
    // The contents must reach the disk before the rename, or a crash could leave the cache's name
    // on an incomplete file. The sync of the folder at the end makes the rename itself last.
    const bool written = writeAll(fd.get(), kept) && ::fsync(fd.get()) == 0;
    fd.reset();
    if (!written || ::renameat(trash, temporary.c_str(), trash, cacheName.c_str()) != 0) {
        ::unlinkat(trash, temporary.c_str(), 0);
        return;
    }
    ::fsync(trash);
}

namespace {

// Kernel file systems that hold no person's files, and so no Trash.
bool holdsNoFiles(std::string_view fileSystem)
{
    // Kinds that are not in this set, tmpfs for one, are searched like a disk.
    static const std::set<std::string_view> kinds{
        "proc",    "sysfs",     "devtmpfs", "devpts",    "cgroup",      "cgroup2",  "securityfs",
        "debugfs", "tracefs",   "bpf",      "pstore",    "autofs",      "mqueue",   "hugetlbfs",
        "fusectl", "configfs",  "nsfs",     "efivarfs",  "binfmt_misc", "rpc_pipefs", "selinuxfs"};
    return kinds.contains(fileSystem);
}

// One Trash folder at the top of a volume, opened.
struct VolumeTrashRoot {
    // The folder that has "files" and "info" in it, not "files" itself.
    UniqueFd fd;
    std::string path;
};

// "$topdir/.Trash/$uid" (below a real folder with the sticky bit, so no one
// can take another person's folder in it), then "$topdir/.Trash-$uid";
// each a folder of the person's, not a link, closed to others. `create`
// makes what is missing; `all` keeps looking past the first that serves.
std::vector<VolumeTrashRoot> volumeTrashRoots(int topFd, const std::string& topPath, std::uint32_t uid, bool create,
                                              bool all, int* lastError = nullptr)
{
    std::vector<VolumeTrashRoot> roots;
    const std::string user = std::to_string(uid);
    const std::string sharedName(sharedTrashName);
    const std::expected<Entry, int> shared = SecureFs::entryAt(topFd, sharedName);
    // A ".Trash" that is missing, is no folder or lacks the sticky bit is passed over without an
    // error, and `create` does not make one: it makes just the person's folder inside it.
    if (shared && shared->isDirectory() && (shared->mode & S_ISVTX) != 0) {
        std::expected<UniqueFd, int> sharedFd = SecureFs::openSubfolder(topFd, sharedName, shared->identity);
        if (sharedFd) {
            std::expected<UniqueFd, int> own = openOwnFolder(sharedFd->get(), user, uid, create);
            if (own)
                roots.push_back({std::move(*own), PathText::appendingPathComponent(topPath, sharedName + "/" + user)});
            else if (lastError)
                *lastError = own.error();
        }
    }
    // This has to come before the second place is tried, or `create` would make a ".Trash-" folder
    // next to a shared one that already serves.
    if (!roots.empty() && !all) return roots;
    std::expected<UniqueFd, int> own = openOwnFolder(topFd, ownTrashName(uid), uid, create);
    if (own)
        roots.push_back({std::move(*own), PathText::appendingPathComponent(topPath, ownTrashName(uid))});
    else if (lastError)
        *lastError = own.error();
    return roots;
}

// The top of the mount `mount`, opened and proved to be that mount's.
std::optional<SecureFs::OpenedFolder> openTop(const MountInfo::Mount& mount)
{
    std::expected<SecureFs::OpenedFolder, int> top = SecureFs::openFolder(mount.mountPoint);
    if (!top) return std::nullopt;
    const std::expected<Entry, int> entry = SecureFs::entryOf(top->fd.get());
    // Mounts can lie on top of each other at one mount point, and opening the path reaches the
    // uppermost. The mount ID tells them apart, so a covered mount gives nothing and is not
    // credited with the Trash of the one above it.
    if (!entry || entry->mountID != static_cast<std::uint64_t>(mount.mountID)) return std::nullopt;
    return std::move(*top);
}

}  // namespace

// Mounts whose top cannot be opened, or that have no usable Trash, are left out without an error.
// A mount may give two entries, one for each place a Trash can be.
std::vector<VolumeTrash> volumeTrashes(const Roots& roots)
{
    std::vector<VolumeTrash> found;
    if (!roots.mounts) return found;
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    for (const MountInfo::Mount& mount : roots.mounts()) {
        if (holdsNoFiles(mount.fileSystem)) continue;
        std::optional<SecureFs::OpenedFolder> top = openTop(mount);
        if (!top) continue;
        for (VolumeTrashRoot& root : volumeTrashRoots(top->fd.get(), top->path, roots.uid, false, true)) {
            const std::expected<UniqueFd, int> files = openOwnFolder(root.fd.get(), "files", roots.uid, false);
            if (!files) continue;
            const std::expected<Entry, int> entry = SecureFs::entryOf(files->get());
            // One file system can be mounted at several places, as with a bind mount, and its
            // Trash would then be listed once for each. Device and inode name the folder itself;
            // the first mount in the table gives the path that is kept.
            if (!entry || !seen.insert({entry->identity.device, entry->identity.inode}).second) continue;
            found.push_back({top->path, PathText::appendingPathComponent(root.path, "files"), entry->identity});
        }
    }
    return found;
}

// Looks for the Trash anew with the checks volumeTrashes makes and compares the paths, instead of
// opening the given path. A folder elsewhere that is merely called "files" is therefore not opened
// as a Trash.
std::optional<UniqueFd> openVolumeTrashFiles(const Roots& roots, const std::string& filesPath)
{
    if (!roots.mounts) return std::nullopt;
    for (const MountInfo::Mount& mount : roots.mounts()) {
        if (holdsNoFiles(mount.fileSystem) || !PathText::isSameOrInside(filesPath, mount.mountPoint)) continue;
        std::optional<SecureFs::OpenedFolder> top = openTop(mount);
        if (!top) continue;
        for (VolumeTrashRoot& root : volumeTrashRoots(top->fd.get(), top->path, roots.uid, false, true)) {
            if (PathText::appendingPathComponent(root.path, "files") != filesPath) continue;
            std::expected<UniqueFd, int> files = openOwnFolder(root.fd.get(), "files", roots.uid, false);
            if (!files || !SecureFs::isFolderAt(files->get(), filesPath)) continue;
            return std::move(*files);
        }
    }
    return std::nullopt;
}

// An opened Trash. Those made by trashFor stay in trashes_, with both descriptors open, so later
// moves on the same mount go straight to them. filesPath serves for results and messages; the file
// operations use the descriptors.
struct Mover::Trash {
    UniqueFd files;
    UniqueFd info;
    std::string filesPath;
    // The top of the mount the Trash serves; empty for the home Trash,
    // whose info files hold absolute paths.
    std::string topdir;
    // Lets infoFolderIfTrashFiles recognise the "files" folder by what it is, whatever path it was
    // reached by.
    SecureFs::Identity filesIdentity;
};

Mover::Mover(Roots roots) : roots_(std::move(roots)) {}
Mover::~Mover() = default;

// A function given in the Roots takes the place of fsync. It must answer in the same way, 0 for
// success and errno set otherwise, because move reads errno after it.
int Mover::sync(int fd) const { return roots_.sync ? roots_.sync(fd) : ::fsync(fd); }

const std::expected<std::string, int>& Mover::homeTrash()
{
    // A failure is kept like a success: this Mover does not try to locate the home Trash a second
    // time.
    if (!homeTrash_) homeTrash_ = locateHomeTrash(roots_.homeTrash, roots_.uid);
    return *homeTrash_;
}

std::optional<std::uint64_t> Mover::homeMountID()
{
    // Only an ID that was found is kept; otherwise the next call searches again.
    if (homeMountID_) return homeMountID_;
    // The home Trash may not exist yet: the deepest folder of its path that
    // does is on the mount it will be created on. One that cannot be opened
    // is still the home Trash of that mount: items there must fail with its
    // error rather than go to a Trash at the top of the mount.
    std::string path = homeTrash().value_or(roots_.homeTrash);
    while (!path.empty()) {
        std::expected<SecureFs::OpenedFolder, int> opened = SecureFs::openFolder(path);
        if (opened) {
            const std::expected<Entry, int> entry = SecureFs::entryOf(opened->fd.get());
            // 0 counts as unknown here and in openTrash, so two unknown mounts are not taken for
            // the same one.
            if (entry && entry->mountID != 0) homeMountID_ = entry->mountID;
            break;
        }
        if (path == "/") break;
        path = PathText::deletingLastPathComponent(path);
    }
    return homeMountID_;
}

namespace {

// The words for a Trash folder that cannot be used.
MoveFailure unusable(const std::string& trashPath, int code)
{
    return MoveFailure{code, "the Trash folder " + trashPath + " can't be used (" + PosixError{code}.description() + ")"};
}

MoveFailure noTrashServes(int code)
{
    return MoveFailure{code, "no Trash serves the file system it is on"};
}

}  // namespace

// The mount decides, since a rename cannot cross from one to another: the home Trash serves its
// own mount, and a Trash at the top serves every other. A failure on the home mount is returned
// without trying the top. With `create` false this only looks, and fails if any part is missing.
std::expected<std::unique_ptr<Mover::Trash>, MoveFailure> Mover::openTrash(std::uint64_t mountID, bool create)
{
    auto trash = std::make_unique<Trash>();
    UniqueFd root;
    std::string rootPath;
    if (mountID != 0 && homeMountID() == mountID) {
        const std::expected<std::string, int>& located = homeTrash();
        if (!located) return std::unexpected(unusable(roots_.homeTrash, located.error()));
        rootPath = *located;
        std::expected<UniqueFd, int> opened = openPathFolder(rootPath, create);
        if (!opened) return std::unexpected(unusable(rootPath, opened.error()));
        const std::expected<Entry, int> entry = SecureFs::entryOf(opened->get());
        if (!entry) return std::unexpected(unusable(rootPath, entry.error()));
        // openPathFolder does not check the owner, so it is done here. The mount is compared again
        // as well: the ID was found earlier, and the folder now open must be on the item's mount
        // for the rename to work.
        if (entry->uid != roots_.uid || entry->mountID != mountID) return std::unexpected(unusable(rootPath, EACCES));
        root = std::move(*opened);
    } else {
        std::optional<MountInfo::Mount> mount;
        if (mountID != 0 && roots_.mounts)
            for (MountInfo::Mount& candidate : roots_.mounts())
                if (static_cast<std::uint64_t>(candidate.mountID) == mountID) mount = std::move(candidate);
        if (!mount) return std::unexpected(noTrashServes(EXDEV));
        std::expected<SecureFs::OpenedFolder, int> top = SecureFs::openFolder(mount->mountPoint);
        if (!top) return std::unexpected(unusable(mount->mountPoint, top.error()));
        const std::expected<Entry, int> topEntry = SecureFs::entryOf(top->fd.get());
        if (!topEntry) return std::unexpected(unusable(mount->mountPoint, topEntry.error()));
        // Another mount may cover this mount point. The folder opened would then be on that one,
        // where the item cannot be renamed to.
        if (topEntry->mountID != mountID) return std::unexpected(noTrashServes(EXDEV));
        trash->topdir = top->path;

        // volumeTrashRoots replaces this when a place fails. The ".Trash-" folder is tried last,
        // so with no root found the error is that folder's, and the message names it.
        int error = EACCES;
        std::vector<VolumeTrashRoot> roots =
            volumeTrashRoots(top->fd.get(), top->path, roots_.uid, create, false, &error);
        if (roots.empty())
            return std::unexpected(
                unusable(PathText::appendingPathComponent(top->path, ownTrashName(roots_.uid)), error));
        root = std::move(roots.front().fd);
        rootPath = std::move(roots.front().path);
    }

    // Both folders must open before the Trash is handed out, so move can count on having a place
    // for the record and one for the item.
    std::expected<UniqueFd, int> files = openOwnFolder(root.get(), "files", roots_.uid, create);
    if (!files) return std::unexpected(unusable(PathText::appendingPathComponent(rootPath, "files"), files.error()));
    std::expected<UniqueFd, int> info = openOwnFolder(root.get(), "info", roots_.uid, create);
    if (!info) return std::unexpected(unusable(PathText::appendingPathComponent(rootPath, "info"), info.error()));
    const std::expected<Entry, int> filesEntry = SecureFs::entryOf(files->get());
    if (!filesEntry) return std::unexpected(unusable(rootPath, filesEntry.error()));
    trash->files = std::move(*files);
    trash->info = std::move(*info);
    trash->filesPath = PathText::appendingPathComponent(rootPath, "files");
    trash->filesIdentity = filesEntry->identity;
    return trash;
}

// A failure is not kept, so the next item on the mount tries again. The pointer stays valid when
// other mounts are added, because the map holds a unique_ptr and the Trash itself does not move.
std::expected<Mover::Trash*, MoveFailure> Mover::trashFor(std::uint64_t mountID)
{
    if (const auto found = trashes_.find(mountID); found != trashes_.end()) return found->second.get();
    std::expected<std::unique_ptr<Trash>, MoveFailure> opened = openTrash(mountID, true);
    if (!opened) return std::unexpected(opened.error());
    Trash* trash = opened->get();
    trashes_.emplace(mountID, std::move(*opened));
    return trash;
}

// The item is taken from parentFd under temporaryName, while its record and its name in the Trash
// come from originalPath. An error means that the item was not moved. A result still has to be
// checked by the caller: isSameItem tells whether the expected item arrived, and putBack whether a
// wrong one was returned.
std::expected<Moved, MoveFailure> Mover::move(int parentFd, const std::string& temporaryName,
                                              const std::string& originalPath, const SecureFs::Identity& identity,
                                              Clock::WallTime deletion)
{
    const std::expected<Entry, int> entry = SecureFs::entryAt(parentFd, temporaryName);
    if (!entry)
        return std::unexpected(MoveFailure{entry.error(), "it couldn't be examined just before the move (" +
                                                              PosixError{entry.error()}.description() + ")"});
    std::expected<Trash*, MoveFailure> found = trashFor(entry->mountID);
    if (!found) return std::unexpected(found.error());
    Trash& trash = **found;
    const std::string trashPath = PathText::deletingLastPathComponent(trash.filesPath);

    // Elsewhere than the home Trash the path is relative to the top of the
    // mount, so the volume restores wherever it is mounted next.
    std::string recorded = originalPath;
    // With the top "/mnt/usb", "/mnt/usb/a/b" is recorded from byte 9 on, as "a/b". The top "/"
    // already ends in its slash, so there the cut is at 1. A path outside the top stays absolute.
    if (!trash.topdir.empty() && PathText::isSameOrInside(originalPath, trash.topdir) && originalPath != trash.topdir)
        recorded = originalPath.substr(trash.topdir == "/" ? 1 : trash.topdir.size() + 1);
    const std::string text = trashInfoText(percentEncodedPath(recorded), deletion);
    const std::string name = PathText::lastPathComponent(originalPath);

    for (int k = 0; k < maximumCandidates; ++k) {
        const std::string candidate = candidateName(name, k);
        const std::string infoName = candidate + ".trashinfo";
        // O_EXCL makes the record a claim on the name: of two processes trying the same candidate,
        // one creates it and the other goes on to the next.
        UniqueFd info(::openat(trash.info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               0600));
        if (!info) {
            if (errno == EEXIST) continue;
            // Saved at once, as building the message may change errno.
            const int error = errno;
            return std::unexpected(MoveFailure{error, "its record can't be written in the Trash folder " + trashPath +
                                                          " (" + PosixError{error}.description() + ")"});
        }
        // The record is on disk before the item moves: a Trash entry never
        // outlives the only note of where it came from.
        bool written = writeAll(info.get(), text) && sync(info.get()) == 0;
        // Read before the descriptor is closed, since closing can change errno. It means something
        // only when `written` is false.
        int writeError = errno;
        info.reset();
        // Syncing the file does not cover its name; that is stored in the folder, which needs a
        // sync of its own.
        if (written && sync(trash.info.get()) != 0) {
            written = false;
            writeError = errno;
        }
        if (!written) {
            ::unlinkat(trash.info.get(), infoName.c_str(), 0);
            return std::unexpected(MoveFailure{writeError, "its record can't be written in the Trash folder " +
                                                               trashPath + " (" + PosixError{writeError}.description() +
                                                               ")"});
        }
        // "files" may hold an item that has no record, so claiming the record does not prove that
        // the name is free there. A plain rename would overwrite such an item; this one reports
        // EEXIST, and the next candidate is tried.
        const std::expected<void, int> renamed = SecureFs::renameNoReplace(parentFd, temporaryName, trash.files.get(),
                                                                           candidate);
        if (renamed) {
            // The result is ignored: the item has already moved, and reporting a failure now would
            // say otherwise.
            sync(trash.files.get());
            // Something else may have taken temporaryName since the caller noted the identity.
            // Comparing after the rename judges what really arrived.
            const std::expected<Entry, int> arrived = SecureFs::entryAt(trash.files.get(), candidate);
            Moved moved{PathText::appendingPathComponent(trash.filesPath, candidate),
                        arrived && arrived->identity == identity, false};
            if (!moved.isSameItem) {
                // Not the person's item: it goes back under the name it was
                // taken from, and its record with it.
                if (SecureFs::renameNoReplace(trash.files.get(), candidate, parentFd, temporaryName)) {
                    ::unlinkat(trash.info.get(), infoName.c_str(), 0);
                    sync(trash.files.get());
                    // Reached only when the way back worked. If temporaryName has been taken
                    // meanwhile, the item stays in the Trash together with its record, and putBack
                    // stays false.
                    moved.putBack = true;
                }
            }
            return moved;
        }
        // Our info file must not outlive the attempt: it would name an
        // item the Trash does not hold.
        ::unlinkat(trash.info.get(), infoName.c_str(), 0);
        if (renamed.error() != EEXIST)
            return std::unexpected(MoveFailure{renamed.error(), "it can't be moved into the Trash folder " +
                                                                    trashPath + " (" +
                                                                    PosixError{renamed.error()}.description() + ")"});
    }
    return std::unexpected(MoveFailure{EEXIST, "the Trash folder " + trashPath + " has no free name left for it"});
}

// Answers whether the open folder is the "files" folder of the Trash this Mover uses for that
// mount, and if so gives its "info" folder. An error in opening the Trash counts as no.
std::optional<UniqueFd> Mover::infoFolderIfTrashFiles(int folderFd)
{
    const std::expected<Entry, int> folder = SecureFs::entryOf(folderFd);
    if (!folder || folder->mountID == 0) return std::nullopt;
    // Owns a Trash opened just for this question. It is not put into trashes_ and closes on
    // return, so asking neither creates folders nor changes what later moves use.
    std::unique_ptr<Trash> unopened;
    Trash* trash = nullptr;
    if (const auto found = trashes_.find(folder->mountID); found != trashes_.end()) {
        trash = found->second.get();
    } else if (std::expected<std::unique_ptr<Trash>, MoveFailure> opened = openTrash(folder->mountID, false)) {
        unopened = std::move(*opened);
        trash = unopened.get();
    }
    if (!trash || trash->filesIdentity != folder->identity) return std::nullopt;
    // The caller gets a descriptor of its own to close. The original belongs to the Mover, or is
    // closed with `unopened` when this returns.
    UniqueFd info(::fcntl(trash->info.get(), F_DUPFD_CLOEXEC, 0));
    if (!info) return std::nullopt;
    return info;
}

}  // namespace brackwyn::platform::FreedesktopTrash
