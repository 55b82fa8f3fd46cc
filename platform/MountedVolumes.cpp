/*
 * Picks the volumes out of a mount table and gathers what /dev/disk and /sys say about each.
 * volumes first settles which mounts count and in what order, then makes one entry per device, and
 * later mounts of that device are added to the existing entry. The resolved device path joins the
 * sources: deviceNode makes it from the mount source, linkTargets uses it as key for labels and
 * UUIDs, and its last component leads through diskOf to isExternalDisk. MountTableWatch is
 * separate: it only reports that the table changed, and the caller has to read it again.
 */
#include "platform/MountedVolumes.h"

#include "platform/NumberText.h"
#include "platform/PathText.h"
#include "platform/PlatformWords.h"

#include <QSocketNotifier>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

namespace brackwyn::platform::MountedVolumes {

namespace {

bool isExcludedMountPoint(std::string_view mountPoint)
{
    static constexpr std::array<std::string_view, 6> kHidden{"/proc", "/sys", "/dev", "/run", "/snap", "/boot"};
    // Must come before the loop, where the "/run" prefix would hide these mounts too.
    if (PathText::isSameOrInside(mountPoint, "/run/media")) return false;
    for (auto prefix : kHidden)
        if (PathText::isSameOrInside(mountPoint, prefix)) return true;
    return false;
}

// The path with every link resolved; nothing when it does not exist.
std::optional<std::string> resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

// A "/dev/..." source read under the roots' device folder.
std::optional<std::string> deviceNode(const std::string& source, const Roots& roots)
{
    if (!source.starts_with("/dev/")) return std::nullopt;
    // Dropping four characters keeps the slash: "/dev/sda2" under a dev root of "/tmp/d" is looked
    // up as "/tmp/d/sda2". Resolving links makes different names of one device, such as a
    // /dev/mapper link and its dm node, compare equal.
    return resolved(roots.dev + source.substr(4));
}

// Resolved target of each link in a /dev/disk/by-* folder, by link name.
std::map<std::string, std::string> linkTargets(const std::string& folder)
{
    std::map<std::string, std::string> targets;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return targets;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // The key is the resolved device and the value the link name. Dangling links are skipped,
        // and when two links lead to one device the first one read stays, as emplace does not
        // overwrite.
        if (auto target = resolved(folder + "/" + name)) targets.emplace(*target, name);
    }
    ::closedir(dir);
    return targets;
}

std::optional<std::string> firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The whole disk a kernel block device belongs to: a partition's parent in
// /sys, else the device itself.
std::string diskOf(const std::string& kernelName, const Roots& roots)
{
    // The entry in /sys/class/block is a link into the device tree, where a partition's folder
    // lies inside its disk's: ".../block/sda/sda2" gives "sda". Names are not cut by pattern, so
    // "nvme0n1p2" works as well. A device without a "partition" file is its own disk.
    const std::string node = roots.sys + "/class/block/" + kernelName;
    if (!exists(node + "/partition")) return kernelName;
    const auto real = resolved(node);
    if (!real) return kernelName;
    return PathText::lastPathComponent(PathText::deletingLastPathComponent(*real));
}

// Whether a disk is removable or attached through USB; a mapped device
// (encryption, LVM) is as external as any disk below it. Absent when /sys
// does not know the disk.
std::optional<bool> isExternalDisk(const std::string& disk, const Roots& roots, int depth)
{
    const std::string node = roots.sys + "/block/" + disk;
    const auto real = resolved(node);
    if (!real) return std::nullopt;
    if (firstLine(node + "/removable") == "1") return true;
    // The disk's place in the device tree, below the /sys folder itself.
    std::string_view rest = *real;
    // Without this, a sys root that itself lies below a folder named "usb..." would make every
    // disk look external.
    if (const auto sys = resolved(roots.sys); sys && rest.starts_with(*sys)) rest.remove_prefix(sys->size());
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        // A USB disk's real path passes through its bus, as in
        // "/devices/.../usb1/1-2/.../block/sdb".
        if (component.starts_with("usb")) return true;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    // Disks at depth 0 to 3 have their "slaves" followed, so the recursion ends at depth 4, where
    // a disk is judged only by itself.
    if (depth < 4) {
        if (DIR* dir = ::opendir((node + "/slaves").c_str())) {
            bool external = false;
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..") continue;
                // A slave can be a partition, hence diskOf. One that /sys does not know compares
                // unequal to true and does not make the disk external.
                if (isExternalDisk(diskOf(name, roots), roots, depth + 1) == true) external = true;
            }
            ::closedir(dir);
            if (external) return true;
        }
    }
    return false;
}

}  // namespace

std::string decodeLinkName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        // An escape takes four characters, three skipped here and one by the loop: "\x2f" becomes
        // 2*16 + 15 = 47, a slash. A cut-off or non-hex escape such as "\x2" fails in hexByte and
        // is copied character by character.
        if (name.substr(i, 2) == "\\x") {
            if (const auto byte = NumberText::hexByte(name.substr(i + 2, 2))) {
                out.push_back(*byte);
                i += 3;
                continue;
            }
        }
        out.push_back(name[i]);
    }
    return out;
}

bool isNetworkFileSystem(std::string_view fileSystem)
{
    static constexpr std::array<std::string_view, 5> kNetwork{"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs"};
    for (auto type : kNetwork)
        if (type == fileSystem) return true;
    return false;
}

std::string formatName(std::string_view fileSystem)
{
    static const std::map<std::string_view, std::string_view> kNames{
        {"btrfs", "Btrfs"}, {"xfs", "XFS"},  {"vfat", "FAT32"}, {"exfat", "exFAT"}, {"ntfs", "NTFS"},
        {"ntfs3", "NTFS"},  {"nfs", "NFS"},  {"nfs4", "NFS"},   {"cifs", "SMB"},    {"smb3", "SMB"}};
    // A type without an entry, such as "ext4", is returned unchanged.
    const auto it = kNames.find(fileSystem);
    return std::string(it != kNames.end() ? it->second : fileSystem);
}

std::vector<Entry> volumes(const std::vector<MountInfo::Mount>& mounts, const Roots& roots)
{
    // The mount in effect at each point is the last one made there.
    std::map<std::string, std::size_t> topmost;
    // Later indexes overwrite earlier ones, so a mount is visible only if its own index is stored
    // for its mount point.
    for (std::size_t i = 0; i < mounts.size(); ++i) topmost[mounts[i].mountPoint] = i;

    std::vector<std::size_t> order;
    // The root goes in without the type checks below. Being first, it also wins its device over
    // any mount that stands earlier in the table.
    if (const auto root = topmost.find("/"); root != topmost.end()) order.push_back(root->second);
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        const MountInfo::Mount& m = mounts[i];
        if (m.mountPoint == "/" || topmost[m.mountPoint] != i || isExcludedMountPoint(m.mountPoint)) continue;
        if (!MountInfo::isLocalBlockFileSystem(m.fileSystem) && !isNetworkFileSystem(m.fileSystem)) continue;
        order.push_back(i);
    }

    const std::map<std::string, std::string> labels = linkTargets(roots.dev + "/disk/by-label");
    const std::map<std::string, std::string> uuids = linkTargets(roots.dev + "/disk/by-uuid");
    std::map<std::string, std::size_t> devices;  // a device's entry
    std::vector<Entry> entries;
    for (const std::size_t index : order) {
        const MountInfo::Mount& m = mounts[index];
        const std::optional<std::string> node = deviceNode(m.source, roots);
        // The stored index is the one the new entry will get when it is pushed below, so nothing
        // may leave the loop between the two. Sources without a device node are compared as text,
        // so two mounts of the same network share also become one entry.
        if (const auto [seen, added] = devices.try_emplace(node.value_or(m.source), entries.size()); !added) {
            entries[seen->second].otherMountPoints.push_back(m.mountPoint);
            continue;
        }

        Entry entry;
        entry.mountPoint = m.mountPoint;
        entry.source = m.source;
        entry.fileSystem = m.fileSystem;
        entry.isStartup = m.mountPoint == "/";
        entry.isNetwork = isNetworkFileSystem(m.fileSystem);
        // Network mounts and sources outside /dev have no node, so their label, UUID and
        // isInternal stay absent.
        if (node) {
            if (const auto label = labels.find(*node); label != labels.end())
                entry.label = decodeLinkName(label->second);
            if (const auto uuid = uuids.find(*node); uuid != uuids.end()) entry.uuid = uuid->second;
            // An unknown disk leaves isInternal absent instead of claiming either answer.
            if (const auto external = isExternalDisk(diskOf(PathText::lastPathComponent(*node), roots), roots, 0))
                entry.isInternal = !*external;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string displayName(const Entry& entry)
{
    if (entry.label && !entry.label->empty()) return *entry.label;
    // Needed before the last step, because the startup volume's mount point is "/" and has no
    // folder name to show.
    if (entry.isStartup) return std::string(PlatformWords::rootVolumeName);
    return PathText::lastPathComponent(entry.mountPoint);
}

std::optional<std::string> startupVolumeUUID(const std::vector<MountInfo::Mount>& mounts, const Roots& roots)
{
    const MountInfo::Mount* root = nullptr;
    // Goes on to the end so that the last mount at "/" counts, the same choice volumes makes.
    for (const auto& m : mounts)
        if (m.mountPoint == "/") root = &m;
    if (!root) return std::nullopt;
    const std::optional<std::string> node = deviceNode(root->source, roots);
    if (!node) return std::nullopt;
    const std::map<std::string, std::string> uuids = linkTargets(roots.dev + "/disk/by-uuid");
    const auto uuid = uuids.find(*node);
    if (uuid == uuids.end() || uuid->second.empty()) return std::nullopt;
    return uuid->second;
}

UniqueFd openMountTable()
{
    return UniqueFd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
}

// The notifier delivers through the event loop of the thread that constructs the watch. If the
// table cannot be opened, notifier_ stays null and isWatching is false.
MountTableWatch::MountTableWatch(std::function<void()> onChange, QObject* parent)
    : QObject(parent), table_(openMountTable()), onChange_(std::move(onChange))
{
    if (!table_) return;
    // The kernel reports a change as an exceptional condition (POLLPRI) on
    // the open table; nothing needs to be read to clear it.
    notifier_ = new QSocketNotifier(table_.get(), QSocketNotifier::Exception, this);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] {
        if (onChange_) onChange_();
    });
}

// Leaving the notifier to its QObject parent would be too late: members, and with them table_, are
// destroyed before the base class deletes its children.
MountTableWatch::~MountTableWatch()
{
    // The notifier goes before the descriptor it watches is closed.
    delete notifier_;
    notifier_ = nullptr;
}

}  // namespace brackwyn::platform::MountedVolumes
