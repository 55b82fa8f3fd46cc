/*
 * Reads the mount table and turns each volume into a Volume record, the startup entry standing for
 * all the disks a scan of this computer enters. readVolumes is the one path to a list:
 * currentVolumes runs it on the shared volume queue and answers through a task, while a mount
 * change passes through scheduleRefresh, a delay and refreshAfterDelay, which sends the list to
 * the update stream. Queued reads carry a copy of the sources and do not touch the service itself;
 * the stream's producer end and the pending-refresh flag sit in a shared Core under its mutex.
 */
#include "services/VolumeService.h"

#include "platform/PathText.h"
#include "platform/PlatformWords.h"
#include "platform/System.h"
#include "scan/engine/VolumePlan.h"
#include "services/NameOrder.h"
#include "services/VolumeCapacity.h"

#include <QCollator>
#include <QLocale>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <cctype>

namespace brackwyn {

// readVolumes runs this on whatever it is given and then calls the functions without checking
// them. Functions already set are kept, so completing a record twice does not replace them; roots
// passes through as given.
VolumeSources VolumeSources::completed() const
{
    VolumeSources filled = *this;
    if (!filled.mounts) filled.mounts = [] { return platform::MountInfo::current(); };
    if (filled.home.empty()) filled.home = platform::realHomePath();
    if (!filled.localFigures) filled.localFigures = platform::readFileSystemFigures;
    if (!filled.networkFigures) {
        filled.networkFigures = [](const std::string& path) {
            return platform::GuardedFileSystemReader::shared().read(path);
        };
    }
    return filled;
}

// --- probe ----------------------------------------------------------------------

namespace VolumeProbe {

std::optional<std::string> startupVolumeUUID()
{
    return platform::MountedVolumes::startupVolumeUUID(platform::MountInfo::current());
}

// The outcome of the first call stays for the life of the process, also when it is nothing: an
// identifier that appears later is not picked up here.
const std::optional<std::string>& cachedStartupVolumeUUID()
{
    static const std::optional<std::string> uuid = startupVolumeUUID();
    return uuid;
}

FileSystemStats statsFrom(const platform::FileSystemFigures& figures, std::string typeName)
{
    return FileSystemStats{figures.totalBytes(), figures.freeBytes(), std::move(typeName)};
}

std::optional<FileSystemStats> fileSystemStats(const std::string& path)
{
    const auto figures = platform::readFileSystemFigures(path);
    if (!figures) return std::nullopt;
    const auto mount = platform::MountInfo::mountHolding(path);
    return statsFrom(*figures, mount ? mount->fileSystem : std::string());
}

}  // namespace VolumeProbe

// --- the list -------------------------------------------------------------------

VolumeService::Classification VolumeService::classify(bool isStartup, std::string_view fileSystemType,
                                                      std::optional<bool> isInternal, bool isNetwork)
{
    // The order of the tests decides: a startup volume on a network file system is still the
    // startup disk, and a network mount is not judged by isInternal. The subtitle keeps the type's
    // own spelling.
    const std::string type(fileSystemType);
    if (isStartup) return {VolumeRole::startup, VolumeType::internalDisk, "Startup Disk (" + type + ")"};
    std::string lower = type;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // A substring match, so "nfs4" or "SMB3" counts as network even with isNetwork false.
    if (isNetwork || lower.find("smb") != std::string::npos || lower.find("nfs") != std::string::npos)
        return {VolumeRole::network, VolumeType::externalDisk, "Network Volume (" + type + ")"};
    // A disk whose placement is unknown counts as internal.
    if (isInternal.value_or(true))
        return {VolumeRole::internalDisk, VolumeType::internalDisk, "Internal Disk (" + type + ")"};
    return {VolumeRole::externalDisk, VolumeType::externalDisk, "External Drive (" + type + ")"};
}

std::string VolumeService::volumeName(const platform::MountedVolumes::Entry& entry)
{
    return platform::MountedVolumes::displayName(entry);
}

void VolumeService::sortVolumes(std::vector<Volume>& volumes)
{
    const QCollator collator = NameOrder::collator();
    std::stable_sort(volumes.begin(), volumes.end(), [&](const Volume& a, const Volume& b) {
        const bool aStartup = a.role == VolumeRole::startup;
        const bool bStartup = b.role == VolumeRole::startup;
        // Two startup entries compare as equal in both directions, as the strict ordering behind
        // std::stable_sort requires; volumes with equal names keep the order they came in.
        if (aStartup != bStartup) return aStartup;
        if (aStartup) return false;
        return NameOrder::compare(collator, a.name, b.name) < 0;
    });
}

namespace {

// Each disk of this computer with its own figures, the startup disk first,
// and which of them holds the home folder (the one mounted most closely
// above it). Disks whose figures cannot be read are left out, as they are
// from the sum.
std::vector<VolumeDisk> computerDisks(const std::vector<std::string>& disks,
                                      const std::vector<platform::MountedVolumes::Entry>& entries,
                                      const VolumeSources& sources)
{
    std::vector<VolumeDisk> out;
    for (const std::string& mountPoint : disks) {
        const auto read = sources.localFigures(mountPoint);
        const std::optional<VolumeCapacity> capacity = read ? VolumeCapacity::fromFigures(*read) : std::nullopt;
        if (!capacity) continue;
        VolumeDisk disk;
        disk.mountPoint = mountPoint;
        disk.name = platform::PathText::lastPathComponent(mountPoint);
        // The disk may be listed by another of its mounts (a bind mount
        // sorts before the disk's own mount point): named and placed as
        // the volume list has it.
        for (const auto& entry : entries)
            if (entry.mountPoint == mountPoint ||
                std::find(entry.otherMountPoints.begin(), entry.otherMountPoints.end(), mountPoint) !=
                    entry.otherMountPoints.end()) {
                disk.mountPoint = entry.mountPoint;
                disk.name = platform::MountedVolumes::displayName(entry);
                break;
            }
        disk.totalCapacity = capacity->total;
        disk.usedCapacity = capacity->used;
        disk.availableCapacity = capacity->available;
        disk.reservedCapacity = capacity->reserved;
        out.push_back(std::move(disk));
    }
    // Chosen after the loop has filled the vector, because a pointer into it would not survive a
    // later push_back that reallocates. For home "/home/user", both "/" and "/home" contain it and
    // the longer "/home" wins; if no disk contains it, none is marked.
    VolumeDisk* home = nullptr;
    for (VolumeDisk& disk : out)
        if (platform::PathText::isSameOrInside(sources.home, disk.mountPoint) &&
            (!home || disk.mountPoint.size() > home->mountPoint.size()))
            home = &disk;
    if (home) home->holdsHome = true;
    return out;
}

}  // namespace

std::vector<Volume> VolumeService::readVolumes(const VolumeSources& given)
{
    const VolumeSources sources = given.completed();
    // One snapshot of the mount table serves the whole list, so the entries and the disks covered
    // by the startup volume agree with each other.
    const std::vector<platform::MountInfo::Mount> mounts = sources.mounts();
    std::vector<Volume> volumes;
    const std::vector<platform::MountedVolumes::Entry> entries = platform::MountedVolumes::volumes(mounts, sources.roots);
    for (const auto& entry : entries) {
        // This reading also decides whether the volume is listed at all, the startup volume
        // included, even though its figures may be replaced by the sum below.
        const auto figures = (entry.isNetwork ? sources.networkFigures : sources.localFigures)(entry.mountPoint);
        if (!figures) continue;
        VolumeCapacity capacity;
        std::string fileSystemType;
        // The startup volume stands for this computer: its figures are those
        // of every disk a scan of this computer enters (a separate /home or
        // /boot with it), so that the storage card reads the used space the
        // map's hidden space is measured against.
        const std::vector<std::string> disks =
            entry.isStartup ? VolumeTopology::coveredDisks("/", VolumeTopology::graftPaths(mounts), mounts)
                            : std::vector<std::string>{};
        const std::optional<VolumeCapacity> computer =
            entry.isStartup ? VolumeCapacity::combined(disks, sources.localFigures) : std::nullopt;
        // Summed over more than one disk, the figures are no longer those of
        // the root's file system: they are this computer's.
        const auto summed = std::count_if(disks.begin(), disks.end(), [&](const std::string& disk) {
            // combined does not tell how many disks it could read, so they are read again with the
            // same test. With "/" and "/home" both readable the count is 2 and the entry is named
            // as this computer; with "/home" unreadable it is 1 and the volume keeps its own name.
            const auto read = sources.localFigures(disk);
            return read && VolumeCapacity::fromFigures(*read).has_value();
        });
        if (const auto read = computer ? computer : VolumeCapacity::fromFigures(*figures)) {
            capacity = *read;
            fileSystemType = platform::MountedVolumes::formatName(entry.fileSystem);
        } else {
            // No size reported: the plain file-system figures and the
            // kernel's own type name, as the fallback reading gives them.
            const auto stats = VolumeProbe::statsFrom(*figures, entry.fileSystem);
            // Reached only with a total below 1, so the constructor clamps each count to 0 and the
            // volume is still listed.
            capacity = VolumeCapacity(stats.total, stats.free, std::nullopt);
            fileSystemType = stats.typeName;
        }
        Classification kind = classify(entry.isStartup, fileSystemType, entry.isInternal, entry.isNetwork);
        std::string name = computer && summed > 1 ? std::string(platform::PlatformWords::thisComputer) : volumeName(entry);

        volumes.emplace_back(entry.isStartup ? std::string("startup") : entry.mountPoint, entry.uuid, std::move(name),
                             std::move(kind.subtitle), kind.type, kind.role, std::move(fileSystemType),
                             capacity.total, capacity.used, capacity.available, capacity.free, capacity.purgeable,
                             capacity.occupied, entry.mountPoint, true);
        volumes.back().reservedCapacity = capacity.reserved;
        volumes.back().otherMountPoints = entry.otherMountPoints;
        if (computer && summed > 1) volumes.back().disks = computerDisks(disks, entries, sources);
    }
    sortVolumes(volumes);
    return volumes;
}

// --- the service ----------------------------------------------------------------

VolumeService::VolumeService(VolumeSources sources, platform::Scheduler* scheduler, bool watchMounts, QObject* parent)
    : QObject(parent), sources_(sources.completed()),
      ownScheduler_(scheduler ? nullptr : std::make_unique<platform::QtScheduler>(this)),
      scheduler_(scheduler ? *scheduler : *ownScheduler_),
      stream_(std::make_shared<platform::Channel<std::vector<Volume>>>(platform::BufferingPolicy::unbounded)),
      core_(std::make_shared<Core>())
{
    core_->continuation = stream_;
    // The reader ending the stream drops the producer end: later refreshes
    // still read, and yield nothing.
    stream_->onTermination([weak = std::weak_ptr<Core>(core_)] {
        // The core holds the stream, and the stream holds this callback: a strong pointer here
        // would make them keep each other alive.
        if (auto core = weak.lock()) {
            std::lock_guard lock(core->mutex);
            core->continuation.reset();
        }
    });
    if (watchMounts) {
        watch_ = std::make_unique<platform::MountedVolumes::MountTableWatch>([this] { scheduleRefresh(); });
    }
}

VolumeService::~VolumeService()
{
    // The watch's callback uses this object, so it goes before the stream is ended and the members
    // are destroyed.
    watch_.reset();
    stream_->finish();
}

bool VolumeService::isWatchingMounts() const
{
    return watch_ && watch_->isWatching();
}

bool VolumeService::isRefreshScheduled() const
{
    std::lock_guard lock(core_->mutex);
    return core_->refreshScheduled;
}

platform::Task<std::vector<Volume>> VolumeService::currentVolumes()
{
    platform::Task<std::vector<Volume>> task;
    // The job owns copies of the task and the sources, so the task is answered even if the service
    // is gone by then.
    volumeQueriesQueue()->async([task, sources = sources_] { task.fulfil(readVolumes(sources)); });
    return task;
}

void VolumeService::scheduleRefresh()
{
    {
        std::lock_guard lock(core_->mutex);
        // Later changes join the pending refresh without pushing it back: changes at 0, 200 and
        // 450 ms give one refresh at 500 ms, and one at 600 ms starts another, due at 1100 ms.
        if (core_->refreshScheduled) return;
        core_->refreshScheduled = true;
    }
    QPointer<VolumeService> guard(this);
    // Called with the mutex released, since refreshAfterDelay locks it too. The guard covers a
    // scheduler that outlives the service.
    scheduler_.schedule(refreshDelay, [guard] {
        if (guard) guard->refreshAfterDelay();
    });
}

void VolumeService::refreshAfterDelay()
{
    {
        // Cleared before the read, so that a change during the read brings
        // another list.
        std::lock_guard lock(core_->mutex);
        core_->refreshScheduled = false;
    }
    volumeQueriesQueue()->async([weak = std::weak_ptr<Core>(core_), sources = sources_] {
        std::vector<Volume> volumes = readVolumes(sources);
        // Locked only after the read, which may be slow; until then the mutex stays free for
        // scheduleRefresh. A service destroyed meanwhile leaves no core, and the list is dropped.
        const auto core = weak.lock();
        if (!core) return;
        std::lock_guard lock(core->mutex);
        if (core->continuation) (void)core->continuation->send(std::move(volumes));
    });
}

}  // namespace brackwyn
