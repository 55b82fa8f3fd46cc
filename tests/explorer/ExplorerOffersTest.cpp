// What the highlights and Free Up offer and count, on real trees: only what
// this person's own removal takes, on the disks Free Up offers from. Where
// the tests run as root, the person is a child process that gave root up;
// other disks are real mounts in a child's own mount namespace.

#include "ExplorerTestSupport.h"
#include "explorer/StageReviewBuilders.h"
#include "platform/ProtectedPlaces.h"
#include "removal/CleanupService.h"
#include "removal/ConfirmedItem.h"
#include "rules/HighlightIndexer.h"
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

// Dated long before now, as a cache left for months.
void age(const std::string& path)
{
    const timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A project's node_modules with one file, both aged: its folder's path.
std::string project(const TempDir& dir, const std::string& folder, std::size_t bytes)
{
    dir.write(folder + "/package.json", "{}");
    const std::string file = dir.write(folder + "/node_modules/pkg/index.js", std::string(bytes, 'j'));
    const std::string modules = dir.file(folder + "/node_modules");
    age(file);
    age(modules + "/pkg");
    age(modules);
    return modules;
}

// Owner and mode of everything at and below `path`.
void own(const std::string& path, uid_t owner, mode_t folderMode)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), owner, owner), 0) << entry.path();
        if (entry.is_directory()) {
            ASSERT_EQ(::chmod(entry.path().c_str(), folderMode), 0);
        }
    }
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(path.c_str(), folderMode), 0);
}

std::set<std::string> tierAPaths(const HighlightReport& report)
{
    std::set<std::string> paths;
    for (const FreeUpCandidate& candidate : report.cleanupAnalysis().tierACandidates)
        paths.emplace(candidate.node.path());
    return paths;
}

std::string joined(const std::set<std::string>& paths)
{
    std::string text;
    for (const std::string& path : paths) text += " " + path;
    return text;
}

}  // namespace

// Free Up once preselected another account's node_modules and a root-owned
// one, counted them, and the removal then failed with "Permission denied".
// The person here is a child without root; the report it builds offers
// only their own, and removing every item Free Up preselects succeeds.
TEST_F(ExplorerTest, WhatThisPersonCannotRemoveIsNeitherPreselectedNorCounted)
{
    if (::geteuid() != 0) GTEST_SKIP() << "preparing another account's items needs root";
    const std::string mine = project(tree, "mine/app", 30'000);
    const std::string built = project(tree, "mine/built", 20'000);
    const std::string theirs = project(tree, "other/site", 10'000);
    own(tree.path(), 0, 0755);
    own(tree.file("mine"), kNobody, 0755);
    // Left behind by a build run as root, in the person's own project.
    own(built, 0, 0755);
    make();
    const ScanTarget target = ScanTarget::folder(tree.path());
    scanAndWait(target);
    const std::shared_ptr<ScanStore> store = session->states().find(target)->completeStore;
    const ScanTree scanned = store->tree();
    const std::string root = store->rootPath();
    const std::string home = tree.file("mine");
    // Built once here, before the child reads them.
    (void)HighlightRule::loadIndex();
    (void)PathSafetyValidator::Places::running();

    const ChildResult result = runInChild(
        [&]() -> std::string {
            // As root would see it: all three.
            const HighlightReport unchecked = HighlightIndexer::buildReport(scanned, root);
            if (tierAPaths(unchecked) != std::set<std::string>{mine, built, theirs})
                return "the tree offers, unchecked:" + joined(tierAPaths(unchecked));

            const HighlightReport report = HighlightIndexer::buildReport(
                scanned, root, HighlightRule::loadIndex(), {}, platform::Clock::system(),
                CleanupEligibilityEvaluator::Places::running(), StageReviewBuilders::offerCheck(home));
            if (tierAPaths(report) != std::set<std::string>{mine}) return "offered:" + joined(tierAPaths(report));
            const DiskNode& offered = report.cleanupAnalysis().tierACandidates.front().node;
            if (report.uniqueReclaimableBytes() != offered.size()) return "the safe estimate counts more";
            const StageReview review = StageReviewBuilders::buildFreeUpReview(QUuid::createUuid(), report, {}, 0, true);
            if (review.items().size() != 1 || !review.items().front().isPreselected ||
                review.preselectedBytes() != report.uniqueReclaimableBytes())
                return "the Free Up review lists more than its own";

            // The removal takes all that is preselected, and frees what was
            // counted.
            const PurgeSummary removed = CleanupService().purge(
                confirmedItems(StageReviewBuilders::preselectableNodes(report, std::nullopt)), PurgeMode::permanent,
                {});
            if (!removed.failedPaths.empty())
                return "the removal refused " + removed.failedPaths.begin()->first + ": " +
                       removed.failedPaths.begin()->second;
            if (removed.bytesReclaimed != report.uniqueReclaimableBytes()) return "freed other than counted";
            return {};
        },
        true);
    if (!result.ran) GTEST_SKIP() << "could not give up root";
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(mine));
    EXPECT_TRUE(std::filesystem::exists(built));
    EXPECT_TRUE(std::filesystem::exists(theirs));
}

// The App Caches row once counted ~/.cache, which the Collector refuses as
// a whole: "Stage" staged a third of its figure, "1 protected skipped".
// With the Collector's own verdict deciding, ~/.cache is not offered, the
// cache inside it that the verdict lets go is, and the estimate is what
// the Collector accepts.
TEST_F(ExplorerTest, WhatTheCollectorRefusesIsNeitherOfferedNorCounted)
{
    const std::string home = tree.mkdir("home");
    tree.write("home/.cache/pnpm/store/v3/index.json", std::string(24'000, 'p'));
    tree.write("home/.cache/fontconfig/cache-9", std::string(8'000, 'f'));
    for (const char* path : {"home/.cache/pnpm/store/v3/index.json", "home/.cache/pnpm/store/v3", "home/.cache/pnpm/store",
                             "home/.cache/pnpm", "home/.cache/fontconfig/cache-9", "home/.cache/fontconfig",
                             "home/.cache"})
        age(tree.file(path));
    make();
    const ScanTarget target = ScanTarget::folder(home);
    scanAndWait(target);
    const std::shared_ptr<ScanStore> store = session->states().find(target)->completeStore;
    const HighlightRuleIndex index = HighlightIndexer::buildIndex(HighlightRule::builtIn(), home);
    // The Collector's service, with the gate this home would have.
    const PathSafetyValidator::Places gate(platform::ProtectedPlaces::table(
        platform::ProtectedPlaces::Person::below(home, ::getuid()), platform::ProtectedPlaces::Layout::linuxDesktop));
    RemovalEnvironment removal;
    removal.places = &gate;
    const auto service = std::make_shared<CleanupService>(removal);

    // What the Collector accepts of what a report would stage.
    const auto accepted = [&](const HighlightReport& report) {
        std::int64_t bytes = 0, refused = 0;
        for (const DiskNode& node : StageReviewBuilders::preselectableNodes(report, std::nullopt)) {
            if (service->validate(node)) bytes += node.size();
            else ++refused;
        }
        return std::pair{bytes, refused};
    };
    const HighlightReport unchecked = HighlightIndexer::buildReport(store->tree(), store->rootPath(), index);
    ASSERT_EQ(tierAPaths(unchecked), std::set<std::string>{home + "/.cache"});
    ASSERT_EQ(accepted(unchecked).second, 1);

    const HighlightReport report =
        HighlightIndexer::buildReport(store->tree(), store->rootPath(), index, {}, platform::Clock::system(),
                                      CleanupEligibilityEvaluator::Places::running(),
                                      StageReviewBuilders::offerCheck(home, service));
    EXPECT_EQ(tierAPaths(report), std::set<std::string>{home + "/.cache/pnpm"});
    EXPECT_EQ(accepted(report), (std::pair<std::int64_t, std::int64_t>{report.uniqueReclaimableBytes(), 0}));
    EXPECT_GT(report.uniqueReclaimableBytes(), 0);
}

// The explorer's own pass asks the rule: an item the map still lists but
// that is gone from disk is not offered.
TEST_F(ExplorerTest, TheDisplayedMapsReportOffersOnlyWhatIsStillThere)
{
    const std::string kept = project(tree, "kept", 12'000);
    const std::string gone = project(tree, "gone", 9'000);
    home = tree.path();
    make();
    const ScanTarget target = ScanTarget::folder(tree.path());
    scanAndWait(target);
    model->setDisplayedTarget(target);
    ASSERT_TRUE(std::filesystem::remove_all(gone) > 0);
    model->refreshHighlights();
    settle();
    const HighlightReport& report = model->highlightReport();
    EXPECT_EQ(report.stat(DevBloatFilter::nodeJS).matches.size(), 2u);  // the map has not learned of it
    EXPECT_EQ(tierAPaths(report), std::set<std::string>{kept});
    EXPECT_EQ(report.uniqueReclaimableBytes(), report.cleanupAnalysis().tierACandidates.front().node.size());
}

// A second disk, mounted under /srv or inside the home folder, holds the
// person's own files: nothing on it is offered, whatever the rules say of
// it; the mount point itself is never offered either.
TEST(FreeUpOffers, OtherDisksAreNotOfferedWhereverTheyAreMounted)
{
    TempDir dir;
    const std::string home = dir.mkdir("home");
    const std::string own = project(dir, "home/proj", 6'000);
    const std::string srv = dir.mkdir("srv/disk");
    const std::string usb = dir.mkdir("home/usb");
    const ChildResult result = runInChild(
        [&]() -> std::string {
            enterPrivateMountNamespace();
            mountTmpfs(srv);
            mountTmpfs(usb);
            const std::string onSrv = project(dir, "srv/disk/proj", 5'000);
            const std::string onUsb = project(dir, "home/usb/proj", 4'000);
            if (::testing::Test::HasFailure()) return "could not write the projects on the disks";
            const CleanupEligibilityEvaluator::OfferCheck check = StageReviewBuilders::offerCheck(home);
            HighlightStat stat;
            for (const std::string& path : {own, onSrv, onUsb, srv}) {
                DiskNode node = DiskNode::item(path, std::filesystem::path(path).filename().string());
                node.setIsDirectory(true).setSize(4096).setModifiedDate(Date(std::chrono::seconds(1'600'000'000)));
                if (check(node) != (path == own)) return "offered as it should not be: " + path;
                stat.bytes += node.size();
                stat.matches.push_back(std::move(node));
            }
            const auto analysis = CleanupEligibilityEvaluator::buildAnalysis(
                {{DevBloatFilter::nodeJS, stat}}, {}, {}, [] { return false; }, platform::Clock::system(),
                CleanupEligibilityEvaluator::Places::running(), check);
            if (!analysis || analysis->candidates.size() != 1 || analysis->candidates[0].node.path() != own)
                return "the analysis keeps what lies on other disks";
            return {};
        },
        false);
    if (!result.ran) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(result.exitCode, 0);
}
