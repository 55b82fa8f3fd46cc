/*
 * Checks the recovery decision as a table of inputs and outcomes, with no files or database
 * touched. Small builders fill an Observations value from a tree header and an optional state row,
 * and some cases then change single fields. plan() turns each value into one Action, compared with
 * the expected one including its payload. A second test pins down how a row's signed, optional
 * generation becomes the number that plan() compares with the header.
 */
#include "persistence/RecoveryPlanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brackwyn {
namespace {

using namespace RecoveryPlanner;

TreeFileHeader header(std::uint64_t generation, std::uint32_t nodeCount = 10)
{
    TreeFileHeader h;
    h.generation = generation;
    h.nodeCount = nodeCount;
    return h;
}

// A row whose generation is nullopt still exists, unlike a missing row: with no tree and a running
// scan it gives InterruptedFirstScan, while no row gives FreshInstall.
ScanStateRecord state(std::optional<std::int64_t> generation, ScanStatus status = ScanStatus::idle)
{
    ScanStateRecord s;
    s.volumeID = 1;
    s.treeGeneration = generation;
    s.scanStatus = status;
    return s;
}

// Fields not set here keep their defaults, so a case that needs a crash loop, a lost database or a
// temporary file sets it afterwards.
Observations tree(std::uint64_t generation, std::optional<ScanStateRecord> row, std::uint32_t nodeCount = 10)
{
    Observations o;
    o.treeExists = true;
    o.header = header(generation, nodeCount);
    o.state = std::move(row);
    return o;
}

Observations noTree(std::optional<ScanStateRecord> row)
{
    Observations o;
    o.state = std::move(row);
    return o;
}

struct Case {
    const char* name;
    Observations observations;
    Action expected;
};

TEST(RecoveryPlanner, EachRuleInOrder)
{
    // Header and idle row agree on 9, which would otherwise load the tree, so only the flags can
    // change the outcome.
    Observations crashLoop = tree(9, state(9));
    crashLoop.isCrashLoop = true;
    crashLoop.databaseAvailable = false;  // rule 1 wins over rule 2

    // With the database available, this tree without a row would roll forward to 4; an unavailable
    // database must not pass for a missing row.
    Observations noDatabase = tree(4, std::nullopt);
    noDatabase.databaseAvailable = false;

    Observations unreadable;
    unreadable.treeExists = true;
    unreadable.readError = TreeFileReader::ReadError::fileOpenFailed(40);
    unreadable.state = state(4);

    Observations headerless;
    headerless.treeExists = true;
    headerless.state = state(4);

    // Differs from the case for rule 11 only in the temporary file, which alone turns a plain load
    // into InterruptedScan with status idle.
    Observations leftoverTmp = tree(4, state(4));
    leftoverTmp.tmpExists = true;

    // Generations decide before scan status: header 1 against an empty row is 0 + 1, so it rolls
    // forward although a scan was running. Header 7 against 5 is two ahead and reconciles instead,
    // unless the tree has no nodes.
    const std::vector<Case> cases{
        {"1 crash loop", crashLoop, CrashLoopBreaker{}},
        {"2 database unavailable", noDatabase, RecreateDatabase{}},
        {"3 row names a missing tree", noTree(state(6)), MissingTree{}},
        {"3 even while a scan ran", noTree(state(6, ScanStatus::full)), MissingTree{}},
        {"4 first scan was running", noTree(state(std::nullopt, ScanStatus::full)),
         InterruptedFirstScan{ScanStatus::full}},
        {"4 incremental", noTree(state(std::nullopt, ScanStatus::incremental)),
         InterruptedFirstScan{ScanStatus::incremental}},
        {"5 nothing at all", noTree(std::nullopt), FreshInstall{}},
        {"5 idle row without tree", noTree(state(std::nullopt)), FreshInstall{}},
        {"6 header unreadable", unreadable, CorruptedTree{"Could not open tree file (errno 40)"}},
        {"7 no header, no error", headerless, CorruptedTree{"Header is nil despite tree file presence"}},
        {"8 tree without row", tree(3, std::nullopt, 100), RollForward{3}},
        {"9 tree without row, no nodes", tree(3, std::nullopt, 0),
         DiscardTree{"Tree exists without database state record (R3)"}},
        {"9 tree without row, generation 0", tree(0, std::nullopt),
         DiscardTree{"Tree exists without database state record (R3)"}},
        {"10 generation 0", tree(0, state(0)), DiscardTree{"Tree generation is 0 (R3)"}},
        {"11 agree and idle", tree(4, state(4)), LoadSavedTree{}},
        {"12 agree, scan was running", tree(4, state(4, ScanStatus::full)),
         InterruptedScan{ScanStatus::full, false}},
        {"12 agree, temporary tree left", leftoverTmp, InterruptedScan{ScanStatus::idle, true}},
        {"13 tree one ahead", tree(5, state(4)), RollForward{5}},
        {"13 negative row generation counts as 0", tree(1, state(-3)), RollForward{1}},
        {"13 row without generation counts as 0", tree(1, state(std::nullopt, ScanStatus::full)), RollForward{1}},
        // A row naming another generation is a database fault: the tree
        // decides (it is read whole before anything is rebuilt from it).
        {"14 tree two ahead", tree(7, state(5)),
         ReconcileFromTree{7, "Unreconciled generation mismatch: Header=7 vs SQLite=5 (R3)"}},
        {"14 tree behind", tree(4, state(5)),
         ReconcileFromTree{4, "Unreconciled generation mismatch: Header=4 vs SQLite=5 (R3)"}},
        {"14 an empty tree is not worth keeping", tree(4, state(5), 0),
         DiscardTree{"Unreconciled generation mismatch: Header=4 vs SQLite=5 (R3)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plan(c.observations), c.expected)
            << c.name << ": got " << describe(plan(c.observations)) << ", want " << describe(c.expected);
}

TEST(RecoveryPlanner, StoredGenerationTreatsMissingAndNegativeAsZero)
{
    // Zero makes a first tree of generation 1 count as one ahead. Converted directly to unsigned
    // 64 bits, -1 would become the largest value instead.
    EXPECT_EQ(storedGeneration(std::nullopt), 0u);
    EXPECT_EQ(storedGeneration(state(std::nullopt)), 0u);
    EXPECT_EQ(storedGeneration(state(-1)), 0u);
    EXPECT_EQ(storedGeneration(state(12)), 12u);
}

}  // namespace
}  // namespace brackwyn
