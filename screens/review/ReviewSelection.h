#pragma once

// What the person chose in the review sheet: bulk decisions as selection
// rules, single rows as overrides keyed by path, each stamped with the
// sheet's selection revision so that the later decision wins. Inclusion of
// one item, the recount that hands the chosen nodes on, and the bulk
// "Select Visible" / "Deselect Visible" computation are pure functions over
// copies, run off the main thread.

#include "screens/review/ReviewFilter.h"

#include "model/DiskNode.h"
#include "model/StageReview.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brackwyn {

struct SelectionRule {
    // Ascending global indices; null covers every item, also of pages that
    // arrive later. Shared, so copying the rules for a pass copies no index.
    std::shared_ptr<const std::vector<std::int64_t>> indices;
    bool isIncluded = false;
    std::uint64_t revision = 0;

    bool covers(std::int64_t globalIndex) const;
};

struct SelectionOverride {
    bool isIncluded = false;
    std::uint64_t revision = 0;
    friend bool operator==(const SelectionOverride&, const SelectionOverride&) = default;
};

struct TransparentStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Keyed by the node's path: two items with one path share their choice.
using SelectionOverrides = std::unordered_map<std::string, SelectionOverride, TransparentStringHash, std::equal_to<>>;
using SelectionRules = std::vector<SelectionRule>;

// The running totals of the included items and of the included tier-B ones.
// Sums saturate instead of wrapping.
struct SelectionTotals {
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    std::int64_t tierBCount = 0;
    std::int64_t tierBBytes = 0;

    // Adds (`sign` 1) or takes away (`sign` -1) one item.
    void apply(const StageReview::Item& item, int sign);
    friend bool operator==(const SelectionTotals&, const SelectionTotals&) = default;
};

struct PreparedConfirmation {
    std::vector<DiskNode> nodes;
    std::int64_t tierBCount = 0;
    std::int64_t tierBBytes = 0;

    static PreparedConfirmation empty() { return {}; }
};

// The newest rule covering the index against the override of the item's
// path; the later revision decides, the rule a tie, the item's own
// preselection when neither exists. An item with a refusal never is.
bool isIncluded(const StageReview::Item& item, std::int64_t globalIndex, const SelectionRules& rules,
                const SelectionOverrides& overrides);

// The included nodes in global-index order with their tier-B figures,
// recounted; empty when `stop` is requested (polled before every 256th
// item).
PreparedConfirmation collectIncludedNodes(const ReviewPages& pages, const SelectionOverrides& overrides,
                                          const SelectionRules& rules, std::stop_token stop);

// The copies a bulk selection works on, taken at the click.
struct VisibleSelectionInput {
    bool value = false;
    ReviewPages pages;
    // None: no filter, every loaded item is visible.
    std::shared_ptr<const std::vector<std::int64_t>> visibleIndices;
    SelectionOverrides overrides;
    SelectionRules rules;
    std::uint64_t revision = 0;
    SelectionTotals totals;
    std::shared_ptr<const ReviewSearchIndex> index;
};

struct VisibleSelectionResult {
    SelectionRules rules;
    std::uint64_t revision = 0;
    SelectionTotals totals;
};

// The new rules, revision and totals; none when the action ends without a
// change (a filter without a search index) or `stop` was requested.
std::optional<VisibleSelectionResult> computeVisibleSelection(const VisibleSelectionInput& input,
                                                              std::stop_token stop);

}  // namespace brackwyn
