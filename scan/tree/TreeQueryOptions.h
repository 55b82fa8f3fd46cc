#pragma once

// What the explorer's Filters popover, its search box and the assistant's
// find-in-scan tool ask of a scan: a lens, a minimum size, "Dormant over 180
// days", "Safe to delete only", words of the name, and how many items to
// return. The same options run over a DiskNode tree here and over a whole
// scan tree in TreeFilterQuery.h; the two differ in what a lens means
// because they see different data (node fields here, raw columns there).
//
// The rule engine sits above this library, so what a lens needs of it (the
// highlight match mask, the developer group's bits, the age groups) comes in
// as a TreeLensRules value filled by the caller.

#include "model/CleanupVocabulary.h"
#include "model/Date.h"
#include "model/DiskNode.h"
#include "model/SmartLens.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

class TreeQueryOptions {
public:
    // `limit` is kept at least 1; everything else is stored as given. The
    // query text is trimmed and lower-cased by the queries, so it may be raw.
    TreeQueryOptions(SmartLens lens, std::int64_t minimumSizeBytes, bool filterDormantOnly, bool filterSafeOnly,
                     std::string searchQuery, std::int64_t limit);

    SmartLens lens() const { return lens_; }
    // Below 1 means no minimum.
    std::int64_t minimumSizeBytes() const { return minimumSizeBytes_; }
    bool filterDormantOnly() const { return filterDormantOnly_; }
    bool filterSafeOnly() const { return filterSafeOnly_; }
    const std::string& searchQuery() const { return searchQuery_; }
    std::int64_t limit() const { return limit_; }

    void setFilterSafeOnly(bool value) { filterSafeOnly_ = value; }
    void setSearchQuery(std::string value) { searchQuery_ = std::move(value); }

    // Whether any option narrows the answer: a lens other than `all`, a
    // minimum of at least one byte, either switch, or visible search text.
    bool isActive() const;

    // The explorer keys its cached filter result by these options, so every
    // field takes part, the limit included.
    friend bool operator==(const TreeQueryOptions&, const TreeQueryOptions&) = default;

private:
    SmartLens lens_ = SmartLens::all;
    std::int64_t minimumSizeBytes_ = 0;
    bool filterDormantOnly_ = false;
    bool filterSafeOnly_ = false;
    std::string searchQuery_;
    std::int64_t limit_ = 1;
};

// What the lenses of the DiskNode query need from the rule engine.
struct TreeLensRules {
    // The highlight rules' category mask of a node, given its full path
    // (bit i: the category at case index i). Without it the developer lens
    // goes by the node's storage category alone.
    std::function<std::uint64_t(const DiskNode& node, std::string_view path)> matchMask;
    // The bits of the developer highlight group's categories.
    std::uint64_t developerGroupMask = 0;
    // The age group of `date` seen from `now` in whole calendar days.
    // Without it only the 365-day rule makes an item dormant.
    std::function<AgeGroup(Date date, Date now)> ageGroup;
};

namespace TreeQueryText {

// The search text as the queries compare it: trimmed of white space and line
// breaks, lower-cased, and put in composed form (NFC).
std::string prepared(std::string_view searchQuery);
// Whether `lowered` (already lower-cased text) contains `query` (prepared).
// Canonically equivalent spellings compare equal; nothing else is folded.
bool contains(std::string_view lowered, std::string_view query);
// Whether a raw name, decoded and lower-cased, contains `query`.
bool nameContains(std::string_view rawName, std::string_view query);

}  // namespace TreeQueryText

namespace TreeQuery {

// Both dates older than this make a node dormant (365 days).
inline constexpr std::int64_t dormantInterval = 31'536'000;

// The matching descendants of `root` (never `root` itself), largest first,
// at most options.limit of them. Ages are measured from `now`.
std::vector<DiskNode> filterNodes(const DiskNode& root, const TreeQueryOptions& options, const TreeLensRules& rules,
                                  Date now);
// The same, measured from the system clock.
std::vector<DiskNode> filterNodes(const DiskNode& root, const TreeQueryOptions& options, const TreeLensRules& rules);

}  // namespace TreeQuery

namespace TreeFilterQuery {

// The node test of TreeQuery::filterNodes. `query` is already prepared
// (TreeQueryText::prepared). Synthetic nodes never match.
bool matches(const DiskNode& node, const TreeQueryOptions& options, std::string_view query, bool isDormant,
             bool insideDormant, const TreeLensRules& rules);

}  // namespace TreeFilterQuery

}  // namespace brackwyn
