/*
 * Pins down when a saved map may still be brought up to date and when a full scan is due, together
 * with the raw values and sentences of the reasons. The decision is tested as a table: a row
 * starts from inputs that pass and alters a field or two, and decideWith turns it into a saved
 * header plus current values. Rows that fail two checks at once fix the order of the checks. Time
 * is passed in as a constant, so ages on the limit come out exact.
 */
#include "changes/FreshnessCheck.h"

#include <gtest/gtest.h>

using namespace brackwyn;
using namespace std::chrono_literals;
using FreshnessCheck::Decision;

namespace {

const QUuid kHistory("{6f9619ff-8b86-d011-b42d-00c04fc964ff}");
const QUuid kOtherHistory("{11111111-2222-3333-4444-555555555555}");
const Date kNow = Date(std::chrono::seconds(1'800'000'000));

// Agrees with the defaults of Inputs, so an untouched Inputs decides fresh. The identity and event
// 5000 stay as set here for the whole table; decideWith overwrites the build and the scanner
// version.
TreeFileHeader savedHeader()
{
    TreeFileHeader h;
    h.fseventsDatabaseUUID = kHistory;
    h.lastFSEventID = 5000;
    h.osBuild = "6.1.0-18-amd64";
    h.scannerVersion = TreeFileFormat::scannerVersion;
    return h;
}

// Holds both sides of the comparison: uuid, eventID and osBuild are the current values, while
// scannerVersion and savedBuild go into the saved header.
struct Inputs {
    std::optional<QUuid> uuid = kHistory;
    std::uint64_t eventID = 5000;
    std::string osBuild = "6.1.0-18-amd64";
    std::uint32_t scannerVersion = TreeFileFormat::scannerVersion;
    std::string savedBuild = "6.1.0-18-amd64";
    std::chrono::duration<double> age = 10s;
};

Decision decideWith(const Inputs& in)
{
    TreeFileHeader h = savedHeader();
    h.scannerVersion = in.scannerVersion;
    h.osBuild = in.savedBuild;
    // The cast must keep fractions of a second, or the age of 2,592,000.5 s would fall back onto
    // the limit and pass. A negative age puts the last scan after kNow.
    const auto lastScan = kNow - std::chrono::duration_cast<Date::duration>(in.age);
    return FreshnessCheck::decide(h, in.uuid, in.eventID, in.osBuild, lastScan, kNow, 30);
}

}  // namespace

TEST(FreshnessCheck, DecidesInTheOrderOfItsChecks)
{
    struct Case {
        const char* name;
        Inputs in;
        Decision want;
    };
    const auto outdated = [](FullScanReason r) { return Decision::outdated(r); };
    Inputs none;
    none.uuid = std::nullopt;
    none.eventID = 1;  // would be historyUnavailable anyway
    // Event 10 is also below the saved 5000, which alone would give historyUnavailable, so
    // volumeChanged proves that the identity is compared first.
    Inputs otherAndOlder;
    otherAndOlder.uuid = kOtherHistory;
    otherAndOlder.eventID = 10;
    Inputs older;
    older.eventID = 4999;
    Inputs equal;
    equal.eventID = 5000;
    Inputs osAndScanner;
    osAndScanner.osBuild = "6.5.0";
    osAndScanner.scannerVersion = TreeFileFormat::scannerVersion + 1;
    // An empty build on either side counts as unknown: "anything" differs from "", yet the result
    // is fresh.
    Inputs savedBuildEmpty;
    savedBuildEmpty.savedBuild = "";
    savedBuildEmpty.osBuild = "anything";
    Inputs currentBuildEmpty;
    currentBuildEmpty.osBuild = "";
    Inputs scanner;
    scanner.scannerVersion = TreeFileFormat::scannerVersion + 1;
    // 30 days of 86,400 s make 2,592,000 s, and the limit itself still passes.
    Inputs atLimit;
    atLimit.age = 2'592'000s;
    Inputs overLimit;
    overLimit.age = std::chrono::duration<double>(2'592'000.5);
    Inputs future;
    future.age = -3600s;
    // 40 days is past the limit too, so the expected scannerUpdated shows that age is checked
    // after the version.
    Inputs agedAndScanner;
    agedAndScanner.age = 40 * 86400s;
    agedAndScanner.scannerVersion = 0;

    const Case cases[] = {
        {"no history identity", none, outdated(FullScanReason::historyUnavailable)},
        {"identity before event order", otherAndOlder, outdated(FullScanReason::volumeChanged)},
        {"current event before the saved one", older, outdated(FullScanReason::historyUnavailable)},
        {"equal event passes", equal, Decision::fresh()},
        {"build before scanner", osAndScanner, outdated(FullScanReason::osUpdated)},
        {"saved build empty", savedBuildEmpty, Decision::fresh()},
        {"current build empty", currentBuildEmpty, Decision::fresh()},
        {"scanner version", scanner, outdated(FullScanReason::scannerUpdated)},
        {"exactly 30 days", atLimit, Decision::fresh()},
        {"half a second more", overLimit, outdated(FullScanReason::periodicSweep)},
        {"scan in the future", future, Decision::fresh()},
        {"scanner before age", agedAndScanner, outdated(FullScanReason::scannerUpdated)},
    };
    for (const auto& c : cases) EXPECT_EQ(decideWith(c.in), c.want) << c.name;
}

// Two outdated decisions are equal only if their reasons match, which the table's EXPECT_EQ relies
// on.
TEST(FreshnessCheck, DecisionEquality)
{
    EXPECT_EQ(Decision::fresh(), Decision::fresh());
    EXPECT_NE(Decision::outdated(FullScanReason::osUpdated), Decision::outdated(FullScanReason::scannerUpdated));
    EXPECT_NE(Decision::outdated(FullScanReason::osUpdated), Decision::fresh());
    EXPECT_EQ(Decision::outdated(FullScanReason::osUpdated).reason(), FullScanReason::osUpdated);
}

TEST(FreshnessCheck, RawValuesAreExactAndInCaseOrder)
{
    // The position in this array is the reason's numeric value, since the loop casts the index. A
    // reason added to the enum needs its string at the same place.
    const char* raws[] = {"first_scan",       "user_forced",         "tree_invalid",       "volume_changed",
                          "scanner_updated",  "history_unavailable", "too_many_changes",   "os_updated",
                          "hard_link_conflict", "periodic_sweep",    "history_read_too_slow"};
    for (int i = 0; i < FreshnessCheck::fullScanReasonCount; ++i) {
        const auto reason = static_cast<FullScanReason>(i);
        EXPECT_EQ(FreshnessCheck::rawValue(reason), raws[i]);
        EXPECT_EQ(FreshnessCheck::fullScanReason(raws[i]), reason);
    }
    EXPECT_EQ(FreshnessCheck::fullScanReason("hard_link_conflict"), FullScanReason::hardLinkConflict);
    // Matching is exact, case included, from the first letter to the last; an unknown string gives
    // nullopt, not some default reason.
    EXPECT_EQ(FreshnessCheck::fullScanReason("Hard_link_conflict"), std::nullopt);
    EXPECT_EQ(FreshnessCheck::fullScanReason("hard_link_conflicT"), std::nullopt);
    EXPECT_EQ(FreshnessCheck::fullScanReason(""), std::nullopt);
}

TEST(FreshnessCheck, SentencesSpeakOfThisSystem)
{
    EXPECT_EQ(FreshnessCheck::message(FullScanReason::historyUnavailable),
              "Brackwyn couldn't check which folders changed since the last scan.");
    EXPECT_EQ(FreshnessCheck::message(FullScanReason::historyReadTooSlow),
              "Catching up with the changes since the last scan took too long.");
    EXPECT_EQ(FreshnessCheck::message(FullScanReason::osUpdated), "Linux was updated since the last scan.");
    EXPECT_EQ(FreshnessCheck::message(FullScanReason::tooManyChanges),
              "A lot changed since the last scan \u2014 more than Brackwyn replays at launch.");
    // The sentence is chosen by the reason alone, so its 30 days must be kept in step with the
    // limit given to decide.
    EXPECT_EQ(FreshnessCheck::message(FullScanReason::periodicSweep), "The last full scan is over 30 days old.");
}

TEST(FreshnessCheck, LinuxRootHasNoHistoryIdentitySoTheSavedOneStands)
{
    // No device keeps a history identity here: the saved one is passed on,
    // so the first two checks pass and the replay decides.
    EXPECT_EQ(FreshnessCheck::historyUUIDForRoot("/", kHistory), kHistory);
    // An empty or nonexistent path also returns the saved identity; nullopt here would make decide
    // answer historyUnavailable.
    EXPECT_EQ(FreshnessCheck::historyUUIDForRoot("", kHistory), kHistory);
    EXPECT_EQ(FreshnessCheck::historyUUIDForRoot("/no/such/folder/at/all", kHistory), kHistory);
}
