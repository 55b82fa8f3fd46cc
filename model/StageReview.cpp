#include "model/StageReview.h"

#include <utility>

namespace brackwyn {

namespace {

// Sizes of real items never come near the 64-bit limit, but a damaged size
// must not wrap a total into a negative number.
std::int64_t add(std::int64_t a, std::int64_t b)
{
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT64_MAX : INT64_MIN;
    return out;
}

}  // namespace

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
    for (const Item& item : items_) {
        const std::int64_t size = item.node.size();
        const bool tierB = item.metadata.tier == CleanupTier::b;
        totalBytes_ = add(totalBytes_, size);
        if (item.metadata.tier == CleanupTier::a) tierABytes_ = add(tierABytes_, size);
        if (tierB) {
            tierBBytes_ = add(tierBBytes_, size);
            hasTierBItems_ = true;
        }
        if (item.isPreselected) {
            ++preselectedCount_;
            preselectedBytes_ = add(preselectedBytes_, size);
            if (tierB) {
                ++preselectedTierBCount_;
                preselectedTierBBytes_ = add(preselectedTierBBytes_, size);
            }
        }
    }
}

StageReview StageReview::finalized(QUuid id) const
{
    StageReview copy = *this;
    copy.id_ = id;
    copy.isPreparing_ = false;
    return copy;
}

StageReviewPageSummary::StageReviewPageSummary(std::span<const StageReview::Item> items)
    : itemCount(static_cast<std::int64_t>(items.size()))
{
    for (const StageReview::Item& item : items) {
        const std::int64_t size = item.node.size();
        totalBytes = add(totalBytes, size);
        if (item.isPreselected) {
            ++preselectedCount;
            preselectedBytes = add(preselectedBytes, size);
            if (item.metadata.tier == CleanupTier::b) {
                ++preselectedTierBCount;
                preselectedTierBBytes = add(preselectedTierBBytes, size);
            }
        }
    }
}

}  // namespace brackwyn
