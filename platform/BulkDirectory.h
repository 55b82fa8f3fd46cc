#pragma once

// Bulk folder listing: fills a caller's buffer with one attribute record per
// entry, so that a folder is read in a few calls and decoded in place.
//
// Linux has no single call that returns names with attributes, so this layer
// reads the entries with getdents64 and takes each entry's attributes from
// statx (without following links or triggering automounts), then writes the
// records in the layout below. The scan engine's record parser reads only that
// layout; it never sees getdents64 or statx. An entry removed between the
// two calls no longer exists and is left out, as a listing made a moment
// later would; any other statx failure is that entry's error.
//
// Record layout (little-endian, offsets from the record's start, each record
// padded to a multiple of 8 bytes):
//   0   u32  record length, including this field
//   4   u32  returned common attributes
//   8   u32  returned volume attributes (always 0)
//   12  u32  returned directory attributes
//   16  u32  returned file attributes
//   20  u32  returned extended common attributes
//   24  u32  entry error, only when kAttrCommonError is returned
//   ..  8    name reference: i32 offset of the name from this field,
//            u32 name length including its terminating NUL
//   then, each only when returned, in this order: object type u32,
//   modification time (i64 seconds, i64 nanoseconds), access time (same),
//   flags u32, file identifier u64, mount status u32 (folders), link count
//   u32 (files), allocated size i64 (files), private size i64, clone
//   identifier u64, extended flags u64; then the name bytes and their NUL.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace brackwyn::platform::BulkDirectory {

// Attribute bits of the record masks.
inline constexpr std::uint32_t kAttrBitMapCount = 5;

inline constexpr std::uint32_t kAttrCommonName = 0x00000001;
inline constexpr std::uint32_t kAttrCommonObjType = 0x00000008;
inline constexpr std::uint32_t kAttrCommonModTime = 0x00000400;
inline constexpr std::uint32_t kAttrCommonAccTime = 0x00001000;
inline constexpr std::uint32_t kAttrCommonFlags = 0x00040000;
inline constexpr std::uint32_t kAttrCommonFileID = 0x02000000;
inline constexpr std::uint32_t kAttrCommonError = 0x20000000;
inline constexpr std::uint32_t kAttrCommonReturnedAttrs = 0x80000000;

inline constexpr std::uint32_t kAttrDirMountStatus = 0x00000004;
inline constexpr std::uint32_t kDirMountStatusMountPoint = 0x00000001;
// A folder on another device that no mount shows there: the top folder of
// a subvolume of the listed folder's own file system (btrfs and bcachefs
// give every subvolume a device number of its own). It is part of the
// folder, not a mount point; never set together with the mount point bit.
inline constexpr std::uint32_t kDirMountStatusSubvolume = 0x00000002;

inline constexpr std::uint32_t kAttrFileLinkCount = 0x00000001;
inline constexpr std::uint32_t kAttrFileAllocSize = 0x00000004;

inline constexpr std::uint32_t kAttrExtPrivateSize = 0x00000008;
inline constexpr std::uint32_t kAttrExtCloneId = 0x00000100;
inline constexpr std::uint32_t kAttrExtExtFlags = 0x00000200;
inline constexpr std::uint32_t kAttrExtCloneRefCount = 0x00001000;

inline constexpr std::uint32_t kOptionExtendedCommon = 0x00000020;

// Object types.
inline constexpr std::uint32_t kObjTypeRegular = 1;
inline constexpr std::uint32_t kObjTypeDirectory = 2;
inline constexpr std::uint32_t kObjTypeBlockDevice = 3;
inline constexpr std::uint32_t kObjTypeCharDevice = 4;
inline constexpr std::uint32_t kObjTypeSymlink = 5;
inline constexpr std::uint32_t kObjTypeSocket = 6;
inline constexpr std::uint32_t kObjTypeFifo = 7;

// What a caller asks for. Attributes this layer cannot supply on Linux
// (flags are always 0; private size, clone identifier and extended flags are
// never returned) are simply left out of a record's returned masks.
struct AttrList {
    std::uint16_t bitmapcount = kAttrBitMapCount;
    std::uint16_t reserved = 0;
    std::uint32_t commonattr = 0;
    std::uint32_t volattr = 0;
    std::uint32_t dirattr = 0;
    std::uint32_t fileattr = 0;
    std::uint32_t forkattr = 0;
};

// The largest record this layer writes (all attributes and a 255-byte name).
inline constexpr std::size_t kMaxRecordLength = 192 + 256;

// One folder being listed. Owns the getdents64 buffer and the position in it,
// so that entries that did not fit into one call's buffer come with the next
// call. Reusable: begin() starts on another descriptor.
class Stream {
public:
    Stream();
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Starts listing the open folder `dirFd` (not owned). `dirDevice` is the
    // folder's own device, so that an entry on another one reads as a mount
    // point even where the kernel does not report mount roots. Where it
    // does, such an entry that is no mount root, on a file system whose
    // subvolumes have devices of their own, reads as a subvolume.
    void begin(int dirFd, std::uint64_t dirDevice);

    // Writes as many whole records as fit into `buffer` and returns how many
    // it wrote; 0 when the folder is exhausted; -1 with errno set when the
    // listing failed before any record of this call was written (an error
    // after some records is returned by the next call). EINTR is returned as
    // is, so the caller decides whether to call again.
    int next(const AttrList& request, void* buffer, std::size_t bufferSize, std::uint32_t options);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace brackwyn::platform::BulkDirectory
