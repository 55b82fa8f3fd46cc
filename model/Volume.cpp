#include "model/Volume.h"

#include "model/Hasher.h"
#include "platform/Saturating.h"

#include <algorithm>
#include <limits>

namespace brackwyn {

std::string_view rawValue(VolumeType type)
{
    switch (type) {
    case VolumeType::internalDisk: return "internalDisk";
    case VolumeType::externalDisk: return "externalDisk";
    }
    return "internalDisk";
}

std::optional<VolumeType> volumeTypeFromRaw(std::string_view raw)
{
    if (raw == "internalDisk") return VolumeType::internalDisk;
    if (raw == "externalDisk") return VolumeType::externalDisk;
    return std::nullopt;
}

std::string_view rawValue(VolumeRole role)
{
    switch (role) {
    case VolumeRole::startup: return "startup";
    case VolumeRole::internalDisk: return "internalDisk";
    case VolumeRole::externalDisk: return "externalDisk";
    case VolumeRole::network: return "network";
    }
    return "internalDisk";
}

std::optional<VolumeRole> volumeRoleFromRaw(std::string_view raw)
{
    for (const VolumeRole role : allVolumeRoles)
        if (rawValue(role) == raw) return role;
    return std::nullopt;
}

Volume::Volume(std::string id_, std::optional<std::string> uuid_, std::string name_, std::string subtitle_,
               VolumeType type_, VolumeRole role_, std::string fileSystemType_, std::int64_t total,
               std::int64_t used, std::optional<std::int64_t> available, std::optional<std::int64_t> free,
               std::int64_t purgeable, std::optional<std::int64_t> occupied, std::string mountPoint_,
               bool persistentIDs)
    : id(std::move(id_)), uuid(std::move(uuid_)), name(std::move(name_)), subtitle(std::move(subtitle_)),
      type(type_), role(role_), fileSystemType(std::move(fileSystemType_)), totalCapacity(total),
      usedCapacity(used), purgeableCapacity(purgeable), mountPoint(std::move(mountPoint_)),
      supportsPersistentIDs(persistentIDs)
{
    availableCapacity = available ? *available : std::max<std::int64_t>(0, platform::saturatingSubtract(total, used));
    freeCapacity = free ? *free : availableCapacity;
    occupiedCapacity = occupied ? *occupied : std::max<std::int64_t>(0, platform::saturatingSubtract(total, freeCapacity));
}

double Volume::usedFraction() const
{
    if (totalCapacity < 1) return 0;
    // Without a reserve this is used / total; with one, the reserve is
    // space the person can neither fill nor free, so it is left out of both.
    if (reservedCapacity <= 0) return static_cast<double>(usedCapacity) / static_cast<double>(totalCapacity);
    const double base =
        static_cast<double>(usedCapacity) + static_cast<double>(std::max<std::int64_t>(availableCapacity, 0));
    if (base < 1) return 0;
    return static_cast<double>(usedCapacity) / base;
}

std::string_view Volume::systemImage() const
{
    switch (role) {
    case VolumeRole::startup: return "desktopcomputer";
    case VolumeRole::internalDisk: return "internaldrive";
    case VolumeRole::externalDisk: return "externaldrive";
    case VolumeRole::network: return "server.rack";
    }
    return "internaldrive";
}

std::size_t Volume::hashValue() const
{
    Hasher hasher;
    hasher.combine(std::string_view(id));
    if (uuid) {
        hasher.combine(std::uint64_t{1});
        hasher.combine(std::string_view(*uuid));
    } else {
        hasher.combine(std::uint64_t{0});
    }
    hasher.combine(std::string_view(name));
    hasher.combine(std::string_view(subtitle));
    hasher.combine(rawValue(type));
    hasher.combine(rawValue(role));
    hasher.combine(std::string_view(fileSystemType));
    hasher.combine(totalCapacity);
    hasher.combine(usedCapacity);
    hasher.combine(availableCapacity);
    hasher.combine(freeCapacity);
    hasher.combine(purgeableCapacity);
    hasher.combine(occupiedCapacity);
    hasher.combine(reservedCapacity);
    hasher.combine(std::string_view(mountPoint));
    hasher.combine(supportsPersistentIDs);
    return hasher.finalize();
}

}  // namespace brackwyn
