#pragma once

// Where an item lives, one byte per index entry: in the person's own files,
// their hidden settings and caches, among applications, in shared places, in
// the system or in the protected system. Queries restrict results by zone
// ("my files", "no system files"), and scoring prefers a person's own files
// over system files of the same name.

#include "platform/SearchPlaces.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

class ScanTree;

enum class SearchZone : std::uint8_t { userContent, userLibrary, applications, shared, system, protectedSystem };

inline constexpr std::array<SearchZone, 6> allSearchZones{SearchZone::userContent,  SearchZone::userLibrary,
                                                          SearchZone::applications, SearchZone::shared,
                                                          SearchZone::system,       SearchZone::protectedSystem};

// Nothing for a raw value above 5.
std::optional<SearchZone> searchZoneFromRaw(std::uint8_t raw);
// +80 own files, +20 hidden settings, +10 applications, 0 shared and
// system, -60 protected system.
int scoreBonus(SearchZone zone);
// The zone's bit in an allowed-zones mask.
constexpr std::uint8_t zoneBit(SearchZone zone) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(zone)); }

struct SearchZoneRow {
    std::string prefix;
    SearchZone zone = SearchZone::shared;
    friend bool operator==(const SearchZoneRow&, const SearchZoneRow&) = default;
};

namespace SearchZones {

using platform::SearchPlaces::Layout;

// The ordered prefix rows of the layout, with the home rows when the home
// folder is known.
std::vector<SearchZoneRow> prefixRows(const std::optional<std::string>& home,
                                      Layout layout = platform::SearchPlaces::nativeLayout);

// The zone of one absolute path: the longest matching row (a row matches
// the path itself and what lies below it; the earlier of equally long rows
// wins), `shared` when none matches; an item below a hidden entry directly
// in the home folder is userLibrary rather than userContent.
SearchZone classify(std::string_view path, const std::optional<std::string>& home,
                    Layout layout = platform::SearchPlaces::nativeLayout);
// The same with the rows of `prefixRows(home, ...)` made once by the caller.
SearchZone classify(std::string_view path, const std::vector<SearchZoneRow>& rows,
                    const std::optional<std::string>& home);

// The zone raw value of every node of `tree`, indexed by node identifier,
// equal to classifying each node's path but computed in one linear pass
// without building paths. `rootPath` is normalised.
std::vector<std::uint8_t> zones(const ScanTree& tree, std::string_view rootPath,
                                const std::optional<std::string>& home,
                                Layout layout = platform::SearchPlaces::nativeLayout);

}  // namespace SearchZones

}  // namespace brackwyn
