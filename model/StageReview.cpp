/*
 * Adds up a review's counts and byte totals once, while the object is built; the getters then just
 * return them. An item's metadata, preselection and `frees` must therefore be final before it goes
 * into a review. A page summary likewise tallies its page in a single pass.
 */
#include "model/StageReview.h"
#include "platform/Saturating.h"

#include <utility>

namespace brackwyn {

namespace {

using platform::saturatingAdd;

}  // namespace

// Inside the initialisers the parameters hide the members of the same name, so the moves take from
// the parameters. `refusal` and `frees` start out empty.
StageReview::Item::Item(DiskNode node, DevBloatFilter category, std::optional<CleanupRuleMetadata> metadata,
                        bool isPreselected)
    : node(std::move(node)),
      category(category),
      metadata(metadata ? std::move(*metadata) : cleanupMetadata(category)),
      isPreselected(isPreselected)
{
}

StageReview::StageReview(QUuid id, std::vector<Item> items, Purpose purpose, bool isPreparing)
    : id_(id), items_(std::move(items)), purpose_(purpose), isPreparing_(isPreparing)
{
    // Walks the member, since the parameter has been moved from.
    for (const Item& item : items_) {
        const std::int64_t size = item.freedBytes();
        const bool tierB = item.metadata.tier == CleanupTier::b;
        totalBytes_ = saturatingAdd(totalBytes_, size);
        if (item.metadata.tier == CleanupTier::a) tierABytes_ = saturatingAdd(tierABytes_, size);
        if (tierB) {
            tierBBytes_ = saturatingAdd(tierBBytes_, size);
            // A flag of its own, because a tier B item that frees 0 bytes leaves tierBBytes_ at 0.
            hasTierBItems_ = true;
        }
        if (item.isPreselected) {
            ++preselectedCount_;
            preselectedBytes_ = saturatingAdd(preselectedBytes_, size);
            if (tierB) {
                ++preselectedTierBCount_;
                preselectedTierBBytes_ = saturatingAdd(preselectedTierBBytes_, size);
            }
        }
    }
}

StageReview StageReview::finalized(QUuid id) const
{
    StageReview copy = *this;
    // The totals come along with the copy, so no item is tallied again.
    copy.id_ = id;
    copy.isPreparing_ = false;
    return copy;
}

StageReviewPageSummary::StageReviewPageSummary(std::span<const StageReview::Item> items)
    : itemCount(static_cast<std::int64_t>(items.size()))
{
    for (const StageReview::Item& item : items) {
        const std::int64_t size = item.node.size();
        totalBytes = saturatingAdd(totalBytes, size);
        if (item.isPreselected) {
            ++preselectedCount;
            preselectedBytes = saturatingAdd(preselectedBytes, size);
            if (item.metadata.tier == CleanupTier::b) {
                ++preselectedTierBCount;
                preselectedTierBBytes = saturatingAdd(preselectedTierBBytes, size);
            }
        }
    }
}

}  // namespace brackwyn
