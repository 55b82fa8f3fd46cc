#pragma once

// Real scan trees for the rule tests, built folder by folder with the scan
// tree's own appendChildren, so that parents, siblings and children exist as
// the highlight walk sees them.

#include "model/HighlightReport.h"
#include "platform/Clock.h"
#include "rules/HighlightMatcher.h"
#include "scan/tree/ScanTree.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::testing {

// The fixed "now" of the rule tests.
inline constexpr std::int64_t kNow = 1'700'000'000;
inline constexpr std::int64_t kDay = 86'400;

inline platform::ManualClock fixedClock()
{
    return platform::ManualClock(platform::Clock::WallTime(std::chrono::seconds(kNow)));
}

inline std::uint32_t daysAgo(std::int64_t days, std::int64_t extraSeconds = 0)
{
    return static_cast<std::uint32_t>(kNow - days * kDay - extraSeconds);
}

// One item of a fixture tree, by its path relative to the root. A path
// ending in "/" is a folder; parents are made as needed.
struct Item {
    std::string path;
    std::int64_t size = 0;
    std::uint32_t modified = daysAgo(100);
};

class FixtureTree {
public:
    FixtureTree(std::string rootPath, const std::vector<Item>& items);

    ScanTree& tree() { return tree_; }
    const ScanTree& tree() const { return tree_; }
    const std::string& rootPath() const { return rootPath_; }
    // The node of a relative path (with or without a trailing "/"); fails
    // the test when missing.
    NodeID id(std::string_view relativePath) const;
    // The absolute path of a relative path.
    std::string absolute(std::string_view relativePath) const;

private:
    std::string rootPath_;
    ScanTree tree_;
};

// The matcher's facts of a tree node, as the walk builds them.
HighlightNodeInfo infoOf(const ScanTree& tree, NodeID id);

// The candidates' paths, in their order.
inline std::vector<std::string> pathsOf(const std::vector<FreeUpCandidate>& candidates)
{
    std::vector<std::string> paths;
    for (const FreeUpCandidate& c : candidates) paths.emplace_back(c.node.path());
    return paths;
}

}  // namespace brackwyn::testing
