#pragma once

// A small Collector access for the assistant's tests, answering by the
// bridge's rules: `stage` answers `staged` for an item already held (and
// keeps one entry), `insideStagedFolder` with the folder's name when a
// staged folder holds the path, "Brackwyn's safety rules don't allow
// staging this item." for a refused path, and "the Collector isn't
// available" once the Collector is gone. It records what it was asked.

#include "assistant/coordinator/AdvisorCollecting.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace brackwyn::testing {

class FakeAdvisorCollector final : public AdvisorCollecting {
public:
    struct Entry {
        std::string path;
        std::string name;
        bool isDirectory = false;
    };

    AdvisorStagingState stagingState(const std::string& path) override
    {
        ++stateCalls;
        if (gone) return AdvisorStagingState::notStaged();
        for (const auto& e : staged)
            if (e.path == path) return AdvisorStagingState::staged();
        for (const auto& e : staged)
            if (e.isDirectory && path.size() > e.path.size() && path.starts_with(e.path) && path[e.path.size()] == '/')
                return AdvisorStagingState::insideStagedFolder(e.name);
        return AdvisorStagingState::notStaged();
    }

    AdvisorStagingState stage(const ItemFacts& facts) override
    {
        stageCalls.push_back(facts.path);
        if (gone) return AdvisorStagingState::refused("the Collector isn't available");
        const AdvisorStagingState state = stagingState(facts.path);
        if (state.isStaged()) return state;
        if (refusedPaths.contains(facts.path) || state != AdvisorStagingState::notStaged()) {
            if (state == AdvisorStagingState::notStaged())
                return AdvisorStagingState::refused("Brackwyn's safety rules don't allow staging this item.");
            return state;
        }
        staged.push_back({facts.path, facts.name,
                          facts.kind != AgentSubject::Kind::file && facts.kind != AgentSubject::Kind::symlink});
        return AdvisorStagingState::staged();
    }

    bool unstage(const std::string& path) override
    {
        if (gone) return false;
        const auto before = staged.size();
        std::erase_if(staged, [&](const Entry& e) { return e.path == path; });
        return staged.size() != before;
    }

    void openCollector() override { ++openCount; }

    int stagedCount() override { return gone ? 0 : static_cast<int>(staged.size()); }

    bool holds(const std::string& path) const
    {
        return std::any_of(staged.begin(), staged.end(), [&](const Entry& e) { return e.path == path; });
    }

    std::vector<Entry> staged;
    std::set<std::string> refusedPaths;
    bool gone = false;
    int openCount = 0;
    int stateCalls = 0;
    std::vector<std::string> stageCalls;
};

}  // namespace brackwyn::testing
