#pragma once

// A parsed query reduced, once per search, to what a sweep over millions of
// names can test cheaply: folded byte patterns for the words, bit masks for
// kinds and zones, folded extension lists, and integer size and date bounds.
// Also the order in which results are ranked, shared by every searcher.

#include "model/SearchKind.h"
#include "search/FinderSearchQuery.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

// A kind's bit in a kind mask: folder 1 ... other 256.
constexpr std::uint16_t kindBit(SearchKind kind)
{
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(kind));
}

// The one other spelling of an extension ("jpg" <-> "jpeg", "tif" <-> "tiff",
// "htm" <-> "html", "yml" <-> "yaml", "mpg" <-> "mpeg", "aif" <-> "aiff").
std::optional<std::string_view> extensionAlias(std::string_view extension);

struct CompiledSearchQuery {
    std::uint16_t includeKindMask = 0;
    std::uint16_t excludeKindMask = 0;
    std::vector<std::string> includeExtensions;
    std::vector<std::string> excludeExtensions;
    std::int64_t minimumSize = std::numeric_limits<std::int64_t>::min();
    std::int64_t maximumSize = std::numeric_limits<std::int64_t>::max();
    std::uint32_t minimumModified = 0;
    std::uint32_t maximumModified = std::numeric_limits<std::uint32_t>::max();
    bool excludesFolders = false;
    std::uint8_t allowedZones = 0xFF;
    std::vector<std::string> terms;                      // folded, longest first
    std::vector<std::vector<std::string>> alternatives;  // folded, groups in order
    std::vector<std::string> excludedTerms;              // folded
    RankingIntent ranking = RankingIntent::relevance;
    bool prefersSize = false;
    std::uint32_t nowSeconds = 0;

    CompiledSearchQuery() = default;
    // Never fails: empty words are dropped, contradictory filters compile
    // unchanged and simply match nothing.
    CompiledSearchQuery(const FinderSearchQuery& query, SearchDate now);

    // Whole seconds since 1970, rounded down and held within 0...2^32-1.
    static std::uint32_t epochSeconds(SearchDate date);
    // Lower-cased texts with their aliases, each once, folded, in order.
    static std::vector<std::string> extensionPatterns(const std::vector<std::string>& extensions);

    // The folded extension (without the dot) passes the extension lists.
    bool allowsExtension(std::string_view folded) const;

    friend bool operator==(const CompiledSearchQuery&, const CompiledSearchQuery&) = default;
};

// The ranking order: whether a ranks before b. T has `score` (signed),
// `size` (Int64) and `modified` (UInt32 seconds, 0 unknown).
struct RankingComparator {
    RankingIntent intent = RankingIntent::relevance;
    bool prefersSize = false;

    template <typename T>
    bool operator()(const T& a, const T& b) const
    {
        switch (intent) {
        case RankingIntent::relevance:
            if (a.score != b.score) return a.score > b.score;
            return prefersSize ? a.size > b.size : a.modified > b.modified;
        case RankingIntent::newest:
            if (a.modified != b.modified) return a.modified > b.modified;
            return a.score > b.score;
        case RankingIntent::oldest: {
            const std::uint32_t am = a.modified == 0 ? std::numeric_limits<std::uint32_t>::max() : a.modified;
            const std::uint32_t bm = b.modified == 0 ? std::numeric_limits<std::uint32_t>::max() : b.modified;
            if (am != bm) return am < bm;
            return a.score > b.score;
        }
        case RankingIntent::largest:
            if (a.size != b.size) return a.size > b.size;
            return a.score > b.score;
        case RankingIntent::smallest:
            if (a.size != b.size) return a.size < b.size;
            return a.score > b.score;
        }
        return false;
    }
};

inline RankingComparator comparator(RankingIntent intent, bool prefersSize) { return {intent, prefersSize}; }

}  // namespace brackwyn
