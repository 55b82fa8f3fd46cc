#pragma once

// The parsed form of what a person types into the search field: plain name
// words, groups of alternative words and recognised filters, each filter with
// the typed words it was read from. Plain values; every operation is pure
// (except FinderSearchScope::resolvedFolderPath, which reads the home folder).

#include "model/SearchKind.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brackwyn {

// An instant of the search: milliseconds since 1970-01-01 UTC.
using SearchDate = std::chrono::sys_time<std::chrono::milliseconds>;

// A modification-date range: start included, end excluded; an absent side
// leaves the range open. `title` is shown on the filter's chip.
struct DateSpan {
    std::optional<SearchDate> start;
    std::optional<SearchDate> end;
    std::string title;

    bool operator==(const DateSpan&) const = default;
};

enum class RankingIntent { relevance, newest, oldest, largest, smallest };

std::string_view rawValue(RankingIntent intent);
std::optional<RankingIntent> rankingIntentFromRaw(std::string_view raw);
std::string_view title(RankingIntent intent);

enum class SearchLocation {
    home,
    desktop,
    documents,
    downloads,
    movies,
    music,
    pictures,
    applications,
    library,
    iCloud,
    trash,
};

inline constexpr std::array<SearchLocation, 11> allSearchLocations = {
    SearchLocation::home,     SearchLocation::desktop,      SearchLocation::documents,
    SearchLocation::downloads, SearchLocation::movies,      SearchLocation::music,
    SearchLocation::pictures, SearchLocation::applications, SearchLocation::library,
    SearchLocation::iCloud,   SearchLocation::trash,
};

std::string_view rawValue(SearchLocation location);
std::optional<SearchLocation> searchLocationFromRaw(std::string_view raw);
std::string_view title(SearchLocation location);
// The place's folder below the home folder `home` (applications is absolute).
std::string folderPath(SearchLocation location, std::string_view home);

enum class FinderSearchScope { thisMac, home, documents, downloads, desktop };

inline constexpr std::array<FinderSearchScope, 5> allFinderSearchScopes = {
    FinderSearchScope::thisMac, FinderSearchScope::home, FinderSearchScope::documents,
    FinderSearchScope::downloads, FinderSearchScope::desktop,
};

std::string_view rawValue(FinderSearchScope scope);
std::optional<FinderSearchScope> finderSearchScopeFromRaw(std::string_view raw);
std::string title(FinderSearchScope scope);
std::string_view symbol(FinderSearchScope scope);
// Absent for thisMac (no restriction).
std::optional<std::string> folderPath(FinderSearchScope scope, std::string_view home);
// folderPath below the real user's home folder.
std::optional<std::string> resolvedFolderPath(FinderSearchScope scope);
// The scope after this one in listed order; desktop wraps to thisMac.
FinderSearchScope next(FinderSearchScope scope);

// Chip text of an excluded kind: "No " and the kind's plural title in lower
// case ("No images").
std::string excludedKindTitle(SearchKind kind);

struct FinderSearchQuery {
    struct Filter {
        class Value {
        public:
            enum class Case {
                kind,
                excludedKind,
                minimumSize,
                maximumSize,
                sizeRange,
                modified,
                fileExtension,
                excludedExtension,
                location,
                excludedLocation,
                excludedTerm,
                ranking,
                userFiles,
                filesOnly,
                hideSystem,
            };

            static Value kind(SearchKind k) { return withKind(Case::kind, k); }
            static Value excludedKind(SearchKind k) { return withKind(Case::excludedKind, k); }
            static Value minimumSize(std::int64_t bytes) { return withBytes(Case::minimumSize, bytes, 0); }
            static Value maximumSize(std::int64_t bytes) { return withBytes(Case::maximumSize, bytes, 0); }
            static Value sizeRange(std::int64_t low, std::int64_t high)
            {
                return withBytes(Case::sizeRange, low, high);
            }
            static Value modified(DateSpan span)
            {
                Value v(Case::modified);
                v.span_ = std::move(span);
                return v;
            }
            static Value fileExtension(std::string ext) { return withText(Case::fileExtension, std::move(ext)); }
            static Value excludedExtension(std::string ext)
            {
                return withText(Case::excludedExtension, std::move(ext));
            }
            static Value location(SearchLocation l) { return withLocation(Case::location, l); }
            static Value excludedLocation(SearchLocation l) { return withLocation(Case::excludedLocation, l); }
            static Value excludedTerm(std::string term) { return withText(Case::excludedTerm, std::move(term)); }
            static Value ranking(RankingIntent r)
            {
                Value v(Case::ranking);
                v.ranking_ = r;
                return v;
            }
            static Value userFiles() { return Value(Case::userFiles); }
            static Value filesOnly() { return Value(Case::filesOnly); }
            static Value hideSystem() { return Value(Case::hideSystem); }

            Case valueCase() const { return case_; }
            // Payload accessors; each is meaningful only for the cases that carry it.
            SearchKind searchKind() const { return kind_; }
            std::int64_t bytes() const { return low_; }
            std::pair<std::int64_t, std::int64_t> range() const { return {low_, high_}; }
            const DateSpan& dateSpan() const { return span_; }
            const std::string& text() const { return text_; }
            SearchLocation searchLocation() const { return location_; }
            RankingIntent rankingIntent() const { return ranking_; }

            // Chip text and chip symbol of the value.
            std::string title() const;
            std::string_view symbol() const;
            // A rendering naming the case and its payload; equal values render
            // equally, different values differently.
            std::string description() const;

            bool operator==(const Value&) const = default;

        private:
            explicit Value(Case c) : case_(c) {}
            static Value withKind(Case c, SearchKind k)
            {
                Value v(c);
                v.kind_ = k;
                return v;
            }
            static Value withBytes(Case c, std::int64_t low, std::int64_t high)
            {
                Value v(c);
                v.low_ = low;
                v.high_ = high;
                return v;
            }
            static Value withText(Case c, std::string text)
            {
                Value v(c);
                v.text_ = std::move(text);
                return v;
            }
            static Value withLocation(Case c, SearchLocation l)
            {
                Value v(c);
                v.location_ = l;
                return v;
            }

            // One field per payload type; the fields a case does not carry
            // keep their defaults, so member-wise equality is case equality.
            Case case_;
            SearchKind kind_ = SearchKind::other;
            std::int64_t low_ = 0;
            std::int64_t high_ = 0;
            DateSpan span_;
            std::string text_;
            SearchLocation location_ = SearchLocation::home;
            RankingIntent ranking_ = RankingIntent::relevance;
        };

        Value value;
        std::vector<std::string> sourceTokens;

        std::string id() const;
        bool operator==(const Filter&) const = default;
    };

    struct Chip {
        Filter filter;
        std::string title;

        std::string id() const { return filter.id(); }
        bool operator==(const Chip&) const = default;
    };

    std::vector<std::string> terms;
    std::vector<std::vector<std::string>> alternatives;
    std::vector<Filter> filters;

    bool operator==(const FinderSearchQuery&) const = default;

    bool isEmpty() const { return terms.empty() && alternatives.empty() && filters.empty(); }

    std::set<SearchKind> kinds() const;
    std::set<SearchKind> excludedKinds() const;
    std::vector<std::string> extensions() const;
    std::vector<std::string> excludedExtensions() const;
    std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> sizeBounds() const;
    std::pair<std::optional<SearchDate>, std::optional<SearchDate>> dateBounds() const;
    bool excludesFolders() const;
    bool includesUserFiles() const;
    bool hidesSystemFiles() const;
    std::vector<std::string> excludedTerms() const;
    RankingIntent rankingIntent() const;
    std::vector<SearchLocation> includedLocations() const;
    std::vector<SearchLocation> excludedLocations() const;
    std::vector<std::string> highlightTerms() const;
    std::vector<Chip> chips() const;

    // `text` with the filter's source words taken out (each source word takes
    // out the earliest matching word once); words joined by single blanks.
    static std::string textRemovingWords(std::string_view text, const Filter& filter);
};

}  // namespace brackwyn

template <>
struct std::hash<brackwyn::DateSpan> {
    std::size_t operator()(const brackwyn::DateSpan& span) const noexcept;
};
