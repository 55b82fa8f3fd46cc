#pragma once

// The mount table of this process, from /proc/self/mountinfo. The parser is a
// pure function over the file's text so that any table can be checked.

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::platform::MountInfo {

struct Mount {
    std::int64_t mountID = 0;
    std::int64_t parentID = 0;
    std::uint64_t device = 0;      // makedev(major, minor)
    std::string root;              // the mounted file system's folder shown here
    std::string mountPoint;        // raw bytes, escapes decoded
    std::string fileSystem;        // "ext4", "tmpfs", ...
    std::string source;            // "/dev/sda2", "tmpfs", ...
    friend bool operator==(const Mount&, const Mount&) = default;
};

// One Mount per well-formed line, in file order; malformed lines are
// skipped. Octal escapes ("\040" for a blank) are decoded.
std::vector<Mount> parse(std::string_view text);

// The mounts of this process; empty when the table cannot be read.
std::vector<Mount> current();

// The same, shared: read again only when the table changed since it was
// last read (the kernel marks the open table for poll at every mount and
// unmount), so that work over many paths pays one poll a path. Safe on any
// thread.
std::shared_ptr<const std::vector<Mount>> shared();

// Whether a file system type stores its data on a local block device.
bool isLocalBlockFileSystem(std::string_view fileSystem);

// The mount that holds an entry whose status was read with statx (without
// following a final link): by the mount ID statx reports, else (a kernel
// without mount IDs) the deepest mount of its device that contains the
// path. Points into `mounts`; null when none matches.
const Mount* mountHolding(const std::vector<Mount>& mounts, const struct statx& status, std::string_view path);

// The mount of this process that holds `path` (a final link's own);
// nothing when the entry or the table cannot be read.
std::optional<Mount> mountHolding(const std::string& path);

// Whether the file system holding the entry itself (a final link's own, not
// its target's) is mounted read-only; nothing when the entry cannot be
// reached.
std::optional<bool> isOnReadOnlyMount(const std::string& path);

}  // namespace brackwyn::platform::MountInfo
