#pragma once

// The highlight report of one map, kept up as the map changes.
//
// A pass over the whole map judges every node once. Everything the report
// holds is a sum of what single nodes give it: a node's match and its
// bytes, a review candidate, and for a veto root how many of the walked
// items below it are the person's own. So after a batch of changes only the
// nodes whose share can have changed are judged again:
//
// - a node whose own row changed (its size, dates or flags; a folder's
//   total when something below it changed) alone;
// - the parent of an item that came, went or moved (a rule may look at
//   its children), and that parent's other children a rule lists by name
//   or extension (a rule may look at their siblings), each alone;
// - an item that came, went, moved or was renamed with everything below it
//   (their paths changed);
// - a node that matches other categories than before, or whose children
//   the walk now enters or no longer, with everything below it: an item
//   counts once per category, at its outermost match, so what a folder
//   matches decides the share of everything in it. A rule that reads a
//   folder's whole subtree has that subtree judged again, not the map.
//
// What a node gave is taken back as it was recorded, never judged again
// (age rules read the clock, which has moved on since), and what it gives
// now is added. Byte sums are kept exact in 128 bits and stop at the 64-bit
// limits only in the report, so taking back leaves no error behind.
// Matches and review candidates are listed in path order, however the
// nodes were met. A node nothing touched keeps the judgement of the pass
// that last looked at it, the age rules' included.
//
// Between follows a kept report holds, besides the report and the version
// of the map it is of, only what the shares need: for each node that
// matched a category its mask and what it gave the sums (in flat tables by
// node identifier), the node of each item of the report's lists, and the
// veto roots with their counts. The items themselves are the report's.
//
// The report equals that of a pass over the whole map as it is now, judged
// at the same time. A kept report belongs to one thread at a time.

#include "model/HighlightReport.h"
#include "platform/Clock.h"
#include "rules/CleanupEligibility.h"
#include "rules/HighlightMatcher.h"
#include "rules/HighlightRule.h"
#include "scan/tree/ScanTree.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

namespace brackwyn {

// What nodes are judged by: the rule index and the clock (both outlive
// the report) and the places where no candidate is made.
struct HighlightJudging {
    const HighlightRuleIndex* index = &HighlightRule::loadIndex();
    const platform::Clock* clock = &platform::Clock::system();
    CleanupEligibilityEvaluator::Places places = CleanupEligibilityEvaluator::Places::running();
};

class KeptHighlightReport {
public:
    using Places = CleanupEligibilityEvaluator::Places;
    using OfferCheck = CleanupEligibilityEvaluator::OfferCheck;
    using Judging = HighlightJudging;

    // A pass over the whole map `tree`, whose root node is at `rootPath`;
    // `canOffer` is asked of each candidate the analysis would keep (see
    // CleanupEligibilityEvaluator::buildAnalysis). Nothing when a stop came
    // at one of its polls (every 128 nodes, and in the analysis).
    static std::optional<KeptHighlightReport> build(std::shared_ptr<const ScanTree> tree, std::string_view rootPath,
                                                    Judging judging = {}, std::stop_token stop = {},
                                                    const OfferCheck& canOffer = {});

    // The report of such a pass alone, with nothing kept to follow the
    // map: what build() reports, without holding it twice on the way out.
    static std::optional<HighlightReport> pass(const ScanTree& tree, std::string_view rootPath, Judging judging = {},
                                               std::stop_token stop = {}, const OfferCheck& canOffer = {});

    enum class Followed {
        // The map changed where no share of the report lies: report() is
        // the one it was.
        unchanged,
        // report() is a new report.
        changed,
        // `now` is no later version of this map (it holds fewer nodes), the
        // changes are most of the map, or a stop came: a pass over the
        // whole map is due, and this object is of no further use.
        passNeeded,
    };
    // Brings the report to `now`, a later version of the same map in the
    // same numbering (ScanStore::numbering): the caller knows that much.
    Followed follow(std::shared_ptr<const ScanTree> now, std::stop_token stop = {}, const OfferCheck& canOffer = {});

    std::shared_ptr<const HighlightReport> report() const;
    // The version of the map the report is of.
    const std::shared_ptr<const ScanTree>& tree() const;

    KeptHighlightReport(KeptHighlightReport&&) noexcept;
    KeptHighlightReport& operator=(KeptHighlightReport&&) noexcept;
    ~KeptHighlightReport();

private:
    struct State;
    explicit KeptHighlightReport(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace brackwyn
