#pragma once

// Three facts of one item for callers that need less than its full details
// (services/ItemDetailsReader.h): when it was created, its permission text
// and its owner. The item itself is read, never a link's target.

#include "model/Date.h"

#include <QFuture>

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace brackwyn {

struct FileAttributes {
    // The birth time as the file system records it, unchecked.
    std::optional<Date> created;
    // "-rw-r--r--", as the item details show it.
    std::optional<std::string> permissions;
    // "user:group", the user alone when the group has no name, nothing
    // when the user has none.
    std::optional<std::string> owner;
    friend bool operator==(const FileAttributes&, const FileAttributes&) = default;
};

namespace FileAttributesReader {

// Reads on the shared background pool; nothing when the item cannot be read.
QFuture<std::optional<FileAttributes>> read(std::string path);

// The record of one status read: its mode, owner, group and birth time.
FileAttributes fromStatus(std::uint32_t mode, uid_t owner, gid_t group, std::optional<Date> created);

}  // namespace FileAttributesReader

}  // namespace brackwyn
