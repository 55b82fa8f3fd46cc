#pragma once

// Cleanup plans built by rules, without the model: when a person asks what
// can go inside a folder, the planner takes the largest children from the
// fact sheet, puts those that the cleanup rules call safe first and writes
// a short plan with the candidates attached, so the panel can list them and
// the person can ask about each. The follow-up planner chooses the question
// and the choice chips that end a reply.
//
// Nothing here stages or removes: an action in a plan is an offer the
// person must press.

#include "assistant/facts/ItemFacts.h"
#include "assistant/logic/CollectorCommand.h"
#include "assistant/model/AdvisorAnswer.h"

#include <optional>
#include <string_view>
#include <vector>

namespace brackwyn {

namespace CleanupPlanDetector {
// Whether a message asks for a cleanup plan ("free up space", "what can I
// delete here"), as opposed to a Collector command or a question about the
// item itself ("delete it", "what if I delete it").
bool isPlanRequest(std::string_view message);
}  // namespace CleanupPlanDetector

namespace CleanupPlanner {
// At most six children worth a look: safe ones first, each group largest
// first; protected and empty children never.
std::vector<CleanupCandidate> candidates(const ItemFacts& facts);
// The plan as an answer with its candidates; nothing without candidates.
// `modelAnswers`: whether a question about a candidate gets an answer (the
// plan then invites one).
std::optional<AdvisorAnswer> planAnswer(const ItemFacts& facts, bool modelAnswers);
}  // namespace CleanupPlanner

namespace FollowUpPlanner {

// The chip texts; the router recognises a tapped chip by these exact texts.
inline constexpr std::string_view removeInside = "What can I remove inside?";
inline constexpr std::string_view removeMoreHere = "What else can I remove here?";
inline constexpr std::string_view insideBiggest = "What's inside the biggest one?";
inline constexpr std::string_view biggestHere = "What's the biggest thing here?";
inline constexpr std::string_view stageSafeItems = "Add the safe items to the Collector";
inline constexpr std::string_view stageIt = "Add it to the Collector";
inline constexpr std::string_view unstageIt = "Take it out of the Collector";
inline constexpr std::string_view openCollector = "Open the Collector";
inline constexpr std::string_view isItSafe = "Is it safe to delete?";
inline constexpr std::string_view whereFrom = "Where did it come from?";
inline constexpr std::string_view whyProtected = "Why is it protected?";

// `facts`: the sheet of the item the answer is about; `subjectFacts`: that
// of the conversation's subject; `staging`: the Collector situation of
// `facts`' path (notStaged for callers without a Collector).
AdvisorAnswer::FollowUp followUp(const AdvisorAnswer& answer, const std::optional<ItemFacts>& facts,
                                 const std::optional<ItemFacts>& subjectFacts, const AdvisorStagingState& staging);

}  // namespace FollowUpPlanner

}  // namespace brackwyn
