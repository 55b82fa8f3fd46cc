/*
 * Reads small status files afresh on each call and reduces them to a yes or no for power saving
 * and to one of four heat levels. The public functions without arguments pass the system's paths
 * to the ones that take paths. A file that cannot be opened, read or parsed is skipped, so it does
 * not raise the result.
 */
#include "platform/PowerState.h"

#include "platform/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <optional>

namespace brackwyn::platform::PowerState {

namespace {

// Does a single read, so content past 4096 bytes is cut off. O_NOFOLLOW concerns only the last
// path component; links to folders on the way, as in /sys/class/thermal, still work. An empty file
// gives an empty string, not nullopt.
std::optional<std::string> readSmallFile(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return std::nullopt;
    char buffer[4096];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

// Returns a view into the caller's text, which must outlive it.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// The whole trimmed text must be a number: "45000\n" gives 45000, while "45000 C" gives nothing.
std::optional<std::int64_t> readNumber(const std::string& path)
{
    const auto text = readSmallFile(path);
    if (!text) return std::nullopt;
    const auto t = trimmed(*text);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return value;
}

}  // namespace

bool isLowPowerMode(const std::string& platformProfilePath, const std::string& powerProfilesStatePath)
{
    if (const auto profile = readSmallFile(platformProfilePath); profile && trimmed(*profile) == "low-power")
        return true;
    if (const auto state = readSmallFile(powerProfilesStatePath)) {
        std::string_view rest = *state;
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            const auto line = trimmed(rest.substr(0, end));
            if (line == "Profile=power-saver") return true;
            // The last line may lack a newline; it has been compared by now, so the loop can stop.
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    return false;
}

bool isLowPowerMode()
{
    return isLowPowerMode("/sys/firmware/acpi/platform_profile", "/var/lib/power-profiles-daemon/state.ini");
}

// Keeps the worst level over all zones and trips. A zone at 85000 with a passive trip at 80000 and
// a hot trip at 90000 gives fair.
ThermalState thermalState(const std::string& thermalClassPath)
{
    ThermalState worst = ThermalState::nominal;
    DIR* dir = ::opendir(thermalClassPath.c_str());
    if (!dir) return worst;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with("thermal_zone")) continue;
        const std::string zone = thermalClassPath + "/" + std::string(name);
        const auto temp = readNumber(zone + "/temp");
        if (!temp) continue;
        // Trips are numbered from 0, so the first missing type file ends the zone; 32 is the upper
        // bound.
        for (int i = 0; i < 32; ++i) {
            const auto type = readSmallFile(zone + "/trip_point_" + std::to_string(i) + "_type");
            if (!type) break;
            const auto tripTemp = readNumber(zone + "/trip_point_" + std::to_string(i) + "_temp");
            // A trip at zero or below is ignored, as almost any temperature would reach it.
            if (!tripTemp || *tripTemp <= 0 || *temp < *tripTemp) continue;
            const auto kind = trimmed(*type);
            ThermalState reached = ThermalState::nominal;
            if (kind == "critical") reached = ThermalState::critical;
            else if (kind == "hot") reached = ThermalState::serious;
            else if (kind == "passive") reached = ThermalState::fair;
            // The comparison relies on ThermalState being declared from mildest to worst.
            if (reached > worst) worst = reached;
        }
    }
    ::closedir(dir);
    return worst;
}

ThermalState thermalState() { return thermalState("/sys/class/thermal"); }

}  // namespace brackwyn::platform::PowerState
