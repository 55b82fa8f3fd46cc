#pragma once

// Which application roots the system's package manager installed: dpkg
// lists every path of every package in /var/lib/dpkg/info/<package>.list
// (or "<package>:<arch>.list"). An application the package manager owns is
// removed with it, never by deleting its files, so such roots are
// protected.
//
// Only the paths that can be application roots (AppRoots' path-only form)
// and the programs directly in the program folders (/usr/bin and its
// kin) are kept: the lists name a few hundred thousand paths, those among
// them are a few thousand. Each is kept with the lists that name it, so
// that an application known only by its desktop entry can be measured by
// the files its packages installed.

#include "platform/AppRoots.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brackwyn::platform {

class PackageOwnership {
public:
    // Where programs are installed; a folder that is a link (/bin on a
    // merged /usr) counts as where it leads.
    static const std::vector<std::string>& defaultProgramFolders();

    // Reads every "*.list" file of the folder; a missing folder (a system
    // without dpkg) owns nothing.
    static std::shared_ptr<const PackageOwnership> load(
        const std::string& infoFolder = "/var/lib/dpkg/info",
        const AppRoots::Layout& layout = AppRoots::Layout::running(),
        const std::vector<std::string>& programFolders = defaultProgramFolders());

    // Whether a package lists exactly this root (standardised).
    bool owns(std::string_view root) const;
    std::size_t size() const { return roots_.size(); }

    // The lists that name this root, or this program (standardised, its
    // folder's links resolved), by their paths; empty for what no package
    // installed.
    std::vector<std::string> listsNaming(std::string_view path) const;

    // The paths a list names, in its order; nothing when it cannot be read.
    static std::optional<std::vector<std::string>> listedPaths(const std::string& list);

private:
    std::string infoFolder_;
    // List file names, indexed by the maps below.
    std::vector<std::string> lists_;
    std::unordered_map<std::string, std::vector<std::uint32_t>> roots_;
    std::unordered_map<std::string, std::vector<std::uint32_t>> programs_;
};

}  // namespace brackwyn::platform
