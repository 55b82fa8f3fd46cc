#include "platform/AtomicFile.h"

#include "platform/PathText.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace brackwyn::platform {

bool syncDirectory(const std::string& dirPath)
{
    UniqueFd dir(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir && ::fsync(dir.get()) == 0;
}

bool writeFileAtomically(const std::string& path, std::string_view contents)
{
    const std::string parent = PathText::deletingLastPathComponent(path);
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (!ec) ::chmod(parent.c_str(), 0700);
    }
    const std::string tmp = path + ".tmp";
    {
        UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) return false;
        const char* p = contents.data();
        size_t left = contents.size();
        while (left > 0) {
            const ssize_t n = ::write(fd.get(), p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::unlink(tmp.c_str());
                return false;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        if (::fsync(fd.get()) != 0) {
            ::unlink(tmp.c_str());
            return false;
        }
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    syncDirectory(parent.empty() ? std::string(".") : parent);
    return true;
}

}  // namespace brackwyn::platform
