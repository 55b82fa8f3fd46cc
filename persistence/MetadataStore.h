#pragma once

// The metadata database "brackwyn.sqlite": per volume, what the saved scan
// is (tree generation and format, the change-history position it was taken
// at, its counts), whether a scan is running, and a short history of
// finished scans. A thin typed layer over SQLite's C library: one
// connection, one prepared statement per call, bound parameters only.

#include "model/Volume.h"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace brackwyn {

enum class ScanStatus : std::uint8_t { idle, full, incremental };
enum class ScanType : std::uint8_t { full, incremental };
enum class InitiatedBy : std::uint8_t { user, launch, background };

inline constexpr std::array<ScanStatus, 3> allScanStatuses{ScanStatus::idle, ScanStatus::full,
                                                           ScanStatus::incremental};
inline constexpr std::array<ScanType, 2> allScanTypes{ScanType::full, ScanType::incremental};
inline constexpr std::array<InitiatedBy, 3> allInitiatedBy{InitiatedBy::user, InitiatedBy::launch,
                                                           InitiatedBy::background};

std::string_view rawValue(ScanStatus status);
std::string_view rawValue(ScanType type);
std::string_view rawValue(InitiatedBy initiator);
// Stored texts that match no case read back as the safest case: a status
// nobody recognises is not a running scan.
ScanStatus scanStatusFromStored(std::string_view text);
ScanType scanTypeFromStored(std::string_view text);
InitiatedBy initiatedByFromStored(std::string_view text);

struct VolumeRecord {
    std::optional<std::int64_t> id;  // absent before the row is stored
    std::string uuid;                // the volume's UUID text, upper case
    std::string name;
    VolumeRole role = VolumeRole::internalDisk;
    std::string fsType;
    std::string lastMountPath;
    std::int64_t capacityBytes = 0;
    double lastSeenAt = 0;  // seconds since 1970

    friend bool operator==(const VolumeRecord&, const VolumeRecord&) = default;
};

struct ScanStateRecord {
    std::int64_t volumeID = 0;
    std::optional<std::int64_t> treeGeneration;
    std::optional<std::int32_t> treeFormatVersion;
    std::optional<std::uint64_t> lastFSEventID;  // same 64-bit pattern in a signed column
    std::optional<std::vector<std::uint8_t>> fseventsDatabaseUUID;
    std::optional<std::string> osBuild;
    ScanStatus scanStatus = ScanStatus::idle;
    std::optional<double> scanStartedAt;
    std::int32_t scanAttempts = 0;
    std::optional<double> lastFullScanAt;
    std::optional<std::int32_t> lastFullScanMs;
    std::optional<double> lastIncrementalAt;
    std::int64_t scannedBytes = 0;
    std::int64_t fileCount = 0;
    std::int64_t directoryCount = 0;
    std::int32_t unreadableCount = 0;

    friend bool operator==(const ScanStateRecord&, const ScanStateRecord&) = default;
};

struct ScanHistoryRecord {
    std::optional<std::int64_t> id;
    std::int64_t volumeID = 0;
    ScanType scanType = ScanType::full;
    InitiatedBy initiatedBy = InitiatedBy::user;
    std::optional<std::string> fullScanReason;
    double startedAt = 0;
    double finishedAt = 0;
    std::int64_t volumeUsedBytes = 0;
    std::int64_t scannedBytes = 0;
    std::int64_t fileCount = 0;
    std::int64_t directoryCount = 0;
    std::int32_t unreadableCount = 0;
    std::optional<std::int64_t> bytesAdded;
    std::optional<std::int64_t> bytesRemoved;
    std::optional<std::int32_t> filesAdded;
    std::optional<std::int32_t> filesRemoved;
    std::optional<std::int32_t> directoriesRescanned;

    friend bool operator==(const ScanHistoryRecord&, const ScanHistoryRecord&) = default;
};

namespace MetadataSchema {
inline constexpr int currentVersion = 1;
// "BKWN" read as a big-endian 32-bit integer.
inline constexpr std::int32_t applicationID = 0x424B574E;
extern const char* const schemaSQL;

struct MigrationError {
    std::string message;
    const std::string& description() const { return message; }
    friend bool operator==(const MigrationError&, const MigrationError&) = default;
};

// Brings an open connection to the current schema. A database that already
// carries a user_version of at least 1 is left as it is.
std::expected<void, MigrationError> migrate(sqlite3* db);
}  // namespace MetadataSchema

class MetadataStore {
public:
    struct StoreError {
        // schemaMismatch: the file opened but lacks the tables or columns
        // this build uses (another program's file, a forged version).
        enum class Kind { openFailed, migrationFailed, statementFailed, executionFailed, schemaMismatch };
        Kind kind = Kind::executionFailed;
        std::string message;

        static StoreError openFailed(std::string m) { return {Kind::openFailed, std::move(m)}; }
        static StoreError migrationFailed(std::string m) { return {Kind::migrationFailed, std::move(m)}; }
        static StoreError statementFailed(std::string m) { return {Kind::statementFailed, std::move(m)}; }
        static StoreError executionFailed(std::string m) { return {Kind::executionFailed, std::move(m)}; }
        static StoreError schemaMismatch(std::string m) { return {Kind::schemaMismatch, std::move(m)}; }

        // The user-readable sentence.
        std::string description() const;
        friend bool operator==(const StoreError&, const StoreError&) = default;
    };
    template <typename T>
    using Result = std::expected<T, StoreError>;

    // How long a statement waits for another connection's lock (a second
    // instance reading the database) before it gives up.
    static constexpr int busyTimeoutMs = 3000;

    // Creates a store on the file and opens it at once.
    static Result<std::unique_ptr<MetadataStore>> create(std::string databasePath);

    // A store that is not open yet; open() opens it.
    explicit MetadataStore(std::string databasePath);
    ~MetadataStore();
    MetadataStore(const MetadataStore&) = delete;
    MetadataStore& operator=(const MetadataStore&) = delete;

    // Opens (creating the file when missing) and migrates. On failure the
    // connection is closed again. A side file that is not a regular file is
    // set aside first; a database that is not a regular file, or whose
    // tables are not this build's (whatever its version says), fails.
    Result<void> open();
    bool isOpen() const { return db_ != nullptr; }
    const std::string& databasePath() const { return databasePath_; }

    Result<std::int64_t> upsertVolume(const VolumeRecord& record);
    std::optional<VolumeRecord> volume(std::string_view uuid) const;
    std::optional<VolumeRecord> startupVolume() const;

    std::optional<ScanStateRecord> scanState(std::int64_t volumeID) const;
    Result<void> upsertScanState(const ScanStateRecord& record);
    Result<void> resetScanState(std::int64_t volumeID);

    // Inserts the row and keeps only the volume's 31 newest rows.
    Result<void> appendHistory(const ScanHistoryRecord& record);
    std::vector<ScanHistoryRecord> recentHistory(std::int64_t volumeID, std::int32_t limit) const;
    Result<void> deleteHistory(std::int64_t volumeID);

    // BEGIN IMMEDIATE, the body, COMMIT; ROLLBACK when the body or the commit
    // fails. The body's own error is passed on.
    Result<void> inTransaction(const std::function<Result<void>()>& body);
    Result<void> vacuum();
    void close();

    // For tests and diagnostics only.
    sqlite3* connection() const { return db_; }

private:
    Result<void> execute(const char* sql);

    std::string databasePath_;
    sqlite3* db_ = nullptr;
};

}  // namespace brackwyn
