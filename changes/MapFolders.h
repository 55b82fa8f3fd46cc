#pragma once

// Opens folders of a map the way the scan opened them: from the map's root
// down, one component at a time relative to the folder above, never
// following a link, and each step checked against what the map recorded for
// that folder (its inode, and for a plain folder its parent's device). A
// path is never handed to the system whole, so no depth is too deep and no
// link swapped in for a folder at any level (an ancestor included) leads
// out of the map.
//
// The folders opened last are kept open (up to a bound), so that folders
// that share their upper levels, as the sorted folders of one update do,
// reopen only what differs. One object serves one thread.

#include "platform/UniqueFd.h"
#include "scan/tree/ScanTree.h"

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace brackwyn {

class MapFolders {
public:
    // One folder on the way from the map's root: its name in the folder
    // above and what the map recorded of it.
    struct Step {
        std::string name;
        std::uint64_t inode = 0;   // 0: not recorded, not checked
        bool sameDevice = true;    // a plain folder lies on its parent's device; a mount point or a subvolume does not
        friend bool operator==(const Step&, const Step&) = default;
    };
    using Chain = std::vector<Step>;

    // A node the map holds as a folder: a plain folder or a mount point.
    static bool isFolderType(std::uint8_t type);

    // Why an open failed: the errno of the failing step (ESTALE: the folder
    // there is not the one the map recorded), and whether that step was the
    // folder asked for itself rather than one above it.
    struct Failure {
        int error = 0;
        bool atFolder = false;
    };

    struct Opened {
        int fd = -1;  // owned by this object: valid until its next open; its listing starts at the first entry
        struct stat st {};
    };

    // The most folders kept open.
    static constexpr std::size_t keptOpen = 64;

    explicit MapFolders(std::string rootPath);

    // The steps from the root to `node` (empty for the root); nothing when
    // the node is not a live folder of the tree. Read under the tree's lock.
    static std::optional<Chain> chainOf(const ScanTree& tree, NodeID node);

    // Opens the folder at the end of `chain`.
    std::expected<Opened, Failure> open(const Chain& chain);

    const std::string& rootPath() const { return rootPath_; }

private:
    static std::expected<Opened, Failure> rewound(int fd, const struct stat& st);

    struct Kept {
        Step step;
        platform::UniqueFd fd;
        struct stat st {};
    };

    std::string rootPath_;
    platform::UniqueFd rootFd_;
    struct stat rootSt_ {};
    std::vector<Kept> kept_;
    // The folder opened last when it lies deeper than what is kept.
    platform::UniqueFd tail_;
    struct stat tailSt_ {};
};

}  // namespace brackwyn
