#pragma once

// The one road by which staged items are moved to the Trash or removed for
// good. For each item the purge checks the path with the gate twice (as
// given, and where its links lead), opens the parent folder without
// following links and proves it is the folder the path names, renames the
// item inside that folder to a fresh hidden name (".brackwyn_iso_<UUID>",
// the item is then isolated), proves that the isolated object is the one it
// examined, and only then removes it or hands it to the Trash. Whenever
// something goes wrong after the isolation, the item is put back under its
// own name, or under "<name> (Restored XXXXXXXX)", or the sentence names
// the place where it remains. One item's failure never stops the others.
//
// Only the object the person confirmed is acted on: an item staged with
// its identity (ConfirmedItem) is refused when another object holds its
// name by the time the purge reaches it. A mount point is refused by the
// verdict already, so it is never staged: a disk can be mounted at any
// folder. A folder that is or holds a mount point is refused on both
// roads, naming the volume: the Trash would take the mounted files along,
// and a removal for good would take the folder's own files up to the mount,
// which it never enters. The image of a disk attached now (a loop device's
// file) is refused on both roads too: the disk keeps it open, so removing
// it frees nothing and takes the disk's files from under it. An item in a
// Trash is never moved to the Trash (nor staged): emptying the Trash is
// what frees it; the Trash's own road removes it for good.
//
// A batch runs on the calling thread, which must not be the main thread:
// callers run it on a pool thread with a stop token. The stop is honoured
// before each item, once after each isolation, and between the entries of
// a permanent removal (what is left of the item goes back); never in the
// middle of a move. Progress is reported on the calling thread, between
// items.

#include "config/Log.h"
#include "model/DiskNode.h"
#include "platform/Clock.h"
#include "platform/FreedesktopTrash.h"
#include "platform/SecureFs.h"
#include "removal/ConfirmedItem.h"
#include "removal/PathSafetyValidator.h"
#include "removal/PurgeRecords.h"
#include "removal/RemovalEnvironment.h"

#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace brackwyn {

class CleanupServiceProtocol {
public:
    using ProgressCallback = std::function<void(PurgeProgress)>;
    using Verdict = std::function<std::expected<void, PathSafetyError>(const DiskNode& node)>;

    virtual ~CleanupServiceProtocol() = default;

    // Nothing when the node may be cleaned up, else why not: synthetic,
    // protected by the system, refused by the gate, a mount point, the
    // image of a disk in use, or an item in a Trash. The Collector stages
    // nothing that gets an error.
    virtual std::expected<void, PathSafetyError> validate(const DiskNode& node) const = 0;

    // The same verdict for many nodes judged at one time (one staging
    // request, one review, one highlight pass), on one thread: what it
    // reads of the system (the mount table, the attached disks) is read
    // once, when first needed. The service must outlive it. Without an
    // override, `validate` for each node.
    virtual Verdict verdicts() const;

    // Purges the items in order in `mode`. Never throws.
    virtual PurgeSummary purge(const ConfirmedItems& items, PurgeMode mode, std::stop_token stop) const = 0;

    // The same with progress reports. A conformer that has no reports of
    // its own reports (0, n) before and (n, n) after its purge.
    virtual PurgeSummary purgeWithProgress(const ConfirmedItems& items, PurgeMode mode, std::stop_token stop,
                                           const ProgressCallback& progress) const;
};

class CleanupService final : public CleanupServiceProtocol {
public:
    static constexpr const char* signpostName = "Cleanup Execute Purge";
    static constexpr const char* temporaryPrefix = ".brackwyn_iso_";

    using Step = RemovalStep;
    using Environment = RemovalEnvironment;

    CleanupService();
    explicit CleanupService(Environment environment);

    std::expected<void, PathSafetyError> validate(const DiskNode& node) const override;
    Verdict verdicts() const override;
    PurgeSummary purge(const ConfirmedItems& items, PurgeMode mode, std::stop_token stop) const override;
    PurgeSummary purgeWithProgress(const ConfirmedItems& items, PurgeMode mode, std::stop_token stop,
                                   const ProgressCallback& progress) const override;

    // The recovery sentences of the purge; with `partly` those of a removal
    // that took part of the item before it failed.
    static const platform::SecureFs::RecoverySentences& recoverySentences(bool partly);

private:
    PurgeSummary run(const ConfirmedItems& items, PurgeMode mode, std::stop_token stop,
                     const ProgressCallback* progress) const;

    Environment environment_;
};

}  // namespace brackwyn
