#pragma once

// Which object a path named when a person chose it: the entry's device and
// inode and what kind of entry it was, a final link not followed (the link
// itself is the item). A name is only a name: between the moment a person
// stages an item and the moment it is removed, another file, folder or link
// may take it. So the identity is taken when the item is staged, travels
// with it through the confirmation, and every road that removes or moves
// the item refuses an object that is not this one.
//
// `absent` says that nothing could be examined at the path when the
// identity was taken: whatever appears there later is not what the person
// saw either.

#include <cstdint>
#include <string_view>

namespace brackwyn {

struct ItemIdentity {
    enum class Kind : std::uint8_t { absent, file, folder, link, other };

    std::uint64_t device = 0;  // makedev(major, minor)
    std::uint64_t inode = 0;
    Kind kind = Kind::absent;

    // The identity of an entry from its statx values (`mode` gives the kind).
    static ItemIdentity fromStatus(std::uint64_t device, std::uint64_t inode, std::uint32_t mode);
    // What the absolute `path` names now, its last component not followed;
    // `absent` when nothing can be examined there.
    static ItemIdentity examine(std::string_view path);

    bool exists() const { return kind != Kind::absent; }

    friend bool operator==(const ItemIdentity&, const ItemIdentity&) = default;
};

}  // namespace brackwyn
