#pragma once

// Which mounts of this system a person counts as volumes, and what the
// system knows about each: its label and UUID from udev's links under
// /dev/disk, whether its disk is removable or sits on USB from /sys, and
// the name of its format. The volume list builds on it; nothing here reads
// capacities.
//
// Listed: "/" (the startup volume, whatever its type), local block file
// systems and network mounts (NFS, SMB, SSHFS). Left out: pseudo file
// systems, mounts under /proc, /sys, /dev, /run (its /run/media aside, where
// desktops mount removable disks), /snap and /boot, a mount hidden by a
// later mount on the same point, and a second mount of a device already
// listed (a bind mount, or another btrfs subvolume of the same disk): the
// first mount point wins. Devices are told apart by their mount source, not
// by the device number, because btrfs gives every subvolume an anonymous
// one.
//
// A rename has no notification on Linux: a new label shows at the next
// reading of the list.

#include "platform/MountInfo.h"
#include "platform/UniqueFd.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;

namespace brackwyn::platform::MountedVolumes {

// Where the device links and the kernel's device tree are read; tests give
// folders of their own.
struct Roots {
    std::string dev = "/dev";
    std::string sys = "/sys";
};

struct Entry {
    std::string mountPoint;
    std::string source;
    std::string fileSystem;            // the kernel's type: "ext4", "nfs4", "cifs"
    std::optional<std::string> label;  // the by-label link's name, escapes decoded
    std::optional<std::string> uuid;   // the by-uuid link's name
    std::optional<bool> isInternal;    // absent when /sys does not say
    bool isNetwork = false;
    bool isStartup = false;            // mounted at "/"
    // The later mounts of the same device left out of the list (a bind
    // mount, another subvolume of the disk), in table order: what lies
    // below them is on this volume.
    std::vector<std::string> otherMountPoints;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// The volumes of a mount table: "/" first, then the others in table order.
std::vector<Entry> volumes(const std::vector<MountInfo::Mount>& mounts, const Roots& roots = {});

// The name a person knows a volume by, wherever it is shown: its label,
// else the computer's own name for the startup volume, else the last
// component of its mount point.
std::string displayName(const Entry& entry);

// The by-uuid name of the device mounted at "/", when it has one.
std::optional<std::string> startupVolumeUUID(const std::vector<MountInfo::Mount>& mounts, const Roots& roots = {});

// The name a person knows a format by ("Btrfs", "FAT32", "NTFS", "NFS",
// "SMB"); the kernel's type for any other.
std::string formatName(std::string_view fileSystem);

// NFS, SMB and SSHFS mounts.
bool isNetworkFileSystem(std::string_view fileSystem);

// A udev link name with its "\xHH" escapes decoded ("My\x20Disk" is
// "My Disk"); anything else is kept as written.
std::string decodeLinkName(std::string_view name);

// The mount table opened for change notification: the kernel flags it with
// POLLPRI (and POLLERR) whenever a mount is added, removed or changed.
UniqueFd openMountTable();

// Calls `onChange` on the thread it was made on whenever the mount table of
// this process changes. Does nothing when the table cannot be opened.
class MountTableWatch final : public QObject {
public:
    explicit MountTableWatch(std::function<void()> onChange, QObject* parent = nullptr);
    ~MountTableWatch() override;
    bool isWatching() const { return notifier_ != nullptr; }

private:
    UniqueFd table_;
    QSocketNotifier* notifier_ = nullptr;
    std::function<void()> onChange_;
};

}  // namespace brackwyn::platform::MountedVolumes
