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
    // Every live batch looks, and few files are large: the size column is
    // read in whole spans, and only the large ones any further.
    std::vector<NodeID> large;
    NodeID at = 0;
    tree.columns().rawSize.forEachSpan([&](const std::int64_t* sizes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i, ++at)
            if (sizes[i] >= minimumBytes) large.push_back(at);
    });
    std::vector<LargeFile> out;
    for (const NodeID id : large) {
        if (id == rootID || tree.type(id) != ScanNodeType::file) continue;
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
