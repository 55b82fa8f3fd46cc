#pragma once

// The closed list of 44 highlight categories ("Smart Highlights"). Every
// built-in highlight rule labels an item with one category; the highlight
// report, the free-up candidates, the panels, the charts and the assistant
// speak of items by category.
//
// The case order is part of the data: it is the listing order and each
// category's bit in a 64-bit category mask (bit = 1 << index), so bits 44-63
// of a mask are always clear.

#include "model/CleanupVocabulary.h"
#include "model/Rgba.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace brackwyn {

enum class DevBloatFilter : std::uint8_t {
    nodeJS,
    xcode,
    xcodeArchives,
    simulators,
    buildArtifacts,
    gradle,
    android,
    appleDependencies,
    python,
    pythonInstalls,
    rustGo,
    javaMaven,
    docker,
    aiModels,
    editors,
    browserCaches,
    appCaches,
    logs,
    trash,
    videos,
    musicAudio,
    photos,
    photosLibrary,
    musicTVLibraries,
    creativeProjects,
    soundLibraries,
    screenshots,
    meetingRecordings,
    downloads,
    diskImages,
    archives,
    pdfs,
    officeDocuments,
    ebooks,
    icloudDrive,
    largeFiles,
    oldLargeFiles,
    iosBackups,
    iosFiles,
    virtualMachines,
    mail,
    messages,
    chatMedia,
    games,
};

inline constexpr int devBloatFilterCount = 44;

// All categories in case order.
const std::array<DevBloatFilter, devBloatFilterCount>& allDevBloatFilters();

// The position of the category in the case order, 0...43.
constexpr int caseIndex(DevBloatFilter filter) { return static_cast<int>(filter); }
// The category at a position; nothing outside 0...43.
std::optional<DevBloatFilter> devBloatFilterAt(int index);

// The case name ("nodeJS", "appleDependencies", ...); also the identifier.
std::string_view rawValue(DevBloatFilter filter);
inline std::string_view id(DevBloatFilter filter) { return rawValue(filter); }
// Exact, case-sensitive match of a case name; any other text gives nothing.
std::optional<DevBloatFilter> devBloatFilterFromRaw(std::string_view raw);

std::string_view title(DevBloatFilter filter);
std::string_view subtitle(DevBloatFilter filter);
// Symbol name, kept as a semantic id.
std::string_view systemImage(DevBloatFilter filter);
Rgba color(DevBloatFilter filter);
// A fresh copy of the metadata every rule of the category starts from.
CleanupRuleMetadata cleanupMetadata(DevBloatFilter filter);

// Whether a folder name (any letter case) is one of the package managers'
// cache folders "node_modules", ".npm", ".pnpm-store" or "pnpm".
bool isPackageCacheFolderName(std::string_view name);

}  // namespace brackwyn
