#include "platform/Processes.h"

#include "platform/SmallFile.h"
#include "platform/System.h"
#include "platform/UniqueFd.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace brackwyn::platform::Processes {

namespace {

constexpr std::size_t maximumEnvironmentSize = 4 * 1024 * 1024;

template <typename T>
bool parseNumber(std::string_view text, T& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::optional<std::string> readLink(const std::string& path)
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        if (buffer.size() >= 1 << 20) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> environmentValue(std::string_view environment, std::string_view name)
{
    while (!environment.empty()) {
        const size_t end = environment.find('\0');
        const std::string_view item = environment.substr(0, end);
        if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=')
            return std::string(item.substr(name.size() + 1));
        if (end == std::string_view::npos) break;
        environment.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::string cgroupPath(std::string_view text)
{
    std::string systemd;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (line.starts_with("0::")) return std::string(line.substr(3));
        if (const size_t at = line.find(":name=systemd:"); at != std::string_view::npos)
            systemd = std::string(line.substr(at + 14));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return systemd;
}

// The components of a cgroup path from the leaf upwards.
template <typename F>
std::optional<std::string> fromLeafUp(std::string_view cgroup, F&& match)
{
    while (!cgroup.empty()) {
        const size_t slash = cgroup.rfind('/');
        const std::string_view component = slash == std::string_view::npos ? cgroup : cgroup.substr(slash + 1);
        if (auto found = match(component)) return found;
        if (slash == std::string_view::npos) break;
        cgroup = cgroup.substr(0, slash);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Stat> parseStat(std::string_view line)
{
    const size_t close = line.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(close + 1);
    Stat stat;
    for (int field = 3; field <= 22; ++field) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        const size_t end = std::min(rest.find(' '), rest.size());
        const std::string_view value = rest.substr(0, end);
        if (value.empty()) return std::nullopt;
        if (field == 3) {
            if (value.size() != 1) return std::nullopt;
            stat.state = value.front();
        } else if (field == 4) {
            if (!parseNumber(value, stat.parent)) return std::nullopt;
        } else if (field == 22) {
            if (!parseNumber(value, stat.startTime)) return std::nullopt;
        }
        rest.remove_prefix(end);
    }
    return stat;
}

std::vector<Process> listOwn(const std::string& procRoot)
{
    std::vector<Process> processes;
    DIR* dir = ::opendir(procRoot.c_str());
    if (!dir) return processes;
    const uid_t uid = ::getuid();
    std::vector<pid_t> pids;
    while (const dirent* entry = ::readdir(dir)) {
        pid_t pid = 0;
        if (parseNumber(std::string_view(entry->d_name), pid) && pid > 0) pids.push_back(pid);
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());

    for (const pid_t pid : pids) {
        const std::string base = procRoot + "/" + std::to_string(pid);
        struct stat st {};
        if (::stat(base.c_str(), &st) != 0 || st.st_uid != uid) continue;
        const std::optional<std::string> statText = SmallFile::readProc(base + "/stat", 4096);
        if (!statText) continue;
        const std::optional<Stat> stat = parseStat(*statText);
        if (!stat || stat->state == 'Z' || stat->state == 'X' || stat->state == 'x') continue;

        Process process;
        process.pid = pid;
        process.parent = stat->parent;
        process.startTime = stat->startTime;
        if (std::optional<std::string> exe = readLink(base + "/exe")) {
            constexpr std::string_view deleted = " (deleted)";
            if (exe->ends_with(deleted)) exe->resize(exe->size() - deleted.size());
            process.executable = std::move(exe);
        }
        if (const auto environment = SmallFile::readProc(base + "/environ", maximumEnvironmentSize)) {
            process.appImage = environmentValue(*environment, "APPIMAGE");
            if (process.appImage && process.appImage->empty()) process.appImage.reset();
        }
        if (const auto cgroup = SmallFile::readProc(base + "/cgroup", 65536)) process.cgroup = cgroupPath(*cgroup);
        processes.push_back(std::move(process));
    }
    return processes;
}

std::optional<std::string> flatpakIdFromCgroup(std::string_view cgroup)
{
    return fromLeafUp(cgroup, [](std::string_view component) -> std::optional<std::string> {
        constexpr std::string_view prefix = "app-flatpak-";
        constexpr std::string_view suffix = ".scope";
        if (!component.starts_with(prefix) || !component.ends_with(suffix)) return std::nullopt;
        std::string_view id = component.substr(prefix.size(), component.size() - prefix.size() - suffix.size());
        // The instance number follows the last "-".
        const size_t dash = id.rfind('-');
        if (dash == std::string_view::npos || dash == 0) return std::nullopt;
        std::uint64_t instance = 0;
        if (!parseNumber(id.substr(dash + 1), instance)) return std::nullopt;
        return std::string(id.substr(0, dash));
    });
}

std::optional<std::string> snapNameFromCgroup(std::string_view cgroup)
{
    return fromLeafUp(cgroup, [](std::string_view component) -> std::optional<std::string> {
        constexpr std::string_view prefix = "snap.";
        if (!component.starts_with(prefix)) return std::nullopt;
        const std::string_view rest = component.substr(prefix.size());
        const size_t dot = rest.find('.');
        if (dot == std::string_view::npos || dot == 0) return std::nullopt;
        return std::string(rest.substr(0, dot));
    });
}

TerminateOutcome terminate(pid_t pid, std::uint64_t startTime)
{
    if (pid <= 0) return TerminateOutcome::gone;
    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd) return errno == ESRCH ? TerminateOutcome::gone : TerminateOutcome::refused;
    // The descriptor pins whichever process had the pid when it was opened;
    // the same start time now means it is the one that was seen.
    const std::optional<std::uint64_t> now = processStartTime(pid);
    if (!now || *now != startTime) return TerminateOutcome::gone;
    if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGTERM, nullptr, 0) != 0)
        return errno == ESRCH ? TerminateOutcome::gone : TerminateOutcome::refused;
    return TerminateOutcome::sent;
}

}  // namespace brackwyn::platform::Processes
