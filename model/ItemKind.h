#pragma once

// The one table of file kinds by extension, and the one-byte kind a scan tree
// keeps for every file, worked out from the name's extension when a folder
// listing is appended. Every view that names a file's kind (the storage card,
// the list, the inspector, Quick Look, search and the assistant) reads it from
// here, so an item has one kind wherever it is shown.
//
// The lookup is on the scan's hot path: extensions of up to eight bytes are
// packed into an integer and found in a fixed table, without building a
// string.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace brackwyn {

struct ItemKind {
    std::uint8_t rawValue = 0;

    constexpr ItemKind() = default;
    // Every byte is accepted; codes above 6 read as `other`.
    constexpr explicit ItemKind(std::uint8_t raw) : rawValue(raw) {}

    static const ItemKind other;    // 0
    static const ItemKind image;    // 1
    static const ItemKind video;    // 2
    static const ItemKind dev;      // 3
    static const ItemKind doc;      // 4
    static const ItemKind archive;  // 5
    // Music and other sound: a kind of search and of the item's name, but
    // not one of the storage card's file kinds (it counts as other there).
    static const ItemKind audio;    // 6

    struct Entry {
        std::string_view extension;  // lower case, without the dot
        std::uint8_t code;
        // An installer, software package or disk image (.deb, .AppImage,
        // .iso, .dmg): an archive by kind, which the highlights call an
        // installer or image.
        bool isInstallerOrImage = false;
    };
    // The table itself, every extension once.
    static std::span<const Entry> table();
    // The table's installers, packages and disk images, in table order.
    static const std::vector<std::string_view>& installerAndImageExtensions();

    // The extension's bytes, ASCII capitals lowered, little-endian and
    // zero-padded; nothing for an empty extension or one over 8 bytes.
    static std::optional<std::uint64_t> packedKey(std::string_view extension);
    // The kind of an extension (without its dot), in any letter case (also
    // the letters outside ASCII whose lower case is an ASCII letter, such
    // as the Kelvin sign).
    static ItemKind fromExtension(std::string_view extension);
    // The kind of a file name by the text after its last "." (a name that
    // starts with "." and has no other dot is looked up with the rest; a name
    // ending in "." or without a dot is `other`).
    static ItemKind fromName(std::string_view name);

    friend constexpr bool operator==(ItemKind, ItemKind) = default;
};

inline constexpr ItemKind ItemKind::other{0};
inline constexpr ItemKind ItemKind::image{1};
inline constexpr ItemKind ItemKind::video{2};
inline constexpr ItemKind ItemKind::dev{3};
inline constexpr ItemKind ItemKind::doc{4};
inline constexpr ItemKind ItemKind::archive{5};
inline constexpr ItemKind ItemKind::audio{6};

// Stored once per file in the scan tree's kind column.
static_assert(sizeof(ItemKind) == 1);

}  // namespace brackwyn

template <>
struct std::hash<brackwyn::ItemKind> {
    std::size_t operator()(brackwyn::ItemKind kind) const noexcept { return kind.rawValue; }
};
