#pragma once

// How an item stands in the Collector, as the search overlay and the Quick
// Look sheet show it: staged itself, inside a staged folder (named by that
// folder's display name), or not at all.

#include <string>

namespace brackwyn {

struct FinderStagingState {
    enum class Kind { insideStagedFolder, notStaged, staged };

    Kind kind = Kind::notStaged;
    // insideStagedFolder only: the staged folder's name.
    std::string folderName;

    static FinderStagingState insideStagedFolder(std::string name) { return {Kind::insideStagedFolder, std::move(name)}; }
    static FinderStagingState notStaged() { return {Kind::notStaged, {}}; }
    static FinderStagingState staged() { return {Kind::staged, {}}; }

    friend bool operator==(const FinderStagingState&, const FinderStagingState&) = default;
};

}  // namespace brackwyn
