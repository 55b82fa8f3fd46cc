/*
 * Decides which items of a review are selected, gathers the chosen nodes and works out bulk
 * selections. No choice is stored in an item: isIncluded derives it from the refusal, the bulk
 * rules, the per-path overrides and the preselection. collectIncludedNodes asks it about the items
 * in global order, and computeVisibleSelection asks it, with the rules from before the action,
 * which items a filtered bulk action really changes. Both passes poll their stop token every 256
 * items.
 */
#include "screens/review/ReviewSelection.h"

#include "platform/Saturating.h"

#include <algorithm>

namespace brackwyn {

namespace {

constexpr std::int64_t selectionPollEvery = 256;

// Later bulk actions stand further back in the list with higher revisions, so the first hit from
// the end is the newest rule.
const SelectionRule* newestRuleCovering(const SelectionRules& rules, std::int64_t globalIndex)
{
    for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule)
        if (rule->covers(globalIndex)) return &*rule;
    return nullptr;
}

}  // namespace

bool SelectionRule::covers(std::int64_t globalIndex) const
{
    if (!indices) return true;
    // The bisection needs ascending indices. With {2, 5, 9}, index 5 is found, while 6 stops at 9
    // and is not covered.
    const auto found = std::lower_bound(indices->begin(), indices->end(), globalIndex);
    return found != indices->end() && *found == globalIndex;
}

void SelectionTotals::apply(const StageReview::Item& item, int sign)
{
    using platform::saturatingAdd;
    using platform::saturatingSubtract;
    const std::int64_t size = item.freedBytes();
    const bool tierB = item.metadata.tier == CleanupTier::b;
    if (sign > 0) {
        count = saturatingAdd<std::int64_t>(count, 1);
        bytes = saturatingAdd(bytes, size);
        if (tierB) {
            tierBCount = saturatingAdd<std::int64_t>(tierBCount, 1);
            tierBBytes = saturatingAdd(tierBBytes, size);
        }
    } else {
        count = saturatingSubtract<std::int64_t>(count, 1);
        bytes = saturatingSubtract(bytes, size);
        if (tierB) {
            tierBCount = saturatingSubtract<std::int64_t>(tierBCount, 1);
            tierBBytes = saturatingSubtract(tierBBytes, size);
        }
    }
}

bool isIncluded(const StageReview::Item& item, std::int64_t globalIndex, const SelectionRules& rules,
                const SelectionOverrides& overrides)
{
    // What this person's removal would not take is never handed on.
    if (item.refusal) return false;
    const SelectionRule* rule = newestRuleCovering(rules, globalIndex);
    const auto found = overrides.find(item.node.path());
    const SelectionOverride* override = found == overrides.end() ? nullptr : &found->second;
    // An override of revision 4 beats a rule of revision 3, but a later bulk rule of revision 5
    // beats both without the override being erased.
    if (rule && override) return override->revision > rule->revision ? override->isIncluded : rule->isIncluded;
    if (rule) return rule->isIncluded;
    if (override) return override->isIncluded;
    return item.isPreselected;
}

PreparedConfirmation collectIncludedNodes(const ReviewPages& pages, const SelectionOverrides& overrides,
                                          const SelectionRules& rules, std::stop_token stop)
{
    PreparedConfirmation result;
    std::size_t total = 0;
    for (const auto& page : pages) total += page->size();
    result.nodes.reserve(total);
    // Counts refused and unselected items too, because rules refer to positions across all pages.
    std::int64_t g = 0;
    for (const auto& page : pages) {
        for (const StageReview::Item& item : *page) {
            if ((g + 1) % selectionPollEvery == 0 && stop.stop_requested()) return PreparedConfirmation::empty();
            if (isIncluded(item, g, rules, overrides)) {
                result.nodes.push_back(item.node);
                if (item.metadata.tier == CleanupTier::b) {
                    ++result.tierBCount;
                    result.tierBBytes = platform::saturatingAdd(result.tierBBytes, item.freedBytes());
                }
            }
            ++g;
        }
    }
    return result;
}

std::optional<VisibleSelectionResult> computeVisibleSelection(const VisibleSelectionInput& input,
                                                              std::stop_token stop)
{
    const bool v = input.value;
    VisibleSelectionResult result;
    result.revision = input.revision + 1;
    const auto& visible = input.visibleIndices;
    if (!visible) {
        // A rule without indices covers everything at the newest revision, so no earlier rule
        // could decide again and the list shrinks to this one.
        result.rules = {SelectionRule{nullptr, v, result.revision}};
    } else {
        result.rules = input.rules;
        // Compares contents, not pointers: repeating or reversing a bulk action on the same
        // matches replaces its rule instead of lengthening the list.
        const bool sameAsLast = !result.rules.empty() && result.rules.back().indices &&
                                *result.rules.back().indices == *visible;
        SelectionRule rule{visible, v, result.revision};
        if (sameAsLast)
            result.rules.back() = std::move(rule);
        else
            result.rules.push_back(std::move(rule));
    }

    if (!visible) {
        // Deselecting everything needs no walk, since the totals of a fresh result are already
        // zero.
        if (v) {
            std::int64_t handled = 0;
            for (const auto& page : input.pages)
                for (const StageReview::Item& item : *page) {
                    if (++handled % selectionPollEvery == 0 && stop.stop_requested()) return std::nullopt;
                    if (!item.refusal) result.totals.apply(item, 1);
                }
        }
        return result;
    }

    if (!input.index) return std::nullopt;
    result.totals = input.totals;
    std::int64_t handled = 0;
    for (const std::int64_t g : *visible) {
        if (++handled % selectionPollEvery == 0 && stop.stop_requested()) return std::nullopt;
        // Located on the copies: a bisection over the copied page starts.
        const StageReview::Item* item = itemAt(input.pages, input.index.get(), g);
        if (!item || item->refusal) continue;
        // Judged by the old rules, so an item already in the wanted state is not counted twice. If
        // 3 of 10 matches were selected, "select" adds only the other 7.
        if (isIncluded(*item, g, input.rules, input.overrides) == v) continue;
        result.totals.apply(*item, v ? 1 : -1);
    }
    return result;
}

}  // namespace brackwyn
