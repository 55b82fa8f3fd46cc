/*
 * Maps file kinds to their stored text, title and colour, and derives a kind from a file name or
 * an item-kind code. Both name lookups take the same path: the lower-cased extension goes to
 * ItemKind::fromExtension, and the resulting code is narrowed by fileKindFromItemKind. They differ
 * in how they treat audio, which FileKind has no case for. The functions keep no state.
 */
#include "model/FileKind.h"

#include "model/LowercaseText.h"

#include <string>

namespace brackwyn {

std::string_view rawValue(FileKind kind)
{
    switch (kind) {
    case FileKind::image: return "image";
    case FileKind::video: return "video";
    case FileKind::dev: return "dev";
    case FileKind::doc: return "doc";
    case FileKind::archive: return "archive";
    case FileKind::other: return "other";
    }
    return "other";
}

std::optional<FileKind> fileKindFromRaw(std::string_view raw)
{
    // Searching through rawValue keeps both directions on one set of names; a kind absent from
    // allFileKinds could not be read back.
    for (const FileKind kind : allFileKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

std::string_view title(FileKind kind)
{
    switch (kind) {
    case FileKind::image: return "Image";
    case FileKind::video: return "Video";
    case FileKind::dev: return "Dev";
    case FileKind::doc: return "Doc";
    case FileKind::archive: return "Archive";
    case FileKind::other: return "Other";
    }
    return "Other";
}

Rgba color(FileKind kind)
{
    switch (kind) {
    case FileKind::image: return {0.761, 0.478, 0.149, 1};
    case FileKind::video: return {0.302, 0.478, 0.941, 1};
    case FileKind::dev: return {0.243, 0.62, 0.306, 1};
    case FileKind::doc: return {0.549, 0.4, 0.941, 1};
    case FileKind::archive: return {0.851, 0.282, 0.247, 1};
    case FileKind::other: return {0.52, 0.53, 0.56, 1};
    }
    // Reached only by a value outside the enumerators, which gets the same colour as `other`.
    return {0.52, 0.53, 0.56, 1};
}

std::optional<FileKind> classifyFileKind(std::string_view name)
{
    const std::string extension = lowercasedPathExtension(name);
    if (extension.empty()) return std::nullopt;
    const ItemKind code = ItemKind::fromExtension(extension);
    // Tested before the conversion, because fileKindFromItemKind has no audio result to return and
    // would pass `other` on as a real kind.
    if (code == ItemKind::other || code == ItemKind::audio) return std::nullopt;
    return fileKindFromItemKind(code);
}

std::optional<std::string_view> kindTitleForName(std::string_view name)
{
    const std::string extension = lowercasedPathExtension(name);
    if (extension.empty()) return std::nullopt;
    const ItemKind code = ItemKind::fromExtension(extension);
    // Audio has to be answered from the item code, since it has no FileKind whose title could be
    // used.
    if (code == ItemKind::audio) return "Audio";
    if (code == ItemKind::other) return std::nullopt;
    return title(fileKindFromItemKind(code));
}

bool isPersonalContentKind(ItemKind code)
{
    // Takes the item code rather than a FileKind so that audio can still be told apart.
    return code == ItemKind::image || code == ItemKind::video || code == ItemKind::doc || code == ItemKind::audio;
}

FileKind fileKindFromItemKind(ItemKind code)
{
    // The numbers are ItemKind raw values and must stay in step with that table; 0 and anything
    // above 5 fall to `other`.
    switch (code.rawValue) {
    case 1: return FileKind::image;
    case 2: return FileKind::video;
    case 3: return FileKind::dev;
    case 4: return FileKind::doc;
    case 5: return FileKind::archive;
    default: return FileKind::other;
    }
}

}  // namespace brackwyn
