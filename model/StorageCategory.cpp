/*
 * Fixed tables that turn a storage category into its stored text, title, symbol and colour, and a
 * file kind into its category. Each switch names every enumerator and has no default, and the
 * return after it answers for a value outside the enum with the same result as "other". Nothing
 * here keeps state, so the calls can come in any order.
 */
#include "model/StorageCategory.h"

namespace brackwyn {

std::string_view rawValue(StorageCategory category)
{
    switch (category) {
    case StorageCategory::developer: return "developer";
    case StorageCategory::system: return "system";
    case StorageCategory::media: return "media";
    case StorageCategory::apps: return "apps";
    case StorageCategory::documents: return "documents";
    case StorageCategory::other: return "other";
    }
    return "other";
}

std::optional<StorageCategory> storageCategoryFromRaw(std::string_view raw)
{
    // Searches through rawValue() so that the text of a category is written in one place for both
    // directions. The match is exact: "media" gives media, while "Media" or an empty text gives
    // nullopt.
    for (const StorageCategory category : allStorageCategories)
        if (rawValue(category) == raw) return category;
    return std::nullopt;
}

std::string_view title(StorageCategory category)
{
    switch (category) {
    case StorageCategory::developer: return "Developer / Code";
    case StorageCategory::system: return "System & OS";
    case StorageCategory::media: return "Media / Video";
    case StorageCategory::apps: return "Applications";
    case StorageCategory::documents: return "Documents";
    case StorageCategory::other: return "Other";
    }
    return "Other";
}

std::string_view systemImage(StorageCategory category)
{
    switch (category) {
    case StorageCategory::developer: return "hammer";
    case StorageCategory::system: return "gearshape.2";
    case StorageCategory::media: return "film";
    case StorageCategory::apps: return "app.badge";
    case StorageCategory::documents: return "doc.text";
    case StorageCategory::other: return "archivebox";
    }
    return "archivebox";
}

NamedColor namedColor(StorageCategory category)
{
    switch (category) {
    case StorageCategory::developer: return NamedColor::indigo;
    case StorageCategory::system: return NamedColor::gray;
    case StorageCategory::media: return NamedColor::orange;
    case StorageCategory::apps: return NamedColor::teal;
    case StorageCategory::documents: return NamedColor::yellow;
    case StorageCategory::other: return NamedColor::purple;
    }
    return NamedColor::purple;
}

Rgba color(StorageCategory category)
{
    // Goes through namedColor(), so a category's components always follow its named colour.
    return rgba(namedColor(category));
}

StorageCategory storageCategoryFor(FileKind kind)
{
    // No file kind leads to system or apps, so an item of either category must have got it by some
    // other rule than this one.
    switch (kind) {
    case FileKind::image:
    case FileKind::video: return StorageCategory::media;
    case FileKind::dev: return StorageCategory::developer;
    case FileKind::doc: return StorageCategory::documents;
    case FileKind::archive:
    case FileKind::other: return StorageCategory::other;
    }
    return StorageCategory::other;
}

}  // namespace brackwyn
