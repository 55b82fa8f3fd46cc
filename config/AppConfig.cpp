/*
 * Turns layered text settings into one typed configuration record and converts the two tree modes
 * to and from their text form. The file-local helpers look up a key, trim the text and fall back
 * to a default when it is absent or unusable; the builder calls them and the shared numeric and
 * boolean readers once per field. It takes its sources and processor count as arguments, so a
 * record can be built from chosen inputs. The process-wide accessor feeds it the current settings
 * and the real processor count, then keeps the result.
 */
#include "config/AppConfig.h"

#include "platform/System.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace brackwyn {

// The view points at a string literal, so callers may keep it. The words must stay in step with
// treeSyncModeFromRaw, which reverses this mapping.
std::string_view rawValue(TreeSyncMode mode) { return mode == TreeSyncMode::full ? "full" : "barrier"; }
std::string_view rawValue(TreeLoadMode mode) { return mode == TreeLoadMode::mmap ? "mmap" : "pread"; }

// Matches exactly, without trimming or changing case: "Full" gives nullopt here, whereas make()
// lowercases the setting first and accepts it.
std::optional<TreeSyncMode> treeSyncModeFromRaw(std::string_view raw)
{
    if (raw == "barrier") return TreeSyncMode::barrier;
    if (raw == "full") return TreeSyncMode::full;
    return std::nullopt;
}

std::optional<TreeLoadMode> treeLoadModeFromRaw(std::string_view raw)
{
    if (raw == "pread") return TreeLoadMode::pread;
    if (raw == "mmap") return TreeLoadMode::mmap;
    return std::nullopt;
}

std::int64_t AppConfig::automaticVolumeWorkers(int processors)
{
    // Half the processors plus one, held to 2 through 8: 8 processors give 5, 1 gives 1 and is
    // raised to 2, and 16 give 9, cut to 8.
    return std::clamp<std::int64_t>(processors / 2 + 1, 2, 8);
}

std::int64_t AppConfig::automaticFolderWorkers(int processors)
{
    // Adding 2 before dividing by 3 rounds the third up: 8 processors give 10 / 3 = 3, and 13 give
    // 5, the cap. A zero or negative count is taken as 0, yields 0 and is raised to 1.
    return std::clamp<std::int64_t>((std::max(processors, 0) + 2) / 3, 1, 5);
}

namespace {

using namespace SettingsReader;

// An absent key stays nullopt, while text that is blank after trimming becomes an empty word.
// Callers compare with lowercase words, so the case the user typed does not matter.
std::optional<std::string> trimmedWord(std::string_view key, const SettingsSources& sources)
{
    const auto raw = lookup(key, sources);
    if (!raw) return std::nullopt;
    return SettingsText::lowercased(SettingsText::trimSpacesAndTabs(*raw));
}

// The automatic count is returned as given; the 1 to 16 range applies only to a number from the
// settings.
std::int64_t readWorkers(std::string_view key, std::int64_t automatic, const SettingsSources& sources)
{
    const auto raw = lookup(key, sources);
    if (!raw) return automatic;
    const std::string_view trimmed = SettingsText::trimSpacesAndTabs(*raw);
    const auto value = parseInteger(trimmed);  // "auto", empty and invalid text all fail here
    if (!value) return automatic;
    // A number out of range is pulled to the nearest bound instead of being dropped: "0" gives 1
    // and "40" gives 16. An explicit setting can therefore exceed the automatic maximum of 8 or 5.
    return std::clamp<std::int64_t>(*value, 1, 16);
}

SchedulingClass readSchedulingClass(std::string_view key, SchedulingClass fallback, const SettingsSources& sources)
{
    // Entries must be lowercase, because the word is lowercased before the comparison;
    // "UserInitiated" matches the second one. The word "default" selects defaultClass, not the
    // caller's fallback.
    static constexpr std::array<std::pair<std::string_view, SchedulingClass>, 5> kWords{{
        {"userinteractive", SchedulingClass::userInteractive},
        {"userinitiated", SchedulingClass::userInitiated},
        {"default", SchedulingClass::defaultClass},
        {"utility", SchedulingClass::utility},
        {"background", SchedulingClass::background},
    }};
    const auto word = trimmedWord(key, sources);
    if (!word) return fallback;
    for (const auto& [text, value] : kWords)
        if (*word == text) return value;
    // An unknown or empty word is treated like a missing setting.
    return fallback;
}

// Unlike trimmedWord, this keeps the letter case, which matters for directory paths, and reports
// blank text as unset, so a present result is never an empty string.
std::optional<std::string> readOptionalText(std::string_view key, const SettingsSources& sources)
{
    const auto raw = lookup(key, sources);
    if (!raw) return std::nullopt;
    const std::string_view trimmed = SettingsText::trimSpacesAndTabs(*raw);
    if (trimmed.empty()) return std::nullopt;
    // Copies the trimmed view into a string of its own, since the view does not own its characters
    // and the result outlives this call.
    return std::string(trimmed);
}

}  // namespace

// The defaults passed here repeat the member initialisers in AppConfig, so change both together or
// a default-constructed record will differ from one built without settings. The volume and folder
// worker counts are the exception: they start at 0 and get their automatic value here.
AppConfig AppConfig::make(const SettingsSources& s, int processors)
{
    AppConfig c;
    c.scanWorkersVolume = readWorkers("BRACKWYN_SCAN_WORKERS_VOLUME", automaticVolumeWorkers(processors), s);
    c.scanWorkersFolder = readWorkers("BRACKWYN_SCAN_WORKERS_FOLDER", automaticFolderWorkers(processors), s);
    // The numbers after the key are default, minimum and maximum, in that order, here and in the
    // readInt and readDouble calls below. This default does not follow the processor count.
    c.scanWorkersNetwork = readInt("BRACKWYN_SCAN_WORKERS_NETWORK", 2, 1, 16, s);
    c.scanWorkersLowPower = readInt("BRACKWYN_SCAN_WORKERS_LOW_POWER", 2, 1, 8, s);
    c.scanBufferKB = readInt("BRACKWYN_SCAN_BUFFER_KB", 256, 32, 1024, s);
    c.scanCollectAccessTime = readBool("BRACKWYN_SCAN_COLLECT_ACCESS_TIME", true, s);
    c.scanForegroundQoS = readSchedulingClass("BRACKWYN_SCAN_FOREGROUND_QOS", SchedulingClass::userInitiated, s);
    c.scanBackgroundQoS = readSchedulingClass("BRACKWYN_SCAN_BACKGROUND_QOS", SchedulingClass::utility, s);
    c.progressIntervalMs = readInt("BRACKWYN_PROGRESS_INTERVAL_MS", 33, 16, 250, s);
    c.partialMinMs = readInt("BRACKWYN_PARTIAL_MIN_MS", 250, 100, 2000, s);
    c.partialMaxMs = readInt("BRACKWYN_PARTIAL_MAX_MS", 2000, 500, 15000, s);
    c.partialBackoffFactor = readDouble("BRACKWYN_PARTIAL_BACKOFF_FACTOR", 8.0, 2.0, 20.0, s);
    c.listRefreshMs = readInt("BRACKWYN_LIST_REFRESH_MS", 250, 100, 2000, s);
    c.chartRefreshMs = readInt("BRACKWYN_CHART_REFRESH_MS", 750, 250, 5000, s);
    c.indexerDebounceMs = readInt("BRACKWYN_INDEXER_DEBOUNCE_MS", 5000, 1000, 30000, s);
    c.treemapNodeBudget = readInt("BRACKWYN_TREEMAP_NODE_BUDGET", 3000, 200, 20000, s);
    c.treemapMaxDepth = readInt("BRACKWYN_TREEMAP_MAX_DEPTH", 6, 1, 10, s);
    c.sunburstSegmentBudget = readInt("BRACKWYN_SUNBURST_SEGMENT_BUDGET", 2000, 200, 10000, s);
    c.sunburstMaxDepth = readInt("BRACKWYN_SUNBURST_MAX_DEPTH", 7, 1, 10, s);
    c.listRowsPerLevel = readInt("BRACKWYN_LIST_ROWS_PER_LEVEL", 500, 50, 5000, s);
    c.persistTree = readBool("BRACKWYN_PERSIST_TREE", true, s);
    c.treeSaveDebounceS = readInt("BRACKWYN_TREE_SAVE_DEBOUNCE_S", 30, 5, 600, s);
    // An empty optional compares unequal to the word, so a missing or unknown setting selects
    // barrier. The load mode below falls back to pread in the same way.
    c.treeSyncMode = trimmedWord("BRACKWYN_TREE_SYNC", s) == "full" ? TreeSyncMode::full : TreeSyncMode::barrier;
    // The default is also the maximum, so this setting can only lower the limit.
    c.historyLimitPerVolume = readInt("BRACKWYN_HISTORY_LIMIT_PER_VOLUME", 31, 1, 31, s);
    c.historyMaxVolumes = readInt("BRACKWYN_HISTORY_MAX_VOLUMES", 16, 1, 64, s);
    c.treeLoadMode = trimmedWord("BRACKWYN_TREE_LOAD_MODE", s) == "mmap" ? TreeLoadMode::mmap : TreeLoadMode::pread;
    c.disposableCacheMaxMB = readInt("BRACKWYN_DISPOSABLE_CACHE_MAX_MB", 256, 16, 4096, s);
    c.customDataDir = readOptionalText("BRACKWYN_DATA_DIR", s);
    c.customCacheDir = readOptionalText("BRACKWYN_CACHE_DIR", s);
    c.replayLatencyMs = readInt("BRACKWYN_REPLAY_LATENCY_MS", 50, 10, 1000, s);
    c.replayMinBudgetS = readDouble("BRACKWYN_REPLAY_MIN_BUDGET_S", 2.0, 0.5, 10.0, s);
    c.replayMaxBudgetS = readDouble("BRACKWYN_REPLAY_MAX_BUDGET_S", 30.0, 5.0, 120.0, s);
    c.replayBudgetFraction = readDouble("BRACKWYN_REPLAY_BUDGET_FRACTION", 0.5, 0.1, 1.0, s);
    c.replayMaxChangedDirs = readInt("BRACKWYN_REPLAY_MAX_CHANGED_DIRS", 40000, 100, 1000000, s);
    c.driftCheckMinMB = readInt("BRACKWYN_DRIFT_CHECK_MIN_MB", 64, 8, 4096, s);
    c.fullRescanMaxAgeDays = readInt("BRACKWYN_FULL_RESCAN_MAX_AGE_DAYS", 30, 1, 365, s);
    c.compactTombstoneRatio = readDouble("BRACKWYN_COMPACT_TOMBSTONE_RATIO", 0.2, 0.05, 0.8, s);
    c.outdatedNoticeMinDays = readDouble("BRACKWYN_OUTDATED_NOTICE_MIN_DAYS", 3.0, 0.0, 365.0, s);
    c.liveMonitorEnabled = readBool("BRACKWYN_LIVE_MONITOR_ENABLED", true, s);
    c.liveMonitorLatencyMs = readInt("BRACKWYN_LIVE_MONITOR_LATENCY_MS", 1000, 250, 10000, s);
    c.liveMonitorBatchMs = readInt("BRACKWYN_LIVE_MONITOR_BATCH_MS", 2000, 500, 30000, s);
    c.autoUpdateOnLaunch = readBool("BRACKWYN_AUTO_UPDATE_ON_LAUNCH", true, s);
    c.searchChunkNames = readInt("BRACKWYN_SEARCH_CHUNK_NAMES", 262144, 16384, 4194304, s);
    c.searchResultLimit = readInt("BRACKWYN_SEARCH_RESULT_LIMIT", 200, 50, 2000, s);
    c.searchRebuildDebounceMs = readInt("BRACKWYN_SEARCH_REBUILD_DEBOUNCE_MS", 2000, 500, 30000, s);
    c.detailsCacheCount = readInt("BRACKWYN_DETAILS_CACHE_COUNT", 500, 50, 5000, s);
    c.iconCacheCount = readInt("BRACKWYN_ICON_CACHE_COUNT", 4000, 200, 20000, s);
    c.iconPixelSize = readInt("BRACKWYN_ICON_PIXEL_SIZE", 44, 16, 128, s);
    c.signpostsEnabled = readBool("BRACKWYN_SIGNPOSTS", false, s);
    c.testScanDelayMs = readInt("BRACKWYN_TEST_SCAN_DELAY_MS", 0, 0, 5000, s);
    c.testCrashAt = readOptionalText("BRACKWYN_TEST_CRASH_AT", s);
    c.storageBenchEnabled = readBool("BRACKWYN_STORAGE_BENCH", false, s);
    // Clamped as a double first, so that every value (not-a-number included)
    // converts to a 64-bit integer without overflow.
    c.livePreviewBytes = static_cast<std::int64_t>(
        std::trunc(readDouble("BRACKWYN_LIVE_PREVIEW_BYTES", 10'000'000'000.0, 0.0, 1'000'000'000'000'000.0, s)));
    c.maxResidentTrees = readInt("BRACKWYN_MAX_RESIDENT_TREES", 3, 1, 16, s);
    // Zero is accepted here, whereas progressIntervalMs has a floor of 16.
    c.progressUIIntervalMs = readInt("BRACKWYN_PROGRESS_UI_INTERVAL_MS", 100, 0, 1000, s);
    c.scanStallSeconds = readInt("BRACKWYN_SCAN_STALL_SECONDS", 30, 5, 600, s);
    return c;
}

const AppConfig& AppConfig::shared()
{
    // The language runs this initialiser once even when several threads arrive together; the
    // others wait for it. Later changes to the settings or the processor count are not picked up.
    static const AppConfig config = make(SettingsSources::current(), platform::processorCount());
    return config;
}

}  // namespace brackwyn
