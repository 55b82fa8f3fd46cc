#pragma once

// The system's own opinion of an item, formed from its fact sheet alone
// before any model is asked: a verdict, a one-line reason, and for an item
// of which only part can go, the parts that come back by themselves. The
// facts block puts it before the model, and the fallback answer, the reply
// validator and the advisor panel read it. A pure function of the sheet and
// the date.

#include "assistant/facts/ItemFacts.h"
#include "assistant/model/AdvisorAnswer.h"
#include "model/Date.h"

#include <optional>
#include <string>
#include <vector>

namespace brackwyn {

struct AdvisorSuggestion {
    // Never notSure.
    AdvisorAnswer::Verdict verdict = AdvisorAnswer::Verdict::reviewFirst;
    // One line; its fixed pieces end without a period.
    std::string reason;
    // For partlySafe: the largest children labelled safe, in order.
    std::vector<ChildFact> safeParts;

    // Nothing only for an item gone from disk.
    static std::optional<AdvisorSuggestion> suggest(const ItemFacts& facts, Date now);
    // "Caches/, Logs/" or, with sizes, "Caches/ 1.2 GB, Logs/ 20 MB".
    static std::string partsText(const std::vector<ChildFact>& parts, bool withSizes);

    friend bool operator==(const AdvisorSuggestion&, const AdvisorSuggestion&) = default;
};

}  // namespace brackwyn
