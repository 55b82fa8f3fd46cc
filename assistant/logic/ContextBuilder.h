#pragma once

// The text handed to the on-device model for one turn. A question prompt
// fits the question, the chat's goal, the item's fact sheet, what changed
// since the last conversation, earlier exchanges with the running summary
// and the previous turn's lookups into a token budget, in a fixed order of
// priority; a small-talk prompt is three short lines without a budget.
// Pure: everything comes in through the arguments.
//
// Sizes are estimated, never measured by a tokenizer: ceil(characters /
// 3.2) tokens, characters being user-perceived ones. Budgets and what
// remains of them are signed and may go negative; a negative remainder
// fails every fit test, but the question, the goal, the facts (with at
// least min(250, factsLimit) tokens) and the change line are always written.

#include "assistant/facts/AgentSubject.h"
#include "assistant/facts/ItemFacts.h"
#include "assistant/logic/AgentGoal.h"
#include "assistant/logic/ChangeSummary.h"
#include "assistant/model/AdvisorAnswer.h"
#include "assistant/model/ChatRecords.h"
#include "assistant/model/ToolCallLog.h"
#include "model/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::ContextBuilder {

// Tokens one model turn may hold in all, and what is left for the prompt
// once the instructions, the response (the adapter's output limit, 650)
// and the tool traffic have their share.
inline constexpr std::int64_t contextWindow = 4096;
inline constexpr std::int64_t promptBudget = contextWindow - 1300 - 650 - 550;

struct Parts {
    std::string question;  // with its repaired form appended when the repair changed a word
    std::optional<AgentGoal> goal;
    std::optional<ItemFacts> facts;
    std::optional<ChangeSummary> changes;
    std::string summary;  // the chat's compacted older exchanges; may be empty
    std::vector<ChatMessage> messages;  // oldest first
    std::vector<ToolCallRecord> lastToolResults;  // the previous turn's calls, in order
};

// One earlier question with the reply given to it.
struct Exchange {
    std::string question;
    std::optional<AdvisorAnswer> answer;
    friend bool operator==(const Exchange&, const Exchange&) = default;
};

std::string prompt(const Parts& parts, std::int64_t budget, std::int64_t factsLimit, Date now);
std::string smallTalkPrompt(std::string_view message, const AgentSubject& subject,
                            const std::optional<ItemFacts>& facts, const std::vector<ChatMessage>& messages);

// The answered exchanges of a chat, oldest first; the question still
// waiting for its answer is never one of them.
std::vector<Exchange> exchanges(const std::vector<ChatMessage>& messages);
std::string exchangeLine(const Exchange& exchange);
// Whether the question may lean on the previous turn's lookups.
bool refersBack(std::string_view question);
std::int64_t estimatedTokens(std::string_view text);

}  // namespace brackwyn::ContextBuilder
