// The figures derived from a map, kept up from each batch of changes,
// against the same figures made from scratch on the same map: the highlight
// report with its categories, review and analysis, the kind totals, the
// unreadable and dataless counts and the large files. One real folder is
// changed on disk step after step and each step brought into its map as a
// live batch brings it (the incremental updater, or the person's removal),
// so the kept figures carry everything the earlier steps did to them.

#include "changes/IncrementalUpdater.h"
#include "changes/LargeFileDrift.h"
#include "changes/UpdaterTestSupport.h"
#include "rules/HighlightIndexer.h"
#include "rules/KeptHighlightReport.h"
#include "rules/KindIndexer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace brackwyn {
namespace {

using testing::TempDir;
using Followed = KeptHighlightReport::Followed;

// One node as one line of text, the piece both overloads below build on. The time is cut to whole
// seconds, so two nodes that differ only by a fraction of a second read the same, while a change
// of size, category or either mark shows.
std::string describe(const DiskNode& node)
{
    std::ostringstream out;
    out << node.path() << " " << node.size() << (node.isDirectory() ? " dir" : "") << " c"
        << static_cast<int>(node.category()) << " m" << std::chrono::duration_cast<std::chrono::seconds>(
                                                          node.modifiedDate().time_since_epoch())
                                                          .count()
        << (node.isSafeToDelete() ? " safe" : "") << (node.isSIPProtected() ? " protected" : "");
    return out.str();
}

// Keeps the order of the list, so the same candidates in another order count as a difference.
std::string describe(const std::vector<FreeUpCandidate>& candidates)
{
    std::string out;
    for (const FreeUpCandidate& c : candidates)
        out += "  " + describe(c.node) + " as " + std::string(rawValue(c.category)) + "\n";
    return out;
}

// Everything a report holds, in its order, as text: a difference shows
// where it lies.
std::string describe(const HighlightReport& report)
{
    std::ostringstream out;
    for (const auto& [filter, stat] : report.stats()) {
        // A category without matches and bytes is left out, so a report that stores an empty entry
        // for it reads the same as one that has no entry at all.
        if (stat.matches.empty() && stat.bytes == 0) continue;
        out << rawValue(filter) << " bytes " << stat.bytes << " reclaimable " << stat.reclaimableBytes << "\n";
        for (const auto& [other, bytes] : stat.overlaps) out << "  overlaps " << rawValue(other) << " " << bytes << "\n";
        for (const DiskNode& node : stat.matches) out << "  " << describe(node) << "\n";
    }
    out << "unique " << report.uniqueBytes() << " reclaimable " << report.uniqueReclaimableBytes() << "\nfound";
    for (const DevBloatFilter filter : report.found()) out << " " << rawValue(filter);
    out << "\nreview\n" << describe(report.reviewCandidates());
    // The copy into an ordered map sorts the roots by path. Only a differing root or mask can then
    // show as a difference, not the order in which a report happens to hold them.
    const std::map<std::string, CategoryMask> vetoed(report.cleanupVetoedRoots().begin(),
                                                     report.cleanupVetoedRoots().end());
    for (const auto& [path, mask] : vetoed) out << "vetoed " << path << " " << mask << "\n";
    const CleanupCandidateAnalysis& analysis = report.cleanupAnalysis();
    out << "candidates\n" << describe(analysis.candidates) << "tier A " << analysis.tierABytes << "\n"
        << describe(analysis.tierACandidates) << "tier B " << analysis.tierBBytes << "\n"
        << describe(analysis.tierBCandidates);
    return out.str();
}

// The marks counted row by row.
ScanTree::UnreadableMarks countedMarks(const ScanTree& tree)
{
    ScanTree::UnreadableMarks marks;
    for (NodeID id = 0; id < tree.nodeCount(); ++id) {
        // Removed rows keep their place in the numbering, so the loop meets them and has to pass
        // over them. A row without the accessDenied bit is skipped whatever else it carries, a
        // readError left alone included.
        if (!tree.isLive(id) || !tree.flags(id).contains(ScanNodeFlags::accessDenied)) continue;
        ++marks.all;
        // A row with both bits counts in `all` but not in `refused`: one folder refused and one
        // failed give all 2, refused 1.
        if (!tree.flags(id).contains(ScanNodeFlags::readError)) ++marks.refused;
    }
    return marks;
}

// Adds 0 or 1 for each row and does not ask whether the row is live. The comparison with
// datalessCount() therefore holds only while no removed row still carries the bit without being
// counted there too.
std::int64_t countedDataless(const ScanTree& tree)
{
    std::int64_t count = 0;
    for (NodeID id = 0; id < tree.nodeCount(); ++id) count += tree.flags(id).contains(ScanNodeFlags::dataless);
    return count;
}

// The live files of at least `bytes`, row by row.
std::set<NodeID> countedLargeFiles(const ScanTree& tree, std::int64_t bytes)
{
    std::set<NodeID> out;
    for (NodeID id = 1; id < tree.nodeCount(); ++id)
        if (tree.type(id) == ScanNodeType::file && tree.rawSize(id) >= bytes) out.insert(id);
    return out;
}

// Only the ids matter to the comparison; as a set they lose their order, so the two sides may find
// the files in any order.
std::set<NodeID> idsOf(const std::vector<LargeFileDrift::LargeFile>& files)
{
    std::set<NodeID> out;
    for (const auto& file : files) out.insert(file.id);
    return out;
}

// Gives a file `bytes` of allocated space without writing them; false
// where the file system cannot.
bool reserve(const std::string& path, off_t bytes)
{
    // There is no O_TRUNC, so a second call with a larger number extends the existing file in
    // place. The parent folder has to exist, since O_CREAT makes only the file.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    // posix_fallocate returns the error number itself and 0 on success, and it raises the file's
    // size when the range ends beyond it.
    const bool done = fd >= 0 && ::posix_fallocate(fd, 0, bytes) == 0;
    if (fd >= 0) ::close(fd);
    return done;
}

// Sets the modification time back by whole days of 24 hours, so 40 days are 960 hours. Call it
// after the last write to the file, as a write sets the time to now again; the file must exist, or
// last_write_time throws.
void setAge(const std::string& path, int days)
{
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * days);
    std::filesystem::last_write_time(path, when);
}

// Each test gets its own folder on disk and its own map of it. The members are made in the order
// they are declared and before the constructor's body runs, so `dir` has to stay above `index`,
// which is built from its path.
class KeptFigures : public ::testing::Test {
protected:
    KeptFigures()
    {
        // Some folders are left one file short on purpose of later steps: rustproj/target has no
        // Cargo.toml beside it and venv holds no pyvenv.cfg, so the steps that add them can turn a
        // folder already in the map into a match.
        for (const auto& [path, bytes] : std::vector<std::pair<std::string, std::size_t>>{
                 {"proj/package.json", 300},
                 {"proj/node_modules/lib/index.js", 5000},
                 {"proj/node_modules/lib/package.json", 100},
                 {"proj/node_modules/inner/x.js", 700},
                 {"docs/package.json", 10},
                 {"docs/node_modules/a.js", 20},
                 {"site/package.json", 10},
                 {"site/dist/app.js", 600},
                 {"Downloads/setup.part", 900},
                 {"Downloads/movie.mp4", 4000},
                 {"Library/Logs/old.log", 300},
                 {"Library/Logs/new.log", 5},
                 {"deep/a/b/c/d/notes.txt", 100},
                 {"deep/a/b/c/d/e/x.log", 600},
                 {"keep/readme.txt", 50},
                 {"keep/photo.jpg", 7000},
                 {"rustproj/target/debug/app.bin", 8000},
                 {"venv/lib/site.py", 400},
                 {"tools/tool.zip", 2000},
             })
            dir.write(path, std::string(bytes, 'x'));
        // The ages are set after the files are written and before the scan, which reads them into
        // the map. Library/Logs/new.log stays fresh until a later step ages it.
        setAge(dir.file("Downloads/setup.part"), 20);
        setAge(dir.file("Library/Logs/old.log"), 40);
        setAge(dir.file("deep/a/b/c/d/e/x.log"), 40);
        // Large enough for the drift check, which measures the large files
        // again in every batch.
        dir.mkdir("big");
        // The result is kept because the step that grows this file can be run, and its outcome be
        // foretold, only where space can be reserved.
        bigIsMeasured = reserve(dir.file("big/disk.iso"), LargeFileDrift::minimumBytes());
        // Real bytes stand in where nothing could be reserved, so the file still counts among the
        // two large ones at the end of the test.
        if (!bigIsMeasured) testing::appendBytes(dir.file("big/disk.iso"), 9 * testing::MiB);
        // The scan comes last, so the map starts out equal to the finished folder and whatever a
        // batch brings in is the work of a step.
        store = testing::scanFolder(dir.path());
    }

    std::shared_ptr<const ScanTree> tree() const { return store->sharedTree(); }

    // Finds a node by its path below the root as the map stands at that moment, and gives noneID
    // when it holds no such path. A step must therefore use the names the earlier steps left
    // behind, deep/z and not deep/a after the rename.
    NodeID id(const std::string& relative) const
    {
        return store->inspectTree([&](const ScanTree& t) {
            return t.nodeID(relative, store->rootPath()).value_or(noneID);
        });
    }

    // Brings changes on disk into the map as one batch. `changed` names folders whose listing is
    // read again, the empty name standing for the root; `recursive` names folders read with
    // everything below them. A change on disk has to be made before the call.
    void applyBatch(const std::vector<std::string>& changed, const std::vector<std::string>& recursive = {})
    {
        PathSet folders, whole;
        for (const std::string& f : changed) folders.insert(f.empty() ? dir.path() : dir.file(f));
        for (const std::string& f : recursive) whole.insert(dir.file(f));
        // The event number rises with each batch, the first one being 101. The last argument is
        // asked whether to stop and here says no, so a batch runs to its end.
        const auto result = IncrementalUpdater().applyNow(folders, whole, ++event, *store, 0, ScanContext::background,
                                                          false, [] { return false; });
        // ASSERT_TRUE leaves only this helper, not the test that called it, so after a failure the
        // step goes on and its comparisons still run.
        ASSERT_TRUE(result.has_value());
    }

    // Hands out the addresses of fixture members, which have to outlive the use made of them. The
    // kept report and each fresh one are judged by the same rules and the same clock, so a
    // difference between them cannot come from either.
    KeptHighlightReport::Judging judging() const { return {&index, &clock, KeptHighlightReport::Places::running()}; }

    TempDir dir;
    std::shared_ptr<ScanStore> store;
    std::uint64_t event = 100;
    bool bigIsMeasured = false;
    // Starts at the real time, since setAge counts the ages back from it, and then stands still. A
    // log cannot cross an age limit between following the kept report and building the fresh one.
    platform::ManualClock clock{platform::Clock::system().now()};
    HighlightRuleIndex index = HighlightIndexer::buildIndex(HighlightRule::builtIn(), dir.path());
};

TEST_F(KeptFigures, AfterEachKindOfChangeEqualWhatAPassOverTheWholeMapMakes)
{
    // Built once, before the first step, and only followed from then on, so an error made in one
    // step is carried into the comparisons after it.
    std::optional<KeptHighlightReport> kept = KeptHighlightReport::build(tree(), dir.path(), judging());
    ASSERT_TRUE(kept);
    KindIndexer::KeptTotals rootKinds(tree(), rootID);
    // Totals of a folder below the root, which must take in what moves into it and drop what
    // leaves. No step renames or removes keep itself, so the node held here and the path looked up
    // in the loop mean the same folder.
    KindIndexer::KeptTotals keepKinds(tree(), id("keep"));
    const auto setFlag = [&](const std::string& relative, std::uint8_t bit, bool on) {
        const NodeID node = id(relative);
        store->withTree([&](ScanTree& t) {
            // Reads all the flags and writes them back with a single bit changed, so a second mark
            // on the same node leaves the first in place. Only the map changes here; nothing
            // happens on disk and no batch runs.
            const std::uint8_t flags = t.flags(node).rawValue;
            t.setFlags(node, on ? static_cast<std::uint8_t>(flags | bit) : static_cast<std::uint8_t>(flags & ~bit));
        });
    };

    struct Change {
        const char* what;
        std::function<void()> act;
        // What becomes of the report; nothing where either may be right.
        std::optional<Followed> report;
    };
    // The order matters, as many steps build on what an earlier one left: the paths under deep/z
    // need the rename, the venv leaves keep only after it was moved there, and new.zip is removed
    // near the end after the second step wrote it.
    const Change changes[] = {
        {"a plain file rewritten deep down",
         [&] {
             // The file grows from 100 to 3000 bytes and the folders above it grow as well, yet
             // the report is expected to stay as it is, because no match takes part. The kind
             // totals do change.
             dir.write("deep/a/b/c/d/notes.txt", std::string(3000, 'n'));
             applyBatch({"deep/a/b/c/d"});
         },
         Followed::unchanged},
        {"an archive appears at the root",
         [&] {
             dir.write("new.zip", std::string(5000, 'z'));
             applyBatch({""});
         },
         Followed::changed},
        {"an old log appears deep down",
         [&] {
             dir.write("deep/a/b/c/d/e/y.log", std::string(700, 'l'));
             // The age has to be set between the write and the batch, otherwise the map would take
             // in a log written just now.
             setAge(dir.file("deep/a/b/c/d/e/y.log"), 45);
             applyBatch({"deep/a/b/c/d/e"});
         },
         Followed::changed},
        {"a matched file grows",
         [&] {
             dir.write("Downloads/movie.mp4", std::string(90000, 'm'));
             applyBatch({"Downloads"});
         },
         Followed::changed},
        {"a file inside a matched folder grows, the folder's bytes with it",
         [&] {
             // The batch names only the inner folder, while the match lies above it. The 39300
             // added bytes have to travel up to the matched folder for the report to notice them.
             dir.write("proj/node_modules/inner/x.js", std::string(40000, 'j'));
             applyBatch({"proj/node_modules/inner"});
         },
         Followed::changed},
        {"a matched file goes",
         [&] {
             // A file that is gone can be noticed only by its absence from the parent's listing,
             // so the batch names Downloads.
             std::filesystem::remove(dir.file("Downloads/movie.mp4"));
             applyBatch({"Downloads"});
         },
         Followed::changed},
        {"a folder appears with everything in it",
         [&] {
             // Only the root is named in the batch, though files lie three levels down: a folder
             // the map does not know yet has to be read in with its contents.
             dir.write("newproj/package.json", "{}");
             dir.write("newproj/node_modules/m/index.js", std::string(3000, 'i'));
             dir.write("newproj/node_modules/m/lib.js", std::string(3000, 'i'));
             applyBatch({""});
         },
         Followed::changed},
        {"a matched folder goes with everything in it",
         [&] {
             std::filesystem::remove_all(dir.file("docs/node_modules"));
             applyBatch({"docs"});
         },
         Followed::changed},
        {"a folder is renamed",
         [&] {
             // In the listing of deep one folder goes and another appears. The old logs further
             // down keep their content but have to show up in the report under their new paths.
             std::filesystem::rename(dir.file("deep/a"), dir.file("deep/z"));
             applyBatch({"deep"});
         },
         Followed::changed},
        {"a folder becomes a package the walk does not enter",
         [&] {
             std::filesystem::rename(dir.file("tools"), dir.file("tools.app"));
             applyBatch({""});
         },
         Followed::changed},
        {"a sibling makes a folder match",
         [&] {
             // Nothing in rustproj/target changes here. The new file beside it makes it a match,
             // so following must judge again the neighbours of what changed and not just the
             // changed node.
             dir.write("rustproj/Cargo.toml", "[package]");
             applyBatch({"rustproj"});
         },
         Followed::changed},
        {"a sibling goes, and the match below it with it",
         [&] {
             // The reverse case: node_modules stays on disk untouched, but what made it a match is
             // gone from beside it.
             std::filesystem::remove(dir.file("proj/package.json"));
             applyBatch({"proj"});
         },
         Followed::changed},
        {"a child makes a folder match",
         [&] {
             // Here the deciding file lies inside the folder that becomes a match, so the parent
             // of the new node has to be judged again.
             dir.write("venv/pyvenv.cfg", "home = /usr");
             applyBatch({"venv"});
         },
         Followed::changed},
        {"a folder moves into another with everything in it",
         [&] {
             // Both the folder it left and the folder it entered go into one batch. The totals of
             // keep gain 400 bytes from site.py and 11 from pyvenv.cfg.
             std::filesystem::rename(dir.file("venv"), dir.file("keep/venv"));
             applyBatch({"", "keep"});
         },
         Followed::changed},
        {"and moves out again",
         [&] {
             // The totals of keep have to lose those 411 bytes again, while the totals of the root
             // come out the same as before the move.
             std::filesystem::rename(dir.file("keep/venv"), dir.file("deep/venv"));
             applyBatch({"keep", "deep"});
         },
         Followed::changed},
        {"a package's own README appears in a dependency folder",
         [&] {
             dir.write("newproj/node_modules/m/README.md", "read me");
             applyBatch({"newproj/node_modules/m"});
         },
         Followed::changed},
        {"the person's own file appears under a veto root",
         [&] {
             dir.write("site/dist/notes.md", "mine");
             applyBatch({"site/dist"});
         },
         Followed::changed},
        {"an unreadable folder appears under a veto root",
         [&] {
             // The README goes first, so a veto found here comes from the unreadable mark and not
             // from that file.
             std::filesystem::remove(dir.file("newproj/node_modules/m/README.md"));
             applyBatch({"newproj/node_modules/m"});
             setFlag("newproj/node_modules/m", ScanNodeFlags::accessDenied, true);
         },
         std::nullopt},
        {"an unreadable folder appears elsewhere, failed rather than refused",
         [&] {
             setFlag("deep/z/b", ScanNodeFlags::accessDenied, true);
             // With both bits set the folder raises the count of all unreadable ones and leaves
             // the count of refused ones alone.
             setFlag("deep/z/b", ScanNodeFlags::readError, true);
         },
         Followed::unchanged},
        {"the unreadable folders become readable",
         [&] {
             setFlag("newproj/node_modules/m", ScanNodeFlags::accessDenied, false);
             // Only accessDenied is cleared, so readError stays on the node. By itself that bit
             // must not keep the folder in either count.
             setFlag("deep/z/b", ScanNodeFlags::accessDenied, false);
         },
         Followed::changed},
        {"a file is marked dataless",
         [&] { setFlag("keep/photo.jpg", ScanNodeFlags::dataless, true); },
         std::nullopt},
        {"a log grows old",
         [&] {
             // The content stays at 5 bytes and only the modification time moves, so the batch has
             // to take in a new date even where the size is the same.
             setAge(dir.file("Library/Logs/new.log"), 35);
             applyBatch({"Library/Logs"});
         },
         Followed::changed},
        {"a large file grows in place while another folder changes",
         [&] {
             // The batch below names only keep. The extra MiB in big can reach the map solely
             // because the large files are measured again in every batch.
             if (bigIsMeasured) ASSERT_TRUE(reserve(dir.file("big/disk.iso"), LargeFileDrift::minimumBytes() + testing::MiB));
             dir.write("keep/note.txt", "n");
             applyBatch({"keep"});
         },
         bigIsMeasured ? std::optional(Followed::changed) : std::nullopt},
        {"a file that grew large",
         [&] {
             // Nine MiB of real bytes, written in a folder the batch names, make the second of the
             // two large files counted at the end.
             testing::appendBytes(dir.file("keep/video.bin"), 9 * testing::MiB);
             applyBatch({"keep"});
         },
         std::nullopt},
        {"the root's own listing loses a file",
         [&] {
             std::filesystem::remove(dir.file("new.zip"));
             applyBatch({""});
         },
         Followed::changed},
        {"a folder read again with everything below it",
         [&] {
             // The new file lies three folders below deep and no folder is named for a plain
             // reading, so it is found only if the recursive reading goes all the way down.
             dir.write("deep/z/b/c/w.gz", std::string(500, 'g'));
             applyBatch({}, {"deep"});
         },
         Followed::changed},
        {"an unreadable folder and a dataless file go with the folder that held them",
         [&] {
             // Both marks are set and their nodes removed before the report is followed again. The
             // map's own counts must rise and fall in between, or they would keep a folder and a
             // file that no longer exist.
             setFlag("deep/z/b/c/d/e", ScanNodeFlags::accessDenied, true);
             setFlag("deep/z/b/c/d/e/y.log", ScanNodeFlags::dataless, true);
             std::filesystem::remove_all(dir.file("deep/z/b/c/d/e"));
             applyBatch({"deep/z/b/c/d"});
         },
         Followed::changed},
        {"the person removes a folder that holds an unreadable one",
         [&] {
             // The mark sits one level below the folder that is removed, so the removal has to
             // take the marks of everything beneath it out of the counts.
             setFlag("Library/Logs", ScanNodeFlags::accessDenied, true);
             std::filesystem::remove_all(dir.file("Library"));
             ASSERT_TRUE(store->removeSubtreeAtPath(dir.file("Library")));
         },
         std::nullopt},
        {"the person removes a folder",
         [&] {
             std::filesystem::remove_all(dir.file("rustproj"));
             // No batch runs here. The node is taken out of the map directly, and the report has
             // to learn from the map alone that the match made by Cargo.toml is gone.
             ASSERT_TRUE(store->removeSubtreeAtPath(dir.file("rustproj")));
         },
         Followed::changed},
    };

    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.act();
        // The kept and the fresh figures are both taken from this one map, so they cannot differ
        // because the map moved on between them.
        const std::shared_ptr<const ScanTree> now = tree();

        const Followed followed = kept->follow(now, {}, {});
        // The steps only add to the numbering or remove from it, never number the nodes anew, so a
        // full pass must not be asked for. The test ends here if it is, since the kept report
        // would no longer carry the earlier steps.
        ASSERT_NE(followed, Followed::passNeeded);
        if (change.report) {
            EXPECT_EQ(followed, *change.report);
        }
        const std::optional<KeptHighlightReport> fresh = KeptHighlightReport::build(now, dir.path(), judging());
        ASSERT_TRUE(fresh);
        // Compared also after a step reported as unchanged, so a report that overlooks a change is
        // caught here even if no outcome was laid down for the step.
        EXPECT_EQ(describe(*kept->report()), describe(*fresh->report()));

        ASSERT_TRUE(rootKinds.follow(now));
        EXPECT_EQ(rootKinds.totals(), KindIndexer::index(*now, rootID));
        ASSERT_TRUE(keepKinds.follow(now));
        EXPECT_EQ(keepKinds.totals(), KindIndexer::index(*now, id("keep")));

        // These counts are kept by the map itself, so they are checked against a walk over its
        // rows instead of a second map.
        EXPECT_EQ(now->unreadableMarks(), countedMarks(*now));
        EXPECT_EQ(now->datalessCount(), countedDataless(*now));
        EXPECT_EQ(idsOf(LargeFileDrift::largeFiles(*now, ScanTree::largeItemBytes)),
                  countedLargeFiles(*now, ScanTree::largeItemBytes));
    }
    // The steps did reach every figure.
    EXPECT_FALSE(kept->report()->found().empty());
    EXPECT_FALSE(kept->report()->cleanupVetoedRoots().empty());
    // The two are big/disk.iso and keep/video.bin; the largest of the other files written has
    // 90000 bytes.
    EXPECT_EQ(countedLargeFiles(*tree(), ScanTree::largeItemBytes).size(), 2u);
}

// The report of a pass over the whole map lists what it found in path
// order, however the scan happened to list the folders.
TEST_F(KeptFigures, APassListsMatchesInPathOrder)
{
    const auto kept = KeptHighlightReport::build(tree(), dir.path(), judging());
    ASSERT_TRUE(kept);
    for (const auto& [filter, stat] : kept->report()->stats()) {
        std::vector<std::string> paths;
        for (const DiskNode& node : stat.matches) paths.emplace_back(node.path());
        // Whole paths are compared byte by byte, not folder by folder, so "a-b" comes before
        // "a/b". Equal neighbours and an empty list pass.
        EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end())) << rawValue(filter);
    }
}

// A map numbered anew (fewer nodes) cannot be followed: the caller passes
// over it whole.
TEST_F(KeptFigures, AMapWithFewerNodesIsNotFollowed)
{
    auto kept = KeptHighlightReport::build(tree(), dir.path(), judging());
    ASSERT_TRUE(kept);
    KindIndexer::KeptTotals kinds(tree(), rootID);
    // Removing a folder first is what gives compacted() rows to leave out; without it the new map
    // would have as many nodes as the old one.
    std::filesystem::remove_all(dir.file("proj"));
    applyBatch({""});
    const auto compacted = std::make_shared<const ScanTree>(tree()->compacted());
    // The kept figures refer to nodes by number, and in the compacted map a number may mean
    // another node. Both kinds of kept figures have to refuse it instead of giving wrong sums.
    EXPECT_EQ(kept->follow(compacted), Followed::passNeeded);
    EXPECT_FALSE(kinds.follow(compacted));
}

}  // namespace
}  // namespace brackwyn
