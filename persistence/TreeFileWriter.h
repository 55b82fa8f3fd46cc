#pragma once

// Saves one finished scan as "current.tree" in the data folder's "scan"
// folder. Everything goes into "current.tree.tmp" first, which is flushed to
// stable storage, has its header read back and checked, and only then is
// renamed over "current.tree"; the folder is flushed after the rename so the
// new name survives a power loss (a failure of that flush is logged, and the
// save stands). Any failure before the rename removes the temporary file and
// leaves the previous "current.tree" as it was.
//
// Removed nodes are left out and the remaining nodes are renumbered densely
// in pre-order (children in sibling order).
//
// Two writes into the same folder must not overlap (they share the temporary
// name); the persistence coordinator runs them one at a time.

#include "persistence/TreeFileFormat.h"
#include "platform/Clock.h"
#include "scan/tree/ScanTree.h"

#include <QUuid>

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace brackwyn {

class TreeFileWriter {
public:
    static constexpr const char* fileName = "current.tree";
    static constexpr const char* temporaryFileName = "current.tree.tmp";

    struct WriteError {
        enum class Kind {
            directoryOpenFailed,
            fileCreateFailed,
            writeFailed,
            syncFailed,
            verifyFailed,
            renameFailed,
            incompleteTree,
            // The root path does not fit the header (more than 255 bytes or
            // a zero byte). A cut path would name the wrong items, so the
            // tree is not saved.
            rootPathUnstorable,
            // A node the reader would refuse (a name it does not allow, an
            // unknown type, or children under a file); saving it would
            // replace a good file with one that cannot be opened.
            nodeUnstorable,
        };

        Kind kind = Kind::writeFailed;
        std::int32_t errnoValue = 0;  // the failing call's errno
        std::string message;          // verifyFailed
        std::uint64_t length = 0;     // rootPathUnstorable: the path's length in bytes
        std::int32_t node = -1;       // nodeUnstorable: the node's id in the tree

        static WriteError withErrno(Kind kind, int e) { return {kind, e, {}, 0, -1}; }
        static WriteError verifyFailed(std::string message) { return {Kind::verifyFailed, 0, std::move(message), 0, -1}; }
        static WriteError incompleteTree() { return {Kind::incompleteTree, 0, {}, 0, -1}; }
        static WriteError rootPathUnstorable(std::uint64_t length) { return {Kind::rootPathUnstorable, 0, {}, length, -1}; }
        static WriteError nodeUnstorable(std::int32_t node) { return {Kind::nodeUnstorable, 0, {}, 0, node}; }

        // The user-facing sentence.
        std::string description() const;
        friend bool operator==(const WriteError&, const WriteError&) = default;
    };

    // Forces a descriptor's data to stable storage; returns 0 or an errno.
    using FlushStep = std::function<int(int fd)>;

    // What tests replace: the flush (to make it fail), the clock and the
    // tree id (to get byte-exact files). Empty members take the real ones.
    struct Hooks {
        FlushStep flush;
        std::function<QUuid()> makeTreeID;
        const platform::Clock* clock = nullptr;
    };

    TreeFileWriter() = default;
    explicit TreeFileWriter(Hooks hooks) : hooks_(std::move(hooks)) {}

    // Writes `tree` into `scanDirectory` as "current.tree". `volumes` lists
    // the scan's volume UUIDs for the volume table; empty means the single
    // entry `volumeUUID`. Reads only the tree it is given.
    std::expected<void, WriteError> write(const ScanTree& tree, bool isComplete, std::string_view rootPath,
                                          const std::string& scanDirectory, std::uint64_t generation,
                                          const QUuid& volumeUUID, const QUuid& fseventsDatabaseUUID,
                                          std::uint64_t lastFSEventID, std::uint32_t fullScanDurationMs,
                                          std::string_view osBuild, std::span<const QUuid> volumes) const;

    // fsync, retried on EINTR.
    static int defaultFlush(int fd);

private:
    Hooks hooks_;
};

}  // namespace brackwyn
