/*
 * Maps each search kind to its fixed data: raw name, titles, icon, colour, query words and storage
 * category. No state is kept between calls, so a result depends on the argument alone. Two steps
 * lead from a file to a category: searchKindForFile() turns the numeric kind code into a search
 * kind, and storageCategoryFor() folds that into a coarser category. A file with code 5, for
 * instance, becomes an archive and then lands in the other category.
 */
#include "model/SearchKind.h"

namespace brackwyn {

namespace {

// No word stands in two of these lists, so a word names at most one kind; a new word should keep
// to that. The sizes are written out: a list longer than its size does not compile, and a shorter
// one ends in empty views that keywords() would hand out as words.
constexpr std::array<std::string_view, 6> kFolderWords{"folder", "folders", "dir", "dirs", "directory", "directories"};
constexpr std::array<std::string_view, 4> kDocumentWords{"doc", "docs", "document", "documents"};
constexpr std::array<std::string_view, 7> kImageWords{"image",   "images",   "photo", "photos",
                                                      "picture", "pictures", "pics"};
constexpr std::array<std::string_view, 6> kVideoWords{"video", "videos", "movie", "movies", "clips", "recordings"};
constexpr std::array<std::string_view, 6> kAudioWords{"audio", "music", "song", "songs", "podcast", "podcasts"};
constexpr std::array<std::string_view, 3> kArchiveWords{"archive", "archives", "compressed"};
constexpr std::array<std::string_view, 4> kCodeWords{"code", "source", "developer", "dev"};
constexpr std::array<std::string_view, 4> kApplicationWords{"app", "apps", "application", "applications"};

}  // namespace

std::string_view rawValue(SearchKind kind)
{
    switch (kind) {
    case SearchKind::folder: return "folder";
    case SearchKind::document: return "document";
    case SearchKind::image: return "image";
    case SearchKind::video: return "video";
    case SearchKind::audio: return "audio";
    case SearchKind::archive: return "archive";
    case SearchKind::code: return "code";
    case SearchKind::application: return "application";
    case SearchKind::other: return "other";
    }
    // Without a default label, a compiler that checks enum switches can report a kind left out
    // above; this line serves only a value outside the enumerators.
    return "other";
}

std::optional<SearchKind> searchKindFromRaw(std::string_view raw)
{
    // Comparing against rawValue() keeps both directions in step without a second table. "Folder"
    // finds nothing because of its capital, while "other" finds SearchKind::other rather than
    // nullopt.
    for (const SearchKind kind : allSearchKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

std::string_view title(SearchKind kind)
{
    switch (kind) {
    case SearchKind::folder: return "Folder";
    case SearchKind::document: return "Document";
    case SearchKind::image: return "Image";
    case SearchKind::video: return "Video";
    case SearchKind::audio: return "Audio";
    case SearchKind::archive: return "Archive";
    case SearchKind::code: return "Developer";
    case SearchKind::application: return "App";
    case SearchKind::other: return "Other";
    }
    return "Other";
}

std::string_view pluralTitle(SearchKind kind)
{
    switch (kind) {
    case SearchKind::folder: return "Folders";
    case SearchKind::document: return "Documents";
    case SearchKind::image: return "Images";
    case SearchKind::video: return "Videos";
    case SearchKind::audio: return "Audio";
    case SearchKind::archive: return "Archives";
    case SearchKind::code: return "Code";
    case SearchKind::application: return "Apps";
    case SearchKind::other: return "Other";
    }
    return "Other";
}

std::string_view systemImage(SearchKind kind)
{
    switch (kind) {
    case SearchKind::folder: return "folder.fill";
    case SearchKind::document: return "doc.text.fill";
    case SearchKind::image: return "photo.fill";
    case SearchKind::video: return "film.fill";
    case SearchKind::audio: return "waveform";
    case SearchKind::archive: return "archivebox.fill";
    case SearchKind::code: return "chevron.left.forwardslash.chevron.right";
    case SearchKind::application: return "app.fill";
    case SearchKind::other: return "doc.fill";
    }
    return "doc.fill";
}

Rgba color(SearchKind kind)
{
    switch (kind) {
    case SearchKind::folder: return {0.42, 0.64, 0.98, 1};  // the theme's shared folder blue
    case SearchKind::document: return {0.549, 0.4, 0.941, 1};
    case SearchKind::image: return {0.761, 0.478, 0.149, 1};
    case SearchKind::video: return {0.302, 0.478, 0.941, 1};
    case SearchKind::audio: return {0.9, 0.38, 0.56, 1};
    case SearchKind::archive: return {0.851, 0.282, 0.247, 1};
    case SearchKind::code: return {0.243, 0.62, 0.306, 1};
    case SearchKind::application: return {0.2, 0.66, 0.7, 1};
    case SearchKind::other: return {0.52, 0.53, 0.56, 1};
    }
    return {0.52, 0.53, 0.56, 1};
}

// The spans point into the constexpr arrays above, which live as long as the program, so a caller
// may keep them.
std::span<const std::string_view> keywords(SearchKind kind)
{
    switch (kind) {
    case SearchKind::folder: return kFolderWords;
    case SearchKind::document: return kDocumentWords;
    case SearchKind::image: return kImageWords;
    case SearchKind::video: return kVideoWords;
    case SearchKind::audio: return kAudioWords;
    case SearchKind::archive: return kArchiveWords;
    case SearchKind::code: return kCodeWords;
    case SearchKind::application: return kApplicationWords;
    // An empty span, so a loop over the words simply runs zero times.
    case SearchKind::other: return {};
    }
    return {};
}

SearchKind searchKindForFile(ItemKind code)
{
    switch (code.rawValue) {
    case 1: return SearchKind::image;
    case 2: return SearchKind::video;
    case 3: return SearchKind::code;
    case 4: return SearchKind::document;
    case 5: return SearchKind::archive;
    case 6: return SearchKind::audio;
    // Code 0 or 7, for example, ends here. Folder and application never come out of this function,
    // so a caller has to choose those kinds by other means.
    default: return SearchKind::other;
    }
}

StorageCategory storageCategoryFor(SearchKind kind)
{
    switch (kind) {
    case SearchKind::document: return StorageCategory::documents;
    // Three kinds collapse into one category, so the search kind cannot be recovered from the
    // result.
    case SearchKind::image:
    case SearchKind::video:
    case SearchKind::audio: return StorageCategory::media;
    case SearchKind::code: return StorageCategory::developer;
    case SearchKind::application: return StorageCategory::apps;
    case SearchKind::folder:
    case SearchKind::archive:
    case SearchKind::other: return StorageCategory::other;
    }
    return StorageCategory::other;
}

}  // namespace brackwyn
