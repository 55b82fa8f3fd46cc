/*
 * Lists a folder's entries with their attributes as packed binary records, as many per call as the
 * caller's buffer holds. `begin` sets the folder, and each `next` continues where the last one
 * stopped, refilling a block of names through getdents64 and asking statx about each name. `State`
 * carries the position, the end mark and a held-back error between calls. `next` returns the
 * number of records, 0 at the end, or -1 with errno set.
 */
#include "platform/BulkDirectory.h"

#include "platform/LinuxDirent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace brackwyn::platform::BulkDirectory {

static_assert(std::endian::native == std::endian::little, "records are written in host order");

namespace {

constexpr std::size_t kDirentBufferSize = 64 * 1024;

// Copies bytes because fields are only 4-byte aligned: after a type field, the 8-byte modification
// time starts at offset 36.
inline void put32(unsigned char* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline void put64(unsigned char* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

std::uint32_t objectType(std::uint16_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG: return kObjTypeRegular;
    case S_IFDIR: return kObjTypeDirectory;
    case S_IFBLK: return kObjTypeBlockDevice;
    case S_IFCHR: return kObjTypeCharDevice;
    case S_IFLNK: return kObjTypeSymlink;
    case S_IFSOCK: return kObjTypeSocket;
    case S_IFIFO: return kObjTypeFifo;
    }
    return 0;
}

// The file systems whose subvolumes each report a device number of their
// own (statfs magic numbers of btrfs and bcachefs).
constexpr std::uint32_t kBtrfsMagic = 0x9123683e;
constexpr std::uint32_t kBcachefsMagic = 0xca451a4e;

}  // namespace

struct Stream::State {
    std::vector<unsigned char> dirents = std::vector<unsigned char>(kDirentBufferSize);
    int fd = -1;
    std::uint64_t dirDevice = 0;
    std::size_t pos = 0;
    std::size_t len = 0;
    // Set once the kernel reports the end, so later calls return 0 without asking again.
    bool exhausted = false;
    // An error met after records were already written; the next call reports it.
    int pendingErrno = 0;
    // Whether the folder's file system has subvolumes with devices of their
    // own; asked once, at the first entry on another device.
    std::optional<bool> subvolumeDevices;
};

Stream::Stream() : state_(std::make_unique<State>()) {}
// Defaulted here because `State` is complete only in this file, and unique_ptr needs the full type
// to delete it.
Stream::~Stream() = default;

// Keeps the descriptor without owning it, so it must stay open while `next` is used. The
// descriptor is not rewound: reading starts at its current position. The name buffer is kept for
// the next folder.
void Stream::begin(int dirFd, std::uint64_t dirDevice)
{
    state_->fd = dirFd;
    state_->dirDevice = dirDevice;
    state_->pos = 0;
    state_->len = 0;
    state_->exhausted = false;
    state_->pendingErrno = 0;
    state_->subvolumeDevices.reset();
}

int Stream::next(const AttrList& request, void* buffer, std::size_t bufferSize, std::uint32_t options)
{
    State& s = *state_;
    if (s.pendingErrno != 0) {
        // Clearing the error while reporting it lets a further call try reading again.
        errno = std::exchange(s.pendingErrno, 0);
        return -1;
    }
    // Each record carries a name and the masks that tell a reader which fields follow, so a
    // request without both is refused.
    if ((request.commonattr & kAttrCommonName) == 0 || (request.commonattr & kAttrCommonReturnedAttrs) == 0) {
        errno = EINVAL;
        return -1;
    }

    const bool wantAccess = (request.commonattr & kAttrCommonAccTime) != 0;
    unsigned statxMask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_BLOCKS | STATX_MTIME;
    if (wantAccess) statxMask |= STATX_ATIME;
    // Only what this layer can supply is ever returned.
    const std::uint32_t commonSupported = kAttrCommonReturnedAttrs | kAttrCommonName | kAttrCommonObjType
        | kAttrCommonModTime | kAttrCommonAccTime | kAttrCommonFlags | kAttrCommonFileID;
    // Unsupported bits are dropped without an error; the masks in each record show what was really
    // supplied.
    const std::uint32_t common = request.commonattr & commonSupported;
    const std::uint32_t dirAttrs = request.dirattr & kAttrDirMountStatus;
    const std::uint32_t fileAttrs = request.fileattr & (kAttrFileLinkCount | kAttrFileAllocSize);
    (void)options;  // extended common attributes are never available here

    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t used = 0;
    int count = 0;

    for (;;) {
        if (s.pos >= s.len) {
            if (s.exhausted) break;
            const long n = ::syscall(SYS_getdents64, s.fd, s.dirents.data(), s.dirents.size());
            if (n < 0) {
                // Records already in the buffer are handed over first, since returning -1 now
                // would lose them.
                if (count > 0) {
                    s.pendingErrno = errno;
                    break;
                }
                return -1;
            }
            if (n == 0) {
                s.exhausted = true;
                break;
            }
            s.pos = 0;
            s.len = static_cast<std::size_t>(n);
        }

        const auto* d = reinterpret_cast<const LinuxDirent64*>(s.dirents.data() + s.pos);
        const char* name = d->d_name;
        const std::size_t nameLen = std::strlen(name);
        if ((nameLen == 1 && name[0] == '.') || (nameLen == 2 && name[0] == '.' && name[1] == '.')) {
            s.pos += d->d_reclen;
            continue;
        }

        // The largest record this entry can need; stop before it when the
        // caller's buffer cannot hold it, and keep the entry for the next call.
        const std::size_t worst = (100 + nameLen + 1 + 7) & ~std::size_t(7);
        if (used + worst > bufferSize) {
            // Returning 0 here would look like the end of the folder. The position has not moved,
            // so a retry with a larger buffer gets this same entry.
            if (count == 0) {
                errno = ERANGE;
                return -1;
            }
            break;
        }

        struct statx stx {};
        // Describes a link itself, not its target, and does not set off an automount just by
        // listing.
        const int rc = ::statx(s.fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, statxMask, &stx);
        const int entryErrno = rc == 0 ? 0 : errno;
        if (entryErrno == ENOENT) {
            // Removed since the folder was read: the entry no longer exists,
            // so it is not listed (and is no error of this folder).
            s.pos += d->d_reclen;
            continue;
        }

        unsigned char* rec = out + used;
        // The header is one length and five masks of 4 bytes each, 24 in all. It is filled in
        // last, when the length and the supplied fields are known.
        std::size_t off = 24;
        std::uint32_t retCommon, retDir = 0, retFile = 0;
        if (entryErrno != 0) {
            // One entry that cannot be examined does not fail the folder: its record holds just
            // the errno and the name.
            retCommon = kAttrCommonReturnedAttrs | kAttrCommonError | kAttrCommonName;
            put32(rec + off, static_cast<std::uint32_t>(entryErrno));
            off += 4;
        } else {
            retCommon = common;
        }
        // Reserves the name reference; its offset depends on which attributes follow.
        const std::size_t nameRef = off;
        off += 8;

        if (entryErrno == 0) {
            const std::uint32_t type = objectType(stx.stx_mode);
            const bool isDir = type == kObjTypeDirectory;
            if (isDir) retDir = dirAttrs; else retFile = fileAttrs;
            // Fields carry no tags, so a reader finds them by mask and order. Each one must be
            // written exactly when its bit is set, in this sequence.
            if (retCommon & kAttrCommonObjType) { put32(rec + off, type); off += 4; }
            if (retCommon & kAttrCommonModTime) {
                put64(rec + off, static_cast<std::uint64_t>(stx.stx_mtime.tv_sec));
                put64(rec + off + 8, stx.stx_mtime.tv_nsec);
                off += 16;
            }
            if (retCommon & kAttrCommonAccTime) {
                if (stx.stx_mask & STATX_ATIME) {
                    put64(rec + off, static_cast<std::uint64_t>(stx.stx_atime.tv_sec));
                    put64(rec + off + 8, stx.stx_atime.tv_nsec);
                    off += 16;
                } else {
                    // Not every file system keeps an access time; clearing the bit keeps the mask
                    // true to the bytes written.
                    retCommon &= ~kAttrCommonAccTime;
                }
            }
            // Always 0, though the bit stays set, so the reader must still step over it.
            if (retCommon & kAttrCommonFlags) { put32(rec + off, 0); off += 4; }
            if (retCommon & kAttrCommonFileID) { put64(rec + off, stx.stx_ino); off += 8; }
            if (retDir & kAttrDirMountStatus) {
                // The attribute mask separates "not a mount root" from a kernel that cannot tell.
                const bool toldMountRoot = (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
                const bool mountRoot = toldMountRoot && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
                const bool otherDevice = makedev(stx.stx_dev_major, stx.stx_dev_minor) != s.dirDevice;
                std::uint32_t status = 0;
                if (mountRoot) {
                    status = kDirMountStatusMountPoint;
                } else if (otherDevice) {
                    // The kernel says no mount shows this folder here: on a
                    // file system whose subvolumes have devices of their
                    // own it is a subvolume; anything else on another
                    // device is taken for a mount, as it is where the
                    // kernel does not say.
                    if (toldMountRoot && !s.subvolumeDevices) {
                        struct statfs fs {};
                        // Asks about the listed folder, not the entry; a failed call counts as no
                        // subvolumes.
                        s.subvolumeDevices = ::fstatfs(s.fd, &fs) == 0 &&
                                             (static_cast<std::uint32_t>(fs.f_type) == kBtrfsMagic ||
                                              static_cast<std::uint32_t>(fs.f_type) == kBcachefsMagic);
                    }
                    // The optional is read only when `toldMountRoot` is true, and in that case it
                    // was filled above.
                    status = toldMountRoot && *s.subvolumeDevices ? kDirMountStatusSubvolume
                                                                  : kDirMountStatusMountPoint;
                }
                put32(rec + off, status);
                off += 4;
            }
            if (retFile & kAttrFileLinkCount) { put32(rec + off, stx.stx_nlink); off += 4; }
            if (retFile & kAttrFileAllocSize) {
                // statx counts blocks of 512 bytes whatever the file system's block size, so 8
                // blocks are 4096 bytes.
                put64(rec + off, stx.stx_blocks * 512);
                off += 8;
            }
        }

        // The name follows the attributes; its reference points at it.
        put32(rec + nameRef, static_cast<std::uint32_t>(off - nameRef));
        // The length includes the terminating zero byte.
        put32(rec + nameRef + 4, static_cast<std::uint32_t>(nameLen + 1));
        std::memcpy(rec + off, name, nameLen + 1);
        off += nameLen + 1;
        // Rounding up to 8 keeps the next record aligned: a name ending at 42 gives length 48. The
        // 6 spare bytes are zeroed so that no old buffer contents remain in them.
        const std::size_t length = (off + 7) & ~std::size_t(7);
        std::memset(rec + off, 0, length - off);

        put32(rec + 0, static_cast<std::uint32_t>(length));
        put32(rec + 4, retCommon);
        put32(rec + 8, 0);
        put32(rec + 12, retDir);
        put32(rec + 16, retFile);
        put32(rec + 20, 0);

        used += length;
        ++count;
        // The entry is used up only now that its record is complete.
        s.pos += d->d_reclen;
    }
    return count;
}

}  // namespace brackwyn::platform::BulkDirectory
