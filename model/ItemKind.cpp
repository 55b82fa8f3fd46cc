#include "model/ItemKind.h"

#include "model/LowercaseText.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

namespace brackwyn {

namespace {

using Entry = ItemKind::Entry;

constexpr std::uint8_t image = 1, video = 2, dev = 3, doc = 4, archive = 5, audio = 6;
// Marks an archive that installs software or holds a disk image.
constexpr bool installer = true;

// No extension appears twice (a test checks). Besides the classic sets:
// the camera RAW formats are photos; the office formats of this system are
// documents; its installers, packages and disk images are archives; the
// source and markup files the assistant calls code are developer files.
constexpr Entry kEntries[] = {
    {"mp4", video}, {"mov", video}, {"m4v", video}, {"avi", video}, {"mkv", video}, {"fcpbundle", video},
    {"webm", video}, {"mpg", video}, {"mpeg", video}, {"wmv", video}, {"ogv", video}, {"3gp", video},

    {"png", image}, {"jpg", image}, {"jpeg", image}, {"heic", image}, {"heif", image}, {"gif", image},
    {"tiff", image}, {"tif", image}, {"bmp", image}, {"svg", image}, {"psd", image}, {"raw", image},
    {"webp", image},
    // Camera RAW.
    {"arw", image}, {"srf", image}, {"sr2", image}, {"cr2", image}, {"cr3", image}, {"crw", image},
    {"nef", image}, {"nrw", image}, {"dng", image}, {"raf", image}, {"orf", image}, {"rw2", image},
    {"rwl", image}, {"pef", image}, {"srw", image}, {"x3f", image}, {"3fr", image}, {"fff", image},
    {"iiq", image}, {"erf", image}, {"kdc", image}, {"dcr", image}, {"mrw", image}, {"mef", image},
    {"mos", image},

    {"pdf", doc}, {"doc", doc}, {"docx", doc}, {"pages", doc}, {"txt", doc}, {"md", doc}, {"key", doc},
    {"numbers", doc}, {"xlsx", doc}, {"xls", doc}, {"rtf", doc}, {"csv", doc}, {"ppt", doc}, {"pptx", doc},
    {"epub", doc}, {"odt", doc}, {"ods", doc}, {"odp", doc},

    {"dmg", archive, installer}, {"zip", archive}, {"pkg", archive, installer}, {"tar", archive}, {"gz", archive},
    {"tgz", archive}, {"bz2", archive}, {"xz", archive}, {"zst", archive}, {"7z", archive}, {"rar", archive},
    {"bin", archive}, {"img", archive, installer}, {"qcow2", archive}, {"vmdk", archive}, {"vdi", archive},
    {"iso", archive, installer}, {"deb", archive, installer}, {"rpm", archive, installer},
    {"appimage", archive, installer}, {"snap", archive, installer}, {"flatpak", archive, installer},

    {"swift", dev}, {"js", dev}, {"jsx", dev}, {"ts", dev}, {"tsx", dev}, {"o", dev}, {"a", dev},
    {"jar", dev}, {"class", dev}, {"java", dev}, {"kt", dev}, {"py", dev}, {"go", dev}, {"rs", dev},
    {"rb", dev}, {"php", dev}, {"c", dev}, {"h", dev}, {"cpp", dev}, {"m", dev}, {"sh", dev},
    {"json", dev}, {"yaml", dev}, {"yml", dev}, {"xml", dev}, {"html", dev}, {"css", dev}, {"gguf", dev},
    {"safetensors", dev},

    {"mp3", audio}, {"m4a", audio}, {"aac", audio}, {"wav", audio}, {"flac", audio}, {"ogg", audio},
    {"aiff", audio}, {"opus", audio},
};

constexpr bool isLong(const Entry& entry) { return entry.extension.size() > 8; }

constexpr std::size_t kLongCount = [] {
    std::size_t n = 0;
    for (const Entry& entry : kEntries)
        if (isLong(entry)) ++n;
    return n;
}();

// Extensions longer than 8 bytes cannot be packed; they are few and rare.
constexpr std::array<Entry, kLongCount> kLongEntries = [] {
    std::array<Entry, kLongCount> out{};
    std::size_t n = 0;
    for (const Entry& entry : kEntries)
        if (isLong(entry)) out[n++] = entry;
    return out;
}();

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

// Open addressing over a power-of-two table at most half full, built at
// compile time, so the first use from several scan workers at once needs no
// initialisation.
constexpr size_t kSlots = 256;
static_assert(std::size(kEntries) <= kSlots / 2);

constexpr size_t slotOf(std::uint64_t key)
{
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> 56);
}

struct ShortTable {
    std::array<std::uint64_t, kSlots> keys{};  // 0 marks an empty slot: no key is 0
    std::array<std::uint8_t, kSlots> codes{};
};

constexpr ShortTable buildShortTable()
{
    ShortTable table;
    for (const Entry& entry : kEntries) {
        if (isLong(entry)) continue;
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
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    if (const auto key = pack(extension)) {
        if (const auto code = lookupShort(*key)) return ItemKind(*code);
        // The common miss: a short ASCII extension of no kind.
        if ((*key & highBits) == 0) return ItemKind::other;
    }
    const auto isAscii = [](std::string_view text) {
        return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (!isAscii(extension)) {
        // A letter outside ASCII may lower to one inside it (the Kelvin sign
        // to "k"); such names are rare, so only they pay for the lowering.
        const std::string lowered = lowercasedText(extension);
        if (isAscii(lowered)) return fromExtension(lowered);
    }
    if (characterCount(extension) < 9) return ItemKind::other;
    const std::string lowered = lowercasedText(extension);
    for (const Entry& entry : kLongEntries)
        if (entry.extension == lowered) return ItemKind(entry.code);
    return ItemKind::other;
}

std::span<const ItemKind::Entry> ItemKind::table()
{
    return kEntries;
}

const std::vector<std::string_view>& ItemKind::installerAndImageExtensions()
{
    static const std::vector<std::string_view> extensions = [] {
        std::vector<std::string_view> out;
        for (const Entry& entry : kEntries)
            if (entry.isInstallerOrImage) out.push_back(entry.extension);
        return out;
    }();
    return extensions;
}

ItemKind ItemKind::fromName(std::string_view name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return ItemKind::other;
    return fromExtension(name.substr(dot + 1));
}

}  // namespace brackwyn
