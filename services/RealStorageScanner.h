#pragma once

// The small storage scanner: the mounted volumes with simple capacity
// figures, and one folder or volume as a DiskNode with its immediate
// children, each child measured as a whole, labelled with a category
// guessed from its path and with two safety flags. It keeps no state and
// builds no scan tree; the window's full scan is the scan engine's.
//
// A child that is a mounted file system adds nothing and is not entered
// (scanning "/" never walks /proc, /sys or a network share).

#include "model/DiskNode.h"
#include "model/PathSafetyCheck.h"
#include "model/Volume.h"
#include "platform/Background.h"
#include "platform/Task.h"
#include "services/AllocatedSizeCalculator.h"
#include "services/VolumeService.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

class StorageScannerProtocol {
public:
    virtual ~StorageScannerProtocol() = default;
    // The mounted volumes, read on the volume-queries queue. Never fails.
    virtual platform::Task<std::vector<Volume>> volumeInfo() const = 0;
    // A volume's mount point, or a path, scanned on the calling thread (a
    // background one). Fails with the file system's error or the
    // cancellation.
    virtual std::expected<DiskNode, MeasureError> scanURL(const Volume& volume,
                                                          const platform::IsCancelled& isCancelled = {}) const = 0;
    virtual std::expected<DiskNode, MeasureError> scanPath(const std::string& path,
                                                           const platform::IsCancelled& isCancelled = {}) const = 0;
};

class RealStorageScanner final : public StorageScannerProtocol {
public:
    // What one volume says about itself; absent figures are what could not
    // be read.
    struct VolumeFacts {
        std::string mountPoint;
        std::optional<std::string> name;
        std::optional<std::int64_t> totalCapacity;
        std::optional<std::int64_t> availableCapacity;
        std::optional<std::int64_t> importantAvailableCapacity;
        std::optional<bool> isInternal;
        std::string fileSystemType;
        // Free blocks only the administrator may use.
        std::optional<std::int64_t> reservedCapacity;
        friend bool operator==(const VolumeFacts&, const VolumeFacts&) = default;
    };

    // Empty sources and gate: this system's.
    explicit RealStorageScanner(VolumeSources sources = {}, PathSafetyCheck gate = {});

    platform::Task<std::vector<Volume>> volumeInfo() const override;
    std::expected<DiskNode, MeasureError> scanURL(const Volume& volume,
                                                  const platform::IsCancelled& isCancelled = {}) const override;
    std::expected<DiskNode, MeasureError> scanPath(const std::string& path,
                                                   const platform::IsCancelled& isCancelled = {}) const override;

    // The volumes in the mount list's order, those without a name or a size
    // left out.
    std::vector<Volume> volumes() const;
    static std::vector<VolumeFacts> volumeFacts(const VolumeSources& sources);
    static std::optional<Volume> makeVolume(const VolumeFacts& facts);

    std::expected<DiskNode, MeasureError> scan(const std::string& path,
                                               const platform::IsCancelled& isCancelled = {}) const;

    // A path part (any case) is "caches", "deriveddata" or "logs".
    static bool looksSafeToDelete(std::string_view path);
    static StorageCategory guessCategory(std::string_view path);
    // The gate refuses the path as part of the system.
    bool isSystemProtected(std::string_view path) const;

private:
    VolumeSources sources_;
    PathSafetyCheck gate_;
};

}  // namespace brackwyn
