#pragma once

// The items that a running application holds (its bundle, or anything
// inside it), each with the sentence that tells the person to quit that
// application first. The rules' preselection applies the same rule
// (model/RunningAppHold.h). Stateless; callable from any thread.

#include "model/DiskNode.h"
#include "model/RunningAppHold.h"

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace brackwyn::CleanupPreflight {

using RunningAppPaths = std::unordered_set<std::string>;

// One entry per running application: its standardised bundle path and its
// display name.
std::vector<RunningAppHold::Target> runningAppTargets(const RunningAppPaths& runningAppPaths);

// Path of each held node, exactly as the node carries it, to its sentence.
// Synthetic nodes and nodes no application holds have no entry; of two
// nodes with the same path the later one's sentence stands.
std::map<std::string, std::string> blockingApps(const std::vector<DiskNode>& nodes,
                                                const RunningAppPaths& runningAppPaths);

}  // namespace brackwyn::CleanupPreflight
