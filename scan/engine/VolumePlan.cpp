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

using platform::MountInfo::Mount;
using platform::PathText::isSameOrInside;

// File systems whose subvolumes each report a device number of their own,
// while the mount table gives the whole file system's.
bool hasSubvolumeDevices(std::string_view fileSystem) { return fileSystem == "btrfs" || fileSystem == "bcachefs"; }

// Whether two mounts show the same file system: the mount table's device,
// or for block file systems the same source (a btrfs mounted twice).
bool sameFileSystem(const Mount& a, const Mount& b)
{
    if (a.device == b.device) return true;
    return a.fileSystem == b.fileSystem && !a.source.empty() && a.source == b.source &&
           platform::MountInfo::isLocalBlockFileSystem(a.fileSystem);
}

std::size_t depthOf(std::string_view path)
{
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) - (path == "/" ? 1 : 0);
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

namespace {

struct Reach {
    // Mounts showing a folder reached through another mount already.
    std::set<std::string> repeated;
    // Places inside an entered mount that show a folder another mount
    // entered shows already (a subvolume mounted on its own as well).
    std::set<std::string> shownElsewhere;
    // Graft paths on the device of the pass that reaches them.
    std::set<std::string> readByTheirParent;
};

// Which mounts below `target` the passes enter, and which of them show a
// folder another of them shows too, where the scan reaches it inside
// `target` and outside `skipped`.
Reach reachOf(std::string_view target, const std::vector<Mount>& mounts, const DeviceProbe& deviceOf,
              const std::set<std::string>& skipped, const std::vector<std::string>& grafts)
{
    Reach reach;
    // A later mount on the same point hides the earlier one. In path order
    // a mount point comes before the ones below it.
    std::map<std::string, const Mount*> topmost;
    for (const Mount& m : mounts) topmost[m.mountPoint] = &m;
    // The mount a path lies on: the deepest point holding it.
    const auto holderOf = [&](std::string_view path) -> const Mount* {
        const Mount* found = nullptr;
        for (const auto& [point, m] : topmost)
            if (isSameOrInside(path, point) && (!found || point.size() > found->mountPoint.size())) found = m;
        return found;
    };
    const auto isSkipped = [&](std::string_view path) {
        return std::any_of(skipped.begin(), skipped.end(),
                           [&](const std::string& s) { return isSameOrInside(path, s); });
    };
    // The device the traversal meets at a mount point, asked of the file
    // system only where it differs from the table's (a stat of a network
    // mount could hang).
    const auto deviceAt = [&](const Mount& m) -> std::optional<std::uint64_t> {
        return hasSubvolumeDevices(m.fileSystem) ? deviceOf(m.mountPoint) : std::optional<std::uint64_t>(m.device);
    };

    const Mount* top = holderOf(target);
    if (!top) return reach;
    // The mounts the passes enter, each with the device its pass stays on
    // (nothing: any device).
    std::map<const Mount*, std::optional<std::uint64_t>> entered;
    entered[top] = deviceOf(std::string(target));
    for (const auto& [point, m] : topmost) {
        if (m == top || point == target || !isSameOrInside(point, target) || isSkipped(point)) continue;
        const auto parent = entered.find(holderOf(platform::PathText::parentPathView(point)));
        if (parent == entered.end()) continue;  // never reached
        const bool graft = std::find(grafts.begin(), grafts.end(), point) != grafts.end();
        const std::optional<std::uint64_t> device = deviceAt(*m);
        if (!parent->second || (device && *device == *parent->second)) {
            entered[m] = parent->second;
            if (graft) reach.readByTheirParent.insert(point);
        } else if (graft) {
            entered[m] = device;
        }
    }

    // The mount showing more of its file system first, then the one mounted
    // first; the one holding the target before all.
    std::vector<const Mount*> order;
    for (const auto& [m, device] : entered) order.push_back(m);
    std::sort(order.begin(), order.end(), [&](const Mount* a, const Mount* b) {
        if ((a == top) != (b == top)) return a == top;
        if (depthOf(a->root) != depthOf(b->root)) return depthOf(a->root) < depthOf(b->root);
        return a->mountID < b->mountID;
    });
    // Where the folder `inside` of its file system shows through mount `k`.
    const auto shownAt = [](const Mount& k, std::string_view inside) {
        const std::string_view rest = inside.substr(k.root == "/" ? 0 : k.root.size());
        return k.mountPoint == "/" ? (rest.empty() ? std::string("/") : std::string(rest))
                                   : k.mountPoint + std::string(rest);
    };
    // Whether the pass that reads mount `k` reaches `at`, a place inside it:
    // inside the target, not skipped and under no other mount. On a file
    // system with subvolumes the place must be there: a subvolume met on
    // the way is entered (or, a read-only snapshot, counted as one item),
    // as no mount shows it there.
    const auto reachesThrough = [&](const Mount& k, const std::string& at) {
        if (!isSameOrInside(at, target) || isSkipped(at) || holderOf(at) != &k) return false;
        return !hasSubvolumeDevices(k.fileSystem) || deviceOf(at).has_value();
    };
    std::vector<const Mount*> standing;
    std::set<std::string>& repeated = reach.repeated;
    for (const Mount* m : order) {
        const bool below = std::any_of(repeated.begin(), repeated.end(),
                                       [&](const std::string& r) { return isSameOrInside(m->mountPoint, r); });
        if (below) continue;  // behind a mount that is not entered
        // A folder deleted since it was mounted shows nowhere else.
        const bool deleted = m->root.ends_with("//deleted");
        if (deleted) {
            standing.push_back(m);
            continue;
        }
        const bool repeats = m != top && std::any_of(standing.begin(), standing.end(), [&](const Mount* k) {
            if (!sameFileSystem(*k, *m) || !isSameOrInside(m->root, k->root)) return false;
            const std::string at = shownAt(*k, m->root);
            return reachesThrough(*k, at);
        });
        if (repeats) {
            repeated.insert(m->mountPoint);
            continue;
        }
        // A folder of a mount that stands already is shown inside this one
        // too (a btrfs disk's top mounted beside its root subvolume, which
        // the pass reading it would enter as a subvolume of its own): there
        // it is completed without being read.
        for (const Mount* k : standing) {
            if (!sameFileSystem(*k, *m) || k->root == m->root || !isSameOrInside(k->root, m->root)) continue;
            const std::string at = shownAt(*m, k->root);
            if (reachesThrough(*m, at)) reach.shownElsewhere.insert(at);
        }
        standing.push_back(m);
    }
    return reach;
}

}  // namespace

VolumePlan plan(std::string_view path, const std::vector<platform::MountInfo::Mount>& mounts,
                const DeviceProbe& deviceOf)
{
    // Each path is examined once.
    std::map<std::string, std::optional<std::uint64_t>> known;
    const DeviceProbe remembered = [&](const std::string& at) {
        const auto it = known.find(at);
        return it != known.end() ? it->second : known.emplace(at, deviceOf(at)).first->second;
    };
    VolumePlan p;
    p.targetPath = PathAlias::normalize(path);
    if (auto device = remembered(p.targetPath)) p.allowedDevices.insert(*device);
    if (p.targetPath == "/") {
        p.skippedPaths = rootSkippedPaths();
        p.graftPaths = graftPaths(mounts);
    }
    const Reach reach = reachOf(p.targetPath, mounts, remembered, p.skippedPaths, p.graftPaths);
    std::erase_if(p.graftPaths, [&](const std::string& g) {
        return reach.repeated.contains(g) || reach.readByTheirParent.contains(g);
    });
    p.skippedPaths.insert(reach.repeated.begin(), reach.repeated.end());
    p.skippedPaths.insert(reach.shownElsewhere.begin(), reach.shownElsewhere.end());
    p.initialVolumeIndex = 0;
    return p;
}

VolumePlan plan(std::string_view path) { return plan(path, platform::MountInfo::current(), statDevice); }

}  // namespace VolumeTopology

}  // namespace brackwyn
