/*
 * Checks the small values that describe what is scanned, how far a scan has got, which lens
 * filters the files and which items are staged. Most of it concerns identity: which spellings,
 * times or messages make two values different, and whether hashes agree with that. Locations
 * compare paths as they were written, whereas a staged item derives a standardized path that
 * ignores redundant separators and dots but keeps letter case.
 */
#include "model/ScanLocation.h"
#include "model/ScanPhase.h"
#include "model/SmartLens.h"
#include "model/StagedItem.h"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

using namespace brackwyn;
using namespace std::chrono_literals;

TEST(ScanLocation, TitlesSymbolsAndColors)
{
    EXPECT_EQ(ScanLocation::thisMac().title(), "This Computer");
    EXPECT_EQ(ScanLocation::thisMac().systemImage(), "desktopcomputer");
    EXPECT_EQ(ScanLocation::thisMac().color(), (Rgba{0.24, 0.49, 0.96, 1}));
    EXPECT_EQ(ScanLocation::home().title(), "Home");
    EXPECT_EQ(ScanLocation::home().systemImage(), "house.fill");
    EXPECT_EQ(ScanLocation::home().color(), (Rgba{0.42, 0.40, 0.94, 1}));
    const ScanLocation projects = ScanLocation::folder("/Users/ann/Projects");
    EXPECT_EQ(projects.title(), "Projects");
    EXPECT_EQ(projects.systemImage(), "folder.fill");
    EXPECT_EQ(projects.color(), (Rgba{0.18, 0.62, 0.82, 1}));
    // A trailing slash doesn't leave the title empty; the last real component is used. The root
    // has no such component, so its title is the path itself.
    EXPECT_EQ(ScanLocation::folder("/Users/ann/Projects/").title(), "Projects");
    EXPECT_EQ(ScanLocation::folder("/").title(), "/");
}

TEST(ScanLocation, Equality)
{
    // Paths are not normalized for comparison: a trailing slash or different letter case makes
    // another location, even where the title is the same. A folder with an empty path is also
    // distinct from home and from the whole computer.
    const std::vector<ScanLocation> distinct = {
        ScanLocation::thisMac(), ScanLocation::home(), ScanLocation::folder("/Users/ann/Projects"),
        ScanLocation::folder("/Users/ann/Projects/"), ScanLocation::folder(""), ScanLocation::folder("/users/ann/projects")};
    std::unordered_set<ScanLocation> set;
    for (size_t i = 0; i < distinct.size(); ++i) {
        // Every pair is compared in both orders and each location with itself, so symmetry and
        // self-equality are covered too.
        for (size_t j = 0; j < distinct.size(); ++j) EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << "," << j;
        set.insert(distinct[i]);
    }
    EXPECT_EQ(set.size(), distinct.size());
    EXPECT_EQ(ScanLocation::folder("/a"), ScanLocation::folder("/a"));
    EXPECT_EQ(ScanLocation::folder("/a").hashValue(), ScanLocation::folder("/a").hashValue());
}

TEST(ScanPhase, EqualityAndScanning)
{
    const Date when = Date{} + 100s;
    // Each comparison changes one part of the scanning state, so progress, path and count must all
    // take part in equality.
    EXPECT_NE(ScanPhase::scanning(0.5, "/a", 3), ScanPhase::scanning(0.25, "/a", 3));
    EXPECT_EQ(ScanPhase::scanning(0.5, "/a", 3), ScanPhase::scanning(0.5, "/a", 3));
    EXPECT_NE(ScanPhase::scanning(0.5, "/a", 3), ScanPhase::scanning(0.5, "/b", 3));
    EXPECT_NE(ScanPhase::scanning(0.5, "/a", 3), ScanPhase::scanning(0.5, "/a", 4));
    EXPECT_EQ(ScanPhase::completed(when), ScanPhase::completed(when));
    EXPECT_NE(ScanPhase::completed(when), ScanPhase::completed(when + 1s));
    EXPECT_EQ(ScanPhase::failed("x"), ScanPhase::failed("x"));
    EXPECT_NE(ScanPhase::failed("x"), ScanPhase::failed("y"));
    EXPECT_EQ(ScanPhase{}, ScanPhase::idle());
    // The phase itself is compared, not only its contents: a failure with an empty message is
    // still a failure.
    EXPECT_NE(ScanPhase::idle(), ScanPhase::failed(""));
    // Zero progress with no path and no count already counts as scanning, so the answer doesn't
    // depend on those values.
    EXPECT_TRUE(ScanPhase::scanning(0, "", 0).isScanning());
    EXPECT_FALSE(ScanPhase::completed(when).isScanning());
    EXPECT_FALSE(ScanPhase::failed("x").isScanning());
    EXPECT_FALSE(ScanPhase::idle().isScanning());
}

TEST(SmartLens, Table)
{
    struct Row {
        SmartLens lens;
        std::string raw, title, symbol;
        bool selectable;
    };
    // The duplicates lens has a raw value, title and symbol like the others but is not selectable,
    // so a list of choices can't simply show everything in allSmartLenses.
    const std::vector<Row> rows = {
        {SmartLens::all, "all", "All Files", "folder", true},
        {SmartLens::large, "large", "Large Files", "checkmark.circle", true},
        {SmartLens::dormant, "dormant", "Dormant Files", "moon", true},
        {SmartLens::developer, "developer", "Developer Artifacts", "chevron.left.forwardslash.chevron.right", true},
        {SmartLens::archives, "archives", "Installers & Archives", "archivebox", true},
        {SmartLens::leftovers, "leftovers", "Application Leftovers", "cube", true},
        {SmartLens::snapshots, "snapshots", "Local Snapshots", "clock.arrow.circlepath", true},
        {SmartLens::duplicates, "duplicates", "Duplicate Files", "doc.on.doc", false},
    };
    // Guards the indexing below, which also makes the order of the lenses part of the check.
    ASSERT_EQ(allSmartLenses.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(allSmartLenses[i], row.lens);
        EXPECT_EQ(rawValue(row.lens), row.raw);
        EXPECT_EQ(smartLensFromRaw(row.raw), row.lens);
        EXPECT_EQ(title(row.lens), row.title);
        EXPECT_EQ(systemImage(row.lens), row.symbol);
        EXPECT_EQ(isSelectable(row.lens), row.selectable);
    }
    // Lookup is exact, so a capital letter or a missing plural gives no lens.
    EXPECT_FALSE(smartLensFromRaw("All"));
    EXPECT_FALSE(smartLensFromRaw(""));
    EXPECT_FALSE(smartLensFromRaw("duplicate"));
}

TEST(StagedItem, KeyAndEquality)
{
    const Date when = Date{} + 5s;
    const DiskNode upper = DiskNode::item("/Users/Ann/Movies", "Movies");
    const DiskNode lower = DiskNode::item("/users/ann/movies", "movies");
    // Case-sensitive file systems: these are two different items.
    EXPECT_NE(StagedItem(upper, when).standardizedPath, StagedItem(lower, when).standardizedPath);
    EXPECT_EQ(StagedItem(upper, when).standardizedPath, "/Users/Ann/Movies");

    // The key drops doubled slashes, "." and a trailing slash, and ".." removes the component
    // before it, so "/a/b/../c" becomes "/a/c". The root keeps its only slash, and a name starting
    // with colons passes unchanged.
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"/a//b/./c/", "/a/b/c"}, {"/a/b/../c", "/a/c"}, {"/", "/"}, {"::hidden", "::hidden"}};
    for (const auto& [path, key] : paths)
        EXPECT_EQ(StagedItem(DiskNode::item(path, "x"), when).standardizedPath, key) << path;

    const StagedItem first(upper, when);
    const StagedItem later(upper, when + 1s);
    // The staging time is part of equality and of the hash but not of the id, so the same item
    // staged a second later is unequal yet keeps its identity.
    EXPECT_NE(first, later);
    EXPECT_EQ(first.id(), later.id());
    EXPECT_EQ(first, StagedItem(upper, when));
    EXPECT_EQ(first.hashValue(), StagedItem(upper, when).hashValue());
    EXPECT_NE(first.hashValue(), later.hashValue());
}

TEST(StagedItem, HomeIsExpanded)
{
    // The home directory depends on who runs the test, so only the shape of the result is checked:
    // the tilde is gone and the rest of the path is kept.
    const StagedItem item(DiskNode::item("~/Downloads", "Downloads"), Date{});
    EXPECT_NE(item.standardizedPath.front(), '~');
    EXPECT_TRUE(item.standardizedPath.ends_with("/Downloads")) << item.standardizedPath;
}
