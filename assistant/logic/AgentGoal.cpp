#include "assistant/logic/AgentGoal.h"

#include "assistant/facts/RawNames.h"

namespace brackwyn {

namespace {

constexpr RawNames::Table<AgentGoal, 3> kNames{{
    {AgentGoal::understand, "understand"},
    {AgentGoal::decideDeletion, "decideDeletion"},
    {AgentGoal::freeSpace, "freeSpace"},
}};

}  // namespace

std::string_view rawValue(AgentGoal goal)
{
    return RawNames::nameOf(kNames, goal);
}

std::optional<AgentGoal> agentGoal(std::string_view raw)
{
    return RawNames::valueOf(kNames, raw);
}

}  // namespace brackwyn
