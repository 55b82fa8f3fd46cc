/*
 * Turns a parsed search query into plain values that can be compared directly: bit masks for kinds
 * and zones, numeric bounds for size and time, and folded text for names and extensions. The
 * constructor does this work once, reading the query's accessors and passing text through
 * NameFolding::fold. Extensions also gain their common second spelling, so asking for one finds
 * the other. Dates become unsigned 32-bit seconds, clamped at both ends. Text handed to
 * allowsExtension must be folded in the same way, since it is compared exactly.
 */
#include "search/CompiledSearchQuery.h"

#include "model/LowercaseText.h"
#include "search/SearchFolding.h"
#include "search/SearchZone.h"

#include <algorithm>
#include <array>
#include <utility>

namespace brackwyn {

// The table holds each pair in both directions, so one lookup is enough either way. The match is
// exact and expects lower case; the returned view points at a literal and stays valid.
std::optional<std::string_view> extensionAlias(std::string_view extension)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> aliases{{
        {"jpg", "jpeg"}, {"jpeg", "jpg"}, {"tif", "tiff"}, {"tiff", "tif"}, {"htm", "html"}, {"html", "htm"},
        {"yml", "yaml"}, {"yaml", "yml"}, {"mpg", "mpeg"}, {"mpeg", "mpg"}, {"aif", "aiff"}, {"aiff", "aif"},
    }};
    for (const auto& [from, to] : aliases)
        if (from == extension) return to;
    return std::nullopt;
}

// Dates at or before 1970 give 0 and dates too late for 32 bits give the largest value, so a far
// bound is clamped instead of wrapping round to a wrong time.
std::uint32_t CompiledSearchQuery::epochSeconds(SearchDate date)
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
    if (seconds <= 0) return 0;
    if (seconds >= static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(seconds);
}

// Lowercases before the alias lookup, drops duplicates, and folds last. "JPG" and "jpeg" together
// give two patterns, jpg and jpeg, because each one's alias is already listed.
std::vector<std::string> CompiledSearchQuery::extensionPatterns(const std::vector<std::string>& extensions)
{
    std::vector<std::string> texts;
    auto add = [&](std::string text) {
        if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(std::move(text));
    };
    for (const auto& extension : extensions) {
        std::string lowered = lowercasedText(extension);
        const auto alias = extensionAlias(lowered);
        add(lowered);
        if (alias) add(std::string(*alias));
    }
    std::vector<std::string> patterns;
    patterns.reserve(texts.size());
    for (const auto& text : texts) patterns.push_back(NameFolding::fold(text));
    return patterns;
}

CompiledSearchQuery::CompiledSearchQuery(const FinderSearchQuery& query, SearchDate now)
{
    for (const SearchKind kind : query.kinds()) includeKindMask |= kindBit(kind);
    for (const SearchKind kind : query.excludedKinds()) excludeKindMask |= kindBit(kind);
    includeExtensions = extensionPatterns(query.extensions());
    excludeExtensions = extensionPatterns(query.excludedExtensions());

    const auto [lower, upper] = query.sizeBounds();
    if (lower) minimumSize = *lower;
    if (upper) maximumSize = *upper;
    // Only a lower size bound sets this; a query with just an upper bound does not.
    prefersSize = lower.has_value();

    const auto [start, end] = query.dateBounds();
    if (start) minimumModified = epochSeconds(*start);
    if (end) maximumModified = epochSeconds(*end);

    excludesFolders = query.excludesFolders();
    if (query.includesUserFiles()) allowedZones = zoneBit(SearchZone::userContent);
    // The complement is computed as int, hence the cast back to the mask's eight bits. This
    // narrows whatever the line above left, so both restrictions can apply together.
    if (query.hidesSystemFiles())
        allowedZones &= static_cast<std::uint8_t>(~(zoneBit(SearchZone::system) | zoneBit(SearchZone::protectedSystem)));

    for (const auto& term : query.terms) {
        std::string folded = NameFolding::fold(term);
        // A term that folds to nothing is dropped, here and in the lists below, since empty text
        // would be found in every name.
        if (!folded.empty()) terms.push_back(std::move(folded));
    }
    // Longest first, measured in bytes of the folded text; terms of equal length keep the query's
    // order.
    std::stable_sort(terms.begin(), terms.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

    for (const auto& group : query.alternatives) {
        std::vector<std::string> words;
        for (const auto& word : group) {
            std::string folded = NameFolding::fold(word);
            if (!folded.empty()) words.push_back(std::move(folded));
        }
        // A group is stored only if a word is left in it, so no empty group of alternatives is
        // added.
        if (!words.empty()) alternatives.push_back(std::move(words));
    }
    for (const auto& term : query.excludedTerms()) {
        std::string folded = NameFolding::fold(term);
        if (!folded.empty()) excludedTerms.push_back(std::move(folded));
    }
    ranking = query.rankingIntent();
    nowSeconds = epochSeconds(now);
}

// An empty include list admits every extension, and exclusion wins: an extension on both lists is
// refused.
bool CompiledSearchQuery::allowsExtension(std::string_view folded) const
{
    if (!includeExtensions.empty() &&
        std::find(includeExtensions.begin(), includeExtensions.end(), folded) == includeExtensions.end())
        return false;
    return std::find(excludeExtensions.begin(), excludeExtensions.end(), folded) == excludeExtensions.end();
}

}  // namespace brackwyn
