#pragma once

// The one rule for items that a running application holds: its bundle
// itself, or anything inside it. The rules' preselection of cleanup
// candidates leaves such items out, and the removal paths withhold them
// with a sentence naming the application.
//
// Paths are compared byte for byte after standardisation: on this system
// /opt/Tool.app and /opt/tool.app are two different applications.

#include "model/DiskNode.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace brackwyn::RunningAppHold {

// Nodes that stand for no single item on disk: the identifier or the name
// begins with "::". Nothing here or in the removal paths acts on them.
bool isSyntheticByIdOrName(const DiskNode& node);

// One running application.
struct Target {
    // The standardised bundle path.
    std::string bundlePath;
    // The bundle's last component without its extension ("Notes" for
    // /opt/Notes.app).
    std::string displayName;
    friend bool operator==(const Target&, const Target&) = default;
};

// One target per running application path, in the set's order.
std::vector<Target> targets(const std::unordered_set<std::string>& runningAppPaths);

struct Hold {
    // The node is the bundle itself, not an item inside it.
    bool isBundle = false;
    std::string displayName;
    friend bool operator==(const Hold&, const Hold&) = default;
};

// The application that holds the node, nothing for a synthetic node or one
// that no application holds. The node's path is standardised first; a path
// holds an item when it equals the item's path or is followed by "/" in it
// (/opt/Notes.app holds /opt/Notes.app/x, not /opt/NotesHelper.app). Of
// nested applications the innermost is named.
std::optional<Hold> holder(const DiskNode& node, const std::vector<Target>& targets);

}  // namespace brackwyn::RunningAppHold
