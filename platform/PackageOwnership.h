#pragma once

// Which application roots the system's package manager installed: dpkg
// lists every path of every package in /var/lib/dpkg/info/<package>.list.
// An application the package manager owns is removed with it, never by
// deleting its files, so such roots are protected.
//
// Only the paths that can be application roots (AppRoots' path-only form)
// are kept: the lists name a few hundred thousand paths, the roots among
// them are a few hundred.

#include "platform/AppRoots.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

namespace brackwyn::platform {

class PackageOwnership {
public:
    // Reads every "*.list" file of the folder; a missing folder (a system
    // without dpkg) owns nothing.
    static std::shared_ptr<const PackageOwnership> load(const std::string& infoFolder = "/var/lib/dpkg/info",
                                                        const AppRoots::Layout& layout = AppRoots::Layout::running());

    // Whether a package lists exactly this root (standardised).
    bool owns(std::string_view root) const;
    std::size_t size() const { return roots_.size(); }

private:
    std::unordered_set<std::string> roots_;
};

}  // namespace brackwyn::platform
