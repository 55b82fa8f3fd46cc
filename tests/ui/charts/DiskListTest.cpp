// The list mode: its order, rows, cells, footnote, keys, menu, drags and
// the two-way selection, on real widgets.

#include "RecordingActions.h"
#include "config/Formatting.h"
#include "model/DragToken.h"
#include "ui/charts/DiskListView.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <set>

#include <numeric>

using namespace brackwyn;
using DiskList::Column;

namespace {

Date day(int n) { return Date(std::chrono::hours(24 * (18000 + n) + 12)); }

DiskNode file(std::string_view path, std::int64_t size, int modified = 0)
{
    return DiskNode::item(path, path.substr(path.rfind('/') + 1)).setSize(size).setModifiedDate(day(modified));
}

DiskNode folder(std::string_view path, std::int64_t size, std::optional<std::vector<DiskNode>> children, int modified = 0)
{
    DiskNode node = file(path, size, modified).setIsDirectory(true);
    node.setChildren(std::move(children));
    return node;
}

std::vector<std::string> topIDs(const DiskListModel& model)
{
    std::vector<std::string> ids;
    for (int r = 0; r < model.rowCount(); ++r) ids.emplace_back(model.node(model.index(r, 0))->id());
    return ids;
}

std::vector<std::string> childIDs(const DiskListModel& model, const QModelIndex& parent)
{
    std::vector<std::string> ids;
    for (int r = 0; r < model.rowCount(parent); ++r) ids.emplace_back(model.node(model.index(r, 0, parent))->id());
    return ids;
}

QModelIndex row(const DiskListModel& model, std::string_view id) { return model.indexOf(id); }

QString cell(const DiskListModel& model, std::string_view id, Column column, int role = Qt::DisplayRole)
{
    const QModelIndex at = row(model, id);
    return model.data(model.index(at.row(), static_cast<int>(column), at.parent()), role).toString();
}

// The displayed folder of most cases: names with numbers, equal sizes and
// dates, a nested folder whose rows stay largest first.
DiskNode sample()
{
    return folder("/r", 1000,
                  std::vector<DiskNode>{
                      file("/r/file10", 100, 5),
                      folder("/r/dir", 300, std::vector<DiskNode>{file("/r/dir/b", 10), file("/r/dir/a", 200),
                                                                  file("/r/dir/c", 90)},
                             1),
                      file("/r/file2", 100, 3),
                      file("/r/file1", 100, 3),
                  });
}

}  // namespace

TEST(DiskList, SortOrderFollowsClicksWithTiesBrokenByEarlierColumns)
{
    DiskListModel model;
    model.setRootNode(sample());
    // A new list: largest first, equal sizes in folder order.
    EXPECT_EQ(topIDs(model), (std::vector<std::string>{"/r/dir", "/r/file10", "/r/file2", "/r/file1"}));

    // Size once more: smallest first.
    model.sort(static_cast<int>(Column::size), Qt::AscendingOrder);
    EXPECT_EQ(topIDs(model), (std::vector<std::string>{"/r/file10", "/r/file2", "/r/file1", "/r/dir"}));

    // Modified: oldest first; equal dates keep the size order (smallest first).
    model.sort(static_cast<int>(Column::modified), Qt::AscendingOrder);
    EXPECT_EQ(model.sortOrder(), (DiskList::SortOrder{{Column::modified, Qt::AscendingOrder},
                                                      {Column::size, Qt::AscendingOrder}}));
    EXPECT_EQ(topIDs(model), (std::vector<std::string>{"/r/dir", "/r/file2", "/r/file1", "/r/file10"}));

    // Names compare with their numbers as numbers; only the top level moves.
    model.sort(static_cast<int>(Column::name), Qt::AscendingOrder);
    EXPECT_EQ(topIDs(model), (std::vector<std::string>{"/r/dir", "/r/file1", "/r/file2", "/r/file10"}));
    EXPECT_EQ(childIDs(model, row(model, "/r/dir")), (std::vector<std::string>{"/r/dir/a", "/r/dir/c", "/r/dir/b"}));
    model.sort(static_cast<int>(Column::name), Qt::DescendingOrder);
    EXPECT_EQ(topIDs(model), (std::vector<std::string>{"/r/file10", "/r/file2", "/r/file1", "/r/dir"}));

    // Share and Kind do not sort.
    const DiskList::SortOrder before = model.sortOrder();
    model.sort(static_cast<int>(Column::share), Qt::AscendingOrder);
    model.sort(static_cast<int>(Column::kind), Qt::DescendingOrder);
    EXPECT_EQ(model.sortOrder(), before);
    EXPECT_FALSE(DiskList::isSortable(Column::share));

    // A new folder keeps the order.
    model.setRootNode(folder("/s", 10, std::vector<DiskNode>{file("/s/b", 1), file("/s/a", 2)}));
    EXPECT_EQ(topIDs(model), (std::vector<std::string>{"/s/b", "/s/a"}));
}

TEST(DiskList, LongFoldersSortOnThreadsExactlyAsOneStableSortWould)
{
    // Long enough to be split across threads; few distinct names, sizes and
    // dates so that most compares tie and the folder order must decide.
    std::vector<DiskNode> nodes;
    const int count = 40'000;
    for (int i = 0; i < count; ++i) {
        const std::string path = "/big/" + std::to_string(i) + "/item" + std::to_string((i * 7919) % 50);
        nodes.push_back(file(path, (i * 31) % 5, (i * 13) % 3));
    }
    const std::vector<QCollatorSortKey> keys = DiskList::nameKeys(nodes);
    ASSERT_EQ(keys.size(), nodes.size());
    // Keys stay with their nodes across the threads that made them.
    EXPECT_GT(keys[1].compare(keys[0]), 0);          // "item19" after "item0"
    EXPECT_EQ(keys[50].compare(keys[0]), 0);         // "item0" both
    EXPECT_EQ(keys[30'005].compare(keys[5]), 0);     // equal names, made on different threads
    EXPECT_NE(keys[30'006].compare(keys[5]), 0);

    const std::vector<DiskList::SortOrder> orders = {
        {{Column::size, Qt::DescendingOrder}},
        {{Column::modified, Qt::AscendingOrder}, {Column::size, Qt::DescendingOrder}},
        {{Column::name, Qt::AscendingOrder}, {Column::size, Qt::DescendingOrder}},
        {{Column::name, Qt::DescendingOrder}, {Column::modified, Qt::AscendingOrder}},
    };
    for (const DiskList::SortOrder& order : orders) {
        std::vector<std::size_t> expected(nodes.size());
        std::iota(expected.begin(), expected.end(), std::size_t{0});
        std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
            for (const DiskList::SortKey& key : order) {
                int c = 0;
                if (key.column == Column::name) c = keys[a].compare(keys[b]);
                if (key.column == Column::size) c = nodes[a].size() < nodes[b].size() ? -1 : nodes[a].size() > nodes[b].size();
                if (key.column == Column::modified)
                    c = nodes[a].modifiedDate() < nodes[b].modifiedDate() ? -1
                                                                           : nodes[a].modifiedDate() > nodes[b].modifiedDate();
                if (c != 0) return key.order == Qt::AscendingOrder ? c < 0 : c > 0;
            }
            return false;
        });
        EXPECT_EQ(DiskList::sortedIndices(nodes, order, &keys), expected)
            << "first key column " << static_cast<int>(order.front().column);
    }
}

TEST(DiskList, RowsCellsAndDisclosure)
{
    const DiskNode hidden = DiskNode("::hidden", "::hidden", "::hidden").setSize(50).setModifiedDate(day(1));
    const DiskNode rollup =
        folder("::smaller:/r", 40, std::vector<DiskNode>{file("/r/tiny", 40)}).setFileCount(3);
    DiskListModel model;
    model.setRootNode(folder(
        "/r", 0,
        std::vector<DiskNode>{
            folder("/r/Tool.app", 500, std::vector<DiskNode>{file("/r/Tool.app/bin", 500)}),
            folder("/r/empty", 0, std::vector<DiskNode>{}),
            folder("/r/unloaded", 0, std::nullopt),
            hidden,
            DiskNode("::smaller:/r", "3 smaller items", "/r").setSize(40),
            file("/r/pic.PNG", 7),
            file("/r/tool", 9).setCategory(StorageCategory::developer),
            file("/r/clip", 9).setCategory(StorageCategory::media),
            file("/r/notes", 9).setCategory(StorageCategory::documents),
            file("/r/sys", 9).setCategory(StorageCategory::system),
        }));
    // Disclosure: a real item with children only, packages included.
    EXPECT_TRUE(model.hasChildren(row(model, "/r/Tool.app")));
    EXPECT_FALSE(model.hasChildren(row(model, "/r/empty")));
    EXPECT_FALSE(model.hasChildren(row(model, "/r/unloaded")));

    struct Case {
        std::string id;
        QString name, kind, modified;
        std::string_view symbol;
    };
    const QString dash = QString::fromUtf8("\u2014");
    const Case cases[] = {
        {"::hidden", "Hidden Space", "Hidden", dash, "eye.slash"},
        {"::smaller:/r", "3 smaller items", dash, dash, "ellipsis.circle"},
        {"/r/Tool.app", "Tool.app", "Folder", {}, "folder.fill"},
        {"/r/pic.PNG", "pic.PNG", "Image", {}, "doc.fill"},
        {"/r/tool", "tool", "Dev", {}, "doc.fill"},
        {"/r/clip", "clip", "Video", {}, "doc.fill"},
        {"/r/notes", "notes", "Doc", {}, "doc.fill"},
        {"/r/sys", "sys", "Other", {}, "doc.fill"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(cell(model, c.id, Column::name), c.name);
        EXPECT_EQ(cell(model, c.id, Column::kind), c.kind);
        if (!c.modified.isEmpty()) {
            EXPECT_EQ(cell(model, c.id, Column::modified), c.modified);
        }
        EXPECT_EQ(DiskList::nameSymbol(*model.node(row(model, c.id))), c.symbol);
        const bool synthetic = c.id.starts_with("::");
        EXPECT_EQ(model.flags(row(model, c.id)).testFlag(Qt::ItemIsDragEnabled), !synthetic);
    }
    // A real item's date: day, abbreviated month, year.
    EXPECT_EQ(cell(model, "/r/pic.PNG", Column::modified), QLocale().toString(QDate(2019, 4, 14), "d MMM yyyy"));
    // A synthetic row never discloses, even with children.
    DiskListModel withRollupChildren;
    withRollupChildren.setRootNode(folder("/r", 40, std::vector<DiskNode>{rollup}));
    EXPECT_FALSE(withRollupChildren.hasChildren(withRollupChildren.index(0, 0)));

    // Tooltips are plain text made safe for Qt's rich-text guess.
    EXPECT_TRUE(cell(model, "::hidden", Column::name, Qt::ToolTipRole).contains("any folder Brackwyn could list"));
    EXPECT_TRUE(cell(model, "::smaller:/r", Column::name, Qt::ToolTipRole).contains("folded into rollup"));
    DiskListModel tagged;
    tagged.setRootNode(folder("/r", 1, std::vector<DiskNode>{file("/r/<b>x</b>", 1)}));
    EXPECT_TRUE(cell(tagged, "/r/<b>x</b>", Column::name, Qt::ToolTipRole).contains("&lt;b&gt;"));
}

TEST(DiskList, ShareIsOfTheDisplayedFolderCappedAtOne)
{
    const DiskNode nested = file("/r/d/x", 25);
    const DiskNode root = folder("/r", 100, std::vector<DiskNode>{folder("/r/d", 50, std::vector<DiskNode>{nested}),
                                                                  file("/r/huge", 400)});
    EXPECT_DOUBLE_EQ(DiskList::share(nested, root), 0.25);
    EXPECT_DOUBLE_EQ(DiskList::share(file("/r/huge", 400), root), 1.0);
    EXPECT_DOUBLE_EQ(DiskList::share(nested, folder("/r", 0, std::nullopt)), 0.0);
    DiskListModel model;
    model.setRootNode(root);
    const QModelIndex d = row(model, "/r/d");
    const QModelIndex x = model.index(0, static_cast<int>(Column::share), d);
    EXPECT_DOUBLE_EQ(model.data(x, DiskListModel::shareRole).toDouble(), 0.25);
    EXPECT_EQ(model.data(x, Qt::AccessibleTextRole).toString(), "Share of r");
}

TEST(DiskList, FootnoteOnlyForRollupsAmongTheDirectChildren)
{
    const DiskNode rollup = DiskNode("::smaller:/r/d", "2 smaller items", "/r/d").setSize(3);
    DiskListView top(folder("/r", 10, std::vector<DiskNode>{file("/r/a", 7), rollup}), std::nullopt, {},
                     NodeActions::inert());
    EXPECT_FALSE(top.footnote()->isHidden());
    DiskListView deeper(folder("/r", 10, std::vector<DiskNode>{folder("/r/d", 10, std::vector<DiskNode>{rollup})}),
                        std::nullopt, {}, NodeActions::inert());
    EXPECT_TRUE(deeper.footnote()->isHidden());
    DiskListView empty(folder("/r", 0, std::nullopt), std::nullopt, {}, NodeActions::inert());
    EXPECT_TRUE(empty.footnote()->isHidden());
    EXPECT_EQ(empty.model()->rowCount(), 0);
}

TEST(DiskList, DoubleClickReturnSpaceAndMenuTargets)
{
    RecordingActions recorder;
    const DiskNode root = folder(
        "/r", 100,
        std::vector<DiskNode>{folder("/r/dir", 10, std::vector<DiskNode>{file("/r/dir/in", 10)}),
                              folder("/r/Tool.app", 10, std::vector<DiskNode>{}), file("/r/f", 10),
                              DiskNode("::hidden", "::hidden", "::hidden").setSize(5)});
    DiskListView list(root, std::nullopt, {}, recorder.actions());
    for (const char* id : {"/r/dir", "/r/Tool.app", "/r/f", "::hidden", "/r/dir/in", "/r/gone"})
        list.primaryAction(std::string(id));
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"open:/r/dir", "quickLook:/r/Tool.app", "quickLook:/r/f",
                                                        "explain:::hidden", "quickLook:/r/dir/in"}));
    recorder.log.clear();

    // Space: ignored without a selection, on hidden space and on a gone id.
    EXPECT_FALSE(list.handleSpace());
    list.setSelectedNodeID("::hidden");
    EXPECT_FALSE(list.handleSpace());
    list.setSelectedNodeID("/r/gone");
    EXPECT_FALSE(list.handleSpace());
    list.setSelectedNodeID("/r/dir/in");
    EXPECT_TRUE(list.handleSpace());
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"quickLook:/r/dir/in"}));

    // Through the keys of the table.
    recorder.log.clear();
    list.setSelectedNodeID("/r/dir");
    QTest::keyClick(list.tree(), Qt::Key_Return);
    QTest::keyClick(list.tree(), Qt::Key_Space);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"open:/r/dir", "quickLook:/r/dir"}));

    EXPECT_FALSE(list.contextMenuTarget(std::string("::hidden")));
    EXPECT_FALSE(list.contextMenuTarget(std::string("/r/gone")));
    EXPECT_FALSE(list.contextMenuTarget(std::nullopt));
    EXPECT_EQ(list.contextMenuTarget(std::string("/r/dir/in"))->id(), "/r/dir/in");
}

TEST(DiskList, DragsThroughTheModelCallPrepareFirst)
{
    RecordingActions recorder;
    DiskListView list(folder("/r", 10,
                             std::vector<DiskNode>{folder("/Users/me/Movies", 5, std::vector<DiskNode>{}),
                                                   DiskNode("::smaller:/r", "4 smaller items", "/r").setSize(1)}),
                      std::nullopt, {}, recorder.actions());
    DiskListModel* model = list.model();
    std::unique_ptr<QMimeData> data(model->mimeData({row(*model, "/Users/me/Movies")}));
    ASSERT_TRUE(data);
    EXPECT_EQ(recorder.prepared, 1);
    EXPECT_EQ(data->data(QString::fromLatin1(DragToken::privateMimeType.data())), "brackwyn-node:/Users/me/Movies");
    EXPECT_EQ(model->supportedDragActions(), Qt::CopyAction);
    EXPECT_EQ(model->mimeData({row(*model, "::smaller:/r")}), nullptr);
    EXPECT_EQ(recorder.prepared, 1);
}

TEST(DiskList, SelectionTravelsBothWaysAndSurvivesANewTree)
{
    std::vector<std::optional<std::string>> written;
    DiskListView list(sample(), std::string("/r/dir/c"), [&](std::optional<std::string> id) { written.push_back(id); },
                      NodeActions::inert());
    list.resize(800, 400);
    list.show();
    // A nested id given by the host selects its row without writing back.
    QTreeView* tree = list.tree();
    ASSERT_EQ(tree->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(list.model()->node(tree->selectionModel()->selectedRows().front())->id(), "/r/dir/c");
    EXPECT_TRUE(written.empty());

    // A click on a row writes its id.
    tree->expand(row(*list.model(), "/r/dir"));
    const QRect file2 = tree->visualRect(row(*list.model(), "/r/file2"));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, file2.center());
    EXPECT_EQ(written, (std::vector<std::optional<std::string>>{std::string("/r/file2")}));
    // A right press on another row selects it: the row the menu acts on
    // is the one highlighted. Below the last row it changes nothing.
    const QRect file1 = tree->visualRect(row(*list.model(), "/r/file1"));
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, file1.center());
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, file1.center());
    ASSERT_EQ(tree->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(list.model()->node(tree->selectionModel()->selectedRows().front())->id(), "/r/file1");
    EXPECT_EQ(written.back(), std::string("/r/file1"));
    EXPECT_EQ(list.contextMenuTarget(list.selectedNodeID())->id(), "/r/file1");
    const QPoint below(file1.center().x(), tree->viewport()->height() - 2);
    ASSERT_FALSE(tree->indexAt(below).isValid());
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, below);
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, below);
    EXPECT_EQ(written.size(), 2u);
    const QRect file2again = tree->visualRect(row(*list.model(), "/r/file2"));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, file2again.center());

    // A new tree keeps the expanded rows and the selection that survive.
    list.model()->sort(static_cast<int>(Column::name), Qt::AscendingOrder);
    list.setRootNode(sample());
    EXPECT_EQ(list.expandedIDs(), (std::set<std::string>{"/r/dir"}));
    EXPECT_EQ(list.model()->node(tree->selectionModel()->selectedRows().front())->id(), "/r/file2");
    EXPECT_EQ(list.model()->sortOrder().front().column, Column::name);
    // An id that is gone clears the view's selection.
    list.setSelectedNodeID(std::string("/r/gone"));
    EXPECT_TRUE(tree->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(written.size(), 3u);
}

TEST(DiskList, ColumnsFitTheTableNameTakingTheRestAndShareThenKindThenModifiedLeftOutWhenNarrow)
{
    using W = std::array<int, DiskList::columnCount>;  // name, size, share, kind, modified
    const W ideal{340, 90, 110, 80, 110};
    struct Case {
        int available;
        W chosen;
        W expected;
        int sizeWidth = 0;  // what the widest size text needs
    };
    const std::vector<Case> cases = {
        {0, ideal, ideal},                           // not laid out yet
        {1000, ideal, {610, 90, 110, 80, 110}},      // Name takes the room left
        {600, ideal, {210, 90, 110, 80, 110}},       // the default window's canvas
        {560, ideal, {200, 90, 80, 80, 110}},        // Share gives its spare room first
        {480, ideal, {200, 70, 60, 60, 90}},         // every column at its minimum
        {430, ideal, {200, 70, 0, 60, 100}},         // Share left out
        {380, ideal, {200, 70, 0, 0, 110}},          // the smallest window's canvas: Kind too
        {300, ideal, {210, 90, 0, 0, 0}},            // too narrow even so: Modified too
        {1000, {340, 120, 60, 110, 140}, {570, 120, 60, 110, 140}},  // widths the person chose stay
        // Size never goes below what its texts need; a column goes first.
        {480, ideal, {200, 90, 0, 80, 110}, 84},
        {380, ideal, {200, 90, 0, 0, 90}, 84},
        {360, ideal, {270, 90, 0, 0, 0}, 84},
        {300, ideal, {200, 100, 0, 0, 0}, 100},
        {1000, ideal, {570, 130, 110, 80, 110}, 130},  // past its widest, for a large font
        {0, ideal, {340, 130, 110, 80, 110}, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.available) + " " + std::to_string(c.sizeWidth));
        EXPECT_EQ(DiskList::fittedWidths(c.available, c.chosen, c.sizeWidth), c.expected);
    }

    // The widest size texts fit the width the Size column keeps for them.
    const QFont font = textFont(TextStyle::body);
    const int sizeWidth = DiskList::sizeColumnWidth(font, QApplication::style(), nullptr);
    const int margins = 2 * (QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    for (const std::int64_t bytes : {std::int64_t{999}, std::int64_t{988'888}, std::int64_t{612'345'678},
                                     std::int64_t{888'884'000'000}, std::int64_t{999'994'999'999'999}}) {
        const QString text = QString::fromStdString(ByteFormatter::format(bytes));
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(text) + margins, sizeWidth) << text.toStdString();
    }

    // The view: every column shown is inside the table at the widths of
    // the window's canvas.
    DiskListView list(sample(), std::nullopt, {}, NodeActions::inert());
    QHeaderView* header = list.tree()->header();
    for (const int width : {380, 600, 900}) {
        list.resize(width, 300);
        list.show();
        QCoreApplication::processEvents();
        int right = 0;
        for (int c = 0; c < DiskList::columnCount; ++c)
            if (!header->isSectionHidden(c)) right = std::max(right, header->sectionViewportPosition(c) + header->sectionSize(c));
        EXPECT_LE(right, list.tree()->viewport()->width()) << width;
        EXPECT_FALSE(header->isSectionHidden(static_cast<int>(Column::modified))) << width;
    }
}

TEST(DiskList, ColumnsKeepTheirWidthLimits)
{
    DiskListView list(sample(), std::nullopt, {}, NodeActions::inert());
    QHeaderView* header = list.tree()->header();
    EXPECT_EQ(header->sectionSize(static_cast<int>(Column::name)), 340);
    EXPECT_EQ(header->sectionSize(static_cast<int>(Column::size)), 90);
    header->resizeSection(static_cast<int>(Column::size), 500);
    EXPECT_EQ(header->sectionSize(static_cast<int>(Column::size)), 120);
    header->resizeSection(static_cast<int>(Column::name), 50);
    EXPECT_EQ(header->sectionSize(static_cast<int>(Column::name)), 200);
    header->resizeSection(static_cast<int>(Column::name), 2000);
    EXPECT_EQ(header->sectionSize(static_cast<int>(Column::name)), 2000);
    EXPECT_EQ(header->model()->headerData(1, Qt::Horizontal).toString(), "Size");
    // A click on Kind leaves the indicator on the order's first column.
    header->setSortIndicator(static_cast<int>(Column::kind), Qt::AscendingOrder);
    EXPECT_EQ(header->sortIndicatorSection(), static_cast<int>(Column::size));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

// The name's symbol of a selected row stands out from the selection's
// blue: for every folder colour and a file, the symbol as the row draws it
// differs in lightness from the highlight behind it.
TEST(DiskList, ASelectedRowsSymbolStaysVisibleOnTheSelection)
{
    std::vector<DiskNode> children;
    // Names whose folder colours cover the whole palette.
    std::set<std::size_t> colours;
    for (int i = 0; colours.size() < TreemapPalette::folderColors().size() && i < 1000; ++i) {
        const std::string name = "folder" + std::to_string(i);
        if (colours.insert(TreemapPalette::nameHash(name) % TreemapPalette::folderColors().size()).second)
            children.push_back(folder("/r/" + name, 100 + i, std::vector<DiskNode>{}));
    }
    children.push_back(file("/r/notes.txt", 10));
    const DiskNode root = folder("/r", 100'000, children);
    DiskListView list(root, std::nullopt, [](std::optional<std::string>) {}, NodeActions::inert());
    list.resize(800, 600);
    list.show();
    QTreeView* tree = list.tree();
    const QColor highlight = tree->palette().color(QPalette::Active, QPalette::Highlight);
    const auto lightness = [](const QColor& c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); };
    for (const DiskNode& child : children) {
        SCOPED_TRACE(child.name());
        list.setSelectedNodeID(std::string(child.id()));
        QCoreApplication::processEvents();
        const QModelIndex at = list.model()->indexOf(child.id());
        const QRect rowRect = tree->visualRect(at);
        // The symbol sits at the start of the name cell.
        const QImage image = tree->viewport()->grab(QRect(rowRect.left(), rowRect.top(), 28, rowRect.height())).toImage();
        double furthest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                furthest = std::max(furthest, std::abs(lightness(image.pixelColor(x, y)) - lightness(highlight)));
        EXPECT_GT(furthest, 0.35);
    }
}
