#include "changes/ChangeTimeSweep.h"
#include "changes/ChangeJournal.h"
#include "changes/MapFolders.h"
#include "config/Log.h"

#include "platform/PathText.h"
#include "platform/UniqueFd.h"
#include "scan/engine/BulkDirectoryReader.h"
#include "scan/engine/WorkQueue.h"

#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <thread>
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

// The folders of the map at and below `node`, counted up to `most` (one
// more means more than that); `interrupted` is asked now and then.
std::optional<Failure> countFolders(const ScanTree& tree, NodeID node, std::int64_t most, std::int64_t& count,
                                    const std::function<std::optional<Failure>()>& interrupted)
{
    const std::int64_t n = tree.nodeCount();
    std::vector<NodeID> stack{node};
    std::int64_t steps = 0;
    while (!stack.empty() && count <= most && steps <= n) {
        const NodeID folder = stack.back();
        stack.pop_back();
        ++count;
        for (NodeID c = tree.firstChild(folder); c != noneID && steps <= n; ++steps) {
            if (!tree.inRange(c)) break;
            if (tree.isLive(c) && MapFolders::isFolderType(tree.type(c))) stack.push_back(c);
            c = tree.nextSibling(c);
        }
        if (count % kStopCheckInterval == 0)
            if (const auto failure = interrupted()) return failure;
    }
    return std::nullopt;
}

struct Frame {
    NodeID node;
    platform::UniqueFd fd;
    std::string path;
    NodeID next;  // the next child to look at
};

// Whether a file of the map is no longer what the map holds: its allocated
// size or its modification time differ, read as a listing reads them (the
// same clamps), or it is gone. A further link, which counts nothing, is
// measured through the link that carries its bytes.
bool fileChanged(const ScanTree& tree, NodeID file, int folderFd, std::string& name)
{
    struct statx stx {};
    if (::statx(folderFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_MTIME | STATX_BLOCKS, &stx) != 0)
        return true;
    const DirectoryFileItem now = fileItemFromStatx(name, stx, AttributeRequest{});
    return now.allocatedSize != tree.rawSize(file) || now.modifiedTime != tree.modified(file);
}

struct Remeasured {
    std::vector<NodeID> folders;  // holding a file that changed, each once
    std::int64_t files = 0;       // the files that changed
    std::optional<Failure> failure;
};

// Every file of the map examined again, folder by folder, on `workers`
// threads sharing the folders in node order (folders listed together
// share their upper levels, which each thread's MapFolders keeps open).
// Each folder is opened as the scan opens folders; one that does not open
// as the map recorded it is left to the folder walk, which names its parent.
Remeasured remeasureFiles(const ScanTree& tree, const std::string& rootPath, int workers,
                          const std::function<std::optional<Failure>()>& interrupted)
{
    Remeasured out;
    const std::int64_t n = tree.nodeCount();
    std::vector<NodeID> folders;
    std::vector<char> holdsFiles(static_cast<std::size_t>(n), 0);
    for (NodeID id = 1; id < n; ++id) {
        if (tree.type(id) != ScanNodeType::file || tree.flags(id).contains(ScanNodeFlags::hardLinkDuplicate)) continue;
        const NodeID parent = tree.parent(id);
        if (!tree.inRange(parent) || holdsFiles[static_cast<std::size_t>(parent)]) continue;
        holdsFiles[static_cast<std::size_t>(parent)] = 1;
        folders.push_back(parent);
    }
    std::sort(folders.begin(), folders.end());

    constexpr std::size_t chunk = 64;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    auto work = [&] {
        MapFolders opener(rootPath);
        std::vector<NodeID> changed;
        std::int64_t files = 0;
        std::string scratch, name;
        std::optional<Failure> failure;
        while (!stopped.load(std::memory_order_relaxed)) {
            if ((failure = interrupted())) {
                stopped = true;
                break;
            }
            const std::size_t from = next.fetch_add(chunk);
            if (from >= folders.size()) break;
            const std::size_t to = std::min(folders.size(), from + chunk);
            for (std::size_t i = from; i < to; ++i) {
                const NodeID folder = folders[i];
                const auto chain = MapFolders::chainOf(tree, folder);
                if (!chain) continue;
                const auto opened = opener.open(*chain);
                if (!opened) continue;
                bool folderChanged = false;
                std::int64_t steps = 0;
                for (NodeID c = tree.firstChild(folder); c != noneID && steps <= n; ++steps) {
                    if (!tree.inRange(c)) break;
                    if (tree.type(c) == ScanNodeType::file &&
                        !tree.flags(c).contains(ScanNodeFlags::hardLinkDuplicate)) {
                        name.assign(tree.nameView(c, scratch));
                        if (fileChanged(tree, c, opened->fd, name)) {
                            ++files;
                            folderChanged = true;
                        }
                    }
                    c = tree.nextSibling(c);
                }
                if (folderChanged) changed.push_back(folder);
            }
        }
        std::lock_guard lock(mutex);
        out.folders.insert(out.folders.end(), changed.begin(), changed.end());
        out.files += files;
        if (failure && !out.failure) out.failure = failure;
    };
    {
        std::vector<std::jthread> threads;
        const int extra = std::clamp(workers, 1, 64) - 1;
        for (int t = 0; t < extra; ++t) threads.emplace_back(work);
        work();
    }
    std::sort(out.folders.begin(), out.folders.end());
    return out;
}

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
    // Folders below those that left their names, to be read as well.
    std::int64_t belowMoved = 0;
    auto withinBounds = [&] {
        return static_cast<std::int64_t>(result.changed.size()) + belowMoved <= bounds.maxChangedFolders;
    };
    auto markChanged = [&](std::string path) {
        result.changed.insert(std::move(path));
        return withinBounds();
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
            // Renamed or moved, the folder is found again by its identity
            // where the reading of its new parent meets it, with the subtree
            // the map holds. Nothing tells what changed inside it since
            // (its folders' change times are read by their old path here):
            // every folder of it is read again, wherever it is found. They
            // count against the bounds as changed folders do.
            if (hasFolderBelow(tree, c)) {
                std::int64_t below = 0;
                const std::int64_t room =
                    bounds.maxChangedFolders - static_cast<std::int64_t>(result.changed.size()) - belowMoved;
                if (const auto failure = countFolders(tree, c, room, below, interrupted))
                    return std::unexpected(*failure);
                belowMoved += below;
                if (!withinBounds()) return std::unexpected(Failure::tooManyChanges);
                result.recursive.insert(path);
            }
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

    // Writing into a file changes no folder: every file is measured again
    // whatever its folder said.
    if (const auto failure = interrupted()) return std::unexpected(*failure);
    const int workers = bounds.workers > 0 ? bounds.workers : WorkerPolicy::workerCount(ScanTargetType::wholeVolume);
    Remeasured remeasured = remeasureFiles(tree, rootPath, workers, interrupted);
    if (remeasured.failure) return std::unexpected(*remeasured.failure);
    result.filesChanged = remeasured.files;
    for (const NodeID folder : remeasured.folders) {
        const std::optional<std::string> path = tree.path(folder, rootPath);
        if (path && !markChanged(*path)) return std::unexpected(Failure::tooManyChanges);
    }
    return result;
}

Bounds catchUpBounds(std::int64_t maxChangedFolders, std::uint32_t fullScanDurationMs, const platform::Clock& clock)
{
    Bounds bounds;
    bounds.maxChangedFolders = maxChangedFolders;
    bounds.clock = &clock;
    bounds.deadline = clock.monotonicNow() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                 std::chrono::duration<double>(
                                                     ChangeJournal::replayTimeout(fullScanDurationMs)));
    return bounds;
}

platform::Task<std::expected<Result, Failure>> sweepInBackground(ScanTree tree, std::string rootPath,
                                                                 std::uint64_t since, Bounds bounds,
                                                                 std::stop_token stop)
{
    platform::Task<std::expected<Result, Failure>> swept;
    QThreadPool::globalInstance()->start([swept, tree = std::move(tree), rootPath = std::move(rootPath), since,
                                          bounds, stop]() mutable {
        const auto start = std::chrono::steady_clock::now();
        auto result = sweep(tree, rootPath, since, bounds, stop);
        if (result) {
            qCInfo(Log::fsevents(),
                   "Checked the change times of %lld folders in %.0f ms: %zu changed, %lld unreachable, "
                   "%lld files changed in place",
                   static_cast<long long>(result->foldersChecked),
                   std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                   result->changed.size(), static_cast<long long>(result->foldersUnreachable),
                   static_cast<long long>(result->filesChanged));
        }
        swept.fulfil(std::move(result));
    });
    return swept;
}

}  // namespace brackwyn::ChangeTimeSweep
