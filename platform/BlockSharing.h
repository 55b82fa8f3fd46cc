#pragma once

// Whether a file system can share blocks between files (reflinked copies),
// so that deleting one file may free less than its size on disk. Read from
// the file-system type name the mount table gives; an unknown type (no
// name) counts as sharing, since then nothing promises the full size back.

#include <optional>
#include <string_view>

namespace brackwyn::platform::BlockSharing {

// btrfs, XFS, bcachefs and OCFS2, in any letter case, also inside a longer
// name ("fuse.btrfs"); true without a name.
bool canShareBlocks(std::optional<std::string_view> fileSystemTypeName);

}  // namespace brackwyn::platform::BlockSharing
