/*
 * Gives a sidebar place its label, icon, tint and hash, each depending on the stored case. Only a
 * folder's title and hash look at the stored path.
 */
#include "model/ScanLocation.h"

#include "model/Hasher.h"

#include "platform/PathText.h"
#include "platform/PlatformWords.h"

namespace brackwyn {

std::string ScanLocation::title() const
{
    switch (case_) {
    case Case::thisMac: return std::string(platform::PlatformWords::thisComputer);
    case Case::home: return "Home";
    case Case::folder: return platform::PathText::lastPathComponent(path_);
    }
    return {};
}

std::string_view ScanLocation::systemImage() const
{
    switch (case_) {
    case Case::thisMac: return "desktopcomputer";
    case Case::home: return "house.fill";
    case Case::folder: return "folder.fill";
    }
    return "folder.fill";
}

Rgba ScanLocation::color() const
{
    switch (case_) {
    case Case::thisMac: return {0.24, 0.49, 0.96, 1};
    case Case::home: return {0.42, 0.40, 0.94, 1};
    case Case::folder: return {0.18, 0.62, 0.82, 1};
    }
    return {0.18, 0.62, 0.82, 1};
}

std::size_t ScanLocation::hashValue() const
{
    Hasher hasher;
    hasher.combine(static_cast<std::uint64_t>(case_));
    // The factories leave the path empty for the other two cases, so skipping it still gives equal
    // locations equal hashes, as unordered containers require.
    if (case_ == Case::folder) hasher.combine(std::string_view(path_));
    return hasher.finalize();
}

}  // namespace brackwyn
