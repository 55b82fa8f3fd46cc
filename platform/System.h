#pragma once

#include <optional>
#include <string>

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

// XDG base folders: the variable when it holds an absolute path, else the
// XDG base-directory default below the home folder.
std::string xdgDataHome();
std::string xdgConfigHome();
std::string xdgCacheHome();

// The application's own folders below the XDG base folders ("Brackwyn").
std::string appConfigDir();
std::string appCacheDir();

// The folder holding the running executable (from /proc/self/exe).
std::string executableDir();

// Gives the pages the allocator holds free back to the system. Memory a
// burst of threads freed stays resident in their allocator arenas, wedged
// between blocks still in use, until this is asked for (glibc: malloc_trim).
void releaseFreeMemory();

// "Brackwyn.env": <executable dir>/../share/brackwyn/Brackwyn.env when that
// file exists (installed layout and build tree alike), else nothing.
std::optional<std::string> settingsFilePath();

}  // namespace brackwyn::platform
