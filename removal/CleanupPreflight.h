#pragma once

// The items that a running application holds (its bundle, or anything
// inside it), each with the sentence that tells the person to quit that
// application first. The rules' preselection applies the same rule
// (model/RunningAppHold.h). Stateless; callable from any thread.

#include "model/DiskNode.h"
#include "model/RunningAppHold.h"
#include "removal/CleanupService.h"

#include <cstdint>
#include <functional>
#include <map>
#include <stop_token>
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

// (completed, total) over the whole batch, withheld items included.
using RunProgress = std::function<void(std::int64_t completed, std::int64_t total)>;

// The cleanup run of the items the person confirmed: withholds every item a
// running application holds (touching nothing of it) and hands the rest in
// one call to the service's purge, keeping the progress counting over the
// whole batch; the withheld items stand among the failures of the summary
// (the purge's own sentence wins for a path it also failed). A stop before
// the purge starts gives the cancelled summary with every path remaining;
// during the purge, the purge's own. Runs on the calling thread, which is
// not the main thread; so do the progress reports. Never throws.
PurgeSummary checkRunningApps(const ConfirmedItems& items, PurgeMode mode,
                              const RunningAppPaths& runningAppPaths, const CleanupServiceProtocol& service,
                              std::stop_token stop, const RunProgress& progress = {});

}  // namespace brackwyn::CleanupPreflight
