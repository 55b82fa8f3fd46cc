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

// The goal a question reveals: any word of removal ("delete", "safe",
// "get rid", ...) means deciding about deletion, else any word of size
// ("space", "big", "free up", ...) means freeing space, else understanding.
// Plain substrings of the lower-cased text, so "unsafe" and "bigger" count;
// the removal words are looked for first.
AgentGoal inferAgentGoal(std::string_view text);

}  // namespace brackwyn
