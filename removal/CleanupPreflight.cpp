#include "removal/CleanupPreflight.h"

namespace brackwyn::CleanupPreflight {

std::vector<RunningAppHold::Target> runningAppTargets(const RunningAppPaths& runningAppPaths)
{
    return RunningAppHold::targets(runningAppPaths);
}

std::map<std::string, std::string> blockingApps(const std::vector<DiskNode>& nodes,
                                                const RunningAppPaths& runningAppPaths)
{
    std::map<std::string, std::string> sentences;
    const std::vector<RunningAppHold::Target> targets = runningAppTargets(runningAppPaths);
    if (targets.empty()) return sentences;
    for (const DiskNode& node : nodes) {
        const std::optional<RunningAppHold::Hold> hold = RunningAppHold::holder(node, targets);
        if (!hold) continue;
        std::string sentence =
            hold->isBundle ? "\u201C" + hold->displayName + "\u201D is open. Quit it, then try again."
                           : "It's inside \u201C" + hold->displayName + "\u201D, which is open. Quit the app, then try again.";
        sentences.insert_or_assign(std::string(node.path()), std::move(sentence));
    }
    return sentences;
}

}  // namespace brackwyn::CleanupPreflight
