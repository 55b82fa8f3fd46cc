#pragma once

// The coarse kinds of search hits, with what the search overlay needs to show
// a kind and the words by which the query language names it.

#include "model/ItemKind.h"
#include "model/Rgba.h"
#include "model/StorageCategory.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brackwyn {

enum class SearchKind : std::uint8_t { folder, document, image, video, audio, archive, code, application, other };

inline constexpr std::array<SearchKind, 9> allSearchKinds{
    SearchKind::folder, SearchKind::document, SearchKind::image,       SearchKind::video, SearchKind::audio,
    SearchKind::archive, SearchKind::code,    SearchKind::application, SearchKind::other};

// The kinds offered as filter chips and searched for keywords: all but other.
inline constexpr std::array<SearchKind, 8> filterableSearchKinds{
    SearchKind::folder, SearchKind::document, SearchKind::image, SearchKind::video,
    SearchKind::audio,  SearchKind::archive,  SearchKind::code,  SearchKind::application};

// Raw values are the case names (also the kind's id); exact match.
std::string_view rawValue(SearchKind kind);
std::optional<SearchKind> searchKindFromRaw(std::string_view raw);

std::string_view title(SearchKind kind);        // "Developer" for code, "App" for application
std::string_view pluralTitle(SearchKind kind);  // "Code" for code, "Apps" for application
std::string_view systemImage(SearchKind kind);
Rgba color(SearchKind kind);
// Lower-case words of the query language naming the kind; none for other.
std::span<const std::string_view> keywords(SearchKind kind);

// The search kind of a file by the one kind table's code: image, video,
// code, document, archive or audio; other for a code of no kind.
SearchKind searchKindForFile(ItemKind code);

// The category a search hit's node gets: documents, media for images, video
// and audio, developer for code, apps for applications, other otherwise.
StorageCategory storageCategoryFor(SearchKind kind);

}  // namespace brackwyn
