/*
 * Checks how AppConfig turns text settings into typed fields: the default when a key is absent, a
 * limit when a number is out of range, and the default again for text that is no number. Tables of
 * key, member pointer and expected values drive one looping test, while worker counts, word
 * settings and paths have tests of their own. configWith builds a fresh record from just the
 * settings a check names, so no check can influence another. The last test alone goes through the
 * process-wide record.
 */
#include "config/AppConfig.h"

#include <gtest/gtest.h>

using namespace brackwyn;

namespace {

// Fills only the environment source and passes the processor count explicitly, so results don't
// depend on the machine that runs the tests. Checks that rely on the default of 8 processors
// expect 5 volume workers.
AppConfig configWith(SettingsMap env, int processors = 8)
{
    SettingsSources s;
    s.environment = std::move(env);
    return AppConfig::make(s, processors);
}

// The member pointer lets one loop read any field with `config.*f.member`. Both limits are
// inclusive: an out-of-range setting ends exactly on one of them.
struct IntField {
    const char* key;
    std::int64_t AppConfig::*member;
    std::int64_t defaultValue, minimum, maximum;
};

// Kept apart from IntField because a member pointer carries the type of the field it points to.
struct DoubleField {
    const char* key;
    double AppConfig::*member;
    double defaultValue, minimum, maximum;
};

struct SwitchField {
    const char* key;
    bool AppConfig::*member;
    bool defaultValue;
};

// The volume and folder worker counts are absent because their defaults follow the processor
// count. A new integer setting is covered for default, limits and unreadable text once it has a
// row here.
const std::vector<IntField> kIntFields = {
    {"BRACKWYN_SCAN_WORKERS_NETWORK", &AppConfig::scanWorkersNetwork, 2, 1, 16},
    {"BRACKWYN_SCAN_WORKERS_LOW_POWER", &AppConfig::scanWorkersLowPower, 2, 1, 8},
    {"BRACKWYN_SCAN_BUFFER_KB", &AppConfig::scanBufferKB, 256, 32, 1024},
    {"BRACKWYN_PROGRESS_INTERVAL_MS", &AppConfig::progressIntervalMs, 33, 16, 250},
    {"BRACKWYN_PARTIAL_MIN_MS", &AppConfig::partialMinMs, 250, 100, 2000},
    {"BRACKWYN_PARTIAL_MAX_MS", &AppConfig::partialMaxMs, 2000, 500, 15000},
    {"BRACKWYN_LIST_REFRESH_MS", &AppConfig::listRefreshMs, 250, 100, 2000},
    {"BRACKWYN_CHART_REFRESH_MS", &AppConfig::chartRefreshMs, 750, 250, 5000},
    {"BRACKWYN_INDEXER_DEBOUNCE_MS", &AppConfig::indexerDebounceMs, 5000, 1000, 30000},
    {"BRACKWYN_TREEMAP_NODE_BUDGET", &AppConfig::treemapNodeBudget, 3000, 200, 20000},
    {"BRACKWYN_TREEMAP_MAX_DEPTH", &AppConfig::treemapMaxDepth, 6, 1, 10},
    {"BRACKWYN_SUNBURST_SEGMENT_BUDGET", &AppConfig::sunburstSegmentBudget, 2000, 200, 10000},
    {"BRACKWYN_SUNBURST_MAX_DEPTH", &AppConfig::sunburstMaxDepth, 7, 1, 10},
    {"BRACKWYN_LIST_ROWS_PER_LEVEL", &AppConfig::listRowsPerLevel, 500, 50, 5000},
    {"BRACKWYN_TREE_SAVE_DEBOUNCE_S", &AppConfig::treeSaveDebounceS, 30, 5, 600},
    {"BRACKWYN_HISTORY_LIMIT_PER_VOLUME", &AppConfig::historyLimitPerVolume, 31, 1, 31},
    {"BRACKWYN_HISTORY_MAX_VOLUMES", &AppConfig::historyMaxVolumes, 16, 1, 64},
    {"BRACKWYN_DISPOSABLE_CACHE_MAX_MB", &AppConfig::disposableCacheMaxMB, 256, 16, 4096},
    {"BRACKWYN_REPLAY_LATENCY_MS", &AppConfig::replayLatencyMs, 50, 10, 1000},
    {"BRACKWYN_REPLAY_MAX_CHANGED_DIRS", &AppConfig::replayMaxChangedDirs, 40000, 100, 1000000},
    {"BRACKWYN_DRIFT_CHECK_MIN_MB", &AppConfig::driftCheckMinMB, 64, 8, 4096},
    {"BRACKWYN_FULL_RESCAN_MAX_AGE_DAYS", &AppConfig::fullRescanMaxAgeDays, 30, 1, 365},
    {"BRACKWYN_LIVE_MONITOR_LATENCY_MS", &AppConfig::liveMonitorLatencyMs, 1000, 250, 10000},
    {"BRACKWYN_LIVE_MONITOR_BATCH_MS", &AppConfig::liveMonitorBatchMs, 2000, 500, 30000},
    {"BRACKWYN_SEARCH_CHUNK_NAMES", &AppConfig::searchChunkNames, 262144, 16384, 4194304},
    {"BRACKWYN_SEARCH_RESULT_LIMIT", &AppConfig::searchResultLimit, 200, 50, 2000},
    {"BRACKWYN_SEARCH_REBUILD_DEBOUNCE_MS", &AppConfig::searchRebuildDebounceMs, 2000, 500, 30000},
    {"BRACKWYN_DETAILS_CACHE_COUNT", &AppConfig::detailsCacheCount, 500, 50, 5000},
    {"BRACKWYN_ICON_CACHE_COUNT", &AppConfig::iconCacheCount, 4000, 200, 20000},
    {"BRACKWYN_ICON_PIXEL_SIZE", &AppConfig::iconPixelSize, 44, 16, 128},
    {"BRACKWYN_TEST_SCAN_DELAY_MS", &AppConfig::testScanDelayMs, 0, 0, 5000},
    {"BRACKWYN_MAX_RESIDENT_TREES", &AppConfig::maxResidentTrees, 3, 1, 16},
    {"BRACKWYN_PROGRESS_UI_INTERVAL_MS", &AppConfig::progressUIIntervalMs, 100, 0, 1000},
    {"BRACKWYN_SCAN_STALL_SECONDS", &AppConfig::scanStallSeconds, 30, 5, 600},
    {"BRACKWYN_LIVE_PREVIEW_BYTES", &AppConfig::livePreviewBytes, 10'000'000'000, 0, 1'000'000'000'000'000},
};

const std::vector<DoubleField> kDoubleFields = {
    {"BRACKWYN_PARTIAL_BACKOFF_FACTOR", &AppConfig::partialBackoffFactor, 8.0, 2.0, 20.0},
    {"BRACKWYN_REPLAY_MIN_BUDGET_S", &AppConfig::replayMinBudgetS, 2.0, 0.5, 10.0},
    {"BRACKWYN_REPLAY_MAX_BUDGET_S", &AppConfig::replayMaxBudgetS, 30.0, 5.0, 120.0},
    {"BRACKWYN_REPLAY_BUDGET_FRACTION", &AppConfig::replayBudgetFraction, 0.5, 0.1, 1.0},
    {"BRACKWYN_COMPACT_TOMBSTONE_RATIO", &AppConfig::compactTombstoneRatio, 0.2, 0.05, 0.8},
    {"BRACKWYN_OUTDATED_NOTICE_MIN_DAYS", &AppConfig::outdatedNoticeMinDays, 3.0, 0.0, 365.0},
};

// Each switch is tried both on and off, so whichever default it has, one of the two checks must
// move it away from that default.
const std::vector<SwitchField> kSwitchFields = {
    {"BRACKWYN_SCAN_COLLECT_ACCESS_TIME", &AppConfig::scanCollectAccessTime, true},
    {"BRACKWYN_PERSIST_TREE", &AppConfig::persistTree, true},
    {"BRACKWYN_LIVE_MONITOR_ENABLED", &AppConfig::liveMonitorEnabled, true},
    {"BRACKWYN_AUTO_UPDATE_ON_LAUNCH", &AppConfig::autoUpdateOnLaunch, true},
    {"BRACKWYN_SIGNPOSTS", &AppConfig::signpostsEnabled, false},
    {"BRACKWYN_STORAGE_BENCH", &AppConfig::storageBenchEnabled, false},
};

}  // namespace

TEST(AppConfig, EveryFieldDefaultAndRange)
{
    const AppConfig defaults = configWith({});
    for (const auto& f : kIntFields) {
        // Adds the key to any failure message below; without it a failing row could not be told
        // from the others.
        SCOPED_TRACE(f.key);
        EXPECT_EQ(defaults.*f.member, f.defaultValue);
        // Below every minimum in the table, yet still within 64 bits, so this tests the limit and
        // not integer overflow.
        EXPECT_EQ(configWith({{f.key, "-999999999999"}}).*f.member, f.minimum);
        // The largest 64-bit integer. As a double it rounds up to 2^63, which no longer fits, so
        // code that parses through a double has to apply the limit before it casts.
        EXPECT_EQ(configWith({{f.key, "9223372036854775807"}}).*f.member, f.maximum);
        // Unreadable text gives the default, not a limit.
        EXPECT_EQ(configWith({{f.key, "garbage"}}).*f.member, f.defaultValue);
    }
    for (const auto& f : kDoubleFields) {
        SCOPED_TRACE(f.key);
        EXPECT_DOUBLE_EQ(defaults.*f.member, f.defaultValue);
        EXPECT_DOUBLE_EQ(configWith({{f.key, "-1e300"}}).*f.member, f.minimum);
        EXPECT_DOUBLE_EQ(configWith({{f.key, "1e300"}}).*f.member, f.maximum);
        // "nan" does parse as a number, so it does not fall back to the default as "garbage" does;
        // it ends at the maximum.
        EXPECT_DOUBLE_EQ(configWith({{f.key, "nan"}}).*f.member, f.maximum);
    }
    for (const auto& f : kSwitchFields) {
        SCOPED_TRACE(f.key);
        EXPECT_EQ(defaults.*f.member, f.defaultValue);
        EXPECT_TRUE(configWith({{f.key, "YES"}}).*f.member);
        EXPECT_FALSE(configWith({{f.key, "off"}}).*f.member);
    }
    EXPECT_EQ(defaults.scanForegroundQoS, SchedulingClass::userInitiated);
    EXPECT_EQ(defaults.scanBackgroundQoS, SchedulingClass::utility);
    EXPECT_EQ(defaults.treeSyncMode, TreeSyncMode::barrier);
    EXPECT_EQ(defaults.treeLoadMode, TreeLoadMode::pread);
    // An unset path or text is an absent value, not an empty string.
    EXPECT_EQ(defaults.customDataDir, std::nullopt);
    EXPECT_EQ(defaults.customCacheDir, std::nullopt);
    EXPECT_EQ(defaults.testCrashAt, std::nullopt);
}

TEST(AppConfig, AutomaticWorkerCounts)
{
    // Columns are processors, volume workers and folder workers. The volume column agrees with n/2
    // + 1 held between 2 and 8: 8 processors give 5, while 16 would give 9 and stays at 8.
    const std::vector<std::tuple<int, std::int64_t, std::int64_t>> rows = {
        {1, 2, 1}, {2, 2, 1}, {4, 3, 2}, {8, 5, 3}, {10, 6, 4}, {16, 8, 5}, {64, 8, 5},
    };
    for (const auto& [n, volume, folder] : rows) {
        SCOPED_TRACE(n);
        const AppConfig c = configWith({}, n);
        EXPECT_EQ(c.scanWorkersVolume, volume);
        EXPECT_EQ(c.scanWorkersFolder, folder);
    }
    // Case and outer spaces are ignored, and the word gives the same count as an absent setting.
    EXPECT_EQ(configWith({{"BRACKWYN_SCAN_WORKERS_VOLUME", "  AUTO "}}).scanWorkersVolume, 5);
    // Zero is a number to be limited, not another way to ask for the automatic count.
    EXPECT_EQ(configWith({{"BRACKWYN_SCAN_WORKERS_VOLUME", "0"}}).scanWorkersVolume, 1);
    // A stated count may exceed the automatic ceiling of 8, up to 16.
    EXPECT_EQ(configWith({{"BRACKWYN_SCAN_WORKERS_VOLUME", "40"}}).scanWorkersVolume, 16);
    EXPECT_EQ(configWith({{"BRACKWYN_SCAN_WORKERS_VOLUME", "many"}}).scanWorkersVolume, 5);
    EXPECT_EQ(configWith({{"BRACKWYN_SCAN_WORKERS_FOLDER", "7"}}).scanWorkersFolder, 7);
    // This field has a fixed default, so the word yields 2 whatever the processor count.
    EXPECT_EQ(configWith({{"BRACKWYN_SCAN_WORKERS_NETWORK", "auto"}}).scanWorkersNetwork, 2);
}

TEST(AppConfig, WordAndTextFields)
{
    EXPECT_EQ(configWith({{"BRACKWYN_TREE_SYNC", "barrier"}}).treeSyncMode, TreeSyncMode::barrier);
    EXPECT_EQ(configWith({{"BRACKWYN_TREE_SYNC", "FULL "}}).treeSyncMode, TreeSyncMode::full);
    // An unknown word falls back to the field's default.
    EXPECT_EQ(configWith({{"BRACKWYN_TREE_SYNC", "fast"}}).treeSyncMode, TreeSyncMode::barrier);
    EXPECT_EQ(configWith({{"BRACKWYN_TREE_LOAD_MODE", "MMap"}}).treeLoadMode, TreeLoadMode::mmap);
    EXPECT_EQ(configWith({{"BRACKWYN_SCAN_FOREGROUND_QOS", "UserInteractive"}}).scanForegroundQoS,
              SchedulingClass::userInteractive);
    EXPECT_EQ(configWith({{"BRACKWYN_SCAN_FOREGROUND_QOS", "realtime"}}).scanForegroundQoS,
              SchedulingClass::userInitiated);
    // The word names a scheduling class of its own; the field's default would be utility.
    EXPECT_EQ(configWith({{"BRACKWYN_SCAN_BACKGROUND_QOS", "default"}}).scanBackgroundQoS, SchedulingClass::defaultClass);

    EXPECT_EQ(configWith({{"BRACKWYN_DATA_DIR", "   "}}).customDataDir, std::nullopt);
    // Outer spaces go, but the tilde is not expanded at this stage.
    EXPECT_EQ(configWith({{"BRACKWYN_DATA_DIR", " ~/data "}}).customDataDir, "~/data");
    EXPECT_EQ(configWith({{"BRACKWYN_TEST_CRASH_AT", "scan"}}).testCrashAt, "scan");

    EXPECT_EQ(configWith({{"BRACKWYN_HISTORY_LIMIT_PER_VOLUME", "100"}}).historyLimitPerVolume, 31);
    EXPECT_DOUBLE_EQ(configWith({{"BRACKWYN_OUTDATED_NOTICE_MIN_DAYS", "-2"}}).outdatedNoticeMinDays, 0.0);
    EXPECT_DOUBLE_EQ(configWith({{"BRACKWYN_OUTDATED_NOTICE_MIN_DAYS", "0.5"}}).outdatedNoticeMinDays, 0.5);
    // Integer fields accept decimal and exponent notation: 1.5e3 becomes 1500.
    EXPECT_EQ(configWith({{"BRACKWYN_LIVE_PREVIEW_BYTES", "1.5e3"}}).livePreviewBytes, 1500);
    // The fraction is cut off; rounding would give 3.
    EXPECT_EQ(configWith({{"BRACKWYN_LIVE_PREVIEW_BYTES", "2.75"}}).livePreviewBytes, 2);
    EXPECT_EQ(configWith({{"BRACKWYN_LIVE_PREVIEW_BYTES", "-5"}}).livePreviewBytes, 0);
    EXPECT_EQ(configWith({{"BRACKWYN_LIVE_PREVIEW_BYTES", "nan"}}).livePreviewBytes, 1'000'000'000'000'000);
}

TEST(AppConfig, SharedRecordIsBuiltOnce)
{
    // Equal addresses show that both calls hand out the same object, not equal copies.
    const AppConfig* first = &AppConfig::shared();
    EXPECT_EQ(first, &AppConfig::shared());
    // This record isn't built from a fixed processor count, so only the lower limit can be
    // checked.
    EXPECT_GE(first->scanWorkersFolder, 1);
}
