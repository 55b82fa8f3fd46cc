// Opening nodes, Quick Look, the inspector, the path bar and the banner of
// the folders a map could not read.

#include "ExplorerTestSupport.h"

#include "platform/System.h"
#include "scan/tree/DirectoryListing.h"

#include <unistd.h>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

DiskNode folderNode(const std::string& path, const std::string& name)
{
    DiskNode node = DiskNode::item(path, name);
    node.setIsDirectory(true);
    return node;
}

std::vector<std::string> namesOf(const std::vector<DiskNode>& nodes)
{
    std::vector<std::string> out;
    for (const DiskNode& node : nodes) out.emplace_back(node.name());
    return out;
}

}  // namespace

TEST_F(ExplorerTest, OpeningEntersFoldersAndPreviewsEverythingElse)
{
    tree.write("src/main.c", "int main;");
    tree.write("Tool.app/bin", "x");
    make();
    const ScanTarget target = ScanTarget::folder(tree.path());
    scanAndWait(target);
    model->selectTarget(target, tree.path());
    settle();

    // A package is previewed, not entered.
    const DiskNode app = folderNode(tree.path() + "/Tool.app", "Tool.app");
    model->open(app);
    EXPECT_EQ(model->quickLookNode(), app);
    EXPECT_TRUE(model->isQuickLookPresented());
    EXPECT_EQ(model->currentPath(), tree.path());

    // A small-items tile opens its sheet and leaves Quick Look alone.
    model->setIsQuickLookPresented(false);
    const DiskNode folded = folderNode("::smaller:" + tree.path(), "Smaller Items");
    model->open(folded);
    EXPECT_EQ(model->syntheticDetail(), SyntheticDetail::folded(folded));
    EXPECT_EQ(model->quickLookNode(), app);
    EXPECT_FALSE(model->isQuickLookPresented());

    // A name alone marks a tile as synthetic; a path alone does not.
    model->open(DiskNode("plain-id", "::odd", "/x"));
    EXPECT_FALSE(model->isQuickLookPresented());
    const DiskNode pathOnly("/y", "y", "::y");
    model->open(pathOnly);
    EXPECT_EQ(model->quickLookNode(), pathOnly);

    // A folder is entered, with the selection, search and lens reset.
    model->setSelectedNode(app);
    model->setSearchQuery("main");
    model->setActiveLens(SmartLens::large);
    model->open(folderNode(tree.path() + "/src/", "src"));
    EXPECT_EQ(model->currentPath(), tree.path() + "/src");
    EXPECT_EQ(model->history().size(), 2u);
    EXPECT_FALSE(model->selectedNode());
    EXPECT_EQ(model->searchQuery(), "");
    EXPECT_EQ(model->activeLens(), SmartLens::all);
    ASSERT_TRUE(waitFor([&] { return model->loadState() == FolderLoadState::ready; }));

    // The folder already shown: nothing pushed, but it is reloaded.
    model->setSnapshot(std::nullopt);
    model->setDiskRoot(model->placeholderFolderNode(tree.path() + "/src"));
    model->setLoadState(FolderLoadState::idle);
    model->setSearchQuery("again");
    model->open(folderNode(tree.path() + "/src", "src"));
    EXPECT_EQ(model->history().size(), 2u);
    EXPECT_EQ(model->searchQuery(), "");
    EXPECT_EQ(model->loadState(), FolderLoadState::loading);
    settle();
}

TEST_F(ExplorerTest, TheInspectorShowsANodeOnTheAskedTab)
{
    make();
    const DiskNode a = DiskNode::item("/a", "a");
    const DiskNode b = DiskNode::item("/b", "b");
    model->showInfo(a);
    EXPECT_EQ(model->selectedNode(), a);
    EXPECT_EQ(model->inspectorTab(), InspectorTab::info);
    EXPECT_TRUE(model->isInspectorVisible());

    QSignalSpy tab(model.get(), &ExplorerViewModel::inspectorTabChanged);
    QSignalSpy visible(model.get(), &ExplorerViewModel::isInspectorVisibleChanged);
    QSignalSpy selection(model.get(), &ExplorerViewModel::selectedNodeChanged);
    model->showInfo(b);
    EXPECT_EQ(tab.count(), 0);
    EXPECT_EQ(visible.count(), 0);
    EXPECT_EQ(selection.count(), 1);

    model->askAdvisor(a);
    EXPECT_EQ(model->inspectorTab(), InspectorTab::advisor);
    EXPECT_EQ(model->selectedNode(), a);

    // Applications clears the selection once; again, it keeps it.
    model->showApplications();
    EXPECT_EQ(model->destination(), SidebarDestination::applications);
    EXPECT_FALSE(model->selectedNode());
    model->setSelectedNode(b);
    model->showApplications();
    EXPECT_EQ(model->selectedNode(), b);
}

TEST_F(ExplorerTest, BreadcrumbsRunFromTheMapsRootToTheCurrentFolder)
{
    make();
    model->setCurrentPath("/home/ann/Documents/");
    const auto nodes = model->breadcrumbNodes();
    EXPECT_EQ(pathsOf(nodes), (std::vector<std::string>{"/", "/home", "/home/ann", "/home/ann/Documents"}));
    EXPECT_EQ(namesOf(nodes), (std::vector<std::string>{"File System", "home", "ann", "Documents"}));
    EXPECT_TRUE(nodes[1].isDirectory());
    EXPECT_EQ(nodes[1].category(), StorageCategory::other);
    EXPECT_TRUE(model->canGoToEnclosingFolder());

    // A node of the loaded tree stands in for its placeholder.
    DiskNode root = ExplorerViewModel::initialDiskRoot(Date{});
    DiskNode home = folderNode("/home", "home");
    home.setSize(77).setChildren(DiskNode::Children{folderNode("/home/ann", "ann").setSize(70)});
    root.setChildren(DiskNode::Children{home});
    model->setDiskRoot(root);
    EXPECT_EQ(model->breadcrumbNodes()[2].size(), 70);

    // Enclosing Folder opens the next-to-last entry.
    model->goToEnclosingFolder();
    EXPECT_EQ(model->currentPath(), "/home/ann");
    EXPECT_EQ(model->history().back().path(), "/home/ann");

    // At the map's root there is one entry and nowhere to go.
    model->setCurrentPath("/");
    EXPECT_EQ(model->breadcrumbNodes().size(), 1u);
    EXPECT_FALSE(model->canGoToEnclosingFolder());
    const auto before = model->history();
    model->goToEnclosingFolder();
    EXPECT_EQ(model->history(), before);
}

TEST_F(ExplorerTest, AFolderBesideTheRootIsNotInsideIt)
{
    make();
    model->setDisplayedTarget(ScanTarget::volume("/mnt/Data"));
    model->setCurrentPath("/mnt/Data2");
    EXPECT_EQ(pathsOf(model->breadcrumbNodes()), std::vector<std::string>{"/mnt/Data2"});
    EXPECT_FALSE(model->canGoToEnclosingFolder());
    model->setCurrentPath("/mnt/Data/photos");
    EXPECT_EQ(pathsOf(model->breadcrumbNodes()), (std::vector<std::string>{"/mnt/Data", "/mnt/Data/photos"}));
    EXPECT_EQ(namesOf(model->breadcrumbNodes()).front(), "Data");
}

TEST_F(ExplorerTest, TheAccessFollowsTheFoldersTheDisplayedMapCouldNotRead)
{
    auto engine = std::make_shared<FakeScanService>();
    makeSession(engine);
    accessStatus = PermissionStatus::granted;  // the home folder can be listed
    make();
    int announced = 0;
    QObject::connect(model.get(), &ExplorerViewModel::fullDiskAccessStatusChanged, [&] { ++announced; });
    ASSERT_EQ(model->fullDiskAccessStatus(), PermissionStatus::granted);
    // No map on display yet.
    EXPECT_FALSE(model->showsFullDiskAccessBanner());

    // A map that left folders out: refused by their permissions or by the
    // system, or by a privacy rule, count; a volume that went away or a
    // background skip does not.
    const std::string locked = tree.mkdir("locked");
    const std::string other = tree.mkdir("other");
    ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
    const ScanTarget target = ScanTarget::folder(tree.path());
    ScanCoverage coverage;
    coverage.skippedItems = {{other, PermissionDenialReason::posixDenied, {}},
                             {locked, PermissionDenialReason::systemProtected, {}},
                             {tree.file("gone"), PermissionDenialReason::needsFullDiskAccess, {}},
                             {tree.file("usb"), PermissionDenialReason::volumeUnavailable, {}},
                             {tree.file("later"), PermissionDenialReason::backgroundSuppressed, {}}};
    completeWithCoverage(*engine, target, coverage);
    model->selectTarget(target, tree.path());
    ASSERT_TRUE(model->displayedCoverage());
    EXPECT_EQ(model->fullDiskAccessSkippedCount(), 3);
    EXPECT_EQ(model->fullDiskAccessStatus(), PermissionStatus::denied);
    EXPECT_FALSE(model->hasFullDiskAccess());
    EXPECT_GE(announced, 1);
    EXPECT_TRUE(model->showsFullDiskAccessBanner());

    // The sheet's list: the three, each with its owner as it is now (none
    // for a folder that is gone), the person's own first (the one they can
    // open), then by path when the map knows no sizes.
    std::optional<std::vector<ExplorerViewModel::UnreadableFolder>> folders;
    model->unreadableFolders(-1).then(model.get(), [&](auto found) { folders = std::move(found); });
    ASSERT_TRUE(waitFor([&] { return folders.has_value(); }));
    const std::vector<ExplorerViewModel::UnreadableFolder> expected{
        {locked, platform::userName(::getuid()), true, 0},
        {tree.file("gone"), std::nullopt, false, 0},
        {other, std::string("nobody"), false, 0},
    };
    EXPECT_EQ(*folders, expected);
    // Cut short, the list keeps the person's own.
    folders.reset();
    model->unreadableFolders(1).then(model.get(), [&](auto found) { folders = std::move(found); });
    ASSERT_TRUE(waitFor([&] { return folders.has_value(); }));
    ASSERT_EQ(folders->size(), 1u);
    EXPECT_EQ(folders->front().path, locked);

    model->dismissFullDiskAccessBanner();
    EXPECT_FALSE(model->showsFullDiskAccessBanner());
    model->setFullDiskAccessStatus(PermissionStatus::granted);
    EXPECT_EQ(model->fullDiskAccessStatus(), PermissionStatus::denied) << "the map still says so";
    EXPECT_FALSE(model->showsFullDiskAccessBanner());

    // Another map on display that read everything: the probe's answer again.
    const ScanTarget clean = ScanTarget::folder(tree.mkdir("clean"));
    completeWithCoverage(*engine, clean, ScanCoverage{});
    announced = 0;
    model->selectTarget(clean, clean.path());
    EXPECT_EQ(model->fullDiskAccessSkippedCount(), 0);
    EXPECT_EQ(model->fullDiskAccessStatus(), PermissionStatus::granted);
    EXPECT_EQ(announced, 1);
}
