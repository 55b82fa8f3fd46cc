#include "changes/MapFolders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace brackwyn {

namespace {

// The scan's own flags: read-only, a folder or nothing, the last component
// never followed.
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens `step` under `base` and checks it against the map.
std::expected<platform::UniqueFd, int> openStep(int base, const struct stat& baseSt, const MapFolders::Step& step,
                                                struct stat& st)
{
    platform::UniqueFd fd(::openat(base, step.name.c_str(), kFolderOpenFlags));
    if (!fd) return std::unexpected(errno);
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
    if (step.inode != 0 && static_cast<std::uint64_t>(st.st_ino) != step.inode) return std::unexpected(ESTALE);
    if (step.sameDevice && st.st_dev != baseSt.st_dev) return std::unexpected(ESTALE);
    return fd;
}

}  // namespace

MapFolders::MapFolders(std::string rootPath) : rootPath_(std::move(rootPath)) {}

std::optional<MapFolders::Chain> MapFolders::chainOf(const ScanTree& tree, NodeID node)
{
    if (!tree.isLive(node) || !MapFolders::isFolderType(tree.type(node))) return std::nullopt;
    Chain chain;
    const std::int64_t n = tree.nodeCount();
    std::int64_t steps = 0;
    for (NodeID id = node; id != rootID; ++steps) {
        if (steps > n || !tree.isLive(id)) return std::nullopt;
        const NodeID parent = tree.parent(id);
        if (!tree.inRange(parent)) return std::nullopt;
        Step step;
        step.name = tree.name(id).value_or(std::string());
        if (step.name.empty()) return std::nullopt;
        if (const auto identity = tree.directoryFileID(id)) step.inode = identity->fileID;
        // A subvolume's top folder lies on a device of its own too.
        step.sameDevice = tree.type(id) != ScanNodeType::mountPoint && !tree.flags(id).contains(ScanNodeFlags::subvolume);
        chain.push_back(std::move(step));
        id = parent;
    }
    return Chain(chain.rbegin(), chain.rend());
}

std::expected<MapFolders::Opened, MapFolders::Failure> MapFolders::open(const Chain& chain)
{
    if (!rootFd_) {
        // The root is reached by its path, as the scan's pass root is.
        rootFd_.reset(::open(rootPath_.c_str(), kFolderOpenFlags));
        if (!rootFd_) return std::unexpected(Failure{errno, chain.empty()});
        if (::fstat(rootFd_.get(), &rootSt_) != 0) {
            const int err = errno;
            rootFd_.reset();
            return std::unexpected(Failure{err, chain.empty()});
        }
    }
    if (chain.empty()) return rewound(rootFd_.get(), rootSt_);

    std::size_t same = 0;
    while (same < kept_.size() && same < chain.size() && kept_[same].step == chain[same]) ++same;
    kept_.resize(same);  // closes what no longer lies on the way
    tail_.reset();

    int base = same == 0 ? rootFd_.get() : kept_[same - 1].fd.get();
    struct stat baseSt = same == 0 ? rootSt_ : kept_[same - 1].st;
    for (std::size_t i = same; i < chain.size(); ++i) {
        struct stat st {};
        auto fd = openStep(base, baseSt, chain[i], st);
        if (!fd) {
            // A step that failed is not kept: the next open looks again.
            return std::unexpected(Failure{fd.error(), i + 1 == chain.size()});
        }
        if (kept_.size() < keptOpen) {
            kept_.push_back(Kept{chain[i], std::move(*fd), st});
            base = kept_.back().fd.get();
        } else {
            // Deeper than what is kept: only the folder opened last stays.
            tail_ = std::move(*fd);
            tailSt_ = st;
            base = tail_.get();
        }
        baseSt = st;
    }
    return rewound(base, baseSt);
}

std::expected<MapFolders::Opened, MapFolders::Failure> MapFolders::rewound(int fd, const struct stat& st)
{
    // A folder kept open may have been listed already: its listing starts
    // again from the first entry.
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected(Failure{errno, true});
    return Opened{fd, st};
}

bool MapFolders::isFolderType(std::uint8_t type)
{
    return type == ScanNodeType::folder || type == ScanNodeType::mountPoint;
}

}  // namespace brackwyn
