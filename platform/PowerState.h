#pragma once

// What the machine's power and temperature say about how hard background
// work may push it. Read on demand; every source that cannot be read gives
// the unconstrained answer.

#include <string>
#include <string_view>

namespace brackwyn::platform::PowerState {

enum class ThermalState { nominal, fair, serious, critical };

// The machine runs in a power-saving profile: the firmware's platform
// profile is "low-power", or power-profiles-daemon's saved profile is
// "power-saver".
bool isLowPowerMode();

// The hottest thermal zone measured against its own trip points: at or above
// a "critical" trip -> critical, a "hot" trip -> serious, a "passive" trip ->
// fair, otherwise (or unreadable) nominal.
ThermalState thermalState();

// The pure parts, for any folder layout.
bool isLowPowerMode(const std::string& platformProfilePath, const std::string& powerProfilesStatePath);
ThermalState thermalState(const std::string& thermalClassPath);

}  // namespace brackwyn::platform::PowerState
