/*
 * Implements a search hit: its derived matching keys, its path and path-based id, and its
 * conversion to a map node. The constructor computes the lower-cased keys once, so matching needs
 * no further case conversion. path() and pathID() follow the same joining rule and have to be
 * changed together.
 */
#include "model/IndexedFile.h"

#include "model/Hasher.h"
#include "model/LowercaseText.h"

#include "platform/System.h"

namespace brackwyn {

// The keys are computed from the members name_ and directory_, because the parameters of those
// names have already been moved from. This relies on both members being declared before the keys.
IndexedFile::IndexedFile(std::int64_t id, std::string name, std::string directory, std::int64_t size,
                         SearchKind kind, Date modified)
    : id_(id), name_(std::move(name)), directory_(std::move(directory)), size_(size), kind_(kind),
      modified_(modified), searchName_(lowercasedText(name_)), searchPath_(lowercasedText(directory_)),
      fileExtension_(kind == SearchKind::folder ? std::string() : lowercasedPathExtension(name_))
{
}

std::string IndexedFile::path() const
{
    std::string result;
    result.reserve(directory_.size() + 1 + name_.size());
    result.append(directory_);
    // An empty directory also gets the slash, so the name "a" gives "/a".
    if (result.empty() || result.back() != '/') result.push_back('/');
    result.append(name_);
    return result;
}

std::int64_t IndexedFile::pathID(std::string_view directory, std::string_view name)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto mix = [&hash](std::string_view bytes) {
        for (const char byte : bytes) {
            // Going through unsigned char stops bytes above 0x7F from being sign-extended, which
            // would alter the upper bits of the hash.
            hash ^= static_cast<unsigned char>(byte);
            hash *= 0x100000001b3ull;
        }
    };
    // Hashing the pieces in turn equals hashing the joined path, without building it: "/home" and
    // "a" give the id of "/home/a".
    mix(directory);
    if (directory.empty() || directory.back() != '/') mix("/");
    mix(name);
    return static_cast<std::int64_t>(hash);
}

std::string IndexedFile::displayDirectory() const
{
    return displayDirectory(platform::realHomePath());
}

std::string IndexedFile::displayDirectory(std::string_view home) const
{
    while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
    // Only a whole leading path is the home folder: "/home/anna" is not
    // inside "/home/ann", and "/backup/home/ann" is not the home folder.
    if (home.empty() || home == "/" || !std::string_view(directory_).starts_with(home)) return directory_;
    // The size test comes first so that the index is in range. With home "/home/ann", position 9
    // of "/home/ann/Documents" is "/", while in "/home/anna" it is "a".
    if (directory_.size() != home.size() && directory_[home.size()] != '/') return directory_;
    std::string shown = "~";
    shown.append(directory_, home.size());
    return shown;
}

DiskNode IndexedFile::asDiskNode(const PathSafetyCheck& check) const
{
    // The joined path serves both as the node's path and as the text handed to the safety check.
    // Without a check, the node is not marked as protected.
    const std::string itemPath = path();
    DiskNode node = DiskNode::item(itemPath, name_);
    node.setSize(size_)
        .setSizeIsKnown(true)
        .setCategory(storageCategoryFor(kind_))
        .setIsDirectory(kind_ == SearchKind::folder || kind_ == SearchKind::application)
        .setModifiedDate(modified_)
        .setAccessedDate(modified_)
        .setIsSafeToDelete(false)
        .setIsSIPProtected(check && isSystemProtection(check(itemPath)));
    return node;
}

std::size_t IndexedFile::hashValue() const
{
    // Covers all nine fields that the defaulted equality compares, so equal hits hash equally.
    Hasher hasher;
    hasher.combine(id_);
    hasher.combine(std::string_view(name_));
    hasher.combine(std::string_view(directory_));
    hasher.combine(size_);
    hasher.combine(rawValue(kind_));
    hasher.combine(modified_);
    hasher.combine(std::string_view(searchName_));
    hasher.combine(std::string_view(searchPath_));
    hasher.combine(std::string_view(fileExtension_));
    return hasher.finalize();
}

}  // namespace brackwyn
