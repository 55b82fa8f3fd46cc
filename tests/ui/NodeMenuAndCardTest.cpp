/*
 * Checks how a disk node is offered and described in the sidebar: the callbacks a view acts
 * through, the context menu built from them, and the card shown on hover. A recorder supplies
 * callbacks that note their name and the node's id, so a test can compare what ran and in what
 * order. Menus are compared as rows of text before a real QMenu is filled and triggered. The card
 * is checked through its placement function, its lines, and as a live widget.
 */
#include "ui/sidebar/NodeActions.h"
#include "ui/sidebar/NodeContextMenu.h"
#include "ui/sidebar/NodeHoverCard.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brackwyn;

namespace {

// Records every behaviour called, as "field:id".
struct Recorder {
    std::vector<std::string> calls;
    // Read each time the predicate runs, so a test may change it after the actions are made.
    bool uninstallable = true;
    bool staging = false;

    // The returned function holds this recorder's address and the bare name pointer: the recorder
    // must outlive the actions made from it, and the name should be a string literal.
    NodeActions::Action record(const char* field)
    {
        return [this, field](const DiskNode& node) { calls.push_back(std::string(field) + ":" + std::string(node.id())); };
    }
    // Every behaviour present; `rescan` and the removal ones as asked.
    NodeActions actions(bool withRescan = true, bool withTrash = true, bool withUninstall = true,
                        NodeActions::StageMany stageMany = {})
    {
        // The arguments are positional and mostly of one type, so a swapped pair would still
        // compile; the recorded names reveal it. A behaviour is left out by passing an empty
        // function, not one that does nothing. Leaving out uninstall drops its predicate too.
        return NodeActions(record("select"), record("open"), record("quickLook"), record("showInfo"),
                           record("reveal"), record("copyPath"), record("stage"), record("askAdvisor"),
                           record("explain"), withTrash ? record("moveToTrash") : NodeActions::Action{},
                           withUninstall ? record("uninstall") : NodeActions::Action{},
                           withUninstall ? NodeActions::Predicate([this](const DiskNode&) { return uninstallable; })
                                         : NodeActions::Predicate{},
                           withRescan ? record("rescan") : NodeActions::Action{}, [] {}, std::move(stageMany),
                           [this] { return staging; });
    }
};

DiskNode file(std::string_view path, std::string_view name) { return DiskNode::item(path, name).setSize(10); }
DiskNode folder(std::string_view path, std::string_view name)
{
    return DiskNode::item(path, name).setIsDirectory(true).setSize(10);
}

// The menu as rows: "-" for a divider, else the title with "(off)" when
// disabled and " [shortcut]" when one is shown.
std::vector<std::string> rows(const DiskNode& node, const NodeActions& actions)
{
    std::vector<std::string> out;
    // Entries are built without a QMenu, so this comparison needs no widget.
    for (const NodeContextMenu::Entry& entry : NodeContextMenu::entries(node, actions)) {
        if (entry.isDivider) {
            out.push_back("-");
            continue;
        }
        std::string row = entry.title.toStdString();
        if (!entry.isEnabled) row += " (off)";
        // PortableText spells keys the same on every platform, which keeps "Ctrl+I" a fixed
        // expectation.
        if (!entry.shortcut.isEmpty()) row += " [" + entry.shortcut.toString(QKeySequence::PortableText).toStdString() + "]";
        out.push_back(row);
    }
    return out;
}

using Rows = std::vector<std::string>;

}  // namespace

// --- the record ---------------------------------------------------------------

TEST(NodeActions, WithoutStageManyAProviderIsRunOnceAndEachNodeStagedInOrder)
{
    Recorder recorder;
    const NodeActions actions = recorder.actions();
    int provided = 0;
    // With an empty stageMany the record uses a fallback that asks the provider for its list once
    // and hands each node to stage.
    actions.stageMany([&] {
        ++provided;
        return std::vector<DiskNode>{file("/a", "a"), file("/b", "b"), file("/c", "c")};
    });
    EXPECT_EQ(provided, 1);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"stage:/a", "stage:/b", "stage:/c"}));

    // A given stageMany is kept as it is: the provider is not run here.
    bool handedOver = false;
    // The caller's function receives the provider unrun and decides when to call it. This one
    // doesn't, so the count stays at 1 and /d is not staged.
    const NodeActions own = recorder.actions(true, true, true, [&](NodeActions::NodeProvider) { handedOver = true; });
    recorder.calls.clear();
    own.stageMany([&] {
        ++provided;
        return std::vector<DiskNode>{file("/d", "d")};
    });
    EXPECT_TRUE(handedOver);
    EXPECT_EQ(provided, 1);
    EXPECT_TRUE(recorder.calls.empty());

    // A copy stages through the stage function it was made with.
    const NodeActions copy = actions;
    copy.stageMany([] { return std::vector<DiskNode>{file("/e", "e")}; });
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"stage:/e"}));
}

TEST(NodeActions, ActivateExplainsOpensOrLooks)
{
    struct Case {
        DiskNode node;
        std::string expected;
    };
    // Being synthetic is decided before being a folder: "::hidden" has the folder flag and is
    // still explained. A real folder opens unless its name has a package extension, matched
    // without regard to case, as "Tool.Bundle" shows; packages and files go to Quick Look.
    const Case cases[] = {
        {folder("/home/u/Docs", "Docs"), "open:/home/u/Docs"},
        {folder("/home/u/Shots.photoslibrary", "Shots.photoslibrary"), "quickLook:/home/u/Shots.photoslibrary"},
        {folder("/home/u/Tool.Bundle", "Tool.Bundle"), "quickLook:/home/u/Tool.Bundle"},
        {file("/home/u/a.txt", "a.txt"), "quickLook:/home/u/a.txt"},
        {DiskNode("::hidden", "Hidden Space", "/").setIsDirectory(true), "explain:::hidden"},
        {DiskNode("::smaller:/home", "Smaller items", "/home"), "explain:::smaller:/home"},
        // Synthetic by name only: still explained, whatever its folder flag.
        {DiskNode("/x", "::odd", "/x").setIsDirectory(true), "explain:/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.node.id()));
        // A new recorder per case, so the one expected call also proves that no second behaviour
        // ran.
        Recorder recorder;
        recorder.actions().activate(c.node);
        EXPECT_EQ(recorder.calls, std::vector<std::string>{c.expected});
    }
}

TEST(NodeActions, InertRecordDoesNothingAndOffersNoOptionalBehaviour)
{
    const NodeActions actions = NodeActions::inert();
    // These four must be empty functions, which marks them as not offered. isStaging is called
    // outright, so it has to be set even here: calling an empty std::function throws.
    EXPECT_FALSE(actions.moveToTrash);
    EXPECT_FALSE(actions.uninstall);
    EXPECT_FALSE(actions.canUninstall);
    EXPECT_FALSE(actions.rescan);
    EXPECT_FALSE(actions.isStaging());
    actions.activate(folder("/a", "a"));
    actions.stageMany([] { return std::vector<DiskNode>{file("/a", "a")}; });
}

// --- the context menu ---------------------------------------------------------------

TEST(NodeContextMenu, EntriesFollowTheNodeAndTheActions)
{
    Recorder recorder;
    const NodeActions all = recorder.actions();
    // An absent rescan keeps its entry, disabled; an absent moveToTrash removes its entry
    // altogether.
    const NodeActions scanning = recorder.actions(false);
    const NodeActions noTrash = recorder.actions(true, false);
    const std::string open = "Open", look = "Quick Look [Space]", info = "Show Info [Ctrl+I]",
                      reveal = "Show in Files", copy = "Copy Path", rescan = "Rescan This Folder",
                      collect = "Add to Collector", trash = "Move to Trash…", ask = "Ask Divo Zoruziv";

    struct Case {
        const char* what;
        DiskNode node;
        const NodeActions* actions;
        Rows expected;
    };
    // A synthetic node gets a single explaining entry. "Open" is for folders that are not
    // packages, while rescan is offered for packages too. Protection disables collecting and
    // trashing but leaves the other rows. For a removable application "Uninstall…" replaces the
    // trash entry; the extension's case does not matter, and an .AppImage file counts as well,
    // without a rescan row.
    const Case cases[] = {
        {"hidden space", DiskNode("::hidden", "Hidden Space", "/"), &all, {"What's in Hidden Space…"}},
        {"folded items", DiskNode("::smaller:/home", "Smaller", "/home"), &all, {"Show These Items…"}},
        {"synthetic by name", DiskNode("/x", "::odd", "/x").setIsDirectory(true), &all, {"Show These Items…"}},
        {"plain file", file("/home/u/a.txt", "a.txt"), &all, {look, info, reveal, copy, "-", collect, trash, "-", ask}},
        {"folder", folder("/home/u/Docs", "Docs"), &all,
         {open, look, info, reveal, copy, "-", rescan, collect, trash, "-", ask}},
        {"package folder", folder("/home/u/Kit.bundle", "Kit.bundle"), &all,
         {look, info, reveal, copy, "-", rescan, collect, trash, "-", ask}},
        {"folder while a scan runs", folder("/home/u/Docs", "Docs"), &scanning,
         {open, look, info, reveal, copy, "-", rescan + " (off)", collect, trash, "-", ask}},
        {"protected system file", file("/usr/lib/libc.so", "libc.so").setIsSIPProtected(true), &all,
         {look, info, reveal, copy, "-", collect + " (off)", "Move to Trash… (off)", "-", ask}},
        {"no trash offered", file("/home/u/a.txt", "a.txt"), &noTrash, {look, info, reveal, copy, "-", collect, "-", ask}},
        {"application, removable", folder("/home/u/Tool.APP", "Tool.APP"), &all,
         {look, info, reveal, copy, "-", rescan, collect, "Uninstall…", "-", ask}},
        {"AppImage, removable", file("/home/u/Tool.AppImage", "Tool.AppImage"), &all,
         {look, info, reveal, copy, "-", collect, "Uninstall…", "-", ask}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rows(c.node, *c.actions), c.expected);
    }
}

TEST(NodeContextMenu, AnApplicationThatMayNotBeUninstalledOffersNoRemovalAtAll)
{
    Recorder recorder;
    recorder.uninstallable = false;
    const DiskNode app = folder("/home/u/Tool.app", "Tool.app");
    // The trash entry does not come back as a substitute: the removal row is missing rather than
    // disabled, and collecting stays possible.
    const Rows expected{"Quick Look [Space]", "Show Info [Ctrl+I]", "Show in Files", "Copy Path", "-",
                        "Rescan This Folder", "Add to Collector", "-", "Ask Divo Zoruziv"};
    EXPECT_EQ(rows(app, recorder.actions()), expected);
    recorder.uninstallable = true;
    // Either uninstall function absent: no removal entry either.
    EXPECT_EQ(rows(app, recorder.actions(true, true, false)), expected);
    // A file named like an application folder is no application.
    EXPECT_EQ(rows(file("/home/u/notes.app", "notes.app"), recorder.actions()).at(6), "Move to Trash…");
}

TEST(NodeContextMenu, EachEntryCallsItsBehaviourWithTheNodeCapturedAtBuildTime)
{
    Recorder recorder;
    NodeActions actions = recorder.actions();
    QMenu menu;
    // The folder is a temporary that is gone after this statement, so the menu must keep its own
    // copy of the node as well as of the callbacks.
    NodeContextMenu::populate(menu, folder("/home/u/Docs", "Docs"), actions);
    // The record changes after the menu was built: the menu keeps its own.
    actions = NodeActions::inert();
    std::vector<std::string> titles;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) continue;
        titles.push_back(action->text().toStdString());
        // Triggered in menu order, so the recorded calls check the order of the entries as well as
        // their wiring.
        action->trigger();
    }
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"open:/home/u/Docs", "quickLook:/home/u/Docs", "showInfo:/home/u/Docs",
                                        "reveal:/home/u/Docs", "copyPath:/home/u/Docs", "rescan:/home/u/Docs",
                                        "stage:/home/u/Docs", "moveToTrash:/home/u/Docs", "askAdvisor:/home/u/Docs"}));
    // Shortcuts are shown, never global: they only act inside the open menu.
    for (QAction* action : menu.actions()) {
        if (!action->shortcut().isEmpty()) EXPECT_EQ(action->shortcutContext(), Qt::WidgetShortcut);
        // Every entry has its symbol.
        if (!action->isSeparator()) EXPECT_FALSE(action->data().toString().isEmpty());
    }

    // A disabled entry is shown and cannot be chosen.
    recorder.calls.clear();
    NodeContextMenu::populate(menu, folder("/home/u/Docs", "Docs"), recorder.actions(false));
    QAction* rescan = nullptr;
    for (QAction* action : menu.actions())
        if (action->text() == "Rescan This Folder") rescan = action;
    ASSERT_NE(rescan, nullptr);
    EXPECT_FALSE(rescan->isEnabled());
    // QAction::trigger does nothing on a disabled action, so the empty rescan function is not
    // called.
    rescan->trigger();
    EXPECT_TRUE(recorder.calls.empty());
}

// --- the hover card ------------------------------------------------------------------

TEST(NodeHoverCard, CardOriginFlipsAndClampsEachAxis)
{
    struct Case {
        QPointF pointer;
        QSizeF container;
        QPointF expected;
    };
    // The card sits 14 beyond the pointer on each axis, measures 300 by 104 and keeps 6 from the
    // edges. Crossing the far margin flips it: x = 900 gives 914 + 300 = 1214, past 994, so 900 -
    // 14 - 300 = 586. A flipped place before the near margin is held at 6: x = 200 in a width of
    // 250 gives -114. Each axis is decided apart, and at 681 the sum is 995, which flips.
    const Case cases[] = {
        {{10, 10}, {1000, 800}, {24, 24}},
        {{900, 10}, {1000, 800}, {586, 24}},
        {{100, 750}, {1000, 800}, {114, 632}},
        {{900, 750}, {1000, 800}, {586, 632}},
        {{200, 100}, {250, 800}, {6, 114}},
        {{100, 50}, {200, 100}, {6, 6}},
        // Exactly at the limit stays beside the pointer: 694 + 300 = 994.
        {{680, 10}, {1000, 800}, {694, 24}},
        {{681, 10}, {1000, 800}, {367, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1,%2").arg(c.pointer.x()).arg(c.pointer.y()).toStdString());
        EXPECT_EQ(NodeHoverCard::cardOrigin(c.pointer, c.container), c.expected);
    }
}

TEST(NodeHoverCard, LinesForFilesFoldersAndHiddenSpace)
{
    NodeHoverCard fileCard(DiskNode::item("/home/u/movie.mkv", "movie.mkv").setSize(1'500'000));
    // Size units go in steps of 1000: 1,500,000 bytes is 1.5 MB, and the folder's 2048 bytes below
    // is 2.05 KB. A file's card ends at its path, where a folder's adds a count.
    EXPECT_EQ(fileCard.shownLines(), (QStringList{"movie.mkv", "1.5 MB", "/home/u/movie.mkv"}));

    DiskNode docs = DiskNode::item("/home/u/Docs", "Docs").setIsDirectory(true).setSize(2048).setFileCount(1234);
    NodeHoverCard folderCard(docs);
    EXPECT_EQ(folderCard.shownLines(), (QStringList{"Docs", "2.05 KB", "/home/u/Docs", "1,234 files"}));

    EXPECT_EQ(NodeHoverCard::fileCountText(1), "1 file");
    EXPECT_EQ(NodeHoverCard::fileCountText(0), "0 files");
    EXPECT_EQ(NodeHoverCard::fileCountText(2), "2 files");

    NodeHoverCard hidden(DiskNode("::hidden", "Hidden Space", "/").setSize(5'000'000'000));
    const QStringList lines = hidden.shownLines();
    // An ASSERT, because the indexing below needs three lines. The third explains the space where
    // other cards show a path.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], "5 GB");
    EXPECT_EQ(lines[2], "Used space that isn't in any folder Brackwyn could list");

    // Names are bytes: a bad sequence is shown with a replacement mark.
    NodeHoverCard bad(DiskNode::item("/tmp/a\xff", "a\xff"));
    // The byte 0xFF cannot occur in UTF-8, so decoding puts U+FFFD in its place and keeps the "a".
    EXPECT_EQ(bad.shownLines().at(0), QString("a") + QChar(0xFFFD));
}

TEST(NodeHoverCard, TakesNoPointerAndHidesWhileItsWindowIsInactive)
{
    QWidget window;
    window.resize(600, 400);
    // The window owns the card as its child and deletes it.
    auto* card = new NodeHoverCard(DiskNode::item("/a", "a"), &window);
    EXPECT_TRUE(card->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(card->width(), 300);
    window.show();
    QApplication::setActiveWindow(&window);
    // Everything below depends on window activation, so a platform without it skips the test. Once
    // it has worked here, failing for the second window is an error, hence the ASSERT there.
    if (!QTest::qWaitForWindowActive(&window)) GTEST_SKIP() << "the platform does not activate windows";
    QApplication::processEvents();
    EXPECT_TRUE(card->isOpaque());
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QApplication::processEvents();
    EXPECT_FALSE(card->isOpaque());
}

TEST(NodeHoverCard, LongTextsAreShortenedNotWrapped)
{
    // 200 and 308 characters are far more than one line of a 300-wide card can hold, so both have
    // to be cut.
    const std::string name(200, 'n');
    const std::string path = "/home/u/" + std::string(300, 'p');
    NodeHoverCard card(DiskNode::item(path, name).setSize(1));
    card.show();
    QApplication::processEvents();
    // The indexes below rely on the order in which the labels became children: 0 is the name, 2
    // the path.
    const QList<QLabel*> labels = card.findChildren<QLabel*>();
    ASSERT_GE(labels.size(), 3);
    // The name is cut in the middle, the path at its end, each on one line.
    EXPECT_TRUE(labels[0]->text().contains(QChar(0x2026)));
    EXPECT_TRUE(labels[0]->text().startsWith("nn"));
    EXPECT_TRUE(labels[0]->text().endsWith("nn"));
    EXPECT_TRUE(labels[2]->text().endsWith(QChar(0x2026)));
    EXPECT_FALSE(labels[0]->wordWrap());
    EXPECT_FALSE(labels[2]->wordWrap());
    // Long texts must not stretch the card, since cardOrigin places it as 300 wide.
    EXPECT_EQ(card.width(), 300);
}
