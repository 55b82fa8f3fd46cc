// The least a parallel scan must do: every folder opened once, its entries
// read with getdents64 and each entry examined with statx, on N threads
// sharing one stack of folders. Prints the same keys as scan_bench.
//
// By default each folder is opened by its full path. With --relative each
// one is opened with openat from its parent's descriptor, which stays open
// while any of its sub-folders waits on the stack: the way the scan engine
// opens folders, so the two compare like for like.

#include "bench/support/ProcessFigures.h"
#include "platform/LinuxDirent.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// An open folder that sub-folders are opened from; closed with its last user.
struct OpenFolder {
    explicit OpenFolder(int descriptor) : fd(descriptor) {}
    ~OpenFolder()
    {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

struct Entry {
    std::shared_ptr<OpenFolder> parent;  // null: `path` is a full path
    std::string path;                    // the name under parent, else the full path
};

struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Entry> stack;
    int busy = 0;
    std::unordered_set<unsigned long long> linked;  // inodes with more than one link
    long long files = 0, folders = 0, bytes = 0;
};

void worker(Shared& s, unsigned long long rootDevice, bool relative)
{
    std::vector<char> buffer(64 * 1024);
    long long files = 0, folders = 0, bytes = 0;
    std::vector<Entry> found;
    std::vector<unsigned long long> links;
    std::vector<long long> linkBytes;
    for (;;) {
        Entry entry;
        {
            std::unique_lock lock(s.mutex);
            s.cv.wait(lock, [&] { return !s.stack.empty() || s.busy == 0; });
            if (s.stack.empty()) break;
            entry = std::move(s.stack.back());
            s.stack.pop_back();
            ++s.busy;
        }
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const int fd = entry.parent ? ::openat(entry.parent->fd, entry.path.c_str(), flags)
                                    : ::open(entry.path.c_str(), flags);
        entry.parent.reset();
        if (fd >= 0) {
            auto self = std::make_shared<OpenFolder>(fd);
            for (;;) {
                const long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
                if (n <= 0) break;
                for (long pos = 0; pos < n;) {
                    const auto* d = reinterpret_cast<const brackwyn::platform::LinuxDirent64*>(buffer.data() + pos);
                    pos += d->d_reclen;
                    const char* name = d->d_name;
                    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                    struct statx st {};
                    if (::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                                STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_BLOCKS | STATX_MTIME, &st)
                        != 0)
                        continue;
                    if (S_ISDIR(st.stx_mode)) {
                        ++folders;
                        if (makedev(st.stx_dev_major, st.stx_dev_minor) == rootDevice) {
                            if (relative) found.push_back(Entry{self, name});
                            else found.push_back(Entry{nullptr, entry.path + "/" + name});
                        }
                    } else {
                        ++files;
                        if (st.stx_nlink > 1) {
                            links.push_back(st.stx_ino);
                            linkBytes.push_back(static_cast<long long>(st.stx_blocks) * 512);
                        } else {
                            bytes += static_cast<long long>(st.stx_blocks) * 512;
                        }
                    }
                }
            }
            if (!relative) self.reset();
            // Otherwise the descriptor stays open while a sub-folder waits.
        }
        std::lock_guard lock(s.mutex);
        for (auto& f : found) s.stack.push_back(std::move(f));
        found.clear();
        for (std::size_t i = 0; i < links.size(); ++i)
            if (s.linked.insert(links[i]).second) bytes += linkBytes[i];
        links.clear();
        linkBytes.clear();
        --s.busy;
        s.cv.notify_all();
    }
    std::lock_guard lock(s.mutex);
    s.files += files;
    s.folders += folders;
    s.bytes += bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string root;
    int threads = 3;
    bool relative = false;
    for (int i = 1; i < argc; ++i) {
        if ((std::strcmp(argv[i], "--threads") == 0 || std::strcmp(argv[i], "--workers") == 0) && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--relative") == 0)
            relative = true;
        else
            root = argv[i];
    }
    if (root.empty()) {
        std::fprintf(stderr, "usage: scan_walk PATH [--threads N] [--relative]\n");
        return 2;
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) {
        std::perror("stat");
        return 1;
    }
    const double startCpu = brackwyn::bench::cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    Shared s;
    s.stack.push_back(Entry{nullptr, root});
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back(worker, std::ref(s), static_cast<unsigned long long>(st.st_dev), relative);
    for (auto& t : pool) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "nodes=%lld files=%lld folders=%lld bytes=%lld seconds=%.3f cpu_seconds=%.3f peak_rss_mb=%.1f workers=%d%s\n",
        1 + s.files + s.folders, s.files, s.folders + 1, s.bytes, seconds, brackwyn::bench::cpuSeconds() - startCpu,
        brackwyn::bench::peakRssMb(), threads, relative ? " relative=1" : "");
    return 0;
}
