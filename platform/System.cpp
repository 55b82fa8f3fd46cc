/*
 * Answers questions about the machine, the user, the standard folders and the process itself,
 * mostly by asking the kernel, the user database or the environment and falling back when an
 * answer is unusable. The home folder is settled once and kept; the XDG folders read their
 * variables at each call and build on that home only when a variable holds no absolute path. The
 * application's folders and the settings file are in turn derived from these paths.
 */
#include "platform/System.h"

#include "platform/PathText.h"
#include "platform/Processes.h"
#include "platform/SmallFile.h"

#include <grp.h>
#include <malloc.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

namespace brackwyn::platform {

int processorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // A cpu_set_t has room for 1024 processors; where the kernel's mask is wider the call fails,
    // and the online count below is used, which ignores affinity.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

std::optional<std::string> kernelBuild()
{
    struct utsname info {};
    if (uname(&info) != 0 || info.release[0] == '\0') return std::nullopt;
    return std::string(info.release);
}

namespace {

// One entry of a user database, read with a buffer that grows until the
// entry fits (the size sysconf suggests is only a hint, and a group with
// many members exceeds it); `pick` takes what is wanted while the buffer
// still holds it.
template <typename Entry, typename Id, typename Lookup, typename Pick>
auto databaseEntry(Lookup lookup, Id id, int sizeHint, Pick pick) -> decltype(pick(std::declval<const Entry&>()))
{
    // sysconf gives -1 when it has no suggestion; the buffer then starts at 16 KiB.
    const long hint = sysconf(sizeHint);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    Entry entry {};
    Entry* result = nullptr;
    int rc = 0;
    // ERANGE means the buffer was too small. From 16 KiB, twelve doublings reach 64 MiB, where one
    // last lookup is made before giving up.
    while ((rc = lookup(id, &entry, buffer.data(), buffer.size(), &result)) == ERANGE && buffer.size() < (64u << 20))
        buffer.resize(buffer.size() * 2);
    // An id without an entry is no error to these functions: they return 0 and leave `result`
    // null, so both must be checked.
    if (rc != 0 || !result) return std::nullopt;
    return pick(*result);
}

std::optional<std::string> nonEmpty(const char* text)
{
    if (!text || !*text) return std::nullopt;
    return std::string(text);
}

}  // namespace

const std::optional<std::string>& userDatabaseHomePath()
{
    // A failed lookup is kept too: if the first call finds nothing, later calls do not ask again.
    static const std::optional<std::string> home = databaseEntry<struct passwd>(
        getpwuid_r, getuid(), _SC_GETPW_R_SIZE_MAX, [](const struct passwd& entry) { return nonEmpty(entry.pw_dir); });
    return home;
}

std::optional<std::string> userName(uid_t uid)
{
    return databaseEntry<struct passwd>(getpwuid_r, uid, _SC_GETPW_R_SIZE_MAX,
                                        [](const struct passwd& entry) { return nonEmpty(entry.pw_name); });
}

std::optional<std::string> groupName(gid_t gid)
{
    return databaseEntry<struct group>(getgrgid_r, gid, _SC_GETGR_R_SIZE_MAX,
                                       [](const struct group& entry) { return nonEmpty(entry.gr_name); });
}

const std::string& realHomePath()
{
    // Fixed at the first call, so a later change of HOME has no effect here.
    static const std::string home = [] {
        if (const auto& db = userDatabaseHomePath()) return *db;
        const char* env = std::getenv("HOME");
        return std::string(env && *env ? env : "/");
    }();
    return home;
}

namespace {

std::string xdgBase(const char* variable, const char* fallbackBelowHome)
{
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    return PathText::appendingPathComponent(realHomePath(), fallbackBelowHome);
}

}  // namespace

std::vector<std::string> absoluteFolders(std::string_view text)
{
    std::vector<std::string> folders;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(':', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        if (!part.empty() && part.front() == '/') folders.push_back(PathText::standardizingPath(part, {}));
        // Steps over the colon. For "/a::b:/c" the parts are "/a", "", "b" and "/c"; the first and
        // last are kept, and start becomes 9, past the 8 characters, which ends the loop.
        start = end + 1;
    }
    return folders;
}

namespace {

std::vector<std::string> foldersOf(const char* variable, std::vector<std::string> fallback)
{
    const char* value = std::getenv(variable);
    std::vector<std::string> folders = absoluteFolders(value ? value : "");
    // The defaults also apply when the variable is set but has no absolute entry, as in
    // "share:lib".
    return folders.empty() ? fallback : folders;
}

}  // namespace

std::vector<std::string> xdgDataDirs() { return foldersOf("XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"}); }
std::vector<std::string> xdgConfigDirs() { return foldersOf("XDG_CONFIG_DIRS", {"/etc/xdg"}); }

std::string xdgDataHome() { return xdgBase("XDG_DATA_HOME", ".local/share"); }
std::string xdgConfigHome() { return xdgBase("XDG_CONFIG_HOME", ".config"); }
std::string xdgCacheHome() { return xdgBase("XDG_CACHE_HOME", ".cache"); }
std::string appConfigDir() { return PathText::appendingPathComponent(xdgConfigHome(), "Brackwyn"); }
std::string appCacheDir() { return PathText::appendingPathComponent(xdgCacheHome(), "Brackwyn"); }

std::string executableDir()
{
    std::string buffer(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return ".";
    // readlink writes no terminating NUL; the count it returns is the only mark of where the path
    // ends.
    buffer.resize(static_cast<size_t>(n));
    return PathText::deletingLastPathComponent(buffer);
}

void releaseFreeMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

bool releaseFreeMemoryBeyond(std::int64_t minimumBytes)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    // mallinfo2 exists from glibc 2.33 on, hence the version test. Its fields are size_t, whereas
    // the int fields of the older mallinfo wrap on large heaps.
    const struct mallinfo2 info = ::mallinfo2();
    if (static_cast<std::int64_t>(info.fordblks) < minimumBytes) return false;
    ::malloc_trim(0);
    return true;
#else
    (void)minimumBytes;
    // Without a measurement nothing is trimmed, even on an older glibc where releaseFreeMemory
    // would still trim.
    return false;
#endif
}

std::optional<std::uint64_t> processStartTime(pid_t pid)
{
    // A process that ends between the open and the read makes the read fail, which also comes back
    // as nothing.
    const std::optional<std::string> text = SmallFile::readProc("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!text) return std::nullopt;
    const std::optional<Processes::Stat> stat = Processes::parseStat(*text);
    if (!stat) return std::nullopt;
    return stat->startTime;
}

std::optional<std::string> settingsFilePath()
{
    const std::string candidate =
        PathText::standardizingPath(executableDir() + "/../share/brackwyn/Brackwyn.env", {});
    struct stat st {};
    // stat follows links, so a link to a regular file counts; a folder or a dangling link does
    // not.
    if (stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return candidate;
}

}  // namespace brackwyn::platform
