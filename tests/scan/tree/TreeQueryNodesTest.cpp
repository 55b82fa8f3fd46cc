// The options value and the query over a DiskNode tree.

#include "scan/tree/TreeQueryOptions.h"

#include "QueryOptionsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace brackwyn;
using namespace std::chrono_literals;

namespace {

const Date now = Date(std::chrono::seconds(1'781'524'800));  // 2026-06-15 12:00 UTC
constexpr auto day = std::chrono::hours(24);

struct Shape {
    std::string name;
    std::int64_t size = 0;
    StorageCategory category = StorageCategory::other;
    bool dir = false;
    Date modified = now - 1 * day;
    Date accessed = now - 1 * day;
    bool safe = false;
};

DiskNode node(const std::string& parent, const Shape& s, std::optional<DiskNode::Children> children = std::nullopt)
{
    const std::string path = parent + "/" + s.name;
    DiskNode n = DiskNode::item(path, s.name);
    n.setSize(s.size)
        .setCategory(s.category)
        .setIsDirectory(s.dir)
        .setModifiedDate(s.modified)
        .setAccessedDate(s.accessed)
        .setIsSafeToDelete(s.safe)
        .setChildren(std::move(children));
    return n;
}

DiskNode synthetic(std::string id, std::string name, std::int64_t size)
{
    DiskNode n(id, name, "/home/u");
    n.setSize(size).setModifiedDate(now - 900 * day).setAccessedDate(now - 900 * day);
    return n;
}

// /home/u, with every lens represented:
//   Projects/        3 GB        Projects.md, node_modules/ (index.js), release.zip 1.5 GB, build/ (developer)
//   Programs/        2 GB, apps  Old.app (safe, 400 days old), Fresh.app (exactly 1 GB)
//   Archive/         dormant     photos.zip, bundle.zip/ (a folder), both 300 bytes
//   Docs/                        stale.pdf (180 days), active.pdf (179 days), README, a decomposed "Café.txt"
//   two synthetic nodes, the largest of all
DiskNode fixture()
{
    const std::string u = "/home/u";
    const Date old = now - 400 * day;
    const Shape projectsShape{"Projects", 3'000'000'000, StorageCategory::other, true};
    const std::string p = u + "/Projects";
    DiskNode projects = node(u, projectsShape,
        DiskNode::Children{
            node(p, {"Projects.md", 100, StorageCategory::documents}),
            node(p, {"node_modules", 200'000'000, StorageCategory::other, true},
                 DiskNode::Children{node(p + "/node_modules", {"index.js", 10, StorageCategory::developer})}),
            node(p, {"release.zip", 1'500'000'000}),
            node(p, {"build", 50, StorageCategory::developer, true}, DiskNode::Children{}),
        });
    const std::string g = u + "/Programs";
    DiskNode programs = node(u, {"Programs", 2'000'000'000, StorageCategory::apps, true},
        DiskNode::Children{
            node(g, {"Old.app", 1'000'000'001, StorageCategory::apps, true, old, old, true}),
            node(g, {"Fresh.app", 1'000'000'000, StorageCategory::apps, true}),
        });
    const std::string a = u + "/Archive";
    DiskNode archive = node(u, {"Archive", 600, StorageCategory::other, true, old, old},
        DiskNode::Children{
            node(a, {"photos.zip", 300, StorageCategory::other, false, old, old}),
            node(a, {"bundle.zip", 300, StorageCategory::other, true, old, old}, DiskNode::Children{}),
        });
    const std::string d = u + "/Docs";
    DiskNode docs = node(u, {"Docs", 500, StorageCategory::documents, true},
        DiskNode::Children{
            node(d, {"stale.pdf", 200, StorageCategory::documents, false, now - 180 * day, now - 180 * day}),
            node(d, {"active.pdf", 150, StorageCategory::documents, false, old, now - 179 * day}),
            node(d, {"README", 50}),
            node(d, {"Cafe\xCC\x81.txt", 20, StorageCategory::documents}),
        });
    return node("/home", {"u", 6'000'000'000, StorageCategory::other, true},
                DiskNode::Children{projects, programs, archive, docs,
                                   synthetic("::smaller:/home/u", "12 smaller items", 9'000'000'000),
                                   synthetic("::hidden", "Hidden Space", 9'000'000'000)});
}

// Stand-in for the highlight rules: node_modules matches Node.js (bit 0),
// stale.pdf matches logs (bit 17, outside the developer group).
TreeLensRules rules()
{
    TreeLensRules r;
    r.matchMask = [](const DiskNode& n, std::string_view path) -> std::uint64_t {
        if (path.ends_with("/node_modules")) return 1;
        if (n.name() == "stale.pdf") return std::uint64_t{1} << 17;
        return 0;
    };
    r.developerGroupMask = 0x7FFF;
    r.ageGroup = [](Date date, Date at) { return ageGroupForDate(date, at); };
    return r;
}

std::vector<std::string> names(const std::vector<DiskNode>& nodes)
{
    std::vector<std::string> out;
    for (const DiskNode& n : nodes) out.emplace_back(n.name());
    return out;
}

using brackwyn::testing::options;

}  // namespace

TEST(TreeQueryOptions, LimitEqualityAndActivity)
{
    EXPECT_EQ(options(SmartLens::all, "", 0, false, false, 0).limit(), 1);
    EXPECT_EQ(options(SmartLens::all, "", 0, false, false, -5).limit(), 1);
    EXPECT_NE(options(SmartLens::all, "", 0, false, false, 200), options(SmartLens::all, "", 0, false, false, 201));
    EXPECT_NE(options(SmartLens::all, "a"), options(SmartLens::all, "A"));
    EXPECT_EQ(options(SmartLens::large, "x", 5, true, true, 9), options(SmartLens::large, "x", 5, true, true, 9));

    TreeQueryOptions edited = options(SmartLens::all);
    edited.setFilterSafeOnly(true);
    edited.setSearchQuery("doc");
    EXPECT_EQ(edited, options(SmartLens::all, "doc", 0, false, true));

    struct Row {
        TreeQueryOptions o;
        bool active;
    };
    const std::vector<Row> rows = {
        {options(SmartLens::all, " \t\n "), false},
        {options(SmartLens::all, "", -3), false},
        {options(SmartLens::dormant), true},
        {options(SmartLens::all, "", 1), true},
        {options(SmartLens::all, "", 0, true), true},
        {options(SmartLens::all, "", 0, false, true), true},
        {options(SmartLens::all, "  x "), true},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].o.isActive(), rows[i].active) << i;
}

// Every lens over one tree; the root and the synthetic nodes never appear.
TEST(TreeQueryNodes, LensTable)
{
    const DiskNode root = fixture();
    struct Row {
        const char* name;
        TreeQueryOptions o;
        std::vector<std::string> want;
    };
    const std::vector<Row> rows = {
        {"all", options(SmartLens::all),
         {"Projects", "Programs", "release.zip", "Old.app", "Fresh.app", "node_modules", "Archive", "Docs",
          "photos.zip", "bundle.zip", "stale.pdf", "active.pdf", "Projects.md", "build", "README",
          "Cafe\xCC\x81.txt", "index.js"}},
        // Folders count as well; exactly 1 GB does not.
        {"large", options(SmartLens::large), {"Projects", "Programs", "release.zip", "Old.app"}},
        // A dormant folder is listed, nothing below it; 180 whole days is stale
        // enough, 179 is not even with an old modification date.
        {"dormant", options(SmartLens::dormant), {"Old.app", "Archive", "stale.pdf"}},
        {"dormant only", options(SmartLens::all, "", 0, true), {"Old.app", "Archive", "stale.pdf"}},
        // By category, or by a developer bit of the highlight mask.
        {"developer", options(SmartLens::developer), {"node_modules", "build", "index.js"}},
        // By the name's kind: a folder named .zip passes, a name without an
        // extension never does.
        {"archives", options(SmartLens::archives), {"release.zip", "photos.zip", "bundle.zip"}},
        {"leftovers", options(SmartLens::leftovers), {"Old.app"}},
        {"snapshots", options(SmartLens::snapshots), {}},
        {"duplicates", options(SmartLens::duplicates), {}},
        {"minimum 1 GB", options(SmartLens::all, "", 1'000'000'000),
         {"Projects", "Programs", "release.zip", "Old.app", "Fresh.app"}},
        {"safe only", options(SmartLens::all, "", 0, false, true), {"Old.app"}},
        // Category raw values match as well as names.
        {"text app", options(SmartLens::all, "app"), {"Programs", "Old.app", "Fresh.app"}},
        {"text PROJECT", options(SmartLens::all, "  PROJECT\n"), {"Projects", "Projects.md"}},
        // A precomposed search finds a decomposed name.
        {"text café", options(SmartLens::all, "CAF\xC3\x89"), {"Cafe\xCC\x81.txt"}},
        {"text and lens", options(SmartLens::large, "zip"), {"release.zip"}},
        {"limit 0 is 1", options(SmartLens::all, "", 0, false, false, 0), {"Projects"}},
        // Equal sizes at the boundary: the one met first stays.
        {"tie at the limit", options(SmartLens::all, "", 0, false, false, 9),
         {"Projects", "Programs", "release.zip", "Old.app", "Fresh.app", "node_modules", "Archive", "Docs",
          "photos.zip"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(names(TreeQuery::filterNodes(root, row.o, rules(), now)), row.want);
    }
}

TEST(TreeQueryNodes, SearchMatchesCategoryLetters)
{
    // "s" is in "system", "apps" and "documents", so every node of those
    // categories matches whatever its name.
    const std::vector<std::string> got = names(TreeQuery::filterNodes(fixture(), options(SmartLens::all, "s"), rules(), now));
    for (const char* expected : {"Fresh.app", "Old.app", "Cafe\xCC\x81.txt", "Docs", "active.pdf"})
        EXPECT_NE(std::ranges::find(got, expected), got.end()) << expected;
    EXPECT_EQ(std::ranges::find(got, "README"), got.end());
}

TEST(TreeQueryNodes, NodeTest)
{
    const TreeLensRules r = rules();
    const DiskNode hidden = synthetic("::hidden", "Hidden Space", 1);
    const DiskNode namedOnly = DiskNode("/x/y", "::odd", "/x/y").setSize(5);
    for (const SmartLens lens : allSmartLenses) {
        EXPECT_FALSE(TreeFilterQuery::matches(hidden, options(lens), "", true, false, r));
        EXPECT_FALSE(TreeFilterQuery::matches(namedOnly, options(lens), "", true, false, r));
    }
    DiskNode item = DiskNode::item("/x/a", "a").setSize(10);
    EXPECT_FALSE(TreeFilterQuery::matches(item, options(SmartLens::all, "", 11), "", false, false, r));
    EXPECT_TRUE(TreeFilterQuery::matches(item, options(SmartLens::all, "", 10), "", false, false, r));
    // Dormant inside a dormant folder is not listed again.
    EXPECT_TRUE(TreeFilterQuery::matches(item, options(SmartLens::dormant), "", true, false, r));
    EXPECT_FALSE(TreeFilterQuery::matches(item, options(SmartLens::dormant), "", true, true, r));
    // Without a match mask the developer lens goes by category alone.
    const DiskNode modules = DiskNode::item("/p/node_modules", "node_modules").setIsDirectory(true);
    EXPECT_TRUE(TreeFilterQuery::matches(modules, options(SmartLens::developer), "", false, false, r));
    EXPECT_FALSE(TreeFilterQuery::matches(modules, options(SmartLens::developer), "", false, false, TreeLensRules{}));
}
