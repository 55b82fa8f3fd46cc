#pragma once

// Looks up the picture of a file in the desktop's shared thumbnail cache
// ($XDG_CACHE_HOME/thumbnails, the freedesktop Thumbnail Managing
// Standard): normal (128 pixels), large (256) and x-large (512) folders of
// PNG files named by the MD5 of the file's URI, each carrying the URI and
// the file's modification time it was made from. A thumbnail counts only
// when both match the file as it is now; a stale one is ignored. Nothing
// here writes the cache or runs a thumbnailer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brackwyn::platform::ThumbnailCache {

enum class Size { normal, large, xLarge };

// The folder name ("normal", "large", "x-large") and its side in pixels.
std::string_view folderName(Size size);
int pixels(Size size);
// The smallest size that covers `side` pixels (the largest when none does).
Size sizeFor(double side);

// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache.
std::string cacheHome();

// The cache file a thumbnail of `absolutePath` would have at `size`.
std::string thumbnailPath(std::string_view cacheHome, Size size, std::string_view absolutePath);

// The "Thumb::URI" and "Thumb::MTime" texts of a PNG file, read from its
// tEXt chunks before the image data; nothing when it is no PNG.
struct Stamp {
    std::optional<std::string> uri;
    std::optional<std::string> mtime;
};
std::optional<Stamp> readStamp(const std::string& pngPath);

// A cached thumbnail of `absolutePath` made from the file as it is now (its
// modification time in whole seconds), at `size` or a larger one; nothing
// when there is none.
std::optional<std::string> validThumbnail(std::string_view cacheHome, Size size, std::string_view absolutePath,
                                          std::int64_t modifiedSeconds);

}  // namespace brackwyn::platform::ThumbnailCache
