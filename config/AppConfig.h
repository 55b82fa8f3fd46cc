#pragma once

// The one configuration record of the application, read once per process
// from BRACKWYN_ settings and immutable afterwards.

#include "config/Settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brackwyn {

enum class TreeSyncMode { barrier, full };
enum class TreeLoadMode { pread, mmap };
// The scheduling classes background work can ask for, from most to least urgent.
enum class SchedulingClass { userInteractive, userInitiated, defaultClass, utility, background };

std::string_view rawValue(TreeSyncMode mode);
std::string_view rawValue(TreeLoadMode mode);
std::optional<TreeSyncMode> treeSyncModeFromRaw(std::string_view raw);
std::optional<TreeLoadMode> treeLoadModeFromRaw(std::string_view raw);

struct AppConfig {
    std::int64_t scanWorkersVolume = 0;
    std::int64_t scanWorkersFolder = 0;
    std::int64_t scanWorkersNetwork = 2;
    std::int64_t scanWorkersLowPower = 2;
    std::int64_t scanBufferKB = 256;
    bool scanCollectAccessTime = true;
    SchedulingClass scanForegroundQoS = SchedulingClass::userInitiated;
    SchedulingClass scanBackgroundQoS = SchedulingClass::utility;
    std::int64_t progressIntervalMs = 33;
    std::int64_t partialMinMs = 250;
    std::int64_t partialMaxMs = 2000;
    double partialBackoffFactor = 8.0;
    std::int64_t listRefreshMs = 250;
    std::int64_t chartRefreshMs = 750;
    std::int64_t indexerDebounceMs = 5000;
    std::int64_t treemapNodeBudget = 3000;
    std::int64_t treemapMaxDepth = 6;
    std::int64_t sunburstSegmentBudget = 2000;
    std::int64_t sunburstMaxDepth = 7;
    std::int64_t listRowsPerLevel = 500;
    bool persistTree = true;
    std::int64_t treeSaveDebounceS = 30;
    TreeSyncMode treeSyncMode = TreeSyncMode::barrier;
    std::int64_t historyLimitPerVolume = 31;
    std::int64_t historyMaxVolumes = 16;
    TreeLoadMode treeLoadMode = TreeLoadMode::pread;
    std::int64_t disposableCacheMaxMB = 256;
    std::optional<std::string> customDataDir;
    std::optional<std::string> customCacheDir;
    std::int64_t replayLatencyMs = 50;
    double replayMinBudgetS = 2.0;
    double replayMaxBudgetS = 30.0;
    double replayBudgetFraction = 0.5;
    std::int64_t replayMaxChangedDirs = 40000;
    std::int64_t driftCheckMinMB = 64;
    std::int64_t fullRescanMaxAgeDays = 30;
    double compactTombstoneRatio = 0.2;
    double outdatedNoticeMinDays = 3.0;
    bool liveMonitorEnabled = true;
    std::int64_t liveMonitorLatencyMs = 1000;
    std::int64_t liveMonitorBatchMs = 2000;
    bool autoUpdateOnLaunch = true;
    std::int64_t searchChunkNames = 262144;
    std::int64_t searchResultLimit = 200;
    std::int64_t searchRebuildDebounceMs = 2000;
    std::int64_t detailsCacheCount = 500;
    std::int64_t iconCacheCount = 4000;
    std::int64_t iconPixelSize = 44;
    bool signpostsEnabled = false;
    std::int64_t testScanDelayMs = 0;
    std::optional<std::string> testCrashAt;
    bool storageBenchEnabled = false;
    std::int64_t livePreviewBytes = 10'000'000'000;
    std::int64_t maxResidentTrees = 3;
    std::int64_t progressUIIntervalMs = 100;
    std::int64_t scanStallSeconds = 30;

    bool operator==(const AppConfig&) const = default;

    // Builds a record from the given layers; `processors` is the number of
    // active processors that the automatic worker counts follow.
    static AppConfig make(const SettingsSources& sources, int processors);
    // The process-wide record, built on first use from any thread.
    static const AppConfig& shared();

    // The automatic worker counts for n processors.
    static std::int64_t automaticVolumeWorkers(int processors);
    static std::int64_t automaticFolderWorkers(int processors);

    // The shared readers, under the names the rest of the system knows.
    static std::int64_t readInt(std::string_view key, std::int64_t defaultValue, std::int64_t minimum,
                                std::int64_t maximum, const SettingsSources& sources)
    {
        return SettingsReader::readInt(key, defaultValue, minimum, maximum, sources);
    }
    static double readDouble(std::string_view key, double defaultValue, double minimum, double maximum,
                             const SettingsSources& sources)
    {
        return SettingsReader::readDouble(key, defaultValue, minimum, maximum, sources);
    }
    static bool readBool(std::string_view key, bool defaultValue, const SettingsSources& sources)
    {
        return SettingsReader::readBool(key, defaultValue, sources);
    }
};

}  // namespace brackwyn
