// The launch restore: reopens the saved scan without a rescan, or says why
// it cannot. It prepares the data folder, takes the single-instance lock,
// opens the metadata store, reads the tree file's header and the volume's
// state row, checks the crash-loop guard, picks one recovery action
// (RecoveryPlanner::plan) and carries it out. It never fails: every problem
// becomes a result, most of them a rescan request with a sentence for the
// person.
//
// An instance that did not get the lock restores read-only: it reads what is
// there but changes nothing the other instance uses (no tree is set aside,
// no row is cleared or rolled forward, no temporary tree is removed, and a
// database it cannot open is never deleted).

#include "config/Log.h"
#include "persistence/DatabaseFiles.h"
#include "persistence/FailureRecord.h"
#include "persistence/PersistenceCoordinator.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <limits>

namespace brackwyn {

namespace {

bool entryExists(const std::string& path)
{
    struct stat st {};
    // The entry itself: a link in the tree's place counts as a tree (and is
    // then refused by the header read), it is never followed.
    return ::lstat(path.c_str(), &st) == 0;
}

struct HeaderRead {
    std::optional<TreeFileHeader> header;
    std::optional<TreeFileReader::ReadError> error;
};

// The tree reader's own open rules: no link, no FIFO that would hang the
// launch, regular files only.
HeaderRead readHeader(const std::string& path)
{
    auto parsed = TreeFileReader().readHeader(path);
    if (!parsed) return {std::nullopt, std::move(parsed.error())};
    return {std::move(*parsed), std::nullopt};
}

RestoreResult needsRescan(std::string reason) { return {RestoreResult::NeedsRescan{std::move(reason)}}; }

constexpr const char* databaseResetSentence = "Metadata storage was reset. A fresh scan is required.";

}  // namespace

RestoreResult PersistenceCoordinator::restoreNow()
{
    DataDirectory& dir = *dataDirectory_;

    // 1. The folder.
    if (auto prepared = dir.prepare(); !prepared) {
        FailureRecord::recordFailure({"persistence.data_directory_unavailable", "posix", prepared.error().code,
                                      prepared.error().description()});
        return needsRescan("Failed to prepare data directory: " + prepared.error().description());
    }
    // 2. The lock. Without it this process works read-only.
    const bool locked = dir.acquireLock(lockTimeoutSeconds);
    readOnly_.store(!locked);
    const bool readOnly = !locked;
    // Only the lock holder may remove a leftover temporary tree: without
    // the lock it may be the other instance's save in progress.
    if (locked) dir.removeTemporaryTree();

    // 3. The database.
    bool databaseAvailable = metadataStore_ != nullptr;
    std::string databaseFailure;
    if (!databaseAvailable) {
        if (auto store = MetadataStore::create(dir.databasePath())) {
            metadataStore_ = std::move(*store);
            databaseAvailable = true;
        } else {
            databaseFailure = store.error().description();
        }
    }

    // 4, 5. The tree file and its header alone.
    RecoveryPlanner::Observations seen;
    seen.databaseAvailable = databaseAvailable;
    seen.treeExists = entryExists(dir.currentTreePath());
    seen.tmpExists = entryExists(dir.tmpTreePath());
    if (seen.treeExists) {
        HeaderRead read = readHeader(dir.currentTreePath());
        seen.header = std::move(read.header);
        seen.readError = std::move(read.error);
    }

    // 6. The state row of the tree's volume, else of the startup volume.
    const std::optional<VolumeRecord> volume = stateRowVolume(seen.header);
    if (metadataStore_ && volume && volume->id) seen.state = metadataStore_->scanState(*volume->id);
    const auto clearStateRow = [&] { clearStateRowOf(volume); };

    // 7. The crash-loop guard.
    const auto attempts = dir.readLoadAttempts();
    seen.isCrashLoop = seen.header && attempts && attempts->generation &&
                       *attempts->generation == seen.header->generation && attempts->count >= 3;

    // 8. Decide and act.
    const RecoveryPlanner::Action action = RecoveryPlanner::plan(seen);
    using namespace RecoveryPlanner;

    if (std::holds_alternative<CrashLoopBreaker>(action)) {
        FailureRecord::recordFailure({"persistence.restore_crash_loop", std::nullopt, 0, {}});
        // The row forgets the tree as well: the next session saves from
        // generation 1, and a save of it cut off after its rename must roll
        // forward instead of being discarded against the old generation.
        // Cleared first, so that a death before the tree is moved leaves the
        // sentinel in place and the guard fires again.
        clearStateRow();
        if (!readOnly) dir.quarantineTree();
        return needsRescan("Brackwyn stopped while opening your last scan " + std::to_string(attempts->count) +
                           " times in a row, so it was set aside. Scan Now to rebuild it.");
    }
    if (std::holds_alternative<RecreateDatabase>(action)) {
        const bool loadable = seen.header && seen.header->generation != 0 && seen.header->nodeCount != 0;
        if (readOnly) {
            // The database belongs to the instance holding the lock; it may
            // just be busy. Read the tree if it is there, touch nothing.
            if (loadable) return loadTreeNow(seen.header->generation);
            return needsRescan(readOnlySentence);
        }
        FailureRecord::recordFailure({"database.recreated", std::nullopt, 0, {}});
        if (metadataStore_) {
            metadataStore_->close();
            metadataStore_.reset();
        }
        // Set aside, not deleted: whatever sits there (a damaged database,
        // another program's, a folder) may still be worth a look, and a
        // folder could not be deleted at all.
        setAsideDatabase(databaseFailure);
        if (auto store = MetadataStore::create(dir.databasePath())) metadataStore_ = std::move(*store);
        if (loadable) {
            // A tree that reads whole is kept even when no database could be
            // made: the map is shown, only later saves fail.
            if (metadataStore_) rollForwardNow(seen.header->generation, std::nullopt, seen.header);
            return loadTreeNow(seen.header->generation);
        }
        dir.quarantineTree();
        return needsRescan(databaseResetSentence);
    }
    if (std::holds_alternative<MissingTree>(action)) {
        clearStateRow();
        return needsRescan("Saved scan tree was missing from disk.");
    }
    if (auto* first = std::get_if<RecoveryPlanner::InterruptedFirstScan>(&action)) {
        resetScanStatusNow(seen.state);
        return {RestoreResult::InterruptedFirstScan{first->status}};
    }
    if (std::holds_alternative<FreshInstall>(action)) return {RestoreResult::CleanStart{}};
    if (auto* corrupted = std::get_if<CorruptedTree>(&action)) {
        const auto& error = seen.readError;
        FailureRecord::recordFailure({"persistence.tree_corrupted",
                                      error && error->errnoValue ? std::optional<std::string>("posix") : std::nullopt,
                                      error ? static_cast<std::int64_t>(error->errnoValue) : 0, corrupted->reason});
        if (!readOnly) dir.quarantineTree();
        clearStateRow();
        return needsRescan("Saved tree validation failed: " + corrupted->reason);
    }
    if (auto* discard = std::get_if<DiscardTree>(&action)) {
        FailureRecord::recordFailure({"persistence.tree_unreconciled", std::nullopt, 0, discard->reason});
        if (!readOnly) dir.quarantineTree();
        clearStateRow();
        return needsRescan("Tree and database state could not be reconciled: " + discard->reason);
    }
    if (auto* reconcile = std::get_if<ReconcileFromTree>(&action)) {
        // Recorded as before, so support still sees the disagreement; but
        // the tree decides when it reads whole.
        FailureRecord::recordFailure({"persistence.tree_unreconciled", std::nullopt, 0, reconcile->reason});
        RestoreResult loaded = loadTreeNow(reconcile->headerGeneration);
        if (const auto* ok = loaded.as<RestoreResult::Loaded>()) rebuildRowsNow(ok->header, seen.state);
        return loaded;
    }
    if (auto* roll = std::get_if<RecoveryPlanner::RollForward>(&action)) {
        rollForwardNow(roll->headerGeneration, seen.state, seen.header);
        return loadTreeNow(roll->headerGeneration);
    }
    if (std::holds_alternative<LoadSavedTree>(action)) return loadTreeNow(seen.header->generation);

    const auto& interrupted = std::get<InterruptedScan>(action);
    if (interrupted.deleteTmp && !readOnly) dir.removeTemporaryTree();
    resetScanStatusNow(seen.state);
    RestoreResult loaded = loadTreeNow(seen.header->generation);
    if (auto* ok = loaded.as<RestoreResult::Loaded>())
        return {RestoreResult::Interrupted{std::move(ok->tree), std::move(ok->header), interrupted.status}};
    return loaded;
}

RestoreResult PersistenceCoordinator::loadTreeNow(std::uint64_t generation)
{
    DataDirectory& dir = *dataDirectory_;
    const bool readOnly = readOnly_.load();
    // Recorded before the read: if reading this tree kills the process, the
    // next launch counts it.
    if (!readOnly) (void)dir.recordLoadAttempt(generation);
    auto read = environment_.readTree(dir.currentTreePath());
    if (!read) {
        // A failed system call is reported by its errno; anything else the
        // reader found by its own error kind.
        const auto& error = read.error();
        FailureRecord::recordFailure({"persistence.tree_unreadable", error.errnoValue ? "posix" : "Brackwyn.TreeFile",
                                      error.errnoValue ? error.errnoValue : static_cast<std::int64_t>(error.kind),
                                      error.description()});
        if (!readOnly) {
            // As with the guard: the row stops naming the tree set aside, so
            // the next save's generation 1 is not measured against it.
            clearStateRowOf(stateRowVolume(readHeader(dir.currentTreePath()).header));
            dir.quarantineTree();
        }
        return needsRescan("Failed to read tree file: " + read.error().description());
    }
    if (!readOnly) dir.clearLoadAttempts();
    return {RestoreResult::Loaded{std::move(read->tree), std::move(read->header), false}};
}

std::optional<VolumeRecord> PersistenceCoordinator::stateRowVolume(const std::optional<TreeFileHeader>& header) const
{
    if (!metadataStore_) return std::nullopt;
    std::optional<VolumeRecord> volume;
    if (header) volume = metadataStore_->volume(uuidText(header->volumeUUID));
    if (!volume) volume = metadataStore_->startupVolume();
    return volume;
}

void PersistenceCoordinator::clearStateRowOf(const std::optional<VolumeRecord>& volume)
{
    if (readOnly_.load() || !volume || !volume->id || !metadataStore_) return;
    (void)metadataStore_->resetScanState(*volume->id);
}

void PersistenceCoordinator::rollForwardNow(std::uint64_t headerGeneration, const std::optional<ScanStateRecord>& state,
                                            const std::optional<TreeFileHeader>& header)
{
    // The lock holder's rows are not ours to change; and a generation the
    // signed column cannot hold is not written at all.
    if (readOnly_.load() || !metadataStore_ || !metadataStore_->isOpen()) return;
    if (headerGeneration > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return;
    MetadataStore& store = *metadataStore_;
    if (state) {
        ScanStateRecord updated = *state;
        updated.treeGeneration = static_cast<std::int64_t>(headerGeneration);
        updated.scanStatus = ScanStatus::idle;
        updated.scanAttempts = 0;
        (void)store.upsertScanState(updated);
        return;
    }
    if (!header) return;
    const auto volumeID = store.upsertVolume(startupVolumeRecord(header->volumeUUID));
    if (!volumeID) return;
    ScanStateRecord fresh;
    fresh.volumeID = *volumeID;
    fresh.treeGeneration = static_cast<std::int64_t>(headerGeneration);
    fresh.treeFormatVersion = TreeFileFormat::formatVersion;
    fresh.lastFSEventID = header->lastFSEventID;
    fresh.scanStatus = ScanStatus::idle;
    fresh.lastFullScanAt = header->lastUpdatedAt;
    (void)store.upsertScanState(fresh);
}

void PersistenceCoordinator::rebuildRowsNow(const TreeFileHeader& header, const std::optional<ScanStateRecord>& state)
{
    if (readOnly_.load() || !metadataStore_ || !metadataStore_->isOpen()) return;
    if (!state) {
        rollForwardNow(header.generation, std::nullopt, header);
        return;
    }
    ScanStateRecord rebuilt = *state;
    rebuilt.treeGeneration = static_cast<std::int64_t>(header.generation);
    rebuilt.treeFormatVersion = TreeFileFormat::formatVersion;
    rebuilt.lastFSEventID = header.lastFSEventID;
    if (!header.fseventsDatabaseUUID.isNull()) {
        const QByteArray raw = header.fseventsDatabaseUUID.toRfc4122();
        rebuilt.fseventsDatabaseUUID = std::vector<std::uint8_t>(raw.begin(), raw.end());
    } else {
        rebuilt.fseventsDatabaseUUID.reset();
    }
    rebuilt.scanStatus = ScanStatus::idle;
    rebuilt.scanStartedAt.reset();
    rebuilt.scanAttempts = 0;
    (void)metadataStore_->upsertScanState(rebuilt);
}

void PersistenceCoordinator::setAsideDatabase(std::string_view why)
{
    (void)DatabaseFiles::setAsideUnusable(dataDirectory_->databasePath(), "metadata database", why,
                                          environment_.clock->now(), Log::persistence());
}

void PersistenceCoordinator::resetScanStatusNow(const std::optional<ScanStateRecord>& state)
{
    if (readOnly_.load() || !state || !metadataStore_) return;
    ScanStateRecord idle = *state;
    idle.scanStatus = ScanStatus::idle;
    idle.scanStartedAt.reset();
    (void)metadataStore_->upsertScanState(idle);
}

}  // namespace brackwyn
