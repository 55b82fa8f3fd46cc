/*
 * Guesses a chat's goal from the words of a question and turns goals into their stored names and
 * back. inferAgentGoal lower-cases the text and searches it for two word lists; both directions of
 * naming read the one table kNames, so a new goal needs a row there.
 */
#include "assistant/logic/AgentGoal.h"

#include "assistant/facts/RawNames.h"

#include <QString>

#include <array>

namespace brackwyn {

namespace {

constexpr RawNames::Table<AgentGoal, 3> kNames{{
    {AgentGoal::understand, "understand"},
    {AgentGoal::decideDeletion, "decideDeletion"},
    {AgentGoal::freeSpace, "freeSpace"},
}};

constexpr std::array<std::string_view, 7> kDeletionWords{"delete", "remove", "safe", "trash", "clean", "get rid", "purge"};
constexpr std::array<std::string_view, 7> kSpaceWords{"space", "large", "big", "free up", "taking", "biggest", "largest"};

bool containsAny(std::string_view text, const std::array<std::string_view, 7>& words)
{
    for (const std::string_view word : words)
        if (text.find(word) != std::string_view::npos) return true;
    return false;
}

}  // namespace

AgentGoal inferAgentGoal(std::string_view text)
{
    // Full Unicode lower-casing: a capital outside ASCII may fold into one
    // of the words' letters.
    const QByteArray lowered = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toUtf8();
    // folded points into lowered, which must stay alive and unchanged until both searches are
    // done.
    const std::string_view folded(lowered.constData(), static_cast<std::size_t>(lowered.size()));
    if (containsAny(folded, kDeletionWords)) return AgentGoal::decideDeletion;
    if (containsAny(folded, kSpaceWords)) return AgentGoal::freeSpace;
    return AgentGoal::understand;
}

std::string_view rawValue(AgentGoal goal)
{
    // A goal without a row would come back as "understand", the table's first name.
    return RawNames::nameOf(kNames, goal);
}

std::optional<AgentGoal> agentGoal(std::string_view raw)
{
    return RawNames::valueOf(kNames, raw);
}

}  // namespace brackwyn
