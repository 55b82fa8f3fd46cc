/*
 * Turns the filter choices and search text of a review into one FilterRequest and finds the items
 * that meet it. makeFilterRequest resolves each choice into a plain value, and
 * computeFilterMatches tests the items of the pages against those values, using a search index of
 * folded texts. The index holds one record per item in page order, so a record's position is the
 * item's global index; matches are such indices. itemAt leads from a global index back to the item
 * through locate. Index and pages must therefore belong together.
 */
#include "screens/review/ReviewFilter.h"

#include "config/Log.h"
#include "model/DevBloatFilter.h"
#include "model/LowercaseText.h"
#include "search/SearchFolding.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>

namespace brackwyn {

namespace {

// How many items go by between two looks at the stop token in the long loops.
constexpr std::int64_t pollEvery = 256;

}  // namespace

std::string_view rawValue(TierFilter filter)
{
    switch (filter) {
    case TierFilter::all: return "all";
    case TierFilter::a: return "a";
    case TierFilter::b: return "b";
    case TierFilter::c: return "c";
    }
    // Reached only by a value outside the enumerators; the text is then that of the choice that
    // filters nothing, as in the functions below.
    return "all";
}

std::string_view rawValue(KindFilter filter)
{
    switch (filter) {
    case KindFilter::all: return "all";
    case KindFilter::files: return "files";
    case KindFilter::folders: return "folders";
    }
    return "all";
}

std::string_view rawValue(AgeFilter filter)
{
    switch (filter) {
    case AgeFilter::any: return "any";
    case AgeFilter::days30: return "days30";
    case AgeFilter::days90: return "days90";
    case AgeFilter::days365: return "days365";
    case AgeFilter::older: return "older";
    }
    return "any";
}

std::string_view rawValue(FormatFilter filter)
{
    switch (filter) {
    case FormatFilter::all: return "all";
    case FormatFilter::images: return "images";
    case FormatFilter::videoAudio: return "videoAudio";
    case FormatFilter::documents: return "documents";
    case FormatFilter::archives: return "archives";
    case FormatFilter::installers: return "installers";
    case FormatFilter::code: return "code";
    case FormatFilter::other: return "other";
    }
    return "all";
}

std::string_view title(TierFilter filter)
{
    switch (filter) {
    case TierFilter::all: return "All Tiers";
    case TierFilter::a: return "Tier A";
    case TierFilter::b: return "Tier B";
    case TierFilter::c: return "Tier C";
    }
    return "All Tiers";
}

std::string_view title(KindFilter filter)
{
    switch (filter) {
    case KindFilter::all: return "Files & Folders";
    case KindFilter::files: return "Files";
    case KindFilter::folders: return "Folders";
    }
    return "Files & Folders";
}

std::string_view title(AgeFilter filter)
{
    switch (filter) {
    case AgeFilter::any: return "Any Date";
    case AgeFilter::days30: return "Last 30 Days";
    case AgeFilter::days90: return "Last 90 Days";
    case AgeFilter::days365: return "Last Year";
    case AgeFilter::older: return "Older Than a Year";
    }
    return "Any Date";
}

std::string_view title(FormatFilter filter)
{
    switch (filter) {
    case FormatFilter::all: return "All Formats";
    case FormatFilter::images: return "Images";
    case FormatFilter::videoAudio: return "Video & Audio";
    case FormatFilter::documents: return "Documents";
    case FormatFilter::archives: return "Archives";
    case FormatFilter::installers: return "Installers & Disk Images";
    case FormatFilter::code: return "Code & Data";
    case FormatFilter::other: return "Other / No Extension";
    }
    return "All Formats";
}

// Nothing means that computeFilterMatches leaves out the tier test altogether.
std::optional<CleanupTier> tier(TierFilter filter)
{
    switch (filter) {
    case TierFilter::all: return std::nullopt;
    case TierFilter::a: return CleanupTier::a;
    case TierFilter::b: return CleanupTier::b;
    case TierFilter::c: return CleanupTier::c;
    }
    return std::nullopt;
}

// The bound moves by calendar days in local time, not by multiples of 24 hours. From 31 March
// 12:00, 30 days lead to 1 March 12:00; if the clocks went forward in between, that is 719 hours
// rather than 720. Nothing, for any date or when the calendar cannot express the time, means no
// date test.
std::optional<Date> cutoff(AgeFilter filter, Date reference)
{
    int days = 0;
    switch (filter) {
    case AgeFilter::any: return std::nullopt;
    case AgeFilter::days30: days = 30; break;
    case AgeFilter::days90: days = 90; break;
    // Both choices count 365 days, so a 29 February in the span shifts the date: from 1 March 2024
    // the bound falls on 2 March 2023.
    case AgeFilter::days365:
    case AgeFilter::older: days = 365; break;
    }
    using namespace std::chrono;
    // Rounds down for times before the epoch too. The rest below a millisecond is not lost,
    // because the shift is added to the full reference at the end.
    const auto referenceMs = floor<milliseconds>(reference);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(referenceMs.time_since_epoch().count(), Qt::LocalTime);
    if (!start.isValid()) return std::nullopt;
    QDateTime moved = start.addDays(-days);
    if (filter == AgeFilter::older) moved = moved.addSecs(-1);
    if (!moved.isValid()) return std::nullopt;
    // The calendar moves whole milliseconds; what lies below them stays.
    return reference + milliseconds(moved.toMSecsSinceEpoch() - start.toMSecsSinceEpoch());
}

// Nothing lets every extension pass; otherwise the list must be returned sorted, because
// computeFilterMatches searches it by halving.
std::optional<std::vector<std::string>> extensions(FormatFilter filter)
{
    std::vector<std::string> list;
    switch (filter) {
    case FormatFilter::all: return std::nullopt;
    case FormatFilter::images:
        list = {"jpg", "jpeg", "png", "gif", "heic", "heif", "tif", "tiff", "webp", "raw", "dng", "bmp", "svg"};
        break;
    case FormatFilter::videoAudio:
        list = {"mov", "mp4", "m4v", "avi", "mkv", "webm", "mp3", "m4a", "wav", "aiff", "flac", "aac"};
        break;
    case FormatFilter::documents:
        list = {"pdf", "doc",   "docx",    "xls", "xlsx", "ppt", "pptx",
                "pages", "numbers", "key", "txt", "rtf", "md",  "csv"};
        break;
    case FormatFilter::archives: list = {"zip", "tar", "gz", "bz2", "xz", "7z", "rar"}; break;
    case FormatFilter::installers: list = {"dmg", "pkg", "iso", "img"}; break;
    case FormatFilter::code:
        list = {"swift", "m",  "h",    "c",   "cc",   "cpp",  "rs",     "go",   "py",   "js",
                "ts",    "json", "xml", "yaml", "yml", "db", "sqlite", "vmdk", "qcow2"};
        break;
    case FormatFilter::other: list = {""}; break;
    }
    // The lists above are not written in byte order. Sorted, the archives become 7z, bz2, gz, rar,
    // tar, xz, zip; an unsorted list would make the binary search miss entries.
    std::sort(list.begin(), list.end());
    return list;
}

// Trims ASCII blanks at both ends, keeps those inside, and folds the rest exactly as the index
// folds names and paths. Text made only of blanks gives an empty query, which switches the text
// test off.
std::string foldedQuery(std::string_view searchText)
{
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = searchText.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = searchText.find_last_not_of(blanks);
    // Both positions are inclusive, hence the 1: for two blanks, "ab" and a blank, first is 2,
    // last is 3 and the length 2.
    std::string folded = NameFolding::fold(searchText.substr(first, last - first + 1));
    // Folding never yields a 0 byte the text did not hold; a typed one
    // cannot match a name, so it stays as it is.
    return folded;
}

FilterRequest makeFilterRequest(const QUuid& reviewID, bool feedIsPreparing, std::string_view searchText,
                                TierFilter tierFilter, KindFilter kindFilter, AgeFilter ageFilter,
                                FormatFilter formatFilter, Date filterReferenceDate)
{
    FilterRequest request;
    request.reviewID = reviewID;
    request.feedIsPreparing = feedIsPreparing;
    request.query = foldedQuery(searchText);
    request.tier = tier(tierFilter);
    request.kind = kindFilter;
    // Worked out once from the given reference, so all items of a pass are held against the same
    // moment.
    request.cutoff = cutoff(ageFilter, filterReferenceDate);
    // The cutoff alone does not tell its side; this flag makes the pass keep what lies before it
    // instead of what lies at or after it.
    request.isOlderThanCutoff = ageFilter == AgeFilter::older;
    request.extensions = extensions(formatFilter);
    return request;
}

// Finds the last page that starts at or before the index; pageStarts must be ascending. With
// starts 0, 3, 3, 5 and 8 records, index 4 gives page 2, position 1: the empty page 1 shares its
// start with page 2 and is passed over.
std::optional<std::pair<std::size_t, std::size_t>> locate(std::int64_t recordCount,
                                                          const std::vector<std::int64_t>& pageStarts,
                                                          std::int64_t globalIndex)
{
    if (globalIndex < 0 || globalIndex >= recordCount || pageStarts.empty()) return std::nullopt;
    const auto after = std::upper_bound(pageStarts.begin(), pageStarts.end(), globalIndex);
    const auto p = static_cast<std::size_t>(after - pageStarts.begin());
    // The index lies before the first start; without this test p - 1 would wrap around.
    if (p == 0) return std::nullopt;
    return std::pair{p - 1, static_cast<std::size_t>(globalIndex - pageStarts[p - 1])};
}

// Null when there is no index, the number is out of range, or the pages given do not reach as far
// as the index says. The pointer leads into the page itself, so it must not be used after that
// page is gone.
const StageReview::Item* itemAt(const ReviewPages& pages, const ReviewSearchIndex* index, std::int64_t globalIndex)
{
    if (!index) return nullptr;
    const auto place = index->locate(globalIndex);
    if (!place || place->first >= pages.size() || !pages[place->first]) return nullptr;
    const StageReviewFeed::Page& page = *pages[place->first];
    return place->second < page.size() ? &page[place->second] : nullptr;
}

namespace {

// Folding here once per item lets each later search be a plain byte search. The extension comes
// from the unfolded name and is compared whole, not as a part.
ReviewSearchIndex::Record recordFor(const StageReview::Item& item)
{
    return {NameFolding::fold(item.node.name()), lowercasedPathExtension(item.node.name()),
            NameFolding::fold(item.node.path())};
}

// None when stopped.
std::shared_ptr<const ReviewSearchIndex> buildIndex(const ReviewPages& pages, std::int64_t total,
                                                    const std::stop_token* stop)
{
    auto index = std::make_shared<ReviewSearchIndex>();
    index->records.reserve(static_cast<std::size_t>(total));
    index->pageStarts.reserve(pages.size());
    for (const auto& page : pages) {
        if (stop && stop->stop_requested()) return nullptr;
        // Taken before the page's items are added, so it is the global index of its first item:
        // pages of 3, 0 and 2 items start at 0, 3 and 3.
        index->pageStarts.push_back(static_cast<std::int64_t>(index->records.size()));
        for (const StageReview::Item& item : *page) {
            if (stop && index->records.size() % pollEvery == 0 && stop->stop_requested()) return nullptr;
            index->records.push_back(recordFor(item));
        }
    }
    return index;
}

// Every entry must point to a page, here as in the loops that build the index and test the items.
std::int64_t itemTotal(const ReviewPages& pages)
{
    std::int64_t total = 0;
    for (const auto& page : pages) total += static_cast<std::int64_t>(page->size());
    return total;
}

}  // namespace

// Without a stop token the build runs to its end, so the result is never null.
std::shared_ptr<const ReviewSearchIndex> buildReviewSearchIndex(const ReviewPages& pages)
{
    return buildIndex(pages, itemTotal(pages), nullptr);
}

// Nothing is returned only after a stop; a finished pass without matches returns an empty list of
// indices.
std::optional<FilterMatches> computeFilterMatches(const ReviewPages& pages, const FilterRequest& request,
                                                  std::shared_ptr<const ReviewSearchIndex> existing,
                                                  std::stop_token stop)
{
    return Signposts::withInterval("Cleanup Review Filter", [&]() -> std::optional<FilterMatches> {
        const std::int64_t total = itemTotal(pages);
        // Only the number of records is compared, so an index handed in must come from these same
        // pages in the same order. One with 500 records for 700 items is built anew for all 700.
        std::shared_ptr<const ReviewSearchIndex> index = std::move(existing);
        // An index made before more pages arrived is rebuilt, never used in part.
        if (!index || static_cast<std::int64_t>(index->records.size()) != total) {
            index = buildIndex(pages, total, &stop);
            if (!index) return std::nullopt;
        }

        // Folded once per pass, not per item, and stored by caseIndex, which the text test uses to
        // look up an item's category.
        std::array<std::string, devBloatFilterCount> categoryTitles;
        for (DevBloatFilter filter : allDevBloatFilters())
            categoryTitles[static_cast<std::size_t>(caseIndex(filter))] = NameFolding::fold(title(filter));

        const std::string& query = request.query;
        FilterMatches result;
        // Caps the first allocation for large reviews; the list still grows past 2048 when more
        // items match.
        result.indices.reserve(static_cast<std::size_t>(std::min<std::int64_t>(total, 2048)));
        std::int64_t counted = 0;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            const StageReviewFeed::Page& page = *pages[p];
            const std::int64_t start = index->pageStarts[p];
            for (std::size_t position = 0; position < page.size(); ++position) {
                // Counts before any test can skip the item, so a pass that matches nothing still
                // notices a stop, at items 256, 512 and so on.
                if (++counted % pollEvery == 0 && stop.stop_requested()) return std::nullopt;
                const StageReview::Item& item = page[position];
                const std::int64_t g = start + static_cast<std::int64_t>(position);
                if (request.tier && *request.tier != item.metadata.tier) continue;
                if (request.kind == KindFilter::files && item.node.isDirectory()) continue;
                if (request.kind == KindFilter::folders && !item.node.isDirectory()) continue;
                if (request.cutoff) {
                    const Date modified = item.node.modifiedDate();
                    // Older keeps only dates strictly before the cutoff; the other choices keep
                    // the cutoff itself and everything later.
                    if (request.isOlderThanCutoff ? !(modified < *request.cutoff) : modified < *request.cutoff)
                        continue;
                }
                const ReviewSearchIndex::Record& record = index->records[static_cast<std::size_t>(g)];
                if (request.extensions &&
                    !std::binary_search(request.extensions->begin(), request.extensions->end(),
                                        record.fileExtension))
                    continue;
                // One hit in the name, the path or the category title is enough, so a query can
                // find an item by its category alone.
                if (!query.empty() && record.foldedName.find(query) == std::string::npos &&
                    record.foldedPath.find(query) == std::string::npos &&
                    categoryTitles[static_cast<std::size_t>(caseIndex(item.category))].find(query) ==
                        std::string::npos)
                    continue;
                // Pages and positions are walked in order, so the indices come out ascending and
                // without repeats.
                result.indices.push_back(g);
            }
        }
        // The index travels with the matches, so that they can be resolved with the page starts
        // they were counted from and a later pass can take it as `existing`.
        result.index = std::move(index);
        return result;
    });
}

}  // namespace brackwyn
