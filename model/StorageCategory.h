#pragma once

// The broad category every DiskNode carries, and the fixed rules by which
// file kinds map to it.

#include "model/FileKind.h"
#include "model/Rgba.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brackwyn {

enum class StorageCategory : std::uint8_t { developer, system, media, apps, documents, other };

inline constexpr std::array<StorageCategory, 6> allStorageCategories{
    StorageCategory::developer, StorageCategory::system, StorageCategory::media,
    StorageCategory::apps,      StorageCategory::documents, StorageCategory::other};

// Raw values are the case names; building from text is an exact match.
std::string_view rawValue(StorageCategory category);
std::optional<StorageCategory> storageCategoryFromRaw(std::string_view raw);

// "Developer / Code", "System & OS", "Media / Video", "Applications",
// "Documents", "Other".
std::string_view title(StorageCategory category);
// Symbol name, kept as a semantic id ("hammer", "gearshape.2", ...).
std::string_view systemImage(StorageCategory category);
// The desktop's named colour of the category, and its default components.
NamedColor namedColor(StorageCategory category);
Rgba color(StorageCategory category);

// The category of an item of the scan tree by its file kind: images and
// video are media, archives and unknown kinds are other.
StorageCategory storageCategoryFor(FileKind kind);

}  // namespace brackwyn
