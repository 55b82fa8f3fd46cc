#pragma once

// What the person wants from a chat. The chat history stores it as its raw
// value, and the prompt names it on its goal line.

#include <optional>
#include <string_view>

namespace brackwyn {

enum class AgentGoal { understand, decideDeletion, freeSpace };

std::string_view rawValue(AgentGoal goal);
// An exact, case-sensitive match of one raw value; nothing for any other text.
std::optional<AgentGoal> agentGoal(std::string_view raw);

}  // namespace brackwyn
