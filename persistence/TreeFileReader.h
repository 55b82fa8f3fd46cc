#pragma once

// Loads "current.tree" into a ScanTree and refuses any file whose structure
// differs from what TreeFileWriter produces in a way that matters: sizes and
// counts, section placement, checksums, links, names, reachability and
// totals. A tree that comes back is safe to hand to every other component.
//
// The file is outside input: every size and count it holds is checked before
// it drives an allocation or an index, and no allocation exceeds what the
// file's real length can hold. Nothing on disk is changed.

#include "persistence/TreeFileFormat.h"
#include "scan/tree/ScanTree.h"

#include <cstdint>
#include <expected>
#include <string>

namespace brackwyn {

class TreeFileReader {
public:
    struct ReadError {
        enum class Kind {
            fileOpenFailed,
            statFailed,
            fileTooSmall,
            headerError,
            fileLengthMismatch,
            duplicateSectionKind,
            missingSectionKind,
            invalidSectionElementSize,
            sectionLengthOverflow,
            sectionUnaligned,
            sectionOutOfBounds,
            sectionOverlap,
            sectionCRCMismatch,
            readFailed,
            linkOutOfBounds,
            invalidNameContent,
            structuralCycleOrOrphan,
            notARegularFile,
            invalidRootNode,
            invalidNameOffsets,
            directoryIndicesNotAscending,
            hardLinkIndicesNotAscending,
            totalsMismatch,
            // A section's element count is not the one its header count
            // gives (expected: from the header, actual: the table's).
            sectionCountMismatch,
        };

        Kind kind = Kind::readFailed;
        // fileOpenFailed, statFailed, readFailed.
        std::int32_t errnoValue = 0;
        // The section's raw kind 1...20; 0 for the header or the table.
        std::uint32_t section = 0;
        // fileTooSmall: actual and minimum; fileLengthMismatch: header and
        // stat; invalidSectionElementSize and sectionCRCMismatch: expected
        // and actual.
        std::uint64_t expected = 0;
        std::uint64_t actual = 0;
        // sectionUnaligned and sectionOutOfBounds.
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        std::uint64_t fileLength = 0;
        // linkOutOfBounds and invalidNameContent.
        std::int32_t node = 0;
        std::int32_t target = 0;
        // structuralCycleOrOrphan.
        std::int64_t visited = 0;
        std::int64_t expectedNodes = 0;
        // headerError.
        TreeFileHeader::ParseError headerError;

        static ReadError of(Kind kind);
        static ReadError fileOpenFailed(int e);
        static ReadError statFailed(int e);
        static ReadError fileTooSmall(std::uint64_t actual, std::uint64_t minimum);
        static ReadError header(TreeFileHeader::ParseError error);
        static ReadError fileLengthMismatch(std::uint64_t header, std::uint64_t stat);
        static ReadError duplicateSectionKind(std::uint32_t kind);
        static ReadError missingSectionKind(std::uint32_t kind);
        static ReadError invalidSectionElementSize(std::uint32_t kind, std::uint16_t expected, std::uint16_t actual);
        static ReadError sectionLengthOverflow(std::uint32_t kind);
        static ReadError sectionUnaligned(std::uint32_t kind, std::uint64_t offset);
        static ReadError sectionOutOfBounds(std::uint32_t kind, std::uint64_t offset, std::uint64_t length,
                                            std::uint64_t fileLength);
        static ReadError sectionOverlap(std::uint32_t kind);
        static ReadError sectionCRCMismatch(std::uint32_t kind, std::uint32_t expected, std::uint32_t actual);
        static ReadError readFailed(std::uint32_t kind, int e);
        static ReadError linkOutOfBounds(std::int32_t node, std::int32_t target);
        static ReadError invalidNameContent(std::int32_t node);
        static ReadError structuralCycleOrOrphan(std::int64_t visited, std::int64_t expected);
        static ReadError sectionCountMismatch(std::uint32_t kind, std::uint64_t expected, std::uint64_t actual);

        // The user-facing sentence.
        std::string description() const;
        friend bool operator==(const ReadError&, const ReadError&) = default;
    };

    struct Result {
        ScanTree tree;
        TreeFileHeader header;
    };

    // Loads the tree file at `path` (a symbolic link or anything but a
    // regular file is refused) with its subtree totals recomputed.
    std::expected<Result, ReadError> read(const std::string& path) const;

    // The header alone (the first 512 bytes, parsed), opened under the same
    // rules as read: fileOpenFailed, statFailed, notARegularFile, readFailed
    // (kind 0) or headerError.
    std::expected<TreeFileHeader, ReadError> readHeader(const std::string& path) const;
};

}  // namespace brackwyn
