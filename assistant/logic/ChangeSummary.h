#pragma once

// What changed in an item since its chat was last written: the fact sheet
// stored with the chat compared with the current one. The prompt tells the
// model after "CHANGES: ", and the conversation shows the same sentence to
// the person. The coordinator keeps it with the conversation's state; its
// JSON form is keyed by field name.

#include "assistant/facts/ItemFacts.h"
#include "model/Date.h"
#include "platform/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brackwyn {

struct ChangeSummary {
    Date since;
    std::int64_t sizeDelta = 0;
    std::optional<std::int64_t> fileCountDelta;  // only when both sheets know their count
    std::vector<std::string> newLargeItems;      // at most 3, in the current list's order
    std::vector<std::string> goneLargeItems;     // at most 3, in the stored list's order
    bool modifiedSince = false;
    bool labelChanged = false;

    // Present whenever both the stored facts and their date are, also when
    // nothing changed (callers ask isEmpty).
    static std::optional<ChangeSummary> compute(const std::optional<ItemFacts>& lastFacts,
                                                const std::optional<Date>& since, const ItemFacts& current);

    bool isEmpty() const;
    // One sentence: "Since your last conversation (yesterday): grew by 1.5 GB."
    std::string text(Date now) const;

    platform::Json::Value toJson() const;
    static platform::Json::Decoded<ChangeSummary> fromJson(const platform::Json::Value& value);

    friend bool operator==(const ChangeSummary&, const ChangeSummary&) = default;
};

}  // namespace brackwyn
