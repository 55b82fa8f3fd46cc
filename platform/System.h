#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::platform {

// Processors this process may run on (its affinity mask), at least 1.
int processorCount();

// The kernel's release string ("6.1.0-18-amd64"), or nothing when uname fails.
std::optional<std::string> kernelBuild();

// The home folder from the user database for the real user id, else $HOME,
// else "/". Looked up once per process.
const std::string& realHomePath();
// The user database's home folder only (no fallback); absent when the
// database has no entry or no home folder for this user.
const std::optional<std::string>& userDatabaseHomePath();
// The user and group databases' names for an id; nothing when there is no
// entry or it has no name. Reentrant, so any thread may ask; an entry
// larger than the size the system suggests (a group of many members) is
// read with a larger buffer, up to 64 MiB.
std::optional<std::string> userName(uid_t uid);
std::optional<std::string> groupName(gid_t gid);

// XDG base folders: the variable when it holds an absolute path, else the
// XDG base-directory default below the home folder.
std::string xdgDataHome();
std::string xdgConfigHome();
std::string xdgCacheHome();

// The absolute folders of a colon-separated list ($PATH, $XDG_DATA_DIRS),
// standardised, in order; empty and relative entries are dropped (they
// would depend on the current folder).
std::vector<std::string> absoluteFolders(std::string_view colonSeparated);
// $XDG_DATA_DIRS, else /usr/local/share and /usr/share; $XDG_CONFIG_DIRS,
// else /etc/xdg.
std::vector<std::string> xdgDataDirs();
std::vector<std::string> xdgConfigDirs();

// The application's own folders below the XDG base folders ("Brackwyn").
std::string appConfigDir();
std::string appCacheDir();

// When a process started, in clock ticks since boot (field 22 of
// /proc/<pid>/stat): with the pid it names one process, even after the pid
// is reused. Nothing when the process is gone or the file unreadable.
std::optional<std::uint64_t> processStartTime(pid_t pid);

// The folder holding the running executable (from /proc/self/exe).
std::string executableDir();

// Gives the pages the allocator holds free back to the system. Memory a
// burst of threads freed stays resident in their allocator arenas, wedged
// between blocks still in use, until this is asked for (glibc: malloc_trim).
void releaseFreeMemory();
// releaseFreeMemory when the allocator holds at least `minimumBytes` free
// (glibc: mallinfo2's free chunks of every arena); true when it did. What
// little is free is kept: giving it back costs a walk of every arena now and
// page faults when it is used again.
bool releaseFreeMemoryBeyond(std::int64_t minimumBytes);

// "Brackwyn.env": <executable dir>/../share/brackwyn/Brackwyn.env when that
// file exists (installed layout and build tree alike), else nothing.
std::optional<std::string> settingsFilePath();

}  // namespace brackwyn::platform
