/*
 * Sets an entry aside by renaming it within its folder, trying numbered names until one is free.
 * move splits the path and opens the folder, then moveAt asks datedName for each candidate and
 * attempts the rename. The rename itself reports a taken name, so there is no separate existence
 * check for another process to slip past.
 */
#include "platform/SetAside.h"

#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <time.h>

#include <cerrno>

namespace brackwyn::platform::SetAside {

namespace {

// Enough for any reasonable pile-up within one second; beyond it something
// keeps making the file fail and the caller hears EEXIST.
constexpr int maxAttempts = 100;

}  // namespace

std::string datedName(std::string_view name, std::chrono::system_clock::time_point when, int attempt)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::string out(name);
    out += ".unusable-";
    out += stamp;
    if (attempt > 1) out += "-" + std::to_string(attempt);
    return out;
}

std::expected<std::string, int> moveAt(int dirFd, std::string_view name, std::chrono::system_clock::time_point when)
{
    const std::string from(name);
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        std::string to = datedName(name, when, attempt);
        // RENAME_NOREPLACE: an earlier set-aside file of the same second is
        // never overwritten.
        if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) return to;
        // Only a taken name is worth another try; a different error, such as ENOENT, ends the loop
        // at once.
        if (errno != EEXIST) return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

std::expected<std::string, int> move(const std::string& path, std::chrono::system_clock::time_point when)
{
    const auto slash = path.rfind('/');
    // A slash at index 0 needs its own case because substr(0, 0) would give an empty folder:
    // "/a.json" splits into "/" and "a.json".
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                                         : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A trailing slash leaves an empty name, so "logs/" is refused.
    if (name.empty() || name == "." || name == "..") return std::unexpected(EINVAL);
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return std::unexpected(errno);
    auto moved = moveAt(dir.get(), name, when);
    if (!moved) return std::unexpected(moved.error());
    return folder == "/" ? "/" + *moved : folder + "/" + *moved;
}

}  // namespace brackwyn::platform::SetAside
