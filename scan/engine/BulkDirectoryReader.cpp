/*
 * Reads one folder into a DirectoryListing and reports any failure as the listing's outcome.
 * readInto asks the privacy guard, opens the folder and hands it to readOpened, which checks the
 * device and then has the stream fill the reader's one buffer with batches of packed records.
 * AttributeRecordParser::parse decodes these one at a time, and the length it returns is what
 * leads to the next record. Request and parser are coupled: the masks in each record decide which
 * fields are read, in a fixed order. Subvolumes are examined only once listing has stopped, and
 * IOPolicy at the end keeps a separate setting for each thread.
 */
#include "scan/engine/BulkDirectoryReader.h"

#include "config/AppConfig.h"
#include "platform/FileSystemSnapshots.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brackwyn {

namespace BD = platform::BulkDirectory;

// ---------------------------------------------------------------------------
// AttributeRequest

AttributeRequest AttributeRequest::make(bool includeAccessTime, bool includeCloneAttributes)
{
    AttributeRequest r;
    r.includeAccessTime = includeAccessTime;
    r.includeCloneAttributes = includeCloneAttributes;
    r.attrList.bitmapcount = BD::kAttrBitMapCount;
    r.attrList.reserved = 0;
    // The parser refuses a record whose mask lacks the returned-attributes bit or the name bit, so
    // those two must stay in the request. The other fields fall back to defaults when a record
    // does not carry them.
    r.attrList.commonattr = BD::kAttrCommonReturnedAttrs | BD::kAttrCommonError | BD::kAttrCommonFileID
        | BD::kAttrCommonFlags | BD::kAttrCommonModTime | BD::kAttrCommonObjType | BD::kAttrCommonName;
    if (includeAccessTime) r.attrList.commonattr |= BD::kAttrCommonAccTime;
    r.attrList.volattr = 0;
    r.attrList.dirattr = BD::kAttrDirMountStatus;
    r.attrList.fileattr = BD::kAttrFileLinkCount | BD::kAttrFileAllocSize;
    // The clone attributes travel in the forkattr mask, and options() sets kOptionExtendedCommon
    // from the same flag, so mask and option must change together.
    r.attrList.forkattr =
        includeCloneAttributes ? (BD::kAttrExtPrivateSize | BD::kAttrExtCloneId | BD::kAttrExtExtFlags) : 0;
    return r;
}

const AttributeRequest& AttributeRequest::standard()
{
    // Built once, on the first call, and alive until the program ends, so callers may keep the
    // reference.
    static const AttributeRequest r = make(false, false);
    return r;
}
const AttributeRequest& AttributeRequest::withAccessTime()
{
    static const AttributeRequest r = make(true, false);
    return r;
}
const AttributeRequest& AttributeRequest::withCloneAttributes()
{
    static const AttributeRequest r = make(false, true);
    return r;
}
const AttributeRequest& AttributeRequest::withAccessTimeAndCloneAttributes()
{
    static const AttributeRequest r = make(true, true);
    return r;
}
const AttributeRequest& AttributeRequest::configured()
{
    // The configuration is consulted at each call, but a reader copies the request when it is
    // constructed, so a later change does not reach an existing reader.
    return AppConfig::shared().scanCollectAccessTime ? withAccessTime() : standard();
}

// ---------------------------------------------------------------------------
// AttributeRecordParser

namespace AttributeRecordParser {

namespace {

// Copies the bytes instead of casting the pointer, because fields are packed without regard to T's
// alignment: with the standard request and all fields present, the 8-byte fileID starts at byte
// 60. The caller must have checked the bounds.
template <typename T>
T load(const std::byte* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Saturates where a plain cast would wrap: -5 becomes 0, and 4294967296 becomes 4294967295 and not
// 0.
std::uint32_t clampTime(std::int64_t seconds)
{
    if (seconds < 0) return 0;
    if (seconds > 4294967295LL) return 4294967295u;
    return static_cast<std::uint32_t>(seconds);
}

std::int64_t clampSize(std::int64_t size) { return std::clamp<std::int64_t>(size, 0, maximumSize); }

AttributeParseError outOfBounds(std::string_view field, std::int64_t offset, std::int64_t need, std::int64_t length)
{
    return {AttributeParseError::FieldOutOfBounds{field, offset, need, length}};
}

}  // namespace

// A record starts with its length at byte 0 and the attribute masks up to byte 24, then an
// optional error number, the 8-byte name reference and the fields the masks announce. Each length
// is checked before the bytes it covers are read. Dot entries and entries with an error also
// return the record's length, so that the caller can step past them.
std::expected<Result, AttributeParseError> parse(std::span<const std::byte> buffer, std::int64_t offset)
{
    using E = AttributeParseError;
    // An offset beyond the buffer makes this negative; the error then reports 0 bytes available.
    const std::int64_t remaining = static_cast<std::int64_t>(buffer.size()) - offset;
    if (offset < 0 || remaining < 4) return std::unexpected(E{E::BufferTooSmall{std::max<std::int64_t>(remaining, 0), 4}});
    const std::byte* rec = buffer.data() + offset;

    const std::int64_t length = load<std::uint32_t>(rec);
    // The minimum of 24 bytes covers the length and all the masks, so the loads below need no
    // bounds checks of their own.
    if (length < minimumRecordLength || length > remaining)
        return std::unexpected(E{E::InvalidRecordLength{length, remaining}});
    if (length % 8 != 0) return std::unexpected(E{E::UnalignedRecordLength{length}});

    const std::uint32_t common = load<std::uint32_t>(rec + 4);
    const std::uint32_t dirAttrs = load<std::uint32_t>(rec + 12);
    const std::uint32_t fileAttrs = load<std::uint32_t>(rec + 16);
    const std::uint32_t extAttrs = load<std::uint32_t>(rec + 20);
    if (!(common & BD::kAttrCommonReturnedAttrs)) return std::unexpected(E{E::MissingReturnedAttrs{}});

    std::uint32_t entryError = 0;
    std::int64_t reference = 24;
    // When the error number is present it sits before the name reference and moves that from byte
    // 24 to byte 28.
    if (common & BD::kAttrCommonError) {
        if (length < 28) return std::unexpected(outOfBounds("error", 24, 4, length));
        entryError = load<std::uint32_t>(rec + 24);
        reference = 28;
    }
    if (!(common & BD::kAttrCommonName)) return std::unexpected(E{E::MissingName{}});
    if (reference + 8 > length) return std::unexpected(outOfBounds("name_reference", reference, 8, length));

    const std::int64_t nameLength = load<std::uint32_t>(rec + reference + 4);
    // The length counts the terminating null: 2 is a one-byte name, and 256 is a name of 255
    // bytes.
    if (nameLength < 2 || nameLength > 256) return std::unexpected(E{E::InvalidNameLength{nameLength}});
    // The stored offset is signed and counts from the reference itself, not from the start of the
    // record. With the reference at 28 and an offset of 60, the name starts at 88; a length of 6
    // ends it at 94, which fits a record of 96 bytes.
    const std::int64_t start = reference + load<std::int32_t>(rec + reference);
    if (start < 0 || start + nameLength > length)
        return std::unexpected(E{E::InvalidNameOffset{start, nameLength, length}});
    const char* name = reinterpret_cast<const char*>(rec + start);
    if (name[nameLength - 1] != '\0') return std::unexpected(E{E::MissingNullTerminator{}});
    const std::string_view nameBytes(name, static_cast<std::size_t>(nameLength - 1));
    // A slash would turn the name into a path of several components, and an inner null would cut
    // it short wherever it is passed as a C string, as examineSubvolumes does with openat.
    for (char c : nameBytes) {
        if (c == '/') return std::unexpected(E{E::NameContainsSlash{}});
        if (c == '\0') return std::unexpected(E{E::NameContainsInnerNull{}});
    }
    // Tested before the entry error, so a failure on "." or ".." is not counted against the
    // folder.
    if ((nameLength == 2 && name[0] == '.') || (nameLength == 3 && name[0] == '.' && name[1] == '.'))
        return Result{ParsedRecord{ParsedRecord::SkippedDotEntry{}}, length};
    // The name has been validated by now, but the fields after it are not read for an entry that
    // carries an error.
    if (entryError != 0) return Result{ParsedRecord{ParsedRecord::EntryError{entryError}}, length};

    // The fields follow the name reference in exactly the order of the blocks below, and a field
    // whose bit is clear takes no space. Moving a block, or missing an advance of the cursor,
    // would make every later field read the wrong bytes. The values set here stand in for absent
    // fields, so a file without a link count has one link.
    std::int64_t cursor = reference + 8;
    std::uint32_t objType = BD::kObjTypeRegular;
    std::int64_t modSeconds = 0;
    std::optional<std::int64_t> accSeconds;
    std::uint32_t flags = 0;
    std::uint64_t fileID = 0;
    std::uint32_t mountStatus = 0;
    std::uint32_t linkCount = 1;
    std::int64_t allocSize = 0;
    std::optional<std::int64_t> privateSize;
    std::optional<std::uint64_t> cloneId;
    std::optional<std::uint32_t> extFlags;

    // Only checks that the field fits in the record; the caller loads it and advances the cursor
    // by the same width.
    auto take = [&](std::string_view field, std::int64_t width) -> std::optional<AttributeParseError> {
        if (cursor + width > length) return outOfBounds(field, cursor, width, length);
        return std::nullopt;
    };

    if (common & BD::kAttrCommonObjType) {
        if (auto e = take("objType", 4)) return std::unexpected(*e);
        objType = load<std::uint32_t>(rec + cursor);
        cursor += 4;
    }
    if (common & BD::kAttrCommonModTime) {
        // A time takes 16 bytes, of which only the first 8, the seconds, are used; the cursor
        // still has to pass all 16.
        if (auto e = take("modTime", 16)) return std::unexpected(*e);
        modSeconds = load<std::int64_t>(rec + cursor);
        cursor += 16;
    }
    if (common & BD::kAttrCommonAccTime) {
        if (auto e = take("accTime", 16)) return std::unexpected(*e);
        accSeconds = load<std::int64_t>(rec + cursor);
        cursor += 16;
    }
    if (common & BD::kAttrCommonFlags) {
        if (auto e = take("flags", 4)) return std::unexpected(*e);
        flags = load<std::uint32_t>(rec + cursor);
        cursor += 4;
    }
    if (common & BD::kAttrCommonFileID) {
        if (auto e = take("fileID", 8)) return std::unexpected(*e);
        fileID = load<std::uint64_t>(rec + cursor);
        cursor += 8;
    }
    if (dirAttrs & BD::kAttrDirMountStatus) {
        if (auto e = take("mountStatus", 4)) return std::unexpected(*e);
        mountStatus = load<std::uint32_t>(rec + cursor);
        cursor += 4;
    }
    if (fileAttrs & BD::kAttrFileLinkCount) {
        if (auto e = take("linkCount", 4)) return std::unexpected(*e);
        linkCount = load<std::uint32_t>(rec + cursor);
        cursor += 4;
    }
    if (fileAttrs & BD::kAttrFileAllocSize) {
        if (auto e = take("allocSize", 8)) return std::unexpected(*e);
        allocSize = load<std::int64_t>(rec + cursor);
        cursor += 8;
    }
    // Kept optional, so that "not reported" stays distinct from a private size of zero.
    if (extAttrs & BD::kAttrExtPrivateSize) {
        if (auto e = take("privateSize", 8)) return std::unexpected(*e);
        privateSize = clampSize(load<std::int64_t>(rec + cursor));
        cursor += 8;
    }
    if (extAttrs & BD::kAttrExtCloneId) {
        if (auto e = take("cloneId", 8)) return std::unexpected(*e);
        cloneId = load<std::uint64_t>(rec + cursor);
        cursor += 8;
    }
    if (extAttrs & BD::kAttrExtExtFlags) {
        if (auto e = take("extFlags", 4)) return std::unexpected(*e);
        extFlags = load<std::uint32_t>(rec + cursor);
        cursor += 4;
    }

    // Left empty when the record has no access time, since 0 is also a valid clamped time.
    std::optional<std::uint32_t> accessed;
    if (accSeconds) accessed = clampTime(*accSeconds);

    // Anything that is not a directory, symbolic links included, becomes a file item below.
    if (objType == BD::kObjTypeDirectory) {
        DirectorySubdirItem d;
        d.name.assign(nameBytes);
        d.modifiedTime = clampTime(modSeconds);
        d.accessedTime = accessed;
        d.flags = flags;
        d.fileID = fileID;
        d.isMountPoint = (mountStatus & BD::kDirMountStatusMountPoint) != 0;
        // A mount point is never also marked as a subvolume, so examineSubvolumes does not open
        // it.
        d.isSubvolume = !d.isMountPoint && (mountStatus & BD::kDirMountStatusSubvolume) != 0;
        d.isFirmlink = (flags & (1u << 23)) != 0;
        d.isDataless = (flags & kFileFlagDataless) != 0;
        return Result{ParsedRecord{std::move(d)}, length};
    }
    DirectoryFileItem f;
    f.name.assign(nameBytes);
    f.allocatedSize = clampSize(allocSize);
    f.modifiedTime = clampTime(modSeconds);
    f.accessedTime = accessed;
    f.flags = flags;
    f.linkCount = linkCount;
    f.fileID = fileID;
    f.privateSize = privateSize;
    f.cloneId = cloneId;
    f.extFlags = extFlags;
    return Result{ParsedRecord{std::move(f)}, length};
}

}  // namespace AttributeRecordParser

// ---------------------------------------------------------------------------
// BulkDirectoryReader

std::optional<DirectoryReadOutcome> privacyGuardOutcome(std::string_view path, ScanContext scanContext,
                                                        bool hasFullDiskAccess,
                                                        const std::set<std::string>& allowedRoots)
{
    switch (TCCGuard::decision(path, scanContext, hasFullDiskAccess, allowedRoots)) {
    case TCCDecision::skipNeedsFullDiskAccess: return DirectoryReadOutcome::skippedByPolicy(SkipReason::needsFullDiskAccess);
    case TCCDecision::skipBackground: return DirectoryReadOutcome::skippedByPolicy(SkipReason::backgroundSuppressed);
    case TCCDecision::open: break;
    }
    return std::nullopt;
}

// The flags, private size, clone identifier and extended flags are not filled in here and keep the
// item's defaults.
DirectoryFileItem fileItemFromStatx(std::string_view name, const struct statx& stx, const AttributeRequest& request)
{
    using AttributeRecordParser::maximumSize;
    DirectoryFileItem f;
    f.name.assign(name);
    // The block count is capped while still unsigned, so the cast cannot go negative and the
    // multiplication cannot overflow: at the cap, 1953125000000000 blocks of 512 bytes are exactly
    // maximumSize. An ordinary count of 8 gives 4096 bytes.
    const auto blocks = static_cast<std::int64_t>(std::min<std::uint64_t>(stx.stx_blocks, maximumSize / 512));
    f.allocatedSize = std::clamp<std::int64_t>(blocks * 512, 0, maximumSize);
    // Has the same bounds as the parser's clampTime; change both together, or items from the two
    // routes will disagree.
    const auto clamp = [](std::int64_t seconds) -> std::uint32_t {
        if (seconds < 0) return 0;
        if (seconds > 4294967295LL) return 4294967295u;
        return static_cast<std::uint32_t>(seconds);
    };
    f.modifiedTime = clamp(stx.stx_mtime.tv_sec);
    if (request.includeAccessTime) f.accessedTime = clamp(stx.stx_atime.tv_sec);
    f.linkCount = stx.stx_nlink;
    f.fileID = stx.stx_ino;
    return f;
}

// The outcome is left as it was, so a reader has to set it on every way out.
void clearListing(DirectoryListing& listing)
{
    listing.files.clear();
    listing.directories.clear();
    listing.mountPoints.clear();
    listing.entryErrorCount = 0;
}

// A request for 1000 bytes yields 32768, and one for 4 MiB yields 1 MiB. bufferSize_ must stay
// declared before buffer_, because members are initialised in declaration order and the allocation
// uses the clamped size.
BulkDirectoryReader::BulkDirectoryReader(std::int64_t bufferSize, std::optional<AttributeRequest> attributeRequest)
    : bufferSize_(std::min<std::int64_t>(std::max<std::int64_t>(bufferSize, 32768), 0x100000))
    , request_(attributeRequest ? *attributeRequest : AttributeRequest::configured())
    , buffer_(new std::byte[static_cast<std::size_t>(bufferSize_)])
{
}

BulkDirectoryReader::~BulkDirectoryReader() = default;

DirectoryListing BulkDirectoryReader::read(const std::string& path, const DeviceSet& allowedDevices,
                                           bool hasFullDiskAccess, ScanContext scanContext,
                                           const std::set<std::string>& allowedRoots)
{
    DirectoryListing listing;
    readInto(listing, path, allowedDevices, hasFullDiskAccess, scanContext, allowedRoots);
    return listing;
}

void BulkDirectoryReader::readInto(DirectoryListing& listing, const std::string& path, const DeviceSet& allowedDevices,
                                   bool hasFullDiskAccess, ScanContext scanContext,
                                   const std::set<std::string>& allowedRoots)
{
    // Reset here as well as in readOpened, because the early returns below never get that far and
    // would otherwise leave the previous folder's entries. lastDevice_ is deliberately untouched:
    // it belongs to the last folder opened.
    clearListing(listing);
    lastEntryError_ = 0;
    if (auto skipped = privacyGuardOutcome(path, scanContext, hasFullDiskAccess, allowedRoots)) {
        listing.outcome = *skipped;
        return;
    }

    // If the last component of the path is a symbolic link or not a directory, the open fails, and
    // nothing is listed through it.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        // errno is taken before anything else can overwrite it; below, that means before the
        // descriptor is closed on return.
        listing.outcome = DirectoryReadOutcome::unreadable(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        listing.outcome = DirectoryReadOutcome::unreadable(errno);
        return;
    }
    readOpened(listing, fd.get(), st, allowedDevices);
}

void BulkDirectoryReader::readOpened(DirectoryListing& listing, int fd, const struct stat& st,
                                     const DeviceSet& allowedDevices)
{
    clearListing(listing);
    lastEntryError_ = 0;

    // Recorded before the device check, so lastDevice() also answers for a folder refused for
    // crossing devices.
    const auto device = static_cast<std::uint64_t>(st.st_dev);
    lastDevice_ = device;
    if (!allowedDevices.empty() && !allowedDevices.contains(device)) {
        listing.outcome = DirectoryReadOutcome::crossesDevice(static_cast<std::uint64_t>(device));
        return;
    }
    // Linux has no evicted (dataless) folders; nothing to check here.

    listing.files.reserve(128);
    listing.directories.reserve(32);

    stream_.begin(fd, device);
    const std::span<const std::byte> buffer(buffer_.get(), static_cast<std::size_t>(bufferSize_));
    bool subvolumes = false;
    // Each round fetches one batch: a positive n is the number of records in the buffer, 0 is the
    // end of the folder, and a negative n is a failure described by errno.
    for (;;) {
        const int n = stream_.next(request_.attrList, buffer_.get(), static_cast<std::size_t>(bufferSize_),
                                   request_.options());
        if (n == 0) {
            // Waits for the whole listing, and the flag spares folders without subvolumes the
            // extra pass.
            if (subvolumes) examineSubvolumes(listing, fd);
            listing.outcome = DirectoryReadOutcome::ok();
            return;
        }
        if (n < 0) {
            // Copied at once, since examineSubvolumes makes system calls that may change errno.
            const int err = errno;
            if (err == EINTR) continue;
            if (err == EDEADLK) {
                listing.outcome = DirectoryReadOutcome::dataless();
                return;
            }
            // Entries already gathered are kept and the outcome says they are partial. With none,
            // the folder counts as unreadable, and the entry errors noted so far are dropped so
            // that only the one failure is reported.
            if (!listing.files.empty() || !listing.directories.empty()) {
                if (subvolumes) examineSubvolumes(listing, fd);
                listing.outcome = DirectoryReadOutcome::partial(err);
            } else {
                clearListing(listing);
                lastEntryError_ = 0;
                listing.outcome = DirectoryReadOutcome::unreadable(err);
            }
            return;
        }
        std::int64_t offset = 0;
        for (int i = 0; i < n; ++i) {
            if (offset + 4 > bufferSize_) break;
            auto parsed = AttributeRecordParser::parse(buffer, offset);
            // Without a valid length the start of the next record is unknown, so the rest of the
            // batch is given up and counted as one error. Reading goes on with the next batch.
            if (!parsed) {
                ++listing.entryErrorCount;
                if (lastEntryError_ == 0) lastEntryError_ = EIO;
                break;
            }
            offset += parsed->length;
            auto& value = parsed->record.value;
            if (auto* file = std::get_if<DirectoryFileItem>(&value)) {
                listing.files.push_back(std::move(*file));
            } else if (auto* dir = std::get_if<DirectorySubdirItem>(&value)) {
                // The name is copied and the subvolume mark read before the item is moved from
                // below.
                if (dir->isMountPoint) listing.mountPoints.push_back(dir->name);
                subvolumes = subvolumes || dir->isSubvolume;
                listing.directories.push_back(std::move(*dir));
            } else if (const auto* error = std::get_if<ParsedRecord::EntryError>(&value)) {
                // Every failed entry is counted, but only the first error number is kept. A
                // skipped dot entry matches none of these branches and leaves no trace.
                ++listing.entryErrorCount;
                if (lastEntryError_ == 0) lastEntryError_ = static_cast<std::int32_t>(error->errnoValue);
            }
        }
    }
}

// Completes the listed subvolumes in place. The names are opened relative to fd, so the folder
// must still be open. A failure here is not reported: the item just keeps the values it had.
void BulkDirectoryReader::examineSubvolumes(DirectoryListing& listing, int fd)
{
    for (DirectorySubdirItem& d : listing.directories) {
        if (!d.isSubvolume) continue;
        // Opened as the traversal opens folders, and checked to be the folder
        // listed: a name that holds something else now is left to the
        // traversal, which finds that out itself.
        const platform::UniqueFd top(::openat(fd, d.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!top || ::fstat(top.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_ino) != d.fileID) continue;
        // Set before the facts are asked for, so a writable subvolume, or one whose facts cannot
        // be had, still gets its device.
        d.device = static_cast<std::uint64_t>(st.st_dev);
        const std::optional<platform::FileSystemSnapshots::SubvolumeFacts> facts =
            platform::FileSystemSnapshots::subvolumeAt(top.get());
        if (!facts || !facts->readOnly) continue;
        // A read-only snapshot shares its files with the subvolume it was
        // taken of: it is one item, of what it alone holds.
        d.isSnapshot = true;
        d.snapshotBytes = facts->exclusiveBytes;
    }
}

// ---------------------------------------------------------------------------
// IOPolicy

namespace IOPolicy {

namespace {
// Each thread starts with the default and changes only its own value.
thread_local std::int32_t threadPolicy = materializeDatalessFilesDefault;
}

std::int32_t materializationPolicy() { return threadPolicy; }

// The range test relies on the three policies being the consecutive numbers 0 to 2. Any other
// value, such as 3, is refused and leaves the current policy in place.
bool setMaterializationPolicy(std::int32_t policy)
{
    if (policy < materializeDatalessFilesDefault || policy > materializeDatalessFilesOn) return false;
    threadPolicy = policy;
    return true;
}

// The old policy is saved before the switch. Nested scopes therefore unwind properly: the inner
// one saves and restores "off", the outer one the policy from before. Create and restore a scope
// on the same thread, as the policy is per thread.
ScopedDisable::ScopedDisable() : originalPolicy_(materializationPolicy())
{
    setMaterializationPolicy(materializeDatalessFilesOff);
}

ScopedDisable::~ScopedDisable() { restore(); }

// Works once. After an early call the destructor does nothing, so a policy set in between is not
// overwritten.
void ScopedDisable::restore()
{
    if (isRestored_) return;
    isRestored_ = true;
    setMaterializationPolicy(originalPolicy_);
}

}  // namespace IOPolicy

}  // namespace brackwyn
