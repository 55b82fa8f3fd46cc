// Scan targets, progress and summaries; coverage and its keyed form; hidden
// space; clone accounting.
#include "scan/engine/CloneAccounting.h"
#include "scan/engine/HiddenSpace.h"
#include "scan/engine/ScanCoverage.h"
#include "scan/engine/ScanTypes.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <unordered_set>

using namespace brackwyn;
using namespace std::chrono_literals;

// Equality takes in the kind of target as well as its path, so a folder and a volume at /x are two
// different targets. A trailing slash is dropped, except that the root keeps its own, and an empty
// path becomes the root.
TEST(ScanTarget, PathsNamesAndKeys)
{
    EXPECT_EQ(ScanTarget::folder("/home/ann/Documents/").path(), "/home/ann/Documents");
    EXPECT_EQ(ScanTarget::folder("/").path(), "/");
    EXPECT_EQ(ScanTarget::folder("").path(), "/");
    EXPECT_EQ(ScanTarget::thisMac().path(), "/");
    EXPECT_EQ(ScanTarget::thisMac().displayName(), "This Computer");
    // A volume is shown by the last part of its path once the trailing slash is gone. The root has
    // no last part, so its path stands as the name.
    EXPECT_EQ(ScanTarget::volume("/media/ann/USB/").displayName(), "USB");
    EXPECT_EQ(ScanTarget::volume("/").displayName(), "/");
    EXPECT_TRUE(ScanTarget::folder("/x").isFolder());
    EXPECT_FALSE(ScanTarget::volume("/x").isFolder());

    // Holding targets in an unordered_set needs a hash that agrees with equality: the count below
    // looks up a target built afresh, and finds it only if equal targets hash alike.
    std::unordered_set<ScanTarget> keys{ScanTarget::folder("/x"), ScanTarget::volume("/x"), ScanTarget::thisMac()};
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_NE(ScanTarget::folder("/x"), ScanTarget::volume("/x"));
    EXPECT_EQ(keys.count(ScanTarget::folder("/x")), 1u);
}

TEST(ScanTicker, SnapshotRates)
{
    // Time moves only when the test advances this clock, so the rates below come out exact and
    // nothing has to sleep.
    platform::ManualClock clock;
    ScanTicker ticker(clock);
    ticker.addFiles(1000);
    ticker.addDirectories(200);
    ticker.addBytes(5);
    ticker.addUnreadable(1);
    ticker.setCurrentPath("/x");
    // After 40 ms the rate is still held at zero. Plain division would give 1,200 items in 0.04 s,
    // or 30,000 a second, a figure too early to mean much.
    clock.advance(40ms);
    EXPECT_EQ(ticker.snapshot().itemsPerSecond, 0.0);
    // 40 ms and 1,960 ms make 2 s. The rate counts files and directories together, (1,000 + 200) /
    // 2 = 600; the bytes and the unreadable item do not enter it.
    clock.advance(1960ms);
    const auto p = ticker.snapshot();
    EXPECT_DOUBLE_EQ(p.elapsedSeconds, 2.0);
    EXPECT_DOUBLE_EQ(p.itemsPerSecond, 600.0);
    EXPECT_EQ(p.itemsFound(), 1200);
    EXPECT_EQ(p.currentPath, "/x");
    EXPECT_EQ(p.unreadableCount, 1);
    EXPECT_FALSE(p.fractionCompleted);
}

TEST(StreamCoordinator, Floors)
{
    // Values that are too small are raised rather than refused: 10 becomes 50, 5 becomes 10 and
    // the factor 0.5 becomes 1.0. A factor under one would shorten the wait at each backoff
    // instead of lengthening it.
    const StreamCoordinator a(10, 5, 0.5);
    EXPECT_EQ(a.minIntervalMs, 50);
    EXPECT_EQ(a.maxIntervalMs, 10);
    EXPECT_EQ(a.backoffFactor, 1.0);
    // Values large enough already pass through unchanged.
    const StreamCoordinator b(250, 2000, 8.0);
    EXPECT_EQ(b.minIntervalMs, 250);
    EXPECT_EQ(b.maxIntervalMs, 2000);
}

TEST(ScanSummary, MergingAndTargetSkipped)
{
    ScanSummary previous;
    previous.unreadableCount = 7;
    previous.elapsedSeconds = 12.5;
    // Coverage is optional and has to be created before its fields are set. The summary called now
    // is left without one, which is the gap that merging fills.
    previous.coverage.emplace();
    previous.coverage->measuredBytes = 1;
    previous.coverage->measuredItemCount = 2;
    ScanSummary now;
    const std::optional<ScanSummary> none;
    // With nothing to merge from, the summary keeps its own values.
    EXPECT_EQ(now.merging(none).unreadableCount, 0);
    // An unreadable count of 0 counts as not known here, so the earlier 7 is taken over, along
    // with the elapsed time and the coverage. Any other count stands, as the 3 below does.
    const auto merged = now.merging(previous);
    EXPECT_EQ(merged.unreadableCount, 7);
    EXPECT_EQ(merged.elapsedSeconds, 12.5);
    EXPECT_EQ(merged.coverage, previous.coverage);
    now.unreadableCount = 3;
    EXPECT_EQ(now.merging(previous).unreadableCount, 3);
    // A refused count not known yet is the previous one; a known one (even
    // 0, read from the map's marks) stands.
    previous.refusedCount = 4;
    EXPECT_EQ(now.merging(previous).refusedCount, 4);
    // Unlike the unreadable count, this one keeps a known 0 apart from a value never set, so 0 is
    // not replaced by the earlier 4.
    now.refusedCount = 0;
    EXPECT_EQ(now.merging(previous).refusedCount, 0);

    ScanSummary skipped;
    skipped.target = ScanTarget::folder("/home/ann/Private");
    // The skipped path ends in a slash while the target's own path has none, and the two must
    // still match. The measured item count of 1 does not stop the target from counting as skipped.
    skipped.coverage = ScanCoverage{0, 1, {SkippedItem{"/home/ann/Private/", PermissionDenialReason::posixDenied, {}}}, 0};
    EXPECT_TRUE(skipped.targetWasSkipped());
    // A single counted file shows that the scan did get inside, so the same skipped entry no
    // longer means that the target as a whole was left out.
    skipped.fileCount = 1;
    EXPECT_FALSE(skipped.targetWasSkipped());
}

TEST(ScanCoverage, CountsAndKeyedForm)
{
    // The time has a fraction of 123 ms, so the round trip below would fail if the keyed form kept
    // whole seconds only.
    const auto t = std::chrono::system_clock::time_point(1'700'000'000'123'000us);
    // The second path ends in the byte 0xFF, which is not valid UTF-8. Linux paths are plain bytes
    // while JSON strings hold Unicode text, so the encoder must carry such a path in a way that
    // loses no byte, or the decoded value would differ from this one.
    const std::vector<SkippedItem> items{
        {"/a", PermissionDenialReason::tccProtected, t},
        {std::string("/b\xff", 3), PermissionDenialReason::tccProtected, t},
        {"/c", PermissionDenialReason::posixDenied, t},
    };
    const auto counts = SkippedItem::countByReason(items);
    EXPECT_EQ(counts, (std::map<PermissionDenialReason, int>{{PermissionDenialReason::tccProtected, 2},
                                                              {PermissionDenialReason::posixDenied, 1}}));
    // Reasons that do not occur get no entry, so an empty list gives an empty map and not a row of
    // zeros.
    EXPECT_TRUE(SkippedItem::countByReason({}).empty());

    // The moved folder's second path also ends in a byte that is not UTF-8, so both lists of paths
    // are tested for keeping their bytes.
    const ScanCoverage coverage{123456789, 42, items, 7, {{"/x/T", std::string("/x/d2/T\xff", 8)}}};
    EXPECT_EQ(coverage.skippedCount(), 3);
    EXPECT_FALSE(coverage.isComplete());
    const QJsonObject encoded = CoverageCoding::encode(coverage);
    // QJsonObject gives its keys in sorted order, so this list is alphabetical whatever order the
    // encoder inserts them in. A new key has to be added at its sorted place.
    EXPECT_EQ(encoded.keys(), (QStringList{"measuredBytes", "measuredItemCount", "movedFolders", "skippedItems",
                                           "unexplainedRemainderBytes"}));
    // The reason is written by name, so the text does not depend on the numeric values of the
    // enumerators.
    EXPECT_EQ(encoded["skippedItems"].toArray()[0].toObject()["reason"].toString(), "tccProtected");
    // Through text and back.
    const auto text = QJsonDocument(encoded).toJson();
    // Going through real text matters: an object in memory could still hold something that JSON
    // text does not carry over unchanged.
    const auto decoded = CoverageCoding::decodeCoverage(QJsonDocument::fromJson(text).object());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, coverage);

    // These four keys are required. Without one of them, or with the wrong type, the whole value
    // is refused and no default such as 0 is put in its place. The string "x" serves as the wrong
    // type for the numbers and the list alike.
    for (const char* key : {"measuredBytes", "measuredItemCount", "skippedItems", "unexplainedRemainderBytes"}) {
        QJsonObject missing = encoded;
        missing.remove(key);
        EXPECT_FALSE(CoverageCoding::decodeCoverage(missing)) << key;
        QJsonObject mistyped = encoded;
        mistyped.insert(key, QStringLiteral("x"));
        EXPECT_FALSE(CoverageCoding::decodeCoverage(mistyped)) << key;
    }
    // A value kept before moved folders were recorded still reads; a
    // mistyped list does not.
    QJsonObject older = encoded;
    older.remove("movedFolders");
    ASSERT_TRUE(CoverageCoding::decodeCoverage(older));
    EXPECT_TRUE(CoverageCoding::decodeCoverage(older)->movedFolders.empty());
    QJsonObject mistypedMoves = encoded;
    // The entry has a "from" but no second path. One bad entry is enough to refuse the whole
    // coverage; it is not dropped quietly.
    mistypedMoves.insert("movedFolders", QJsonArray{QJsonObject{{"from", "/a"}}});
    EXPECT_FALSE(CoverageCoding::decodeCoverage(mistypedMoves));
    // A failed read round-trips by its own name.
    const SkippedItem failed{"/d", PermissionDenialReason::readFailed, t};
    EXPECT_EQ(CoverageCoding::encode(failed)["reason"].toString(), "readFailed");
    // An optional equals a plain value only when it holds one, so this line also shows that
    // decoding succeeded.
    EXPECT_EQ(CoverageCoding::decodeSkippedItem(CoverageCoding::encode(failed)), failed);

    QJsonObject badReason = CoverageCoding::encode(items[0]);
    // A reason the decoder does not know makes the item unreadable; it is not turned into some
    // other reason.
    badReason.insert("reason", "unknownReason");
    EXPECT_FALSE(CoverageCoding::decodeSkippedItem(badReason));

    // Same path, other time: different values, same identity.
    const SkippedItem later{"/a", PermissionDenialReason::tccProtected, t + 1s};
    EXPECT_NE(later, items[0]);
    // The id leaves the time out, so an item skipped again in a later scan can be matched with its
    // earlier entry although the two values are not equal.
    EXPECT_EQ(later.id(), items[0].id());
}

TEST(HiddenSpace, RowsAndTexts)
{
    // Linux has no purgeable space, snapshots or sibling system volumes:
    // figures for them (as another source could give) get no row.
    HiddenSpaceBreakdown onlySnapshot;
    onlySnapshot.localSnapshotCount = 1;
    onlySnapshot.purgeableBytes = 5;
    onlySnapshot.otherVolumeBytes = 7;
    EXPECT_TRUE(hiddenSpaceExplanations(onlySnapshot).empty());

    // The fifth argument is the unreadable count and the last one the bytes left to the system.
    // Those two are set and get a row each, while the zeros between them get none.
    const HiddenSpaceBreakdown all(500'000'000'000, 420'000'000'000, 0, 0, 1, 0, 22'000'000'000);
    auto rows = hiddenSpaceExplanations(all);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, "Unreadable folders");
    EXPECT_EQ(rows[0].detail, "1 folder your account's permissions don't let Brackwyn read");
    // A folder that cannot be read can be counted but not measured, so its row has no byte figure
    // at all instead of a misleading 0.
    EXPECT_FALSE(rows[0].bytes);
    EXPECT_EQ(rows[1].title, "File-system records and what you can't see");
    // Sizes in texts use decimal units: 22,000,000,000 bytes read as 22 GB, not as about 20.5
    // binary units.
    EXPECT_EQ(rows[1].detail,
              "22 GB \u2014 the file system's own records and anything stored where your account can't look");
    EXPECT_EQ(rows[1].bytes, 22'000'000'000);
    EXPECT_NE(rows[0].id, rows[1].id);
    EXPECT_TRUE(hiddenSpaceExplanations(HiddenSpaceBreakdown{}).empty());

    EXPECT_EQ(HiddenSpaceProbe::friendlyName("/boot/efi"), "efi");
    EXPECT_TRUE(HiddenSpaceProbe::systemVolumes().empty());
    EXPECT_FALSE(HiddenSpaceProbe::localSnapshotCount());
    // This asks the real root file system, so only a positive figure can be expected. An empty
    // answer becomes 0 and fails the check.
    EXPECT_GT(HiddenSpaceProbe::occupiedBytes("/").value_or(0), 0);
    EXPECT_FALSE(HiddenSpaceProbe::occupiedBytes("/no/such/place"));
}

TEST(HiddenSpace, AssembleArithmetic)
{
    // The first two figures leave 100 GB - 70 GB = 30 GB hidden. The other volumes take 6 + 2 = 8
    // GB of that, and 22 GB remain for the system. The 1,000 purgeable bytes are carried over but
    // not taken off, or the rest would be 21,999,999,000.
    const HiddenSpaceBreakdown base(100'000'000'000, 70'000'000'000, 1'000, 0, 5, 0, 0);
    auto d = HiddenSpaceDetail::assemble(base, {{"/v/a", 6'000'000'000}, {"/v/b", 2'000'000'000}}, std::nullopt,
                                         {"/x"}, 3);
    EXPECT_EQ(d.breakdown.otherVolumeBytes, 8'000'000'000);
    EXPECT_EQ(d.breakdown.systemManagedBytes, 22'000'000'000);
    EXPECT_EQ(d.breakdown.purgeableBytes, 1'000);
    EXPECT_EQ(d.breakdown.unreadableCount, 5);
    // The total is the breakdown's own 5, although the call passes 3 and a single path. The list
    // of paths can therefore be shorter than the total.
    EXPECT_EQ(d.unreadableTotal, 5);
    // The breakdown has a plain number and shows 0 for an unknown snapshot count; the detail
    // beside it keeps the count empty, so that unknown and none can be told apart.
    EXPECT_EQ(d.breakdown.localSnapshotCount, 0);
    EXPECT_FALSE(d.snapshotCount);
    EXPECT_EQ(d.unreadablePaths, (std::vector<std::string>{"/x"}));

    // Other volumes of 50 GB are more than the 30 GB hidden. The rest stops at 0 and does not
    // become -20 GB.
    auto big = HiddenSpaceDetail::assemble(base, {{"/v/a", 50'000'000'000}}, 4, {}, 0);
    EXPECT_EQ(big.breakdown.systemManagedBytes, 0);
    EXPECT_EQ(big.breakdown.localSnapshotCount, 4);
    EXPECT_EQ(big.snapshotCount, 4);

    const HiddenSpaceBreakdown even(10, 10, 0, 0, 0, 0, 0);
    EXPECT_EQ(HiddenSpaceDetail::assemble(even, {}, std::nullopt, {}, 0).breakdown.systemManagedBytes, 0);

    // Used space a broken volume reports cannot wrap the sum negative.
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    // Adding the largest 64-bit value to itself would overflow, which is undefined for signed
    // integers, so the sum has to stop at that largest value.
    auto huge = HiddenSpaceDetail::assemble(base, {{"/v/a", most}, {"/v/b", most}}, std::nullopt, {}, 0);
    EXPECT_EQ(huge.breakdown.otherVolumeBytes, most);
    EXPECT_EQ(huge.breakdown.systemManagedBytes, 0);

    // What Linux names comes off the rest: 30 GB hidden, 4 GB held open by
    // deleted files, 2 GB of swap files; the reserve is beside it, not in it.
    HiddenSpaceProbe::Findings found;
    // Taking the 12 GB reserve off as well would leave 12 GB, not the 24 GB expected below. The
    // covered mount points are carried along and do not change the sum.
    found.reservedBytes = 12'000'000'000;
    found.heldOpen = {3, 4'000'000'000};
    found.swapFiles = {{"/swapfile", 2'000'000'000}};
    found.coveredMountPoints = {"/boot", "/home"};
    auto onLinux = HiddenSpaceDetail::assemble(base, {}, std::nullopt, {}, 0, found);
    EXPECT_EQ(onLinux.breakdown.systemManagedBytes, 24'000'000'000);
    EXPECT_EQ(onLinux.findings, found);
    // With the held-open bytes at the largest value, adding the 2 GB of swap must not overflow,
    // and the rest still ends at 0.
    found.heldOpen.bytes = most;
    EXPECT_EQ(HiddenSpaceDetail::assemble(base, {}, std::nullopt, {}, 0, found).breakdown.systemManagedBytes, 0);
}

TEST(HiddenSpace, SwapFilesAreReadFromTheKernelsList)
{
    // Columns are padded with a mix of blanks and tabs, so runs of them must count as one gap. The
    // partition is left out because it takes no space as a file; the line without a size and the
    // one whose size is not a number are passed over without losing the others. The kernel writes
    // a blank inside a path as the octal escape \040.
    const std::string text =
        "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
        "/dev/dm-1                               partition\t2097148\t\t0\t\t-2\n"
        "/swapfile                               file\t\t1048572\t\t512\t\t-3\n"
        "/var/lib/my\\040swap                    file\t\t4\t\t0\t\t-4\n"
        "/broken file\n"
        "/bad                                    file\t\tmany\t\t0\t\t-5\n";
    // The kernel gives sizes in units of 1,024 bytes: 1,048,572 of them are 1,073,737,728 bytes.
    const std::vector<HiddenSpaceProbe::SwapFile> expected{{"/swapfile", 1'048'572LL * 1024},
                                                           {"/var/lib/my swap", 4 * 1024}};
    EXPECT_EQ(HiddenSpaceProbe::parseSwaps(text), expected);
    EXPECT_TRUE(HiddenSpaceProbe::parseSwaps("Filename Type Size Used Priority\n").empty());
    EXPECT_TRUE(HiddenSpaceProbe::swapFiles("/no/such/place").empty());
}

TEST(CloneAccounting, FreedBytesAndCaptions)
{
    using namespace CloneAccounting;
    // The private size counts only when the file may share blocks: a 2 GB clone with 12,000 bytes
    // of its own frees 12,000. If it shares nothing, or its private size is unknown, the full size
    // is used, and a negative size becomes 0.
    EXPECT_EQ(freedBytes(2'000'000'000, 12'000, true), 12'000);
    EXPECT_EQ(freedBytes(2'000'000'000, 12'000, false), 2'000'000'000);
    EXPECT_EQ(freedBytes(2'000'000'000, std::nullopt, true), 2'000'000'000);
    EXPECT_EQ(freedBytes(-5, std::nullopt, false), 0);

    // The second file may share and has no private bytes, so it adds 0 to the first one's
    // 1,000,000. The flag in the result tells that at least one file may share blocks, which makes
    // the total an estimate.
    EXPECT_EQ(totalFreed({{1'000'000, std::nullopt, false}, {5'000'000, 0, true}}), (FreedTotal{1'000'000, true}));
    EXPECT_EQ(totalFreed({{1'000, std::nullopt, false}, {-4, std::nullopt, false}}), (FreedTotal{1'000, false}));
    // Without a private size the full 1,000 is counted, yet the flag is still set.
    EXPECT_EQ(totalFreed({{1'000, std::nullopt, true}}), (FreedTotal{1'000, true}));
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(totalFreed({{most, std::nullopt, false}, {most, most, true}}), (FreedTotal{most, true}));

    // Extent lengths are the file system's word: the sum stops at 10^18.
    constexpr std::int64_t limit = 1'000'000'000'000'000'000;
    EXPECT_EQ(addExtent(0, 4096), 4096);
    // An unsigned length this large would wrap if simply added, and 2^63 on the next line does not
    // fit a signed 64-bit number. Both must be compared with the room left before they are
    // converted or added.
    EXPECT_EQ(addExtent(limit - 1, std::numeric_limits<std::uint64_t>::max()), limit);
    EXPECT_EQ(addExtent(5, std::uint64_t{1} << 63), limit);
    EXPECT_EQ(addExtent(limit, 1), limit);

    // While the last argument is false the text gives only the size on disk and promises nothing.
    // Once it is true, the second argument decides between a cautious "About" and a plain
    // statement.
    EXPECT_EQ(freedText(12'000, true, false), "12 KB on disk");
    EXPECT_EQ(freedText(12'000, true, true), "About 12 KB freed if deleted");
    EXPECT_EQ(freedText(12'000, false, true), "Frees 12 KB if deleted");

    // With no copies there is no caption, even when the second argument says that all blocks are
    // shared.
    EXPECT_FALSE(sharingText(0, true));
    EXPECT_EQ(sharingText(1, false), "Shares space with 1 copy");
    EXPECT_EQ(sharingText(3, true), "Full clone \u00b7 shares all blocks with 3 copies");
}

TEST(CloneAccounting, ReadsTheExtentMapOfARealFile)
{
    brackwyn::testing::TempDir dir;
    // Many file systems choose a file's blocks only when its data is written out. The sync that
    // follows forces this, so the map read next describes real extents.
    const auto path = dir.write("file", std::string(100000, 'x'));
    ::sync();
    const auto info = CloneAccounting::cloneInfo(path);
    // The checks below expect empty answers, which would prove nothing on a file system that gives
    // one for an ordinary file too, as tmpfs does.
    if (!info) GTEST_SKIP() << "this file system has no extent map";
    EXPECT_EQ(info->extFlags & CloneAccounting::EF_MAY_SHARE_BLOCKS, 0u);  // a fresh file shares nothing
    // Space is handed out in whole blocks, so the size may exceed the length: with blocks of 4,096
    // bytes, 100,000 bytes need 25 of them, or 102,400.
    EXPECT_GE(info->privateSize, 100000);
    EXPECT_FALSE(CloneAccounting::cloneInfo(dir.file("missing")));
    EXPECT_FALSE(CloneAccounting::cloneInfo(dir.path()));  // not a regular file
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(CloneAccounting::cloneInfo(dir.file("fifo")));  // and never blocks on a FIFO
}

TEST(CloneAccounting, OpensOnlyRegularFilesAndNeverThroughALink)
{
    brackwyn::testing::TempDir dir;
    const auto path = dir.write("file", std::string(100000, 'x'));
    // The link's target is relative and resolves beside the link, so it does lead to the regular
    // file. Following it would give a map and fail the check below.
    ASSERT_EQ(::symlink("file", dir.file("link").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ::sync();
    // This is learned first from the plain file, because an empty answer for the link or the FIFO
    // says something only where a regular file gets a map.
    const bool extentMaps = CloneAccounting::cloneInfo(path).has_value();

    // A link is not followed, even to a regular file.
    EXPECT_FALSE(CloneAccounting::cloneInfo(dir.file("link")));
    if (!extentMaps) GTEST_SKIP() << "this file system has no extent map";

    // A FIFO is not even opened: opening one can release a writer waiting
    // on it. The kernel reports every open of a watched file.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch has to be in place before cloneInfo runs, since inotify does not report opens that
    // happened earlier.
    ASSERT_GE(::inotify_add_watch(watch, dir.file("fifo").c_str(), IN_OPEN), 0);
    EXPECT_FALSE(CloneAccounting::cloneInfo(dir.file("fifo")));
    // The buffer must have room for a whole event. With too small a one, read would fail with -1
    // even after an open, and the check would pass for the wrong reason.
    char events[4096];
    // An empty queue makes this non-blocking read return -1 at once; a recorded open would return
    // a positive length. On a blocking descriptor the good case would wait forever.
    EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the FIFO was opened";
    ::close(watch);
}
