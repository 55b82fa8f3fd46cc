#pragma once

// Reading one folder at a time into a validated listing. A reader owns one
// reusable buffer that the platform's bulk listing fills with attribute
// records; every record is checked field by field before any value is used,
// and a malformed record is counted, never trusted.

#include "platform/BulkDirectory.h"
#include "scan/engine/TCCGuard.h"
#include "scan/tree/DirectoryListing.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace brackwyn {

// The attribute list and options handed to the bulk listing. Always built from
// the two flags; four shared presets exist.
struct AttributeRequest {
    bool includeAccessTime = false;
    bool includeCloneAttributes = false;
    platform::BulkDirectory::AttrList attrList;

    static AttributeRequest make(bool includeAccessTime, bool includeCloneAttributes);

    std::uint32_t options() const
    {
        return includeCloneAttributes ? platform::BulkDirectory::kOptionExtendedCommon : 0;
    }

    static const AttributeRequest& standard();
    static const AttributeRequest& withAccessTime();
    static const AttributeRequest& withCloneAttributes();
    static const AttributeRequest& withAccessTimeAndCloneAttributes();
    // withAccessTime when the configuration collects access times, else standard.
    static const AttributeRequest& configured();

    friend bool operator==(const AttributeRequest& a, const AttributeRequest& b)
    {
        return a.includeAccessTime == b.includeAccessTime && a.includeCloneAttributes == b.includeCloneAttributes;
    }
};

// The result of parsing one record.
struct ParsedRecord {
    struct EntryError {
        std::uint32_t errnoValue = 0;
        friend bool operator==(const EntryError&, const EntryError&) = default;
    };
    struct SkippedDotEntry {
        friend bool operator==(const SkippedDotEntry&, const SkippedDotEntry&) = default;
    };
    std::variant<DirectoryFileItem, DirectorySubdirItem, EntryError, SkippedDotEntry> value;

    template <class Case>
    bool is() const { return std::holds_alternative<Case>(value); }
    template <class Case>
    const Case* get() const { return std::get_if<Case>(&value); }

    friend bool operator==(const ParsedRecord&, const ParsedRecord&) = default;
};

// Why a record was refused. Each case keeps its payload's names.
struct AttributeParseError {
    struct BufferTooSmall { std::int64_t have = 0, need = 0; friend bool operator==(const BufferTooSmall&, const BufferTooSmall&) = default; };
    struct InvalidRecordLength { std::int64_t length = 0, remaining = 0; friend bool operator==(const InvalidRecordLength&, const InvalidRecordLength&) = default; };
    struct UnalignedRecordLength { std::int64_t length = 0; friend bool operator==(const UnalignedRecordLength&, const UnalignedRecordLength&) = default; };
    struct InvalidNameOffset { std::int64_t start = 0, length = 0, recordLength = 0; friend bool operator==(const InvalidNameOffset&, const InvalidNameOffset&) = default; };
    struct InvalidNameLength { std::int64_t length = 0; friend bool operator==(const InvalidNameLength&, const InvalidNameLength&) = default; };
    struct FieldOutOfBounds {
        std::string_view field;
        std::int64_t offset = 0, need = 0, recordLength = 0;
        friend bool operator==(const FieldOutOfBounds&, const FieldOutOfBounds&) = default;
    };
    struct MissingReturnedAttrs { friend bool operator==(const MissingReturnedAttrs&, const MissingReturnedAttrs&) = default; };
    struct MissingName { friend bool operator==(const MissingName&, const MissingName&) = default; };
    struct NameContainsSlash { friend bool operator==(const NameContainsSlash&, const NameContainsSlash&) = default; };
    struct NameContainsInnerNull { friend bool operator==(const NameContainsInnerNull&, const NameContainsInnerNull&) = default; };
    struct MissingNullTerminator { friend bool operator==(const MissingNullTerminator&, const MissingNullTerminator&) = default; };

    std::variant<BufferTooSmall, InvalidRecordLength, UnalignedRecordLength, InvalidNameOffset, InvalidNameLength,
                 FieldOutOfBounds, MissingReturnedAttrs, MissingName, NameContainsSlash, NameContainsInnerNull,
                 MissingNullTerminator>
        value;

    template <class Case>
    bool is() const { return std::holds_alternative<Case>(value); }

    friend bool operator==(const AttributeParseError&, const AttributeParseError&) = default;
};

namespace AttributeRecordParser {

inline constexpr std::int64_t minimumRecordLength = 24;
inline constexpr std::int64_t maximumSize = 1'000'000'000'000'000'000;

struct Result {
    ParsedRecord record;
    std::int64_t length = 0;
    friend bool operator==(const Result&, const Result&) = default;
};

// Validates and decodes the record at `offset`. Pure; reads only inside
// `buffer`. Names are kept as the bytes the file system gave.
std::expected<Result, AttributeParseError> parse(std::span<const std::byte> buffer, std::int64_t offset);

}  // namespace AttributeRecordParser

// Devices a read may enter; empty means any.
using DeviceSet = std::set<std::uint64_t>;

// The privacy guard's answer for one folder as a read's outcome: nothing
// when the folder may be opened, else the skip (and nothing is opened).
std::optional<DirectoryReadOutcome> privacyGuardOutcome(std::string_view path, ScanContext scanContext,
                                                        bool hasFullDiskAccess,
                                                        const std::set<std::string>& allowedRoots);

// Empties a listing for the next read, keeping its lists' storage.
void clearListing(DirectoryListing& listing);

// The entry a listing would give for `name`, examined with statx (without
// following it): the same clamps and fields as a parsed record. For an entry
// met outside a listing (a folder's name found to hold a file or a link).
DirectoryFileItem fileItemFromStatx(std::string_view name, const struct statx& stx, const AttributeRequest& request);

// Lists folders through one reusable buffer. One reader per thread.
class BulkDirectoryReader {
public:
    // `bufferSize` is clamped to 32 KiB...1 MiB; an absent request follows
    // the configuration (access times or not).
    explicit BulkDirectoryReader(std::int64_t bufferSize,
                                 std::optional<AttributeRequest> attributeRequest = std::nullopt);
    ~BulkDirectoryReader();
    BulkDirectoryReader(const BulkDirectoryReader&) = delete;
    BulkDirectoryReader& operator=(const BulkDirectoryReader&) = delete;

    std::int64_t bufferSize() const { return bufferSize_; }
    const AttributeRequest& attributeRequest() const { return request_; }

    // Never fails: every failure is the listing's outcome.
    DirectoryListing read(const std::string& path, const DeviceSet& allowedDevices, bool hasFullDiskAccess,
                          ScanContext scanContext, const std::set<std::string>& allowedRoots);

    // The same into an existing listing, reusing its lists' storage (the
    // traversal reads thousands of folders per worker).
    void readInto(DirectoryListing& listing, const std::string& path, const DeviceSet& allowedDevices,
                  bool hasFullDiskAccess, ScanContext scanContext, const std::set<std::string>& allowedRoots);

    // Lists a folder the caller has opened and examined (`st` is its fstat):
    // the device check, then the entries. The descriptor stays the caller's.
    // The privacy guard is the caller's to ask beforehand. The top folder of
    // a subvolume among them is opened to learn its device and whether it
    // is a read-only snapshot, with what it alone holds.
    void readOpened(DirectoryListing& listing, int fd, const struct stat& st, const DeviceSet& allowedDevices);

    // The folder's own device from the last read that opened it (0 before).
    std::uint64_t lastDevice() const { return lastDevice_; }
    // The error number of the first entry of the last read that could not be
    // examined (EIO for a record that failed validation); 0 when none.
    std::int32_t lastEntryError() const { return lastEntryError_; }

private:
    void examineSubvolumes(DirectoryListing& listing, int fd);

    std::int64_t bufferSize_;
    AttributeRequest request_;
    std::unique_ptr<std::byte[]> buffer_;
    platform::BulkDirectory::Stream stream_;
    std::uint64_t lastDevice_ = 0;
    std::int32_t lastEntryError_ = 0;
};

// The thread's switch for materialising items evicted to a cloud provider.
// Linux has no such items and never fetches anything while listing, so the
// switch is kept per thread only for the scan workers' save-and-restore
// discipline.
namespace IOPolicy {

inline constexpr std::int32_t materializeDatalessFilesDefault = 0;
inline constexpr std::int32_t materializeDatalessFilesOff = 1;
inline constexpr std::int32_t materializeDatalessFilesOn = 2;

std::int32_t materializationPolicy();
bool setMaterializationPolicy(std::int32_t policy);

class ScopedDisable {
public:
    ScopedDisable();
    ~ScopedDisable();
    ScopedDisable(const ScopedDisable&) = delete;
    ScopedDisable& operator=(const ScopedDisable&) = delete;
    void restore();
    std::int32_t originalPolicy() const { return originalPolicy_; }
    bool isRestored() const { return isRestored_; }

private:
    std::int32_t originalPolicy_;
    bool isRestored_ = false;
};

template <typename Body>
decltype(auto) withMaterializationDisabled(Body&& body)
{
    ScopedDisable scope;
    return std::forward<Body>(body)();
}

}  // namespace IOPolicy

}  // namespace brackwyn
