#include "model/FileKind.h"

#include "model/LowercaseText.h"

#include <string>

namespace brackwyn {

namespace {

struct Entry {
    std::string_view extension;
    FileKind kind;
};

// The five sets in the order they are tested (video, image, doc, archive,
// dev); the first entry holding the extension gives the kind. The same
// extensions with the same kinds as the scan tree's item kinds.
constexpr std::array<Entry, 48> kEntries{{
    {"mp4", FileKind::video}, {"mov", FileKind::video}, {"m4v", FileKind::video}, {"avi", FileKind::video},
    {"mkv", FileKind::video}, {"fcpbundle", FileKind::video}, {"webm", FileKind::video},
    {"png", FileKind::image}, {"jpg", FileKind::image}, {"jpeg", FileKind::image}, {"heic", FileKind::image},
    {"gif", FileKind::image}, {"tiff", FileKind::image}, {"psd", FileKind::image}, {"raw", FileKind::image},
    {"webp", FileKind::image},
    {"pdf", FileKind::doc}, {"doc", FileKind::doc}, {"docx", FileKind::doc}, {"pages", FileKind::doc},
    {"txt", FileKind::doc}, {"md", FileKind::doc}, {"key", FileKind::doc}, {"numbers", FileKind::doc},
    {"xlsx", FileKind::doc}, {"rtf", FileKind::doc},
    {"dmg", FileKind::archive}, {"zip", FileKind::archive}, {"pkg", FileKind::archive}, {"tar", FileKind::archive},
    {"gz", FileKind::archive}, {"xz", FileKind::archive}, {"7z", FileKind::archive}, {"rar", FileKind::archive},
    {"bin", FileKind::archive}, {"img", FileKind::archive}, {"qcow2", FileKind::archive}, {"iso", FileKind::archive},
    {"swift", FileKind::dev}, {"js", FileKind::dev}, {"ts", FileKind::dev}, {"o", FileKind::dev},
    {"a", FileKind::dev}, {"jar", FileKind::dev}, {"class", FileKind::dev}, {"py", FileKind::dev},
    {"gguf", FileKind::dev}, {"safetensors", FileKind::dev},
}};

}  // namespace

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
    return {0.52, 0.53, 0.56, 1};
}

std::optional<FileKind> classifyFileKind(std::string_view name)
{
    const std::string extension = lowercasedPathExtension(name);
    if (extension.empty()) return std::nullopt;
    for (const Entry& entry : kEntries)
        if (entry.extension == extension) return entry.kind;
    return std::nullopt;
}

FileKind fileKindFromItemKind(ItemKind code)
{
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
