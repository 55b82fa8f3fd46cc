#pragma once

// The explorer's lenses: fixed filters of the map. What each lens matches is
// decided by the explorer's tree filter.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brackwyn {

enum class SmartLens : std::uint8_t { all, large, dormant, developer, archives, leftovers, snapshots, duplicates };

inline constexpr std::array<SmartLens, 8> allSmartLenses{
    SmartLens::all,       SmartLens::large,     SmartLens::dormant,   SmartLens::developer,
    SmartLens::archives,  SmartLens::leftovers, SmartLens::snapshots, SmartLens::duplicates};

// Raw values are the case names ("all" ... "duplicates"); building from text
// is an exact, case-sensitive match. The raw value is also the lens's id.
std::string_view rawValue(SmartLens lens);
std::optional<SmartLens> smartLensFromRaw(std::string_view raw);

// Titles as shown; the snapshots lens names no file system ("Local Snapshots").
std::string_view title(SmartLens lens);
std::string_view systemImage(SmartLens lens);
// Every lens but `duplicates` is offered by the lens picker.
bool isSelectable(SmartLens lens);

}  // namespace brackwyn
