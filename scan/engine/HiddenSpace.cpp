#include "scan/engine/HiddenSpace.h"

#include "config/Formatting.h"
#include "platform/PathText.h"
#include "platform/Saturating.h"

#include <QUuid>

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <utility>

namespace brackwyn {

namespace {

HiddenSpaceExplanation row(std::string title, std::string detail, std::optional<std::int64_t> bytes)
{
    return {QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(),
            std::move(title), std::move(detail), bytes};
}

std::string plural(std::int64_t count, std::string_view noun)
{
    return std::to_string(count) + std::string(noun) + (count == 1 ? "" : "s");
}

}  // namespace

std::vector<HiddenSpaceExplanation> hiddenSpaceExplanations(const HiddenSpaceBreakdown& b)
{
    std::vector<HiddenSpaceExplanation> rows;
    if (b.purgeableBytes >= 1)
        rows.push_back(row("Purgeable space",
                           ByteFormatter::format(b.purgeableBytes)
                               + " \u2014 local snapshots, caches the system frees automatically when needed",
                           b.purgeableBytes));
    if (b.localSnapshotCount >= 1)
        rows.push_back(row("Local snapshots",
                           plural(b.localSnapshotCount, " snapshot")
                               + " \u2014 size not individually measurable",
                           std::nullopt));
    if (b.unreadableCount >= 1)
        rows.push_back(row("Unreadable folders",
                           plural(b.unreadableCount, " folder") + " Brackwyn couldn't open (insufficient permissions)",
                           std::nullopt));
    if (b.otherVolumeBytes >= 1)
        rows.push_back(row("Other volumes",
                           ByteFormatter::format(b.otherVolumeBytes) + " shared with other volumes on the same storage",
                           b.otherVolumeBytes));
    if (b.systemManagedBytes >= 1)
        rows.push_back(row("System-managed space",
                           ByteFormatter::format(b.systemManagedBytes)
                               + " \u2014 file-system metadata, swap and other space the system allocates",
                           b.systemManagedBytes));
    return rows;
}

namespace HiddenSpaceProbe {

std::vector<SystemVolume> systemVolumes() { return {}; }

std::string friendlyName(std::string_view mountPoint)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kNames{{
        {"VM", "Virtual memory (swap)"},
        {"Preboot", "Startup files (Preboot)"},
        {"Update", "System update files"},
        {"Recovery", "Recovery"},
        {"xarts", "Security data (xART)"},
        {"iSCPreboot", "Startup security files"},
        {"Hardware", "Hardware data"},
    }};
    const std::string last = platform::PathText::lastPathComponent(mountPoint);
    for (const auto& [component, name] : kNames)
        if (component == last) return std::string(name);
    return last;
}

std::optional<std::int64_t> localSnapshotCount() { return std::nullopt; }

std::optional<std::int64_t> occupiedBytes(const std::string& path)
{
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
    if (vfs.f_blocks < vfs.f_bfree) return 0;
    const unsigned long long used = static_cast<unsigned long long>(vfs.f_blocks - vfs.f_bfree) * vfs.f_frsize;
    return static_cast<std::int64_t>(std::min<unsigned long long>(used, 1'000'000'000'000'000'000ULL));
}

}  // namespace HiddenSpaceProbe

HiddenSpaceDetail HiddenSpaceDetail::assemble(const HiddenSpaceBreakdown& base,
                                               std::vector<HiddenSpaceProbe::SystemVolume> volumes,
                                               std::optional<std::int64_t> snapshotCount,
                                               std::vector<std::string> unreadablePaths, std::int64_t unreadableTotal)
{
    std::int64_t volumeBytes = 0;
    for (const auto& v : volumes) volumeBytes = platform::saturatingAdd(volumeBytes, v.usedBytes);
    const std::int64_t occupied = std::max<std::int64_t>(base.occupiedBytes, 0);
    const std::int64_t represented = std::max<std::int64_t>(base.representedBytes, 0);
    const std::int64_t hidden = std::max<std::int64_t>(occupied - represented, 0);
    const std::int64_t unreadable = std::max(unreadableTotal, base.unreadableCount);
    HiddenSpaceDetail d;
    d.breakdown = HiddenSpaceBreakdown(occupied, represented, std::max<std::int64_t>(base.purgeableBytes, 0),
                                       snapshotCount.value_or(0), unreadable, volumeBytes,
                                       std::max<std::int64_t>(hidden - volumeBytes, 0));
    d.volumes = std::move(volumes);
    d.snapshotCount = snapshotCount;
    d.unreadablePaths = std::move(unreadablePaths);
    d.unreadableTotal = unreadable;
    return d;
}

}  // namespace brackwyn
