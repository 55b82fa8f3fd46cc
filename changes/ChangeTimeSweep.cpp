#include "changes/ChangeTimeSweep.h"
#include "changes/LargeFileDrift.h"
#include "changes/MapFolders.h"

#include "platform/PathText.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace brackwyn::ChangeTimeSweep {

namespace {

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// How often the sweep looks for a stop, in folders.
constexpr std::int64_t kStopCheckInterval = 1024;

std::uint64_t nanoseconds(const struct statx_timestamp& t)
{
    if (t.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000ULL + t.tv_nsec;
}

// Whether the map holds a folder below `node`.
bool hasFolderBelow(const ScanTree& tree, NodeID node)
{
    const std::int64_t n = tree.nodeCount();
    std::int64_t steps = 0;
    for (NodeID c = tree.firstChild(node); c != noneID && steps <= n; ++steps) {
        if (!tree.inRange(c)) break;
        if (MapFolders::isFolderType(tree.type(c))) return true;
        c = tree.nextSibling(c);
    }
    return false;
}

struct Frame {
    NodeID node;
    platform::UniqueFd fd;
    std::string path;
    NodeID next;  // the next child to look at
};

}  // namespace

std::expected<Result, Failure> sweep(const ScanTree& tree, const std::string& rootPath, std::uint64_t since,
                                     const Bounds& bounds, std::stop_token stop)
{
    const std::uint64_t threshold = since > marginNs ? since - marginNs : 0;
    const platform::Clock& clock = bounds.clock ? *bounds.clock : platform::Clock::system();
    Result result;
    // Why the sweep must give up now, if it must.
    auto interrupted = [&]() -> std::optional<Failure> {
        if (stop.stop_requested()) return Failure::cancelled;
        if (bounds.deadline && clock.monotonicNow() >= *bounds.deadline) return Failure::tooSlow;
        return std::nullopt;
    };
    auto markChanged = [&](std::string path) {
        result.changed.insert(std::move(path));
        return static_cast<std::int64_t>(result.changed.size()) <= bounds.maxChangedFolders;
    };
    if (const auto failure = interrupted()) return std::unexpected(*failure);
    if (tree.isEmpty()) return result;

    platform::UniqueFd root(::open(rootPath.c_str(), kFolderOpenFlags));
    if (!root) return std::unexpected(Failure::rootUnavailable);
    struct statx rootStx {};
    if (::statx(root.get(), "", AT_EMPTY_PATH, STATX_CTIME, &rootStx) != 0)
        return std::unexpected(Failure::rootUnavailable);
    ++result.foldersChecked;
    if (nanoseconds(rootStx.stx_ctime) >= threshold && !markChanged(rootPath))
        return std::unexpected(Failure::tooManyChanges);

    std::vector<Frame> stack;
    stack.push_back(Frame{rootID, std::move(root), rootPath, tree.firstChild(rootID)});
    std::string scratch;
    const std::int64_t n = tree.nodeCount();
    std::int64_t steps = 0;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const NodeID c = frame.next;
        if (c == noneID || !tree.inRange(c) || ++steps > 2 * n + 2) {
            stack.pop_back();
            continue;
        }
        frame.next = tree.nextSibling(c);
        if (!tree.isLive(c) || !MapFolders::isFolderType(tree.type(c))) continue;
        // A mount point the scan did not enter is not part of the map (as
        // the live monitor does not watch it); one it read is.
        if (tree.type(c) == ScanNodeType::mountPoint && tree.firstChild(c) == noneID) continue;
        if (result.foldersChecked % kStopCheckInterval == 0) {
            if (const auto failure = interrupted()) return std::unexpected(*failure);
        }
        ++result.foldersChecked;

        const std::string_view name = tree.nameView(c, scratch);
        std::string path = platform::PathText::appendingPathComponent(frame.path, name);
        const std::string nameText(name);
        struct statx stx {};
        const std::uint64_t recorded = tree.directoryFileID(c) ? tree.directoryFileID(c)->fileID : 0;
        if (::statx(frame.fd.get(), nameText.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                    STATX_TYPE | STATX_INO | STATX_CTIME, &stx) != 0 ||
            !S_ISDIR(stx.stx_mode) || (recorded != 0 && stx.stx_ino != recorded)) {
            // Gone, or another thing holds the name: the parent reads again.
            if (!markChanged(frame.path)) return std::unexpected(Failure::tooManyChanges);
            continue;
        }
        if (nanoseconds(stx.stx_ctime) >= threshold && !markChanged(path))
            return std::unexpected(Failure::tooManyChanges);
        // Only a folder the map knows folders in is opened: the times of
        // its folders are read from it.
        if (!hasFolderBelow(tree, c)) continue;
        platform::UniqueFd fd(::openat(frame.fd.get(), nameText.c_str(), kFolderOpenFlags));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0 || (recorded != 0 && static_cast<std::uint64_t>(st.st_ino) != recorded)) {
            if (!fd && (errno == EMFILE || errno == ENFILE)) {
                // Too deep to hold a descriptor per level: read it whole.
                result.recursive.insert(path);
                if (!markChanged(path)) return std::unexpected(Failure::tooManyChanges);
            } else {
                ++result.foldersUnreachable;
            }
            continue;
        }
        const NodeID first = tree.firstChild(c);
        stack.push_back(Frame{c, std::move(fd), std::move(path), first});
    }

    // Writing into a file changes no folder: the large files are measured
    // whatever their folders said.
    if (const auto failure = interrupted()) return std::unexpected(*failure);
    MapFolders folders(rootPath);
    const auto largeFiles = LargeFileDrift::largeFiles(tree, bounds.largeFileBytes);
    for (const auto& [id, size] : LargeFileDrift::resized(largeFiles, folders)) {
        ++result.filesResized;
        const std::optional<std::string> folder = tree.path(tree.parent(id), rootPath);
        if (folder && !markChanged(*folder)) return std::unexpected(Failure::tooManyChanges);
    }
    return result;
}

}  // namespace brackwyn::ChangeTimeSweep
