// The list query over the columns of a whole scan tree.

#include "scan/tree/TreeFilterQuery.h"

#include "ListingFixture.h"
#include "QueryOptionsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

using namespace brackwyn;
using brackwyn::testing::at;
using brackwyn::testing::Listing;

namespace {

constexpr std::uint32_t nowSeconds = 1'800'000'000;
const Date scanNow = Date(std::chrono::seconds(nowSeconds));
constexpr std::int64_t GB = 1'000'000'000;

// One entry of a fixture: a path relative to the root, a trailing "/" for a
// folder; files carry a size and a use time.
struct Entry {
    std::string path;
    std::int64_t size = 0;
    std::uint32_t time = 0;
};

// Appends one listing per folder, parents first, as a scan does, then
// recomputes the totals and use times.
ScanTree buildTree(const std::vector<Entry>& entries)
{
    std::map<std::string, Listing> listings;
    listings[""];
    for (const Entry& e : entries) {
        const bool folder = e.path.ends_with('/');
        const std::string path = folder ? e.path.substr(0, e.path.size() - 1) : e.path;
        const std::size_t slash = path.rfind('/');
        const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (folder) {
            listings[parent].dir(name);
            listings[path];
        } else {
            listings[parent].file(name, brackwyn::testing::FileSpec{.size = e.size, .modified = e.time, .accessed = e.time});
        }
    }
    ScanTree tree;
    // std::map orders parents before their children.
    for (const auto& [path, listing] : listings) listing.into(tree, path.empty() ? rootID : at(tree, path));
    tree.recomputeTotals();
    return tree;
}

constexpr std::uint32_t dormant = nowSeconds - 200 * 86'400;

// A whole-disk scan of "/" (62 nodes).
ScanTree diskTree()
{
    std::vector<Entry> entries = {
        {"System/"}, {"System/Library/"}, {"System/Library/huge.dat", 3 * GB, dormant},
        {"usr/"}, {"usr/lib/"}, {"usr/lib/libbig.so", 2 * GB, dormant},
        {"proc/"}, {"proc/kcore", GB + 5, dormant},
        {"etc/"}, {"etc/conf", 10, dormant},
        {"home/"}, {"home/u/"},
        {"home/u/Projects/"}, {"home/u/Projects/Projects.md", 100},
        {"home/u/Projects/node_modules/"}, {"home/u/Projects/node_modules/index.js", 10},
        {"home/u/Projects/node_modules/pkg.json", 20}, {"home/u/Projects/build.zip", 300},
        {"home/u/Apps/"}, {"home/u/Apps/Tool.app/"}, {"home/u/Apps/Tool.app/Contents/"},
        {"home/u/Apps/Tool.app/Contents/binary", GB + 1},
        {"home/u/Huge/"}, {"home/u/Huge/big.dat", GB + 1}, {"home/u/Huge/exact.dat", GB},
        {"home/u/Huge/parts/"}, {"home/u/Huge/parts/p1", GB - 1}, {"home/u/Huge/parts/p2", GB - 1},
        {"home/u/Huge/parts/p3", GB - 1}, {"home/u/Huge/parts/tiny", 2},
        {"home/u/Deep/"},
        {"home/u/Mixed/"}, {"home/u/Mixed/sub/"}, {"home/u/Mixed/sub/inner.dat", 1'200'000'000},
        {"home/u/Mixed/note", 5},
        {"home/u/Old/"}, {"home/u/Old/older", 7, nowSeconds - 15'552'001},
        {"home/u/Old/exact180", 8, nowSeconds - 15'552'000}, {"home/u/Old/ancient", 9, 600'000'000},
        {"home/u/Old/future", 11, nowSeconds + 10},
        {"home/u/Attic/"}, {"home/u/Attic/old1", 30, dormant}, {"home/u/Attic/old2", 40, dormant},
        {"home/u/Archives/"}, {"home/u/Archives/a.zip", 40}, {"home/u/Archives/notes.txt", 41},
    };
    // 3 GB in fifteen files of 200 MB.
    for (int i = 0; i < 15; ++i) entries.push_back({"home/u/Deep/f" + std::to_string(100 + i), 200'000'000});
    return buildTree(entries);
}

using brackwyn::testing::options;

TreeFilterQuery::Result query(const ScanTree& tree, const TreeQueryOptions& o, std::string_view scope = "/",
                              const TreeFilterQuery::PathSet& safe = {}, const TreeFilterQuery::PathSet& developer = {},
                              std::string_view root = "/")
{
    return TreeQuery::agentQuery(tree, root, scope, o, safe, developer, scanNow);
}

std::vector<std::string> paths(const TreeFilterQuery::Result& r)
{
    std::vector<std::string> out;
    for (const DiskNode& n : r.nodes) out.emplace_back(n.path());
    return out;
}

}  // namespace

// Each lens of the whole-tree query over one scan of "/". Unlike the node
// query, `large` takes only files and packages, archives go by the stored
// kind byte, dormancy by the last-use column, and the system's top-level
// folders are left out under any lens but `all`.
TEST(TreeQueryScan, LensTable)
{
    const ScanTree tree = diskTree();
    struct Row {
        const char* name;
        TreeQueryOptions o;
        std::vector<std::string> want;
        std::int64_t count;
        std::int64_t bytes;
    };
    const std::vector<Row> rows = {
        // Plain folders are never large, however big; packages are, and are
        // not entered; exactly 1 GB is not large; /proc is not searched.
        {"large", options(SmartLens::large),
         {"/home/u/Mixed/sub/inner.dat", "/home/u/Apps/Tool.app", "/home/u/Huge/big.dat"}, 3,
         1'200'000'000 + 2 * (GB + 1)},
        // A dormant folder is listed without its contents; 180 days exactly,
        // a time before 1990 and one after now are not dormant; /System,
        // /usr and /etc are neither listed nor searched.
        {"dormant", options(SmartLens::dormant), {"/home/u/Attic", "/home/u/Old/older"}, 2, 77},
        {"dormant only", options(SmartLens::all, "", 0, true), {"/home/u/Attic", "/home/u/Old/older"}, 2, 77},
        // By the kind byte, files only.
        {"archives", options(SmartLens::archives), {"/home/u/Projects/build.zip", "/home/u/Archives/a.zip"}, 2, 340},
        {"leftovers", options(SmartLens::leftovers), {}, 0, 0},
        {"snapshots", options(SmartLens::snapshots), {}, 0, 0},
        {"duplicates", options(SmartLens::duplicates), {}, 0, 0},
        // Only a minimum size: the deepest large items, not the folders above
        // them. A 3 GB folder whose largest child is 200 MB is listed; one
        // with a 1.2 GB child lists that child (or something deeper).
        {"minimum 1 GB", options(SmartLens::all, "", GB),
         {"/System/Library/huge.dat", "/home/u/Deep", "/home/u/Huge/parts", "/usr/lib/libbig.so",
          "/home/u/Mixed/sub/inner.dat", "/proc/kcore", "/home/u/Apps/Tool.app", "/home/u/Huge/big.dat",
          "/home/u/Huge/exact.dat"},
         9, 3 * GB + 3 * GB + (3 * GB - 1) + 2 * GB + 1'200'000'000 + GB + 5 + 2 * (GB + 1) + GB},
        // With only a search text the system folders are searched; a folder
        // whose name matches is listed and so are the matches inside it.
        {"text huge", options(SmartLens::all, "HUGE"), {"/home/u/Huge", "/System/Library/huge.dat"}, 2,
         5 * GB + 3 * GB},
        // The folder and the file inside it both count, so the bytes of the
        // file count twice.
        {"text project", options(SmartLens::all, " project "), {"/home/u/Projects", "/home/u/Projects/Projects.md"},
         2, 430 + 100},
        {"text with a lens", options(SmartLens::archives, "zip"),
         {"/home/u/Projects/build.zip", "/home/u/Archives/a.zip"}, 2, 340},
        {"limit 0 is 1", options(SmartLens::large, "", 0, false, false, 0), {"/home/u/Mixed/sub/inner.dat"}, 3,
         1'200'000'000 + 2 * (GB + 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = query(tree, row.o);
        EXPECT_EQ(paths(r), row.want);
        EXPECT_EQ(r.totalCount, row.count);
        EXPECT_EQ(r.totalBytes, row.bytes);
    }

    // Everything below /home/u/Huge, never the scope itself.
    const auto all = query(tree, options(SmartLens::all), "/home/u/Huge");
    EXPECT_EQ(all.totalCount, 7);
    EXPECT_EQ(std::ranges::count(paths(all), "/home/u/Huge"), 0);
    EXPECT_EQ(paths(all).front(), "/home/u/Huge/parts");
}

TEST(TreeQueryScan, EmptyAnswers)
{
    const ScanTree tree = diskTree();
    EXPECT_EQ(query(tree, options(SmartLens::all), "/home/u/nowhere"), TreeFilterQuery::Result::empty());
    EXPECT_EQ(query(tree, options(SmartLens::all), "/other/root"), TreeFilterQuery::Result::empty());

    ScanTree edited = tree;
    edited.removeSubtree(at(edited, "home/u/Attic"));
    EXPECT_EQ(query(edited, options(SmartLens::all), "/home/u/Attic"), TreeFilterQuery::Result::empty());
    // The copy the query ran on is untouched by the edit of another copy.
    EXPECT_EQ(query(tree, options(SmartLens::dormant)).totalCount, 2);

    ScanTree moved = diskTree();
    const ScanTree taken = std::move(moved);
    ASSERT_TRUE(moved.isEmpty());  // NOLINT(bugprone-use-after-move): an empty tree
    EXPECT_EQ(query(moved, options(SmartLens::all)), TreeFilterQuery::Result::empty());
    EXPECT_EQ(TreeFilterQuery::Result::empty().nodes.size(), 0u);
    EXPECT_EQ(TreeFilterQuery::Result::empty().totalBytes, 0);
}

// Outside "/" the Linux top-level names are ordinary folders.
TEST(TreeQueryScan, SystemTopLevelOnlyUnderSlash)
{
    const ScanTree tree = buildTree({{"usr/"}, {"usr/big.dat", 2 * GB}, {"Volumes/"}, {"Volumes/x.dat", 3 * GB}});
    EXPECT_EQ(paths(query(tree, options(SmartLens::large), "/mnt/disk", {}, {}, "/mnt/disk/")),
              (std::vector<std::string>{"/mnt/disk/Volumes/x.dat", "/mnt/disk/usr/big.dat"}));
    EXPECT_EQ(query(tree, options(SmartLens::large)).totalCount, 0);
    // Below the top level, a scope inside /usr is searched as asked.
    EXPECT_EQ(paths(query(tree, options(SmartLens::large), "/usr")), (std::vector<std::string>{"/usr/big.dat"}));
    for (const char* name : {"system", "proc", "sys", "run", "boot", "etc", "lib", "lib64", "snap", "var", "root"})
        EXPECT_TRUE(TreeFilterQuery::systemRootNames().contains(name)) << name;
}

TEST(TreeQueryScan, CandidateWalks)
{
    const ScanTree tree = diskTree();
    const TreeFilterQuery::PathSet developer{"/home/u/Projects/node_modules", "/home/u/Projects/build.zip",
                                             "/usr/lib/libbig.so", "/not/in/tree", "/home/u"};
    const TreeFilterQuery::PathSet safe{"/home/u/Projects/build.zip", "/home/u/Apps/Tool.app", "/home/u/Huge/big.dat",
                                        "/home/u/Huge", "/usr/lib/libbig.so"};

    // Outside the scope, not in the tree, or the scope itself: ignored.
    auto r = query(tree, options(SmartLens::developer), "/home/u", safe, developer);
    EXPECT_EQ(paths(r), (std::vector<std::string>{"/home/u/Projects/build.zip", "/home/u/Projects/node_modules"}));
    EXPECT_EQ(r.totalBytes, 330);
    EXPECT_TRUE(r.nodes[0].isSafeToDelete());
    EXPECT_FALSE(r.nodes[1].isSafeToDelete());
    // Nothing below a candidate is visited, folder or not.
    EXPECT_EQ(r.totalCount, 2);

    // Safe and developer: only paths in both sets.
    r = query(tree, options(SmartLens::developer, "", 0, false, true), "/", safe, developer);
    EXPECT_EQ(paths(r), (std::vector<std::string>{"/usr/lib/libbig.so", "/home/u/Projects/build.zip"}));

    // Safe with `large`: only safe files or packages above 1 GB.
    r = query(tree, options(SmartLens::large, "", 0, false, true), "/", safe, developer);
    EXPECT_EQ(paths(r), (std::vector<std::string>{"/usr/lib/libbig.so", "/home/u/Apps/Tool.app", "/home/u/Huge/big.dat"}));

    // The other options still apply, text included.
    r = query(tree, options(SmartLens::all, "BIG", 0, false, true), "/home/u", safe, developer);
    EXPECT_EQ(paths(r), (std::vector<std::string>{"/home/u/Huge/big.dat"}));

    // A candidate that is a package by its flag rather than its name.
    ScanTree flagged = tree;
    flagged.insertFlags(at(flagged, "home/u/Huge"), ScanNodeFlags::package | ScanNodeFlags::systemProtected);
    r = query(flagged, options(SmartLens::large, "", 0, false, true), "/home/u", safe, developer);
    EXPECT_EQ(paths(r).front(), "/home/u/Huge");
    EXPECT_TRUE(r.nodes.front().isSIPProtected());
    // The tree walk treats it as one opaque item as well.
    EXPECT_EQ(paths(query(flagged, options(SmartLens::large), "/home/u")),
              (std::vector<std::string>{"/home/u/Huge", "/home/u/Mixed/sub/inner.dat", "/home/u/Apps/Tool.app"}));
}

TEST(TreeQueryScan, ResultNodes)
{
    ScanTree tree = diskTree();
    const auto r = query(tree, options(SmartLens::large), "/", {"/home/u/Apps/Tool.app"});
    ASSERT_EQ(r.nodes.size(), 3u);
    const DiskNode& app = r.nodes[1];
    EXPECT_EQ(app.id(), "/home/u/Apps/Tool.app");
    EXPECT_EQ(app.path(), app.id());
    EXPECT_EQ(app.name(), "Tool.app");
    EXPECT_TRUE(app.isDirectory());
    EXPECT_EQ(app.category(), StorageCategory::apps);
    EXPECT_EQ(app.fileCount(), 1);
    EXPECT_TRUE(app.isSafeToDelete());
    EXPECT_FALSE(app.isSIPProtected());
    EXPECT_FALSE(app.hasChildren());
    const DiskNode& file = r.nodes[0];
    EXPECT_FALSE(file.isDirectory());
    EXPECT_EQ(file.fileCount(), std::nullopt);
    EXPECT_FALSE(file.isSafeToDelete());

    const auto old = query(tree, options(SmartLens::dormant), "/home/u/Old");
    ASSERT_EQ(old.nodes.size(), 1u);
    EXPECT_EQ(old.nodes[0].accessedDate(), Date(std::chrono::seconds(nowSeconds - 15'552'001)));
    EXPECT_EQ(old.nodes[0].modifiedDate(), Date(std::chrono::seconds(nowSeconds - 15'552'001)));
}

// The archive lens reads the kind byte, not the name: a stored tree whose
// kinds say otherwise is believed.
TEST(TreeQueryScan, ArchivesByKindByte)
{
    const ScanTree tree = diskTree();
    ScanTreeColumns columns = tree.exportColumns();
    columns.kind[static_cast<std::size_t>(at(tree, "home/u/Archives/a.zip"))] = 0;
    columns.kind[static_cast<std::size_t>(at(tree, "home/u/Archives/notes.txt"))] = ItemKind::archive.rawValue;
    ScanTree stored(std::move(columns));
    stored.recomputeTotals();
    EXPECT_EQ(paths(query(stored, options(SmartLens::archives), "/home/u/Archives")),
              (std::vector<std::string>{"/home/u/Archives/notes.txt"}));
}

// 500 matches and a limit of 200: the 200 largest, with every match counted.
TEST(TreeQueryScan, BoundedListWithFullTotals)
{
    std::vector<Entry> entries{{"many/"}};
    for (int i = 1; i <= 500; ++i) entries.push_back({"many/f" + std::to_string(1000 + i), i});
    const ScanTree tree = buildTree(entries);
    const auto r = query(tree, options(SmartLens::all, "", 0, false, false, 200), "/many");
    ASSERT_EQ(r.nodes.size(), 200u);
    EXPECT_EQ(r.totalCount, 500);
    EXPECT_EQ(r.totalBytes, 500 * 501 / 2);
    for (std::size_t i = 0; i < r.nodes.size(); ++i) EXPECT_EQ(r.nodes[i].size(), 500 - static_cast<std::int64_t>(i));
}

// Equal sizes at the boundary: the first met stays; the result orders equal
// sizes by path.
TEST(TreeQueryScan, TiesAtTheLimit)
{
    const ScanTree tree = buildTree({{"t/"}, {"t/b", 5}, {"t/a", 5}, {"t/c", 5}, {"t/big", 9}});
    EXPECT_EQ(paths(query(tree, options(SmartLens::all, "", 0, false, false, 2), "/t")),
              (std::vector<std::string>{"/t/big", "/t/b"}));
    EXPECT_EQ(paths(query(tree, options(SmartLens::all, "", 0, false, false, 3), "/t")),
              (std::vector<std::string>{"/t/big", "/t/a", "/t/b"}));

    // Result equality looks at identifiers and totals only.
    auto a = query(tree, options(SmartLens::all), "/t");
    auto b = a;
    b.nodes[0].setSize(1);
    EXPECT_EQ(a, b);
    b.totalBytes += 1;
    EXPECT_NE(a, b);
}

TEST(TreeQueryScan, NameMatching)
{
    const ScanTree tree = buildTree({{"n/"},
                                     {"n/Cafe\xCC\x81.txt", 1},    // decomposed
                                     {"n/caf\xC3\xA9-2.txt", 2},  // precomposed
                                     {"n/bad\xFF" "name", 3},      // not UTF-8
                                     {"n/REPORT.pdf", 4}});
    auto found = [&](const std::string& text) { return paths(query(tree, options(SmartLens::all, text), "/n")); };
    EXPECT_EQ(found("report"), (std::vector<std::string>{"/n/REPORT.pdf"}));
    EXPECT_EQ(found("BADn").size(), 0u);
    EXPECT_EQ(found("bad"), (std::vector<std::string>{"/n/bad\xFF" "name"}));
    // Any non-ASCII query compares decoded, composed, lower-cased text.
    EXPECT_EQ(found("CAF\xC3\x89"), (std::vector<std::string>{"/n/caf\xC3\xA9-2.txt", "/n/Cafe\xCC\x81.txt"}));
    EXPECT_EQ(found("\xEF\xBF\xBDname"), (std::vector<std::string>{"/n/bad\xFF" "name"}));
}

// Cancellation is asked before the 1st, 1,025th, ... candidate and on every
// 4,096th node of a walk (the candidates are met by a walk too), and a stop
// at any of them answers empty.
TEST(TreeQueryScan, CancellationAtPollPoints)
{
    std::vector<Entry> entries{{"w/"}};
    TreeFilterQuery::PathSet candidates;
    for (int i = 0; i < 10'000; ++i) {
        entries.push_back({"w/f" + std::to_string(i), 1});
        if (i < 2'050) candidates.insert("/w/f" + std::to_string(i));
    }
    const ScanTree tree = buildTree(entries);

    struct Case {
        const char* name;
        TreeQueryOptions o;
        int polls;  // asked this often when never stopped
        std::int64_t count;
    };
    const std::vector<Case> cases = {
        // 10,001 nodes below "/": polls at the 4,096th and 8,192nd.
        {"tree walk", options(SmartLens::all), 2, 10'001},
        // 2,050 candidates: before the 1st, 1,025th and 2,049th; then the
        // walk through "w" meets its 10,001 nodes.
        {"candidate walk", options(SmartLens::developer), 5, 2'050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int polls = 0;
        auto r = TreeFilterQuery::run(tree, "/", "/", c.o, {}, candidates, scanNow, [&] {
            ++polls;
            return false;
        });
        EXPECT_EQ(polls, c.polls);
        EXPECT_EQ(r.totalCount, c.count);

        // Stopping at any poll, the last included, answers empty, never
        // partial, and asks no more.
        for (int stopAt = 1; stopAt <= c.polls; ++stopAt) {
            polls = 0;
            r = TreeFilterQuery::run(tree, "/", "/", c.o, {}, candidates, scanNow, [&] { return ++polls == stopAt; });
            EXPECT_EQ(r, TreeFilterQuery::Result::empty());
            EXPECT_TRUE(r.nodes.empty());
            EXPECT_EQ(polls, stopAt);
        }
    }

    std::stop_source stop;
    const auto o = options(SmartLens::all);
    EXPECT_EQ(TreeQuery::run(tree, "/", "/", o, {}, {}, scanNow, stop.get_token()).totalCount, 10'001);
    stop.request_stop();
    EXPECT_EQ(TreeQuery::run(tree, "/", "/", o, {}, {}, scanNow, stop.get_token()), TreeFilterQuery::Result::empty());
}

// Many candidates in one wide folder resolve to the same nodes as the
// tree's own path lookup.
TEST(TreeQueryScan, CandidatesInWideFolders)
{
    std::vector<Entry> entries{{"wide/"}, {"wide/sub/"}};
    TreeFilterQuery::PathSet candidates;
    for (int i = 0; i < 300; ++i) {
        entries.push_back({"wide/f" + std::to_string(i), i + 1});
        entries.push_back({"wide/sub/g" + std::to_string(i), 1000 + i});
        if (i % 3 == 0) candidates.insert("/wide/f" + std::to_string(i));
        if (i % 5 == 0) candidates.insert("/wide/sub/g" + std::to_string(i) + "/");  // trailing slash
    }
    candidates.insert("/wide/missing");
    candidates.insert("/wide/f1/deeper");
    candidates.insert("/wide//sub/g1");  // an empty component is skipped
    const ScanTree tree = buildTree(entries);
    const auto r = query(tree, options(SmartLens::developer, "", 0, false, false, 1000), "/wide", {}, candidates);
    std::int64_t expected = 0;
    std::int64_t bytes = 0;
    for (const std::string& path : candidates) {
        if (const auto id = tree.nodeID(path, "/"); id && *id != at(tree, "wide")) {
            ++expected;
            bytes += tree.rawSize(*id);
        }
    }
    EXPECT_EQ(r.totalCount, expected);
    EXPECT_EQ(r.totalCount, 100 + 60 + 1);
    EXPECT_EQ(r.totalBytes, bytes);
}

// The candidates are met by a walk down from the scope rather than looked up
// one by one: on random trees, under either kind of root and from several
// scopes, it finds exactly the items the tree's own path lookup finds for the
// set's paths, whatever form they are written in (trailing and doubled
// separators, relative to the root, outside it, missing, twice), each once.
TEST(TreeQueryScan, CandidateWalkFindsWhatPathLookupFinds)
{
    std::mt19937 rng(11);
    const std::vector<std::string> names{"a", "ab", "a.b", "b", "node_modules", "x y", "caf\xC3\xA9", "deep"};
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<Entry> entries;
        std::vector<std::string> folders{""};
        std::vector<std::string> all;
        std::set<std::string> used;
        for (int i = 0; i < 120; ++i) {
            const std::string& parent = folders[rng() % folders.size()];
            const std::string path = (parent.empty() ? "" : parent + "/") + names[rng() % names.size()] + std::to_string(rng() % 4);
            if (!used.insert(path).second) continue;
            all.push_back(path);
            if (rng() % 3 == 0) {
                entries.push_back({path + "/"});
                folders.push_back(path);
            } else {
                entries.push_back({path, 1 + static_cast<std::int64_t>(rng() % 1000)});
            }
        }
        const ScanTree tree = buildTree(entries);
        const std::string root = round % 2 == 0 ? "/" : "/home/u";
        const std::string base = root == "/" ? "" : root;

        TreeFilterQuery::PathSet candidates;
        for (const std::string& path : all) {
            switch (rng() % 8) {
            case 0: break;
            case 1: candidates.insert(base + "/" + path + "/"); break;
            case 2: candidates.insert(path); break;  // relative to the root
            case 3: {
                std::string doubled = base + "/" + path;
                doubled.insert(doubled.rfind('/'), "/");
                candidates.insert(doubled);
                break;
            }
            case 4: candidates.insert(base + "/" + path + "/missing"); break;
            case 5: candidates.insert("/elsewhere/" + path); break;
            default:
                candidates.insert(base + "/" + path);
                candidates.insert(base + "//" + path);  // the same item twice
            }
        }
        candidates.insert(root);
        candidates.insert("");

        for (const std::string& scope : {std::string(), folders[rng() % folders.size()]}) {
            SCOPED_TRACE(scope);
            const std::string scopePath = scope.empty() ? root : base + "/" + scope;
            const NodeID scopeNode = scope.empty() ? rootID : at(tree, scope);
            std::set<NodeID> expected;
            for (const std::string& path : candidates) {
                const auto id = tree.nodeID(path, root);
                if (!id || *id == scopeNode) continue;
                bool below = scopeNode == rootID;
                for (NodeID up = tree.parent(*id); !below && up > rootID; up = tree.parent(up)) below = up == scopeNode;
                if (below) expected.insert(*id);
            }
            std::int64_t bytes = 0;
            for (const NodeID id : expected) bytes += tree.isFolder(id) ? tree.total(id) : tree.rawSize(id);

            const auto r = query(tree, options(SmartLens::developer, "", 0, false, false, 1000), scopePath, {},
                                 candidates, root);
            EXPECT_EQ(r.totalCount, static_cast<std::int64_t>(expected.size()));
            EXPECT_EQ(r.totalBytes, bytes);
            std::set<std::string> listed;
            for (const DiskNode& node : r.nodes) EXPECT_TRUE(listed.insert(std::string(node.path())).second);
            for (const NodeID id : expected) EXPECT_TRUE(listed.contains(*tree.path(id, root)));
        }
    }
}

// Package folders are told from their name's bytes in the walk: each of the
// package extensions, in any letter case, makes a folder one opaque item; a
// name whose only dot starts or ends it has no extension.
TEST(TreeQueryScan, PackagesByName)
{
    std::vector<Entry> entries{{"p/"}};
    std::vector<std::string> packages;
    int i = 0;
    for (const std::string_view extension : DiskNode::packageExtensions) {
        std::string name = "item" + std::to_string(i++) + "." + std::string(extension);
        if (i % 2 == 0) std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::toupper(c); });
        entries.push_back({"p/" + name + "/"});
        entries.push_back({"p/" + name + "/inner", 2 * GB});
        packages.push_back("/p/" + name);
    }
    for (const char* plain : {".app", "app.", "x.apps", "x.app.old"}) {
        entries.push_back({std::string("p/") + plain + "/"});
        entries.push_back({std::string("p/") + plain + "/inner", 2 * GB});
    }
    const ScanTree tree = buildTree(entries);
    std::vector<std::string> got = paths(query(tree, options(SmartLens::large), "/p"));
    std::vector<std::string> want = packages;
    for (const char* plain : {".app", "app.", "x.apps", "x.app.old"}) want.push_back(std::string("/p/") + plain + "/inner");
    std::ranges::sort(got);
    std::ranges::sort(want);
    EXPECT_EQ(got, want);
}
