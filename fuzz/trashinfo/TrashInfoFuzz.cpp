// Feeds arbitrary bytes to the readers of what other programs write into a
// Trash: the info file of an entry, its deletion date, and the cache of
// folder sizes. Any file a file manager (or anyone who can write the Trash)
// left there must neither crash nor hang them; a path read back never holds
// a NUL, a date read back writes and reads back as itself, and dropping an
// entry's lines from the cache only ever removes whole lines.
#include "platform/FreedesktopTrash.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("TZ", "UTC", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace FreedesktopTrash = brackwyn::platform::FreedesktopTrash;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto info = FreedesktopTrash::parseTrashInfo(text)) {
        if (info->path && (info->path->empty() || info->path->find('\0') != std::string::npos)) std::abort();
        if (info->deletionDate) {
            const std::string written = FreedesktopTrash::trashInfoText("/x", *info->deletionDate);
            const auto again = FreedesktopTrash::parseTrashInfo(written);
            if (!again || again->deletionDate != info->deletionDate) std::abort();
        }
    }
    (void)FreedesktopTrash::parseDeletionDate(text);

    // The first line names the entry, the rest is the cache.
    const std::size_t newline = text.find('\n');
    const std::string_view name = text.substr(0, newline == std::string_view::npos ? 0 : newline);
    const std::string_view cache = newline == std::string_view::npos ? text : text.substr(newline + 1);
    const std::string kept = FreedesktopTrash::withoutDirectorySizes(cache, {std::string(name)});
    if (kept.size() > cache.size()) std::abort();
    // What is kept is the cache with some whole lines taken out, in order.
    std::size_t at = 0;
    std::size_t from = 0;
    while (from < kept.size()) {
        std::size_t end = kept.find('\n', from);
        end = end == std::string::npos ? kept.size() : end + 1;
        const std::string_view line = std::string_view(kept).substr(from, end - from);
        const std::size_t found = cache.find(line, at);
        if (found == std::string_view::npos) std::abort();
        at = found + line.size();
        from = end;
    }
    return 0;
}
