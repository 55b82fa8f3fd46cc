#include "platform/InotifyWatcher.h"

#include "platform/PathText.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace brackwyn::platform {

namespace EventFlags = ChangeHistory::EventFlags;

const std::uint32_t InotifyWatcher::watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                                IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                                IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

namespace {

// The names of the sub-folders of the open folder `fd` (links are not
// folders). Entries that vanish meanwhile are simply missing.
void listSubfolders(int fd, std::vector<std::string>& out)
{
    alignas(8) char buffer[32 * 1024];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (long pos = 0; pos < n;) {
            // The kernel's records have the C library's dirent64 layout.
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + pos);
            if (entry->d_reclen == 0) return;
            pos += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                isFolder = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (isFolder) out.emplace_back(name);
        }
    }
}

}  // namespace

std::optional<std::int64_t> InotifyWatcher::maxUserWatches()
{
    UniqueFd fd(::open("/proc/sys/fs/inotify/max_user_watches", O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    char text[32];
    const ssize_t n = ::read(fd.get(), text, sizeof text);
    if (n <= 0) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text, text + n, value);
    if (ec != std::errc() || value <= 0) return std::nullopt;
    return value;
}

int InotifyWatcher::open()
{
    close();
    fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    return fd_ ? 0 : errno;
}

void InotifyWatcher::close()
{
    fd_.reset();
    watches_.clear();
    reported_.clear();
    counts_ = {};
}

std::size_t InotifyWatcher::tableBytes() const
{
    // An unordered_map node holds the key, the value and a next pointer;
    // the bucket array one pointer per bucket.
    std::size_t bytes = watches_.bucket_count() * sizeof(void*);
    for (const auto& [wd, w] : watches_) {
        bytes += sizeof(void*) + sizeof(int) + sizeof(Watch) + w.children.capacity() * sizeof(int);
        if (w.name.capacity() > 15) bytes += w.name.capacity() + 1;
    }
    return bytes;
}

std::optional<std::string> InotifyWatcher::pathOf(int wd) const
{
    std::vector<const Watch*> chain;
    std::size_t steps = 0;
    for (int cur = wd;; ++steps) {
        if (steps > watches_.size()) return std::nullopt;
        const auto it = watches_.find(cur);
        if (it == watches_.end()) return std::nullopt;
        chain.push_back(&it->second);
        if (it->second.parent < 0) break;
        cur = it->second.parent;
    }
    std::string path = chain.back()->name;
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        if (!path.ends_with('/')) path.push_back('/');
        path.append((*it)->name);
    }
    return path;
}

void InotifyWatcher::link(int wd, int parent, std::string_view name)
{
    Watch& w = watches_[wd];
    w.parent = parent;
    w.name.assign(name);
    if (parent >= 0) {
        const auto p = watches_.find(parent);
        if (p != watches_.end()) p->second.children.push_back(wd);
    }
}

void InotifyWatcher::unlinkFromParent(int wd)
{
    const auto it = watches_.find(wd);
    if (it == watches_.end() || it->second.parent < 0) return;
    const auto p = watches_.find(it->second.parent);
    if (p == watches_.end()) return;
    auto& siblings = p->second.children;
    const auto pos = std::find(siblings.begin(), siblings.end(), wd);
    if (pos != siblings.end()) {
        *pos = siblings.back();
        siblings.pop_back();
    }
}

int InotifyWatcher::childNamed(int parent, std::string_view name) const
{
    const auto p = watches_.find(parent);
    if (p == watches_.end()) return -1;
    for (const int child : p->second.children) {
        const auto c = watches_.find(child);
        if (c != watches_.end() && c->second.name == name) return child;
    }
    return -1;
}

void InotifyWatcher::forget(int wd)
{
    const auto it = watches_.find(wd);
    if (it == watches_.end()) return;
    unlinkFromParent(wd);
    // Sub-folders still watched lose their way to a root; their events are
    // dropped until their own watches end.
    for (const int child : it->second.children) {
        const auto c = watches_.find(child);
        if (c != watches_.end()) c->second.parent = -2;
    }
    watches_.erase(wd);
    reported_.erase(wd);
}

void InotifyWatcher::dropSubtree(int wd)
{
    if (!watches_.contains(wd)) return;
    unlinkFromParent(wd);
    std::vector<int> stack{wd};
    while (!stack.empty()) {
        const int cur = stack.back();
        stack.pop_back();
        const auto it = watches_.find(cur);
        if (it == watches_.end()) continue;
        for (const int child : it->second.children) stack.push_back(child);
        ::inotify_rm_watch(fd_.get(), cur);
        watches_.erase(it);
        reported_.erase(cur);
    }
}

InotifyWatcher::AddResult InotifyWatcher::addWatch(int folderFd, const std::string& path, int parentWd,
                                                   std::string_view name, std::optional<std::uint64_t> changedSinceID)
{
    AddResult result;
    struct stat st {};
    if (::fstat(folderFd, &st) != 0) {
        result.error = errno;
        return result;
    }
    // The descriptor's own path: the kernel resolves it to the very folder
    // the caller opened, whatever its path holds by now. The magic link is
    // the last component, so it must be followed (no IN_DONT_FOLLOW).
    const std::string self = "/proc/self/fd/" + std::to_string(folderFd);
    const int wd = ::inotify_add_watch(fd_.get(), self.c_str(), watchMask & ~static_cast<std::uint32_t>(IN_DONT_FOLLOW));
    if (wd < 0) {
        result.error = errno;
        return result;
    }
    result.wd = wd;
    // The same folder reached again (moved, or listed twice) keeps its
    // watch; only its place in the table changes. A place below itself
    // would cut it off, so that is refused.
    const auto existing = watches_.find(wd);
    if (existing != watches_.end()) {
        bool below = false;
        std::size_t steps = 0;
        for (int p = parentWd; p >= 0 && steps <= watches_.size(); ++steps) {
            if (p == wd) {
                below = true;
                break;
            }
            const auto it = watches_.find(p);
            if (it == watches_.end()) break;
            p = it->second.parent;
        }
        if (!below) {
            unlinkFromParent(wd);
            Watch& w = existing->second;
            w.parent = parentWd < 0 ? -1 : parentWd;
            w.name.assign(parentWd < 0 ? std::string_view(path) : name);
            if (parentWd >= 0) {
                const auto p = watches_.find(parentWd);
                if (p != watches_.end()) p->second.children.push_back(wd);
            }
        }
    } else {
        link(wd, parentWd < 0 ? -1 : parentWd, parentWd < 0 ? std::string_view(path) : name);
    }
    Watch& watch = watches_[wd];
    watch.device = static_cast<std::uint64_t>(st.st_dev);
    watch.inode = static_cast<std::uint64_t>(st.st_ino);
    if (changedSinceID) {
        // Read again after the watch is in place: a change before it shows
        // here, one after it is reported by the watch.
        struct stat now {};
        if (::fstat(folderFd, &now) == 0 && now.st_ctim.tv_sec >= 0) {
            const std::uint64_t ctime = static_cast<std::uint64_t>(now.st_ctim.tv_sec) * 1'000'000'000ULL +
                                        static_cast<std::uint64_t>(now.st_ctim.tv_nsec) + 1'000'000'000ULL;
            result.changedSince = ctime >= *changedSinceID;
        }
    }
    return result;
}

int InotifyWatcher::watchNewSubtree(int parentWd, std::string_view name, std::vector<ChangeHistory::Event>& out,
                                    const Watchable& watchable, std::uint64_t eventID)
{
    const auto parentPath = pathOf(parentWd);
    if (!parentPath) return 0;
    const auto parentWatch = watches_.find(parentWd);
    if (parentWatch == watches_.end()) return 0;
    const std::string top = PathText::appendingPathComponent(*parentPath, name);
    if (watchable && !watchable(top)) return 0;

    // The watched folder is reached by its path, which is only a name: when
    // what the path reaches is not the folder watched (a folder above was
    // moved or swapped for a link), the watch and those below it go, and
    // the path is read again whole.
    UniqueFd parent(::open(parentPath->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent && (errno == EMFILE || errno == ENFILE)) {
        // Out of descriptors: whoever applies the change reads it whole.
        out.push_back({top, EventFlags::mustScanSubDirs, eventID});
        return 0;
    }
    struct stat parentSt {};
    if (!parent || ::fstat(parent.get(), &parentSt) != 0 ||
        static_cast<std::uint64_t>(parentSt.st_dev) != parentWatch->second.device ||
        static_cast<std::uint64_t>(parentSt.st_ino) != parentWatch->second.inode) {
        dropSubtree(parentWd);
        out.push_back({*parentPath, EventFlags::mustScanSubDirs, eventID});
        return 0;
    }

    struct Frame {
        UniqueFd fd;
        int wd;
        std::string path;
        std::vector<std::string> subfolders;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;

    // Open first (relative to the folder above, never through a link), then
    // watch through the descriptor, then list: what appears between the
    // watch and the listing is reported by the watch, what was there before
    // is found by the listing.
    auto enter = [&](int atFd, const std::string& path, int parent, std::string_view entryName) -> int {
        UniqueFd fd(::openat(atFd, std::string(entryName).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) {
            // Out of descriptors deep down: whoever applies the change reads
            // what is below instead. Gone already, or not a folder: nothing.
            if (errno == EMFILE || errno == ENFILE) out.push_back({path, EventFlags::mustScanSubDirs, eventID});
            return 0;
        }
        const AddResult added = addWatch(fd.get(), path, parent, entryName);
        if (added.error == ENOSPC) return ENOSPC;
        if (added.error != 0) return 0;
        out.push_back({path, EventFlags::itemIsDir, eventID});
        if (foldsByFolder_) reported_.insert(added.wd);
        Frame frame{std::move(fd), added.wd, path, {}, 0};
        listSubfolders(frame.fd.get(), frame.subfolders);
        stack.push_back(std::move(frame));
        return 0;
    };

    if (const int error = enter(parent.get(), top, parentWd, name)) return error;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.subfolders.size()) {
            stack.pop_back();
            continue;
        }
        const std::string child = std::move(frame.subfolders[frame.next++]);
        const std::string path = PathText::appendingPathComponent(frame.path, child);
        if (watchable && !watchable(path)) continue;
        const int atFd = frame.fd.get();
        const int wd = frame.wd;
        if (const int error = enter(atFd, path, wd, child)) return error;
    }
    return 0;
}

int InotifyWatcher::readPending(std::vector<ChangeHistory::Event>& out, const Watchable& watchable, bool* drained)
{
    struct Appended {
        const std::vector<ChangeHistory::Event>& out;
        std::uint64_t& count;
        const std::size_t before = out.size();
        ~Appended() { count += out.size() - before; }
    } appended{out, counts_.appended};
    if (drained) *drained = false;
    if (!fd_) return 0;
    alignas(inotify_event) char buffer[64 * 1024];
    std::size_t budget = 1 << 20;
    while (budget > 0) {
        const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (drained) *drained = n == 0 || errno == EAGAIN;
            return 0;  // EAGAIN: nothing left
        }
        budget -= std::min<std::size_t>(budget, static_cast<std::size_t>(n));
        const std::uint64_t eventID = ChangeHistory::currentEventID();

        for (ssize_t pos = 0; pos + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
            pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const std::uint32_t mask = event->mask;
            ++counts_.events;

            if (mask & IN_Q_OVERFLOW) {
                out.push_back({std::string(), EventFlags::kernelDropped, eventID});
                continue;
            }
            if (mask & IN_IGNORED) {
                forget(event->wd);
                continue;
            }
            const auto it = watches_.find(event->wd);
            if (it == watches_.end()) continue;
            const bool isRoot = it->second.parent == -1;
            const std::string_view name(event->name, event->len ? ::strnlen(event->name, event->len) : 0);

            if (name.empty()) {
                // Events of the watched folder itself; its entry events
                // reach its parent's watch too.
                if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                    if (isRoot) {
                        out.push_back({it->second.name, EventFlags::rootChanged, eventID});
                    } else if (mask & IN_UNMOUNT) {
                        if (auto path = pathOf(event->wd))
                            out.push_back({std::move(*path), EventFlags::mustScanSubDirs, eventID});
                    }
                } else if ((mask & IN_ATTRIB) && !(foldsByFolder_ && alreadyReported(event->wd))) {
                    // Its own permissions (or other attributes) changed: it
                    // is read again, whether it can be read now or not.
                    if (auto path = pathOf(event->wd)) out.push_back({std::move(*path), EventFlags::itemIsDir, eventID});
                }
                continue;
            }

            const bool isFolder = mask & IN_ISDIR;
            // A file of a folder already reported: nothing more to say.
            const bool reported = foldsByFolder_ && alreadyReported(event->wd);
            if (reported && !isFolder) continue;
            if (!reported) {
                const auto folder = pathOf(event->wd);
                if (!folder) continue;
                if (isFolder)
                    out.push_back({*folder, EventFlags::itemIsDir, eventID});
                else
                    out.push_back({PathText::appendingPathComponent(*folder, name), 0, eventID});
            }
            if (!isFolder) continue;
            if (mask & (IN_DELETE | IN_MOVED_FROM)) {
                // Its watches now report a folder that is not here; one moved
                // elsewhere inside the map is watched again where it lands.
                const int child = childNamed(event->wd, name);
                if (child >= 0) dropSubtree(child);
            } else if (mask & (IN_CREATE | IN_MOVED_TO)) {
                if (const int error = watchNewSubtree(event->wd, name, out, watchable, eventID)) return error;
            } else if (mask & IN_ATTRIB) {
                // A sub-folder's permissions (or other attributes) changed:
                // it is read again itself. One without a watch could not be
                // opened when it was met; it is watched now if it opens,
                // with what it holds.
                const int child = childNamed(event->wd, name);
                if (child < 0 || !foldsByFolder_ || !alreadyReported(child)) {
                    if (const auto folder = pathOf(event->wd))
                        out.push_back({PathText::appendingPathComponent(*folder, name), EventFlags::itemIsDir, eventID});
                }
                if (child < 0) {
                    if (const int error = watchNewSubtree(event->wd, name, out, watchable, eventID)) return error;
                }
            }
        }
    }
    return 0;
}

}  // namespace brackwyn::platform
