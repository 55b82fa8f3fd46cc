#pragma once

// The review sheet's filters and search: the four filter menus, the request
// they make together with the search text, the per-review search index
// (names folded once, not on every keystroke) and the background pass that
// turns a request into the matching global indices.
//
// A global index is an item's position in the concatenation of the review's
// pages, page after page; without a feed the review's own items are the one
// page. Pages only grow, so global indices stay put while a feed fills.
//
// Everything here is a pure function of its arguments and safe to call from
// any thread.

#include "model/CleanupVocabulary.h"
#include "model/Date.h"
#include "model/StageReview.h"
#include "model/StageReviewFeed.h"

#include <QUuid>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brackwyn {

// The pages a pass walks: shared and immutable, so the list is the snapshot.
using ReviewPages = std::vector<StageReviewFeed::SharedPage>;

enum class TierFilter { all, a, b, c };
enum class KindFilter { all, files, folders };
enum class AgeFilter { any, days30, days90, days365, older };
enum class FormatFilter { all, images, videoAudio, documents, archives, installers, code, other };

// Menu order.
inline constexpr std::array<TierFilter, 4> allTierFilters{TierFilter::all, TierFilter::a, TierFilter::b,
                                                          TierFilter::c};
inline constexpr std::array<KindFilter, 3> allKindFilters{KindFilter::all, KindFilter::files, KindFilter::folders};
inline constexpr std::array<AgeFilter, 5> allAgeFilters{AgeFilter::any, AgeFilter::days30, AgeFilter::days90,
                                                        AgeFilter::days365, AgeFilter::older};
inline constexpr std::array<FormatFilter, 8> allFormatFilters{
    FormatFilter::all,       FormatFilter::images,     FormatFilter::videoAudio, FormatFilter::documents,
    FormatFilter::archives,  FormatFilter::installers, FormatFilter::code,       FormatFilter::other};

// The case name, which is also the case's identity.
std::string_view rawValue(TierFilter filter);
std::string_view rawValue(KindFilter filter);
std::string_view rawValue(AgeFilter filter);
std::string_view rawValue(FormatFilter filter);

// The menu texts ("All Tiers", "Files & Folders", "Last Year", …).
std::string_view title(TierFilter filter);
std::string_view title(KindFilter filter);
std::string_view title(AgeFilter filter);
std::string_view title(FormatFilter filter);

// The tier a tier filter keeps; none for all tiers.
std::optional<CleanupTier> tier(TierFilter filter);

// The age cutoff for `reference`, by calendar days in local time (a day
// across a daylight-saving change is 23 or 25 hours); "older" is one more
// second back. None for any date and when the calendar gives no date.
std::optional<Date> cutoff(AgeFilter filter, Date reference);

// The lower-case extensions of a format filter, sorted; none for all
// formats. "other" holds only the empty extension.
std::optional<std::vector<std::string>> extensions(FormatFilter filter);

// The search text as the pass compares it: trimmed of white space and line
// breaks, folded like names (full lower case, composed accents).
std::string foldedQuery(std::string_view searchText);

struct FilterRequest {
    QUuid reviewID;
    bool feedIsPreparing = false;
    std::string query;
    std::optional<CleanupTier> tier;
    KindFilter kind = KindFilter::all;
    std::optional<Date> cutoff;
    bool isOlderThanCutoff = false;
    std::optional<std::vector<std::string>> extensions;

    // No filter and no query: every item shows in feed order.
    bool isUnfiltered() const
    {
        return query.empty() && !tier && kind == KindFilter::all && !cutoff && !extensions;
    }

    friend bool operator==(const FilterRequest&, const FilterRequest&) = default;
};

FilterRequest makeFilterRequest(const QUuid& reviewID, bool feedIsPreparing, std::string_view searchText,
                                TierFilter tierFilter, KindFilter kindFilter, AgeFilter ageFilter,
                                FormatFilter formatFilter, Date filterReferenceDate);

// Page and position of a global index among pages starting at `pageStarts`
// (ascending) with `recordCount` items in all; none outside them.
std::optional<std::pair<std::size_t, std::size_t>> locate(std::int64_t recordCount,
                                                          const std::vector<std::int64_t>& pageStarts,
                                                          std::int64_t globalIndex);

// The review's items folded once, in global-index order.
struct ReviewSearchIndex {
    struct Record {
        std::string foldedName;
        std::string fileExtension;
        // The whole path folded like the name, for matches on the folder.
        std::string foldedPath;
    };
    std::vector<Record> records;
    std::vector<std::int64_t> pageStarts;

    std::optional<std::pair<std::size_t, std::size_t>> locate(std::int64_t globalIndex) const
    {
        return brackwyn::locate(static_cast<std::int64_t>(records.size()), pageStarts, globalIndex);
    }
};

// The item at a global index of `pages`, located through the index; null
// when it cannot be located.
const StageReview::Item* itemAt(const ReviewPages& pages, const ReviewSearchIndex* index, std::int64_t globalIndex);

struct FilterMatches {
    std::vector<std::int64_t> indices;
    std::shared_ptr<const ReviewSearchIndex> index;
};

// Builds the index (or reuses `existing` when it still covers every item)
// and returns the ascending matches; none when `stop` was requested, which
// is polled once per page and every 256 records while building and every
// 256 items while matching.
std::optional<FilterMatches> computeFilterMatches(const ReviewPages& pages, const FilterRequest& request,
                                                  std::shared_ptr<const ReviewSearchIndex> existing,
                                                  std::stop_token stop);

// The index alone, without cancellation, for benchmarks and tests.
std::shared_ptr<const ReviewSearchIndex> buildReviewSearchIndex(const ReviewPages& pages);

}  // namespace brackwyn
