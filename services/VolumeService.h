#pragma once

// The mounted volumes the window offers (the startup disk, other internal
// disks, external drives and network volumes), each with its capacity, and
// a fresh list whenever a volume is mounted or unmounted.
//
// Which mounts count, their labels, UUIDs and whether their disk is
// external come from platform/MountedVolumes; this file turns them into
// Volume records: capacity, role, subtitle and order. The startup volume
// comes first, the others follow by name in the order a person expects
// ("Disk 2" before "Disk 10").
//
// Reads run on the process's "com.brackwyn.volume-queries" queue, shared
// with the capacity cache, so list and capacity reads never overlap. A
// network volume's statvfs runs beside that queue with a deadline (see
// platform/FileSystemFigures): a dead server would otherwise block every
// later capacity and list read. A volume whose figures cannot be read is
// left out; nothing here reports an error or logs.
//
// Mount changes are seen as POLLPRI on the open mount table; a burst of
// them within 0.5 s gives one list, read 0.5 s after the first. Linux says
// nothing when a volume is renamed: the new label shows at the next list.

#include "model/Volume.h"
#include "platform/Channel.h"
#include "platform/Clock.h"
#include "platform/FileSystemFigures.h"
#include "platform/MountInfo.h"
#include "platform/MountedVolumes.h"
#include "platform/Task.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

using VolumeUpdates = std::shared_ptr<platform::Channel<std::vector<Volume>>>;

class VolumeProviding {
public:
    virtual ~VolumeProviding() = default;
    // The list read now. Never fails: an unreadable system gives an empty
    // list.
    virtual platform::Task<std::vector<Volume>> currentVolumes() = 0;
    // The one update stream of the provider: a complete, sorted list after
    // each refresh, and no initial list (read currentVolumes first).
    // Unbounded: every list waits until it is read.
    virtual VolumeUpdates updates() const = 0;
};

// What one reading of the list consults. Empty members take the system's
// own: the process's mount table, statvfs for local volumes, and the
// process's guarded reader for network volumes.
struct VolumeSources {
    using Figures = std::function<std::optional<platform::FileSystemFigures>(const std::string& path)>;

    std::function<std::vector<platform::MountInfo::Mount>()> mounts;
    platform::MountedVolumes::Roots roots;
    Figures localFigures;
    Figures networkFigures;
    // The person's home folder, which tells the disk holding it; empty:
    // the real user's.
    std::string home;

    // This record with every empty member filled.
    VolumeSources completed() const;
};

namespace VolumeProbe {

// The by-uuid name of the device mounted at "/", when it has a non-empty
// one. A FAT-style volume id ("ABCD-1234") is returned as it stands; it does
// not parse as a UUID, so saves then use the placeholder.
std::optional<std::string> startupVolumeUUID();
// startupVolumeUUID, worked out once per process on first use.
const std::optional<std::string>& cachedStartupVolumeUUID();

struct FileSystemStats {
    std::int64_t total = 0;  // all blocks
    std::int64_t free = 0;   // the free blocks, the superuser's reserve included
    std::string typeName;    // the kernel's type of the mount holding the path
    friend bool operator==(const FileSystemStats&, const FileSystemStats&) = default;
};
// The figures of the file system holding `path`; nothing when statvfs fails.
std::optional<FileSystemStats> fileSystemStats(const std::string& path);
// The same from figures already read.
FileSystemStats statsFrom(const platform::FileSystemFigures& figures, std::string typeName);

}  // namespace VolumeProbe

class VolumeService final : public QObject, public VolumeProviding {
public:
    static constexpr std::chrono::milliseconds refreshDelay{500};

    struct Classification {
        VolumeRole role = VolumeRole::internalDisk;
        VolumeType type = VolumeType::internalDisk;
        std::string subtitle;
        friend bool operator==(const Classification&, const Classification&) = default;
    };

    // `scheduler` null: Qt timers on this object. `watchMounts` false: no
    // watch of the mount table; changes are announced with scheduleRefresh.
    explicit VolumeService(VolumeSources sources = {}, platform::Scheduler* scheduler = nullptr,
                           bool watchMounts = true, QObject* parent = nullptr);
    // Ends the update stream, so that its reader sees the end instead of
    // waiting for ever.
    ~VolumeService() override;

    platform::Task<std::vector<Volume>> currentVolumes() override;
    VolumeUpdates updates() const override { return stream_; }

    // One mount change: starts the delayed refresh unless one is pending.
    // On the thread of the scheduler.
    void scheduleRefresh();
    bool isRefreshScheduled() const;
    bool isWatchingMounts() const;

    // Reads the list (on the calling thread).
    static std::vector<Volume> readVolumes(const VolumeSources& sources);
    // Role, disk type and subtitle; network mounts count as network volumes
    // whatever their type's name.
    static Classification classify(bool isStartup, std::string_view fileSystemType,
                                   std::optional<bool> isInternal, bool isNetwork);
    // A volume's name: its label, else "File System" for "/", else the
    // mount point's last component.
    static std::string volumeName(const platform::MountedVolumes::Entry& entry);
    // The startup volume first; the others by name, numbers by value.
    static void sortVolumes(std::vector<Volume>& volumes);

private:
    // Shared with the work in flight, which may outlive the service.
    struct Core {
        std::mutex mutex;
        // The producer end, until the reader ends the stream.
        VolumeUpdates continuation;
        bool refreshScheduled = false;
    };

    void refreshAfterDelay();

    VolumeSources sources_;
    std::unique_ptr<platform::QtScheduler> ownScheduler_;
    platform::Scheduler& scheduler_;
    VolumeUpdates stream_;
    std::shared_ptr<Core> core_;
    std::unique_ptr<platform::MountedVolumes::MountTableWatch> watch_;
};

}  // namespace brackwyn
