#pragma once

// One review of cleanup candidates before they reach the Collector or before
// space is freed: its items, what it is for, and the counts and byte totals
// the review sheet shows in its header and confirmation. The totals are
// always worked out from the items, never taken from outside, so they cannot
// disagree with what the sheet lists.
//
// Items arrive in pages (see StageReviewFeed); a page carries its own
// StageReviewPageSummary so that running totals never walk the items again.

#include "model/CleanupVocabulary.h"
#include "model/DevBloatFilter.h"
#include "model/DiskNode.h"

#include <QUuid>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brackwyn {

class StageReview {
public:
    // One row of a review.
    struct Item {
        DiskNode node;
        // The highlight category through which the item came into the review.
        DevBloatFilter category = DevBloatFilter::nodeJS;
        // Its tier decides the tier totals.
        CleanupRuleMetadata metadata;
        // Whether the row starts out included.
        bool isPreselected = false;
        // Why this person's removal would not take the item, in its words:
        // such a row is never preselected, and cannot be included.
        std::optional<std::string> refusal;
        // What removing the item frees where hard links make it differ
        // from its size (a file whose other link lies outside frees
        // nothing); nothing when it frees its size.
        std::optional<std::int64_t> frees;

        // What the item counts for in the review's totals.
        std::int64_t freedBytes() const { return frees.value_or(node.size()); }

        // Without metadata the item takes its category's own.
        Item(DiskNode node, DevBloatFilter category, std::optional<CleanupRuleMetadata> metadata,
             bool isPreselected);

        // Rows are told apart by the item's path, not the node's identifier.
        std::string_view id() const { return node.path(); }

        friend bool operator==(const Item&, const Item&) = default;
    };

    // The review before freeing space, with what the explorer knows of the
    // displayed volume and scan.
    struct FreeUpSpace {
        std::int64_t purgeableBytes = 0;  // 0 when no volume matches
        bool isScanComplete = false;
        bool isSearching = false;  // the highlight pass runs and has found nothing yet
        friend bool operator==(const FreeUpSpace&, const FreeUpSpace&) = default;
    };
    // The review before adding the items to the Collector.
    struct ReviewBeforeStaging {
        friend bool operator==(const ReviewBeforeStaging&, const ReviewBeforeStaging&) = default;
    };
    using Purpose = std::variant<FreeUpSpace, ReviewBeforeStaging>;

    StageReview(QUuid id, std::vector<Item> items, Purpose purpose, bool isPreparing);

    // The placeholder a review opens with while its items are gathered: no
    // items, every total 0, preparing.
    static StageReview placeholder(QUuid id, Purpose purpose) { return StageReview(id, {}, purpose, true); }

    // A copy with `id` that is no longer preparing; everything else kept.
    StageReview finalized(QUuid id) const;

    const QUuid& id() const { return id_; }
    const std::vector<Item>& items() const { return items_; }
    const Purpose& purpose() const { return purpose_; }
    std::int64_t totalBytes() const { return totalBytes_; }
    std::int64_t preselectedCount() const { return preselectedCount_; }
    std::int64_t preselectedBytes() const { return preselectedBytes_; }
    std::int64_t preselectedTierBCount() const { return preselectedTierBCount_; }
    std::int64_t preselectedTierBBytes() const { return preselectedTierBBytes_; }
    std::int64_t tierABytes() const { return tierABytes_; }
    std::int64_t tierBBytes() const { return tierBBytes_; }
    bool hasTierBItems() const { return hasTierBItems_; }
    bool isPreparing() const { return isPreparing_; }

    friend bool operator==(const StageReview&, const StageReview&) = default;

private:
    QUuid id_;
    std::vector<Item> items_;
    Purpose purpose_;
    std::int64_t totalBytes_ = 0;
    std::int64_t preselectedCount_ = 0;
    std::int64_t preselectedBytes_ = 0;
    std::int64_t preselectedTierBCount_ = 0;
    std::int64_t preselectedTierBBytes_ = 0;
    std::int64_t tierABytes_ = 0;
    std::int64_t tierBBytes_ = 0;
    bool hasTierBItems_ = false;
    bool isPreparing_ = false;
};

// The totals of one page of review items.
struct StageReviewPageSummary {
    std::int64_t itemCount = 0;
    std::int64_t totalBytes = 0;
    std::int64_t preselectedCount = 0;
    std::int64_t preselectedBytes = 0;
    std::int64_t preselectedTierBCount = 0;
    std::int64_t preselectedTierBBytes = 0;

    StageReviewPageSummary() = default;
    explicit StageReviewPageSummary(std::span<const StageReview::Item> items);

    friend bool operator==(const StageReviewPageSummary&, const StageReviewPageSummary&) = default;
};

// A request to free up the space of some nodes. Every request is a new one,
// even for the same nodes.
struct FreeUpRequest {
    QUuid id;
    std::vector<DiskNode> nodes;

    FreeUpRequest(QUuid id, std::vector<DiskNode> nodes) : id(id), nodes(std::move(nodes)) {}
    // With a fresh identifier.
    explicit FreeUpRequest(std::vector<DiskNode> nodes) : FreeUpRequest(QUuid::createUuid(), std::move(nodes)) {}

    friend bool operator==(const FreeUpRequest&, const FreeUpRequest&) = default;
};

}  // namespace brackwyn
