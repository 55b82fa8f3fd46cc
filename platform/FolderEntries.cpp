#include "platform/FolderEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace brackwyn::platform {

std::vector<std::string> entryNames(int folderFd, std::size_t most)
{
    std::vector<std::string> names;
    const int own = ::dup(folderFd);
    if (own < 0) return names;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return names;
    }
    // The duplicate shares its offset with the caller's descriptor: start
    // from the first entry whatever was read through it before.
    ::rewinddir(dir);
    while (names.size() < most) {
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

bool isSubfolderAt(int folderFd, const std::string& name)
{
    struct stat st {};
    return ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace brackwyn::platform
