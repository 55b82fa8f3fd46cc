#pragma once

// A home whose ".local" or ".local/share" is a symbolic link to a folder
// elsewhere, as dotfile managers make it, with XDG_DATA_HOME naming its
// ".local/share" (through the link) and BRACKWYN_DATA_DIR unset while the
// object lives, so that the default data folder lies below the link.

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <unistd.h>

#include <string>

namespace brackwyn::testing {

class LinkedDataHome {
public:
    // `linked`: ".local" or ".local/share".
    explicit LinkedDataHome(const std::string& linked)
        : real_(home_.mkdir("dotfiles/" + linked)),
          realDataFolder_(real_ + (linked == ".local" ? "/share" : "") + "/Brackwyn")
    {
        if (linked != ".local") home_.mkdir(".local");
        linkMade_ = ::symlink(real_.c_str(), home_.file(linked).c_str()) == 0;
    }

    // Whether the link could be made; nothing else holds without it.
    bool linkMade() const { return linkMade_; }
    // Where the default data folder really is.
    const std::string& realDataFolder() const { return realDataFolder_; }

private:
    TempDir home_;
    std::string real_;
    std::string realDataFolder_;
    bool linkMade_ = false;
    ScopedEnv dataHome_{"XDG_DATA_HOME", home_.file(".local/share").c_str()};
    ScopedEnv customFolder_{"BRACKWYN_DATA_DIR", nullptr};
};

}  // namespace brackwyn::testing
