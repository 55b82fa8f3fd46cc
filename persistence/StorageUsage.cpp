/*
 * Decides whether the last scan may be kept and adds up the disk space taken by the application's
 * own files. measure opens the data folder once and looks up every name relative to that
 * descriptor, or to the scan folder opened below it. A missing name counts as 0, while a failed
 * look-up or something other than a regular file makes its figure absent. One absent figure makes
 * the total absent too, so a partial sum is never reported as the whole.
 */
#include "persistence/StorageUsage.h"

#include "config/AppConfig.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <initializer_list>

namespace brackwyn {

namespace ScanPersistencePreference {

bool isAvailable() { return AppConfig::shared().persistTree; }

bool isEnabled(const platform::UserDefaults& defaults) { return isEnabled(defaults, isAvailable()); }

bool isEnabled(const platform::UserDefaults& defaults, bool persistTree)
{
    if (!persistTree) return false;
    const auto value = defaults.value(QString::fromLatin1(key));
    if (!value || !value->isBool()) return true;
    return value->toBool();
}

}  // namespace ScanPersistencePreference

std::optional<std::int64_t> StorageUsageSnapshot::totalBytes() const
{
    if (!savedScanBytes || !scanDatabaseBytes || !advisorChatBytes) return std::nullopt;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(*savedScanBytes, *scanDatabaseBytes, &sum)) return std::nullopt;
    if (__builtin_add_overflow(sum, *advisorChatBytes, &sum)) return std::nullopt;
    return sum;
}

namespace StorageUsageService {

namespace {

// O_NOFOLLOW makes the open fail when the folder itself is a symbolic link; the error is not
// ENOENT, so the figure becomes unknown and not 0.
constexpr int dirFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

// Allocated bytes of regular files named relative to `folder`; a missing
// name adds nothing, anything else unexpected makes the sum unknown.
std::optional<std::int64_t> sizeSum(int folder, std::initializer_list<std::string> names)
{
    std::int64_t sum = 0;
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) continue;
            return std::nullopt;
        }
        if (!S_ISREG(st.st_mode) || st.st_blocks < 0) return std::nullopt;
        std::int64_t bytes = 0;
        // st_blocks counts units of 512 bytes whatever the file system's own block size, so a
        // 100-byte file holding 8 blocks counts as 4096.
        if (__builtin_mul_overflow(static_cast<std::int64_t>(st.st_blocks), std::int64_t{512}, &bytes))
            return std::nullopt;
        if (__builtin_add_overflow(sum, bytes, &sum)) return std::nullopt;
    }
    return sum;
}

std::optional<std::int64_t> databaseSum(int folder, const std::string& name)
{
    return sizeSum(folder, {name, name + "-wal", name + "-shm", name + "-journal"});
}

}  // namespace

StorageUsageSnapshot measure(const DataDirectory& dataDirectory)
{
    platform::UniqueFd root(::open(dataDirectory.rootPath().c_str(), dirFlags));
    if (!root) {
        if (errno == ENOENT) return {0, 0, 0};
        return {};
    }
    StorageUsageSnapshot snapshot;
    platform::UniqueFd scan(::openat(root.get(), "scan", dirFlags));
    if (scan) {
        snapshot.savedScanBytes = sizeSum(
            scan.get(), {"current.tree", "current.tree.tmp", "current.tree.loading", "current.tree.quarantined"});
    } else if (errno == ENOENT) {
        // Only a missing scan folder means 0; after another error the figure stays absent, and the
        // databases are still measured.
        snapshot.savedScanBytes = 0;
    }
    snapshot.scanDatabaseBytes = databaseSum(root.get(), "brackwyn.sqlite");
    snapshot.advisorChatBytes = databaseSum(root.get(), "agent.sqlite");
    return snapshot;
}

}  // namespace StorageUsageService

}  // namespace brackwyn
