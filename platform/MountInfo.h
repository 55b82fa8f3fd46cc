#pragma once

// The mount table of this process, from /proc/self/mountinfo. The parser is a
// pure function over the file's text so that any table can be checked.

#include <cstdint>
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

// Whether a file system type stores its data on a local block device.
bool isLocalBlockFileSystem(std::string_view fileSystem);

// Whether the file system holding the entry itself (a final link's own, not
// its target's) is mounted read-only; nothing when the entry cannot be
// reached.
std::optional<bool> isOnReadOnlyMount(const std::string& path);

}  // namespace brackwyn::platform::MountInfo
