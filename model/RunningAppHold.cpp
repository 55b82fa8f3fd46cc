/*
 * Turns the paths of running applications into targets and finds which of them, if any, holds a
 * given node. Both sides go through the same standardisation, so holder() expects bundle paths in
 * the form targets() gives them. Nothing is kept between calls.
 */
#include "model/RunningAppHold.h"

#include "platform/PathText.h"

namespace brackwyn::RunningAppHold {

namespace PathText = platform::PathText;

bool isSyntheticByIdOrName(const DiskNode& node)
{
    return node.id().starts_with("::") || node.name().starts_with("::");
}

std::vector<Target> targets(const std::unordered_set<std::string>& runningAppPaths)
{
    std::vector<Target> out;
    out.reserve(runningAppPaths.size());
    for (const std::string& path : runningAppPaths) {
        std::string standard = PathText::standardizingPath(path);
        std::string name = PathText::deletingPathExtension(PathText::lastPathComponent(standard));
        out.push_back({std::move(standard), std::move(name)});
    }
    return out;
}

std::optional<Hold> holder(const DiskNode& node, const std::vector<Target>& targets)
{
    if (targets.empty() || isSyntheticByIdOrName(node)) return std::nullopt;
    const std::string path = PathText::standardizingPath(node.path());
    const Target* innermost = nullptr;
    for (const Target& target : targets) {
        const std::string& bundle = target.bundlePath;
        // The length test keeps the index in range, and the slash test rejects a sibling that
        // merely shares the prefix.
        const bool holds = path == bundle ||
                           (path.size() > bundle.size() && path.starts_with(bundle) && path[bundle.size()] == '/');
        // Two holders of equal length are prefixes of one path, hence the same bundle; the first
        // stays.
        if (holds && (!innermost || bundle.size() > innermost->bundlePath.size())) innermost = &target;
    }
    if (!innermost) return std::nullopt;
    return Hold{path == innermost->bundlePath, innermost->displayName};
}

}  // namespace brackwyn::RunningAppHold
