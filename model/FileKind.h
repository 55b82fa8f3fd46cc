#pragma once

// The six coarse kinds of files that the overview bar, the kind toggles, the
// Collector, the inspector and the assistant share, each with a title and a
// colour.

#include "model/ItemKind.h"
#include "model/Rgba.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brackwyn {

enum class FileKind : std::uint8_t { image, video, dev, doc, archive, other };

inline constexpr std::array<FileKind, 6> allFileKinds{
    FileKind::image, FileKind::video, FileKind::dev, FileKind::doc, FileKind::archive, FileKind::other};

// Raw values are the case names; building from text is an exact match.
std::string_view rawValue(FileKind kind);
std::optional<FileKind> fileKindFromRaw(std::string_view raw);

// "Image", "Video", "Dev", "Doc", "Archive", "Other".
std::string_view title(FileKind kind);
Rgba color(FileKind kind);

// The kind of a file name by its extension (the platform's extension rule:
// none for ".hidden" or "notes."), compared lower-cased, from the one table
// of ItemKind; nothing when no kind claims the extension (audio included:
// the storage card has no kind for it).
std::optional<FileKind> classifyFileKind(std::string_view name);

// The word every view names a file's kind by, from the same table and the
// same extension rule: its kind's title, "Audio" for sound, nothing when the
// table has no kind for the extension.
std::optional<std::string_view> kindTitleForName(std::string_view name);

// Whether files of this kind are a person's own content (photos, films,
// music, documents): such a file is never called safe to remove, whatever
// folder it lies in.
bool isPersonalContentKind(ItemKind code);

// The kind of a scan tree's item-kind byte; codes above 5 are `other`.
FileKind fileKindFromItemKind(ItemKind code);

}  // namespace brackwyn
