// What a dragged item carries, when a drag starts, and the chip under the
// pointer: the list's item provider, the gesture of the charts' drag
// sources, and the treemap's drag handle.

#include "model/DragToken.h"
#include "support/Await.h"
#include "ui/nodes/DraggableNode.h"
#include "ui/charts/TreemapCanvasView.h"
#include "ui/kit/ThemeColors.h"
#include "ui/nodes/NodeActions.h"
#include "ui/nodes/NodeDrag.h"

#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace brackwyn;

namespace {

// Built from a pointer and an explicit length, so the constant needs no terminating null. Both
// tokenOf and the check on the format list use this one string.
const QString tokenType = QString::fromLatin1(DragToken::privateMimeType.data(),
                                              static_cast<qsizetype>(DragToken::privateMimeType.size()));

// The lambda keeps a reference to the caller's counter, so that counter must outlive the returned
// actions and every copy of them.
NodeActions counting(int& prepared)
{
    NodeActions actions = NodeActions::inert();
    actions.prepareDrag = [&prepared] { ++prepared; };
    return actions;
}

// QMimeData gives an empty array for a format it lacks, so a missing token comes back as an empty
// string and fails the comparison with the expected text.
std::string tokenOf(const QMimeData& data)
{
    const QByteArray bytes = data.data(tokenType);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Takes a position local to the widget and derives the global one. For a move, button is NoButton
// and the held buttons go in buttons. sendEvent delivers before it returns, so callers can check
// the effects on the next line.
void send(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

TEST(NodeDrag, PayloadIsTheExactTokenAndTheFileUrlOnly)
{
    struct Row {
        std::string id;
        std::string expectedToken;
    };
    // The id travels unchanged: no escaping, no standardising.
    const Row rows[] = {
        {"/home/me/My Movies", "brackwyn-node:/home/me/My Movies"},
        {"/home/me//odd//", "brackwyn-node:/home/me//odd//"},
        {"/opt/../opt/Tool.app/", "brackwyn-node:/opt/../opt/Tool.app/"},
    };
    for (const Row& row : rows) {
        const DiskNode node = DiskNode::item(row.id, "x").setIsDirectory(true);
        int prepared = 0;
        const std::unique_ptr<QMimeData> data = counting(prepared).itemProvider(node);
        // Stops here on null, because the next line dereferences the pointer.
        ASSERT_TRUE(data) << row.id;
        EXPECT_EQ(tokenOf(*data), row.expectedToken);
        EXPECT_EQ(prepared, 1);
        // A URL and our own token; never plain text.
        EXPECT_FALSE(data->hasFormat(QStringLiteral("text/plain")));
        // List equality also fixes the order, so the URL has to be offered before the private
        // token, and one extra format would fail.
        EXPECT_EQ(data->formats(), (QStringList{QStringLiteral("text/uri-list"), tokenType}));
    }
}

TEST(NodeDrag, UrlIsEncodedFromTheRawBytes)
{
    // A name that is not UTF-8 keeps its byte: decoding would name another file.
    const std::string path = "/tmp/caf\xFF dir/a%b";
    const DiskNode node = DiskNode::item(path, "a%b");
    const std::unique_ptr<QMimeData> data = NodeDrag::mimeData(node);
    ASSERT_TRUE(data);
    // Traced by byte: 0xFF becomes %FF, the space %20, and the percent sign in the name %25, so
    // "a%b" ends as "a%25b". The line closes with CR LF, as a URI list requires.
    EXPECT_EQ(data->data(QStringLiteral("text/uri-list")), QByteArray("file:///tmp/caf%FF%20dir/a%25b\r\n"));
    const QByteArray encoded = NodeDrag::fileUrl(path).mid(7);
    EXPECT_EQ(QByteArray::fromPercentEncoding(encoded), QByteArray::fromStdString(path));
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_TRUE(data->urls().front().isLocalFile());
}

TEST(NodeDrag, SyntheticItemsGiveNothingAndPrepareNothing)
{
    const DiskNode items[] = {
        DiskNode("::hidden", "Hidden Space", "::hidden"),
        DiskNode("::smaller:/home/me", "12 smaller items", "/home/me"),
        // Synthetic by its name alone.
        DiskNode("/home/me/odd", "::odd", "/home/me/odd"),
    };
    for (const DiskNode& node : items) {
        int prepared = 0;
        // The provider must turn the item down before it calls prepareDrag; otherwise the counter
        // below would read 1 although no drag follows.
        EXPECT_EQ(counting(prepared).itemProvider(node), nullptr) << node.id();
        EXPECT_EQ(NodeDrag::mimeData(node), nullptr);
        EXPECT_EQ(prepared, 0);
    }
}

TEST(NodeDrag, ChipShowsSymbolNameAndSizeAndRendersAtTheRatio)
{
    const DiskNode folder = DiskNode::item("/home/me/Movies", "Movies").setIsDirectory(true).setSize(1'500'000);
    NodeDragPreview chip(folder);
    EXPECT_EQ(chip.symbol(), "folder.fill");
    EXPECT_EQ(chip.nameLabel()->text(), "Movies");
    EXPECT_EQ(chip.sizeLabel()->text(), "1.5 MB");
    EXPECT_EQ(chip.nameLabel()->textFormat(), Qt::PlainText);
    // This item is never marked as a directory, which is what selects the document symbol.
    EXPECT_EQ(NodeDragPreview(DiskNode::item("/a/b.txt", "b.txt")).symbol(), "doc.fill");

    // A long name is shortened in the middle and never takes more than 220 px.
    const std::string longName = std::string(200, 'a') + "-middle-" + std::string(200, 'z');
    // 200 + 8 + 200 = 408 characters, so the name cannot fit and has to be shortened.
    NodeDragPreview longChip(DiskNode::item("/x/" + longName, longName));
    // The chip is never shown, so its layout must be run by hand before the label's width means
    // anything.
    longChip.adjustSize();
    EXPECT_LE(longChip.nameLabel()->width(), NodeDragPreview::maxNameWidth);
    // Measures the text itself: a label could keep to the limit and still clip a string that is
    // too long for it.
    EXPECT_LE(longChip.nameLabel()->fontMetrics().horizontalAdvance(longChip.nameLabel()->text()),
              NodeDragPreview::maxNameWidth);
    EXPECT_TRUE(longChip.nameLabel()->text().startsWith(QLatin1Char('a')));
    EXPECT_TRUE(longChip.nameLabel()->text().endsWith(QLatin1Char('z')));
    EXPECT_TRUE(longChip.nameLabel()->text().contains(QChar(0x2026)));

    const QPixmap one = NodeDragPreview::render(folder, 1);
    const QPixmap two = NodeDragPreview::render(folder, 2);
    EXPECT_EQ(two.devicePixelRatio(), 2);
    // QPixmap::size counts device pixels, so a ratio of 2 doubles both sides while the logical
    // size stays the same.
    EXPECT_EQ(two.size(), one.size() * 2);
    // The dark card colour inside, transparent outside the rounded corners.
    const QImage image = two.toImage();
    // Twelve device pixels at ratio 2 are 6 logical pixels in from the right edge, at mid-height,
    // where the bare card is expected.
    const QColor inside = image.pixelColor(image.width() - 12, image.height() / 2);
    EXPECT_EQ(inside.rgb(), ThemeColors::hoverCardBackground().rgb());
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

TEST(DraggableNode, ThreePixelsStartTheDragLessStaysAClick)
{
    QWidget widget;
    widget.resize(200, 100);
    int prepared = 0;
    const NodeActions actions = counting(prepared);
    const DiskNode node = DiskNode::item("/home/me/a b", "a b").setIsDirectory(true);
    // The lookup lambda captures this by reference, so assigning to it later changes what the
    // source finds under the pointer.
    std::optional<DiskNode> under = node;
    DraggableNode source(&widget, [&](QPointF) { return under; }, [&] { return actions; });
    int execs = 0;
    std::string token;
    qreal ratio = 0;
    // Takes the place of the real drag loop, which would block. The data is owned by this call and
    // gone when it returns, so the token is copied out here.
    source.setExec([&](std::unique_ptr<QMimeData> data, const QPixmap& pixmap, QPoint) {
        ++execs;
        token = tokenOf(*data);
        ratio = pixmap.devicePixelRatio();
        return Qt::CopyAction;
    });

    send(&widget, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    // From x = 10 to 12 is 2 px, still a click. The next move, to 13, is exactly 3 px and must
    // already count.
    send(&widget, QEvent::MouseMove, {12, 10}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(execs, 0);
    EXPECT_EQ(prepared, 0);
    send(&widget, QEvent::MouseMove, {13, 10}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(execs, 1);
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(token, "brackwyn-node:/home/me/a b");
    EXPECT_EQ(ratio, widget.devicePixelRatioF());
    // One drag per press.
    send(&widget, QEvent::MouseMove, {40, 10}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(execs, 1);
    send(&widget, QEvent::MouseButtonRelease, {40, 10}, Qt::LeftButton, Qt::NoButton);

    // A press that is released before 3 px is only a click.
    send(&widget, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    send(&widget, QEvent::MouseButtonRelease, {11, 10}, Qt::LeftButton, Qt::NoButton);
    // 20 px from the press, but the release has ended the gesture and no button is held.
    send(&widget, QEvent::MouseMove, {30, 10}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(execs, 1);

    // Synthetic items, or no item, start nothing.
    for (const std::optional<DiskNode>& item :
         {std::optional<DiskNode>(DiskNode("::hidden", "Hidden Space", "::hidden")), std::optional<DiskNode>()}) {
        under = item;
        send(&widget, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
        // 10 px is well past the threshold, so only the item lookup can hold the drag back.
        send(&widget, QEvent::MouseMove, {20, 10}, Qt::NoButton, Qt::LeftButton);
        send(&widget, QEvent::MouseButtonRelease, {20, 10}, Qt::LeftButton, Qt::NoButton);
    }
    EXPECT_EQ(execs, 1);
    EXPECT_EQ(prepared, 1);
}

TEST(DraggableNode, TreemapHandleLiesOverTheHoveredRealTile)
{
    DiskNode root = DiskNode::item("/r", "r").setIsDirectory(true).setSize(100);
    root.setChildren(std::optional<DiskNode::Children>(DiskNode::Children{
        DiskNode::item("/r/big", "big").setSize(70), DiskNode("::hidden", "Hidden Space", "::hidden").setSize(30)}));
    int prepared = 0;
    TreemapCanvasView canvas(root, std::nullopt, std::nullopt, counting(prepared), FolderLoadState::ready, {});
    canvas.resize(400, 200);
    canvas.show();
    // The boxes are indexed below without further checks, so both must exist first.
    ASSERT_TRUE(brackwyn::testing::waitUntil([&] { return canvas.boxes().size() == 2; }));
    std::vector<std::string> dragged;
    canvas.dragHandle()->setExec([&](std::unique_ptr<QMimeData> data, const QPixmap&, QPoint) {
        dragged.push_back(tokenOf(*data));
        return Qt::CopyAction;
    });
    // One whole gesture. The move without a button comes first so that the tile is hovered before
    // the press, and the 5 px pull exceeds the 3 px threshold.
    auto pull = [&](QPointF at) {
        send(&canvas, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        send(&canvas, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        send(&canvas, QEvent::MouseMove, at + QPointF(0, 5), Qt::NoButton, Qt::LeftButton);
        send(&canvas, QEvent::MouseButtonRelease, at + QPointF(0, 5), Qt::LeftButton, Qt::NoButton);
    };
    const QRectF big = canvas.boxes()[0].rect;
    const QRectF hidden = canvas.boxes()[1].rect;
    // Pins the order of the boxes, so that the two rectangles really belong to the tiles they are
    // named after.
    ASSERT_EQ(canvas.boxes()[0].node.id(), "/r/big");
    pull(big.center());
    pull(hidden.center());
    // Both tiles were pulled, yet there is one token and one prepare call: the synthetic tile adds
    // neither.
    EXPECT_EQ(dragged, (std::vector<std::string>{"brackwyn-node:/r/big"}));
    EXPECT_EQ(prepared, 1);
    EXPECT_FALSE(canvas.dragNode(hidden.center()).has_value());
    EXPECT_FALSE(canvas.dragNode(QPointF(-5, -5)).has_value());
}
