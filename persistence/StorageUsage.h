#pragma once

// What the application's own data takes on disk, and whether the last scan
// is kept between launches at all.

#include "persistence/DataDirectory.h"
#include "platform/UserDefaults.h"

#include <cstdint>
#include <optional>

namespace brackwyn {

namespace ScanPersistencePreference {
inline constexpr const char* key = "rememberLastScan";

// Whether this build saves and reopens scans at all (BRACKWYN_PERSIST_TREE).
bool isAvailable();
// False when saving is not available; else the person's choice, true when
// nothing (or something other than a boolean) is stored.
bool isEnabled(const platform::UserDefaults& defaults);
// The same rule with the configuration's answer given, for tests.
bool isEnabled(const platform::UserDefaults& defaults, bool persistTree);
}  // namespace ScanPersistencePreference

// Allocated bytes; an absent figure could not be measured, 0 means nothing
// is there.
struct StorageUsageSnapshot {
    std::optional<std::int64_t> savedScanBytes;
    std::optional<std::int64_t> scanDatabaseBytes;
    std::optional<std::int64_t> advisorChatBytes;

    // The sum; absent when a figure is absent or the sum overflows.
    std::optional<std::int64_t> totalBytes() const;
    friend bool operator==(const StorageUsageSnapshot&, const StorageUsageSnapshot&) = default;
};

namespace StorageUsageService {
// Measures the tree files, the metadata database and the chat database
// (with their side files) without following links. Synchronous, any
// thread, never fails.
StorageUsageSnapshot measure(const DataDirectory& dataDirectory);
}  // namespace StorageUsageService

}  // namespace brackwyn
