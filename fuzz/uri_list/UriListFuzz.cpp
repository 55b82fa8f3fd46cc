// Feeds arbitrary bytes to the reader of a dropped "text/uri-list": any
// program can put any bytes on a drag. Every path read back is absolute,
// holds no NUL and no "." or ".." component, ends in no "/" (unless it is
// "/"), and written back as a file URI reads back as itself.
#include "platform/FileUri.h"
#include "platform/UriList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace UriList = brackwyn::platform::UriList;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string& path : UriList::localPaths(text, "Host.Example")) {
        if (path.empty() || path.front() != '/') std::abort();
        if (path.find('\0') != std::string::npos) std::abort();
        if (path.size() > 1 && path.back() == '/') std::abort();
        if (path.find("/./") != std::string::npos || path.find("/../") != std::string::npos) std::abort();
        const auto again = UriList::localPath(brackwyn::platform::FileUri::fromPath(path), "");
        if (!again || *again != path) std::abort();
    }
    return 0;
}
