/*
 * Runs storage work for saved scans on one worker thread, so that the operations it queues touch
 * the database and tree file one at a time and in the order they were handed over. Public
 * operations wrap their arguments in a lambda for enqueue, and the matching function ending in Now
 * does the work on the queue. Those functions share one metadata store, opened at first need and
 * then kept, and a read-only flag that stops marks and saves from writing. A save marks the row as
 * running, replaces or removes the tree file, marks the row as finished and then adds history, and
 * that order lets an interrupted save be recognised from the row.
 */
#include "persistence/PersistenceCoordinator.h"

#include "config/Formatting.h"
#include "platform/MountInfo.h"
#include "platform/PlatformWords.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>

namespace brackwyn {

namespace {

// Generations are unsigned in memory but go into a signed 64-bit column, so the top half of the
// unsigned range has no place there. The limit is 9223372036854775807.
constexpr std::uint64_t largestStorableGeneration = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The type of the file system mounted at "/" as the kernel reports it.
std::string mountedRootFileSystemType()
{
    // No mount found gives an empty string, which then goes into the volume row as its file system
    // type.
    const auto root = platform::MountInfo::mountHolding("/");
    return root ? root->fileSystem : std::string();
}

// Converts seconds to whole milliseconds, clamped because casting a double outside the target's
// range is undefined behaviour. 1.5 gives 1500, 0.0004 is cut to 0, and 5000000 s would be
// 5000000000 ms and so becomes 4294967295. Negative values, NaN and also infinity give 0.
std::uint32_t durationMs32(double seconds)
{
    const double ms = seconds * 1000;
    if (!std::isfinite(ms) || ms <= 0) return 0;
    if (ms >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(ms);
}

// The signed counterpart, for the database column. It differs from durationMs32 in keeping
// negative values: -2 gives -2000, where the unsigned form gives 0. 3000000 s would be 3000000000
// ms and is held at 2147483647; NaN and both infinities give 0.
std::int32_t durationMsSigned32(double seconds)
{
    const double ms = seconds * 1000;
    if (!std::isfinite(ms)) return 0;
    if (ms >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (ms <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(ms);
}

// Gives the 16 raw bytes in RFC 4122 (big-endian) order, so the stored blob does not depend on the
// machine's byte order. A null UUID still yields 16 bytes, all zero, not an empty vector.
std::vector<std::uint8_t> uuidBytes(const QUuid& uuid)
{
    const QByteArray raw = uuid.toRfc4122();
    return std::vector<std::uint8_t>(raw.begin(), raw.end());
}

}  // namespace

// The range in the text comes from the same constant that saveNow checks against, so message and
// check cannot drift apart.
std::string SaveRefusal::description() const
{
    return "Refused to save a tree with generation " + std::to_string(generation) +
           "; generations run from 1 to " + std::to_string(largestStorableGeneration) + ".";
}

// The generic lambda is compiled for each alternative of the variant, so a new error type must
// offer description() or this stops compiling.
std::string describe(const PersistenceError& error)
{
    return std::visit([](const auto& e) { return e.description(); }, error);
}

// Turns an error into a domain and a number, picking the overload by the variant's alternative.
// For enum kinds the number is the enumerator's position, so StoreError's schemaMismatch is
// reported as 4; inserting or reordering enumerators changes the codes that are reported.
ReportedError reportedError(const PersistenceError& error)
{
    struct Visitor {
        ReportedError operator()(const MetadataStore::StoreError& e) const
        {
            return {std::string(ErrorDomain::metadataStore), static_cast<std::int64_t>(e.kind), nullptr};
        }
        ReportedError operator()(const TreeFileWriter::WriteError& e) const
        {
            ReportedError reported{std::string(ErrorDomain::treeFile), static_cast<std::int64_t>(e.kind), nullptr};
            // A zero errno means no system call was behind the failure, so no POSIX cause is
            // attached.
            return e.errnoValue != 0 ? reported.causedBy(ReportedError::posix(e.errnoValue)) : reported;
        }
        ReportedError operator()(const PosixError& e) const { return ReportedError::posix(e.code); }
        ReportedError operator()(const DataDirectory::FolderError& e) const { return ReportedError::posix(e.code); }
        ReportedError operator()(const SaveRefusal& e) const
        {
            return {std::string(ErrorDomain::brackwyn), static_cast<std::int64_t>(e.kind), nullptr};
        }
    };
    return std::visit(Visitor{}, error);
}

// ---------------------------------------------------------------------------
// Object and queue

PersistenceCoordinator::PersistenceCoordinator(std::shared_ptr<DataDirectory> dataDirectory, Environment environment)
    : dataDirectory_(std::move(dataDirectory)), environment_(std::move(environment))
{
    // The defaults fill only what the caller left empty, which lets a caller replace the clock,
    // the tree writer or the tree reader one by one. They must be in place before the thread
    // starts, since queued work calls them without checking for null.
    if (!environment_.clock) environment_.clock = &platform::Clock::system();
    if (!environment_.writeTree) {
        environment_.writeTree = [writer = TreeFileWriter()](const TreeWriteRequest& r) {
            return writer.write(r.tree, r.isComplete, r.rootPath, r.scanDirectory, r.generation, r.volumeUUID,
                                r.fseventsDatabaseUUID, r.lastFSEventID, r.fullScanDurationMs, r.osBuild,
                                r.volumes);
        };
    }
    if (!environment_.readTree)
        environment_.readTree = [reader = TreeFileReader()](const std::string& path) { return reader.read(path); };
    if (!environment_.rootFileSystemType) environment_.rootFileSystemType = mountedRootFileSystemType;
    if (!environment_.osBuild) environment_.osBuild = [] { return SystemInfo::osBuild(); };

    // Started in the constructor's body and after the defaults, so the worker finds the members
    // constructed and environment_ complete.
    thread_ = std::thread([this] { runQueue(); });
    // Thread names are limited to 15 bytes.
    pthread_setname_np(thread_.native_handle(), std::string(queueLabel).substr(0, 15).c_str());
}

// Blocks until the queue is empty, because runQueue finishes the remaining work before it returns.
// Destroying the coordinator can therefore take as long as the saves still waiting.
PersistenceCoordinator::~PersistenceCoordinator()
{
    {
        // The flag is set under the mutex so that the worker cannot test it, find it false and
        // begin to wait just after the notification has gone by.
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueReady_.notify_all();
    if (thread_.joinable()) thread_.join();
}

PersistenceCoordinator& PersistenceCoordinator::shared()
{
    // Built on the first call, which C++ makes thread-safe, and destroyed at normal program exit,
    // where the destructor drains the queue.
    static PersistenceCoordinator coordinator(std::make_shared<DataDirectory>());
    return coordinator;
}

// Can be called from any thread. Work goes to the back of the queue, and the notification is sent
// after the lock is released so that the worker does not wake only to wait for the mutex.
void PersistenceCoordinator::submit(std::function<void()> work)
{
    {
        std::lock_guard lock(queueMutex_);
        work_.push_back(std::move(work));
    }
    queueReady_.notify_one();
}

void PersistenceCoordinator::runQueue()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(queueMutex_);
            // The condition is tested before waiting and after each wake-up, which covers work
            // queued earlier as well as spurious wake-ups.
            queueReady_.wait(lock, [&] { return stopping_ || !work_.empty(); });
            // Queued work still runs when stopping, so that a save handed
            // over just before shutdown reaches the disk.
            if (work_.empty()) return;
            // The item is taken out under the lock but run after it is released, so other threads,
            // and the work itself, can submit more while a long save is running. The work must not
            // let an exception out: nothing in this loop catches one, and it would end the
            // process.
            work = std::move(work_.front());
            work_.pop_front();
        }
        work();
    }
}

// ---------------------------------------------------------------------------
// Public operations

bool PersistenceCoordinator::hasSavedTree() const
{
    // Answers on the caller's thread without going through the queue, so a save or clearing still
    // waiting is not reflected. lstat does not follow a symbolic link, so a link at the tree's
    // path does not count as a saved tree. A true answer says only that a regular file is there,
    // not that it can be read.
    struct stat st {};
    return ::lstat(dataDirectory_->currentTreePath().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The atomic exchange lets one caller win: the call that turns the flag from false to true returns
// true, and calls that find it already set return false, even when several threads ask at once.
bool PersistenceCoordinator::claimLaunchRestore() { return launchRestoreClaimed_.compareExchange(false, true).exchanged; }

PersistenceTask<RestoreResult> PersistenceCoordinator::restoreAtLaunch()
{
    return enqueue([this] { return restoreNow(); });
}

PersistenceTask<Done> PersistenceCoordinator::resetScanStatus(std::optional<ScanStateRecord> state)
{
    // The lambda owns its copy of the record, because the work may run after this call has
    // returned.
    return enqueue([this, state = std::move(state)] {
        resetScanStatusNow(state);
        return Done{};
    });
}

PersistenceTask<Done> PersistenceCoordinator::markScanStarted(QUuid volumeUUID, ScanStatus status)
{
    return enqueue([this, volumeUUID, status] {
        markScanStartedNow(volumeUUID, status);
        return Done{};
    });
}

PersistenceTask<Done> PersistenceCoordinator::markScanIdle(QUuid volumeUUID)
{
    return enqueue([this, volumeUUID] {
        markScanIdleNow(volumeUUID);
        return Done{};
    });
}

PersistenceTask<std::optional<ScanStateRecord>> PersistenceCoordinator::scanState(QUuid volumeUUID)
{
    return enqueue([this, volumeUUID] { return scanStateNow(volumeUUID); });
}

PersistenceTask<RestoreResult> PersistenceCoordinator::loadTree(std::uint64_t generation)
{
    return enqueue([this, generation] { return loadTreeNow(generation); });
}

PersistenceTask<Done> PersistenceCoordinator::rollForward(std::uint64_t headerGeneration,
                                                          std::optional<ScanStateRecord> state,
                                                          std::optional<TreeFileHeader> header)
{
    return enqueue([this, headerGeneration, state = std::move(state), header = std::move(header)] {
        rollForwardNow(headerGeneration, state, header);
        return Done{};
    });
}

// Arguments are moved or copied into the lambda, so nothing refers to the caller's variables once
// this returns. Saves requested one after another run in that order.
PersistenceTask<PersistenceResult> PersistenceCoordinator::save(ScanTree tree, bool isComplete, std::string rootPath,
                                                                FinishedScanFacts summary, std::uint64_t generation,
                                                                QUuid volumeUUID, QUuid fseventsDatabaseUUID,
                                                                VolumeRole role, bool keepTree)
{
    // The tree is a copy-on-write value: the scan may go on changing its
    // own tree while this one is written.
    return enqueue([this, tree = std::move(tree), isComplete, rootPath = std::move(rootPath),
                    summary = std::move(summary), generation, volumeUUID, fseventsDatabaseUUID, role, keepTree] {
        return saveNow(tree, isComplete, rootPath, summary, generation, volumeUUID, fseventsDatabaseUUID, role,
                       keepTree);
    });
}

PersistenceTask<PersistenceResult> PersistenceCoordinator::clearSavedScan()
{
    return enqueue([this] { return clearSavedScanNow(); });
}

PersistenceTask<PersistenceResult> PersistenceCoordinator::clearScanHistory()
{
    return enqueue([this] { return clearScanHistoryNow(); });
}

PersistenceTask<std::vector<ScanHistoryRecord>> PersistenceCoordinator::recentHistory(std::int32_t limit)
{
    return enqueue([this, limit] { return recentHistoryNow(limit); });
}

// The form in which volumes are keyed in the database: upper case with hyphens and no braces. Rows
// are written and looked up through this function; a change to the format would leave existing
// rows unfound.
std::string PersistenceCoordinator::uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// ---------------------------------------------------------------------------
// Helpers on the queue

double PersistenceCoordinator::now() const
{
    // Fractional seconds, the unit of the time fields in the records, so 1500 ms after the epoch
    // is 1.5.
    return std::chrono::duration<double>(environment_.clock->now().time_since_epoch()).count();
}

// The hook runs on the thread doing the save, which does not go on until the hook returns.
void PersistenceCoordinator::reached(SaveStep step) const
{
    if (environment_.saveStepReached) environment_.saveStepReached(step);
}

// A stand-by row for a volume that is marked before its first save. The name is a fixed word and
// the capacity 0 here; saveNow passes the scan's own name and total for the same UUID.
VolumeRecord PersistenceCoordinator::startupVolumeRecord(const QUuid& volumeUUID) const
{
    return VolumeRecord{std::nullopt,
                        uuidText(volumeUUID),
                        std::string(platform::PlatformWords::rootVolumeName),
                        VolumeRole::startup,
                        environment_.rootFileSystemType(),
                        "/",
                        0,
                        now()};
}

std::expected<std::unique_ptr<MetadataStore>, MetadataStore::StoreError> PersistenceCoordinator::createStore()
{
    // The first attempt. Only a schema mismatch leads to a second one; other failures are returned
    // and the file stays where it is.
    auto store = MetadataStore::create(dataDirectory_->databasePath());
    // Another program's file, or one whose version says more than its
    // tables hold: every write would fail for ever. Only the holder of the
    // data folder may replace it.
    if (!store && store.error().kind == MetadataStore::StoreError::Kind::schemaMismatch && !readOnly_.load() &&
        dataDirectory_->holdsLock()) {
        // The old file has to be moved before the retry, which opens the same path. There is a
        // single retry, and its result is returned whether or not it worked.
        setAsideDatabase(store.error().description());
        store = MetadataStore::create(dataDirectory_->databasePath());
    }
    return store;
}

// Opens the store at first need, preparing the folder beforehand. Failures become null without a
// reason, which suits marks and reads that can be skipped. A failure is not remembered, so the
// next call tries again. The pointer stays owned by metadataStore_.
MetadataStore* PersistenceCoordinator::storeOnDemand()
{
    if (metadataStore_) return metadataStore_.get();
    if (!dataDirectory_->prepare()) return nullptr;
    auto store = createStore();
    if (!store) return nullptr;
    metadataStore_ = std::move(*store);
    return metadataStore_.get();
}

// Has three outcomes: a store, null when stat finds no database file, or an error. Clearing uses
// it so as not to create a database merely to empty it. It bypasses createStore, so a file with
// the wrong schema is reported here and not set aside.
std::expected<MetadataStore*, MetadataStore::StoreError> PersistenceCoordinator::existingStore()
{
    if (metadataStore_) return metadataStore_.get();
    struct stat st {};
    if (::stat(dataDirectory_->databasePath().c_str(), &st) != 0) return nullptr;
    auto store = MetadataStore::create(dataDirectory_->databasePath());
    if (!store) return std::unexpected(store.error());
    metadataStore_ = std::move(*store);
    return metadataStore_.get();
}

bool PersistenceCoordinator::gateForClearing()
{
    // A coordinator that is already read-only is refused at once, without waiting for the lock
    // again.
    if (!readOnly_.load() && dataDirectory_->acquireLock(lockTimeoutSeconds)) return true;
    // The refusal has a lasting effect: with the flag set, later marks and saves also write
    // nothing.
    readOnly_.store(true);
    return false;
}

// ---------------------------------------------------------------------------
// Marks and reads

void PersistenceCoordinator::markScanStartedNow(const QUuid& volumeUUID, ScanStatus status)
{
    // Marks are best effort. Each failure from here on simply ends the function, and the caller
    // still receives Done.
    if (readOnly_.load()) return;
    MetadataStore* store = storeOnDemand();
    if (!store) return;

    std::int64_t volumeID = 0;
    if (auto row = store->volume(uuidText(volumeUUID)); row && row->id) {
        volumeID = *row->id;
    } else {
        // Inserted only when the volume has no row, so the placeholder name and zero capacity do
        // not replace what an earlier save recorded.
        auto inserted = store->upsertVolume(startupVolumeRecord(volumeUUID));
        if (!inserted) return;
        volumeID = *inserted;
    }
    ScanStateRecord state;
    if (auto previous = store->scanState(volumeID)) {
        // Starting from the stored record keeps the fields that describe the last saved tree, such
        // as its generation and event position, while a new scan runs.
        state = *previous;
    } else {
        state.volumeID = volumeID;
    }
    state.scanStatus = status;
    state.scanStartedAt = now();
    // Stops at the largest value because signed overflow is undefined. With 0 stored, this mark
    // makes it 1, saveNow raises it to 2 and then sets it back to 0 once the tree is written.
    state.scanAttempts = state.scanAttempts < std::numeric_limits<std::int32_t>::max() ? state.scanAttempts + 1
                                                                                       : state.scanAttempts;
    (void)store->upsertScanState(state);
}

void PersistenceCoordinator::markScanIdleNow(const QUuid& volumeUUID)
{
    if (readOnly_.load()) return;
    MetadataStore* store = storeOnDemand();
    if (!store) return;
    const auto row = store->volume(uuidText(volumeUUID));
    if (!row || !row->id) return;
    auto state = store->scanState(*row->id);
    if (!state) return;
    // Only the status and start time are cleared. scanAttempts is left alone, so a scan that ends
    // without a save remains counted.
    state->scanStatus = ScanStatus::idle;
    state->scanStartedAt.reset();
    (void)store->upsertScanState(*state);
}

std::optional<ScanStateRecord> PersistenceCoordinator::scanStateNow(const QUuid& volumeUUID)
{
    // A store that cannot be opened, an unknown volume and a volume without a state row all give
    // nullopt. Asking may itself prepare the folder and create the database.
    MetadataStore* store = storeOnDemand();
    if (!store) return std::nullopt;
    const auto row = store->volume(uuidText(volumeUUID));
    if (!row || !row->id) return std::nullopt;
    return store->scanState(*row->id);
}

std::vector<ScanHistoryRecord> PersistenceCoordinator::recentHistoryNow(std::int32_t limit)
{
    // Reads only through a store that is already open and does not open one. Until some other
    // operation has done so the list is empty, just as for a volume without history.
    if (!metadataStore_) return {};
    const auto startup = metadataStore_->startupVolume();
    if (!startup || !startup->id) return {};
    return metadataStore_->recentHistory(*startup->id, limit);
}

// ---------------------------------------------------------------------------
// Save

PersistenceResult PersistenceCoordinator::saveNow(const ScanTree& tree, bool isComplete, const std::string& rootPath,
                                                  const FinishedScanFacts& summary, std::uint64_t generation,
                                                  const QUuid& volumeUUID, const QUuid& fseventsDatabaseUUID,
                                                  VolumeRole role, bool keepTree)
{
    // 1. Another instance owns the data folder: nothing is written.
    if (readOnly_.load()) return Done{};
    // 2. Refusals come before anything touches the disk.
    if (!isComplete) return std::unexpected(TreeFileWriter::WriteError::incompleteTree());
    // Zero is not a valid generation, and a larger value would not survive the cast to the signed
    // column below. The check is skipped when no tree is kept, because the generation is then not
    // stored.
    if (keepTree && (generation == 0 || generation > largestStorableGeneration))
        return std::unexpected(SaveRefusal{SaveRefusal::Kind::generationOutOfRange, generation});

    // 3. The folder is not prepared here (the restore did), only checked:
    // a link put in it since (a "scan" that leads elsewhere) is refused in
    // words before anything is written.
    if (auto usable = dataDirectory_->check(); !usable) return std::unexpected(usable.error());
    // The store.
    if (!metadataStore_) {
        // Called directly and not through storeOnDemand, so that the reason for a failure reaches
        // the caller.
        auto store = createStore();
        if (!store) return std::unexpected(store.error());
        metadataStore_ = std::move(*store);
    }
    MetadataStore& store = *metadataStore_;

    // 4. Volume row.
    const VolumeRecord volume{std::nullopt,         uuidText(volumeUUID), summary.rootName,   role,
                              summary.fileSystemType, summary.targetPath,   summary.totalBytes, now()};
    // The returned row id ties the state row and the history row to this volume.
    const auto volumeID = store.upsertVolume(volume);
    if (!volumeID) return std::unexpected(volumeID.error());

    // 5. Mark the save as running.
    ScanStateRecord state;
    if (auto previous = store.scanState(*volumeID)) {
        // The previous tree's generation and event position stay in the row while the save runs,
        // so they are lost only when step 7 replaces them.
        state = *previous;
    } else {
        state.volumeID = *volumeID;
    }
    state.scanStatus = ScanStatus::full;
    state.scanStartedAt = now();
    state.scanAttempts = state.scanAttempts < std::numeric_limits<std::int32_t>::max() ? state.scanAttempts + 1
                                                                                       : state.scanAttempts;
    // This must be stored before the tree file is touched. If the process dies later, or the tree
    // cannot be written, the row still says full with a raised attempt count, which shows that the
    // save did not finish.
    if (auto marked = store.upsertScanState(state); !marked) return std::unexpected(marked.error());
    reached(SaveStep::runningMarked);

    // 6. The tree file, replaced atomically or left as it was.
    if (keepTree) {
        const TreeWriteRequest request{tree,
                                       true,
                                       rootPath,
                                       dataDirectory_->scanPath(),
                                       generation,
                                       volumeUUID,
                                       fseventsDatabaseUUID,
                                       summary.eventID,
                                       durationMs32(summary.elapsedSeconds),
                                       environment_.osBuild().value_or(std::string()),
                                       {volumeUUID}};
        // A failed write returns before any tree field in state changes, so the stored row goes on
        // naming the earlier generation.
        if (auto written = environment_.writeTree(request); !written) return std::unexpected(written.error());
        // Changed in memory only until step 7. If generation 7 is stored and 8 is being saved, a
        // stop between the file's replacement and that step leaves a file of generation 8 beside a
        // row that says 7. The cast keeps the value because step 2 refused anything larger.
        state.treeGeneration = static_cast<std::int64_t>(generation);
        state.treeFormatVersion = TreeFileFormat::formatVersion;
        state.lastFSEventID = summary.eventID;
        state.fseventsDatabaseUUID = uuidBytes(fseventsDatabaseUUID);
    } else {
        // The files and the fields that describe them go together, so that the finished row does
        // not name a tree that was deliberately not kept.
        dataDirectory_->removeTreeFiles();
        state.treeGeneration.reset();
        state.treeFormatVersion.reset();
        state.lastFSEventID.reset();
        state.fseventsDatabaseUUID.reset();
    }
    reached(SaveStep::treeWritten);

    // 7. Mark the save as finished.
    const double startedAt = state.scanStartedAt.value_or(now());
    state.scanStatus = ScanStatus::idle;
    state.scanAttempts = 0;
    state.lastFullScanAt = now();
    state.lastFullScanMs = durationMsSigned32(summary.elapsedSeconds);
    state.scannedBytes = summary.totalBytes;
    state.fileCount = summary.fileCount;
    state.directoryCount = summary.directoryCount;
    state.unreadableCount = summary.unreadableCount;
    // Status, attempt count, tree fields and totals go out in one record, so a reader does not
    // find the row idle with the old generation.
    if (auto finished = store.upsertScanState(state); !finished) return std::unexpected(finished.error());
    reached(SaveStep::finishedMarked);

    // 8. History.
    ScanHistoryRecord history;
    history.volumeID = *volumeID;
    history.scanType = ScanType::full;
    history.initiatedBy = InitiatedBy::user;
    history.startedAt = startedAt;
    history.finishedAt = now();
    history.volumeUsedBytes = summary.totalBytes;
    history.scannedBytes = summary.totalBytes;
    history.fileCount = summary.fileCount;
    history.directoryCount = summary.directoryCount;
    history.unreadableCount = summary.unreadableCount;
    if (!store.isOpen()) return std::unexpected(MetadataStore::StoreError::openFailed("Database closed"));
    // History comes last. If adding it fails the save reports an error, although the tree and the
    // finished state are already stored.
    if (auto appended = store.appendHistory(history); !appended) return std::unexpected(appended.error());
    return Done{};
}

// ---------------------------------------------------------------------------
// Clearing

bool PersistenceCoordinator::nothingToClear() const
{
    // Without a data folder there is no lock file to take either; that is
    // not another instance holding it.
    struct stat st {};
    // Only ENOENT counts as nothing there; with another error, such as denied access, the clearing
    // goes on to the lock. lstat also means that a dangling link at the path counts as present.
    return ::lstat(dataDirectory_->rootPath().c_str(), &st) != 0 && errno == ENOENT;
}

PersistenceResult PersistenceCoordinator::clearSavedScanNow()
{
    // The read-only flag is tested first, so an instance that may not write gets the refusal even
    // when the folder does not exist.
    if (!readOnly_.load() && nothingToClear()) return Done{};
    if (!gateForClearing()) return std::unexpected(MetadataStore::StoreError::executionFailed(readOnlySentence));
    // The files are erased before the database is opened, so an error from a later step can be
    // returned when the tree is already gone.
    if (auto erased = dataDirectory_->eraseTreeFiles(); !erased) return std::unexpected(erased.error());
    auto store = existingStore();
    if (!store) return std::unexpected(store.error());
    // A null store means there is no database file, so no row can refer to the erased tree.
    if (!*store) return Done{};
    MetadataStore& s = **store;
    if (auto startup = s.startupVolume(); startup && startup->id) {
        const std::int64_t id = *startup->id;
        // Only the startup volume's state is reset; its history stays. On failure the transaction
        // is rolled back and the body's error is returned.
        if (auto reset = s.inTransaction([&] { return s.resetScanState(id); }); !reset)
            return std::unexpected(reset.error());
    }
    return Done{};
}

PersistenceResult PersistenceCoordinator::clearScanHistoryNow()
{
    if (!readOnly_.load() && nothingToClear()) return Done{};
    if (!gateForClearing()) return std::unexpected(MetadataStore::StoreError::executionFailed(readOnlySentence));
    auto store = existingStore();
    if (!store) return std::unexpected(store.error());
    if (!*store) return Done{};
    MetadataStore& s = **store;
    if (auto startup = s.startupVolume(); startup && startup->id) {
        const std::int64_t id = *startup->id;
        // The deletion is committed before vacuum is called, because SQLite refuses VACUUM inside
        // a transaction. The saved tree and the scan state are not touched.
        if (auto deleted = s.inTransaction([&] { return s.deleteHistory(id); }); !deleted)
            return std::unexpected(deleted.error());
        // Giving the space back is a courtesy; the history is gone either way.
        (void)s.vacuum();
    }
    return Done{};
}

}  // namespace brackwyn
