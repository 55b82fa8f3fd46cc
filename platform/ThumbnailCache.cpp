/*
 * Looks up an existing thumbnail for a file and checks that it still belongs to the file's present
 * state. validThumbnail walks the sizes, thumbnailPath derives each file name from an MD5 of the
 * file's URI, and readStamp takes the recorded URI and modification time from the PNG's text
 * chunks. Both must match before a path is returned. The image data is never decoded, and nothing
 * is written to the cache.
 */
#include "platform/ThumbnailCache.h"

#include "platform/FileUri.h"
#include "platform/SmallFile.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <array>
#include <cstdlib>

namespace brackwyn::platform::ThumbnailCache {

namespace {

// Thumbnails are small; anything larger is not one.
constexpr std::size_t maximumThumbnailBytes = 16 * 1024 * 1024;
constexpr std::string_view pngSignature{"\x89PNG\r\n\x1a\n", 8};

// The caller must ensure that four bytes remain at `at`. The casts to unsigned char keep bytes
// above 0x7f from being sign-extended over the higher ones.
std::uint32_t bigEndian32(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

}  // namespace

std::string_view folderName(Size size)
{
    switch (size) {
    case Size::normal: return "normal";
    case Size::large: return "large";
    case Size::xLarge: break;
    }
    return "x-large";
}

int pixels(Size size)
{
    switch (size) {
    case Size::normal: return 128;
    case Size::large: return 256;
    case Size::xLarge: break;
    }
    return 512;
}

Size sizeFor(double side)
{
    // The limits are inclusive: 128 gives normal, 128.5 gives large, and anything above 256 gives
    // xLarge, even beyond 512.
    for (Size size : {Size::normal, Size::large})
        if (side <= pixels(size)) return size;
    return Size::xLarge;
}

std::string cacheHome()
{
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.cache";
}

std::string thumbnailPath(std::string_view cacheHome, Size size, std::string_view absolutePath)
{
    const std::string uri = FileUri::fromPath(absolutePath);
    // The hash covers the URI's exact bytes, so a character escaped differently would lead to
    // another file name.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray(uri.data(), static_cast<qsizetype>(uri.size())), QCryptographicHash::Md5)
            .toHex();
    std::string path(cacheHome);
    path += "/thumbnails/";
    path += folderName(size);
    path += '/';
    path += digest.toStdString();
    path += ".png";
    return path;
}

std::optional<Stamp> readStamp(const std::string& pngPath)
{
    const std::optional<std::string> bytes = SmallFile::read(pngPath, maximumThumbnailBytes);
    if (!bytes || !std::string_view(*bytes).starts_with(pngSignature)) return std::nullopt;
    Stamp stamp;
    std::size_t at = pngSignature.size();
    // Each chunk: length, type, data, CRC. The texts come before the image.
    while (at + 12 <= bytes->size()) {
        const std::uint32_t length = bigEndian32(*bytes, at);
        const std::string_view type(bytes->data() + at + 4, 4);
        // The loop condition guarantees 12 bytes for length, type and CRC, so the subtraction
        // cannot wrap. In a 100-byte file the chunk at 8 may hold at most 80 bytes of data; a
        // longer claim ends the scan and keeps what was found.
        if (length > bytes->size() - at - 12) break;
        const std::string_view data(bytes->data() + at + 8, length);
        if (type == "IDAT" || type == "IEND") break;
        // tEXt: key, NUL, text. iTXt (uncompressed only): key, NUL, flag 0,
        // method, language, NUL, translated key, NUL, text.
        std::optional<std::pair<std::string_view, std::string_view>> entry;
        if (const auto zero = data.find('\0'); zero != std::string_view::npos) {
            if (type == "tEXt") entry.emplace(data.substr(0, zero), data.substr(zero + 1));
            if (type == "iTXt" && zero + 2 < data.size() && data[zero + 1] == '\0') {
                // With the key "Thumb::URI" the NUL is at 10, the flag at 11, the method at 12,
                // and the language starts at 13. If language and translated key are empty, their
                // NULs are at 13 and 14 and the text starts at 15.
                const auto language = data.find('\0', zero + 3);
                const auto translated = language == std::string_view::npos ? language : data.find('\0', language + 1);
                if (translated != std::string_view::npos) entry.emplace(data.substr(0, zero), data.substr(translated + 1));
            }
        }
        // zTXt: key, NUL, method 0, a zlib stream (as Qt writes longer texts).
        std::string inflated;
        if (const auto zero = data.find('\0'); type == "zTXt" && zero != std::string_view::npos &&
                                                zero + 2 <= data.size() && data[zero + 1] == '\0') {
            // qUncompress takes the expected length first; stamps are short.
            QByteArray stream("\x00\x01\x00\x00", 4);
            stream.append(data.data() + zero + 2, static_cast<qsizetype>(data.size() - zero - 2));
            inflated = qUncompress(stream).toStdString();
            // The entry is only a view of `inflated`, which is declared outside this block so that
            // it lives until the text is copied below.
            entry.emplace(data.substr(0, zero), inflated);
        }
        if (entry && entry->first == "Thumb::URI") stamp.uri = std::string(entry->second);
        if (entry && entry->first == "Thumb::MTime") stamp.mtime = std::string(entry->second);
        // The length check above and the 16 MiB file limit keep this 32-bit sum from wrapping.
        at += 12 + length;
    }
    // A PNG without these texts still yields a stamp; it is the comparison in validThumbnail that
    // turns it down.
    return stamp;
}

std::optional<std::string> validThumbnail(std::string_view cacheHome, Size size, std::string_view absolutePath,
                                          std::int64_t modifiedSeconds)
{
    const std::string uri = FileUri::fromPath(absolutePath);
    const std::string mtime = std::to_string(modifiedSeconds);
    constexpr std::array<Size, 3> all{Size::normal, Size::large, Size::xLarge};
    for (Size candidate : all) {
        // Sizes are tried in ascending order, so the smallest sufficient match wins: a request for
        // large skips 128, then tries 256 and 512.
        if (pixels(candidate) < pixels(size)) continue;
        const std::string path = thumbnailPath(cacheHome, candidate, absolutePath);
        const std::optional<Stamp> stamp = readStamp(path);
        // The path depends only on the file's name, so the modification time is what reveals a
        // thumbnail made before the file changed.
        if (stamp && stamp->uri == uri && stamp->mtime == mtime) return path;
    }
    return std::nullopt;
}

}  // namespace brackwyn::platform::ThumbnailCache
