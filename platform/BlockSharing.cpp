/*
 * Decides from a file system's type name alone whether its files may share blocks, by looking for
 * four known names anywhere in the lowercased text.
 */
#include "platform/BlockSharing.h"

#include <algorithm>
#include <array>
#include <string>

namespace brackwyn::platform::BlockSharing {

bool canShareBlocks(std::optional<std::string_view> fileSystemTypeName)
{
    if (!fileSystemTypeName) return true;
    std::string lower(*fileSystemTypeName);
    // Folds ASCII letters only, so the locale has no influence.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    static constexpr std::array<std::string_view, 4> sharing{"btrfs", "xfs", "bcachefs", "ocfs2"};
    return std::any_of(sharing.begin(), sharing.end(),
                       [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

}  // namespace brackwyn::platform::BlockSharing
