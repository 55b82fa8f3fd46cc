/*
 * Keeps volumes, one current scan state per volume and a short scan history in a SQLite database.
 * create() hands out a store once open() has vetted the path, connected, migrated the schema and
 * compared the tables; a failure along the way leaves db_ null. Writes go through run() or
 * execute() and report a StoreError, while reads answer with an empty optional or list both for a
 * missing row and for a failure. The methods share the one connection in db_, and prepared
 * statements live no longer than the call that made them. appendHistory() and inTransaction() each
 * begin a transaction of their own, so neither can run inside the other.
 */
#include "persistence/MetadataStore.h"

#include "persistence/DatabaseFiles.h"
#include "persistence/FailureRecord.h"

#include "config/Log.h"

#include <sqlite3.h>

#include <chrono>
#include <utility>

namespace brackwyn {

// ---------------------------------------------------------------------------
// Stored enumerations

std::string_view rawValue(ScanStatus status)
{
    // These words are what the scan_status column holds, and its CHECK constraint lists the same
    // three. A new enumerator needs its word here, in the CHECK and in allScanStatuses, or it
    // cannot be written or read back.
    switch (status) {
    case ScanStatus::idle: return "idle";
    case ScanStatus::full: return "full";
    case ScanStatus::incremental: return "incremental";
    }
    // Reached only by a value outside the enumerators; it gives the same word as the column's
    // default.
    return "idle";
}

// Must agree with the CHECK on scan_history.scan_type, or appendHistory() fails on the constraint.
std::string_view rawValue(ScanType type)
{
    switch (type) {
    case ScanType::full: return "full";
    case ScanType::incremental: return "incremental";
    }
    return "full";
}

// Must agree with the CHECK on scan_history.initiated_by.
std::string_view rawValue(InitiatedBy initiator)
{
    switch (initiator) {
    case InitiatedBy::user: return "user";
    case InitiatedBy::launch: return "launch";
    case InitiatedBy::background: return "background";
    }
    return "user";
}

// Inverts rawValue() by trying each listed status, so the words are spelled in one place only. The
// match is exact, including case: "full" gives full, but "Full" falls through to idle. Unknown
// text is never reported to the caller.
ScanStatus scanStatusFromStored(std::string_view text)
{
    for (const ScanStatus s : allScanStatuses)
        if (rawValue(s) == text) return s;
    return ScanStatus::idle;
}

// Unknown text reads as a full scan, the same choice rawValue() makes for a value it doesn't know.
ScanType scanTypeFromStored(std::string_view text)
{
    for (const ScanType t : allScanTypes)
        if (rawValue(t) == text) return t;
    return ScanType::full;
}

// Unknown text reads as started by the user.
InitiatedBy initiatedByFromStored(std::string_view text)
{
    for (const InitiatedBy i : allInitiatedBy)
        if (rawValue(i) == text) return i;
    return InitiatedBy::user;
}

// ---------------------------------------------------------------------------
// Schema

namespace MetadataSchema {

// IF NOT EXISTS lets migrate() run the script over tables that are already there, but it also
// leaves an existing table with other columns as it is; open() catches that by comparing with
// metadataTables. STRICT makes SQLite refuse values that don't fit the column's type. Deleting a
// volume row takes its scan state and history with it, provided foreign_keys is on. The index on
// (volume_id, id) serves the newest-first reads and the pruning of one volume's history.
const char* const schemaSQL = R"SQL(
CREATE TABLE IF NOT EXISTS volume (
    id INTEGER PRIMARY KEY,
    uuid TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('startup', 'internal', 'internalDisk', 'external', 'externalDisk', 'network')),
    fs_type TEXT NOT NULL,
    last_mount_path TEXT NOT NULL,
    capacity_bytes INTEGER NOT NULL,
    last_seen_at REAL NOT NULL
) STRICT;

CREATE TABLE IF NOT EXISTS current_scan_state (
    volume_id INTEGER PRIMARY KEY REFERENCES volume(id) ON DELETE CASCADE,
    tree_generation INTEGER,
    tree_format_version INTEGER,
    last_fsevent_id INTEGER,
    fsevents_db_uuid BLOB,
    os_build TEXT,
    scan_status TEXT NOT NULL DEFAULT 'idle' CHECK (scan_status IN ('idle', 'full', 'incremental')),
    scan_started_at REAL,
    scan_attempts INTEGER NOT NULL DEFAULT 0,
    last_full_scan_at REAL,
    last_full_scan_ms INTEGER,
    last_incremental_at REAL,
    scanned_bytes INTEGER NOT NULL DEFAULT 0,
    file_count INTEGER NOT NULL DEFAULT 0,
    directory_count INTEGER NOT NULL DEFAULT 0,
    unreadable_count INTEGER NOT NULL DEFAULT 0
) STRICT;

CREATE TABLE IF NOT EXISTS scan_history (
    id INTEGER PRIMARY KEY,
    volume_id INTEGER NOT NULL REFERENCES volume(id) ON DELETE CASCADE,
    scan_type TEXT NOT NULL CHECK (scan_type IN ('full', 'incremental')),
    initiated_by TEXT NOT NULL CHECK (initiated_by IN ('user', 'launch', 'background')),
    full_scan_reason TEXT,
    started_at REAL NOT NULL,
    finished_at REAL NOT NULL,
    volume_used_bytes INTEGER NOT NULL,
    scanned_bytes INTEGER NOT NULL,
    file_count INTEGER NOT NULL,
    directory_count INTEGER NOT NULL,
    unreadable_count INTEGER NOT NULL,
    bytes_added INTEGER,
    bytes_removed INTEGER,
    files_added INTEGER,
    files_removed INTEGER,
    directories_rescanned INTEGER
) STRICT;

CREATE INDEX IF NOT EXISTS scan_history_volume_recent ON scan_history(volume_id, id);
)SQL";

namespace {

// Runs one script; on failure gives SQLite's message, else `fallback`.
std::optional<std::string> exec(sqlite3* db, const char* sql, const char* fallback)
{
    // SQLite allocates the message, so it is copied into a string before being freed. An empty
    // result means success, which is why callers treat a value as the failure. sqlite3_free
    // accepts null.
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return std::nullopt;
    std::string message = error ? std::string(error) : std::string(fallback);
    sqlite3_free(error);
    return message;
}

}  // namespace

// Brings a database up to currentVersion in one transaction: the tables and the version number are
// committed together or not at all. A fresh file reports version 0 and so gets the schema whenever
// currentVersion is above 0.
std::expected<void, MigrationError> migrate(sqlite3* db)
{
    if (auto e = exec(db, "PRAGMA foreign_keys = ON;", "Failed to set foreign_keys"))
        return std::unexpected(MigrationError{*e});

    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version;", -1, &stmt, nullptr) != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        return {};
    }
    int version = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW) version = sqlite3_column_int(stmt, 0);
    // The statement is finalised before the transaction starts, so no read is left pending on the
    // connection.
    sqlite3_finalize(stmt);
    // A newer schema (from a later build) is used as it is.
    if (version >= currentVersion) return {};

    // IMMEDIATE takes the write lock at once, so a competing writer is met here, before any table
    // is touched, and not halfway through the script.
    if (auto e = exec(db, "BEGIN IMMEDIATE;", "Failed to begin transaction"))
        return std::unexpected(MigrationError{*e});
    if (auto e = exec(db, schemaSQL, "Failed to execute schema SQL")) {
        // The rollback's own result is dropped; the caller gets the error that caused it.
        exec(db, "ROLLBACK;", "");
        return std::unexpected(MigrationError{*e});
    }
    const std::string setVersion = "PRAGMA user_version = " + std::to_string(currentVersion) + ";";
    if (auto e = exec(db, setVersion.c_str(), "Failed to update user_version")) {
        exec(db, "ROLLBACK;", "");
        return std::unexpected(MigrationError{*e});
    }
    const std::string setID = "PRAGMA application_id = " + std::to_string(applicationID) + ";";
    // The application id only labels the file, so failing to set it doesn't stop the migration.
    exec(db, setID.c_str(), "");
    if (auto e = exec(db, "COMMIT;", "Failed to commit migration")) {
        // A failed COMMIT can leave the transaction open; close it so the
        // connection is not stuck inside it.
        if (!sqlite3_get_autocommit(db)) exec(db, "ROLLBACK;", "");
        return std::unexpected(MigrationError{*e});
    }
    return {};
}

}  // namespace MetadataSchema

// ---------------------------------------------------------------------------
// Statements

namespace {

using StoreError = MetadataStore::StoreError;

// One prepared statement, finalised on every path.
class Statement {
public:
    // A failed prepare leaves stmt_ null, which ok() reports. Callers check ok() before binding or
    // stepping.
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    // Finalising matters to close(): sqlite3_close refuses to close a connection that still has
    // unfinalised statements. A null stmt_ is harmless here.
    ~Statement() { sqlite3_finalize(stmt_); }
    // A copy would finalise the same handle twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

    // Parameter numbers start at 1, while the column numbers taken by the readers below start at
    // 0. So in upsertScanState() the volume id is parameter 1, and in scanState() it is column 0.
    void bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    void bind(int i, std::int32_t v) { sqlite3_bind_int(stmt_, i, v); }
    void bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
    void bind(int i, std::string_view v)
    {
        // The length is passed explicitly, so the view needs no terminating zero. SQLITE_TRANSIENT
        // makes SQLite take its own copy, so the caller's buffer need only last through this call.
        sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, const std::vector<std::uint8_t>& v)
    {
        sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void bindNull(int i) { sqlite3_bind_null(stmt_, i); }
    template <typename T>
    void bind(int i, const std::optional<T>& v)
    {
        // An empty optional becomes SQL NULL; a set one goes on to the overload for its type.
        if (v)
            bind(i, *v);
        else
            bindNull(i);
    }

    // Has to be asked before reading, because SQLite turns a NULL column into 0 or 0.0 and the
    // plain readers couldn't tell it from a stored zero.
    bool isNull(int c) const { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
    std::int64_t int64(int c) const { return sqlite3_column_int64(stmt_, c); }
    std::int32_t int32(int c) const { return sqlite3_column_int(stmt_, c); }
    double real(int c) const { return sqlite3_column_double(stmt_, c); }
    std::string text(int c) const
    {
        // The text is fetched before its byte count, the order SQLite asks for, as fetching may
        // convert the value and change its length. Using the count keeps any embedded zero bytes.
        // NULL reads as an empty string; optText() keeps the two apart.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c))) : std::string();
    }
    std::optional<std::int64_t> optInt64(int c) const { return isNull(c) ? std::nullopt : std::optional(int64(c)); }
    std::optional<std::int32_t> optInt32(int c) const { return isNull(c) ? std::nullopt : std::optional(int32(c)); }
    std::optional<double> optReal(int c) const { return isNull(c) ? std::nullopt : std::optional(real(c)); }
    std::optional<std::string> optText(int c) const { return isNull(c) ? std::nullopt : std::optional(text(c)); }
    std::optional<std::vector<std::uint8_t>> optBlob(int c) const
    {
        if (isNull(c)) return std::nullopt;
        // SQLite owns this memory and may reuse it at the next step or finalise, so the bytes are
        // copied out below.
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, c));
        const int n = sqlite3_column_bytes(stmt_, c);
        if (!p || n <= 0) return std::nullopt;  // a zero-length UUID means none
        return std::vector<std::uint8_t>(p, p + n);
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Describes the connection's most recent failed call, so it has to be read before another call on
// the same connection replaces it.
std::string errorMessage(sqlite3* db) { return db ? std::string(sqlite3_errmsg(db)) : std::string("Unknown error"); }

// What writes return once close() has run or if open() never succeeded. Its kind is openFailed, so
// callers can't tell the two cases apart by kind.
StoreError closedError() { return StoreError::openFailed("Database closed"); }

// Prepares, binds through `bindAll` and steps a statement that returns no
// rows.
template <typename Bind>
MetadataStore::Result<void> run(sqlite3* db, const char* sql, Bind&& bindAll)
{
    // Tested before the Statement is built, so bindAll never sees a null connection or an
    // unprepared statement.
    if (!db) return std::unexpected(closedError());
    Statement stmt(db, sql);
    if (!stmt.ok()) return std::unexpected(StoreError::statementFailed(errorMessage(db)));
    bindAll(stmt);
    // Only SQLITE_DONE counts as success. A statement that yields a row would be reported as a
    // failure, so queries must not go through here. An UPDATE or DELETE that matches no row still
    // ends in SQLITE_DONE.
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) return std::unexpected(StoreError::executionFailed(errorMessage(db)));
    return {};
}

// The order of the columns is the one readVolume() reads by number; change both together. The
// trailing space lets callers append their WHERE clause directly.
constexpr const char* volumeColumns =
    "SELECT id, uuid, name, role, fs_type, last_mount_path, capacity_bytes, last_seen_at FROM volume ";

// Expects a statement standing on a row selected with volumeColumns. fallbackRole stands in when
// volumeRoleFromRaw() doesn't know the stored text, so an odd role doesn't lose the whole record.
VolumeRecord readVolume(const Statement& s, VolumeRole fallbackRole)
{
    VolumeRecord r;
    r.id = s.optInt64(0);
    r.uuid = s.text(1);
    r.name = s.text(2);
    r.role = volumeRoleFromRaw(s.text(3)).value_or(fallbackRole);
    r.fsType = s.text(4);
    r.lastMountPath = s.text(5);
    r.capacityBytes = s.int64(6);
    r.lastSeenAt = s.real(7);
    return r;
}

// Reads by position, so the numbers 0 to 16 must follow the SELECT in recentHistory(). The change
// counters and the reason stay empty when NULL, which keeps "not recorded" apart from zero.
ScanHistoryRecord readHistory(const Statement& s)
{
    ScanHistoryRecord r;
    r.id = s.optInt64(0);
    r.volumeID = s.int64(1);
    r.scanType = scanTypeFromStored(s.text(2));
    r.initiatedBy = initiatedByFromStored(s.text(3));
    r.fullScanReason = s.optText(4);
    r.startedAt = s.real(5);
    r.finishedAt = s.real(6);
    r.volumeUsedBytes = s.int64(7);
    r.scannedBytes = s.int64(8);
    r.fileCount = s.int64(9);
    r.directoryCount = s.int64(10);
    r.unreadableCount = s.int32(11);
    r.bytesAdded = s.optInt64(12);
    r.bytesRemoved = s.optInt64(13);
    r.filesAdded = s.optInt32(14);
    r.filesRemoved = s.optInt32(15);
    r.directoriesRescanned = s.optInt32(16);
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Store

std::string MetadataStore::StoreError::description() const
{
    switch (kind) {
    case Kind::openFailed: return "Failed to open SQLite database: " + message;
    case Kind::migrationFailed: return "Database migration failed: " + message;
    case Kind::statementFailed: return "SQL statement failed: " + message;
    case Kind::executionFailed: return "SQL execution failed: " + message;
    case Kind::schemaMismatch: return "The database doesn't have the expected tables: " + message;
    }
    // Only for a kind outside the enumerators.
    return message;
}

// If open() fails, the half-built store is destroyed on return, and only the error reaches the
// caller.
MetadataStore::Result<std::unique_ptr<MetadataStore>> MetadataStore::create(std::string databasePath)
{
    auto store = std::make_unique<MetadataStore>(std::move(databasePath));
    if (auto opened = store->open(); !opened) return std::unexpected(opened.error());
    return store;
}

// Only remembers the path; nothing touches the disk until open().
MetadataStore::MetadataStore(std::string databasePath) : databasePath_(std::move(databasePath)) {}

MetadataStore::~MetadataStore() { close(); }

namespace {

// The shape open() demands of the file. It repeats the table and column names of schemaSQL, so a
// column added there must be added here as well, along with the statements that read and write it.
const DatabaseFiles::TableShape metadataTables[] = {
    {"volume", {"id", "uuid", "name", "role", "fs_type", "last_mount_path", "capacity_bytes", "last_seen_at"}},
    {"current_scan_state",
     {"volume_id", "tree_generation", "tree_format_version", "last_fsevent_id", "fsevents_db_uuid", "os_build",
      "scan_status", "scan_started_at", "scan_attempts", "last_full_scan_at", "last_full_scan_ms",
      "last_incremental_at", "scanned_bytes", "file_count", "directory_count", "unreadable_count"}},
    {"scan_history",
     {"id", "volume_id", "scan_type", "initiated_by", "full_scan_reason", "started_at", "finished_at",
      "volume_used_bytes", "scanned_bytes", "file_count", "directory_count", "unreadable_count", "bytes_added",
      "bytes_removed", "files_added", "files_removed", "directories_rescanned"}},
};

}  // namespace

MetadataStore::Result<void> MetadataStore::open()
{
    if (db_) return {};
    // The folder by its real path, so that the person's own linked
    // ~/.local/share is no link to SQLite. A folder that is missing or
    // cannot be looked at is left to SQLite to report.
    auto placed = DatabaseFiles::place(databasePath_, false);
    // Only a refusal stops here. For any other error the path is used as given, and SQLite reports
    // what is wrong with it.
    if (!placed && placed.error().refused) return std::unexpected(StoreError::openFailed(placed.error().sentence));
    const std::string path = placed ? placed->path : databasePath_;
    // SQLite would wait for ever on a FIFO in the database's or its
    // journal's place.
    if (const auto what = DatabaseFiles::notARegularFile(path))
        return std::unexpected(StoreError::openFailed(databasePath_ + " is " + *what));
    if (auto cleared = DatabaseFiles::clearSideFiles(path, std::chrono::system_clock::now()); !cleared)
        return std::unexpected(StoreError::openFailed(cleared.error()));
    sqlite3* db = nullptr;
    // A link planted in the database's place (or anywhere on the path)
    // must not make this process create or write a database wherever it
    // points.
    const int rc = sqlite3_open_v2(
        path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
        nullptr);
    // SQLite usually hands back a connection even when opening fails, as it carries the message.
    // The message is copied first, then the connection is closed so that it doesn't leak.
    if (rc != SQLITE_OK) {
        std::string message = db ? std::string(sqlite3_errmsg(db)) : std::string("Unknown error");
        if (db) sqlite3_close(db);
        return std::unexpected(StoreError::openFailed(std::move(message)));
    }
    if (!db) return std::unexpected(StoreError::openFailed("Null db pointer"));
    // The path was resolved before the open, so it is compared again now that the file is held.
    // Without a resolved place there is nothing to compare, and the check is skipped.
    if (const auto moved = placed ? DatabaseFiles::movedSince(*placed) : std::nullopt) {
        sqlite3_close(db);
        return std::unexpected(StoreError::openFailed(*moved));
    }
    // From here on the member owns the connection, so each failure below must close it and set db_
    // back to null. Otherwise a later open() would return success at its first line.
    db_ = db;
    // A second instance may be reading while this one commits; wait for its
    // lock for a while instead of failing at once.
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    // DELETE keeps a rollback journal that is removed at commit. The mode is set explicitly
    // because a file once switched to WAL stays in WAL across connections.
    sqlite3_exec(db_, "PRAGMA journal_mode = DELETE;", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "PRAGMA synchronous = FULL;", nullptr, nullptr, nullptr);

    if (auto migrated = MetadataSchema::migrate(db_); !migrated) {
        FailureRecord::recordEvent("brackwyn.database.migration.failed");
        FailureRecord::recordFailure({"database.migration_failed", std::nullopt, 0, migrated.error().message});
        sqlite3_close(db_);
        db_ = nullptr;
        return std::unexpected(StoreError::migrationFailed(migrated.error().message));
    }
    // A version number alone proves nothing: every later write needs these
    // tables as they are.
    if (auto mismatch = DatabaseFiles::schemaMismatch(db_, metadataTables)) {
        qCWarning(Log::persistence(), "%s: %s", databasePath_.c_str(), mismatch->c_str());
        sqlite3_close(db_);
        db_ = nullptr;
        return std::unexpected(StoreError::schemaMismatch(std::move(*mismatch)));
    }
    return {};
}

// May be called more than once; the destructor calls it again after an explicit close. Afterwards
// writes return closedError() and reads come back empty.
void MetadataStore::close()
{
    if (!db_) return;
    // Lets SQLite refresh its query statistics if it sees a need. It is optional upkeep, so the
    // result is ignored.
    sqlite3_exec(db_, "PRAGMA optimize;", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
}

// For fixed SQL without parameters or results, such as BEGIN, COMMIT and VACUUM. Statements with
// values go through run().
MetadataStore::Result<void> MetadataStore::execute(const char* sql)
{
    if (!db_) return std::unexpected(closedError());
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) == SQLITE_OK) return {};
    std::string message = error ? std::string(error) : errorMessage(db_);
    sqlite3_free(error);
    return std::unexpected(StoreError::executionFailed(std::move(message)));
}

// Volumes are matched by uuid, and record.id takes no part in the INSERT. DO UPDATE changes the
// existing row in place and keeps its id; replacing the row would delete it first, and the cascade
// would take its scan state and history along.
MetadataStore::Result<std::int64_t> MetadataStore::upsertVolume(const VolumeRecord& record)
{
    auto done = run(db_,
                    "INSERT INTO volume (uuid, name, role, fs_type, last_mount_path, capacity_bytes, last_seen_at) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                    "ON CONFLICT(uuid) DO UPDATE SET name = excluded.name, role = excluded.role, "
                    "fs_type = excluded.fs_type, last_mount_path = excluded.last_mount_path, "
                    "capacity_bytes = excluded.capacity_bytes, last_seen_at = excluded.last_seen_at;",
                    [&](Statement& s) {
                        s.bind(1, std::string_view(record.uuid));
                        s.bind(2, std::string_view(record.name));
                        s.bind(3, rawValue(record.role));
                        s.bind(4, std::string_view(record.fsType));
                        s.bind(5, std::string_view(record.lastMountPath));
                        s.bind(6, record.capacityBytes);
                        s.bind(7, record.lastSeenAt);
                    });
    if (!done) return std::unexpected(done.error());
    // An id the caller already has is returned as it is, which saves the lookup.
    if (record.id) return *record.id;
    // After an update last_insert_rowid names an earlier insert, so the row
    // is looked up by its uuid.
    if (auto stored = volume(record.uuid); stored && stored->id) return *stored->id;
    return sqlite3_last_insert_rowid(db_);
}

std::optional<VolumeRecord> MetadataStore::volume(std::string_view uuid) const
{
    if (!db_) return std::nullopt;
    // The joined string lives until the end of this line, which is enough, as SQLite doesn't need
    // the text after preparing.
    Statement s(db_, (std::string(volumeColumns) + "WHERE uuid = ?1 LIMIT 1;").c_str());
    if (!s.ok()) return std::nullopt;
    s.bind(1, uuid);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
    return readVolume(s, VolumeRole::internalDisk);
}

// The schema doesn't limit the startup role to one row. With several, LIMIT 1 returns whichever
// SQLite finds first.
std::optional<VolumeRecord> MetadataStore::startupVolume() const
{
    if (!db_) return std::nullopt;
    Statement s(db_, (std::string(volumeColumns) + "WHERE role = 'startup' LIMIT 1;").c_str());
    if (!s.ok()) return std::nullopt;
    if (sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
    return readVolume(s, VolumeRole::startup);
}

// The numbers 0 to 15 follow the column list in the SELECT. An empty result may mean that the
// volume has no state yet.
std::optional<ScanStateRecord> MetadataStore::scanState(std::int64_t volumeID) const
{
    if (!db_) return std::nullopt;
    Statement s(db_,
                "SELECT volume_id, tree_generation, tree_format_version, last_fsevent_id, fsevents_db_uuid, "
                "os_build, scan_status, scan_started_at, scan_attempts, last_full_scan_at, last_full_scan_ms, "
                "last_incremental_at, scanned_bytes, file_count, directory_count, unreadable_count "
                "FROM current_scan_state WHERE volume_id = ?1 LIMIT 1;");
    if (!s.ok()) return std::nullopt;
    s.bind(1, volumeID);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
    ScanStateRecord r;
    r.volumeID = s.int64(0);
    r.treeGeneration = s.optInt64(1);
    r.treeFormatVersion = s.optInt32(2);
    // SQLite integers are signed, so the unsigned event id is stored by its bit pattern and cast
    // back here. For example, 18446744073709551615 is stored as -1 and reads back unchanged.
    // Comparing these ids inside SQL would therefore go wrong from 2^63 up.
    if (auto id = s.optInt64(3)) r.lastFSEventID = static_cast<std::uint64_t>(*id);
    r.fseventsDatabaseUUID = s.optBlob(4);
    r.osBuild = s.optText(5);
    r.scanStatus = scanStatusFromStored(s.text(6));
    r.scanStartedAt = s.optReal(7);
    r.scanAttempts = s.int32(8);
    r.lastFullScanAt = s.optReal(9);
    r.lastFullScanMs = s.optInt32(10);
    r.lastIncrementalAt = s.optReal(11);
    r.scannedBytes = s.int64(12);
    r.fileCount = s.int64(13);
    r.directoryCount = s.int64(14);
    r.unreadableCount = s.int32(15);
    return r;
}

// Replaces the whole state: each column but the key is overwritten, and an empty optional clears
// its column to NULL. To change one field, start from the record scanState() returns. The volume
// row must exist, or the foreign key rejects the insert.
MetadataStore::Result<void> MetadataStore::upsertScanState(const ScanStateRecord& r)
{
    return run(db_,
               "INSERT INTO current_scan_state (volume_id, tree_generation, tree_format_version, last_fsevent_id, "
               "fsevents_db_uuid, os_build, scan_status, scan_started_at, scan_attempts, last_full_scan_at, "
               "last_full_scan_ms, last_incremental_at, scanned_bytes, file_count, directory_count, unreadable_count) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16) "
               "ON CONFLICT(volume_id) DO UPDATE SET tree_generation = excluded.tree_generation, "
               "tree_format_version = excluded.tree_format_version, last_fsevent_id = excluded.last_fsevent_id, "
               "fsevents_db_uuid = excluded.fsevents_db_uuid, os_build = excluded.os_build, "
               "scan_status = excluded.scan_status, scan_started_at = excluded.scan_started_at, "
               "scan_attempts = excluded.scan_attempts, last_full_scan_at = excluded.last_full_scan_at, "
               "last_full_scan_ms = excluded.last_full_scan_ms, last_incremental_at = excluded.last_incremental_at, "
               "scanned_bytes = excluded.scanned_bytes, file_count = excluded.file_count, "
               "directory_count = excluded.directory_count, unreadable_count = excluded.unreadable_count;",
               [&](Statement& s) {
                   s.bind(1, r.volumeID);
                   s.bind(2, r.treeGeneration);
                   s.bind(3, r.treeFormatVersion);
                   if (r.lastFSEventID)
                       s.bind(4, static_cast<std::int64_t>(*r.lastFSEventID));
                   else
                       s.bindNull(4);
                   s.bind(5, r.fseventsDatabaseUUID);
                   s.bind(6, r.osBuild);
                   s.bind(7, rawValue(r.scanStatus));
                   s.bind(8, r.scanStartedAt);
                   s.bind(9, r.scanAttempts);
                   s.bind(10, r.lastFullScanAt);
                   s.bind(11, r.lastFullScanMs);
                   s.bind(12, r.lastIncrementalAt);
                   s.bind(13, r.scannedBytes);
                   s.bind(14, r.fileCount);
                   s.bind(15, r.directoryCount);
                   s.bind(16, r.unreadableCount);
               });
}

// Forgets the saved tree, the event position and the totals. The OS build, scan start, attempt
// count and times of the last scans are kept. A volume without a state row counts as success, and
// no row is created.
MetadataStore::Result<void> MetadataStore::resetScanState(std::int64_t volumeID)
{
    return run(db_,
               "UPDATE current_scan_state SET tree_generation = NULL, tree_format_version = NULL, "
               "last_fsevent_id = NULL, fsevents_db_uuid = NULL, scanned_bytes = 0, file_count = 0, "
               "directory_count = 0, unreadable_count = 0, scan_status = 'idle' WHERE volume_id = ?1;",
               [&](Statement& s) { s.bind(1, volumeID); });
}

// Inserts the record and prunes old ones in one transaction, so readers don't see the list between
// the two steps. The subquery picks the 32nd newest id: with ids 1 to 32 that is 1, so row 1 goes
// and 31 stay. With 31 rows or fewer it yields NULL, the comparison matches nothing, and nothing
// is deleted. r.id is ignored, as SQLite assigns the id.
MetadataStore::Result<void> MetadataStore::appendHistory(const ScanHistoryRecord& r)
{
    if (!db_) return std::unexpected(closedError());
    // SQLite has no nested BEGIN, so this fails when called from a body given to inTransaction().
    if (auto begun = execute("BEGIN IMMEDIATE;"); !begun) return begun;
    auto inserted = run(
        db_,
        "INSERT INTO scan_history (volume_id, scan_type, initiated_by, full_scan_reason, started_at, finished_at, "
        "volume_used_bytes, scanned_bytes, file_count, directory_count, unreadable_count, bytes_added, "
        "bytes_removed, files_added, files_removed, directories_rescanned) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16);",
        [&](Statement& s) {
            s.bind(1, r.volumeID);
            s.bind(2, rawValue(r.scanType));
            s.bind(3, rawValue(r.initiatedBy));
            s.bind(4, r.fullScanReason);
            s.bind(5, r.startedAt);
            s.bind(6, r.finishedAt);
            s.bind(7, r.volumeUsedBytes);
            s.bind(8, r.scannedBytes);
            s.bind(9, r.fileCount);
            s.bind(10, r.directoryCount);
            s.bind(11, r.unreadableCount);
            s.bind(12, r.bytesAdded);
            s.bind(13, r.bytesRemoved);
            s.bind(14, r.filesAdded);
            s.bind(15, r.filesRemoved);
            s.bind(16, r.directoriesRescanned);
        });
    if (!inserted) {
        // Closes the transaction so the next BEGIN can succeed; the insert's error is the one
        // returned.
        execute("ROLLBACK;");
        return inserted;
    }
    // Keep the 31 newest rows of the volume; pruning never fails the append.
    (void)run(db_,
              "DELETE FROM scan_history WHERE volume_id = ?1 AND id <= (SELECT id FROM scan_history "
              "WHERE volume_id = ?1 ORDER BY id DESC LIMIT 1 OFFSET 31);",
              [&](Statement& s) { s.bind(1, r.volumeID); });
    if (auto committed = execute("COMMIT;"); !committed) {
        // Autocommit is off exactly while a transaction is open. A COMMIT refused because of
        // another connection's lock leaves it open, whereas some errors make SQLite roll back by
        // itself, and then there is nothing left to undo.
        if (!sqlite3_get_autocommit(db_)) execute("ROLLBACK;");
        return committed;
    }
    return {};
}

// Newest first by id, which follows the order of insertion and not the start times. A limit of 0
// gives no rows, and SQLite reads a negative limit as no limit. In practice appendHistory() keeps
// the list short.
std::vector<ScanHistoryRecord> MetadataStore::recentHistory(std::int64_t volumeID, std::int32_t limit) const
{
    std::vector<ScanHistoryRecord> rows;
    if (!db_) return rows;
    Statement s(db_,
                "SELECT id, volume_id, scan_type, initiated_by, full_scan_reason, started_at, finished_at, "
                "volume_used_bytes, scanned_bytes, file_count, directory_count, unreadable_count, bytes_added, "
                "bytes_removed, files_added, files_removed, directories_rescanned FROM scan_history "
                "WHERE volume_id = ?1 ORDER BY id DESC LIMIT ?2;");
    if (!s.ok()) return rows;
    s.bind(1, volumeID);
    s.bind(2, limit);
    while (sqlite3_step(s.get()) == SQLITE_ROW) rows.push_back(readHistory(s));
    return rows;
}

// Leaves the volume and its scan state alone; having nothing to delete is a success.
MetadataStore::Result<void> MetadataStore::deleteHistory(std::int64_t volumeID)
{
    return run(db_, "DELETE FROM scan_history WHERE volume_id = ?1;", [&](Statement& s) { s.bind(1, volumeID); });
}

// Runs body between BEGIN and COMMIT, and an error returned by body undoes all its writes. body
// may use the upserts, resets and deletes, but not appendHistory(), vacuum() or another
// inTransaction(), as SQLite refuses those inside an open transaction.
MetadataStore::Result<void> MetadataStore::inTransaction(const std::function<Result<void>()>& body)
{
    if (!db_) return std::unexpected(closedError());
    if (auto begun = execute("BEGIN IMMEDIATE;"); !begun) return begun;
    if (auto result = body(); !result) {
        execute("ROLLBACK;");
        return result;
    }
    if (auto committed = execute("COMMIT;"); !committed) {
        // db_ is tested again because body could have closed the store. The COMMIT then fails with
        // closedError(), and asking a null connection for its autocommit state must be avoided.
        if (db_ && !sqlite3_get_autocommit(db_)) execute("ROLLBACK;");
        return committed;
    }
    return {};
}

// Rebuilds the file to give unused pages back to the file system. It needs free disk space for a
// temporary copy and can't run inside a transaction.
MetadataStore::Result<void> MetadataStore::vacuum() { return execute("VACUUM;"); }

}  // namespace brackwyn
