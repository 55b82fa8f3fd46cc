// Which candidates may be offered for freeing space, and the analysis built
// from a highlight pass.

#include "RulesTestSupport.h"

#include "rules/CleanupEligibility.h"
#include "rules/HighlightMatcher.h"
#include "platform/FreeUpPlaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

namespace brackwyn {
namespace {

using namespace CleanupEligibilityEvaluator;
using testing::kDay;
using testing::kNow;
using F = DevBloatFilter;

// Counts back from the fixed instant the tests run at, so a larger argument means an older file. A
// negative one gives a date after that instant: ago(-1) is one second in the future.
Date ago(std::int64_t seconds) { return Date(std::chrono::seconds(kNow - seconds)); }

// Builds the node most tests start from. The default of a 100-day-old folder is older than both
// age limits exercised here, 7 and 30 days, so a test about place or size is not decided by age.
DiskNode nodeAt(std::string_view path, std::int64_t size, Date modified = ago(100 * kDay), bool folder = true)
{
    // The name is whatever follows the last slash. A path without a slash gives npos, and npos + 1
    // wraps to 0, so the whole path would become the name.
    const std::size_t slash = path.rfind('/');
    DiskNode node = DiskNode::item(path, path.substr(slash + 1));
    node.setSize(size).setIsDirectory(folder).setModifiedDate(modified);
    return node;
}

// Takes the cleanup metadata from the category, so a test gets the tier and age limit the rules
// give that category. Only downloads become plain files here; a logs candidate is a folder even
// when its path ends in .log.
FreeUpCandidate candidate(std::string_view path, std::int64_t size, F category = F::nodeJS, Date modified = ago(100 * kDay))
{
    return {nodeAt(path, size, modified, category != F::downloads), category, cleanupMetadata(category)};
}

// Takes its metadata from one built-in rule, found by position, instead of from the category as
// candidate() does. The tier-B tests rest on that rule, so putting a rule in front of it or
// reordering the list would hand them different metadata.
FreeUpCandidate download(std::string_view path, std::int64_t size, Date modified)
{
    return {nodeAt(path, size, modified, false), F::downloads, HighlightRule::builtIn()[70].cleanupMetadata};
}

using brackwyn::testing::pathsOf;

TEST(Eligibility, PersonalContentAndProtectedRoots)
{
    // The two answers are independent of each other, and the table below has rows for all four
    // combinations.
    struct Row {
        const char* path;
        bool personal;
        bool protectedRoot;
    };
    // A personal name counts at any depth, while a protected root must be where the path begins:
    // /Users/me/system/cache is personal but not protected, /System is both. Both compare whole
    // path components without regard to letter case, so /Systemic and /usrdata match nothing and
    // /USERS/Shared still does.
    const Row rows[] = {
        {"/Users/me/Documents/app/node_modules", true, false},
        {"/Users/me/Library/Mail/x", true, false},
        {"/Library/Mail/x", true, true},
        {"/usr/local/lib/node_modules", true, true},
        {"/Users/me/system/cache", true, false},
        {"/System", true, true},
        {"/Systemic/x", false, false},
        {"/usrdata/x", false, false},
        {"/USERS/Shared/tmp", false, true},
        {"/home/me/.git/objects", true, false},
        {"/home/me/proj/../Desktop/x", true, false},
        {"/home/me/proj/node_modules", false, false},
        {"/private/var/vm/sleepimage", false, true},
        {"/home/me/Google Drive/x", true, false},
    };
    // EXPECT lets the loop go on after a failure, and the path streamed behind it tells which row
    // failed.
    for (const Row& row : rows) {
        EXPECT_EQ(containsPersonalContent(row.path), row.personal) << row.path;
        EXPECT_EQ(isInsideProtectedRoot(row.path), row.protectedRoot) << row.path;
    }
}

// A German desktop: the named folders have translated names, and only
// user-dirs.dirs says where they are.
constexpr const char* germanUserDirs = R"(# written by xdg-user-dirs-update
XDG_DESKTOP_DIR="$HOME/Schreibtisch"
XDG_DOWNLOAD_DIR="$HOME/Downloads"
XDG_DOCUMENTS_DIR="$HOME/Dokumente"
XDG_MUSIC_DIR="$HOME/Musik"
XDG_PICTURES_DIR="$HOME/Bilder"
XDG_VIDEOS_DIR="$HOME/Videos"
XDG_PUBLICSHARE_DIR="$HOME/"
)";

// Layout, home folder, user-dirs text and data folder are all handed in, so the Linux rows give
// the same result whatever system the tests run on. A test can pass its own user-dirs text to try
// other settings.
Places germanPlaces(const char* userDirs = germanUserDirs)
{
    return Places::of(platform::FreeUpPlaces::table(platform::SearchPlaces::Layout::linuxDesktop, "/home/me", userDirs,
                                                     "/home/me/.local/share"));
}

// Checks the two path questions row by row first, then sends the same places through each function
// that offers or preselects candidates, so a function that ignored its places argument would show
// up.
TEST(Eligibility, OnLinuxThePersonsFoldersOtherDisksAndSystemPlacesAreNeitherOfferedNorPreselected)
{
    const Places places = germanPlaces();
    struct Row {
        const char* path;
        bool personal;
        bool protectedRoot;
    };
    // The named folders are known by full path, so dot-dot parts have to be resolved first:
    // /home/me/proj/../Dokumente/x only then begins with /home/me/Dokumente. The match ends at a
    // component boundary, which keeps Dokumentenablage out. Likewise /optional is not /opt, and
    // /mntdata is not /mnt.
    const Row rows[] = {
        // The named folders under their own names, whatever the letter case.
        {"/home/me/Dokumente/app/node_modules", true, false},
        {"/home/me/Dokumente", true, false},
        {"/home/me/dokumente/x/.cache", true, false},
        {"/home/me/Bilder/.thumbnails", true, false},
        {"/home/me/Schreibtisch/build", true, false},
        {"/home/me/Musik/x", true, false},
        {"/home/me/proj/../Dokumente/x", true, false},
        {"/home/me/Dokumentenablage/node_modules", false, false},
        {"/home/me/.thunderbird/a.default/cache2", true, false},
        {"/home/me/.local/share/evolution/mail/local", true, false},
        // Downloads hold the old incomplete downloads Free Up offers; the
        // home folder itself is no named folder, nor is Public switched off.
        {"/home/me/Downloads/a.part", false, false},
        {"/home/me/proj/node_modules", false, false},
        {"/home/me", false, false},
        // Other disks.
        {"/media/me/USB/proj/node_modules", true, false},
        {"/run/media/me/Disk/cache", true, true},
        {"/mnt/backup/.cache", true, false},
        {"/mnt", true, false},
        {"/mntdata/x", false, false},
        // The system's places.
        {"/etc/apt/cache", false, true},
        {"/var/cache/apt/archives", false, true},
        {"/var/log/journal", false, true},
        {"/opt/app/cache", false, true},
        {"/OPT/app/cache", false, true},
        {"/boot/grub", false, true},
        {"/root/.cache", false, true},
        {"/optional/cache", false, false},
        // Homes and mounts below /var on image-based systems are what they
        // stand for.
        {"/var/home/me/proj/node_modules", false, false},
        {"/var/home/me/Dokumente/x", true, false},
        {"/var/mnt/disk/x", true, false},
        {"/var/opt/app", false, true},
        // The classic rows stay.
        {"/home/me/Documents/app/node_modules", true, false},
        {"/usr/local/lib/node_modules", true, true},
        {"/Library/Mail/x", true, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(containsPersonalContent(row.path, places), row.personal) << row.path;
        EXPECT_EQ(isInsideProtectedRoot(row.path, places), row.protectedRoot) << row.path;
    }

    // So nothing there is offered, and nothing preselected.
    const platform::ManualClock clock = testing::fixedClock();
    // Three of the four are turned down, each for a different reason: a named folder, another
    // disk, a system place. They agree in size, age and category, so only the path can make the
    // difference.
    const std::vector<FreeUpCandidate> cached{candidate("/home/me/Dokumente/app/node_modules", 10),
                                              candidate("/media/me/USB/proj/node_modules", 10),
                                              candidate("/opt/app/node_modules", 10),
                                              candidate("/home/me/proj/node_modules", 10)};
    const std::vector<std::string> kept{"/home/me/proj/node_modules"};
    // With no tier lists given, makeAnalysis works them out from the cached candidates, and has to
    // ask the places again while doing so.
    EXPECT_EQ(pathsOf(makeAnalysis(cached, std::nullopt, std::nullopt, clock, places).tierACandidates), kept);
    // At 30 days all four are well past the age limit for incomplete downloads, so again only the
    // place decides. A folder called Downloads is not enough: those on /mnt and below /var are
    // refused.
    const std::vector<FreeUpCandidate> downloads{download("/home/me/Dokumente/a.part", 10, ago(30 * kDay)),
                                           download("/mnt/usb/Downloads/b.part", 10, ago(30 * kDay)),
                                           download("/var/tmp/Downloads/c.part", 10, ago(30 * kDay)),
                                           download("/home/me/Downloads/d.part", 10, ago(30 * kDay))};
    EXPECT_EQ(pathsOf(eligibleCandidates(downloads, clock, places)),
              std::vector<std::string>{"/home/me/Downloads/d.part"});
    // A highlight result put together by hand. The map key supplies the category, so the stat
    // holds bare nodes without metadata.
    HighlightReport::Stats matched;
    HighlightStat stat;
    for (const FreeUpCandidate& c : cached) stat.matches.push_back(c.node);
    // Four nodes of 10 bytes each.
    stat.bytes = 40;
    matched.emplace(F::nodeJS, std::move(stat));
    // The callback is the cancellation poll; answering false each time lets the build run to its
    // end.
    const auto analysis = buildAnalysis(matched, {}, {}, [] { return false; }, clock, places);
    // An ASSERT, because the lines below dereference the optional and must not run when it is
    // empty.
    ASSERT_TRUE(analysis.has_value());
    EXPECT_EQ(pathsOf(analysis->candidates), kept);
    // The empty set means no app is running, so nothing is held back on that account.
    EXPECT_EQ(pathsOf(preselectableCandidates(analysis->candidates, {}, clock, places)), kept);

    // A named folder set to the home folder is switched off, not the whole
    // home made personal.
    const Places switchedOff = germanPlaces("XDG_DOCUMENTS_DIR=\"$HOME\"\nXDG_DESKTOP_DIR=\"/home\"\n");
    EXPECT_FALSE(containsPersonalContent("/home/me/proj/node_modules", switchedOff));
    EXPECT_TRUE(containsPersonalContent("/home/me/Videos/x", switchedOff));  // the default still holds
}

// The rule's own rows, word for word, in the layout they were written for.
TEST(Eligibility, TheClassicLayoutKeepsTheRulesOwnRows)
{
    // User-dirs text and data folder stay empty here, so there is nothing to read translated
    // folders from.
    const Places classic = Places::of(
        platform::FreeUpPlaces::table(platform::SearchPlaces::Layout::classicDesktop, "/Users/me", {}, {}));
    // The exact counts pin the classic table: a root or name added for Linux must not slip into
    // it, and a deliberate change to the classic table has to be made here too.
    EXPECT_EQ(classic.protectedRoots.size(), 12u);
    EXPECT_EQ(classic.personalNames.size(), 19u);
    EXPECT_TRUE(classic.personalFolders.empty());
    EXPECT_TRUE(containsPersonalContent("/Volumes/Disk/x", classic));
    // Written in lower case on purpose, as protected roots ignore letter case in this layout as
    // well.
    EXPECT_TRUE(isInsideProtectedRoot("/library/application support/docker/x", classic));
    // In the Linux layout /etc is protected; the classic one has no such row.
    EXPECT_FALSE(isInsideProtectedRoot("/etc/x", classic));
    EXPECT_FALSE(containsPersonalContent("/Users/me/Dokumente/x", classic));
}

TEST(Eligibility, TierATestChecksEveryCondition)
{
    const platform::ManualClock clock = testing::fixedClock();
    const FreeUpCandidate good = candidate("/home/me/p/node_modules", 10);
    // The unedited candidate has to pass first, otherwise the refusals below would prove nothing.
    EXPECT_TRUE(isTierAEligible(good, clock));

    // Each call edits a fresh copy of the good candidate, so edits do not pile up and a refusal
    // comes from the one edit just made.
    auto with = [&](auto edit) {
        FreeUpCandidate c = good;
        edit(c);
        return isTierAEligible(c, clock);
    };
    EXPECT_FALSE(with([](FreeUpCandidate& c) { c.metadata.deletionUnit = CleanupDeletionUnit::childrenOnly; }));
    EXPECT_FALSE(with([](FreeUpCandidate& c) { c.metadata.confidence = CleanupConfidence::medium; }));
    EXPECT_FALSE(with([](FreeUpCandidate& c) { c.metadata.role = CleanupDataRole::userData; }));
    EXPECT_FALSE(with([](FreeUpCandidate& c) { c.node.setSize(0); }));
    EXPECT_FALSE(with([](FreeUpCandidate& c) { c.node.setSizeIsKnown(false); }));
    EXPECT_FALSE(with([](FreeUpCandidate& c) { c.node.setIsSIPProtected(true); }));
    // The path is an ordinary one; it is the "::" identity that marks the node as synthetic. The
    // size is set so that the node is not refused for being empty.
    EXPECT_FALSE(with([](FreeUpCandidate& c) { c.node = DiskNode("::hidden", "Hidden", "/home/me/x").setSize(5); }));
    EXPECT_FALSE(with([](FreeUpCandidate& c) { c.node.setModifiedDate(ago(-1)); }));  // in the future
    EXPECT_TRUE(with([](FreeUpCandidate& c) { c.node.setModifiedDate(ago(0)); }));    // now, with no minimum age
    // Only the node is exchanged, the metadata stays eligible, so the refusal comes from the
    // protected root /usr.
    EXPECT_FALSE(with([](FreeUpCandidate& c) { c.node = nodeAt("/usr/lib/node_modules", 5); }));

    // A 30-day rule: modified yesterday is too young; 30 days to the second is enough.
    FreeUpCandidate log = candidate("/home/me/Library/Logs/a.log", 5, F::logs, ago(kDay));
    EXPECT_FALSE(isTierAEligible(log, clock));
    // Only the date changes between the two checks, which shows that the age limit includes its
    // own boundary.
    log.node.setModifiedDate(ago(30 * kDay));
    EXPECT_TRUE(isTierAEligible(log, clock));
}

TEST(Eligibility, TierBTestIsForOldNonEmptyIncompleteDownloads)
{
    const platform::ManualClock clock = testing::fixedClock();
    const FreeUpCandidate good = download("/home/me/Downloads/a.part", 10, ago(7 * kDay));
    EXPECT_TRUE(isTierBEligible(good, clock));
    // One second short of seven days is too young, while exactly seven days passed above, so this
    // limit is inclusive too.
    EXPECT_FALSE(isTierBEligible(download("/home/me/Downloads/a.part", 10, ago(7 * kDay - 1)), clock));
    EXPECT_FALSE(isTierBEligible(download("/home/me/Downloads/a.part", 0, ago(8 * kDay)), clock));
    // Old enough and not empty, but Desktop is a personal name, and tier B respects those as well.
    EXPECT_FALSE(isTierBEligible(download("/home/me/Desktop/a.part", 10, ago(8 * kDay)), clock));
    FreeUpCandidate folder = good;
    // An incomplete download has to be a file; a folder of the same name, size and age does not
    // count.
    folder.node.setIsDirectory(true);
    EXPECT_FALSE(isTierBEligible(folder, clock));
    FreeUpCandidate low = good;
    low.metadata.confidence = CleanupConfidence::low;
    EXPECT_FALSE(isTierBEligible(low, clock));
    FreeUpCandidate otherCategory = good;
    otherCategory.category = F::archives;
    EXPECT_FALSE(isTierBEligible(otherCategory, clock));
    // The tier-B test does not look at synthetic names or protection.
    FreeUpCandidate flagged = good;
    flagged.node.setIsSIPProtected(true);
    EXPECT_TRUE(isTierBEligible(flagged, clock));

    // The list form applies the same test to each candidate and returns those that pass: the
    // folder and the low-confidence copy drop out.
    EXPECT_EQ(pathsOf(eligibleCandidates({good, folder, low}, clock)), std::vector<std::string>{std::string(good.node.path())});
}

TEST(Eligibility, PreselectionLeavesOutWhatARunningAppHolds)
{
    const platform::ManualClock clock = testing::fixedClock();
    const FreeUpCandidate inside = candidate("/opt/Editor.app/Contents/Caches/c", 5, F::appCaches);
    const FreeUpCandidate bundle = candidate("/opt/Editor.app", 5, F::appCaches);
    const FreeUpCandidate near = candidate("/opt/Editor.appx/c", 5, F::appCaches);
    // The same candidate passes when nothing is running, so the refusal below is due to the
    // running app alone.
    EXPECT_TRUE(isPreselectable(inside, {}, clock));
    // The doubled and the trailing slash are deliberate: a running app's path must match even when
    // it is not written in its tidy form.
    const PathSet running{"/opt//Editor.app/"};
    EXPECT_FALSE(isPreselectable(inside, running, clock));
    // Paths are files of a case-sensitive system: another spelling is another app.
    EXPECT_TRUE(isPreselectable(inside, {"/OPT/editor.app"}, clock));
    // The bundle of a running app is held back itself, not just what lies inside it.
    EXPECT_FALSE(isPreselectable(bundle, running, clock));
    // /opt/Editor.appx begins with the same letters as the running app but is another path
    // component, so it is not held.
    EXPECT_TRUE(isPreselectable(near, running, clock));
    // Preselection does not ask the protected roots; the tier-A test does.
    const FreeUpCandidate system = candidate("/Library/Application Support/Docker/x", 5, F::appCaches);
    EXPECT_TRUE(isPreselectable(system, {}, clock));
    EXPECT_FALSE(isTierAEligible(system, clock));
    // Of the two candidates, only the one outside the running bundle is left.
    EXPECT_EQ(pathsOf(preselectableCandidates({inside, near}, running, clock)), std::vector<std::string>{std::string(near.node.path())});
}

TEST(Eligibility, CandidateAncestorsAreProperAncestorsBelowTheRoot)
{
    // The root is in the set on purpose: if it counted as an ancestor, every absolute path would
    // have one and nothing else could be kept.
    const PathSet kept{"/a/b", "/"};
    // The direct parent /a/b/c is not in the set, so the search has to climb further, to /a/b.
    EXPECT_TRUE(hasCandidateAncestor("/a/b/c/d.log", kept));
    EXPECT_TRUE(hasCandidateAncestor("/a/b/c", kept));
    // A path is not its own ancestor; if it were, each kept candidate would hide itself.
    EXPECT_FALSE(hasCandidateAncestor("/a/b", kept));
    // /a/bc shares its first letters with /a/b but does not lie inside it.
    EXPECT_FALSE(hasCandidateAncestor("/a/bc", kept));
    EXPECT_FALSE(hasCandidateAncestor("/x", kept));  // only "/" above it
    EXPECT_FALSE(hasCandidateAncestor("/x/y", kept));
}

// Gives each build test a fixed clock and a call that is not cancelled, so a test names only the
// stats, seeds and vetoes it is about. Tests on cancelling or on the offer check call
// buildAnalysis directly.
class AnalysisBuild : public ::testing::Test {
protected:
    static HighlightStat statOf(std::vector<DiskNode> matches)
    {
        HighlightStat stat;
        // The sizes must be added up before the next line moves the vector away; afterwards there
        // would be nothing left to count.
        for (const DiskNode& n : matches) stat.bytes += n.size();
        stat.matches = std::move(matches);
        return stat;
    }

    // Seeds are ready-made candidates that join those built from the stats; a veto names a root
    // and the categories barred below it. Both are empty unless a test passes them.
    std::optional<CleanupCandidateAnalysis> build(const HighlightReport::Stats& stats,
                                                  const std::vector<FreeUpCandidate>& seeds = {},
                                                  const HighlightReport::VetoedRoots& vetoed = {})
    {
        return buildAnalysis(stats, seeds, vetoed, [] { return false; }, clock);
    }

    platform::ManualClock clock = testing::fixedClock();
};

TEST_F(AnalysisBuild, KeepsOuterCandidatesLargestFirst)
{
    // The logs are 40 days old, past their 30-day limit, so d.log is dropped for lying inside /a/b
    // and not for its age.
    const HighlightReport::Stats stats{
        {F::xcode, statOf({nodeAt("/a/b", 50)})},
        {F::logs, statOf({nodeAt("/a/b/c/d.log", 7, ago(40 * kDay), false), nodeAt("/x/e.log", 9, ago(40 * kDay), false)})},
        {F::videos, statOf({nodeAt("/v/clip.mp4", 1000, ago(kDay), false)})},  // tier C: never a candidate
        {F::trash, statOf({nodeAt("/home/me/.Trash", 500)})},                   // separate action
    };
    const auto analysis = build(stats);
    ASSERT_TRUE(analysis.has_value());
    EXPECT_EQ(pathsOf(analysis->candidates), (std::vector<std::string>{"/a/b", "/x/e.log"}));
    EXPECT_EQ(analysis->candidates.front().category, F::xcode);
    // 50 for /a/b plus 9 for e.log. The 7 bytes of d.log are not added, as removing /a/b takes
    // that file along.
    EXPECT_EQ(analysis->tierABytes, 59);
    EXPECT_EQ(analysis->tierBBytes, 0);
}

TEST_F(AnalysisBuild, BetterTierWinsAPathAndEqualTiersKeepTheFirst)
{
    // The same path matched by two tier-A categories, and a tier-A match on
    // the path of a tier-B seed.
    const HighlightReport::Stats stats{
        {F::gradle, statOf({nodeAt("/p/shared", 10)})},
        {F::xcode, statOf({nodeAt("/p/shared", 10)})},
        {F::appCaches, statOf({nodeAt("/h/Downloads/x.part", 3, ago(30 * kDay), false)})},
    };
    // The first seed shares its path with the appCaches match, the second has its path to itself,
    // so one should be replaced and the other survive.
    const std::vector<FreeUpCandidate> seeds{download("/h/Downloads/x.part", 3, ago(30 * kDay)),
                                             download("/h/Downloads/y.part", 4, ago(30 * kDay))};
    const auto analysis = build(stats, seeds);
    ASSERT_TRUE(analysis.has_value());
    ASSERT_EQ(analysis->candidates.size(), 3u);
    EXPECT_EQ(analysis->candidates[0].category, F::xcode);  // xcode comes before gradle in case order
    // Sorted by size across both tiers: 10, then 4, then 3, which puts the tier-B file ahead of
    // the smaller tier-A one.
    EXPECT_EQ(analysis->candidates[1].node.path(), "/h/Downloads/y.part");
    EXPECT_EQ(analysis->candidates[1].metadata.tier, CleanupTier::b);
    EXPECT_EQ(analysis->candidates[2].node.path(), "/h/Downloads/x.part");
    EXPECT_EQ(analysis->candidates[2].category, F::appCaches);
    EXPECT_EQ(pathsOf(analysis->tierBCandidates), std::vector<std::string>{"/h/Downloads/y.part"});
    // 10 for the shared path, counted once, and 3 for x.part, which now belongs to tier A. Only
    // the 4 bytes of y.part remain for tier B.
    EXPECT_EQ(analysis->tierABytes, 13);
    EXPECT_EQ(analysis->tierBBytes, 4);
}

TEST_F(AnalysisBuild, VetoesOnlyTheCategoriesOfTheRoot)
{
    const HighlightReport::Stats stats{
        {F::nodeJS, statOf({nodeAt("/p/node_modules", 10)})},
        {F::python, statOf({nodeAt("/q/.venv", 20)})},
    };
    // Each root carries a bit mask of categories. The veto on /p bars python only, so the nodeJS
    // match there stays; the one on "/" reaches every path and takes out /q/.venv.
    const HighlightReport::VetoedRoots vetoed{{"/p", HighlightIndexer::categoryBit(F::python)},
                                              {"/", HighlightIndexer::categoryBit(F::python)}};
    const auto analysis = build(stats, {}, vetoed);
    ASSERT_TRUE(analysis.has_value());
    EXPECT_EQ(pathsOf(analysis->candidates), std::vector<std::string>{"/p/node_modules"});
}

TEST_F(AnalysisBuild, ExcludesUnknownEmptySyntheticProtectedAndPersonalItems)
{
    DiskNode unknown = nodeAt("/a/unknown", 5);
    unknown.setSizeIsKnown(false);
    DiskNode guarded = nodeAt("/a/guarded", 5);
    guarded.setIsSIPProtected(true);
    // Each item but the last has a single reason to be refused, the last two of them by path:
    // /Users/Shared is a protected root and Desktop a personal name.
    const HighlightReport::Stats stats{{F::appCaches,
                                        statOf({unknown, nodeAt("/a/empty", 0), guarded,
                                                DiskNode("::smaller:/a", "small", "/a/small").setSize(5),
                                                nodeAt("/Users/Shared/c", 5), nodeAt("/h/Desktop/c", 5),
                                                nodeAt("/a/kept", 5)})}};
    const auto analysis = build(stats);
    ASSERT_TRUE(analysis.has_value());
    EXPECT_EQ(pathsOf(analysis->candidates), std::vector<std::string>{"/a/kept"});
}

// What a package ships stays with its dependency folder: an old log, a
// cache or bytecode inside node_modules or site-packages is no item of its
// own, whichever category found it; the dependency folder itself is.
TEST_F(AnalysisBuild, NothingInsideADependencyFolderIsACandidateOfItsOwn)
{
    // Neither /q/node_modules nor the site-packages folder is a match itself, so the rule about
    // kept ancestors cannot explain what is dropped; the path alone must. Node_Modules shows that
    // letter case does not matter, and the log is old enough to be offered otherwise.
    const HighlightReport::Stats stats{
        {F::nodeJS, statOf({nodeAt("/p/node_modules", 50)})},
        {F::python, statOf({nodeAt("/v/lib/python3.11/site-packages/pkg/__pycache__", 9)})},
        {F::appCaches, statOf({nodeAt("/q/node_modules/.cache/babel", 8)})},
        {F::logs, statOf({nodeAt("/q/Node_Modules/x/debug.log", 7, ago(40 * kDay), false)})},
    };
    const auto analysis = build(stats);
    ASSERT_TRUE(analysis.has_value());
    EXPECT_EQ(pathsOf(analysis->candidates), std::vector<std::string>{"/p/node_modules"});
}

// What the removal would refuse (~/.cache as a whole, another account's
// folder, an item gone) is left out of every list and total, and what
// lies below it is judged on its own.
TEST_F(AnalysisBuild, ACandidateTheOfferCheckTurnsDownIsLeftOutAndHidesNothingBelowIt)
{
    const HighlightReport::Stats stats{
        {F::nodeJS, statOf({nodeAt("/r/node_modules", 40), nodeAt("/ok/node_modules", 20)})},
        {F::browserCaches, statOf({nodeAt("/h/.cache/mozilla", 30)})},
        {F::appCaches, statOf({nodeAt("/h/.cache", 100)})},
    };
    const std::vector<FreeUpCandidate> seeds{download("/h/Downloads/x.part", 3, ago(30 * kDay)),
                                             download("/h/Downloads/y.part", 4, ago(30 * kDay))};
    // Covers a folder with another match below it, a folder standing alone and a tier-B seed.
    const std::set<std::string> refused{"/h/.cache", "/r/node_modules", "/h/Downloads/x.part"};
    // A multiset keeps repeats, so asking twice about the same path would make the comparison
    // below fail.
    std::multiset<std::string> asked;
    // Returning true lets the candidate be offered. Noting the path first records the refused ones
    // as well.
    const OfferCheck check = [&](const DiskNode& node) {
        asked.emplace(node.path());
        return !refused.contains(std::string(node.path()));
    };

    // The check is the last parameter, so the places have to be written out here although no test
    // row is about them.
    const auto offered = buildAnalysis(stats, seeds, {}, [] { return false; }, clock, Places::running(), check);
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(pathsOf(offered->candidates),
              (std::vector<std::string>{"/h/.cache/mozilla", "/ok/node_modules", "/h/Downloads/y.part"}));
    EXPECT_EQ(pathsOf(offered->tierACandidates), (std::vector<std::string>{"/h/.cache/mozilla", "/ok/node_modules"}));
    // 30 for the mozilla cache and 20 for /ok/node_modules. The 100 of /h/.cache and the 40 of
    // /r/node_modules are gone from the total as well as from the list.
    EXPECT_EQ(offered->tierABytes, 50);
    EXPECT_EQ(pathsOf(offered->tierBCandidates), std::vector<std::string>{"/h/Downloads/y.part"});
    EXPECT_EQ(offered->tierBBytes, 4);
    // Each candidate is examined once, and only those that would be kept.
    EXPECT_EQ(asked, (std::multiset<std::string>{"/h/.cache", "/h/.cache/mozilla", "/r/node_modules",
                                                 "/ok/node_modules", "/h/Downloads/x.part", "/h/Downloads/y.part"}));

    // Without the check the folder is kept and hides what it holds.
    const auto all = build(stats, seeds);
    ASSERT_TRUE(all.has_value());
    // 100 + 40 + 20. The 30 bytes of the mozilla cache are not added on top, because its parent
    // folder is kept this time.
    EXPECT_EQ(all->tierABytes, 160);
    EXPECT_EQ(std::count_if(all->candidates.begin(), all->candidates.end(),
                            [](const FreeUpCandidate& c) { return c.node.path() == "/h/.cache/mozilla"; }),
              0);
}

TEST_F(AnalysisBuild, EmptyInputGivesTheEmptyAnalysisAndCancellationGivesNothing)
{
    // Having nothing to offer is a result with empty lists and zero totals; an empty optional is
    // kept for cancellation, and callers can tell the two apart.
    const auto empty = build({});
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->candidates.empty());
    EXPECT_TRUE(empty->tierACandidates.empty());
    EXPECT_TRUE(empty->tierBCandidates.empty());
    EXPECT_EQ(empty->tierABytes, 0);
    EXPECT_EQ(empty->tierBBytes, 0);

    std::vector<DiskNode> many;
    // The 300 items lie side by side, so none hides another and all of them reach the walk over
    // the kept items. That number is enough for two polls per walk.
    for (int i = 0; i < 300; ++i) many.push_back(nodeAt("/c/item" + std::to_string(i), 1));
    const HighlightReport::Stats stats{{F::appCaches, statOf(many)}};
    int polls = 0;
    // Cancelled at the first poll inside the walk (the 128th item).
    EXPECT_FALSE(buildAnalysis(stats, {}, {}, [&] { return ++polls >= 1; }, clock).has_value());
    // After the poll that answers true, the build must stop without polling again.
    EXPECT_EQ(polls, 1);
    // Cancelled only at the last poll, after everything else has run.
    polls = 0;
    // 300 items: polls at items 128 and 256, after the categories, at kept
    // items 128 and 256 (counted on from 300), and after the kept walk.
    EXPECT_FALSE(buildAnalysis(stats, {}, {}, [&] { return ++polls >= 6; }, clock).has_value());
    EXPECT_EQ(polls, 6);
    polls = 0;
    // The threshold is one more than the number of polls, so it is not reached and the analysis
    // comes back; the count below confirms that six is the full number.
    EXPECT_TRUE(buildAnalysis(stats, {}, {}, [&] { return ++polls >= 7; }, clock).has_value());
    EXPECT_EQ(polls, 6);
}

TEST(Eligibility, MakeAnalysisKeepsGivenTierLists)
{
    const platform::ManualClock clock = testing::fixedClock();
    const std::vector<FreeUpCandidate> all{candidate("/a", 5), candidate("/b", 7)};
    // Both tier lists are left out, so they are worked out from the candidates: 5 + 7 gives 12.
    const CleanupCandidateAnalysis computed = makeAnalysis(all, std::nullopt, std::nullopt, clock);
    EXPECT_EQ(computed.tierABytes, 12);
    // A list that is given is taken as it stands: only /b counts towards tier A, although /a would
    // qualify too, and the full candidate list keeps both.
    const CleanupCandidateAnalysis given = makeAnalysis(all, std::vector<FreeUpCandidate>{all[1]}, std::nullopt, clock);
    EXPECT_EQ(given.tierABytes, 7);
    EXPECT_EQ(given.candidates.size(), 2u);

    // Sizes a hostile file system reports may add up past the 64-bit range:
    // the tier totals stop at its end instead of turning negative.
    constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max() / 2 + 1;
    // Each size is 2^62, so two of them make 2^63, one more than the largest signed 64-bit value.
    // A plain addition would overflow, which C++ leaves undefined for signed integers.
    const std::vector<FreeUpCandidate> vast{candidate("/x", huge), candidate("/y", huge)};
    // The same list is given for both tiers, so that each of the two totals has to stop at the
    // limit by itself.
    EXPECT_EQ(makeAnalysis(vast, vast, vast, clock).tierABytes, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(makeAnalysis(vast, vast, vast, clock).tierBBytes, std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace brackwyn
