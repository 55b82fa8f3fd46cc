/*
 * Lists folders with raw getdents64 calls and turns the statx answer for each entry into an Item
 * for the caller's visitor. Both listChildren and walk open their folder through openFolder and
 * share listFolder, which passes each entry to a callback and translates its answer into going on,
 * stopping or failing. The walk adds a stack of relative paths: a folder's listing fills it, and
 * the main loop pops one path, opens it below the root's descriptor and lists it in turn. The
 * root's descriptor and device number therefore stay in use until the walk ends.
 */
#include "platform/FileTreeWalk.h"

#include "platform/LinuxDirent.h"
#include "platform/SecureFs.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <iterator>
#include <utility>
#include <vector>

namespace brackwyn::platform::FileTreeWalk {

namespace {

// Only the fields that itemFrom reads and that statx fills on request; device numbers and
// attributes come without a mask bit. A new Item field may need its bit added here.
constexpr unsigned kStatxMask =
    STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_BLOCKS | STATX_MTIME | STATX_ATIME;
constexpr int kStatxFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// `folderDevice` is the device to compare with, or 0 when there is none, which leaves the
// mount-root attribute alone to decide.
Item itemFrom(const struct statx& stx, std::uint64_t folderDevice)
{
    Item item;
    item.isDirectory = S_ISDIR(stx.stx_mode);
    item.isSymbolicLink = S_ISLNK(stx.stx_mode);
    // statx counts blocks in units of 512 bytes whatever the file system's own block size, so 8
    // blocks are 4096 bytes. A sparse file can thus give less than its length.
    item.allocatedSize = static_cast<std::int64_t>(stx.stx_blocks) * 512;
    item.linkCount = stx.stx_nlink;
    item.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    item.inode = stx.stx_ino;
    // The attribute counts only if the mask says it is supported here. It is what reveals a bind
    // mount of the same file system, whose device number does not differ.
    const bool mountRoot =
        (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    item.isMountRoot = mountRoot || (folderDevice != 0 && item.device != folderDevice);
    item.modifiedSeconds = stx.stx_mtime.tv_sec;
    item.modifiedNanoseconds = stx.stx_mtime.tv_nsec;
    item.accessedSeconds = stx.stx_atime.tv_sec;
    item.accessedNanoseconds = stx.stx_atime.tv_nsec;
    return item;
}

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}


// Lists the open folder `fd`, examining each entry. `visit` answers a
// failure with code 0 to go on, nothing to stop, any other failure to end
// the listing with it. Nothing when the listing went through.
template <typename Visit>
std::optional<std::expected<Ending, Failure>> listFolder(int fd, const std::string& path, std::uint64_t device,
                                                         std::vector<char>& buffer, Visit&& visit)
{
    for (;;) {
        // Each call goes on from the descriptor's own position, so `fd` must be freshly opened for
        // the listing to be whole.
        const long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Failure{errno, path});
        }
        if (n == 0) return std::nullopt;
        for (long pos = 0; pos < n;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer.data() + pos);
            // Records vary in length, so the step comes from the record itself, and it is taken
            // before any `continue` so that a skipped entry cannot be read again.
            pos += entry->d_reclen;
            if (isDotOrDotDot(entry->d_name)) continue;
            struct statx stx {};
            std::expected<Item, int> item;
            if (::statx(fd, entry->d_name, kStatxFlags, kStatxMask, &stx) == 0) {
                item = itemFrom(stx, device);
            } else {
                if (errno == ENOENT) continue;  // removed since the listing
                item = std::unexpected(errno);
            }
            // The name points into `buffer`, which the next getdents64 call overwrites; a visitor
            // that keeps it must copy it.
            const std::optional<Failure> answer = visit(entry->d_name, item);
            if (!answer) return Ending::stopped;
            if (answer->code != 0) return std::unexpected(*answer);
        }
    }
}

std::expected<std::pair<UniqueFd, std::uint64_t>, Failure> openFolder(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), kFolderFlags));
    if (!fd) return std::unexpected(Failure{errno, path});
    // The device is asked of the open descriptor, not of the path, so it belongs to the folder
    // really opened even if the path is changed meanwhile.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(Failure{errno, path});
    return std::pair<UniqueFd, std::uint64_t>(std::move(fd), static_cast<std::uint64_t>(st.st_dev));
}

}  // namespace

std::expected<Item, Failure> itemAtPath(const std::string& path)
{
    struct statx stx {};
    if (::statx(AT_FDCWD, path.c_str(), kStatxFlags, kStatxMask, &stx) != 0)
        return std::unexpected(Failure{errno, path});
    return itemFrom(stx, 0);
}

std::expected<Ending, Failure> listChildren(
    const std::string& folder, const std::function<Step(const std::string& name, const std::expected<Item, int>&)>& visit)
{
    auto opened = openFolder(folder);
    if (!opened) return std::unexpected(opened.error());
    std::vector<char> buffer(32 * 1024);
    // One string reused for all entries: the reference the visitor gets holds the next name after
    // it returns.
    std::string name;
    auto ended = listFolder(opened->first.get(), folder, opened->second, buffer,
                            [&](const char* entry, const std::expected<Item, int>& item) {
                                name = entry;
                                if (visit(name, item) == Step::stop) return std::optional<Failure>();
                                return std::optional<Failure>(Failure{});
                            });
    if (ended) return *ended;
    return Ending::finished;
}

std::expected<Ending, Failure> walk(const std::string& root, const std::function<Step(const Item&)>& visit,
                                    WalkRules rules)
{
    auto opened = openFolder(root);
    if (!opened) return std::unexpected(opened.error());
    const UniqueFd rootFd = std::move(opened->first);
    const std::uint64_t rootDevice = opened->second;
    // Avoids a double slash: "/" stays "/", while "/home" becomes "/home/".
    const std::string rootPrefix = root.ends_with('/') ? root : root + "/";

    // One listing buffer for the whole walk: a folder is listed completely
    // before any folder inside it is entered. Folders still to enter wait
    // as paths relative to the root, the next one last, so the walk goes
    // depth first in listing order without holding their descriptors.
    std::vector<char> buffer(64 * 1024);
    std::vector<std::string> pending;
    std::vector<std::string> found;
    auto list = [&](int fd, const std::string& relative) -> std::optional<std::expected<Ending, Failure>> {
        found.clear();
        const std::string path = relative.empty() ? root : rootPrefix + relative;
        auto ended = listFolder(fd, path, rootDevice, buffer, [&](const char* name, const std::expected<Item, int>& item) {
            if (!item) {
                if (rules.skipUnreadable) return std::optional<Failure>(Failure{});
                return std::optional<Failure>(Failure{item.error(), path + "/" + name});
            }
            if (visit(*item) == Step::stop) return std::optional<Failure>();
            // Queued only after the visitor has seen it, so a mount root is still reported though
            // not entered.
            if (item->isDirectory && !item->isMountRoot)
                found.push_back(relative.empty() ? std::string(name) : relative + "/" + name);
            return std::optional<Failure>(Failure{});
        });
        // A listing that broke off still gave what it read.
        if (ended && !*ended && rules.skipUnreadable) ended.reset();
        // Added in reverse because the stack is popped from its end: folders a, b, c go in as c,
        // b, a, so a comes out next, and what is found inside a is entered before b.
        if (!ended) pending.insert(pending.end(), std::make_move_iterator(found.rbegin()), std::make_move_iterator(found.rend()));
        return ended;
    };

    if (auto ended = list(rootFd.get(), std::string())) return *ended;
    while (!pending.empty()) {
        // Moved out before pop_back, which destroys the element.
        const std::string relative = std::move(pending.back());
        pending.pop_back();
        std::expected<UniqueFd, int> fd = SecureFs::openBeneath(rootFd.get(), relative);
        if (!fd) {
            // Removed since the listing, swapped for a link, or mounted
            // over: nothing of this tree's to enter.
            if (fd.error() == ENOENT || fd.error() == ELOOP || fd.error() == EXDEV || rules.skipUnreadable) continue;
            return std::unexpected(Failure{fd.error(), rootPrefix + relative});
        }
        // A value here is either a failure or the visitor's stop, and both end the walk; a folder
        // listed to its end gives none.
        if (auto ended = list(fd->get(), relative)) return *ended;
    }
    return Ending::finished;
}

}  // namespace brackwyn::platform::FileTreeWalk
