#pragma once

// The person's running processes as /proc shows them, and the one way this
// application ever stops another program: a polite SIGTERM, sent through a
// pidfd to exactly the process that was seen, never to a process that took
// over its pid since. There is no forced kill anywhere.

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::platform::Processes {

// Fields of /proc/<pid>/stat that matter here.
struct Stat {
    char state = '?';            // field 3: 'R', 'S', 'Z' (zombie), 'X' (dead), ...
    pid_t parent = 0;            // field 4
    std::uint64_t startTime = 0; // field 22, clock ticks since boot
    friend bool operator==(const Stat&, const Stat&) = default;
};

// The line's fields; the command name in parentheses may hold spaces and
// ")", so the fields are counted from its last ")".
std::optional<Stat> parseStat(std::string_view line);

struct Process {
    pid_t pid = 0;
    pid_t parent = 0;
    std::uint64_t startTime = 0;
    // Where /proc/<pid>/exe leads, without the kernel's " (deleted)" mark.
    std::optional<std::string> executable;
    // $APPIMAGE of the process: the AppImage it runs from.
    std::optional<std::string> appImage;
    // Its cgroup path in the unified hierarchy (the "0::" line), else the
    // systemd one.
    std::string cgroup;
};

// The processes of the real user id, in pid order, without zombies and
// dead ones. `procRoot` is "/proc" but for tests.
std::vector<Process> listOwn(const std::string& procRoot = "/proc");

// What a periodic listing has read of each process. A process's executable,
// environment and cgroup rarely change while it lives, yet reading them is
// most of a listing's cost (the environment alone can be megabytes), so they
// are read again only when the process is new: another pid, another start
// time, or another command name (an exec renames the process), or it was
// caught in the middle of starting a program. Each listing
// still reads every process's stat line, which also tells zombies apart.
// Safe to share between threads.
class ProcessCache {
public:
    std::vector<Process> listOwn(const std::string& procRoot = "/proc");
    // Processes whose facts were read in full by the last listing.
    std::size_t lastFullReads() const;

private:
    struct Entry {
        std::uint64_t startTime = 0;
        std::string command;
        Process process;
        // Read after the program finished starting; else read again.
        bool settled = false;
    };
    mutable std::mutex mutex_;
    std::vector<std::pair<pid_t, Entry>> entries_;  // in pid order
    std::size_t lastFullReads_ = 0;
};

// The Flatpak application a cgroup path belongs to ("app-flatpak-<id>-<n>.scope").
std::optional<std::string> flatpakIdFromCgroup(std::string_view cgroup);
// The application a cgroup path belongs to as desktops name their scopes
// and services: "app[-<launcher>]-<id>-<n>.scope" or
// "app[-<launcher>]-<id>[@<n>].service", with the id's own "-" and other
// characters escaped as "\xNN" ("app-gnome-org.gnome.Maps-1234.scope"
// -> "org.gnome.Maps"), and Flatpak's scopes as flatpakIdFromCgroup reads
// them. The id is the desktop file id without ".desktop"; nothing when it
// holds a "/".
std::optional<std::string> applicationIdFromCgroup(std::string_view cgroup);
// The Snap a cgroup path belongs to ("snap.<name>.<app>…").
std::optional<std::string> snapNameFromCgroup(std::string_view cgroup);

enum class TerminateOutcome {
    sent,     // SIGTERM was delivered
    gone,     // the process had already ended (or its pid now names another one)
    refused,  // the system refused (permission, or no pidfd support)
};

// Asks the process that has `pid` and started at `startTime` to end. The
// start time is read again after the pidfd is opened, so the signal reaches
// that process or nothing.
TerminateOutcome terminate(pid_t pid, std::uint64_t startTime);

}  // namespace brackwyn::platform::Processes
