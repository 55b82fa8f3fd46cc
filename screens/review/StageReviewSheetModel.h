#pragma once

// The state of the cleanup review sheet, held apart from its widgets so that
// it is tested without a window: the review and its live feed, the person's
// selection (rules, overrides, running totals), filters and search with the
// debounced background filter pass, the paged list's entries and tails, the
// bulk selection and the confirmation with its tier-B question.
//
// Everything here lives on the main thread. Background work (filter pass,
// bulk selection, confirmation) runs on the pool over shared immutable
// copies and comes back through the main thread only while its request is
// still the current one; closing the sheet (destroying this) stops it and
// applies nothing.

#include "screens/review/ReviewFilter.h"
#include "screens/review/ReviewSelection.h"

#include "model/StageReview.h"
#include "model/StageReviewFeed.h"
#include "platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <stop_token>
#include <vector>

class QThreadPool;

namespace brackwyn {

class StageReviewSheetModel final : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(std::vector<DiskNode>)> onConfirm;
        std::function<void(const DiskNode&)> onReveal;
        std::function<void()> onCancel;
        std::function<void()> onMinimize;
    };

    static constexpr std::int64_t initialDisplayLimit = 256;
    static constexpr std::int64_t displayLimitStep = 512;
    static constexpr std::int64_t feedPageStep = 2;
    static constexpr std::chrono::milliseconds queryDebounce{200};

    // `scheduler` (the debounce and the reference date's clock) must outlive
    // the model; `pool` null means the global pool.
    StageReviewSheetModel(std::shared_ptr<const StageReview> review, std::shared_ptr<StageReviewFeed> feed,
                          Callbacks callbacks, platform::Scheduler& scheduler, QThreadPool* pool = nullptr,
                          QObject* parent = nullptr);
    ~StageReviewSheetModel() override;

    // --- inputs -------------------------------------------------------------
    const StageReview& review() const { return *review_; }
    const std::shared_ptr<const StageReview>& sharedReview() const { return review_; }
    StageReviewFeed* feed() const { return feed_.get(); }
    bool isFreeUp() const { return std::holds_alternative<StageReview::FreeUpSpace>(review_->purpose()); }
    // The presenter's review changed (a new one, or the same one filled in),
    // with the feed that comes with it.
    void setReview(std::shared_ptr<const StageReview> review, std::shared_ptr<StageReviewFeed> feed);
    // The sheet is shown: signpost, the feed's totals, the first filter run.
    void appear();

    // --- selection ----------------------------------------------------------
    bool isIncluded(const StageReview::Item& item, std::int64_t globalIndex) const;
    void setIncluded(const StageReview::Item& item, std::int64_t globalIndex, bool value);
    const SelectionTotals& totals() const { return totals_; }
    std::int64_t selectedItemCount() const { return totals_.count; }
    std::int64_t selectedItemBytes() const { return totals_.bytes; }
    std::int64_t selectedTierBCount() const { return totals_.tierBCount; }
    std::int64_t selectedTierBBytes() const { return totals_.tierBBytes; }
    std::uint64_t selectionRevision() const { return selectionRevision_; }
    const SelectionRules& selectionRules() const { return selectionRules_; }
    const SelectionOverrides& selectionOverrides() const { return selectionOverrides_; }
    const SelectionTotals& consumedFeedTotals() const { return consumed_; }
    void consumeFeedPreselection();
    void resetForReview();

    // --- filters and search -------------------------------------------------
    const QString& searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    TierFilter tierFilter() const { return tierFilter_; }
    KindFilter kindFilter() const { return kindFilter_; }
    AgeFilter ageFilter() const { return ageFilter_; }
    FormatFilter formatFilter() const { return formatFilter_; }
    void setTierFilter(TierFilter filter);
    void setKindFilter(KindFilter filter);
    void setAgeFilter(AgeFilter filter);
    void setFormatFilter(FormatFilter filter);
    // Back to the first case of each; the search text stays.
    void resetFilters();
    bool hasActiveFilter() const;
    Date filterReferenceDate() const { return filterReferenceDate_; }
    FilterRequest filterRequest() const;
    // Null: unfiltered, every item in feed order.
    const std::shared_ptr<const std::vector<std::int64_t>>& visibleItemIndices() const { return visibleItemIndices_; }
    bool isUpdatingFilters() const { return isUpdatingFilters_; }
    const std::shared_ptr<const ReviewSearchIndex>& reviewSearchIndex() const { return reviewSearchIndex_; }
    // What a pass walks now: the feed's pages, or the review's items as one.
    ReviewPages currentPages() const;

    // --- list ---------------------------------------------------------------
    enum class ListContent { feed, source, noMatch, filtered };
    enum class Tail { none, source, filtered, feed };
    struct Entry {
        const StageReview::Item* item = nullptr;  // null when it cannot be located
        std::int64_t globalIndex = -1;
    };
    ListContent listContent() const;
    // Entries before the tail.
    std::int64_t entryCount() const;
    Entry entry(std::int64_t row) const;
    Tail tail() const;
    QString tailIdentity() const;
    QString tailText() const;
    // The tail row met the viewport; one growth per identity.
    void tailCameIntoView();
    std::int64_t visibleItemsDisplayLimit() const { return visibleItemsDisplayLimit_; }
    const StageReview::Item* item(std::int64_t globalIndex) const;

    // --- bulk selection -----------------------------------------------------
    std::optional<bool> applyingVisibleSelection() const { return applyingVisibleSelection_; }
    void applyVisibleSelection(bool value);
    bool areBulkButtonsEnabled() const;

    // --- confirmation -------------------------------------------------------
    void confirm();
    bool isPreparingConfirmation() const { return isPreparingConfirmation_; }
    const PreparedConfirmation& preparedConfirmation() const { return preparedConfirmation_; }
    bool isTierBConfirmationPresented() const { return isTierBConfirmationPresented_; }
    // The alert's answer: include and continue, or keep reviewing.
    void answerTierBConfirmation(bool include);
    void cancel();
    void minimize();
    void reveal(const DiskNode& node);

    // --- derived ------------------------------------------------------------
    bool isListPreparing() const;
    bool hasListedItems() const;
    bool isFeedPreparing() const { return feed_ && feed_->isPreparing(); }
    // Rows cannot be toggled: the feed prepares, or a bulk selection or a
    // confirmation runs (what is handed on is what the sheet shows).
    bool areRowsLocked() const;
    bool isSearchBarEnabled() const;
    bool isConfirmShown() const { return hasListedItems(); }
    bool isConfirmEnabled() const;
    bool isContinueInBackgroundShown() const { return isListPreparing(); }
    QString cancelTitle() const;
    QString confirmTitle() const;
    QString tierBTitle() const;
    QString tierBIncludeTitle() const;
    QString tierBMessage() const;
    QString selectionSummary() const;
    // "N shown" without a feed while filtered, else empty.
    QString shownText() const;
    // The feed's progress line; empty without a feed.
    QString feedProgressText() const;
    QString accessibilityIdentifier() const;

signals:
    // Which items are ticked or the running totals changed.
    void selectionChanged();
    // The list's entries changed: `appended` when entries were only added at
    // the end of the same list.
    void listChanged(bool appended);
    // Flags and texts: updating, bulk, confirmation, feed progress, filters.
    void stateChanged();
    void tierBConfirmationChanged(bool presented);

private:
    void connectFeed();
    void feedVisibleItemCountChanged();
    void feedIsPreparingChanged(bool preparing);
    void restartFilterIfChanged();
    void restartFilter();
    void runFilterPass(std::uint64_t generation, const FilterRequest& request);
    void applyFilterResult(std::uint64_t generation, FilterMatches matches);
    void setUpdatingFilters(bool value);
    void setVisible(std::shared_ptr<const std::vector<std::int64_t>> indices, bool resetLimit);
    void finishConfirmation(std::uint64_t reviewGeneration, PreparedConfirmation result);
    void finishVisibleSelection(std::uint64_t reviewGeneration, std::optional<VisibleSelectionResult> result);
    void rebuildFeedStarts();
    void emitListChanged(bool appended);
    const StageReviewFeed::Page* pageAt(std::size_t page) const;
    template <class Work, class Done>
    void runInBackground(Work work, Done done);

    std::shared_ptr<const StageReview> review_;
    StageReviewFeed::SharedPage reviewPage_;
    std::shared_ptr<StageReviewFeed> feed_;
    Callbacks callbacks_;
    platform::Scheduler& scheduler_;
    QThreadPool* pool_;

    SelectionOverrides selectionOverrides_;
    SelectionRules selectionRules_;
    std::uint64_t selectionRevision_ = 0;
    SelectionTotals totals_;
    SelectionTotals consumed_;
    bool isPreparingConfirmation_ = false;
    PreparedConfirmation preparedConfirmation_;
    QString searchText_;
    std::shared_ptr<const std::vector<std::int64_t>> visibleItemIndices_;
    std::int64_t visibleItemsDisplayLimit_ = initialDisplayLimit;
    std::shared_ptr<const ReviewSearchIndex> reviewSearchIndex_;
    std::optional<QUuid> searchIndexReviewID_;
    bool isUpdatingFilters_ = false;
    Date filterReferenceDate_;
    TierFilter tierFilter_ = TierFilter::all;
    KindFilter kindFilter_ = KindFilter::all;
    AgeFilter ageFilter_ = AgeFilter::any;
    FormatFilter formatFilter_ = FormatFilter::all;
    std::optional<bool> applyingVisibleSelection_;
    bool isTierBConfirmationPresented_ = false;

    bool appeared_ = false;
    // The request the running filter task was started for.
    std::optional<FilterRequest> filterKey_;
    std::uint64_t filterGeneration_ = 0;
    std::optional<platform::Scheduler::TaskId> debounce_;
    std::stop_source filterStop_;
    // Bumped by every change of review: late bulk or confirmation results
    // for an earlier review are dropped.
    std::uint64_t reviewGeneration_ = 0;
    // Stops the bulk selection and the confirmation when the sheet goes.
    std::stop_source lifetime_;
    // Global index of the first item of each visible feed page.
    std::vector<std::int64_t> feedStarts_;
    std::int64_t feedEntryCount_ = 0;
    QString grownTail_;
    // What the list showed when it last told its view.
    ListContent shownContent_ = ListContent::source;
};

}  // namespace brackwyn
