#include "platform/System.h"

#include "platform/PathText.h"

#include <malloc.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace brackwyn::platform {

int processorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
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

const std::optional<std::string>& userDatabaseHomePath()
{
    static const std::optional<std::string> home = [] () -> std::optional<std::string> {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
        struct passwd entry {};
        struct passwd* result = nullptr;
        while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE)
            buffer.resize(buffer.size() * 2);
        if (!result || !result->pw_dir || !*result->pw_dir) return std::nullopt;
        return std::string(result->pw_dir);
    }();
    return home;
}

const std::string& realHomePath()
{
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
    buffer.resize(static_cast<size_t>(n));
    return PathText::deletingLastPathComponent(buffer);
}

void releaseFreeMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

std::optional<std::string> settingsFilePath()
{
    const std::string candidate =
        PathText::standardizingPath(executableDir() + "/../share/brackwyn/Brackwyn.env", {});
    struct stat st {};
    if (stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return candidate;
}

}  // namespace brackwyn::platform
