/*
 * Converts volume types and roles to and from text, completes a volume's capacity figures, reckons
 * how full it is and finds the volume that holds a path. The constructor derives the figures its
 * caller leaves out, but takes no reserve, disks or further mount points; those are set on the
 * object afterwards. volumeHolding() reads them to choose first a mount and then a single disk,
 * and returns a copy, so usedFraction() on the result speaks of that disk alone.
 */
#include "model/Volume.h"

#include "platform/PathText.h"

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
    // The texts must stay the same as those rawValue() returns, or a written type would no longer
    // read back.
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
    // The order matters, as each figure falls back on the one before. With total 100, used 60 and
    // nothing else given, available is 40, free is 40 and occupied is 60; with free given as 50,
    // available is still 40 but occupied becomes 50. Only derived differences are held at 0 or
    // above; given figures are stored as they come.
    availableCapacity = available ? *available : std::max<std::int64_t>(0, platform::saturatingSubtract(total, used));
    freeCapacity = free ? *free : availableCapacity;
    occupiedCapacity = occupied ? *occupied : std::max<std::int64_t>(0, platform::saturatingSubtract(total, freeCapacity));
}

double usedFraction(std::int64_t total, std::int64_t used, std::int64_t available, std::int64_t reserved)
{
    // Keeps an empty or unknown total from being divided by.
    if (total < 1) return 0;
    // Without a reserve this is used / total; with one, the reserve is
    // space the person can neither fill nor free, so it is left out of both.
    if (reserved <= 0) return static_cast<double>(used) / static_cast<double>(total);
    // With total 100, used 60, available 30 and a reserve of 10 the result is 60 / 90, about 0.67,
    // rather than 0.6. The sum is made in double, so two large figures can't overflow, and a
    // negative available counts as 0.
    const double base = static_cast<double>(used) + static_cast<double>(std::max<std::int64_t>(available, 0));
    if (base < 1) return 0;
    return static_cast<double>(used) / base;
}

double Volume::usedFraction() const
{
    return brackwyn::usedFraction(totalCapacity, usedCapacity, availableCapacity, reservedCapacity);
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
    // The leading 1 or 0 makes a missing uuid feed the hasher differently from one that is present
    // but empty.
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
    // The disks and further mount points stay out of the hash although equality compares them.
    // Equal volumes still hash alike; those differing only there merely collide.
    hasher.combine(reservedCapacity);
    hasher.combine(std::string_view(mountPoint));
    hasher.combine(supportsPersistentIDs);
    return hasher.finalize();
}


std::optional<Volume> volumeHolding(const std::vector<Volume>& volumes, std::string_view path)
{
    // The mount that holds the item most closely, a bind mount of a
    // volume's folder among them: a folder reached through another mount
    // is on the disk that mount shows.
    const Volume* holder = nullptr;
    std::size_t depth = 0;
    for (const Volume& volume : volumes) {
        const auto consider = [&](const std::string& mountPoint) {
            if (mountPoint.empty() || !platform::PathText::isSameOrInside(path, mountPoint)) return;
            // Both mount points hold the same path, so the longer one is the deeper: for "/home/a"
            // a mount at "/home" (5) beats "/" (1). On equal length the volume listed first stays.
            if (holder && mountPoint.size() <= depth) return;
            holder = &volume;
            depth = mountPoint.size();
        };
        consider(volume.mountPoint);
        for (const std::string& other : volume.otherMountPoints) consider(other);
    }
    if (!holder) return std::nullopt;
    // A volume summed over several disks: the figures of the one disk the
    // item is on, never the sum's free space.
    const VolumeDisk* disk = nullptr;
    for (const VolumeDisk& candidate : holder->disks)
        if (platform::PathText::isSameOrInside(path, candidate.mountPoint) &&
            (!disk || candidate.mountPoint.size() > disk->mountPoint.size()))
            disk = &candidate;
    // Reached for a volume of one disk, and also when none of its listed disks holds the path; the
    // volume's own figures then stand.
    if (!disk) return *holder;
    // The id, uuid, role and the other fields not set below stay those of the whole volume.
    Volume own = *holder;
    own.name = disk->name;
    own.mountPoint = disk->mountPoint;
    own.totalCapacity = disk->totalCapacity;
    own.usedCapacity = disk->usedCapacity;
    own.availableCapacity = disk->availableCapacity;
    // A VolumeDisk carries no separate free figure, so its available space serves for both.
    own.freeCapacity = disk->availableCapacity;
    own.purgeableCapacity = 0;
    own.occupiedCapacity = disk->usedCapacity;
    own.reservedCapacity = disk->reservedCapacity;
    own.disks.clear();
    own.otherMountPoints.clear();
    return own;
}

}  // namespace brackwyn
