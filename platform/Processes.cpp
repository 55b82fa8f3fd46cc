/*
 * Lists the real user's processes from /proc, works out which packaged application a cgroup path
 * belongs to, and sends SIGTERM to a process seen earlier. A listing sorts the numeric folder
 * names, then seeOwn checks owner and state from the stat file, and readFacts adds executable,
 * AppImage and cgroup. ProcessCache takes the same steps but keeps the facts between listings,
 * under a mutex. The cgroup readers share one walk from the leaf upwards. Since pids are reused, a
 * process is identified by its pid and start time together, and terminate needs both.
 */
#include "platform/Processes.h"

#include "platform/NumberText.h"
#include "platform/SmallFile.h"
#include "platform/System.h"
#include "platform/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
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

// Succeeds only when the whole text is one number in range for T, so "self" and "12ab" both fail.
// On failure `value` may already have changed: "12ab" leaves 12 in it.
template <typename T>
bool parseNumber(std::string_view text, T& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// readlink cuts a long target without an error, so a completely filled buffer counts as too small
// and is doubled. A target of 255 bytes fits the first buffer of 256; one of 256 bytes takes a
// second call with 512.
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
        // The "=" must follow the name directly, or "APPIMAGE_X=1" would pass for "APPIMAGE". The
        // size test comes first to keep the index inside the item. The first match wins.
        if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=')
            return std::string(item.substr(name.size() + 1));
        if (end == std::string_view::npos) break;
        environment.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// The "0::" line wins wherever it stands, so a systemd line is only remembered until the text
// ends. "1:name=systemd:/user.slice" gives "/user.slice", the marker being 14 characters long.
// Empty when neither line occurs.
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
    // The innermost match wins. "/a/b" offers "b", then "a"; the empty piece before the leading
    // slash is not offered.
    while (!cgroup.empty()) {
        const size_t slash = cgroup.rfind('/');
        const std::string_view component = slash == std::string_view::npos ? cgroup : cgroup.substr(slash + 1);
        if (auto found = match(component)) return found;
        if (slash == std::string_view::npos) break;
        cgroup = cgroup.substr(0, slash);
    }
    return std::nullopt;
}

// Flatpak names its scopes with the id as it stands (dashes unescaped).
std::optional<std::string> flatpakScopeId(std::string_view component)
{
    constexpr std::string_view prefix = "app-flatpak-";
    constexpr std::string_view suffix = ".scope";
    if (!component.starts_with(prefix) || !component.ends_with(suffix)) return std::nullopt;
    // The prefix holds no ".", so it cannot overlap the suffix and the length cannot drop below
    // zero.
    std::string_view id = component.substr(prefix.size(), component.size() - prefix.size() - suffix.size());
    // The instance number follows the last "-".
    const size_t dash = id.rfind('-');
    if (dash == std::string_view::npos || dash == 0) return std::nullopt;
    std::uint64_t instance = 0;
    // "org.gnome.Maps-1234" becomes "org.gnome.Maps". Insisting on a number here keeps an id
    // without an instance from being cut at a dash of its own.
    if (!parseNumber(id.substr(dash + 1), instance)) return std::nullopt;
    return std::string(id.substr(0, dash));
}

}  // namespace

// For "7 (a) b) S 1 ..." the last ")" leaves " S 1 ...", so counting starts at field 3 with "S"
// and field 4 is 1. A line that ends before field 22 gives nothing, so a Stat never comes back
// with a start time that was not read.
std::optional<Stat> parseStat(std::string_view line)
{
    const size_t close = line.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(close + 1);
    Stat stat;
    for (int field = 3; field <= 22; ++field) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        // The last field has no space after it; min turns find's npos into the end of the text.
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

namespace {

// Entries such as "self" are not numbers and drop out. The sort matters beyond tidy output:
// readdir promises no order, and ProcessCache::listOwn steps through its old entries in parallel
// with this list. A folder that cannot be opened gives an empty list.
std::vector<pid_t> processIds(const std::string& procRoot)
{
    std::vector<pid_t> pids;
    DIR* dir = ::opendir(procRoot.c_str());
    if (!dir) return pids;
    while (const dirent* entry = ::readdir(dir)) {
        pid_t pid = 0;
        if (parseNumber(std::string_view(entry->d_name), pid) && pid > 0) pids.push_back(pid);
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

// The command name: what stands between the first "(" and the last ")".
std::string_view commandOf(std::string_view statText)
{
    const size_t open = statText.find('(');
    const size_t close = statText.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
    return statText.substr(open + 1, close - open - 1);
}

// One of the person's live processes at `base`, its stat line read.
struct Seen {
    Stat stat;
    std::string statText;
};

std::optional<Seen> seeOwn(const std::string& base, uid_t uid)
{
    // The files of /proc/<pid> belong to the process's user like the folder
    // does, so the owner is read from the open stat file: one path walk.
    const UniqueFd fd(::open((base + "/stat").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || st.st_uid != uid) return std::nullopt;
    char buffer[4096];
    ssize_t n = 0;
    do n = ::read(fd.get(), buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    // A process can end between the open and the read; it then yields no text and is left out like
    // one that was never there.
    if (n <= 0) return std::nullopt;
    std::string statText(buffer, static_cast<std::size_t>(n));
    const std::optional<Stat> stat = parseStat(statText);
    if (!stat || stat->state == 'Z' || stat->state == 'X' || stat->state == 'x') return std::nullopt;
    return Seen{*stat, std::move(statText)};
}

// The facts read beyond the stat line. False while they may still change
// by themselves: a program in the middle of starting already has its new
// name and executable but not yet its environment, which reads as empty.
bool readFacts(const std::string& base, Process& process)
{
    bool hasEnvironment = false;
    if (std::optional<std::string> exe = readLink(base + "/exe")) {
        constexpr std::string_view deleted = " (deleted)";
        if (exe->ends_with(deleted)) exe->resize(exe->size() - deleted.size());
        process.executable = std::move(exe);
    }
    if (const auto environment = SmallFile::readProc(base + "/environ", maximumEnvironmentSize)) {
        hasEnvironment = !environment->empty();
        process.appImage = environmentValue(*environment, "APPIMAGE");
        // An APPIMAGE that is set but empty counts as not set.
        if (process.appImage && process.appImage->empty()) process.appImage.reset();
    }
    if (const auto cgroup = SmallFile::readProc(base + "/cgroup", 65536)) process.cgroup = cgroupPath(*cgroup);
    // Kernel threads have neither an executable nor an environment.
    return hasEnvironment || !process.executable;
}

}  // namespace

std::vector<Process> listOwn(const std::string& procRoot)
{
    std::vector<Process> processes;
    const uid_t uid = ::getuid();
    for (const pid_t pid : processIds(procRoot)) {
        const std::string base = procRoot + "/" + std::to_string(pid);
        const std::optional<Seen> seen = seeOwn(base, uid);
        if (!seen) continue;
        Process process;
        process.pid = pid;
        process.parent = seen->stat.parent;
        process.startTime = seen->stat.startTime;
        // The result is ignored because nothing is kept for a later listing. A fact that could not
        // be read stays empty and the process is still listed.
        readFacts(base, process);
        processes.push_back(std::move(process));
    }
    return processes;
}

// Walks two lists in pid order side by side: the pids found now and the entries of the last
// listing. `previous` only moves forward, so finding the old entries takes one pass in total. The
// lock is held for the whole listing, so a second caller waits for it to finish.
std::vector<Process> ProcessCache::listOwn(const std::string& procRoot)
{
    std::lock_guard lock(mutex_);
    std::vector<std::pair<pid_t, Entry>> next;
    std::vector<Process> processes;
    std::size_t fullReads = 0;
    const uid_t uid = ::getuid();
    auto previous = entries_.begin();
    for (const pid_t pid : processIds(procRoot)) {
        const std::string base = procRoot + "/" + std::to_string(pid);
        const std::optional<Seen> seen = seeOwn(base, uid);
        if (!seen) continue;
        const std::string_view command = commandOf(seen->statText);
        while (previous != entries_.end() && previous->first < pid) ++previous;
        Entry entry;
        // The start time catches a pid that was reused, and the command name catches an exec
        // within the same process. An unsettled entry never matches, so its facts are read again
        // until readFacts reports them complete.
        if (previous != entries_.end() && previous->first == pid && previous->second.settled &&
            previous->second.startTime == seen->stat.startTime && previous->second.command == command) {
            // Moving out of the old entry is fine because entries_ is replaced as a whole below.
            entry = std::move(previous->second);
        } else {
            entry.startTime = seen->stat.startTime;
            entry.command = std::string(command);
            entry.process.pid = pid;
            entry.process.startTime = seen->stat.startTime;
            entry.settled = readFacts(base, entry.process);
            ++fullReads;
        }
        // A parent can change (a reparent to init); the stat line is fresh.
        entry.process.parent = seen->stat.parent;
        // The copy for the caller must come before the entry is moved into `next`.
        processes.push_back(entry.process);
        next.emplace_back(pid, std::move(entry));
    }
    // `next` holds just the processes seen this time, so entries of ended processes disappear here
    // and the cache cannot grow with past pids.
    entries_ = std::move(next);
    lastFullReads_ = fullReads;
    return processes;
}

std::size_t ProcessCache::lastFullReads() const
{
    std::lock_guard lock(mutex_);
    return lastFullReads_;
}

std::optional<std::string> flatpakIdFromCgroup(std::string_view cgroup)
{
    return fromLeafUp(cgroup, flatpakScopeId);
}

std::optional<std::string> applicationIdFromCgroup(std::string_view cgroup)
{
    return fromLeafUp(cgroup, [](std::string_view component) -> std::optional<std::string> {
        // Flatpak's form goes first because its dashes are not escaped:
        // "app-flatpak-org.my-app-5.scope" would split below into four parts, leave three after
        // the instance is dropped, and be refused.
        if (auto id = flatpakScopeId(component)) return id;
        constexpr std::string_view prefix = "app-";
        if (!component.starts_with(prefix)) return std::nullopt;
        std::string_view rest = component.substr(prefix.size());
        bool scope = false;
        if (rest.ends_with(".scope")) {
            rest.remove_suffix(6);
            scope = true;
        } else if (rest.ends_with(".service")) {
            rest.remove_suffix(8);
            // What follows "@" is the instance of a service, so it goes before the split and its
            // dashes do not count as separators.
            if (const size_t at = rest.find('@'); at != std::string_view::npos) rest = rest.substr(0, at);
        } else {
            return std::nullopt;
        }
        // The id's own dashes are escaped, so every "-" left separates the
        // launcher, the id and (for a scope) the instance.
        std::vector<std::string_view> parts;
        while (true) {
            const size_t dash = rest.find('-');
            parts.push_back(rest.substr(0, dash));
            if (dash == std::string_view::npos) break;
            rest.remove_prefix(dash + 1);
        }
        if (scope) {
            // A scope needs an id and an instance. "gnome-org.gnome.Maps-1234" splits into three
            // parts, loses "1234", and its last remaining part is the id; "app-1234.scope" has one
            // part and is refused.
            if (parts.size() < 2 || parts.back().empty()) return std::nullopt;
            parts.pop_back();
        }
        if (parts.empty() || parts.size() > 2) return std::nullopt;
        const std::string_view escaped = parts.back();
        std::string id;
        // Unescaping has to wait until after the split, or a dash within the id would look like a
        // separator. "my\x2dapp" becomes "my-app": the byte takes the place of four characters,
        // three skipped here and one by the loop. A backslash that starts no readable escape is
        // copied as it stands.
        for (size_t i = 0; i < escaped.size(); ++i) {
            const std::optional<char> value =
                escaped[i] == '\\' && i + 3 < escaped.size() && escaped[i + 1] == 'x'
                    ? NumberText::hexByte(escaped.substr(i + 2, 2))
                    : std::nullopt;
            if (value) {
                id.push_back(*value);
                i += 3;
            } else {
                id.push_back(escaped[i]);
            }
        }
        // The component was cut at slashes, so a "/" found here can only have come from an escape
        // such as "\x2f".
        if (id.empty() || id.find('/') != std::string::npos || id.find('\0') != std::string::npos)
            return std::nullopt;
        return id;
    });
}

std::optional<std::string> snapNameFromCgroup(std::string_view cgroup)
{
    return fromLeafUp(cgroup, [](std::string_view component) -> std::optional<std::string> {
        constexpr std::string_view prefix = "snap.";
        if (!component.starts_with(prefix)) return std::nullopt;
        // "snap.name.app.scope" gives "name". The name must be followed by a dot and must not be
        // empty.
        const std::string_view rest = component.substr(prefix.size());
        const size_t dot = rest.find('.');
        if (dot == std::string_view::npos || dot == 0) return std::nullopt;
        return std::string(rest.substr(0, dot));
    });
}

// The order is what makes this exact: first open the pidfd, then compare the start time, then
// signal through the descriptor. Comparing first would leave a gap in which the pid could pass to
// another process.
TerminateOutcome terminate(pid_t pid, std::uint64_t startTime)
{
    if (pid <= 0) return TerminateOutcome::gone;
    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd) return errno == ESRCH ? TerminateOutcome::gone : TerminateOutcome::refused;
    // The descriptor pins whichever process had the pid when it was opened;
    // the same start time now means it is the one that was seen.
    const std::optional<std::uint64_t> now = processStartTime(pid);
    // No start time means that the process has ended; a different one means that the pid was
    // reused before or after the open. Neither is signalled.
    if (!now || *now != startTime) return TerminateOutcome::gone;
    // The process may still end after the comparison. The descriptor does not move on to a new
    // owner of the pid, so the call then fails with ESRCH.
    if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGTERM, nullptr, 0) != 0)
        return errno == ESRCH ? TerminateOutcome::gone : TerminateOutcome::refused;
    return TerminateOutcome::sent;
}

}  // namespace brackwyn::platform::Processes
