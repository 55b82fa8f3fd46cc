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
// A batch runs on the calling thread, which must not be the main thread:
// callers run it on a pool thread with a stop token. The stop is honoured
// before each item and once after each isolation, never in the middle of a
// removal or a move. Progress is reported on the calling thread, between
// items.

#include "config/Log.h"
#include "model/DiskNode.h"
#include "platform/Clock.h"
#include "platform/FreedesktopTrash.h"
#include "platform/SecureFs.h"
#include "removal/PathSafetyValidator.h"
#include "removal/PurgeRecords.h"

#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace brackwyn {

class CleanupServiceProtocol {
public:
    using ProgressCallback = std::function<void(PurgeProgress)>;

    virtual ~CleanupServiceProtocol() = default;

    // Nothing when the node may be cleaned up, else why not. The Collector
    // stages nothing that gets an error.
    virtual std::expected<void, PathSafetyError> validate(const DiskNode& node) const = 0;

    // Purges the nodes in order in `mode`. Never throws.
    virtual PurgeSummary purge(const std::vector<DiskNode>& nodes, PurgeMode mode, std::stop_token stop) const = 0;

    // The same with progress reports. A conformer that has no reports of
    // its own reports (0, n) before and (n, n) after its purge.
    virtual PurgeSummary purgeWithProgress(const std::vector<DiskNode>& nodes, PurgeMode mode, std::stop_token stop,
                                           const ProgressCallback& progress) const;
};

class CleanupService final : public CleanupServiceProtocol {
public:
    static constexpr const char* signpostName = "Cleanup Execute Purge";
    static constexpr const char* temporaryPrefix = ".brackwyn_iso_";

    // Points between the named steps of one item, where tests change the
    // file system under the purge.
    enum class Step {
        parentOpened,    // the parent is open, not yet proved
        itemExamined,    // the item's identity is taken, not yet isolated
        isolated,        // renamed to its temporary name, not yet proved
        readyToAct,      // proved and past the stop check: removal or move next
    };

    // What a purge takes from its surroundings; tests fix them.
    struct Environment {
        // The gate's places; the running person's when null.
        const PathSafetyValidator::Places* places = nullptr;
        // Where the interval of each batch goes; the shared one when null.
        Signposter* signposter = nullptr;
        // The deletion time written into the Trash; the system clock when null.
        const platform::Clock* clock = nullptr;
        // UUIDs of temporary and restore names; random when empty.
        platform::SecureFs::UuidSource uuids;
        // The Trash folders; the running person's when absent.
        std::optional<platform::FreedesktopTrash::Roots> trash;
        std::function<void(Step, const DiskNode&)> stepHook;
    };

    CleanupService();
    explicit CleanupService(Environment environment);

    std::expected<void, PathSafetyError> validate(const DiskNode& node) const override;
    PurgeSummary purge(const std::vector<DiskNode>& nodes, PurgeMode mode, std::stop_token stop) const override;
    PurgeSummary purgeWithProgress(const std::vector<DiskNode>& nodes, PurgeMode mode, std::stop_token stop,
                                   const ProgressCallback& progress) const override;

    // The recovery sentences of the purge; with `partly` those of a removal
    // that took part of the item before it failed.
    static const platform::SecureFs::RecoverySentences& recoverySentences(bool partly);

private:
    PurgeSummary run(const std::vector<DiskNode>& nodes, PurgeMode mode, std::stop_token stop,
                     const ProgressCallback* progress) const;

    Environment environment_;
};

}  // namespace brackwyn
