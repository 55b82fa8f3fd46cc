#include "persistence/RecoveryPlanner.h"

#include <cstdint>

namespace brackwyn::RecoveryPlanner {

std::uint64_t storedGeneration(const std::optional<ScanStateRecord>& state)
{
    if (!state || !state->treeGeneration || *state->treeGeneration < 0) return 0;
    return static_cast<std::uint64_t>(*state->treeGeneration);
}

Action plan(const Observations& o)
{
    // 1. Reading this tree ended the process three times in a row.
    if (o.isCrashLoop) return CrashLoopBreaker{};
    // 2. The database cannot be opened.
    if (!o.databaseAvailable) return RecreateDatabase{};

    if (!o.treeExists) {
        // 3. The row names a tree that is gone.
        if (o.state && o.state->treeGeneration) return MissingTree{};
        // 4. A first scan was running.
        if (o.state && o.state->scanStatus != ScanStatus::idle) return InterruptedFirstScan{o.state->scanStatus};
        // 5.
        return FreshInstall{};
    }

    // 6, 7. The tree is there but its header is not usable.
    if (o.readError) return CorruptedTree{o.readError->description()};
    if (!o.header) return CorruptedTree{"Header is nil despite tree file presence"};

    const TreeFileHeader& header = *o.header;
    if (!o.state) {
        // 8. A save wrote the tree and ended before its rows.
        if (header.generation != 0 && header.nodeCount != 0) return RollForward{header.generation};
        // 9.
        return DiscardTree{"Tree exists without database state record (R3)"};
    }
    // 10.
    if (header.generation == 0) return DiscardTree{"Tree generation is 0 (R3)"};

    const std::uint64_t stored = storedGeneration(o.state);
    if (header.generation == stored) {
        // 11. Tree and row agree and nothing was running.
        if (o.state->scanStatus == ScanStatus::idle && !o.tmpExists) return LoadSavedTree{};
        // 12.
        return InterruptedScan{o.state->scanStatus, o.tmpExists};
    }
    // 13. The tree is one save ahead of the row.
    if (header.generation == stored + 1) return RollForward{header.generation};
    // 14. A database fault must not cost a good map: the tree decides when
    // it reads whole (and its generation can be stored at all).
    std::string reason = "Unreconciled generation mismatch: Header=" + std::to_string(header.generation) +
                         " vs SQLite=" + std::to_string(stored) + " (R3)";
    if (header.nodeCount != 0 && header.generation <= static_cast<std::uint64_t>(INT64_MAX))
        return ReconcileFromTree{header.generation, std::move(reason)};
    return DiscardTree{std::move(reason)};
}

std::string describe(const Action& action)
{
    struct Visitor {
        std::string operator()(const CorruptedTree& a) const { return "corruptedTree(" + a.reason + ")"; }
        std::string operator()(const DiscardTree& a) const { return "discardTree(" + a.reason + ")"; }
        std::string operator()(const RollForward& a) const
        {
            return "rollForward(" + std::to_string(a.headerGeneration) + ")";
        }
        std::string operator()(const InterruptedScan& a) const
        {
            return "interruptedScan(" + std::string(rawValue(a.status)) + ", deleteTmp: " +
                   (a.deleteTmp ? "true" : "false") + ")";
        }
        std::string operator()(const InterruptedFirstScan& a) const
        {
            return "interruptedFirstScan(" + std::string(rawValue(a.status)) + ")";
        }
        std::string operator()(const CrashLoopBreaker&) const { return "crashLoopBreaker"; }
        std::string operator()(const RecreateDatabase&) const { return "recreateDatabase"; }
        std::string operator()(const MissingTree&) const { return "missingTree"; }
        std::string operator()(const LoadSavedTree&) const { return "loadSavedTree"; }
        std::string operator()(const FreshInstall&) const { return "freshInstall"; }
        std::string operator()(const ReconcileFromTree& a) const
        {
            return "reconcileFromTree(" + std::to_string(a.headerGeneration) + ", " + a.reason + ")";
        }
    };
    return std::visit(Visitor{}, action);
}

}  // namespace brackwyn::RecoveryPlanner
