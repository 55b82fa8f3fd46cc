// The highlight walk over real scan trees: what it records, what it vetoes,
// which review candidates it makes, and the candidate analysis it ends with.

#include "RulesTestSupport.h"

#include "changes/UpdaterTestSupport.h"
#include "platform/FreeUpPlaces.h"
#include "rules/HighlightIndexer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <set>
#include <stop_token>

namespace brackwyn {
namespace {

using testing::daysAgo;
using testing::FixtureTree;
using testing::kDay;
using testing::kNow;
using F = DevBloatFilter;

// Returns a set, so the tests that use it compare matches without regard to order. A node recorded
// twice would collapse into one entry here, so only the byte sums or a check on size() can show a
// duplicate.
std::set<std::string> pathsOf(const std::vector<DiskNode>& nodes)
{
    std::set<std::string> paths;
    for (const DiskNode& n : nodes) paths.emplace(n.path());
    return paths;
}

using brackwyn::testing::pathsOf;

// Holds one scan tree under /home/me that the TEST_F cases share as a layout; each case gets its
// own fresh copy. The sizes are small distinct numbers so that a sum tells which items went into
// it. Changing an item here shifts the totals, orders and overlaps expected in several tests at
// once.
class IndexerFixture : public ::testing::Test {
protected:
    IndexerFixture()
        : fixture("/home/me", {
              // A project whose dependencies hold only generated files, with a
              // nested node_modules inside.
              {"proj/package.json", 1000},
              {"proj/node_modules/lib/index.js", 5000},
              {"proj/node_modules/lib/package.json", 100},
              {"proj/node_modules/inner/package.json", 100},
              {"proj/node_modules/inner/node_modules/x.js", 700},
              // Dependencies holding a package's README and LICENSE (no
              // extension): npm wrote them, so neither vetoes.
              {"docs/package.json", 10},
              {"docs/node_modules/README.md", 50},
              {"docs/node_modules/a.js", 20},
              {"lic/package.json", 10},
              {"lic/node_modules/pkg/LICENSE", 30},
              // Downloads
              {"Downloads/setup.part", 10, daysAgo(7)},
              {"Downloads/fresh.part", 10, daysAgo(6)},
              {"Downloads/empty.part", 0, daysAgo(30)},
              {"Downloads/Screen Recording 1.mov", 4000},
              {"Desktop/Downloads/old.part", 10, daysAgo(30)},
              // Caches and logs
              {"Library/Caches/Google/data.bin", 2000},
              {"Library/Caches/Google/x.log", 300, daysAgo(40)},
              {"Library/Caches/Firefox/c.bin", 100},
              {"Library/Logs/old.log", 300, daysAgo(40)},
              {"Library/Logs/new.log", 5, daysAgo(1)},
              // Media and a package folder
              {"Movies/clip.mp4", 4000},
              {"Install macOS Test.app/Contents/big.mp4", 500},
          })
    {
        // Marks the Firefox cache as protected, which the first test reads back through
        // isSIPProtected(). The folder is still recorded with its 100 bytes but does not count as
        // reclaimable: browser caches come to 2400 bytes, of which 2300 are reclaimable.
        fixture.tree().insertFlags(fixture.id("Library/Caches/Firefox"), 0x80);
    }

    // The default stop token has no stop source behind it, so a plain run() goes through to the
    // end. The index is built once per test and handed in, along with the fixed clock.
    HighlightReport run(std::stop_token stop = {})
    {
        return HighlightIndexer::buildReport(fixture.tree(), fixture.rootPath(), index, stop, clock);
    }

    std::string at(std::string_view relative) const { return fixture.absolute(relative); }

    FixtureTree fixture;
    // The home given here must be the fixture's root, since the items are laid out as the contents
    // of that home.
    HighlightRuleIndex index = HighlightIndexer::buildIndex(HighlightRule::builtIn(), "/home/me");
    // A fixed time keeps the ages exact. The downloads at six and seven days sit on either side of
    // the age limit, and a running clock could push one across it.
    platform::ManualClock clock = testing::fixedClock();
};

TEST_F(IndexerFixture, RecordsEachCategoryWithBytesAndReclaimableBytes)
{
    const HighlightReport report = run();
    // A finished walk has an entry for each category, also for those without a match. Adding or
    // dropping a category changes this number here and in ARootAloneGivesFortyFourEmptyStats.
    ASSERT_EQ(report.stats().size(), 44u);

    struct Expected {
        F category;
        std::set<std::string> matches;
        std::int64_t bytes;
        std::int64_t reclaimable;
    };
    // A matched folder counts with all it holds: proj/node_modules is 5000 + 100 + 100 + 700 =
    // 5900, and with 70 for docs and 30 for lic nodeJS reaches 6000. Downloads is 4020 for the
    // folder plus 10 for Desktop/Downloads/old.part. The day-old new.log is not among the logs,
    // and big.mp4 inside the installer app counts for diskImages but not for videos.
    const Expected expected[] = {
        {F::nodeJS, {at("proj/node_modules"), at("docs/node_modules"), at("lic/node_modules")}, 6000, 6000},
        {F::browserCaches, {at("Library/Caches/Google"), at("Library/Caches/Firefox")}, 2400, 2300},
        {F::logs, {at("Library/Caches/Google/x.log"), at("Library/Logs/old.log")}, 600, 600},
        {F::downloads, {at("Downloads"), at("Desktop/Downloads/old.part")}, 4030, 0},
        {F::videos, {at("Downloads/Screen Recording 1.mov"), at("Movies/clip.mp4")}, 8000, 0},
        {F::screenshots, {at("Downloads/Screen Recording 1.mov")}, 4000, 0},
        {F::diskImages, {at("Install macOS Test.app")}, 500, 0},
    };
    // Counts the matches of the categories in the table, to be compared with the count over the
    // whole report below.
    std::int64_t listed = 0;
    for (const Expected& e : expected) {
        const HighlightStat& stat = report.stat(e.category);
        EXPECT_EQ(pathsOf(stat.matches), e.matches) << rawValue(e.category);
        EXPECT_EQ(stat.bytes, e.bytes) << rawValue(e.category);
        EXPECT_EQ(stat.reclaimableBytes, e.reclaimable) << rawValue(e.category);
        listed += static_cast<std::int64_t>(stat.matches.size());
    }
    // A match count cannot be negative, so when the total over all categories equals the total of
    // the listed ones, each category outside the table must have none.
    std::int64_t all = 0;
    for (const auto& [filter, stat] : report.stats()) all += static_cast<std::int64_t>(stat.matches.size());
    EXPECT_EQ(all, listed) << "no category outside the table matched";

    // Every matched item counted once, at its outermost match.
    EXPECT_EQ(report.uniqueBytes(), 5900 + 70 + 30 + 4020 + 10 + 2300 + 100 + 300 + 4000 + 500);

    // The node of a match carries its own facts.
    const HighlightStat& logs = report.stat(F::logs);
    const auto old = std::find_if(logs.matches.begin(), logs.matches.end(),
                                  [&](const DiskNode& n) { return n.path() == at("Library/Logs/old.log"); });
    // Must be an ASSERT: the lines below dereference the iterator, which is not allowed for end().
    ASSERT_NE(old, logs.matches.end());
    EXPECT_EQ(old->id(), old->path());
    EXPECT_EQ(old->name(), "old.log");
    EXPECT_EQ(old->size(), 300);
    EXPECT_TRUE(old->sizeIsKnown());
    EXPECT_FALSE(old->isDirectory());
    EXPECT_EQ(old->category(), StorageCategory::system);
    // The log belongs to a safely reclaimable category, in contrast to the incomplete download
    // further down, whose node answers false.
    EXPECT_TRUE(old->isSafeToDelete());
    EXPECT_EQ(old->modifiedDate(), Date(std::chrono::seconds(daysAgo(40))));
    // A plain file carries no file count at all, which is different from a count of zero.
    EXPECT_FALSE(old->fileCount().has_value());
    EXPECT_FALSE(old->hasChildren());

    const HighlightStat& caches = report.stat(F::browserCaches);
    const auto firefox = std::find_if(caches.matches.begin(), caches.matches.end(),
                                      [&](const DiskNode& n) { return n.name() == "Firefox"; });
    ASSERT_NE(firefox, caches.matches.end());
    EXPECT_TRUE(firefox->isSIPProtected());
    EXPECT_TRUE(firefox->isDirectory());
}

TEST_F(IndexerFixture, OverlapsAreSymmetricAndNestedMatchesCountOnce)
{
    const HighlightReport report = run();
    using Overlaps = std::map<F, std::int64_t>;
    // All three overlaps come from the one screen recording of 4000 bytes: it is a video and a
    // screenshot by itself and lies inside the matched Downloads folder. Movies/clip.mp4 is only a
    // video and adds nothing.
    EXPECT_EQ(report.stat(F::videos).overlaps, (Overlaps{{F::screenshots, 4000}, {F::downloads, 4000}}));
    EXPECT_EQ(report.stat(F::screenshots).overlaps, (Overlaps{{F::videos, 4000}, {F::downloads, 4000}}));
    EXPECT_EQ(report.stat(F::downloads).overlaps, (Overlaps{{F::videos, 4000}, {F::screenshots, 4000}}));
    // Only x.log lies inside a cache folder. Library/Logs/old.log has the same size, so an overlap
    // of 600 would mean that it was wrongly counted too.
    EXPECT_EQ(report.stat(F::logs).overlaps, (Overlaps{{F::browserCaches, 300}}));
    EXPECT_EQ(report.stat(F::browserCaches).overlaps, (Overlaps{{F::logs, 300}}));
    // The inner node_modules matched nodeJS inside the outer one: no second
    // match, no bytes, no overlap with itself.
    EXPECT_TRUE(report.stat(F::nodeJS).overlaps.empty());
    EXPECT_FALSE(pathsOf(report.stat(F::nodeJS).matches).contains(at("proj/node_modules/inner/node_modules")));

    // Checks the symmetry over the whole report and not just the pairs above. If the reverse entry
    // is absent, at() throws, and that fails the test as well.
    for (const auto& [c, stat] : report.stats())
        for (const auto& [d, bytes] : stat.overlaps) EXPECT_EQ(report.stat(d).overlaps.at(c), bytes);
}

TEST_F(IndexerFixture, WhatPackagesShipVetoesNoDependencyFolder)
{
    const HighlightReport report = run();
    // The extension md is in the personal list and nodeJS is in the veto mask, yet
    // docs/node_modules/README.md must not veto. The extension alone therefore does not decide;
    // the category of the folder around it counts too.
    EXPECT_TRUE(report.cleanupVetoedRoots().empty());
}

TEST_F(IndexerFixture, MakesReviewCandidatesForStaleIncompleteDownloads)
{
    const HighlightReport report = run();
    // Four .part files are in the tree and one qualifies. fresh.part is six days old and one day
    // short, empty.part is old enough but has no bytes to give back, and old.part, thirty days
    // old, lies below Desktop.
    ASSERT_EQ(report.reviewCandidates().size(), 1u);
    const FreeUpCandidate& c = report.reviewCandidates().front();
    EXPECT_EQ(c.node.path(), at("Downloads/setup.part"));
    EXPECT_EQ(c.node.name(), "setup.part");
    EXPECT_EQ(c.node.size(), 10);
    EXPECT_EQ(c.node.category(), StorageCategory::documents);
    // Exactly seven days before the fixed time, so the age limit is inclusive: an age equal to
    // minimumAgeDays is enough.
    EXPECT_EQ(c.node.modifiedDate(), Date(std::chrono::seconds(kNow - 7 * kDay)));
    // A tier B candidate is offered for review only, so its node must not claim to be safe to
    // delete.
    EXPECT_FALSE(c.node.isSafeToDelete());
    EXPECT_EQ(c.category, F::downloads);
    EXPECT_EQ(c.metadata.tier, CleanupTier::b);
    EXPECT_EQ(c.metadata.confidence, CleanupConfidence::medium);
    EXPECT_EQ(c.metadata.minimumAgeDays, 7);
    EXPECT_EQ(c.metadata.evidence,
              std::vector<std::string>{"The file has an incomplete-download extension and is at least seven days old."});
    EXPECT_EQ(c.metadata.risks,
              std::vector<std::string>{"Confirm it is no longer downloading and that you do not need the partial data."});
    EXPECT_EQ(c.metadata.action, "Review before moving to Trash");
}

TEST_F(IndexerFixture, EndsWithTheCandidateAnalysis)
{
    const HighlightReport report = run();
    // pathsOf gives a vector for candidates, so the order is checked as well: 5900, 2300, 300, 70,
    // 30 and 10 bytes.
    const CleanupCandidateAnalysis& analysis = report.cleanupAnalysis();
    // The protected cache and the log inside a kept cache folder are left
    // out; largest first.
    EXPECT_EQ(pathsOf(analysis.candidates),
              (std::vector<std::string>{at("proj/node_modules"), at("Library/Caches/Google"),
                                        at("Library/Logs/old.log"), at("docs/node_modules"), at("lic/node_modules"),
                                        at("Downloads/setup.part")}));
    // The same list without setup.part: the tiers divide the candidates between them and keep the
    // order by size.
    EXPECT_EQ(pathsOf(analysis.tierACandidates),
              (std::vector<std::string>{at("proj/node_modules"), at("Library/Caches/Google"),
                                        at("Library/Logs/old.log"), at("docs/node_modules"),
                                        at("lic/node_modules")}));
    EXPECT_EQ(pathsOf(analysis.tierBCandidates), std::vector<std::string>{at("Downloads/setup.part")});
    // Comes to 8600. The 300 is old.log alone, since the bytes of x.log are already within the
    // 2300 of the Google cache.
    EXPECT_EQ(analysis.tierABytes, 5900 + 2300 + 300 + 70 + 30);
    EXPECT_EQ(analysis.tierBBytes, 10);
    // Only tier A counts as reclaimable; the 10 bytes that wait for review stay out of the figure.
    EXPECT_EQ(report.uniqueReclaimableBytes(), analysis.tierABytes);

    // Categories come in descending order of bytes: 8000, 6000, 4030, 4000, 2400, 600 and 500.
    // Those without a match are left out, though stats() still has them.
    EXPECT_EQ(report.found(), (std::vector<F>{F::videos, F::nodeJS, F::downloads, F::screenshots, F::browserCaches,
                                              F::logs, F::diskImages}));
}

TEST_F(IndexerFixture, StoppingGivesTheEmptyReport)
{
    std::stop_source source;
    source.request_stop();
    const HighlightReport report = run(source.get_token());
    // No entries at all, unlike a finished walk that found nothing, which has 44 empty ones. This
    // is how a caller can tell a stopped run from an empty folder.
    EXPECT_TRUE(report.stats().empty());
    EXPECT_EQ(report.uniqueBytes(), 0);
    EXPECT_TRUE(report.found().empty());
    EXPECT_TRUE(report.reviewCandidates().empty());
    EXPECT_TRUE(report.cleanupAnalysis().candidates.empty());
}

// Builds the tally by hand, so the step after the walk can be cancelled on its own, without a tree
// or a stop token.
TEST(Indexer, CancellingTheAnalysisAfterTheWalkGivesNothing)
{
    HighlightTally tally;
    // Slot 0 of the tally belongs to nodeJS, as the last check confirms. The bytes and the one
    // match are filled in to agree with each other.
    tally.bytes[0] = 5;
    tally.matches[0].push_back(DiskNode::item("/p/node_modules", "node_modules").setSize(5).setIsDirectory(true));
    // Cancelling yields no value instead of a half-filled report. The second call uses the same
    // tally with a callback that lets it finish, so the callback alone makes the difference.
    EXPECT_FALSE(HighlightIndexer::assembleReport(tally, {}, [] { return true; }).has_value());
    const std::optional<HighlightReport> report = HighlightIndexer::assembleReport(tally, {}, [] { return false; });
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->found(), std::vector<F>{F::nodeJS});
}

TEST(Indexer, StoppingDuringALongWalkGivesTheEmptyReport)
{
    std::vector<testing::Item> items;
    // Spreads the files over seven folders, d0 to d6; file 8, for example, becomes d1/f8.mp4. At
    // one byte each, the video bytes equal the number of files.
    for (int i = 0; i < 600; ++i) items.push_back({"d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".mp4", 1});
    FixtureTree fixture("/data", items);
    const HighlightRuleIndex index = HighlightIndexer::buildIndex(HighlightRule::builtIn(), "/home/me");
    // Runs to the end first, to show that this tree does produce matches. Without it, the empty
    // report below could be due to the tree and not to the stop.
    EXPECT_EQ(HighlightIndexer::buildReport(fixture.tree(), "/data", index).stat(F::videos).bytes, 600);
    std::stop_source source;
    source.request_stop();
    EXPECT_TRUE(HighlightIndexer::buildReport(fixture.tree(), "/data", index, source.get_token()).stats().empty());
}

TEST(Indexer, ARootAloneGivesFortyFourEmptyStats)
{
    // The tree holds nothing but its root, and the call relies on the default index, stop token
    // and clock.
    const ScanTree tree;
    const HighlightReport report = HighlightIndexer::buildReport(tree, "/home/me");
    EXPECT_EQ(report.stats().size(), 44u);
    for (const auto& [filter, stat] : report.stats()) EXPECT_EQ(stat, HighlightStat::empty());
    EXPECT_EQ(report.uniqueBytes(), 0);
    EXPECT_TRUE(report.found().empty());
}

TEST(Indexer, SkipsSystemTopLevelFoldersOfTheRootOnly)
{
    // Six of the eight clips lie below a system name at the top level. USR and Private are spelled
    // with capitals to show that the names are compared without regard to case, and
    // home/me/private has such a name further down, where it must not be skipped.
    const std::vector<testing::Item> items{
        {"System/clip.mp4", 1}, {"Volumes/x/clip.mp4", 1}, {"USR/clip.mp4", 1}, {"proc/clip.mp4", 1},
        {"var/log/clip.mp4", 1}, {"Private/clip.mp4", 1}, {"home/me/private/clip.mp4", 1}, {"data/clip.mp4", 1},
    };
    const HighlightRuleIndex index = HighlightIndexer::buildIndex(HighlightRule::builtIn(), "/home/me");

    FixtureTree atSlash("/", items);
    EXPECT_EQ(pathsOf(HighlightIndexer::buildReport(atSlash.tree(), "/", index).stat(F::videos).matches),
              (std::set<std::string>{"/home/me/private/clip.mp4", "/data/clip.mp4"}));

    // Below another root the same names are ordinary folders.
    FixtureTree elsewhere("/mnt/disk", items);
    // All eight clips are found, the six skipped above among them: the names only matter directly
    // below "/".
    EXPECT_EQ(HighlightIndexer::buildReport(elsewhere.tree(), "/mnt/disk", index).stat(F::videos).matches.size(), 8u);
}

// A real home of a German desktop, scanned: its Documents folder is
// "Dokumente", as only its user-dirs.dirs says. The dependencies and the old
// incomplete download kept there are the person's; the same elsewhere in
// the home are offered.
TEST(Indexer, TheTranslatedNamedFoldersOfARealHomeHoldNoCandidates)
{
    testing::TempDir home;
    // Keeps the path of the written file, because the table of places below is built from the
    // bytes of this file.
    const std::string userDirs = home.write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                                                      "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    // Two projects with the same contents, one inside Dokumente and one outside, so only their
    // place can explain why one is offered and the other is not.
    for (const std::string project : {"Dokumente/app", "proj"}) {
        home.write(project + "/package.json", "{}");
        home.write(project + "/node_modules/lib/index.js", std::string(5000, 'j'));
    }
    // Thirty days is well past the seven-day limit. The age is taken from the real time because
    // the report below runs on the system clock.
    const auto month = std::filesystem::file_time_type::clock::now() - std::chrono::days(30);
    // The time is set after the file is written, since writing would make it new again. Both files
    // have the same size and age and differ only in their place.
    for (const char* part : {"Dokumente/Downloads/kept.part", "Downloads/old.part"})
        std::filesystem::last_write_time(home.write(part, std::string(3000, 'p')), month);

    const auto store = testing::scanFolder(home.path());
    // The Linux desktop layout is named outright, so the result does not depend on the system the
    // test runs on.
    const auto places = CleanupEligibilityEvaluator::Places::of(platform::FreeUpPlaces::table(
        platform::SearchPlaces::Layout::linuxDesktop, home.path(), testing::readBytes(userDirs),
        home.file(".local/share")));
    const HighlightRuleIndex index = HighlightIndexer::buildIndex(HighlightRule::builtIn(), home.path());
    const HighlightReport report = store->inspectTree([&](const ScanTree& tree) {
        // The places are passed in explicitly. They are what carries the translated folder name to
        // the candidate analysis; the walk itself still records the matches in Dokumente.
        return HighlightIndexer::buildReport(tree, home.path(), index, {}, platform::Clock::system(), places);
    });

    // Both projects' dependencies are found; only the one outside is offered.
    EXPECT_EQ(pathsOf(report.stat(F::nodeJS).matches),
              (std::set<std::string>{home.file("Dokumente/app/node_modules"), home.file("proj/node_modules")}));
    const CleanupCandidateAnalysis& analysis = report.cleanupAnalysis();
    EXPECT_EQ(pathsOf(analysis.candidates),
              (std::vector<std::string>{home.file("proj/node_modules"), home.file("Downloads/old.part")}));
    // The dependencies are tier A, so the old download is the only one left for review, and
    // kept.part in Dokumente/Downloads appears in neither tier.
    EXPECT_EQ(pathsOf(analysis.tierBCandidates), std::vector<std::string>{home.file("Downloads/old.part")});
}

// What a build or a package manager writes is told from what the person
// writes: package managers' and Python's folders are theirs whatever they
// hold; a build folder holds the person's documents, notes, pictures and
// media back, not its objects, executables, fingerprints and reports.
TEST(Indexer, TheVetoTellsWhatToolsWroteFromWhatThePersonWrote)
{
    const CategoryMask build = HighlightIndexer::categoryBit(F::buildArtifacts);
    const CategoryMask node = HighlightIndexer::categoryBit(F::nodeJS);
    struct Case {
        const char* what;
        std::vector<testing::Item> items;
        // The matched folder, and its category's bit when vetoed (0: offered).
        const char* folder;
        CategoryMask vetoed;
        std::uint8_t unreadable = 0;  // flags set on "<folder>/x"
    };
    // The first six cases are offered and the last four vetoed. The pairs matter: README.md is
    // harmless in node_modules while NOTES.md in rs/target vetoes, and the .txt reports of mvn
    // package do not veto a build folder although a .pdf does. The folder that could not be read
    // vetoes even node_modules, because nobody can tell what it holds.
    const Case cases[] = {
        {"a package's README, licence, changelog and picture",
         {{"web/package.json", 1},
          {"web/node_modules/next/package.json", 1},
          {"web/node_modules/next/README.md", 1},
          {"web/node_modules/next/LICENSE", 1},
          {"web/node_modules/next/CHANGELOG.md", 1},
          {"web/node_modules/next/dist/logo.png", 1},
          {"web/node_modules/.bin/next", 1}},
         "web/node_modules", 0},
        {"a virtual environment pip filled",
         {{"py/.venv/pyvenv.cfg", 1},
          {"py/.venv/bin/python3", 1},
          {"py/.venv/bin/Activate.ps1", 1},
          {"py/.venv/lib/python3.11/site-packages/pip-23.0.1.dist-info/LICENSE.txt", 1},
          {"py/.venv/lib/python3.11/site-packages/pip-23.0.1.dist-info/top_level.txt", 1},
          {"py/.venv/lib/python3.11/site-packages/pip-23.0.1.dist-info/RECORD", 1},
          {"py/.venv/lib/python3.11/site-packages/mpl/images/home.png", 1}},
         "py/.venv", 0},
        {"pip's cache entries with hashed names",
         {{".cache/pip/http-v2/a/b/c/d/e/abcdef0123456789", 1},
          {".cache/pip/http-v2/a/b/c/d/e/abcdef0123456789.body", 1},
          {".cache/pip/wheels/ab/cd/ef/0123/pkg-1.0-py3-none-any.whl", 1}},
         ".cache/pip", 0},
        {"a test cache's own README",
         {{"py/.pytest_cache/README.md", 1}, {"py/.pytest_cache/CACHEDIR.TAG", 1}},
         "py/.pytest_cache", 0},
        {"what cargo build writes",
         {{"rs/Cargo.toml", 1},
          {"rs/target/CACHEDIR.TAG", 1},
          {"rs/target/debug/.cargo-lock", 1},
          {"rs/target/debug/app", 1},
          {"rs/target/debug/app.d", 1},
          {"rs/target/debug/deps/app-0f1e2d3c", 1},
          {"rs/target/debug/deps/libx-0f1e2d3c.rlib", 1},
          {"rs/target/debug/.fingerprint/app-0f1e2d3c/invoked.timestamp", 1}},
         "rs/target", 0},
        {"what mvn package writes, test reports in plain text",
         {{"jv/pom.xml", 1},
          {"jv/target/classes/App.class", 1},
          {"jv/target/surefire-reports/AppTest.txt", 1},
          {"jv/target/maven-status/createdFiles.lst", 1},
          {"jv/target/app-1.0.jar", 1}},
         "jv/target", 0},
        {"the person's notes in a cargo target",
         {{"rs/Cargo.toml", 1}, {"rs/target/debug/app", 1}, {"rs/target/NOTES.md", 1}},
         "rs/target", build},
        {"the person's photo in a dist folder",
         {{"site/package.json", 1}, {"site/dist/app.js", 1}, {"site/dist/photo.jpg", 1}},
         "site/dist", build},
        {"the person's document in a build folder",
         {{"c/Makefile", 1}, {"c/build/app.o", 1}, {"c/build/report.pdf", 1}},
         "c/build", build},
        {"a folder the scan could not read in a dependency folder",
         {{"web/package.json", 1}, {"web/node_modules/x/", 0}, {"web/node_modules/y.js", 1}},
         "web/node_modules", node, 0x10},
    };
    const HighlightRuleIndex index = HighlightIndexer::buildIndex(HighlightRule::builtIn(), "/home/me");
    const platform::ManualClock clock = testing::fixedClock();
    // As the removal does, ~/.cache is not taken whole.
    const auto notTheCacheFolder = [](const DiskNode& n) { return n.path() != "/home/me/.cache"; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureTree fixture("/home/me", c.items);
        // Only the last case sets the flag. Its item "x/" ends in a slash, which makes it an empty
        // folder that the lookup by path can find.
        if (c.unreadable) fixture.tree().insertFlags(fixture.id(std::string(c.folder) + "/x"), c.unreadable);
        const HighlightReport report = HighlightIndexer::buildReport(
            fixture.tree(), "/home/me", index, {}, clock, CleanupEligibilityEvaluator::Places::running(),
            notTheCacheFolder);
        const std::string folder = fixture.absolute(c.folder);
        // Comparing the whole map also catches a veto on some other folder of the case. For an
        // offered folder the map has to stay empty.
        HighlightReport::VetoedRoots expected;
        if (c.vetoed) expected.emplace(folder, c.vetoed);
        EXPECT_EQ(report.cleanupVetoedRoots(), expected);
        const std::vector<std::string> offered = pathsOf(report.cleanupAnalysis().tierACandidates);
        // Checks both directions at once: a folder without a veto must be among the tier A
        // candidates, and a vetoed one must not be.
        EXPECT_EQ(std::find(offered.begin(), offered.end(), folder) != offered.end(), c.vetoed == 0)
            << ::testing::PrintToString(offered);
    }
}

// The same rule for a build folder, where the flagged folder sits beside ordinary build output
// that would not veto by itself.
TEST(Indexer, UnreadableFoldersInsideAProjectArtifactVetoIt)
{
    FixtureTree fixture("/home/me", {{"app/Makefile", 1}, {"app/build/obj/", 0}, {"app/build/out.o", 5}});
    fixture.tree().insertFlags(fixture.id("app/build/obj"), 0x10);
    const HighlightRuleIndex index = HighlightIndexer::buildIndex(HighlightRule::builtIn(), "/home/me");
    const HighlightReport report = HighlightIndexer::buildReport(fixture.tree(), "/home/me", index);
    // A veto takes the folder out of the candidates but not out of the report: it is still matched
    // and keeps its 5 bytes.
    EXPECT_EQ(report.stat(F::buildArtifacts).bytes, 5);
    EXPECT_EQ(report.cleanupVetoedRoots(),
              (HighlightReport::VetoedRoots{{"/home/me/app/build", HighlightIndexer::categoryBit(F::buildArtifacts)}}));
    EXPECT_TRUE(report.cleanupAnalysis().candidates.empty());
}

TEST(Indexer, RemovedNodesAndNotEnteredFoldersAreLeftOut)
{
    FixtureTree fixture("/data", {{"gone/a.mp4", 3}, {"closed/b.mp4", 4}, {"open/c.mp4", 5}});
    fixture.tree().removeSubtree(fixture.id("gone"));
    // Marks the folder as not entered; b.mp4 stays in the tree below it but must not be reported.
    fixture.tree().insertFlags(fixture.id("closed"), 0x01);
    // The root is given with a trailing slash here, and the paths must still come out as
    // "/data/open/..." without a doubled one.
    const HighlightReport report = HighlightIndexer::buildReport(fixture.tree(), "/data/");
    EXPECT_EQ(pathsOf(report.stat(F::videos).matches), std::set<std::string>{"/data/open/c.mp4"});
}

// A read-only snapshot is no file of any kind and no candidate of any
// category, even under a name and a size that would make a file one: its
// space comes back only through the file system's own tools.
TEST(Indexer, ASnapshotIsNoCandidate)
{
    FixtureTree fixture("/data", {{"open/c.mp4", 5}});
    const DirectorySubdirItem snapshot{
        .name = "old.mp4", .modifiedTime = daysAgo(400), .isSubvolume = true, .isSnapshot = true,
        .snapshotBytes = 9'000'000'000};
    (void)fixture.tree().appendChildren({}, {snapshot}, fixture.id("open"), 0);
    // The snapshot was added after the fixture had built its tree, so the totals have to be worked
    // out again before the walk reads them.
    fixture.tree().recomputeTotals();
    const HighlightReport report = HighlightIndexer::buildReport(fixture.tree(), "/data/");
    EXPECT_EQ(pathsOf(report.stat(F::videos).matches), std::set<std::string>{"/data/open/c.mp4"});
    // Goes through every category that found something, since the name, the age of 400 days and
    // the 9,000,000,000 bytes could each fit a different one.
    for (const F category : report.found())
        EXPECT_FALSE(pathsOf(report.stat(category).matches).contains("/data/open/old.mp4")) << int(category);
}

// Sizes a hostile file system reports may add up past the 64-bit range: the
// report's sums stop at its end instead of turning negative.
TEST(Indexer, ByteSumsStopAtTheLimit)
{
    // This is 2^62. Each size fits by itself, but two of them make 2^63, exactly one more than the
    // largest 64-bit signed value.
    constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max() / 2 + 1;
    FixtureTree fixture("/home/me", {{"a/one.zip", huge}, {"b/two.zip", huge}});
    const platform::ManualClock clock = testing::fixedClock();
    const HighlightReport report =
        HighlightIndexer::buildReport(fixture.tree(), fixture.rootPath(), HighlightRule::loadIndex(), {}, clock);
    const auto stat = report.stat(F::archives);
    ASSERT_EQ(stat.matches.size(), 2u);
    EXPECT_EQ(stat.bytes, std::numeric_limits<std::int64_t>::max());
    // The unique total is a sum of its own next to the one per category, so it has to stop at the
    // limit too.
    EXPECT_EQ(report.uniqueBytes(), std::numeric_limits<std::int64_t>::max());
}

TEST(StorageCategoryOfMask, FollowsTheLowestBit)
{
    using HighlightIndexer::categoryBit;
    // With no bit set there is no lowest bit to follow, and the result falls back to other.
    EXPECT_EQ(HighlightIndexer::storageCategory(0), StorageCategory::other);
    // Two bits are set and the lower one, editors, decides; games has no say.
    EXPECT_EQ(HighlightIndexer::storageCategory(categoryBit(F::editors) | categoryBit(F::games)),
              StorageCategory::developer);
    EXPECT_EQ(HighlightIndexer::storageCategory(categoryBit(F::browserCaches)), StorageCategory::system);
    EXPECT_EQ(HighlightIndexer::storageCategory(categoryBit(F::trash)), StorageCategory::system);
    EXPECT_EQ(HighlightIndexer::storageCategory(categoryBit(F::videos)), StorageCategory::media);
    EXPECT_EQ(HighlightIndexer::storageCategory(categoryBit(F::meetingRecordings)), StorageCategory::media);
    EXPECT_EQ(HighlightIndexer::storageCategory(categoryBit(F::downloads)), StorageCategory::documents);
    EXPECT_EQ(HighlightIndexer::storageCategory(categoryBit(F::oldLargeFiles)), StorageCategory::documents);
    EXPECT_EQ(HighlightIndexer::storageCategory(categoryBit(F::iosBackups)), StorageCategory::apps);

    // Only folders of these three categories can be vetoed for what they hold. A new category that
    // may contain a person's files has to be added to the mask to get that check.
    EXPECT_EQ(HighlightIndexer::vetoCategoryMask(),
              categoryBit(F::nodeJS) | categoryBit(F::buildArtifacts) | categoryBit(F::python));
    // Lists the categories whose bytes count as reclaimable. Videos, screenshots, downloads and
    // disk images are not among them, which is why the first test expects 0 for these.
    CategoryMask safe = 0;
    for (const F f : {F::nodeJS, F::xcode, F::buildArtifacts, F::gradle, F::appleDependencies, F::python, F::rustGo,
                      F::javaMaven, F::browserCaches, F::appCaches, F::logs})
        safe |= categoryBit(f);
    EXPECT_EQ(HighlightIndexer::safeReclaimableMask(), safe);
}

TEST(IndexerTables, HoldTheExtensionListsAndSystemNames)
{
    // The counts pin the tables, so adding or removing an extension has to be repeated here on
    // purpose.
    EXPECT_EQ(HighlightIndexer::personalExtensionHashes().size(), 86u);
    EXPECT_EQ(HighlightIndexer::buildOutputExtensionHashes().size(), 45u);
    EXPECT_EQ(HighlightIndexer::incompleteDownloadExtensionHashes().size(), 4u);
    // Asked in capitals, to show that the hash folds case and a file named NOTES.MD is treated
    // like notes.md.
    EXPECT_TRUE(HighlightIndexer::personalExtensionHashes().contains(foldedNameHash("MD")));
    EXPECT_TRUE(HighlightIndexer::buildOutputExtensionHashes().contains(foldedNameHash("js")));
    EXPECT_FALSE(HighlightIndexer::buildOutputExtensionHashes().contains(foldedNameHash("md")));
    for (const char* name : {"system", "usr", "bin", "sbin", "cores", "dev", "private", "volumes", "proc", "var", "etc"})
        EXPECT_TRUE(HighlightIndexer::systemRootNames().contains(name)) << name;
    // If home were in the list, a walk from "/" would pass over every home folder on a Linux
    // system.
    EXPECT_FALSE(HighlightIndexer::systemRootNames().contains("home"));
}

}  // namespace
}  // namespace brackwyn
