#include "platform/SecureFs.h"

#include "platform/Clock.h"
#include "platform/LinuxDirent.h"
#include "platform/PathResolution.h"
#include "platform/PathComponents.h"

#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace brackwyn::platform::SecureFs {

namespace {

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID;

Entry entryFrom(const struct statx& st)
{
    Entry entry;
    entry.identity = {makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino};
    entry.mode = st.stx_mode;
    entry.uid = st.stx_uid;
    entry.mountID = (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0;
    entry.isMountRoot = (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return entry;
}

std::expected<Entry, int> statxEntry(int dirFd, const char* name, int flags)
{
    struct statx st {};
    if (::statx(dirFd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &st) != 0)
        return std::unexpected(errno);
    return entryFrom(st);
}

// Cleared once the kernel (or a seccomp filter) turns openat2 away; the
// walks below then use plain openat with O_NOFOLLOW.
std::atomic<bool> gOpenat2Usable{true};

// openat2, or nothing when it cannot be used here.
std::optional<int> tryOpenat2(int dirFd, const char* path, std::uint64_t flags, std::uint64_t resolve)
{
    if (!gOpenat2Usable.load(std::memory_order_relaxed)) return std::nullopt;
    struct open_how how {};
    how.flags = flags;
    how.resolve = resolve;
    const long fd = ::syscall(SYS_openat2, dirFd, path, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    const int error = errno;
    if (error == ENOSYS || error == E2BIG) {
        gOpenat2Usable.store(false, std::memory_order_relaxed);
        return std::nullopt;
    }
    // A seccomp filter answers EPERM; an open of a folder has no EPERM of
    // its own, so the walk below decides.
    if (error == EPERM) return std::nullopt;
    errno = error;
    return -1;
}

constexpr std::uint64_t kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// With openat2 RESOLVE_NO_SYMLINKS refuses a link in any component, the
// last one included, with ELOOP (O_NOFOLLOW would turn that into ENOTDIR).
constexpr std::uint64_t kOpenat2FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Opens an absolute, link-free path one component at a time from "/".
std::expected<UniqueFd, int> walkFromRoot(const std::string& path)
{
    std::vector<std::string> components;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    UniqueFd current(::open("/", components.empty() ? static_cast<int>(kFolderFlags) : O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current) return std::unexpected(errno);
    for (std::size_t i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        const int flags = last ? static_cast<int>(kFolderFlags) : (O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        UniqueFd next(::openat(current.get(), components[i].c_str(), flags));
        if (!next) {
            // O_NOFOLLOW with O_DIRECTORY answers ENOTDIR for a link; say
            // it was a link, as openat2 would.
            const int error = errno;
            if (error == ENOTDIR) {
                const std::expected<Entry, int> entry = statxEntry(current.get(), components[i].c_str(), 0);
                if (entry && entry->isSymlink()) return std::unexpected(ELOOP);
            }
            return std::unexpected(error);
        }
        current = std::move(next);
    }
    return current;
}

// Opens an absolute path that must hold no link anywhere (ELOOP if it does).
std::expected<UniqueFd, int> openLinkFree(const std::string& path)
{
    const std::optional<int> fd =
        tryOpenat2(AT_FDCWD, path.c_str(), kOpenat2FolderFlags, RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
    if (!fd) return walkFromRoot(path);
    if (*fd < 0) return std::unexpected(errno);
    return UniqueFd(*fd);
}


}  // namespace

void setOpenat2Allowed(bool allowed) { gOpenat2Usable.store(allowed, std::memory_order_relaxed); }

bool Entry::isDirectory() const { return S_ISDIR(mode); }
bool Entry::isSymlink() const { return S_ISLNK(mode); }

std::expected<Entry, int> entryAt(int dirFd, const std::string& name) { return statxEntry(dirFd, name.c_str(), 0); }

std::expected<Entry, int> entryOf(int fd) { return statxEntry(fd, "", AT_EMPTY_PATH); }

std::expected<Entry, int> entryAtPath(const std::string& path) { return statxEntry(AT_FDCWD, path.c_str(), 0); }

std::string randomUuid()
{
    const QByteArray text = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    return std::string(text.constData(), static_cast<std::size_t>(text.size()));
}

std::expected<OpenedFolder, int> openFolder(std::string_view path)
{
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
        return std::unexpected(EINVAL);
    // Most paths hold no link at all: opened as they stand, they need no
    // resolution. Only a refused link (or a "." or "..") sends the path
    // through the resolver, which follows the system's links alone.
    if (!PathComponents::hasDotComponent(path)) {
        std::expected<UniqueFd, int> direct = openLinkFree(std::string(path));
        if (direct) return OpenedFolder{std::move(*direct), std::string(path)};
        if (direct.error() != ELOOP) return std::unexpected(direct.error());
    }
    std::expected<std::string, int> resolved = PathResolution::resolvingSystemSymlinks(path);
    if (!resolved) return std::unexpected(resolved.error());
    std::expected<UniqueFd, int> opened = openLinkFree(*resolved);
    if (!opened) return std::unexpected(opened.error());
    return OpenedFolder{std::move(*opened), std::move(*resolved)};
}

bool isFolderAt(int fd, const std::string& path)
{
    const std::expected<Entry, int> open = entryOf(fd);
    const std::expected<Entry, int> named = entryAtPath(path);
    return open && named && open->identity == named->identity;
}

std::expected<UniqueFd, int> openSubfolder(int dirFd, const std::string& name, std::optional<Identity> expected)
{
    UniqueFd fd;
    const std::optional<int> opened = tryOpenat2(dirFd, name.c_str(), kOpenat2FolderFlags,
                                                 RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV);
    if (opened) {
        if (*opened < 0) return std::unexpected(errno);
        fd.reset(*opened);
    } else {
        // Without openat2: O_NOFOLLOW refuses a link, and a mount shows as
        // a mount root or a change of device.
        const std::expected<Entry, int> parent = entryOf(dirFd);
        if (!parent) return std::unexpected(parent.error());
        fd.reset(::openat(dirFd, name.c_str(), static_cast<int>(kFolderFlags)));
        if (!fd) return std::unexpected(errno);
        const std::expected<Entry, int> self = entryOf(fd.get());
        if (!self) return std::unexpected(self.error());
        if (self->isMountRoot || self->identity.device != parent->identity.device) return std::unexpected(EXDEV);
    }
    if (expected) {
        const std::expected<Entry, int> self = entryOf(fd.get());
        if (!self) return std::unexpected(self.error());
        if (self->identity != *expected) return std::unexpected(EBUSY);
    }
    return fd;
}

std::expected<UniqueFd, int> openBeneath(int rootFd, std::string_view relativePath)
{
    if (relativePath.empty() || relativePath.front() == '/' || relativePath.find('\0') != std::string_view::npos ||
        PathComponents::hasDotComponent(relativePath))
        return std::unexpected(EINVAL);
    const std::string path(relativePath);
    const std::optional<int> opened =
        tryOpenat2(rootFd, path.c_str(), kOpenat2FolderFlags, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV);
    if (opened) {
        if (*opened < 0) return std::unexpected(errno);
        return UniqueFd(*opened);
    }
    const std::expected<Entry, int> root = entryOf(rootFd);
    if (!root) return std::unexpected(root.error());
    UniqueFd current;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            const std::string component = path.substr(start, end - start);
            const int from = current ? current.get() : rootFd;
            UniqueFd next(::openat(from, component.c_str(), static_cast<int>(kFolderFlags)));
            if (!next) {
                const int error = errno;
                if (error == ENOTDIR) {
                    const std::expected<Entry, int> entry = statxEntry(from, component.c_str(), 0);
                    if (entry && entry->isSymlink()) return std::unexpected(ELOOP);
                }
                return std::unexpected(error);
            }
            const std::expected<Entry, int> self = entryOf(next.get());
            if (!self) return std::unexpected(self.error());
            if (self->isMountRoot || self->identity.device != root->identity.device) return std::unexpected(EXDEV);
            current = std::move(next);
        }
        start = end + 1;
    }
    if (!current) return std::unexpected(EINVAL);
    return current;
}

std::expected<void, int> renameNoReplace(int fromDirFd, const std::string& from, int toDirFd, const std::string& to)
{
    if (::renameat2(fromDirFd, from.c_str(), toDirFd, to.c_str(), RENAME_NOREPLACE) != 0) return std::unexpected(errno);
    return {};
}

std::string restoreName(std::string_view name, std::string_view uuid)
{
    std::string result(name);
    result += " (Restored ";
    result += uuid.substr(0, 8);
    result += ")";
    return result;
}

Recovery restoreFromIsolation(const IsolatedItem& item, const RecoverySentences& sentences, const UuidSource& uuids)
{
    using Outcome = Recovery::Outcome;
    const std::expected<Entry, int> now = entryAt(item.parentFd, item.temporaryName);
    if (!now) {
        if (now.error() == ENOENT) return {Outcome::gone, sentences.gone, {}};
        return {Outcome::uncheckable, sentences.uncheckable, {}};
    }
    if (now->identity != item.identity) return {Outcome::differentItem, sentences.differentItem, item.temporaryName};
    if (renameNoReplace(item.parentFd, item.temporaryName, item.parentFd, item.name))
        return {Outcome::restored, sentences.restored, item.name};
    const std::string restored = restoreName(item.name, uuids ? uuids() : randomUuid());
    if (renameNoReplace(item.parentFd, item.temporaryName, item.parentFd, restored))
        return {Outcome::restoredAs, sentences.restoredAs(restored), restored};
    return {Outcome::remains, sentences.remains(item.parentPath, item.temporaryName), item.temporaryName};
}

std::expected<IsolatedItem, IsolationFailure> isolate(int parentFd, std::string parentPath, std::string name,
                                                      std::string temporaryName, Identity examined,
                                                      const RecoverySentences& undo, const UuidSource& uuids,
                                                      const std::function<void()>& afterRename)
{
    IsolatedItem item{parentFd, std::move(parentPath), std::move(name), std::move(temporaryName), examined};
    if (const auto renamed = renameNoReplace(parentFd, item.name, parentFd, item.temporaryName); !renamed)
        return std::unexpected(IsolationFailure{renamed.error(), std::nullopt});
    if (afterRename) afterRename();
    const std::expected<Entry, int> isolated = entryAt(parentFd, item.temporaryName);
    if (isolated && isolated->identity == examined) return item;
    // Whatever was renamed is what now bears the item's name: it goes back.
    if (isolated) item.identity = isolated->identity;
    return std::unexpected(IsolationFailure{EBUSY, restoreFromIsolation(item, undo, uuids)});
}

// Tree removal ---------------------------------------------------------------

namespace {

constexpr std::size_t kListingBufferSize = 32 * 1024;

// One folder on the way down. Only the deepest `maximumOpenFolders` hold a
// descriptor and a listing; the others keep their name and identity and
// are opened again, and listed afresh, when the walk comes back to them.
struct Frame {
    std::string name;
    Identity identity;
    UniqueFd fd;
    std::vector<char> listing;
    std::size_t position = 0;
    // Removals counted when the listing last started over because the
    // folder was not empty at its end; none since means none will come.
    std::optional<std::uint64_t> removalsAtRestart;
    // Times the listing started over.
    int restarts = 0;
    // Its inotify watch once the walk watches for new entries; -1 when one
    // could not be added.
    std::optional<int> watch;
};

using Cause = TreeRemovalError::Cause;

class TreeRemover {
public:
    TreeRemover(int parentFd, const std::function<bool()>& isCancelled, const Clock& clock)
        : parentFd_(parentFd), isCancelled_(isCancelled), clock_(clock), started_(clock.monotonicNow())
    {
    }

    std::expected<void, TreeRemovalError> run(const std::string& name, const Entry& top)
    {
        std::expected<UniqueFd, int> fd = openSubfolder(parentFd_, name, top.identity);
        if (!fd) {
            // The item itself would not open: it is the folder that refused.
            if (fd.error() == EACCES) refusing_ = Refusing{{}, top};
            return fail(fd.error());
        }
        frames_.push_back(Frame{name, top.identity, std::move(*fd), {}, 0, std::nullopt, 0, std::nullopt});
        device_ = top.identity.device;

        while (!frames_.empty()) {
            if (const int error = ensureOpen(frames_.size() - 1)) return fail(error);
            Frame& frame = frames_.back();
            if (frame.position >= frame.listing.size()) {
                failedIn_ = frames_.size();
                if (const int error = readMore(frame)) return fail(error);
                if (!frame.listing.empty()) continue;
                if (const int error = removeFinishedFolder()) return fail(error);
                continue;
            }
            if (isCancelled_ && isCancelled_()) {
                cause_ = Cause::stopped;
                return fail(ECANCELED);
            }
            if (const int error = checkFilling()) return fail(error);
            const auto* record = reinterpret_cast<const LinuxDirent64*>(frame.listing.data() + frame.position);
            frame.position += record->d_reclen;
            const std::string_view entryName(record->d_name);
            if (entryName == "." || entryName == "..") continue;
            if (const int error = removeEntry(std::string(entryName), record->d_type)) return fail(error);
        }
        return {};
    }

private:
    // The error with what is known of where it happened: the folder the
    // failing step worked in (`failedIn_` frames deep, 0 for the folder
    // holding the item) and, for a refused access, whether that folder is
    // one of the person's own that they made read-only or closed to
    // themselves.
    //
    // A folder that refused to be opened, or a mount met inside, is named
    // itself (`refusing_`, `mountAt_`): the folder around it did nothing
    // wrong.
    std::expected<void, TreeRemovalError> fail(int code)
    {
        TreeRemovalError error{code, removedSome_, cause_, {}, false, false};
        const std::size_t depth = std::min(failedIn_, frames_.size());
        const auto append = [&error](const std::string& name) {
            if (!error.folder.empty()) error.folder += '/';
            error.folder += name;
        };
        for (std::size_t i = 1; i < depth; ++i) append(frames_[i].name);
        if (cause_ == Cause::mount && !mountAt_.empty()) append(mountAt_);
        if (code == EACCES) {
            std::optional<Entry> folder;
            if (refusing_) {
                if (!refusing_->name.empty()) append(refusing_->name);
                folder = refusing_->entry;
            } else if (const int folderFd = depth == 0 ? parentFd_ : frames_[depth - 1].fd.get(); folderFd >= 0) {
                if (const std::expected<Entry, int> entry = entryOf(folderFd)) folder = *entry;
            }
            if (folder && folder->uid == ::geteuid()) {
                // Without read it cannot be listed, without search nothing
                // in it can be reached; without write only, it is read-only.
                if ((folder->mode & (S_IRUSR | S_IXUSR)) != (S_IRUSR | S_IXUSR))
                    error.inOwnClosedFolder = true;
                else if ((folder->mode & S_IWUSR) == 0)
                    error.inOwnReadOnlyFolder = true;
            }
        }
        return std::unexpected(std::move(error));
    }

    int descriptorOf(std::size_t index) const { return index == 0 ? parentFd_ : frames_[index - 1].fd.get(); }

    // Makes sure the frame at `index` has its descriptor, opening the
    // chain from the item down again where the walk closed it.
    int ensureOpen(std::size_t index)
    {
        if (frames_[index].fd) return 0;
        std::size_t first = index;
        while (first > 0 && !frames_[first - 1].fd) --first;
        for (std::size_t i = first; i <= index; ++i) {
            std::expected<UniqueFd, int> fd = openSubfolder(descriptorOf(i), frames_[i].name, frames_[i].identity);
            if (!fd) return fd.error();
            frames_[i].fd = std::move(*fd);
            frames_[i].listing.clear();
            frames_[i].position = 0;
            trimOpenFolders(i);
        }
        return 0;
    }

    // Closes the shallowest open folders above `deepest` beyond the bound.
    void trimOpenFolders(std::size_t deepest)
    {
        std::size_t open = 0;
        for (std::size_t i = deepest + 1; i-- > 0;) {
            if (!frames_[i].fd) break;
            if (++open > maximumOpenFolders) {
                frames_[i].fd.reset();
                std::vector<char>().swap(frames_[i].listing);
                frames_[i].position = 0;
            }
        }
    }

    // Reads the next part of the frame's listing into the frame; an empty
    // listing means the end.
    int readMore(Frame& frame)
    {
        frame.listing.clear();
        frame.position = 0;
        const long n = ::syscall(SYS_getdents64, frame.fd.get(), scratch_.get(), kListingBufferSize);
        if (n < 0) return errno;
        frame.listing.assign(scratch_.get(), scratch_.get() + n);
        return 0;
    }

    // The listing of the deepest folder has ended: remove the folder, or
    // list it again from the start when something is still in it.
    int removeFinishedFolder()
    {
        const std::size_t index = frames_.size() - 1;
        if (index > 0)
            if (const int error = ensureOpen(index - 1)) return error;
        Frame& frame = frames_.back();
        failedIn_ = index;
        if (::unlinkat(descriptorOf(index), frame.name.c_str(), AT_REMOVEDIR) == 0) {
            removedSome_ = true;
            ++removals_;
            frames_.pop_back();
            return 0;
        }
        if (errno == ENOENT) {  // someone else took it away
            frames_.pop_back();
            return 0;
        }
        if (errno != ENOTEMPTY && errno != EEXIST) return errno;
        // Entries came in while it was listed, or the listing missed some:
        // list it again, unless the last pass over it removed nothing or
        // something keeps writing into it faster than it empties.
        failedIn_ = frames_.size();
        if (frame.removalsAtRestart == removals_) return ENOTEMPTY;
        if (++frame.restarts >= maximumListingPasses) {
            cause_ = Cause::keepsFilling;
            return ENOTEMPTY;
        }
        frame.removalsAtRestart = removals_;
        if (::lseek(frame.fd.get(), 0, SEEK_SET) < 0) return errno;
        frame.listing.clear();
        frame.position = 0;
        return 0;
    }

    int descend(const std::string& name)
    {
        const int dirFd = frames_.back().fd.get();
        failedIn_ = frames_.size();
        const std::expected<Entry, int> entry = entryAt(dirFd, name);
        if (!entry) return entry.error() == ENOENT ? 0 : entry.error();
        if (!entry->isDirectory()) return unlinkEntry(dirFd, name, false);
        // Another file system mounted inside the item is not ours to empty.
        if (entry->isMountRoot || entry->identity.device != device_) {
            cause_ = Cause::mount;
            mountAt_ = name;
            return EBUSY;
        }
        std::expected<UniqueFd, int> fd = openSubfolder(dirFd, name, entry->identity);
        if (!fd) {
            if (fd.error() == EXDEV) {
                cause_ = Cause::mount;
                mountAt_ = name;
            }
            if (fd.error() == EACCES) refusing_ = Refusing{name, *entry};
            // Another folder took the name between the look and the open.
            if (fd.error() == EBUSY) cause_ = Cause::changed;
            return fd.error() == EXDEV ? EBUSY : fd.error();
        }
        frames_.push_back(Frame{name, entry->identity, std::move(*fd), {}, 0, std::nullopt, 0, std::nullopt});
        trimOpenFolders(frames_.size() - 1);
        return 0;
    }

    int unlinkEntry(int dirFd, const std::string& name, bool mayBeFolder)
    {
        failedIn_ = frames_.size();
        if (::unlinkat(dirFd, name.c_str(), 0) == 0) {
            removedSome_ = true;
            ++removals_;
            return 0;
        }
        if (errno == ENOENT) return 0;
        // Listed as a file but a folder now: walk into it instead.
        if (errno == EISDIR && mayBeFolder) return descend(name);
        return errno;
    }

    // Before each entry, once the grace has passed: the folder the walk is
    // in is watched, and at the end of each window the entries that came
    // into the watched folders are weighed against those removed.
    int checkFilling()
    {
        const Clock::Monotonic now = clock_.monotonicNow();
        if (!watching_) {
            if (now - started_ < fillingGrace) return 0;
            watching_ = true;
            inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
            startWindow(now);
        }
        if (!inotify_) return 0;
        Frame& frame = frames_.back();
        if (!frame.watch && frame.fd) {
            // Through the open folder, never its path: a folder swapped in
            // under the name is not the one watched.
            const std::string self = "/proc/self/fd/" + std::to_string(frame.fd.get());
            frame.watch = ::inotify_add_watch(inotify_.get(), self.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
        }
        if (++sinceDrained_ >= kEntriesBetweenDrains) drainArrivals();
        if (now - windowStart_ < fillingWindow) return 0;
        drainArrivals();
        const std::uint64_t removed = removals_ - removalsAtWindow_;
        if (overflowed_ || (arrivals_ > 0 && arrivals_ >= removed)) {
            cause_ = Cause::keepsFilling;
            failedIn_ = busiestFolderDepth();
            return ENOTEMPTY;
        }
        startWindow(now);
        return 0;
    }

    void startWindow(Clock::Monotonic now)
    {
        windowStart_ = now;
        removalsAtWindow_ = removals_;
        arrivals_ = 0;
        arrivalsByWatch_.clear();
    }

    // Counts the entries that came into watched folders since the last look.
    void drainArrivals()
    {
        sinceDrained_ = 0;
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
            if (n <= 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                // More came than the kernel keeps: far more than were removed.
                if (event->mask & IN_Q_OVERFLOW) overflowed_ = true;
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    ++arrivals_;
                    ++arrivalsByWatch_[event->wd];
                }
            }
        }
    }

    // How deep the folder is that most entries came into (as `failedIn_`
    // counts), or the folder the walk is in.
    std::size_t busiestFolderDepth() const
    {
        int busiest = -1;
        std::uint64_t most = 0;
        for (const auto& [watch, count] : arrivalsByWatch_) {
            if (count > most) {
                most = count;
                busiest = watch;
            }
        }
        if (busiest >= 0)
            for (std::size_t i = 0; i < frames_.size(); ++i)
                if (frames_[i].watch == busiest) return i + 1;
        return frames_.size();
    }

    int removeEntry(const std::string& name, unsigned char type)
    {
        if (type == DT_DIR || type == DT_UNKNOWN) return descend(name);
        return unlinkEntry(frames_.back().fd.get(), name, true);
    }

    // A folder that refused to be opened: its name in the folder the walk
    // is in ("" for the item itself) and what was examined of it.
    struct Refusing {
        std::string name;
        Entry entry;
    };

    // Entries between two looks at the watched folders within a window.
    static constexpr int kEntriesBetweenDrains = 256;

    int parentFd_;
    const std::function<bool()>& isCancelled_;
    const Clock& clock_;
    const Clock::Monotonic started_;
    // Watching for new entries, from `fillingGrace` on (no descriptor when
    // inotify is not to be had).
    bool watching_ = false;
    UniqueFd inotify_;
    Clock::Monotonic windowStart_{};
    std::uint64_t removalsAtWindow_ = 0;
    std::uint64_t arrivals_ = 0;
    std::map<int, std::uint64_t> arrivalsByWatch_;
    bool overflowed_ = false;
    int sinceDrained_ = 0;
    std::optional<Refusing> refusing_;
    // The name of the mount met inside, in the folder the walk is in.
    std::string mountAt_;
    // Where the last step worked: how many frames deep its folder is.
    std::size_t failedIn_ = 0;
    Cause cause_ = Cause::error;
    std::uint64_t device_ = 0;
    std::vector<Frame> frames_;
    // Where getdents64 writes; each frame keeps only what it was given.
    std::unique_ptr<char[]> scratch_ = std::make_unique_for_overwrite<char[]>(kListingBufferSize);
    bool removedSome_ = false;
    std::uint64_t removals_ = 0;
};

}  // namespace

std::expected<void, TreeRemovalError> removeTreeAt(int parentFd, const std::string& name,
                                                    std::optional<Identity> expected,
                                                    const std::function<bool()>& isCancelled, const Clock* clock)
{
    const std::expected<Entry, int> top = entryAt(parentFd, name);
    if (!top) return std::unexpected(TreeRemovalError{top.error(), false, Cause::error, {}, false});
    if (expected && top->identity != *expected)
        return std::unexpected(TreeRemovalError{EBUSY, false, Cause::changed, {}, false});
    if (!top->isDirectory()) {
        if (::unlinkat(parentFd, name.c_str(), 0) != 0) {
            const int error = errno;
            const std::expected<Entry, int> folder = entryOf(parentFd);
            const bool ownReadOnly = error == EACCES && folder && folder->uid == ::geteuid() &&
                                     (folder->mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR);
            return std::unexpected(TreeRemovalError{error, false, Cause::error, {}, ownReadOnly});
        }
        return {};
    }
    if (top->isMountRoot) return std::unexpected(TreeRemovalError{EBUSY, false, Cause::mount, {}, false});
    return TreeRemover(parentFd, isCancelled, clock ? *clock : Clock::system()).run(name, *top);
}

}  // namespace brackwyn::platform::SecureFs
