#include "scan/engine/VolumePlan.h"

#include "platform/PathText.h"
#include "scan/tree/PathAlias.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>

namespace brackwyn {

std::uint16_t VolumePlan::volumeIndex(std::string_view path) const
{
    if (path == targetPath) return initialVolumeIndex;
    for (std::size_t i = 0; i < graftPaths.size(); ++i)
        if (graftPaths[i] == path) return static_cast<std::uint16_t>(2 + i);
    return initialVolumeIndex;
}

namespace VolumeTopology {

namespace {

std::optional<std::uint64_t> statDevice(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_dev);
}

bool isExcludedMountPoint(std::string_view mountPoint)
{
    static constexpr std::array<std::string_view, 8> kExcluded{"/media", "/mnt", "/run", "/proc",
                                                               "/sys", "/dev", "/snap", "/tmp"};
    if (mountPoint == "/") return true;
    for (auto prefix : kExcluded)
        if (platform::PathText::isSameOrInside(mountPoint, prefix)) return true;
    return false;
}

}  // namespace

const std::set<std::string>& rootSkippedPaths()
{
    static const std::set<std::string> paths{"/proc", "/sys", "/dev", "/run"};
    return paths;
}

std::vector<std::string> graftPaths(const std::vector<platform::MountInfo::Mount>& mounts)
{
    // A later mount on the same point hides the earlier one: only the last
    // mount of each point counts.
    std::map<std::string, const platform::MountInfo::Mount*> topmost;
    for (const auto& m : mounts) topmost[m.mountPoint] = &m;
    std::vector<std::string> paths;
    for (const auto& [point, m] : topmost) {
        if (isExcludedMountPoint(point)) continue;
        if (!platform::MountInfo::isLocalBlockFileSystem(m->fileSystem)) continue;
        paths.push_back(point);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> graftPaths() { return graftPaths(platform::MountInfo::current()); }

std::vector<std::string> coveredDisks(std::string_view root, const std::vector<std::string>& grafts,
                                      const std::vector<platform::MountInfo::Mount>& mounts)
{
    // The mount a path lies on: the deepest mount point holding it, the last
    // mount of that point (a later mount hides an earlier one).
    const auto holder = [&](std::string_view path) -> const platform::MountInfo::Mount* {
        const platform::MountInfo::Mount* found = nullptr;
        for (const auto& m : mounts)
            if (platform::PathText::isSameOrInside(path, m.mountPoint) &&
                (!found || m.mountPoint.size() >= found->mountPoint.size()))
                found = &m;
        return found;
    };
    std::set<std::string> seen;
    std::vector<std::string> disks;
    const auto add = [&](std::string_view path) {
        std::string key = "path:" + std::string(path);
        if (const platform::MountInfo::Mount* m = holder(path)) {
            key = platform::MountInfo::isLocalBlockFileSystem(m->fileSystem) && !m->source.empty()
                      ? "source:" + m->source
                      : "device:" + std::to_string(m->device);
        }
        if (seen.insert(std::move(key)).second) disks.emplace_back(path);
    };
    add(root);
    for (const auto& graft : grafts) add(graft);
    return disks;
}

std::vector<std::string> coveredDisks()
{
    const auto mounts = platform::MountInfo::current();
    return coveredDisks("/", graftPaths(mounts), mounts);
}

VolumePlan plan(std::string_view path, const std::vector<platform::MountInfo::Mount>& mounts,
                const DeviceProbe& deviceOf)
{
    VolumePlan p;
    p.targetPath = PathAlias::normalize(path);
    if (auto device = deviceOf(p.targetPath)) p.allowedDevices.insert(*device);
    if (p.targetPath == "/") {
        p.skippedPaths = rootSkippedPaths();
        p.graftPaths = graftPaths(mounts);
    }
    p.initialVolumeIndex = 0;
    return p;
}

VolumePlan plan(std::string_view path)
{
    const std::string target = PathAlias::normalize(path);
    // Only a scan of "/" needs the mount table.
    return plan(target, target == "/" ? platform::MountInfo::current() : std::vector<platform::MountInfo::Mount>{},
                statDevice);
}

}  // namespace VolumeTopology

}  // namespace brackwyn
