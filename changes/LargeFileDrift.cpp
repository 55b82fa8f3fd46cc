#include "changes/LargeFileDrift.h"

#include "config/AppConfig.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace brackwyn::LargeFileDrift {

std::int64_t minimumBytes()
{
    return AppConfig::shared().driftCheckMinMB * 1'048'576;
}

std::vector<LargeFile> largeFiles(const ScanTree& tree, std::int64_t minimumBytes)
{
    // Every live batch looks: the tree lists its large items as their
    // sizes are written, so this reads those few, not the map.
    const std::vector<NodeID> large = tree.largeFiles(minimumBytes);
    std::vector<LargeFile> out;
    for (const NodeID id : large) {
        auto folder = MapFolders::chainOf(tree, tree.parent(id));
        auto name = tree.name(id);
        if (folder && name) out.push_back({id, std::move(*folder), std::move(*name), tree.rawSize(id)});
    }
    // A folder's files are appended together, so in node order they stand
    // together already; the stable sort keeps them so.
    std::stable_sort(out.begin(), out.end(),
                     [](const LargeFile& a, const LargeFile& b) { return a.folder.size() < b.folder.size(); });
    return out;
}

std::vector<std::pair<NodeID, std::int64_t>> resized(const std::vector<LargeFile>& files, MapFolders& folders)
{
    std::vector<std::pair<NodeID, std::int64_t>> out;
    for (const LargeFile& file : files) {
        const auto opened = folders.open(file.folder);
        if (!opened) continue;
        struct stat st {};
        if (::fstatat(opened->fd, file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::int64_t measured = static_cast<std::int64_t>(st.st_blocks) * 512;
        if (measured != file.size) out.emplace_back(file.id, measured);
    }
    return out;
}

}  // namespace brackwyn::LargeFileDrift
