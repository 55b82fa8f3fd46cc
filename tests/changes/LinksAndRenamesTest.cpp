// Hard links made or undone after the map read their files, and folders
// renamed or moved with changes made inside them, each brought into the map
// the two ways a map follows its folder:
//   live      the folders the kernel names for the change (the folder of
//             each entry made or removed) are read by the updater, as a
//             live batch does;
//   reopened  the map is stored and read back as at the next launch (its
//             derived indexes made again from the stored columns), the
//             change is made while it is closed, and the launch's catch-up
//             sweeps the folders' change times and reads what they name,
//             with the map's time as the hard-link rule's capture time.
// Either way the map then says what a fresh scan of the tree says: every
// item with its bytes and date, every folder's bytes and files, which links
// are counted and which are counted elsewhere, the bytes of each kind of
// file, and the highlight report (each category's items and bytes, Free
// Up's candidates and tiers) kept up from the map as it was before.

#include "changes/ChangeTimeSweep.h"
#include "changes/IncrementalUpdater.h"

#include "platform/Clock.h"
#include "rules/HighlightIndexer.h"
#include "rules/KeptHighlightReport.h"
#include "rules/KindIndexer.h"
#include "support/TempDir.h"
#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <vector>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

// What the highlight panel and Free Up show of a report.
struct Shown {
    using Items = std::vector<std::pair<std::string, std::int64_t>>;
    std::map<DevBloatFilter, std::tuple<std::int64_t, std::int64_t, Items>> categories;
    std::int64_t unique = 0;
    std::int64_t uniqueReclaimable = 0;
    Items freeUp;
    std::int64_t tierA = 0;
    std::int64_t tierB = 0;
    friend bool operator==(const Shown&, const Shown&) = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s)
{
    out << "unique " << s.unique << ", reclaimable " << s.uniqueReclaimable << ", tiers " << s.tierA << "/" << s.tierB;
    for (const auto& [category, stat] : s.categories) {
        if (std::get<0>(stat) == 0) continue;
        out << "; " << int(category) << ": " << std::get<0>(stat) << " bytes";
        for (const auto& [path, size] : std::get<2>(stat)) out << " " << path << "=" << size;
    }
    for (const auto& [path, size] : s.freeUp) out << "; offered " << path << "=" << size;
    return out;
}

Shown shown(const HighlightReport& report)
{
    Shown out;
    for (const auto& [category, stat] : report.stats()) {
        Shown::Items items;
        for (const DiskNode& node : stat.matches) items.emplace_back(node.path(), node.size());
        out.categories[category] = {stat.bytes, stat.reclaimableBytes, std::move(items)};
    }
    out.unique = report.uniqueBytes();
    out.uniqueReclaimable = report.uniqueReclaimableBytes();
    for (const FreeUpCandidate& c : report.cleanupAnalysis().candidates)
        out.freeUp.emplace_back(c.node.path(), c.node.size());
    out.tierA = report.cleanupAnalysis().tierABytes;
    out.tierB = report.cleanupAnalysis().tierBBytes;
    return out;
}

// Every judgement made at one moment, a year from now, so that age rules
// agree and what they ask to be old enough is.
HighlightJudging judging()
{
    static const platform::ManualClock clock(platform::Clock::system().now() + std::chrono::days(400));
    HighlightJudging j;
    j.clock = &clock;
    return j;
}

// The report a map had before a change, to be kept up as it changes.
KeptHighlightReport keptReportOf(const ScanStore& map)
{
    auto kept = KeptHighlightReport::build(std::make_shared<const ScanTree>(map.tree()), map.rootPath(), judging());
    EXPECT_TRUE(kept.has_value());
    return std::move(*kept);
}

void expectAsAFreshScan(const ScanStore& map, const std::string& root, KeptHighlightReport& kept)
{
    expectCountedAsFreshScan(map, root);
    const auto fresh = scanFolder(root);
    const auto now = std::make_shared<const ScanTree>(map.tree());
    const auto scanned = std::make_shared<const ScanTree>(fresh->tree());
    EXPECT_EQ(KindIndexer::index(*now, rootID), KindIndexer::index(*scanned, rootID));
    if (kept.follow(now) == KeptHighlightReport::Followed::passNeeded)
        kept = *KeptHighlightReport::build(now, root, judging());
    const auto whole = KeptHighlightReport::build(scanned, root, judging());
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(shown(*kept.report()), shown(*whole->report()));
}

void link(const TempDir& dir, const std::string& from, const std::string& to)
{
    std::filesystem::create_directories(std::filesystem::path(dir.file(to)).parent_path());
    ASSERT_EQ(::link(dir.file(from).c_str(), dir.file(to).c_str()), 0) << from << " -> " << to;
}

void remove(const TempDir& dir, const std::string& relative)
{
    ASSERT_TRUE(std::filesystem::remove(dir.file(relative))) << relative;
}

void rename(const TempDir& dir, const std::string& from, const std::string& to)
{
    std::filesystem::rename(dir.file(from), dir.file(to));
}

// Files of one size and date: their inodes alone tell them apart.
void sameSizeAndDate(const TempDir& dir, const std::string& folder, int count)
{
    for (int i = 0; i < count; ++i) {
        const std::string path = dir.write(folder + "/f" + std::to_string(i), std::string(3000, char('a' + i % 26)));
        const timespec date[2] = {{1'500'000'000, 0}, {1'500'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), date, AT_SYMLINK_NOFOLLOW), 0);
    }
}

// A folder beside the maps, for the other name of a link into one.
const TempDir& outside()
{
    static const TempDir beside;
    return beside;
}

struct Case {
    const char* name;
    std::function<void(const TempDir&)> before;  // the tree the map is made of
    std::function<void(const TempDir&)> change;
    std::vector<std::string> named;  // what the kernel names for the change, relative ("" the root)
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"a link made in another folder",
         [](const TempDir& d) {
             d.write("a/big.iso", std::string(300'000, 'i'));
             d.write("b/keep", "k");
         },
         [](const TempDir& d) { link(d, "a/big.iso", "b/big.iso"); },
         {"b"}},
        {"a link made in a folder that sorts first, under another name",
         [](const TempDir& d) {
             d.write("m/video.mkv", std::string(200'000, 'v'));
             d.mkdir("a");
         },
         [](const TempDir& d) { link(d, "m/video.mkv", "a/copy.mkv"); },
         {"a"}},
        {"a link made in the same folder",
         [](const TempDir& d) { d.write("a/data.bin", std::string(150'000, 'd')); },
         [](const TempDir& d) { link(d, "a/data.bin", "a/data-2.bin"); },
         {"a"}},
        {"links made in a new folder, into a node_modules",
         [](const TempDir& d) {
             d.write("store/lodash.js", std::string(70'000, 'l'));
             d.write("store/react.js", std::string(90'000, 'r'));
             d.write("app/package.json", "{}");
         },
         [](const TempDir& d) {
             link(d, "store/lodash.js", "app/node_modules/lodash/index.js");
             link(d, "store/react.js", "app/node_modules/react/index.js");
         },
         {"app"}},
        {"a link to one of many files of one size and date, under another name",
         [](const TempDir& d) {
             sameSizeAndDate(d, "same", 40);
             d.mkdir("other");
         },
         [](const TempDir& d) { link(d, "same/f17", "other/g"); },
         {"other"}},
        {"a third link made",
         [](const TempDir& d) {
             d.write("a/x", std::string(60'000, 'x'));
             link(d, "a/x", "b/x");
             d.mkdir("c");
         },
         [](const TempDir& d) { link(d, "a/x", "c/x"); },
         {"c"}},
        {"the counted link removed, the other counts alone",
         [](const TempDir& d) {
             d.write("a/x", std::string(60'000, 'x'));
             link(d, "a/x", "b/x");
         },
         [](const TempDir& d) { remove(d, "a/x"); },
         {"a"}},
        {"the link counted elsewhere removed",
         [](const TempDir& d) {
             d.write("a/x", std::string(60'000, 'x'));
             link(d, "a/x", "b/x");
         },
         [](const TempDir& d) { remove(d, "b/x"); },
         {"b"}},
        {"one of three links removed",
         [](const TempDir& d) {
             d.write("a/x", std::string(60'000, 'x'));
             link(d, "a/x", "b/x");
             link(d, "a/x", "c/x");
         },
         [](const TempDir& d) { remove(d, "a/x"); },
         {"a"}},
        {"a link made and the first name removed",
         [](const TempDir& d) {
             d.write("a/x", std::string(60'000, 'x'));
             d.mkdir("b");
         },
         [](const TempDir& d) {
             link(d, "a/x", "b/x");
             remove(d, "a/x");
         },
         {"a", "b"}},
        {"a link made to a file outside the map",
         [](const TempDir& d) {
             d.write("in/keep", "k");
             outside().write("x", std::string(50'000, 'o'));
         },
         [](const TempDir& d) { ASSERT_EQ(::link(outside().file("x").c_str(), d.file("in/x").c_str()), 0); },
         {"in"}},
        {"a folder renamed, with files made two levels down",
         [](const TempDir& d) {
             d.write(".cache_f/yarn/v6/d1/pkg.tgz", std::string(40'000, 'p'));
             d.write(".cache_f/yarn/v6/meta.json", "{}");
         },
         [](const TempDir& d) {
             rename(d, ".cache_f", ".cache");
             d.write(".cache/yarn/v6/d2/new.tgz", std::string(30'000, 'n'));
             d.write(".cache/yarn/v6/d1/more.tgz", std::string(20'000, 'm'));
         },
         {"", ".cache/yarn/v6", ".cache/yarn/v6/d2", ".cache/yarn/v6/d1"}},
        {"a folder deep down renamed, with changes deeper still",
         [](const TempDir& d) {
             d.write("a/b/c/d/e/f.txt", std::string(10'000, 'f'));
             d.write("a/b/c/keep.txt", "k");
         },
         [](const TempDir& d) {
             rename(d, "a/b/c", "a/b/c2");
             d.write("a/b/c2/d/e/g.txt", std::string(12'000, 'g'));
             remove(d, "a/b/c2/d/e/f.txt");
         },
         {"a/b", "a/b/c2/d/e"}},
        {"a folder moved to another parent, then changed inside",
         [](const TempDir& d) {
             d.write("p/x/y/z/old.bin", std::string(25'000, 'o'));
             d.write("q/other/o", "o");
         },
         [](const TempDir& d) {
             rename(d, "p/x", "q/other/x");
             d.write("q/other/x/y/z/new.bin", std::string(35'000, 'n'));
         },
         {"p", "q/other", "q/other/x/y/z"}},
        {"renamed twice, the inner one too, then changed inside",
         [](const TempDir& d) { d.write("top/mid/leaf/l.txt", std::string(8'000, 'l')); },
         [](const TempDir& d) {
             rename(d, "top", "top2");
             rename(d, "top2/mid", "top2/mid2");
             d.write("top2/mid2/leaf/new.txt", std::string(9'000, 'n'));
         },
         {"", "top2", "top2/mid2/leaf"}},
        {"a renamed folder holding a hard link, its other name removed",
         [](const TempDir& d) {
             d.write("docs/sub/report.pdf", std::string(80'000, 'r'));
             link(d, "docs/sub/report.pdf", "share/report.pdf");
         },
         [](const TempDir& d) {
             rename(d, "docs", "papers");
             remove(d, "share/report.pdf");
         },
         {"", "share"}},
    };
    return all;
}

std::uint64_t madeAfterSettling()
{
    // Change times are read with a margin for coarse clocks: the trees are
    // older than the maps by more than it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    return platform::ChangeHistory::currentEventID();
}

}  // namespace

TEST(LinksAndRenames, TheLiveMapSaysWhatAFreshScanSays)
{
    const std::vector<Case>& table = cases();
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.before(dir);
        const auto map = scanFolder(dir.path());
        KeptHighlightReport kept = keptReportOf(*map);
        c.change(dir);
        PathSet named;
        for (const std::string& folder : c.named) named.insert(folder.empty() ? dir.path() : dir.file(folder));
        const auto result = IncrementalUpdater()
                                .apply(named, {}, 99, map, 0, ScanContext::background, false)
                                .get();
        EXPECT_TRUE(result.has_value()) << describe(result.error());
        if (result) expectAsAFreshScan(*map, dir.path(), kept);
    }
}

TEST(LinksAndRenames, TheReopenedMapCaughtUpSaysWhatAFreshScanSays)
{
    const std::vector<Case>& table = cases();
    std::vector<std::unique_ptr<TempDir>> dirs;
    for (const Case& c : table) {
        dirs.push_back(std::make_unique<TempDir>());
        c.before(*dirs.back());
    }
    const std::uint64_t madeAt = madeAfterSettling();
    const auto captureTime = static_cast<std::uint32_t>(madeAt / 1'000'000'000ULL);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Case& c = table[i];
        const TempDir& dir = *dirs[i];
        SCOPED_TRACE(c.name);
        // Stored and read back: only the stored columns come through.
        ScanTree reopened(scanFolder(dir.path())->tree().exportColumns());
        reopened.recomputeTotals();
        const auto map = std::make_shared<ScanStore>(std::move(reopened), madeAt, dir.path(), true);
        KeptHighlightReport kept = keptReportOf(*map);
        c.change(dir);

        const auto swept = map->inspectTree(
            [&](const ScanTree& tree) { return ChangeTimeSweep::sweep(tree, dir.path(), madeAt); });
        EXPECT_TRUE(swept.has_value());
        if (!swept) continue;
        const auto result = IncrementalUpdater()
                                .apply(swept->changed, swept->recursive, 99, map, captureTime,
                                       ScanContext::background, false)
                                .get();
        if (std::string(c.name) == "a link made to a file outside the map") {
            // A file of two links older than the map, none of which the map
            // held: the rule cannot tell where its other link was, and the
            // launch asks for a scan.
            ASSERT_FALSE(result.has_value());
            const auto* error = std::get_if<IncrementalUpdater::UpdateError>(&result.error());
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind, IncrementalUpdater::UpdateError::Kind::hardLinkConflict);
            continue;
        }
        EXPECT_TRUE(result.has_value()) << describe(result.error());
        if (result) expectAsAFreshScan(*map, dir.path(), kept);
    }
}
