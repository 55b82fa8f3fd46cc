// The assistant's bridge to the Collector over the real Collector (its
// cleanup service and path-safety gate judge every node) and a real
// explorer, on temporary folders.

#include "collector/CollectorViewModel.h"
#include "explorer/ExplorerTestSupport.h"
#include "platform/PathText.h"
#include "ui/advisor/CollectorAdvisorBridge.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

// Runs the assistant's bridge against a real CollectorViewModel and explorer model, so a staging
// request passes through the Collector's own rules before it shows up in stagedItems(). Each test
// builds ItemFacts for a path, hands them to the bridge, and compares the returned state with what
// the collector then holds. The fixture owns both view models and gives the bridge raw pointers to
// them, so the models are made first. A test may also destroy them early to see how the bridge
// answers alone.
class CollectorBridge : public ExplorerTest {
protected:
    CollectorBridge()
    {
        collector = std::make_unique<CollectorViewModel>(std::make_shared<CleanupService>());
        make();
        bridge = std::make_unique<CollectorAdvisorBridge>(collector.get(), model.get(), clock);
    }

    // The name is the last component of the path and the size is a fixed 4096, which the first
    // test expects to find again on the staged node. The default label is unlabelled, and such
    // facts can still be staged.
    ItemFacts facts(const std::string& path, AgentSubject::Kind kind, SafetyLabel label = SafetyLabel::unlabelled)
    {
        ItemFacts f(path, platform::PathText::lastPathComponent(path), kind, 4096);
        f.label = label;
        return f;
    }

    // Copies the paths in the collector's own order, so comparisons check order as well as
    // content.
    std::vector<std::string> stagedPaths() const
    {
        std::vector<std::string> out;
        for (const StagedItem& item : collector->stagedItems()) out.emplace_back(item.node.path());
        return out;
    }

    TempDir tree;
    platform::ManualClock clock;
    std::unique_ptr<CollectorViewModel> collector;
    // Declared last, so it is destroyed before the collector and clock it was built with.
    std::unique_ptr<CollectorAdvisorBridge> bridge;
};

TEST_F(CollectorBridge, StagesAFolderOnceAndAnswersForWhatItHolds)
{
    const std::string folder = tree.mkdir("Caches");
    const std::string inside = tree.write("Caches/blob.bin", "x");

    EXPECT_EQ(bridge->stagingState(folder), AdvisorStagingState::notStaged());
    EXPECT_EQ(bridge->stage(facts(folder, AgentSubject::Kind::folder)), AdvisorStagingState::staged());
    // Again: still staged, one entry.
    EXPECT_EQ(bridge->stage(facts(folder, AgentSubject::Kind::folder)), AdvisorStagingState::staged());
    EXPECT_EQ(stagedPaths(), std::vector<std::string>{folder});
    EXPECT_EQ(bridge->stagedCount(), 1);

    // The node stands for the facts: a folder, dated now, not from a scan.
    const DiskNode& node = collector->stagedItems().front().node;
    EXPECT_TRUE(node.isDirectory());
    EXPECT_EQ(node.id(), folder);
    EXPECT_EQ(node.size(), 4096);
    // Exact equality works because nothing advances the manual clock between staging and this
    // check.
    EXPECT_EQ(node.modifiedDate(), clock.now());
    EXPECT_FALSE(node.fileCount().has_value());
    EXPECT_FALSE(node.hasChildren());

    // A file inside: held by the folder, named by it, not refused.
    EXPECT_EQ(bridge->stage(facts(inside, AgentSubject::Kind::file)), AdvisorStagingState::insideStagedFolder("Caches"));
    // Asking gives the same answer as trying to stage, and the name in it is the folder's last
    // path component, not its full path.
    EXPECT_EQ(bridge->stagingState(inside), AdvisorStagingState::insideStagedFolder("Caches"));
    EXPECT_EQ(bridge->stagingState(folder), AdvisorStagingState::staged());
    EXPECT_EQ(stagedPaths(), std::vector<std::string>{folder});
}

TEST_F(CollectorBridge, TheCollectorsGateDecidesNotTheFactsLabel)
{
    const std::string mine = tree.mkdir("Project");
    // This must be a path with nothing at it yet, since symlink() fails when the name already
    // exists.
    const std::string link = tree.file("etc-link");
    ASSERT_EQ(::symlink("/etc", link.c_str()), 0);

    struct Row {
        const char* what;
        ItemFacts facts;
    };
    ItemFacts protectedFacts = facts(mine, AgentSubject::Kind::folder, SafetyLabel::safe);
    // The folder is an ordinary temporary one labelled safe, so this flag is what should get it
    // refused. It must be set before rows is filled, because Row holds its own copy.
    protectedFacts.isProtected = true;
    const Row rows[] = {
        // A system folder that the facts call safe.
        {"system folder labelled safe", facts("/usr/bin", AgentSubject::Kind::folder, SafetyLabel::safe)},
        {"protected facts", protectedFacts},
        {"link to /etc", facts(link, AgentSubject::Kind::symlink, SafetyLabel::safe)},
        {"synthetic", facts("::hidden", AgentSubject::Kind::folder, SafetyLabel::safe)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(bridge->stage(row.facts), AdvisorStagingState::refused("Brackwyn's safety rules don't allow staging this item."));
    }
    // A refusal must also leave nothing behind in the collector.
    EXPECT_TRUE(collector->stagedItems().empty());
}

// Checks only the conversion from facts to node; nothing is staged, and the path need not exist.
TEST_F(CollectorBridge, TheNodeOfEachKind)
{
    struct Row {
        AgentSubject::Kind kind;
        bool isDirectory;
    };
    // Apps and packages become directories like folders do, while a symlink does not.
    const Row rows[] = {{AgentSubject::Kind::folder, true},
                        {AgentSubject::Kind::file, false},
                        {AgentSubject::Kind::app, true},
                        {AgentSubject::Kind::package, true},
                        {AgentSubject::Kind::symlink, false}};
    for (const Row& row : rows) {
        ItemFacts f = facts("/home/ann/x", row.kind, SafetyLabel::safe);
        const DiskNode node = f.asDiskNode(clock.now());
        EXPECT_EQ(node.isDirectory(), row.isDirectory);
        EXPECT_TRUE(node.isSafeToDelete());
        EXPECT_FALSE(node.isSIPProtected());
        EXPECT_EQ(node.category(), StorageCategory::other);
        // f belongs to this row alone, so changing it and converting again cannot affect the next
        // row.
        f.label = SafetyLabel::review;
        f.isProtected = true;
        EXPECT_FALSE(f.asDiskNode(clock.now()).isSafeToDelete());
        EXPECT_TRUE(f.asDiskNode(clock.now()).isSIPProtected());
    }
}

TEST_F(CollectorBridge, UnstagesOnlyWhatIsHeld)
{
    const std::string a = tree.mkdir("A");
    const std::string b = tree.write("B.log", "b");
    ASSERT_TRUE(bridge->stage(facts(a, AgentSubject::Kind::folder)).isStaged());
    ASSERT_TRUE(bridge->stage(facts(b, AgentSubject::Kind::file)).isStaged());
    // The spy starts after both items are staged, so their signals are not in its count.
    QSignalSpy changes(collector.get(), &CollectorViewModel::stagedItemsChanged);

    EXPECT_FALSE(bridge->unstage(tree.file("C")));
    // Paths are matched as exact text: the trailing slash makes this a different path from the
    // staged one.
    EXPECT_FALSE(bridge->unstage(a + "/"));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(stagedPaths(), (std::vector<std::string>{a, b}));

    EXPECT_TRUE(bridge->unstage(a));
    EXPECT_EQ(stagedPaths(), std::vector<std::string>{b});
    // The first call already took it out, so a repeat reports that nothing was removed.
    EXPECT_FALSE(bridge->unstage(a));
}

TEST_F(CollectorBridge, OpensTheDrawerOnce)
{
    QSignalSpy changes(model.get(), &ExplorerViewModel::isCollectorVisibleChanged);
    bridge->openCollector();
    bridge->openCollector();
    EXPECT_TRUE(model->isCollectorVisible());
    // The second call finds the drawer already visible and must not signal again.
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(CollectorBridge, WithoutItsModelsItAnswersNoCollector)
{
    const std::string a = tree.mkdir("A");
    // Something is staged first, so the later zero count and notStaged answer show that the bridge
    // keeps no leftover state of its own.
    ASSERT_TRUE(bridge->stage(facts(a, AgentSubject::Kind::folder)).isStaged());
    // The bridge outlives both models here, so it has to notice that they are gone instead of
    // using the pointers it was given.
    collector.reset();
    model.reset();
    EXPECT_EQ(bridge->collector(), nullptr);
    EXPECT_EQ(bridge->stagedCount(), 0);
    EXPECT_EQ(bridge->stage(facts(a, AgentSubject::Kind::folder)), AdvisorStagingState::refused("the Collector isn't available"));
    EXPECT_EQ(bridge->stagingState(a), AdvisorStagingState::notStaged());
    EXPECT_FALSE(bridge->unstage(a));
    // There is no result to compare; the call just has to return without an explorer model to act
    // on.
    bridge->openCollector();
}

}  // namespace
