#include "model/ItemKind.h"

#include "model/LowercaseText.h"

#include <array>
#include <string>

namespace brackwyn {

namespace {

struct ExtensionCode {
    std::string_view extension;
    std::uint8_t code;
};

// In the order the table is filled; a later key would overwrite an earlier
// one, but no extension appears twice.
constexpr std::array<ExtensionCode, 46> kShortEntries{{
    {"mp4", 2}, {"mov", 2}, {"m4v", 2}, {"avi", 2}, {"mkv", 2}, {"webm", 2},
    {"png", 1}, {"jpg", 1}, {"jpeg", 1}, {"heic", 1}, {"gif", 1}, {"tiff", 1}, {"psd", 1}, {"raw", 1}, {"webp", 1},
    {"pdf", 4}, {"doc", 4}, {"docx", 4}, {"pages", 4}, {"txt", 4}, {"md", 4}, {"key", 4}, {"numbers", 4},
    {"xlsx", 4}, {"rtf", 4},
    {"swift", 3}, {"js", 3}, {"ts", 3}, {"o", 3}, {"a", 3}, {"jar", 3}, {"class", 3}, {"py", 3}, {"gguf", 3},
    {"dmg", 5}, {"zip", 5}, {"pkg", 5}, {"tar", 5}, {"gz", 5}, {"xz", 5}, {"7z", 5}, {"rar", 5}, {"bin", 5},
    {"img", 5}, {"qcow2", 5}, {"iso", 5},
}};

// Extensions longer than 8 bytes cannot be packed; they are few and rare.
constexpr std::array<ExtensionCode, 2> kLongEntries{{{"fcpbundle", 2}, {"safetensors", 3}}};

constexpr std::optional<std::uint64_t> pack(std::string_view extension)
{
    if (extension.empty() || extension.size() > 8) return std::nullopt;
    std::uint64_t key = 0;
    for (size_t i = 0; i < extension.size(); ++i) {
        auto b = static_cast<std::uint8_t>(extension[i]);
        if (b >= 65 && b <= 90) b |= 0x20;
        key |= static_cast<std::uint64_t>(b) << (8 * i);
    }
    return key;
}

// Open addressing over a power-of-two table, built at compile time, so the
// first use from several scan workers at once needs no initialisation.
constexpr size_t kSlots = 128;

constexpr size_t slotOf(std::uint64_t key)
{
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> 57);
}

struct ShortTable {
    std::array<std::uint64_t, kSlots> keys{};  // 0 marks an empty slot: no key is 0
    std::array<std::uint8_t, kSlots> codes{};
};

constexpr ShortTable buildShortTable()
{
    ShortTable table;
    for (const ExtensionCode& entry : kShortEntries) {
        const std::uint64_t key = *pack(entry.extension);
        size_t slot = slotOf(key);
        while (table.keys[slot] != 0 && table.keys[slot] != key) slot = (slot + 1) % kSlots;
        table.keys[slot] = key;
        table.codes[slot] = entry.code;
    }
    return table;
}

constexpr ShortTable kShortTable = buildShortTable();

std::optional<std::uint8_t> lookupShort(std::uint64_t key)
{
    size_t slot = slotOf(key);
    while (kShortTable.keys[slot] != 0) {
        if (kShortTable.keys[slot] == key) return kShortTable.codes[slot];
        slot = (slot + 1) % kSlots;
    }
    return std::nullopt;
}

// Characters (code points) of UTF-8 text: bytes that do not continue one.
size_t characterCount(std::string_view text)
{
    size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

std::optional<std::uint64_t> ItemKind::packedKey(std::string_view extension)
{
    return pack(extension);
}

ItemKind ItemKind::fromExtension(std::string_view extension)
{
    if (const auto key = pack(extension)) {
        if (const auto code = lookupShort(*key)) return ItemKind(*code);
    }
    if (characterCount(extension) < 9) return ItemKind::other;
    const std::string lowered = lowercasedText(extension);
    for (const ExtensionCode& entry : kLongEntries)
        if (entry.extension == lowered) return ItemKind(entry.code);
    return ItemKind::other;
}

ItemKind ItemKind::fromName(std::string_view name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return ItemKind::other;
    return fromExtension(name.substr(dot + 1));
}

}  // namespace brackwyn
