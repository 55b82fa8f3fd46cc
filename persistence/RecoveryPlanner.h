#pragma once

// What the launch restore found and what it decides. The decision is a
// pure function of a handful of observations (is the tree there, can its
// header be read, what does the database's state row say, did loading this
// tree keep killing the process), so that every rule can be checked without
// a disk.

#include "persistence/MetadataStore.h"
#include "persistence/TreeFileFormat.h"
#include "persistence/TreeFileReader.h"
#include "scan/tree/ScanTree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace brackwyn {

// What the launch restore hands to the launch road.
struct RestoreResult {
    // The saved map is back. Freshness is judged afterwards, so it is never
    // outdated here.
    struct Loaded {
        ScanTree tree;
        TreeFileHeader header;
        bool isOutdated = false;
    };
    // The saved map is back, but a scan or a save was running when the last
    // run ended; `status` is the state row's status before it was reset.
    struct Interrupted {
        ScanTree tree;
        TreeFileHeader header;
        ScanStatus status = ScanStatus::idle;
    };
    // No map was ever saved, and a first scan was running when the last run
    // ended.
    struct InterruptedFirstScan {
        ScanStatus status = ScanStatus::idle;
    };
    // No usable map; `reason` is the sentence shown to the person.
    struct NeedsRescan {
        std::string reason;
    };
    // Nothing was saved and nothing was running.
    struct CleanStart {};

    std::variant<Loaded, Interrupted, InterruptedFirstScan, NeedsRescan, CleanStart> value;

    template <typename Case>
    bool is() const
    {
        return std::holds_alternative<Case>(value);
    }
    template <typename Case>
    const Case* as() const
    {
        return std::get_if<Case>(&value);
    }
    template <typename Case>
    Case* as()
    {
        return std::get_if<Case>(&value);
    }
};

namespace RecoveryPlanner {

struct CorruptedTree {
    std::string reason;
    friend bool operator==(const CorruptedTree&, const CorruptedTree&) = default;
};
struct DiscardTree {
    std::string reason;
    friend bool operator==(const DiscardTree&, const DiscardTree&) = default;
};
struct RollForward {
    std::uint64_t headerGeneration = 0;
    friend bool operator==(const RollForward&, const RollForward&) = default;
};
// The row names another generation than the tree by more than one save (a
// database fault, a row copied from elsewhere): the tree file decides. It is
// loaded when it passes its own checks, and the rows are rebuilt from its
// header; `reason` says what disagreed.
struct ReconcileFromTree {
    std::uint64_t headerGeneration = 0;
    std::string reason;
    friend bool operator==(const ReconcileFromTree&, const ReconcileFromTree&) = default;
};
struct InterruptedScan {
    ScanStatus status = ScanStatus::idle;
    bool deleteTmp = false;
    friend bool operator==(const InterruptedScan&, const InterruptedScan&) = default;
};
struct InterruptedFirstScan {
    ScanStatus status = ScanStatus::idle;
    friend bool operator==(const InterruptedFirstScan&, const InterruptedFirstScan&) = default;
};
struct CrashLoopBreaker {
    friend bool operator==(const CrashLoopBreaker&, const CrashLoopBreaker&) = default;
};
struct RecreateDatabase {
    friend bool operator==(const RecreateDatabase&, const RecreateDatabase&) = default;
};
struct MissingTree {
    friend bool operator==(const MissingTree&, const MissingTree&) = default;
};
struct LoadSavedTree {
    friend bool operator==(const LoadSavedTree&, const LoadSavedTree&) = default;
};
struct FreshInstall {
    friend bool operator==(const FreshInstall&, const FreshInstall&) = default;
};

using Action = std::variant<CorruptedTree, DiscardTree, RollForward, InterruptedScan, InterruptedFirstScan,
                            CrashLoopBreaker, RecreateDatabase, MissingTree, LoadSavedTree, FreshInstall,
                            ReconcileFromTree>;

struct Observations {
    bool isCrashLoop = false;
    bool databaseAvailable = true;
    bool treeExists = false;
    bool tmpExists = false;
    std::optional<TreeFileHeader> header;
    std::optional<TreeFileReader::ReadError> readError;
    std::optional<ScanStateRecord> state;
};

// The state row's generation as the rules compare it: a missing or negative
// value counts as 0.
std::uint64_t storedGeneration(const std::optional<ScanStateRecord>& state);

// The first rule that matches wins; see the table in the implementation.
Action plan(const Observations& observations);

// The action's case name, for logs and test messages.
std::string describe(const Action& action);

}  // namespace RecoveryPlanner

}  // namespace brackwyn
