#pragma once

// One mounted volume as the sidebar, the storage overview and the scan
// targets use it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

enum class VolumeType : std::uint8_t { internalDisk, externalDisk };

std::string_view rawValue(VolumeType type);
std::optional<VolumeType> volumeTypeFromRaw(std::string_view raw);

// The role a volume plays; the raw values are stored by the metadata store.
enum class VolumeRole : std::uint8_t { startup, internalDisk, externalDisk, network };

inline constexpr std::array<VolumeRole, 4> allVolumeRoles{
    VolumeRole::startup, VolumeRole::internalDisk, VolumeRole::externalDisk, VolumeRole::network};

std::string_view rawValue(VolumeRole role);
std::optional<VolumeRole> volumeRoleFromRaw(std::string_view raw);

// How full a disk is for the person, as `df` reckons it: used / total, and
// with a reserve for the administrator used / (used + available), so the
// reserve counts on neither side. Not clamped (more than 1 when used
// exceeds the total); 0 when the total or the denominator is below 1.
double usedFraction(std::int64_t total, std::int64_t used, std::int64_t available, std::int64_t reserved);

// One disk of a volume that stands for several (this computer over a
// separate /home and a data disk): that disk's own figures, so that what
// is said of fullness and free space holds for the disk it names.
struct VolumeDisk {
    std::string name;
    std::string mountPoint;
    std::int64_t totalCapacity = 0;
    std::int64_t usedCapacity = 0;
    std::int64_t availableCapacity = 0;
    std::int64_t reservedCapacity = 0;
    // The person's home folder lies on this disk.
    bool holdsHome = false;

    double usedFraction() const
    {
        return brackwyn::usedFraction(totalCapacity, usedCapacity, availableCapacity, reservedCapacity);
    }
    friend bool operator==(const VolumeDisk&, const VolumeDisk&) = default;
};

struct Volume {
    std::string id;  // "startup" for the startup volume
    std::optional<std::string> uuid;
    std::string name;
    std::string subtitle;
    VolumeType type = VolumeType::internalDisk;
    VolumeRole role = VolumeRole::internalDisk;
    std::string fileSystemType;
    std::int64_t totalCapacity = 0;
    std::int64_t usedCapacity = 0;
    std::int64_t availableCapacity = 0;
    std::int64_t freeCapacity = 0;
    std::int64_t purgeableCapacity = 0;
    std::int64_t occupiedCapacity = 0;
    // Free blocks kept back for the administrator: counted neither as used
    // nor as free, as `df` counts them. Set by the readers that know it.
    std::int64_t reservedCapacity = 0;
    std::string mountPoint;
    bool supportsPersistentIDs = false;
    // Where the volume's figures are summed over several disks, each of
    // them (the startup disk first); empty for a volume of one disk.
    std::vector<VolumeDisk> disks;
    // Further places where a folder of this volume's file system is
    // mounted (a bind mount): what lies there is on this volume.
    std::vector<std::string> otherMountPoints;

    Volume() = default;
    // Absent figures are derived: available = total - used (not below 0),
    // free = available, occupied = total - free (not below 0).
    Volume(std::string id, std::optional<std::string> uuid, std::string name, std::string subtitle,
           VolumeType type, VolumeRole role, std::string fileSystemType, std::int64_t totalCapacity,
           std::int64_t usedCapacity, std::optional<std::int64_t> availableCapacity,
           std::optional<std::int64_t> freeCapacity, std::int64_t purgeableCapacity,
           std::optional<std::int64_t> occupiedCapacity, std::string mountPoint, bool supportsPersistentIDs);

    // How full the volume is for the person, as `df` reckons it (the free
    // function above, of the volume's own figures).
    double usedFraction() const;
    // The symbol of the volume's role.
    std::string_view systemImage() const;

    friend bool operator==(const Volume&, const Volume&) = default;
    std::size_t hashValue() const;
};

// The volume holding `path`: the one whose mount point, or a further mount
// of one of its folders (a bind mount), holds it most closely; of a volume
// summed over several disks, a copy with the one disk's own name and
// figures. None when no volume holds it.
std::optional<Volume> volumeHolding(const std::vector<Volume>& volumes, std::string_view path);

}  // namespace brackwyn

template <>
struct std::hash<brackwyn::Volume> {
    std::size_t operator()(const brackwyn::Volume& volume) const noexcept { return volume.hashValue(); }
};
