/*
 * Exercises MetadataStore on real SQLite files in temporary folders. create() opens or migrates a
 * file, or refuses it with a StoreError; records then go in through the store and are read back
 * and compared. Peek, a second connection, looks at the same file from outside to check the schema
 * or to plant states the store wouldn't write itself. Scan state and history rows hang on a
 * volume's id, so tests upsert a volume first. The last tests cover paths that can't be opened and
 * the texts of stored enumerations.
 */
#include "persistence/MetadataStore.h"

#include "persistence/FailureRecord.h"
#include "support/SqlitePeek.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace brackwyn {
namespace {

// Returns the bytes unchanged, for comparing a file before and after a call. A file that can't be
// opened gives an empty string, not an error.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using testing::TempDir;

using Peek = testing::SqlitePeek;

VolumeRecord volumeRecord(std::string uuid, VolumeRole role = VolumeRole::startup)
{
    return {std::nullopt, std::move(uuid), "File System", role, "ext4", "/", 1000, 1'700'000'000.5};
}

ScanStateRecord stateFor(std::int64_t volumeID)
{
    ScanStateRecord r;
    r.volumeID = volumeID;
    return r;
}

ScanHistoryRecord historyRow(std::int64_t volumeID, double startedAt)
{
    ScanHistoryRecord r;
    r.volumeID = volumeID;
    r.startedAt = startedAt;
    r.finishedAt = startedAt + 1;
    r.fileCount = static_cast<std::int64_t>(startedAt);
    return r;
}

// path is built from dir, so dir has to stay declared above it: members are initialised in order
// of declaration.
class MetadataStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("brackwyn.sqlite");
};

TEST_F(MetadataStoreTest, MigratesAnEmptyFileOnceAndReopensUnchanged)
{
    { std::ofstream(path).flush(); }  // an empty file
    {
        auto store = MetadataStore::create(path);
        ASSERT_TRUE(store.has_value()) << store.error().description();
    }
    Peek peek(path);
    EXPECT_EQ(peek.integer("PRAGMA user_version;"), 1);
    EXPECT_EQ(peek.integer("PRAGMA application_id;"), 1112233806);
    // The whole set is compared, so a table or index added to the schema has to be added here too.
    EXPECT_EQ(peek.names("table"), (std::set<std::string>{"volume", "current_scan_state", "scan_history"}));
    EXPECT_EQ(peek.names("index"), (std::set<std::string>{"scan_history_volume_recent"}));
    // STRICT tables refuse a value of the wrong type.
    EXPECT_FALSE(peek.exec("INSERT INTO volume (uuid, name, role, fs_type, last_mount_path, capacity_bytes, "
                           "last_seen_at) VALUES ('U', 'n', 'startup', 'ext4', '/', 'lots', 0);"));

    auto store = MetadataStore::create(path);
    ASSERT_TRUE(store.has_value());
    ASSERT_TRUE((*store)->upsertVolume(volumeRecord("A")).has_value());
    store->reset();
    auto again = MetadataStore::create(path);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE((*again)->volume("A").has_value()) << "reopening must not recreate the schema";
    EXPECT_EQ(peek.integer("PRAGMA user_version;"), 1);
}

TEST_F(MetadataStoreTest, ANewerSchemaIsUsedAsItIsWhenItHoldsThisBuildsTables)
{
    {
        auto store = MetadataStore::create(path);
        ASSERT_TRUE(store.has_value());
    }
    {
        Peek peek(path);
        // Stands for a later build's changes: an extra table, and an extra column at the end of
        // volume, where it doesn't shift the earlier ones.
        ASSERT_TRUE(peek.exec("CREATE TABLE later (x INTEGER); ALTER TABLE volume ADD COLUMN note TEXT; "
                              "PRAGMA user_version = 2;"));
    }
    auto store = MetadataStore::create(path);
    ASSERT_TRUE(store.has_value()) << store.error().description();
    Peek peek(path);
    EXPECT_EQ(peek.integer("PRAGMA user_version;"), 2);
    EXPECT_EQ(peek.names("table"), (std::set<std::string>{"volume", "current_scan_state", "scan_history", "later"}));
}

// Columns are matched by position. In the renamed case the third column is label where name is
// expected; with only id and uuid there is no third column, so the message says that name is
// missing. Version 1 doesn't exempt a file from the check, as the last two cases show.
TEST_F(MetadataStoreTest, AVersionNumberAloneIsNotTakenForThisBuildsTables)
{
    // Each of these used to open as good; every later write then failed.
    struct Case {
        const char* what;
        const char* sql;
        std::string mismatch;
    };
    const Case cases[] = {
        {"version 2 and only another table", "CREATE TABLE later (x INTEGER); PRAGMA user_version = 2;",
         "it has no table volume"},
        {"version 99 and no tables", "PRAGMA user_version = 99;", "it has no table volume"},
        {"a column renamed",
         "CREATE TABLE volume (id INTEGER PRIMARY KEY, uuid TEXT, label TEXT, role TEXT, fs_type TEXT, "
         "last_mount_path TEXT, capacity_bytes INTEGER, last_seen_at REAL); PRAGMA user_version = 1;",
         "table volume has column label where name belongs"},
        {"columns missing",
         "CREATE TABLE volume (id INTEGER PRIMARY KEY, uuid TEXT); PRAGMA user_version = 1;",
         "table volume has no column name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(path.c_str());
        {
            // The file was just unlinked, so Peek has to create it here. The scope closes it
            // before the bytes are read.
            Peek peek(path, true);
            ASSERT_TRUE(peek.exec(c.sql));
        }
        const std::string before = readAll(path);
        auto store = MetadataStore::create(path);
        ASSERT_FALSE(store.has_value());
        EXPECT_EQ(store.error(), MetadataStore::StoreError::schemaMismatch(c.mismatch));
        EXPECT_EQ(store.error().description(), "The database doesn't have the expected tables: " + c.mismatch);
        // Comparing bytes also catches changes that leave the tables alone, such as a journal mode
        // or version number written to the header.
        EXPECT_EQ(readAll(path), before) << "the file is left for its owner to set aside";
    }
}

TEST_F(MetadataStoreTest, ADatabaseThatIsNotARegularFileIsNeverOpened)
{
    // SQLite would wait for ever on a FIFO.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto store = MetadataStore::create(path);
    ASSERT_FALSE(store.has_value());
    // The file type is looked at first, so the error carries the store's own wording and not a
    // message from SQLite.
    EXPECT_EQ(store.error(), MetadataStore::StoreError::openFailed(path + " is a FIFO"));
}

TEST_F(MetadataStoreTest, NotADatabaseFailsToOpenOrMigrate)
{
    { std::ofstream(path) << std::string(4096, 'x'); }
    std::vector<std::string> recorded;
    // The sink captures recorded by reference, so it must be gone before that vector is. The
    // former sink is put back straight after create(), ahead of the assertions, as a failed ASSERT
    // returns from the test.
    auto previous = FailureRecord::setFailureSink([&](const FailureRecord::Failure& f) { recorded.push_back(f.identifier); });
    auto store = MetadataStore::create(path);
    FailureRecord::setFailureSink(previous);
    ASSERT_FALSE(store.has_value());
    // SQLite may put off reading the header until the first statement, so junk can surface at open
    // or during the migration.
    EXPECT_TRUE(store.error().kind == MetadataStore::StoreError::Kind::migrationFailed ||
                store.error().kind == MetadataStore::StoreError::Kind::openFailed)
        << store.error().description();
    if (store.error().kind == MetadataStore::StoreError::Kind::migrationFailed) {
        EXPECT_EQ(recorded, std::vector<std::string>{"database.migration_failed"});
    }
}

TEST_F(MetadataStoreTest, UpsertVolumeReturnsTheExistingIdAndUpdatesTheRow)
{
    auto store = std::move(*MetadataStore::create(path));
    const auto first = store->upsertVolume(volumeRecord("UUID-1"));
    const auto other = store->upsertVolume(volumeRecord("UUID-2", VolumeRole::externalDisk));
    ASSERT_TRUE(first && other);
    EXPECT_NE(*first, *other);

    // Name, role, file system, path, capacity and time all differ from the first record, so
    // getting the same id back shows that the uuid identifies a volume.
    VolumeRecord changed{std::nullopt, "UUID-1", "Renamed", VolumeRole::network, "btrfs", "/mnt/x", 42, 5.25};
    const auto again = store->upsertVolume(changed);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *first);
    changed.id = *first;
    EXPECT_EQ(store->volume("UUID-1"), changed);
    // A record that carries an id gets that id back, whatever the row's.
    VolumeRecord withID = volumeRecord("UUID-3");
    withID.id = 77;
    EXPECT_EQ(store->upsertVolume(withID), 77);

    EXPECT_EQ(store->volume("missing"), std::nullopt);
    // UUID-1 became a network volume and UUID-2 is an external disk, which leaves UUID-3 with the
    // default role from volumeRecord().
    EXPECT_EQ(store->startupVolume()->uuid, "UUID-3") << "UUID-1 is no longer the startup volume";
}

TEST_F(MetadataStoreTest, UnknownStoredTextsReadAsTheSafeCase)
{
    auto store = std::move(*MetadataStore::create(path));
    Peek peek(path);
    ASSERT_TRUE(peek.exec("INSERT INTO volume (uuid, name, role, fs_type, last_mount_path, capacity_bytes, "
                          "last_seen_at) VALUES ('OLD', 'n', 'external', 'ext4', '/', 0, 0);"));
    // An unfamiliar role neither fails the row nor passes for the startup volume; it reads as an
    // internal disk.
    EXPECT_EQ(store->volume("OLD")->role, VolumeRole::internalDisk);
}

TEST_F(MetadataStoreTest, ScanStateRoundTripsEveryFieldAndResetKeepsTheRest)
{
    auto store = std::move(*MetadataStore::create(path));
    const std::int64_t volumeID = *store->upsertVolume(volumeRecord("V"));
    // Some values test the limits of storage: 0xFFFFFFFFFFFFFFF0 becomes -16 in SQLite's signed
    // 64-bit integer and has to be turned back, and 9'000'000'000 doesn't fit in 32 bits.
    ScanStateRecord full{volumeID, 4, 1, 0xFFFF'FFFF'FFFF'FFF0ull, std::vector<std::uint8_t>(16, 0xAB),
                         "6.1.0", ScanStatus::incremental, 10.5, 3, 11.5, 2000, 12.5, 9'000'000'000, 7, 8, 9};
    ASSERT_TRUE(store->upsertScanState(full).has_value());
    EXPECT_EQ(store->scanState(volumeID), full) << "the unsigned event id must survive the signed column";

    ScanStateRecord empty = stateFor(volumeID);
    // An upsert replaces the row's values, absent ones included. If absent fields kept what was
    // there, values from full would still show.
    ASSERT_TRUE(store->upsertScanState(empty).has_value());
    EXPECT_EQ(store->scanState(volumeID), empty) << "absent values are stored as NULL and read back absent";

    ASSERT_TRUE(store->upsertScanState(full).has_value());
    ASSERT_TRUE(store->resetScanState(volumeID).has_value());
    // resetScanState() clears the tree, event and UUID fields, zeroes the counts and sets the
    // status to idle, while the fields not listed here keep their values from full.
    ScanStateRecord expected = full;
    expected.treeGeneration.reset();
    expected.treeFormatVersion.reset();
    expected.lastFSEventID.reset();
    expected.fseventsDatabaseUUID.reset();
    expected.scannedBytes = expected.fileCount = expected.directoryCount = 0;
    expected.unreadableCount = 0;
    expected.scanStatus = ScanStatus::idle;
    EXPECT_EQ(store->scanState(volumeID), expected);

    Peek peek(path);
    ASSERT_TRUE(peek.exec("UPDATE current_scan_state SET fsevents_db_uuid = x'';"));
    EXPECT_EQ(store->scanState(volumeID)->fseventsDatabaseUUID, std::nullopt);
    EXPECT_EQ(store->scanState(volumeID + 1), std::nullopt);
}

TEST_F(MetadataStoreTest, HistoryKeepsTheNewest31RowsPerVolume)
{
    auto store = std::move(*MetadataStore::create(path));
    const std::int64_t a = *store->upsertVolume(volumeRecord("A"));
    const std::int64_t b = *store->upsertVolume(volumeRecord("B", VolumeRole::externalDisk));
    // B's rows go in first, so they are there to be hit by mistake while A's are pruned.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store->appendHistory(historyRow(b, i)).has_value());
    // Start times run from 100 to 139. The 31 newest are 139 down to 109, so the nine oldest, 100
    // to 108, are pruned.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(store->appendHistory(historyRow(a, 100 + i)).has_value());

    const auto all = store->recentHistory(a, 100);
    ASSERT_EQ(all.size(), 31u);
    EXPECT_EQ(all.front().startedAt, 139);
    EXPECT_EQ(all.back().startedAt, 109);
    EXPECT_EQ(store->recentHistory(b, 100).size(), 3u) << "another volume's rows are untouched";

    const auto five = store->recentHistory(a, 5);
    ASSERT_EQ(five.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(five[i].startedAt, 139 - i);

    ScanHistoryRecord detailed = historyRow(a, 500);
    detailed.scanType = ScanType::incremental;
    detailed.initiatedBy = InitiatedBy::background;
    detailed.fullScanReason = "volume changed";
    detailed.bytesAdded = 5;
    detailed.bytesRemoved = -6;
    detailed.filesAdded = 7;
    detailed.filesRemoved = 8;
    detailed.directoriesRescanned = 9;
    ASSERT_TRUE(store->appendHistory(detailed).has_value());
    const auto newest = store->recentHistory(a, 1).at(0);
    // The database gives the id, so it is copied over before the two records are compared whole.
    detailed.id = newest.id;
    EXPECT_EQ(newest, detailed);

    ASSERT_TRUE(store->inTransaction([&] { return store->deleteHistory(a); }).has_value());
    EXPECT_TRUE(store->recentHistory(a, 10).empty());
    EXPECT_EQ(store->recentHistory(b, 10).size(), 3u);
    // SQLite refuses VACUUM inside a transaction, so this also shows that inTransaction() has
    // ended its own.
    EXPECT_TRUE(store->vacuum().has_value());
}

TEST_F(MetadataStoreTest, DeletingAVolumeCascadesToItsRows)
{
    auto store = std::move(*MetadataStore::create(path));
    const std::int64_t a = *store->upsertVolume(volumeRecord("A"));
    ASSERT_TRUE(store->upsertScanState(stateFor(a)).has_value());
    ASSERT_TRUE(store->appendHistory(historyRow(a, 1)).has_value());
    // Run on the store's own connection, because SQLite enforces foreign keys per connection:
    // through another one the cascade might not happen.
    ASSERT_EQ(sqlite3_exec(store->connection(), "DELETE FROM volume;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(store->scanState(a), std::nullopt);
    EXPECT_TRUE(store->recentHistory(a, 10).empty());
}

TEST_F(MetadataStoreTest, FailingWritesChangeNothing)
{
    auto store = std::move(*MetadataStore::create(path));
    // A state row for a volume that does not exist violates the foreign key.
    const auto orphan = store->upsertScanState(stateFor(999));
    ASSERT_FALSE(orphan.has_value());
    EXPECT_EQ(orphan.error().kind, MetadataStore::StoreError::Kind::executionFailed);
    EXPECT_TRUE(orphan.error().description().starts_with("SQL execution failed: ")) << orphan.error().description();

    const auto history = store->appendHistory(historyRow(999, 1));
    ASSERT_FALSE(history.has_value());
    EXPECT_EQ(history.error().kind, MetadataStore::StoreError::Kind::executionFailed);
    // Autocommit is on only outside a transaction, so a nonzero value means none was left open for
    // the next write to fall into.
    EXPECT_TRUE(sqlite3_get_autocommit(store->connection())) << "the append's transaction was rolled back";

    const std::int64_t a = *store->upsertVolume(volumeRecord("A"));
    // The return type is written out since the body returns both a Result and a std::unexpected,
    // which can't be deduced as one type.
    const auto failed = store->inTransaction([&]() -> MetadataStore::Result<void> {
        if (auto r = store->deleteHistory(a); !r) return r;
        (void)store->upsertVolume(volumeRecord("INSIDE"));
        // Returning an error is what rolls back. Volume A has no history, but deleting nothing is
        // no failure, so the body gets as far as writing INSIDE.
        return std::unexpected(MetadataStore::StoreError::executionFailed("stop"));
    });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "stop");
    EXPECT_EQ(store->volume("INSIDE"), std::nullopt) << "the body's writes were rolled back";
}

TEST_F(MetadataStoreTest, AfterCloseWritesFailAndReadsAreEmpty)
{
    auto store = std::move(*MetadataStore::create(path));
    const std::int64_t a = *store->upsertVolume(volumeRecord("A"));
    store->close();
    EXPECT_FALSE(store->isOpen());
    const auto closed = MetadataStore::StoreError::openFailed("Database closed");
    EXPECT_EQ(store->upsertVolume(volumeRecord("B")).error(), closed);
    EXPECT_EQ(store->upsertScanState(stateFor(a)).error(), closed);
    EXPECT_EQ(store->resetScanState(a).error(), closed);
    EXPECT_EQ(store->appendHistory(historyRow(a, 1)).error(), closed);
    EXPECT_EQ(store->deleteHistory(a).error(), closed);
    EXPECT_EQ(store->inTransaction([] { return MetadataStore::Result<void>{}; }).error(), closed);
    EXPECT_EQ(store->vacuum().error(), closed);
    EXPECT_EQ(closed.description(), "Failed to open SQLite database: Database closed");
    // Reads have no error to return, so a closed store looks the same as one without the row;
    // isOpen() tells the two apart.
    EXPECT_EQ(store->volume("A"), std::nullopt);
    EXPECT_EQ(store->startupVolume(), std::nullopt);
    EXPECT_EQ(store->scanState(a), std::nullopt);
    EXPECT_TRUE(store->recentHistory(a, 5).empty());
}

TEST(MetadataStoreErrors, OpenFailureCarriesSQLiteMessage)
{
    TempDir dir;
    // create() doesn't make missing parent folders, so SQLite's own message reaches the caller
    // behind a fixed introduction.
    auto store = MetadataStore::create(dir.file("missing/folder/brackwyn.sqlite"));
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().kind, MetadataStore::StoreError::Kind::openFailed);
    EXPECT_EQ(store.error().description(), "Failed to open SQLite database: unable to open database file");
}

// A link in the database's place is refused: nothing is created or
// changed where it points.
TEST(MetadataStoreErrors, ALinkInTheDatabasesPlaceIsNotFollowed)
{
    TempDir dir;
    const std::string path = dir.file("brackwyn.sqlite");
    // The target doesn't exist yet, so following the link would create a database there.
    ASSERT_EQ(::symlink(dir.file("elsewhere.sqlite").c_str(), path.c_str()), 0);
    auto store = MetadataStore::create(path);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().kind, MetadataStore::StoreError::Kind::openFailed);
    struct stat st {};
    EXPECT_NE(::lstat(dir.file("elsewhere.sqlite").c_str(), &st), 0) << "no database was made at the link's target";

    // A link to an existing database leaves that database as it was.
    {
        // The scope closes the store, so the bytes read next are the file's settled state.
        auto real = MetadataStore::create(dir.file("real.sqlite"));
        ASSERT_TRUE(real.has_value());
    }
    const std::string before = readAll(dir.file("real.sqlite"));
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("real.sqlite").c_str(), path.c_str()), 0);
    EXPECT_FALSE(MetadataStore::create(path).has_value());
    EXPECT_EQ(readAll(dir.file("real.sqlite")), before);
}

TEST(StoredEnumerations, TextsRoundTripAndUnknownTextsFallBack)
{
    // Goes through the lists of values, so a listed value whose stored text doesn't read back as
    // itself fails here.
    for (auto s : allScanStatuses) EXPECT_EQ(scanStatusFromStored(rawValue(s)), s);
    for (auto t : allScanTypes) EXPECT_EQ(scanTypeFromStored(rawValue(t)), t);
    for (auto i : allInitiatedBy) EXPECT_EQ(initiatedByFromStored(rawValue(i)), i);
    // A text outside the known set gives a default, not an error, so a row with an unfamiliar word
    // can still be read.
    EXPECT_EQ(scanStatusFromStored("running"), ScanStatus::idle);
    EXPECT_EQ(scanTypeFromStored(""), ScanType::full);
    EXPECT_EQ(initiatedByFromStored("User"), InitiatedBy::user);
}

}  // namespace
}  // namespace brackwyn
