#include "platform/FileUri.h"
#include "platform/ThumbnailCache.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace brackwyn;
using namespace brackwyn::platform;
using namespace brackwyn::testing;

namespace {

std::string chunk(std::string_view type, std::string_view data)
{
    std::string out;
    const auto length = static_cast<std::uint32_t>(data.size());
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((length >> shift) & 0xff));
    out.append(type);
    out.append(data);
    out.append(4, '\0');  // the CRC is not checked
    return out;
}

// A PNG's chunks as the cache writes them: the stamp before the image data.
void writeThumbnail(const std::string& path, const std::string& uri, const std::string& mtime)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << std::string_view("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", std::string(13, '\0'))
        << chunk("tEXt", std::string("Thumb::URI") + '\0' + uri) << chunk("tEXt", std::string("Thumb::MTime") + '\0' + mtime)
        << chunk("IDAT", "x") << chunk("IEND", "");
}

TEST(ThumbnailCache, NamesAndSizes)
{
    // The standard's example: the MD5 of "file:///home/jens/photos/me.png".
    EXPECT_EQ(ThumbnailCache::thumbnailPath("/c", ThumbnailCache::Size::normal, "/home/jens/photos/me.png"),
              "/c/thumbnails/normal/c6ee772d9e49320e97ec29a7eb5b1697.png");
    EXPECT_EQ(ThumbnailCache::sizeFor(128), ThumbnailCache::Size::normal);
    EXPECT_EQ(ThumbnailCache::sizeFor(256), ThumbnailCache::Size::large);
    EXPECT_EQ(ThumbnailCache::sizeFor(257), ThumbnailCache::Size::xLarge);
    EXPECT_EQ(ThumbnailCache::folderName(ThumbnailCache::Size::xLarge), "x-large");
}

TEST(ThumbnailCache, OnlyAThumbnailOfTheFileAsItIsNowCounts)
{
    TempDir dir;
    const std::string cache = dir.mkdir("cache");
    const std::string file = dir.write("photo one.jpg", "jpeg");
    const std::string uri = FileUri::fromPath(file);
    using ThumbnailCache::Size;

    EXPECT_FALSE(ThumbnailCache::validThumbnail(cache, Size::large, file, 1000));
    const std::string large = ThumbnailCache::thumbnailPath(cache, Size::large, file);
    writeThumbnail(large, uri, "1000");
    EXPECT_EQ(ThumbnailCache::validThumbnail(cache, Size::large, file, 1000), large);
    // A larger size serves a smaller request; a smaller one does not serve a larger.
    EXPECT_EQ(ThumbnailCache::validThumbnail(cache, Size::normal, file, 1000), large);
    EXPECT_FALSE(ThumbnailCache::validThumbnail(cache, Size::xLarge, file, 1000));
    // A stale modification time, or another file's URI, is ignored.
    EXPECT_FALSE(ThumbnailCache::validThumbnail(cache, Size::large, file, 1001));
    writeThumbnail(large, uri + "x", "1000");
    EXPECT_FALSE(ThumbnailCache::validThumbnail(cache, Size::large, file, 1000));
    // Not a PNG at all.
    std::ofstream(large, std::ios::binary) << "GIF89a";
    EXPECT_FALSE(ThumbnailCache::readStamp(large));
}

}  // namespace
