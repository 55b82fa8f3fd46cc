/*
 * Gives search filters their texts, symbols and folder paths, and reduces a query's filter list to
 * the sets, bounds and flags that a search works with. The filter list is the single source: the
 * derived views scan it afresh on each call and store nothing, so they follow any change to it.
 * Raw values are the stable spelling, used for lookups and for filter identities, while titles are
 * meant for display. Chips group filters by the words they came from, and removing a filter's
 * words from the text relies on those same source tokens.
 */
#include "search/FinderSearchQuery.h"

#include "config/Formatting.h"
#include "platform/PlatformWords.h"
#include "platform/System.h"
#include "search/QueryText.h"

#include <algorithm>
#include <map>
#include <string>

namespace brackwyn {
// ---- RankingIntent ------------------------------------------------------

std::string_view rawValue(RankingIntent intent)
{
    // The views refer to string literals, so callers may keep them. rankingIntentFromRaw finds its
    // answer by comparing with these spellings, so changing one also changes what can be read
    // back.
    switch (intent) {
    case RankingIntent::relevance: return "relevance";
    case RankingIntent::newest: return "newest";
    case RankingIntent::oldest: return "oldest";
    case RankingIntent::largest: return "largest";
    case RankingIntent::smallest: return "smallest";
    }
    return "relevance";
}

std::optional<RankingIntent> rankingIntentFromRaw(std::string_view raw)
{
    // The match is exact, including case: "newest" is found, "Newest" gives nullopt. A new intent
    // has to be added to this list as well, or its raw value cannot be read back.
    for (RankingIntent intent : {RankingIntent::relevance, RankingIntent::newest, RankingIntent::oldest,
                                 RankingIntent::largest, RankingIntent::smallest})
        if (rawValue(intent) == raw) return intent;
    return std::nullopt;
}

std::string_view title(RankingIntent intent)
{
    switch (intent) {
    case RankingIntent::relevance: return "Best match";
    case RankingIntent::newest: return "Newest first";
    case RankingIntent::oldest: return "Oldest first";
    case RankingIntent::largest: return "Largest first";
    case RankingIntent::smallest: return "Smallest first";
    }
    return "Best match";
}

// ---- SearchLocation -----------------------------------------------------

std::string_view rawValue(SearchLocation location)
{
    // "iCloud" keeps its capital, and searchLocationFromRaw compares exactly, so "icloud" would
    // not be found.
    switch (location) {
    case SearchLocation::home: return "home";
    case SearchLocation::desktop: return "desktop";
    case SearchLocation::documents: return "documents";
    case SearchLocation::downloads: return "downloads";
    case SearchLocation::movies: return "movies";
    case SearchLocation::music: return "music";
    case SearchLocation::pictures: return "pictures";
    case SearchLocation::applications: return "applications";
    case SearchLocation::library: return "library";
    case SearchLocation::iCloud: return "iCloud";
    case SearchLocation::trash: return "trash";
    }
    return "home";
}

std::optional<SearchLocation> searchLocationFromRaw(std::string_view raw)
{
    // Only locations listed in allSearchLocations can be found; any other text gives nullopt.
    for (SearchLocation location : allSearchLocations)
        if (rawValue(location) == raw) return location;
    return std::nullopt;
}

std::string_view title(SearchLocation location)
{
    switch (location) {
    case SearchLocation::home: return "Home";
    case SearchLocation::desktop: return "Desktop";
    case SearchLocation::documents: return "Documents";
    case SearchLocation::downloads: return "Downloads";
    case SearchLocation::movies: return "Movies";
    case SearchLocation::music: return "Music";
    case SearchLocation::pictures: return "Pictures";
    case SearchLocation::applications: return "Applications";
    case SearchLocation::library: return "Library";
    case SearchLocation::iCloud: return "iCloud Drive";
    case SearchLocation::trash: return "Trash";
    }
    return "Home";
}

// Builds the path by appending to `home`, which should therefore have no trailing slash:
// "/home/me" gives "/home/me/Music". Nothing checks that the folder exists. Applications is the
// one location that does not depend on `home`.
std::string folderPath(SearchLocation location, std::string_view home)
{
    const std::string h(home);
    switch (location) {
    case SearchLocation::home: return h;
    case SearchLocation::desktop: return h + "/Desktop";
    case SearchLocation::documents: return h + "/Documents";
    case SearchLocation::downloads: return h + "/Downloads";
    case SearchLocation::movies: return h + "/Movies";
    case SearchLocation::music: return h + "/Music";
    case SearchLocation::pictures: return h + "/Pictures";
    case SearchLocation::applications: return "/Applications";
    case SearchLocation::library: return h + "/Library";
    case SearchLocation::iCloud: return h + "/Library/Mobile Documents/com~apple~CloudDocs";
    // The desktop's Trash keeps the trashed items themselves in its "files"
    // folder (its "info" folder holds only their records).
    case SearchLocation::trash: return h + "/.local/share/Trash/files";
    }
    return h;
}

// ---- FinderSearchScope --------------------------------------------------

std::string_view rawValue(FinderSearchScope scope)
{
    // These spellings overlap with those of SearchLocation, such as "home" and "desktop", so a raw
    // value does not by itself tell which of the two types it belongs to.
    switch (scope) {
    case FinderSearchScope::thisMac: return "thisMac";
    case FinderSearchScope::home: return "home";
    case FinderSearchScope::documents: return "documents";
    case FinderSearchScope::downloads: return "downloads";
    case FinderSearchScope::desktop: return "desktop";
    }
    return "thisMac";
}

std::optional<FinderSearchScope> finderSearchScopeFromRaw(std::string_view raw)
{
    // Inverse of rawValue over the listed scopes, with an exact comparison. Text that fits none
    // gives nullopt, which leaves the choice of a default to the caller.
    for (FinderSearchScope scope : allFinderSearchScopes)
        if (rawValue(scope) == raw) return scope;
    return std::nullopt;
}

// Returns an owned string, unlike the other title functions here, since the name for the whole
// computer comes from the platform's wording.
std::string title(FinderSearchScope scope)
{
    switch (scope) {
    case FinderSearchScope::thisMac: return std::string(platform::PlatformWords::thisComputer);
    case FinderSearchScope::home: return "Home";
    case FinderSearchScope::documents: return "Documents";
    case FinderSearchScope::downloads: return "Downloads";
    case FinderSearchScope::desktop: return "Desktop";
    }
    return "Home";
}

// Names of icons, not text to show. They are literals, so the view stays valid.
std::string_view symbol(FinderSearchScope scope)
{
    switch (scope) {
    case FinderSearchScope::thisMac: return "desktopcomputer";
    case FinderSearchScope::home: return "house";
    case FinderSearchScope::documents: return "doc.text";
    case FinderSearchScope::downloads: return "arrow.down.circle";
    case FinderSearchScope::desktop: return "menubar.dock.rectangle";
    }
    return "house";
}

// nullopt means that the scope has no single folder to search below, which differs from an empty
// path. The other scopes append to `home`, so it should have no trailing slash.
std::optional<std::string> folderPath(FinderSearchScope scope, std::string_view home)
{
    const std::string h(home);
    switch (scope) {
    case FinderSearchScope::thisMac: return std::nullopt;
    case FinderSearchScope::home: return h;
    case FinderSearchScope::documents: return h + "/Documents";
    case FinderSearchScope::downloads: return h + "/Downloads";
    case FinderSearchScope::desktop: return h + "/Desktop";
    }
    return std::nullopt;
}

std::optional<std::string> resolvedFolderPath(FinderSearchScope scope)
{
    // The user database's home folder, else the process's own idea of it.
    return folderPath(scope, platform::realHomePath());
}

// Steps through allFinderSearchScopes in its listed order and wraps at the end: in a list of five,
// position 4 leads to (4 + 1) % 5 = 0. A scope not in the list is treated as if it stood at
// position 0.
FinderSearchScope next(FinderSearchScope scope)
{
    std::size_t position = 0;
    for (std::size_t i = 0; i < allFinderSearchScopes.size(); ++i)
        if (allFinderSearchScopes[i] == scope) position = i;
    return allFinderSearchScopes[(position + 1) % allFinderSearchScopes.size()];
}

// ---- Kinds --------------------------------------------------------------

std::string excludedKindTitle(SearchKind kind)
{
    // Only the kind's plural title is lower-cased, so a title "Images" would become "No images".
    return "No " + QueryText::lowercased(pluralTitle(kind));
}

// ---- Filter values ------------------------------------------------------

using Value = FinderSearchQuery::Filter::Value;

// Each accessor is read only under the case it belongs to, so a new case needs its own branch
// here, in symbol and in description.
std::string Value::title() const
{
    switch (case_) {
    case Case::kind: return std::string(pluralTitle(searchKind()));
    case Case::excludedKind: return excludedKindTitle(searchKind());
    case Case::minimumSize: return "> " + ByteFormatter::format(bytes());
    case Case::maximumSize: return "< " + ByteFormatter::format(bytes());
    case Case::sizeRange: return ByteFormatter::format(range().first) + " to " + ByteFormatter::format(range().second);
    case Case::modified: return dateSpan().title;
    case Case::fileExtension: return "." + text();
    case Case::excludedExtension: return "Not ." + text();
    // The qualified name is needed because inside this member function a plain `title` would find
    // Value::title and not the free function.
    case Case::location: return "In " + std::string(brackwyn::title(searchLocation()));
    case Case::excludedLocation: return "Not in " + std::string(brackwyn::title(searchLocation()));
    case Case::excludedTerm: return "Without \u201C" + text() + "\u201D";
    case Case::ranking: return std::string(brackwyn::title(rankingIntent()));
    case Case::userFiles: return "My files";
    case Case::filesOnly: return "Files only";
    case Case::hideSystem: return "No system files";
    }
    return {};
}

// The exclusions share one icon, as do the three size cases, so an icon alone does not identify a
// filter.
std::string_view Value::symbol() const
{
    switch (case_) {
    case Case::kind: return systemImage(searchKind());
    case Case::excludedKind: return "minus.circle";
    case Case::minimumSize:
    case Case::maximumSize:
    case Case::sizeRange: return "scalemass";
    case Case::modified: return "calendar";
    case Case::fileExtension: return "doc.badge.gearshape";
    case Case::excludedExtension: return "minus.circle";
    case Case::location: return "folder";
    case Case::excludedLocation: return "minus.circle";
    case Case::excludedTerm: return "minus.circle";
    case Case::ranking: return "arrow.up.arrow.down";
    case Case::userFiles: return "person.crop.circle";
    case Case::filesOnly: return "doc";
    case Case::hideSystem: return "minus.circle";
    }
    return "doc";
}

namespace {

// Writes the raw tick count of the clock, so two dates differ here whenever they differ at all.
// "nil" cannot be mistaken for a number.
std::string optionalDateText(const std::optional<SearchDate>& date)
{
    return date ? std::to_string(date->time_since_epoch().count()) : std::string("nil");
}

// Length-prefixed so that texts holding separators cannot render like others.
std::string quotedText(const std::string& text)
{
    // "a,b" becomes "3:a,b". The length says where the text ends, so a comma or bracket inside it
    // cannot be read as part of the surrounding description.
    return std::to_string(text.size()) + ":" + text;
}

}  // namespace

// Spells out the value for use in Filter::id. It takes raw values, exact byte counts and tick
// counts where title has display wording, so values that look the same on screen still get
// different descriptions.
std::string Value::description() const
{
    switch (case_) {
    case Case::kind: return "kind(" + std::string(rawValue(searchKind())) + ")";
    case Case::excludedKind: return "excludedKind(" + std::string(rawValue(searchKind())) + ")";
    case Case::minimumSize: return "minimumSize(" + std::to_string(bytes()) + ")";
    case Case::maximumSize: return "maximumSize(" + std::to_string(bytes()) + ")";
    case Case::sizeRange:
        return "sizeRange(" + std::to_string(range().first) + "," + std::to_string(range().second) + ")";
    case Case::modified:
        return "modified(" + optionalDateText(dateSpan().start) + "," + optionalDateText(dateSpan().end) + ","
            + quotedText(dateSpan().title) + ")";
    case Case::fileExtension: return "fileExtension(" + quotedText(text()) + ")";
    case Case::excludedExtension: return "excludedExtension(" + quotedText(text()) + ")";
    case Case::location: return "location(" + std::string(rawValue(searchLocation())) + ")";
    case Case::excludedLocation: return "excludedLocation(" + std::string(rawValue(searchLocation())) + ")";
    case Case::excludedTerm: return "excludedTerm(" + quotedText(text()) + ")";
    case Case::ranking: return "ranking(" + std::string(rawValue(rankingIntent())) + ")";
    case Case::userFiles: return "userFiles";
    case Case::filesOnly: return "filesOnly";
    case Case::hideSystem: return "hideSystem";
    }
    return {};
}

// Joins the source tokens with spaces and adds the value: the tokens "no" and "pdf" with an
// excluded extension give "no pdf|excludedExtension(3:pdf)". Filters made from the same words stay
// apart through their values, but two filters equal in both parts share an id.
std::string FinderSearchQuery::Filter::id() const
{
    std::string joined;
    for (std::size_t i = 0; i < sourceTokens.size(); ++i) {
        if (i) joined += ' ';
        joined += sourceTokens[i];
    }
    return joined + "|" + value.description();
}

// ---- Derived views ------------------------------------------------------

using Case = Value::Case;

// A set, so naming a kind twice has no further effect and the order of the filters is lost. Empty
// means that no kind was asked for.
std::set<SearchKind> FinderSearchQuery::kinds() const
{
    std::set<SearchKind> out;
    for (const Filter& f : filters)
        if (f.value.valueCase() == Case::kind) out.insert(f.value.searchKind());
    return out;
}

// Kept apart from kinds(): a kind may appear in both sets, and nothing here settles the conflict.
std::set<SearchKind> FinderSearchQuery::excludedKinds() const
{
    std::set<SearchKind> out;
    for (const Filter& f : filters)
        if (f.value.valueCase() == Case::excludedKind) out.insert(f.value.searchKind());
    return out;
}

namespace {

// Keeps filter order and duplicates. The case is checked before text() is read, so `wanted` must
// be a case that carries a text.
std::vector<std::string> textsOf(const std::vector<FinderSearchQuery::Filter>& filters, Case wanted)
{
    std::vector<std::string> out;
    for (const auto& f : filters)
        if (f.value.valueCase() == wanted) out.push_back(f.value.text());
    return out;
}

// The counterpart of textsOf for cases that carry a location, again with order and duplicates
// kept.
std::vector<SearchLocation> locationsOf(const std::vector<FinderSearchQuery::Filter>& filters, Case wanted)
{
    std::vector<SearchLocation> out;
    for (const auto& f : filters)
        if (f.value.valueCase() == wanted) out.push_back(f.value.searchLocation());
    return out;
}

bool hasCase(const std::vector<FinderSearchQuery::Filter>& filters, Case wanted)
{
    return std::any_of(filters.begin(), filters.end(),
                       [&](const auto& f) { return f.value.valueCase() == wanted; });
}

}  // namespace

// The texts come out as the filters hold them; folding, aliases and removal of duplicates are left
// to CompiledSearchQuery::extensionPatterns.
std::vector<std::string> FinderSearchQuery::extensions() const
{
    return textsOf(filters, Case::fileExtension);
}

std::vector<std::string> FinderSearchQuery::excludedExtensions() const
{
    return textsOf(filters, Case::excludedExtension);
}

// Intersects all size filters: the largest lower bound and the smallest upper bound win. A minimum
// of 50 with a range of 20 to 100 and a maximum of 80 gives 50 and 80. A side that no filter
// limits stays nullopt, and contradictory filters can yield a lower bound above the upper one.
std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> FinderSearchQuery::sizeBounds() const
{
    std::optional<std::int64_t> lower;
    std::optional<std::int64_t> upper;
    auto raise = [&](std::int64_t v) { lower = lower ? std::max(*lower, v) : v; };
    auto cap = [&](std::int64_t v) { upper = upper ? std::min(*upper, v) : v; };
    for (const Filter& f : filters) {
        switch (f.value.valueCase()) {
        case Case::minimumSize: raise(f.value.bytes()); break;
        case Case::maximumSize: cap(f.value.bytes()); break;
        case Case::sizeRange:
            raise(f.value.range().first);
            cap(f.value.range().second);
            break;
        default: break;
        }
    }
    return {lower, upper};
}

// Narrows dates the way sizeBounds narrows sizes. A span may be open at either end, and an open
// end leaves the bound found so far untouched.
std::pair<std::optional<SearchDate>, std::optional<SearchDate>> FinderSearchQuery::dateBounds() const
{
    std::optional<SearchDate> start;
    std::optional<SearchDate> end;
    for (const Filter& f : filters) {
        if (f.value.valueCase() != Case::modified) continue;
        const DateSpan& span = f.value.dateSpan();
        if (span.start) start = start ? std::max(*start, *span.start) : *span.start;
        if (span.end) end = end ? std::min(*end, *span.end) : *span.end;
    }
    return {start, end};
}

// An explicit folder kind wins over everything else, so folders stay in even beside a files-only
// filter. Otherwise an extension, a files-only filter or any other kind rules them out. Excluded
// kinds and excluded extensions have no say here.
bool FinderSearchQuery::excludesFolders() const
{
    const auto kindSet = kinds();
    if (kindSet.contains(SearchKind::folder)) return false;
    return hasCase(filters, Case::fileExtension) || hasCase(filters, Case::filesOnly) || !kindSet.empty();
}

// Only reports that the filter is present; it does not restrict anything itself.
bool FinderSearchQuery::includesUserFiles() const
{
    return hasCase(filters, Case::userFiles);
}

bool FinderSearchQuery::hidesSystemFiles() const
{
    return hasCase(filters, Case::hideSystem);
}

std::vector<std::string> FinderSearchQuery::excludedTerms() const
{
    return textsOf(filters, Case::excludedTerm);
}

// The last ranking filter in the list wins, and without one the order is by relevance.
RankingIntent FinderSearchQuery::rankingIntent() const
{
    RankingIntent intent = RankingIntent::relevance;
    for (const Filter& f : filters)
        if (f.value.valueCase() == Case::ranking) intent = f.value.rankingIntent();
    return intent;
}

// Included and excluded locations are separate lists, and a location named in both is returned by
// both.
std::vector<SearchLocation> FinderSearchQuery::includedLocations() const
{
    return locationsOf(filters, Case::location);
}

std::vector<SearchLocation> FinderSearchQuery::excludedLocations() const
{
    return locationsOf(filters, Case::excludedLocation);
}

// Collects the wanted words only: the plain terms first, then each group of alternatives in order.
// Excluded terms are left out, and a word found in both places appears twice.
std::vector<std::string> FinderSearchQuery::highlightTerms() const
{
    std::vector<std::string> out = terms;
    for (const auto& group : alternatives) out.insert(out.end(), group.begin(), group.end());
    return out;
}

// Filters read from the same words share one chip, its title listing them in filter order, as in
// "Images, Movies". Such a chip carries only the first of these filters, which is enough for
// textRemovingWords because the source tokens are equal.
std::vector<FinderSearchQuery::Chip> FinderSearchQuery::chips() const
{
    std::vector<Chip> out;
    // Holds positions and not pointers, since `out` may move its chips as it grows.
    std::map<std::vector<std::string>, std::size_t> positionBySource;
    for (const Filter& f : filters) {
        // Filters without source tokens are never looked up, so each gets a chip of its own
        // instead of all being merged under the empty key.
        if (!f.sourceTokens.empty()) {
            const auto found = positionBySource.find(f.sourceTokens);
            if (found != positionBySource.end()) {
                Chip& chip = out[found->second];
                chip.title = chip.title + ", " + f.value.title();
                continue;
            }
        }
        positionBySource[f.sourceTokens] = out.size();
        out.push_back(Chip{f, f.value.title()});
    }
    return out;
}

// Removes one word for each source token, not every occurrence: with the token "pdf", "PDF report
// pdf" becomes "report pdf". Words are lower-cased before comparing, so the tokens must be lower
// case to be found. The words that stay keep their spelling, but any white space between them
// shrinks to a single space.
std::string FinderSearchQuery::textRemovingWords(std::string_view text, const Filter& filter)
{
    std::vector<std::string> remaining = filter.sourceTokens;
    std::string result;
    for (const std::string& word : QueryText::splitAtWhiteSpace(text)) {
        const auto found = std::find(remaining.begin(), remaining.end(), QueryText::lowercased(word));
        if (found != remaining.end()) {
            // Using up the token is what lets a second occurrence of the same word stay in the
            // text.
            remaining.erase(found);
            continue;
        }
        if (!result.empty()) result += ' ';
        result += word;
    }
    return result;
}

}  // namespace brackwyn

// Combines start, end and title in a fixed order. Each step depends on the seed so far, so
// exchanging start and end normally changes the hash.
std::size_t std::hash<brackwyn::DateSpan>::operator()(const brackwyn::DateSpan& span) const noexcept
{
    std::size_t seed = 0;
    auto mix = [&](std::size_t v) { seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    for (const auto& date : {span.start, span.end}) {
        if (date) {
            // The marker separates a date whose tick count is 0 from a missing date, which mixes
            // in a lone 0.
            mix(1);
            mix(std::hash<long long>{}(static_cast<long long>(date->time_since_epoch().count())));
        } else {
            mix(0);
        }
    }
    mix(std::hash<std::string>{}(span.title));
    return seed;
}
