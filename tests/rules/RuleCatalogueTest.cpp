// The rule catalogue, its lookup index and the two matchers, on nodes of a
// real scan tree (so that siblings and children exist for the tree matcher).

#include "RulesTestSupport.h"

#include "model/ItemKind.h"
#include "model/DependencyFolders.h"
#include "rules/FoldedNameHash.h"
#include "rules/HighlightMatcher.h"
#include "rules/HighlightRule.h"
#include "rules/TreeBox.h"
#include "model/LowercaseText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace brackwyn {
namespace {

using testing::daysAgo;
using testing::FixtureTree;
using testing::Item;
using testing::kDay;
using testing::kNow;
using F = DevBloatFilter;

// Checks the catalogue as data, with no matching involved. The five parts add up to 43 + 10 + 13 +
// 11 + 13 = 90, and the positions checked further down agree with the parts laid end to end in
// this order: rule 52 (43 + 10 - 1) is the last cache rule and rule 66 (43 + 10 + 13) is the first
// file rule. Adding or moving a rule shifts every position behind it, so the numbers here and in
// the index test have to change together.
TEST(RuleCatalogue, HoldsNinetyRulesInFiveParts)
{
    EXPECT_EQ(HighlightRule::developerRules().size(), 43u);
    EXPECT_EQ(HighlightRule::cacheRules().size(), 10u);
    EXPECT_EQ(HighlightRule::mediaRules().size(), 13u);
    EXPECT_EQ(HighlightRule::fileRules().size(), 11u);
    EXPECT_EQ(HighlightRule::deviceAndAppRules().size(), 13u);
    const auto& rules = HighlightRule::builtIn();
    // ASSERT instead of EXPECT because the checks below read fixed positions up to rules[89]. With
    // a shorter list they would read past the end of the vector, so the test has to stop here.
    ASSERT_EQ(rules.size(), 90u);

    int byName = 0, byExtension = 0, bySize = 0, tierB = 0;
    for (const HighlightRule& rule : rules) {
        // Names and extensions are two separate ways into the index. Since no rule may use both,
        // the 67 rules with names and the 21 with extensions are distinct rules, which leaves 2 of
        // the 90 with neither.
        EXPECT_FALSE(!rule.names.empty() && !rule.extensions.empty()) << "a rule has names or extensions, not both";
        // The bool on the right counts as 0 or 1, so each of these lines adds one for a rule that
        // has the property.
        byName += !rule.names.empty();
        byExtension += !rule.extensions.empty();
        bySize += rule.minFileSizeTrigger.has_value();
        tierB += rule.cleanupMetadata.tier == CleanupTier::b;
        // A node's name and extension are lowercased before they are matched, so a capital letter
        // in a rule would keep it from being found. The same holds for the extensions on the next
        // line.
        for (const auto& n : rule.names) EXPECT_EQ(n, lowercasedText(n));
        for (const auto& e : rule.extensions) EXPECT_EQ(e, lowercasedText(e));
    }
    EXPECT_EQ(byName, 67);
    EXPECT_EQ(byExtension, 21);
    EXPECT_EQ(bySize, 2);
    EXPECT_EQ(tierB, 1);

    // Spot checks of positions: the index of a rule is a bit of meaning.
    EXPECT_EQ(rules[0].names, std::vector<std::string>{"node_modules"});
    // Last but one of the cache part, whose ten rules take positions 43 to 52.
    EXPECT_EQ(rules[51].category, F::logs);
    EXPECT_EQ(rules[52].names, std::vector<std::string>{".trash"});
    EXPECT_EQ(rules[66].category, F::downloads);
    EXPECT_EQ(rules[89].names, (std::vector<std::string>{"blizzard", "battle.net", "gog.com"}));

    // Rule 70 alone carries its own metadata; every other rule its category's.
    for (std::size_t i = 0; i < rules.size(); ++i) {
        // Rule 70 is left out because its metadata differs from its category's defaults; its
        // fields are checked one by one after the loop. Together with the count of one tier b rule
        // above, this also shows that no other rule is in that tier.
        if (i == 70) continue;
        EXPECT_EQ(rules[i].cleanupMetadata, cleanupMetadata(rules[i].category)) << "rule " << i;
    }
    const CleanupRuleMetadata& incomplete = rules[70].cleanupMetadata;
    EXPECT_EQ(incomplete.role, CleanupDataRole::verifiablyRedownloadable);
    EXPECT_EQ(incomplete.tier, CleanupTier::b);
    EXPECT_EQ(incomplete.confidence, CleanupConfidence::medium);
    EXPECT_EQ(incomplete.minimumAgeDays, 7);
    EXPECT_EQ(incomplete.action, "Review before moving to Trash");
    // With no conditions, this rule is not narrowed by age, size or place. The seven days above
    // are only part of its metadata and do not stop a newer item from matching.
    EXPECT_TRUE(rules[70].conditions.empty());
}

// Builds the index from the whole catalogue and checks its lookup tables. A matcher gets from a
// name or an extension to a short list of rule positions and has to test the conditions of those
// rules only. The expected lists are in ascending order of position, and the comparison depends on
// that order.
TEST(RuleIndex, ListsRulesByNameExtensionAndSize)
{
    // The home folder is given with capitals and a slash at the end on purpose. The index stores
    // it lowercased and without the slash, so that later path comparisons can be plain equality.
    const HighlightRuleIndex index = HighlightIndexer::buildIndex(HighlightRule::builtIn(), "/Home/Me/");
    EXPECT_EQ(index.homePath, "/home/me");
    // An empty home path becomes the root instead of staying empty, and removing the slash at the
    // end does not reduce the root to nothing.
    EXPECT_EQ(HighlightIndexer::buildIndex({}, "").homePath, "/");
    EXPECT_EQ(index.rules.size(), 90u);
    // Rules triggered by size have no name or extension to be looked up by, so they are kept in a
    // list of their own. They are the last two of the file part, which covers positions 66 to 76.
    EXPECT_EQ(index.sizeTriggered, (std::vector<int>{75, 76}));
    // The smaller of the two size limits. A file below it can meet neither rule, so one comparison
    // spares the matcher the whole list.
    EXPECT_EQ(index.minimumSizeTrigger, 200'000'000);
    // Without any size rule the limit is the largest value there is, so ordinary file sizes stay
    // below it and the same comparison works with no special case for an empty list.
    EXPECT_EQ(HighlightIndexer::buildIndex({}, "/h").minimumSizeTrigger, std::numeric_limits<std::int64_t>::max());

    // One name may lead to several rules, and a node can then match more than one of them. Here
    // six rules share "cache", and their conditions on the path or the parent folder decide which
    // ones apply.
    EXPECT_EQ(index.byName.at("cache"), (std::vector<int>{1, 32, 44, 45, 46, 47}));
    // Rules 44 to 47 also appear under "cache" above: a rule with several names is listed once
    // under each of them.
    EXPECT_EQ(index.byName.at("grshadercache"), (std::vector<int>{44, 45, 46, 47}));
    EXPECT_EQ(index.byName.at("pnpm"), (std::vector<int>{2, 3}));
    EXPECT_EQ(index.byName.at("media"), (std::vector<int>{59, 84}));
    // The same word can be a whole name and an extension. The two tables are separate, so a folder
    // called "utm" leads to rule 79 and a file ending in ".utm" leads to rule 80.
    EXPECT_EQ(index.byName.at("utm"), std::vector<int>{79});
    EXPECT_EQ(index.byExtension.at("utm"), std::vector<int>{80});
    EXPECT_EQ(index.byExtension.at("png"), (std::vector<int>{56, 64}));

    // The hash sets mirror the keys of the two tables, one hash for each key. A key without its
    // hash would be turned away by a check against the set before its rules were looked up.
    EXPECT_EQ(index.nameHashes.size(), index.byName.size());
    EXPECT_EQ(index.extensionHashes.size(), index.byExtension.size());
    // The stored keys are lowercase, while the hash folds capitals by itself, so a raw name from
    // the disk can be tested without making a lowercased copy first.
    EXPECT_TRUE(index.nameHashes.contains(foldedNameHash("Node_Modules")));
    EXPECT_TRUE(index.extensionHashes.contains(foldedNameHash("GGUF")));
    EXPECT_FALSE(index.nameHashes.contains(foldedNameHash("node_module")));
    EXPECT_FALSE(index.extensionHashes.contains(foldedNameHash("txt")));
}

// Pins the hash to known values, because the index sets and the names tested against them must be
// hashed alike. Empty text mixes in no byte and so returns the starting value of FNV-1a.
TEST(FoldedNameHash, IsFnv1aWithAsciiCapitalsFolded)
{
    // Published FNV-1a 64-bit vectors.
    EXPECT_EQ(foldedNameHash(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(foldedNameHash("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(foldedNameHash("foobar"), 0x85944171f73967e8ULL);
    // Capitals are folded before mixing, so they hash as small letters.
    EXPECT_EQ(foldedNameHash("FooBAR"), 0x85944171f73967e8ULL);
    EXPECT_EQ(foldedNameHash("A"), foldedNameHash("a"));
    // Only A-Z fold: "@" (0x40) and "[" (0x5B) border them and stay as they are.
    EXPECT_NE(foldedNameHash("@"), foldedNameHash("`"));
    // Both pairs differ only in the bit 0x20: 0x40 and 0x60 in the first, 0x5B and 0x7B in the
    // second. A fold that set this bit without checking for A to Z first would make each pair
    // equal. The second bytes of É and é below, 0x89 and 0xA9, differ in the same bit.
    EXPECT_NE(foldedNameHash("["), foldedNameHash("{"));
    // Bytes of multi-byte characters go in unchanged: É and é differ.
    EXPECT_NE(foldedNameHash("\xC3\x89"), foldedNameHash("\xC3\xA9"));

    const std::vector<std::string> texts{"Node_Modules", "x"};
    // One hash comes back for each text, in the order given, with capitals already folded.
    EXPECT_EQ(HighlightIndexer::foldedNameHashes(texts),
              (std::vector<std::uint64_t>{foldedNameHash("node_modules"), foldedNameHash("x")}));

    // Zero is stored on purpose. A hash table often marks its free slots with zero, so the set has
    // to tell a stored zero from a free slot. The third value is the hash of empty text.
    FoldedHashSet set(std::vector<std::uint64_t>{0, 1, 0xcbf29ce484222325ULL});
    EXPECT_TRUE(set.contains(0));
    EXPECT_TRUE(set.contains(1));
    EXPECT_FALSE(set.contains(2));
    // The other side of the same rule: a set that was never filled must not report its empty state
    // as the value zero.
    EXPECT_EQ(FoldedHashSet().contains(0), false);
}

// The extension is what follows the last dot, unless that dot is the first character or has
// nothing after it. In ".a.b" the last dot is the third character, so "b" counts although the name
// starts with a dot.
TEST(NodeExtension, FollowsTheDotRules)
{
    EXPECT_EQ(nameExtension("archive.tar.gz"), "gz");
    EXPECT_EQ(nameExtension(".bashrc"), "");
    EXPECT_EQ(nameExtension("notes."), "");
    EXPECT_EQ(nameExtension("Makefile"), "");
    EXPECT_EQ(nameExtension(".a.b"), "b");

    DiskNode node = DiskNode::item("/x/Clip.TAR.MP4", "Clip.TAR.MP4");
    // A time five seconds before 1970 cannot be held in the unsigned field. Wrapped to 32 bits it
    // would become 4294967291, a date far in the future; clamped to 0 it falls before 1990 and so
    // counts as an unknown age.
    node.setSize(5).setModifiedDate(Date(std::chrono::seconds(-5)));
    // The info object holds what the matchers need from a node: the name and extension already
    // lowercased, the kind, and the time as unsigned seconds.
    const HighlightNodeInfo info(node);
    EXPECT_EQ(info.name, "clip.tar.mp4");
    EXPECT_EQ(info.ext, "mp4");
    EXPECT_EQ(info.kind, 2);      // video by its name
    EXPECT_EQ(info.modified, 0u);  // clamped

    DiskNode unknown = DiskNode::item("/x/blob", "blob");
    // This name has no extension to tell the kind by, so the kind follows from the category set on
    // the node. Changing the category and building a new info object changes the result from 3 to
    // 0.
    unknown.setCategory(StorageCategory::developer);
    EXPECT_EQ(HighlightNodeInfo(unknown).kind, 3);
    unknown.setCategory(StorageCategory::apps);
    EXPECT_EQ(HighlightNodeInfo(unknown).kind, 0);
}

// A node of a fixture tree, a category, and whether the tree matcher and
// the plain one give the node that category.
struct MatchRow {
    // Relative to the root of the fixture tree and without a slash at the front. The plain matcher
    // needs a full path, which the fixture makes from this one.
    const char* path;
    F category;
    bool inTree;
    // In the tables below no row is true here and false for the tree. The plain matcher sees only
    // the node and its path, so a rule that needs siblings or children fails for it.
    bool plain;
};

// Runs both matchers on every row and compares only the bit of the row's category. A node in two
// categories therefore takes two rows, and a category that no row names goes unchecked. The path
// and category are printed on failure because all rows share the same few lines of code.
void expectMatches(const FixtureTree& fixture, const std::vector<MatchRow>& rows, const HighlightRuleIndex& index,
                   const platform::Clock& clock)
{
    for (const MatchRow& row : rows) {
        const NodeID id = fixture.id(row.path);
        // A new box for each row, so that no result can depend on what an earlier row left in it.
        TreeBox box(fixture.tree(), fixture.rootPath());
        // The caller hands in the parent and the grandparent; the box gives access to the siblings
        // and children.
        const CategoryMask tree =
            HighlightIndexer::treeMatchMask(testing::infoOf(fixture.tree(), id), box, id, fixture.tree().parent(id),
                                            fixture.tree().parent(fixture.tree().parent(id)), index, clock);
        const CategoryMask plain =
            HighlightIndexer::matchMask(testing::infoOf(fixture.tree(), id), fixture.absolute(row.path), index, clock);
        const CategoryMask bit = HighlightIndexer::categoryBit(row.category);
        EXPECT_EQ((tree & bit) != 0, row.inTree) << row.path << " " << rawValue(row.category) << " (tree)";
        EXPECT_EQ((plain & bit) != 0, row.plain) << row.path << " " << rawValue(row.category) << " (plain)";
        // There are 44 categories, on bits 0 to 43. Anything left after shifting by 44 would be a
        // bit that belongs to no category.
        EXPECT_EQ(tree >> 44, 0u);
        EXPECT_EQ(plain >> 44, 0u);
    }
}

// The table: one tree rooted at "/" with the home folder /home/me. Each row
// names a node, a category, and whether that category's bit is set by the
// tree matcher and by the plain matcher.
class RuleTable : public ::testing::Test {
protected:
    // A decimal million, as the limits in the rules are decimal too: 200 * MB is the 200'000'000
    // of the smallest size trigger. With 1024 * 1024 the rows that sit one byte below a limit
    // would land above it.
    static constexpr std::int64_t MB = 1'000'000;

    // A path ending in a slash makes an empty folder, any other path a file with the given size
    // and, where one is given, a modification time. Folders on the way are created as needed. Many
    // entries come in pairs on either side of a limit, such as 10 * MB and 10 * MB - 1, so
    // changing a size or date by one can turn a row of the table around.
    RuleTable()
        : fixture("/", {
              {"home/me/proj/package.json", 10},
              {"home/me/proj/node_modules/", 0},
              {"home/me/proj/node_modules/a.js", 10},
              {"home/me/proj2/PACKAGE.JSON", 10},
              {"home/me/proj2/Node_Modules/", 0},
              {"home/me/lonely/node_modules/", 0},
              {"home/me/lonely/readme.md", 1},
              {"home/me/.npm/", 0},
              {"home/me/deep/.npm/", 0},
              {"home/me/Downloads/", 0},
              {"home/me/Desktop/Downloads/", 0},
              {"home/me/pics/big.jpg", 10 * MB},
              {"home/me/pics/small.jpg", 10 * MB - 1},
              {"home/me/pics/tiny.DNG", 1},
              {"home/me/pics/.mp4", 5},
              {"home/me/pics/clip.tar.MP4", 5},
              {"home/me/pics/notes.", 5},
              {"home/me/files/huge.bin", 1000 * MB, daysAgo(2)},
              {"home/me/files/almost.bin", 1000 * MB - 1, daysAgo(2)},
              {"home/me/files/old366.dat", 300 * MB, daysAgo(366)},
              {"home/me/files/old365.dat", 300 * MB, daysAgo(365)},
              {"home/me/files/justunder.dat", 200 * MB - 1, daysAgo(400)},
              {"home/me/files/ancient.dat", 300 * MB, 600'000'000},
              {"home/me/apps/Install macOS Sonoma.app/", 0},
              {"home/me/apps/INSTALL MACOS X.APP/", 0},
              {"home/me/apps/install macos file.app", 3},
              {"home/me/dock/Docker.raw", 7},
              {"home/me/dock/docker.raw/", 0},
              {"home/me/xc/App.xcodeproj/", 0},
              {"home/me/xc/build/", 0},
              {"home/me/mk/Makefile", 1},
              {"home/me/mk/build/", 0},
              {"home/me/nomarker/build/", 0},
              {"home/me/logs/old.log", 1, daysAgo(31)},
              {"home/me/logs/edge.crash", 1, daysAgo(30)},
              {"home/me/logs/edge2.crash", 1, daysAgo(30, 1)},
              {"home/me/logs/new.log", 1, daysAgo(2)},
              {"home/me/logs/future.log", 1, static_cast<std::uint32_t>(kNow + 100)},
              {"home/me/shots/Screen Shot 1.png", 1},
              {"home/me/shots/Screen Shot 2.PNG", 10 * MB},
              {"home/me/shots/CleanShot.gif", 1},
              {"home/me/py/venv/pyvenv.cfg", 1},
              {"home/me/py2/venv/other.cfg", 1},
              {"home/me/go/pkg/mod/", 0},
              {"home/me/notgo/pkg/mod/", 0},
              {"home/me/Library/Application Support/Google/Chrome/Default/Cache/", 0},
              {"home/me/Library/Application Support/Other/Cache/", 0},
              {"home/me/Library/Caches/Firefox/", 0},
              {"home/me/Library/Caches/com.spotify.client/", 0},
              {"home/me/Library/pnpm/", 0},
              {"home/me/.cache/pnpm/", 0},
              {"home/me/.cache/", 0},
              {"home/me/.Trash/", 0},
              {"home/me/models/llm.gguf", 50 * MB},
              {"home/me/models/small.safetensors", 50 * MB - 1},
              {"home/me/Music/Music/Media/", 0},
              {"home/me/wa/WhatsApp/Message/Media/", 0},
              {"home/me/Mobile Documents/com~apple~CloudDocs/", 0},
              {"home/me/Library/Application Support/MobileSync/Backup/", 0},
          })
    {
    }

    // GoogleTest builds a new RuleTable for each TEST_F, so the tests share no tree, index or
    // clock.
    FixtureTree fixture;
    HighlightRuleIndex index = HighlightIndexer::buildIndex(HighlightRule::builtIn(), "/home/me");
    // The clock stands still at the moment from which daysAgo counts back. With the real time, the
    // rows exactly 30 or 365 days old would be past their limit.
    platform::ManualClock clock = testing::fixedClock();
};

TEST_F(RuleTable, EachRuleKindWithItsEdgesInBothMatchers)
{
    // The old file rule needs both size and age: old366.dat passes with 300 MB and 366 days,
    // old365.dat fails because exactly 365 days is not older, and justunder.dat fails by one byte.
    // ancient.dat has the time 600'000'000, before 1990, which counts as unknown and not as very
    // old. huge.bin is only two days old and still matches, since the 1000 MB rule does not ask
    // for age. The folder that holds these files matches neither, because size triggers apply to
    // files only.
    expectMatches(fixture, {
        // siblingAny: only the tree matcher knows siblings.
        {"home/me/proj/node_modules", F::nodeJS, true, false},
        {"home/me/proj2/Node_Modules", F::nodeJS, true, false},
        {"home/me/lonely/node_modules", F::nodeJS, false, false},
        {"home/me/xc/build", F::buildArtifacts, true, false},
        {"home/me/mk/build", F::buildArtifacts, true, false},
        {"home/me/nomarker/build", F::buildArtifacts, false, false},
        // childAny
        {"home/me/py/venv", F::python, true, false},
        {"home/me/py2/venv", F::python, false, false},
        // parentIsHome
        {"home/me/.npm", F::nodeJS, true, true},
        {"home/me/deep/.npm", F::nodeJS, false, false},
        {"home/me/.cache", F::appCaches, true, true},
        {"home/me/.Trash", F::trash, true, true},
        // pathIsInHome is an equality, not a prefix
        {"home/me/Downloads", F::downloads, true, true},
        {"home/me/Desktop/Downloads", F::downloads, false, false},
        // parentIs, and parentIs with grandparentIs
        {"home/me/Library/pnpm", F::nodeJS, true, true},
        {"home/me/.cache/pnpm", F::nodeJS, true, true},
        {"home/me/Library/Caches/Firefox", F::browserCaches, true, true},
        {"home/me/Library/Caches/com.spotify.client", F::appCaches, true, true},
        {"home/me/go/pkg/mod", F::rustGo, true, true},
        {"home/me/notgo/pkg/mod", F::rustGo, false, false},
        {"home/me/Music/Music/Media", F::musicTVLibraries, true, true},
        {"home/me/Mobile Documents/com~apple~CloudDocs", F::icloudDrive, true, true},
        {"home/me/Library/Application Support/MobileSync/Backup", F::iosBackups, true, true},
        // pathContains
        {"home/me/Library/Application Support/Google/Chrome/Default/Cache", F::browserCaches, true, true},
        {"home/me/Library/Application Support/Other/Cache", F::browserCaches, false, false},
        {"home/me/wa/WhatsApp/Message/Media", F::chatMedia, true, true},
        // minSize on extension rules
        {"home/me/pics/big.jpg", F::photos, true, true},
        {"home/me/pics/small.jpg", F::photos, false, false},
        {"home/me/pics/tiny.DNG", F::photos, true, true},
        {"home/me/models/llm.gguf", F::aiModels, true, true},
        {"home/me/models/small.safetensors", F::aiModels, false, false},
        // extensions: a leading dot is no extension, several dots take the last
        {"home/me/pics/.mp4", F::videos, false, false},
        {"home/me/pics/clip.tar.MP4", F::videos, true, true},
        {"home/me/pics/notes.", F::videos, false, false},
        // size triggers
        {"home/me/files/huge.bin", F::largeFiles, true, true},
        {"home/me/files/almost.bin", F::largeFiles, false, false},
        {"home/me/files", F::largeFiles, false, false},
        {"home/me/files/old366.dat", F::oldLargeFiles, true, true},
        {"home/me/files/old365.dat", F::oldLargeFiles, false, false},
        {"home/me/files/justunder.dat", F::oldLargeFiles, false, false},
        {"home/me/files/ancient.dat", F::oldLargeFiles, false, false},
        // nameHasPrefix on a folder target
        {"home/me/apps/Install macOS Sonoma.app", F::diskImages, true, true},
        {"home/me/apps/INSTALL MACOS X.APP", F::diskImages, true, true},
        {"home/me/apps/install macos file.app", F::diskImages, false, false},
        // targets
        {"home/me/dock/Docker.raw", F::docker, true, true},
        {"home/me/dock/docker.raw", F::docker, false, false},
        // olderThanDays is strict
        {"home/me/logs/old.log", F::logs, true, true},
        {"home/me/logs/edge.crash", F::logs, false, false},
        {"home/me/logs/edge2.crash", F::logs, true, true},
        {"home/me/logs/new.log", F::logs, false, false},
        {"home/me/logs/future.log", F::logs, false, false},
        // nameContainsAny, and one node in two categories
        {"home/me/shots/Screen Shot 1.png", F::screenshots, true, true},
        {"home/me/shots/Screen Shot 1.png", F::photos, false, false},
        {"home/me/shots/Screen Shot 2.PNG", F::screenshots, true, true},
        {"home/me/shots/Screen Shot 2.PNG", F::photos, true, true},
        {"home/me/shots/CleanShot.gif", F::screenshots, true, true},
    }, index, clock);
}

// This system's own installers and Trash folders: the packages and images
// the kind table knows, and the freedesktop Trash of the home folder and
// of other volumes (the classic ~/.Trash still counts where a system has
// one).
TEST(RuleCatalogue, FindsThisSystemsInstallersAndTrashFolders)
{
    // Each folder that should match has near misses beside it: the same name at another depth,
    // another user's number, or the right number under the wrong parent.
    FixtureTree fixture("/", {
                                 {"home/me/.local/share/Trash/files/old.txt", 1},
                                 {"home/me/.Trash/", 0},
                                 {"home/me/Trash/", 0},
                                 {"home/me/deep/.local/share/Trash/", 0},
                                 {"srv/disk/.Trash-1000/", 0},
                                 {"srv/disk/.Trash-1001/", 0},
                                 {"srv/disk/.Trash/1000/", 0},
                                 {"srv/disk/.Trash/1001/", 0},
                                 {"srv/disk/other/1000/", 0},
                                 {"home/me/dl/tool_1.2_amd64.deb", 1},
                                 {"home/me/dl/App-x86_64.AppImage", 1},
                                 {"home/me/dl/distro.iso", 1},
                                 {"home/me/dl/tool.rpm", 1},
                                 {"home/me/dl/core.snap", 1},
                                 {"home/me/dl/app.flatpak", 1},
                                 {"home/me/dl/sdcard.img", 1},
                                 {"home/me/dl/Setup.dmg", 1},
                                 {"home/me/dl/vm.qcow2", 1},
                                 {"home/me/dl/notes.tar.gz", 1},
                             });
    // The third argument gives the Trash folder of the home and the number of the user. On other
    // volumes the freedesktop layout puts that number into the folder name, as .Trash-1000 or
    // .Trash/1000, so the same folders with 1001 belong to someone else and must not match.
    const HighlightRuleIndex index =
        HighlightIndexer::buildIndex(HighlightRule::builtIn(), "/home/me", {"/home/me/.local/share/Trash", 1000});
    const platform::ManualClock clock = testing::fixedClock();
    // One expected result serves both matchers here, because these rules can be decided from the
    // name, the path and the parent folders without looking at siblings or children.
    struct Row {
        const char* path;
        F category;
        bool matches;
    };
    // Only the Trash folder itself matches, not the "files" folder in it. A disk called vm.qcow2
    // is a virtual machine and not an installer image, and notes.tar.gz shows that an ordinary
    // archive does not count as an installer either.
    const Row rows[] = {
        {"home/me/.local/share/Trash", F::trash, true},
        {"home/me/.local/share/Trash/files", F::trash, false},
        {"home/me/.Trash", F::trash, true},
        {"home/me/Trash", F::trash, false},
        {"home/me/deep/.local/share/Trash", F::trash, false},
        {"srv/disk/.Trash-1000", F::trash, true},
        {"srv/disk/.Trash-1001", F::trash, false},
        {"srv/disk/.Trash/1000", F::trash, true},
        {"srv/disk/.Trash/1001", F::trash, false},
        {"srv/disk/other/1000", F::trash, false},
        {"home/me/dl/tool_1.2_amd64.deb", F::diskImages, true},
        {"home/me/dl/App-x86_64.AppImage", F::diskImages, true},
        {"home/me/dl/distro.iso", F::diskImages, true},
        {"home/me/dl/tool.rpm", F::diskImages, true},
        {"home/me/dl/core.snap", F::diskImages, true},
        {"home/me/dl/app.flatpak", F::diskImages, true},
        {"home/me/dl/sdcard.img", F::diskImages, true},
        {"home/me/dl/Setup.dmg", F::diskImages, true},
        {"home/me/dl/vm.qcow2", F::diskImages, false},
        {"home/me/dl/vm.qcow2", F::virtualMachines, true},
        {"home/me/dl/notes.tar.gz", F::diskImages, false},
    };
    for (const Row& row : rows) {
        const NodeID id = fixture.id(row.path);
        // As in expectMatches, a box of its own for each row, and then the same question to both
        // matchers.
        TreeBox box(fixture.tree(), fixture.rootPath());
        const CategoryMask tree = HighlightIndexer::treeMatchMask(testing::infoOf(fixture.tree(), id), box, id,
                                                                  fixture.tree().parent(id),
                                                                  fixture.tree().parent(fixture.tree().parent(id)),
                                                                  index, clock);
        const CategoryMask plain =
            HighlightIndexer::matchMask(testing::infoOf(fixture.tree(), id), fixture.absolute(row.path), index, clock);
        const CategoryMask bit = HighlightIndexer::categoryBit(row.category);
        EXPECT_EQ((tree & bit) != 0, row.matches) << row.path << " " << rawValue(row.category) << " (tree)";
        EXPECT_EQ((plain & bit) != 0, row.matches) << row.path << " " << rawValue(row.category) << " (plain)";
    }

    // One table: every installer or image of the kind table is one here.
    for (const std::string_view extension : ItemKind::installerAndImageExtensions()) {
        // Ties the list of installers to the rest of the program: each extension in it must have
        // the kind archive and must also lead to a rule. Adding one to the kind table without a
        // rule for it fails here.
        EXPECT_EQ(ItemKind::fromExtension(extension), ItemKind::archive) << extension;
        EXPECT_TRUE(index.byExtension.contains(extension)) << extension;
    }
}

// The tools' own folders in a Linux home, as they lay them out: only what
// a tool fetches or builds again matches its cache category (never the
// folder that also holds its programs, settings or tokens), the browsers'
// caches are found under ~/.cache, and nothing a package ships inside a
// dependency folder is build output or a project of its own.
TEST(RuleCatalogue, TheToolsFoldersOfALinuxHomeMatchOnlyWhatComesBack)
{
    // Folders that can be fetched again lie next to things that cannot, such as .cargo/registry
    // beside .cargo/bin and credentials.toml. The marker files matter as much as the folders:
    // without settings.gradle.kts, package.json or Cargo.toml beside them, the project folders
    // would not match in the tree.
    FixtureTree fixture("/", {
                                 {"home/me/.cargo/bin/cargo", 1},
                                 {"home/me/.cargo/registry/cache/", 0},
                                 {"home/me/.cargo/git/db/", 0},
                                 {"home/me/.cargo/credentials.toml", 1},
                                 {"home/me/proj/.cargo/registry/", 0},
                                 {"home/me/.rustup/toolchains/", 0},
                                 {"home/me/.m2/repository/", 0},
                                 {"home/me/.m2/settings.xml", 1},
                                 {"home/me/.ivy2/cache/", 0},
                                 {"home/me/.ivy2/local/", 0},
                                 {"home/me/.sbt/boot/", 0},
                                 {"home/me/.composer/cache/", 0},
                                 {"home/me/.gradle/caches/", 0},
                                 {"home/me/.gradle/gradle.properties", 1},
                                 {"home/me/app/settings.gradle.kts", 1},
                                 {"home/me/app/.gradle/", 0},
                                 {"home/me/loose/.gradle/", 0},
                                 {"home/me/.npm/_cacache/", 0},
                                 {"home/me/.yarn/bin/yarn", 1},
                                 {"home/me/.yarn/berry/cache/", 0},
                                 {"home/me/.bun/bin/bun", 1},
                                 {"home/me/.bun/install/cache/", 0},
                                 {"home/me/.cache/mozilla/firefox/", 0},
                                 {"home/me/.cache/google-chrome/Default/", 0},
                                 {"home/me/.cache/chromium/", 0},
                                 {"home/me/.cache/BraveSoftware/", 0},
                                 {"home/me/.cache/microsoft-edge/", 0},
                                 {"home/me/.cache/vivaldi/", 0},
                                 {"home/me/.cache/opera/", 0},
                                 {"home/me/.cache/pip/http-v2/", 0},
                                 {"home/me/.cache/go-build/", 0},
                                 {"home/me/.config/google-chrome/", 0},
                                 {"home/me/web/package.json", 1},
                                 {"home/me/web/dist/", 0},
                                 {"home/me/web/node_modules/next/package.json", 1},
                                 {"home/me/web/node_modules/next/dist/", 0},
                                 {"home/me/web/node_modules/next/build/", 0},
                                 {"home/me/web/node_modules/next/node_modules/", 0},
                                 {"home/me/web/node_modules/.cache/", 0},
                                 {"home/me/web/Node_Modules2/x/package.json", 1},
                                 {"home/me/web/Node_Modules2/x/dist/", 0},
                                 {"home/me/py/lib/python3.11/site-packages/pkg/setup.py", 1},
                                 {"home/me/py/lib/python3.11/site-packages/pkg/build/", 0},
                                 {"home/me/rs/Cargo.toml", 1},
                                 {"home/me/rs/target/", 0},
                             });
    const HighlightRuleIndex index = HighlightIndexer::buildIndex(HighlightRule::builtIn(), "/home/me");
    const platform::ManualClock clock = testing::fixedClock();
    // Two checks work against each other in the project rows. A package.json beside "dist" makes
    // it build output, yet node_modules/next/dist has one too and must not match, because lying
    // inside a dependency folder outweighs the marker. Node_Modules2/x/dist does match, as only
    // the whole folder name counts. The outer node_modules still matches, since it is not inside
    // another one.
    expectMatches(fixture, {
        // Cargo: its registry and git checkouts, not its programs or token.
        {"home/me/.cargo", F::rustGo, false, false},
        {"home/me/.cargo/registry", F::rustGo, true, true},
        {"home/me/.cargo/git", F::rustGo, true, true},
        {"home/me/.cargo/bin", F::rustGo, false, false},
        {"home/me/.cargo/credentials.toml", F::rustGo, false, false},
        {"home/me/proj/.cargo/registry", F::rustGo, false, false},
        {"home/me/.rustup", F::rustGo, false, false},
        // Maven, Ivy, sbt, Composer: their caches, not their settings.
        {"home/me/.m2", F::javaMaven, false, false},
        {"home/me/.m2/repository", F::javaMaven, true, true},
        {"home/me/.ivy2", F::javaMaven, false, false},
        {"home/me/.ivy2/cache", F::javaMaven, true, true},
        {"home/me/.ivy2/local", F::javaMaven, false, false},
        {"home/me/.sbt/boot", F::javaMaven, true, true},
        {"home/me/.composer/cache", F::javaMaven, true, true},
        // Gradle: its caches, and a project's build state beside its files.
        {"home/me/.gradle", F::gradle, false, false},
        {"home/me/.gradle/caches", F::gradle, true, true},
        {"home/me/app/.gradle", F::gradle, true, false},
        {"home/me/loose/.gradle", F::gradle, false, false},
        // npm, yarn, bun: the caches, not the programs.
        {"home/me/.npm", F::nodeJS, true, true},
        {"home/me/.yarn", F::nodeJS, false, false},
        {"home/me/.yarn/berry/cache", F::nodeJS, true, true},
        {"home/me/.bun", F::nodeJS, false, false},
        {"home/me/.bun/install/cache", F::nodeJS, true, true},
        // The browsers' caches under ~/.cache; their profiles are not caches.
        {"home/me/.cache/mozilla", F::browserCaches, true, true},
        {"home/me/.cache/google-chrome", F::browserCaches, true, true},
        {"home/me/.cache/chromium", F::browserCaches, true, true},
        {"home/me/.cache/BraveSoftware", F::browserCaches, true, true},
        {"home/me/.cache/microsoft-edge", F::browserCaches, true, true},
        {"home/me/.cache/vivaldi", F::browserCaches, true, true},
        {"home/me/.cache/opera", F::browserCaches, true, true},
        {"home/me/.config/google-chrome", F::browserCaches, false, false},
        {"home/me/.cache/pip", F::python, true, true},
        {"home/me/.cache/go-build", F::rustGo, true, true},
        // A project's output, not what its dependencies ship.
        {"home/me/web/dist", F::buildArtifacts, true, false},
        {"home/me/web/node_modules", F::nodeJS, true, false},
        {"home/me/web/node_modules/next/dist", F::buildArtifacts, false, false},
        {"home/me/web/node_modules/next/build", F::buildArtifacts, false, false},
        {"home/me/web/node_modules/next/node_modules", F::nodeJS, false, false},
        {"home/me/web/Node_Modules2/x/dist", F::buildArtifacts, true, false},
        {"home/me/py/lib/python3.11/site-packages/pkg/build", F::buildArtifacts, false, false},
        {"home/me/rs/target", F::buildArtifacts, true, false},
    }, index, clock);
}

TEST(DependencyFolders, AnItemLiesInsideOneWhenAFolderAboveItIsOne)
{
    // The last part of a path is the item itself and does not count, so node_modules is not inside
    // itself, with or without a slash at the end. Case is ignored, a folder name must be equal as
    // a whole, and a relative path may start with the dependency folder. The root and empty text
    // simply give false.
    const std::pair<const char*, bool> rows[] = {
        {"/a/node_modules", false},
        {"/a/node_modules/", false},
        {"/a/node_modules/x", true},
        {"/a/NODE_MODULES/x/dist", true},
        {"/a/node_modules_old/x", false},
        {"/a/bower_components/x", true},
        {"/v/lib/python3.11/site-packages/pkg/build", true},
        {"/usr/lib/python3/dist-packages/pkg", true},
        {"node_modules/x", true},
        {"x", false},
        {"/", false},
        {"", false},
    };
    for (const auto& [path, inside] : rows) EXPECT_EQ(DependencyFolders::liesInside(path), inside) << path;
}

// Puts the rules that need siblings or children to the plain matcher one at a time. It cannot see
// either, so such a condition counts as not met instead of being ignored; otherwise any folder
// called "build" would pass as build output.
TEST_F(RuleTable, PlainMatcherNeverMatchesSiblingOrChildRules)
{
    const NodeID id = fixture.id("home/me/proj/node_modules");
    const HighlightNodeInfo info = testing::infoOf(fixture.tree(), id);
    TreeBox box(fixture.tree(), fixture.rootPath());
    for (const int rule : {0, 9, 10, 11, 12, 15, 20, 21, 26}) {
        const HighlightRule& r = index.rules[static_cast<std::size_t>(rule)];
        HighlightNodeInfo asNamed = info;
        // The node takes on a name that the rule lists, and the path below is made to agree with
        // it. A false result then comes from the conditions and not from a name that does not fit.
        asNamed.name = r.names.front();
        EXPECT_FALSE(HighlightIndexer::ruleMatches(r, asNamed, "/home/me/proj/" + asNamed.name, index, clock)) << rule;
    }
    // The counterpart: the same rule 0 and the same node match once the tree can show the
    // package.json beside the folder. So the false results above are due to what the plain matcher
    // cannot see.
    EXPECT_TRUE(HighlightIndexer::ruleMatchesInTree(index.rules[0], info, box, id, fixture.tree().parent(id),
                                                    fixture.tree().parent(fixture.tree().parent(id)), index, clock));

    // matchesAny asks the plain mask with the node's own path.
    DiskNode modules = DiskNode::item("/home/me/proj/node_modules", "node_modules");
    // The rule for this name wants a folder, so the flag has to be set before asking; the end of
    // the test shows the result changing with it.
    modules.setIsDirectory(true);
    EXPECT_FALSE(HighlightIndexer::matchesAny(modules, F::nodeJS, index, clock));
    DiskNode npm = DiskNode::item("/home/me/.npm", ".npm");
    npm.setIsDirectory(true);
    EXPECT_TRUE(HighlightIndexer::matchesAny(npm, F::nodeJS, index, clock));
    // The same name and path as a file no longer match: the target of a rule is checked as well as
    // its name and place.
    npm.setIsDirectory(false);
    EXPECT_FALSE(HighlightIndexer::matchesAny(npm, F::nodeJS, index, clock));
}

TEST(RuleMatching, HomeFolderComparesWithoutCaseOrTrailingSlash)
{
    // Both sides differ in case, and the home path also ends in a slash. The match below works
    // only if the index and the matcher bring the two to the same form.
    const HighlightRuleIndex index = HighlightIndexer::buildIndex(HighlightRule::builtIn(), "/Home/Me/");
    DiskNode downloads = DiskNode::item("/HOME/me/DownLoads", "DownLoads");
    downloads.setIsDirectory(true);
    EXPECT_NE(HighlightIndexer::matchMask(downloads, downloads.path(), index) &
                  HighlightIndexer::categoryBit(F::downloads),
              0u);
    DiskNode deeper = DiskNode::item("/home/me/x/downloads", "downloads");
    deeper.setIsDirectory(true);
    // The whole mask is compared here, so the folder must fall into no category at all. Lying
    // somewhere below the home folder is not enough; the path has to equal the home folder plus
    // the name.
    EXPECT_EQ(HighlightIndexer::matchMask(deeper, deeper.path(), index), 0u);
}

TEST(RuleMatching, SizeTriggersAreSkippedBelowTheSmallestTrigger)
{
    const HighlightRuleIndex index = HighlightIndexer::buildIndex(HighlightRule::builtIn(), "/home/me");
    const platform::ManualClock clock = testing::fixedClock();
    // Filled in by hand without a node. The name "blob" has no extension and leads to no rule, so
    // only the size triggers can set a bit, and whole masks can be compared.
    HighlightNodeInfo info;
    info.name = "blob";
    info.modified = daysAgo(400);
    // One byte below the smallest trigger. The age of 400 days would satisfy the rule for old
    // files, so the size alone keeps the mask empty.
    info.size = 199'999'999;
    EXPECT_EQ(HighlightIndexer::matchMask(info, "/x/blob", index, clock), 0u);
    // The limit itself counts as reached. At this size only the rule for old files applies; the
    // other one starts at 1'000'000'000, where both bits are set together.
    info.size = 200'000'000;
    EXPECT_EQ(HighlightIndexer::matchMask(info, "/x/blob", index, clock), HighlightIndexer::categoryBit(F::oldLargeFiles));
    info.size = 1'000'000'000;
    EXPECT_EQ(HighlightIndexer::matchMask(info, "/x/blob", index, clock),
              HighlightIndexer::categoryBit(F::oldLargeFiles) | HighlightIndexer::categoryBit(F::largeFiles));
    // Size and age stay as they were, and only the folder flag changes. It clears both bits, so a
    // folder is not reported for the size of what it holds.
    info.isDirectory = true;
    EXPECT_EQ(HighlightIndexer::matchMask(info, "/x/blob", index, clock), 0u);
}

TEST(RuleMatching, OlderThanDaysNeedsAKnownPastTime)
{
    const platform::ManualClock clock = testing::fixedClock();
    // The comparison is strict: exactly 30 days is not older than 30 days, and the smallest step
    // beyond that is.
    EXPECT_TRUE(HighlightIndexer::isOlderThanDays(daysAgo(30, 1), 30, clock));
    EXPECT_FALSE(HighlightIndexer::isOlderThanDays(daysAgo(30), 30, clock));
    EXPECT_FALSE(HighlightIndexer::isOlderThanDays(631'151'999, 1, clock));  // before 1990: unknown
    // 631'152'000 is the start of 1990 in UTC and the first time taken as known. One second less
    // is treated as missing, so a file with a zeroed date is not mistaken for a very old one.
    EXPECT_TRUE(HighlightIndexer::isOlderThanDays(631'152'000, 1, clock));
    // Even with a limit of zero days an item changed at this very moment is not older, again
    // because equal does not count.
    EXPECT_FALSE(HighlightIndexer::isOlderThanDays(static_cast<std::uint32_t>(kNow), 0, clock));
    // A clock set before 1970 gives a negative time. Turned into an unsigned number it would be
    // huge and make every date look old, so the result has to be false even for zero days.
    const platform::ManualClock before1970(platform::Clock::WallTime(std::chrono::seconds(-10)));
    EXPECT_FALSE(HighlightIndexer::isOlderThanDays(631'152'000, 0, before1970));
}

TEST(CategoryBits, MapEveryCategoryToItsIndex)
{
    const auto& table = HighlightIndexer::categoryBitIndex();
    EXPECT_EQ(table.size(), 44u);
    // The bit of a category is its position in the list of categories, so inserting or reordering
    // one changes the meaning of every mask. A category missing from the table makes at() throw,
    // which fails the test.
    for (const DevBloatFilter filter : allDevBloatFilters()) EXPECT_EQ(table.at(filter), caseIndex(filter));
    EXPECT_EQ(HighlightIndexer::categoryBit(F::nodeJS), 1u);
    // The last of the 44 categories. The 1 has to have the type of the mask before it is shifted,
    // as a plain int is too narrow for a shift by 43.
    EXPECT_EQ(HighlightIndexer::categoryBit(F::games), CategoryMask{1} << 43);
    // The way back from mask to positions, lowest bit first: 0b1010'0001 is 1 + 32 + 128, that is
    // bits 0, 5 and 7. An empty mask gives an empty list.
    EXPECT_EQ(HighlightIndexer::categoryIndices(0b1010'0001), (std::vector<int>{0, 5, 7}));
    EXPECT_TRUE(HighlightIndexer::categoryIndices(0).empty());
}

}  // namespace
}  // namespace brackwyn
