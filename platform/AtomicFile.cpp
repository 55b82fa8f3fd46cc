/*
 * Replaces files whole by writing a neighbour and renaming it, as a rename within one folder swaps
 * the name in a single step. `writeFileAtomically` uses `createFolders` before the write and
 * `syncDirectory` after the rename.
 */
#include "platform/AtomicFile.h"

#include "platform/PathText.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brackwyn::platform {

bool syncDirectory(const std::string& dirPath)
{
    UniqueFd dir(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return dir && ::fsync(dir.get()) == 0;
}

std::expected<void, int> createFolders(const std::string& path)
{
    if (path.empty()) return std::unexpected(ENOENT);
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Starting one past the last slash skips the leading one: "/a/b" gives "/a", then, when no
        // slash is left, the whole path.
        pos = path.find('/', pos + 1);
        const std::string prefix = path.substr(0, pos);
        if (prefix.empty() || prefix == "/") continue;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
    }
    struct stat st {};
    // EEXIST is also reported for a plain file, so the final kind is checked here.
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
    if (!S_ISDIR(st.st_mode)) return std::unexpected(ENOTDIR);
    return {};
}

bool writeFileAtomically(const std::string& path, std::string_view contents)
{
    // A folder that exists keeps its permissions: changing them by path
    // would follow a link planted in its place.
    const std::string parent = PathText::deletingLastPathComponent(path);
    if (!parent.empty() && !createFolders(parent)) return false;
    const std::string tmp = path + ".tmp";
    {
        UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) return false;
        const char* p = contents.data();
        size_t left = contents.size();
        while (left > 0) {
            const ssize_t n = ::write(fd.get(), p, left);
            // An interrupted write is repeated; a short one continues from where it stopped.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::unlink(tmp.c_str());
                return false;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        // Flushed before the rename, or a crash could leave the name on incomplete contents.
        if (::fsync(fd.get()) != 0) {
            ::unlink(tmp.c_str());
            return false;
        }
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    // The result is ignored because the new file is already in place.
    syncDirectory(parent.empty() ? std::string(".") : parent);
    return true;
}

}  // namespace brackwyn::platform
