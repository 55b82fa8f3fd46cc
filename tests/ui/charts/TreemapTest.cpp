#include "ui/charts/TreemapCanvasView.h"
#include "ui/charts/TreemapLayers.h"
#include "ui/charts/TreemapLayoutEngine.h"
#include "ui/kit/Motion.h"
#include "ui/kit/ThemeColors.h"
#include "ui/nodes/NodeHoverCard.h"
#include "ui/charts/FolderStateViews.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace brackwyn;

namespace {

DiskNode leaf(std::string_view id, std::int64_t size)
{
    return DiskNode::item(id, id.substr(id.rfind('/') + 1)).setSize(size);
}

DiskNode dir(std::string_view id, std::int64_t size, std::vector<DiskNode> children = {})
{
    DiskNode node = DiskNode::item(id, id.substr(id.rfind('/') + 1)).setSize(size).setIsDirectory(true);
    node.setChildren(std::optional<DiskNode::Children>(std::move(children)));
    return node;
}

std::vector<DiskNode> sized(std::initializer_list<std::int64_t> sizes)
{
    std::vector<DiskNode> nodes;
    int i = 0;
    for (std::int64_t size : sizes) nodes.push_back(leaf("/r/n" + std::to_string(i++), size));
    return nodes;
}

void expectRect(const QRectF& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

bool finite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

}  // namespace

// --- layout engine --------------------------------------------------------------------

TEST(TreemapLayoutEngine, WorkedExampleOfOneList)
{
    const auto boxes = TreemapLayoutEngine::layout(sized({50, 25, 25}), 6, 0, QRectF(0, 0, 100, 100));
    ASSERT_EQ(boxes.size(), 3u);
    expectRect(boxes[0].rect, QRectF(1, 1, 48, 98));
    expectRect(boxes[1].rect, QRectF(51, 1, 48, 48));
    expectRect(boxes[2].rect, QRectF(51, 51, 48, 48));
    for (const TreemapBox& box : boxes) {
        EXPECT_EQ(box.depth, 0);
        EXPECT_TRUE(box.children.empty());
    }
}

TEST(TreemapLayoutEngine, WorkedExampleNestedAndFlattened)
{
    const std::vector<DiskNode> nodes{dir("/r/f", 60, {leaf("/r/f/a", 3), leaf("/r/f/b", 1)}), leaf("/r/x", 40)};
    const auto nested = TreemapLayoutEngine::layout(nodes, 6, 0, QRectF(0, 0, 200, 100));
    ASSERT_EQ(nested.size(), 2u);
    expectRect(nested[0].rect, QRectF(1, 1, 118, 98));
    expectRect(nested[1].rect, QRectF(121, 1, 78, 98));
    ASSERT_EQ(nested[0].children.size(), 2u);
    // Relative to the folder's tile: the inner rect (3, 20, 112, 75).
    expectRect(nested[0].children[0].rect, QRectF(4, 21, 82, 73));

    const auto flat = TreemapLayoutEngine::flatten(nested);
    ASSERT_EQ(flat.size(), 4u);
    EXPECT_EQ(flat[0].node.id(), "/r/f");
    EXPECT_TRUE(flat[0].hasNestedChildren);
    EXPECT_EQ(flat[1].node.id(), "/r/f/a");
    expectRect(flat[1].rect, QRectF(5, 22, 82, 73));
    EXPECT_EQ(flat[1].depth, 1);
    EXPECT_EQ(flat[2].node.id(), "/r/f/b");
    expectRect(flat[2].rect, QRectF(89, 22, 26, 73));
    EXPECT_EQ(flat[2].depth, 1);
    EXPECT_EQ(flat[3].node.id(), "/r/x");
    EXPECT_FALSE(flat[3].hasNestedChildren);
    // The palette colour is taken once, here.
    EXPECT_EQ(flat[3].fill, TreemapPalette::color(flat[3].node));
}

TEST(TreemapLayoutEngine, SizesOrderAndDegenerateInputs)
{
    // One node fills the rectangle less 1 px on every side.
    auto one = TreemapLayoutEngine::layout(sized({7}), 6, 0, QRectF(10, 20, 50, 40));
    ASSERT_EQ(one.size(), 1u);
    expectRect(one[0].rect, QRectF(11, 21, 48, 38));

    // Equal sizes keep their order; 0 gets no tile; negative neither counts nor gets one.
    auto mixed = TreemapLayoutEngine::layout(sized({5, 0, 10, 5, -100}), 6, 0, QRectF(0, 0, 100, 100));
    std::vector<std::string> ids;
    for (const auto& box : mixed) ids.emplace_back(box.node.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"/r/n2", "/r/n0", "/r/n3"}));
    double area = 0;
    for (const auto& box : mixed) area += (box.rect.width() + 2) * (box.rect.height() + 2);
    EXPECT_NEAR(area, 100.0 * 100.0, 1e-6);

    EXPECT_TRUE(TreemapLayoutEngine::layout({}, 6, 0, QRectF(0, 0, 100, 100)).empty());
    EXPECT_TRUE(TreemapLayoutEngine::layout(sized({0, 0}), 6, 0, QRectF(0, 0, 100, 100)).empty());
    EXPECT_TRUE(TreemapLayoutEngine::layout(sized({-5, 3}), 6, 0, QRectF(0, 0, 100, 100)).size() == 1);
    EXPECT_TRUE(TreemapLayoutEngine::layout(sized({1, 2}), 6, 0, QRectF(0, 0, 0, 100)).empty());
    EXPECT_TRUE(TreemapLayoutEngine::layout(sized({1, 2}), 6, 0, QRectF(0, 0, 100, 0)).empty());

    // A slot narrower than 2 px still gives a tile, of width 0; the last
    // tile of a row ends 1 px before the far edge.
    auto thin = TreemapLayoutEngine::layout(sized({1000, 1}), 6, 0, QRectF(0, 0, 100, 100));
    ASSERT_EQ(thin.size(), 2u);
    EXPECT_EQ(thin[1].rect.width(), 0);
    EXPECT_NEAR(thin[0].rect.bottom(), 99, 1e-9);
    EXPECT_NEAR(thin[1].rect.bottom(), 99, 1e-9);
}

TEST(TreemapLayoutEngine, NestingThresholdsAndDepthLimit)
{
    struct Case {
        QSizeF canvas;
        bool nested;
    };
    // The single tile is the canvas less 2 px: 36 wide or 34 tall is too small.
    const Case cases[] = {{{38, 60}, false}, {{60, 36}, false}, {{38.5, 36.5}, true}, {{60, 60}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.canvas.width());
        const auto boxes = TreemapLayoutEngine::layout({dir("/r/f", 2, {leaf("/r/f/a", 2)})}, 6, 0,
                                                       QRectF(QPointF(0, 0), c.canvas));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(!boxes[0].children.empty(), c.nested);
    }
    // An empty child list, or an inner rectangle with no room, nests nothing.
    EXPECT_TRUE(TreemapLayoutEngine::layout({dir("/r/f", 2)}, 6, 0, QRectF(0, 0, 300, 300))[0].children.empty());

    // A chain of folders nests to depth 6 and no further.
    DiskNode chain = leaf("/c/7", 1);
    for (int level = 6; level >= 0; --level) chain = dir("/c/" + std::to_string(level), 1, {chain});
    const auto flat = TreemapLayoutEngine::flatten(
        TreemapLayoutEngine::layout({chain}, 6, 0, QRectF(0, 0, 2000, 2000)));
    ASSERT_EQ(flat.size(), 7u);
    for (std::size_t i = 0; i < flat.size(); ++i) EXPECT_EQ(flat[i].depth, static_cast<int>(i));
    EXPECT_FALSE(flat.back().hasNestedChildren);
}

TEST(TreemapLayoutEngine, ItemsLeftWithoutRoomGetEmptyTilesAndNothingIsInfinite)
{
    // A row along a side of no length would be infinitely thick.
    std::vector<TreemapBox> boxes;
    const auto items = sized({4, 2});
    const TreemapLayoutEngine::Item row[] = {{&items[0], 40}, {&items[1], 20}};
    const QRectF rest = TreemapLayoutEngine::layoutRow(row, 2, 60, QRectF(30, 40, 50, 0), 0, boxes);
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
        EXPECT_TRUE(finite(box.rect));
        expectRect(box.rect, QRectF(30, 40, 0, 0));
    }
    expectRect(rest, QRectF(30, 40, 50, 0));
    // A row without area places nothing.
    boxes.clear();
    TreemapLayoutEngine::layoutRow(row, 2, 0, QRectF(0, 0, 10, 10), 0, boxes);
    EXPECT_TRUE(boxes.empty());

    // A rectangle so thin its areas vanish: every kept node still gets a
    // finite (empty) tile.
    const auto tiny = TreemapLayoutEngine::layout(sized({5, 3, 1}), 6, 0, QRectF(0, 0, 1e-200, 1e-200));
    ASSERT_EQ(tiny.size(), 3u);
    for (const auto& box : tiny) EXPECT_TRUE(finite(box.rect));
}

namespace {

DiskNode randomTree(std::mt19937& random, const std::string& path, int depth)
{
    std::uniform_int_distribution<int> count(0, depth < 4 ? 9 : 0);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<std::int64_t> size(0, 1'000'000);
    const int n = count(random);
    if (n == 0 || depth >= 4) {
        // A few zeros and negatives among the sizes.
        const int k = kind(random);
        return leaf(path, k == 0 ? 0 : k == 1 ? -7 : size(random));
    }
    std::vector<DiskNode> children;
    std::int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        children.push_back(randomTree(random, path + "/" + std::to_string(i), depth + 1));
        total += std::max<std::int64_t>(children.back().size(), 0);
    }
    return dir(path, total, std::move(children));
}

void checkNested(const std::vector<TreemapBox>& boxes, const QRectF& area, int depth,
                 std::vector<std::string>& preorder)
{
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const TreemapBox& box = boxes[i];
        preorder.emplace_back(box.node.id());
        EXPECT_TRUE(finite(box.rect));
        EXPECT_EQ(box.depth, depth);
        EXPECT_GE(box.rect.width(), 0);
        EXPECT_GE(box.rect.height(), 0);
        // Inside the area the list was laid out in. An empty tile (a slot
        // under 2 px) is drawn and hit by nothing; its origin may sit 1 px
        // past the far edge, as every tile's origin is its slot's plus 1.
        EXPECT_GE(box.rect.left(), area.left() - 1e-6);
        EXPECT_GE(box.rect.top(), area.top() - 1e-6);
        if (box.rect.width() > 0 && box.rect.height() > 0) {
            EXPECT_LE(box.rect.right(), area.right() + 1e-6);
            EXPECT_LE(box.rect.bottom(), area.bottom() + 1e-6);
        }
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            const QRectF overlap = box.rect.intersected(boxes[j].rect);
            EXPECT_LE(overlap.width() * overlap.height(), 1e-6) << box.node.id() << " / " << boxes[j].node.id();
        }
        if (!box.children.empty()) {
            const QRectF inner(3, 20, box.rect.width() - 6, box.rect.height() - 23);
            checkNested(box.children, inner, depth + 1, preorder);
        }
    }
}

}  // namespace

TEST(TreemapLayoutEngine, InvariantsOnRandomTrees)
{
    std::mt19937 random(20261214);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const DiskNode root = randomTree(random, "/t", 0);
        const std::vector<DiskNode> children = root.children() ? *root.children() : std::vector<DiskNode>{};
        const QRectF canvas(0, 0, 300 + round * 17, 200 + round * 11);
        const auto nested = TreemapLayoutEngine::layout(children, 6, 0, canvas);
        std::vector<std::string> preorder;
        checkNested(nested, canvas, 0, preorder);
        const auto flat = TreemapLayoutEngine::flatten(nested);
        ASSERT_EQ(flat.size(), preorder.size());
        for (std::size_t i = 0; i < flat.size(); ++i) {
            EXPECT_EQ(flat[i].node.id(), preorder[i]);
            // A nested tile lies inside the tile before it of one depth less.
            if (flat[i].depth > 0) {
                std::size_t p = i;
                while (p > 0 && flat[--p].depth != flat[i].depth - 1) {}
                const QRectF& outer = flat[p].rect;
                const QRectF& inner = flat[i].rect;
                if (inner.width() > 0 && inner.height() > 0) {
                    EXPECT_TRUE(inner.left() >= outer.left() && inner.top() >= outer.top() &&
                                inner.right() <= outer.right() + 1e-6 && inner.bottom() <= outer.bottom() + 1e-6);
                }
            }
        }
    }
}

TEST(TreemapLayoutEngine, HalfOpenContainment)
{
    const QRectF r(10, 20, 30, 40);
    EXPECT_TRUE(containsHalfOpen(r, {10, 20}));
    EXPECT_TRUE(containsHalfOpen(r, {39.999, 59.999}));
    EXPECT_FALSE(containsHalfOpen(r, {40, 30}));
    EXPECT_FALSE(containsHalfOpen(r, {20, 60}));
    EXPECT_FALSE(containsHalfOpen(r, {9.999, 30}));
    EXPECT_FALSE(containsHalfOpen(QRectF(5, 5, 0, 0), {5, 5}));
}

// --- static and overlay layers ---------------------------------------------------------

namespace {

QImage render(const TreemapStaticLayer& layer, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    layer.draw(painter, QSizeF(size));
    return image;
}

void expectColour(const QColor& actual, const QColor& expected)
{
    EXPECT_NEAR(actual.red(), expected.red(), 2);
    EXPECT_NEAR(actual.green(), expected.green(), 2);
    EXPECT_NEAR(actual.blue(), expected.blue(), 2);
    EXPECT_NEAR(actual.alpha(), expected.alpha(), 2);
}

std::vector<PositionedTreemapBox> twoTiles()
{
    auto boxes = TreemapLayoutEngine::flatten(TreemapLayoutEngine::layout(sized({3, 1}), 6, 0, QRectF(0, 0, 200, 100)));
    // Known fills, so the samples do not depend on the palette.
    boxes[0].fill = QColor(200, 40, 40);
    boxes[1].fill = QColor(40, 40, 200);
    return boxes;
}

}  // namespace

TEST(TreemapStaticLayer, FillsAndDimming)
{
    const auto boxes = twoTiles();
    struct Case {
        const char* what;
        std::optional<std::set<std::string>> ids;
        bool firstDimmed;
        bool secondDimmed;
    };
    const Case cases[] = {{"absent", std::nullopt, false, false},
                          {"empty", std::set<std::string>{}, true, true},
                          {"some", std::set<std::string>{"/r/n1"}, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TreemapStaticLayer layer{&boxes, boxes.size(), 1, "k", c.ids, {}};
        const QImage image = render(layer, {200, 100});
        auto expected = [](QColor colour, bool dimmed) {
            if (dimmed) colour.setAlphaF(0.25f);
            return colour;
        };
        // Below the label row, inside each tile.
        expectColour(image.pixelColor(boxes[0].rect.center().toPoint() + QPoint(0, 20)), expected(boxes[0].fill, c.firstDimmed));
        expectColour(image.pixelColor(boxes[1].rect.center().toPoint() + QPoint(0, 20)), expected(boxes[1].fill, c.secondDimmed));
    }
    // On an opaque background the picture is opaque: a dimmed tile is its
    // colour at a quarter over the background, and the gap shows the background.
    {
        const QColor window(20, 20, 24);
        TreemapStaticLayer layer{&boxes, boxes.size(), 1, "k", std::set<std::string>{"/r/n1"}, window};
        // Ten rows below the tiles show only the background.
        const QImage image = render(layer, {200, 110});
        QColor dimmed = QColor::fromRgbF(window.redF() + (boxes[0].fill.redF() - window.redF()) * 0.25f,
                                         window.greenF() + (boxes[0].fill.greenF() - window.greenF()) * 0.25f,
                                         window.blueF() + (boxes[0].fill.blueF() - window.blueF()) * 0.25f);
        expectColour(image.pixelColor(boxes[0].rect.center().toPoint() + QPoint(0, 20)), dimmed);
        expectColour(image.pixelColor(boxes[1].rect.center().toPoint() + QPoint(0, 20)), boxes[1].fill);
        expectColour(image.pixelColor(QPoint(100, 105)), window);
        // The edge darkens the tile's outline.
        const QColor edge = image.pixelColor(QPoint(static_cast<int>(boxes[1].rect.left()), 50));
        EXPECT_LT(edge.blue(), boxes[1].fill.blue() - 20);
    }
    // A size of 0 draws nothing; a box without width is skipped.
    auto thin = boxes;
    thin[0].rect.setWidth(0);
    TreemapStaticLayer layer{&thin, thin.size(), 1, "k", std::nullopt, {}};
    EXPECT_EQ(render(layer, {200, 100}).pixelColor(QPoint(20, 60)).alpha(), 0);
    QImage none(10, 10, QImage::Format_ARGB32);
    none.fill(Qt::transparent);
    QPainter painter(&none);
    layer.draw(painter, QSizeF(0, 10));
    painter.end();
    EXPECT_EQ(none.pixelColor(5, 5).alpha(), 0);
}

TEST(TreemapStaticLayer, EqualityComparesCountsAndScalarsNotContents)
{
    auto a = twoTiles();
    auto b = twoTiles();
    b[0].rect.translate(5, 5);
    const TreemapStaticLayer base{&a, a.size(), 3, "key", std::nullopt, {}};
    EXPECT_EQ(base, (TreemapStaticLayer{&b, b.size(), 3, "key", std::nullopt, {}}));
    EXPECT_NE(base, (TreemapStaticLayer{&a, a.size(), 4, "key", std::nullopt, {}}));
    EXPECT_NE(base, (TreemapStaticLayer{&a, a.size(), 3, "other", std::nullopt, {}}));
    EXPECT_NE(base, (TreemapStaticLayer{&a, 1, 3, "key", std::nullopt, {}}));
    EXPECT_NE(base, (TreemapStaticLayer{&a, a.size(), 3, "key", std::set<std::string>{}, {}}));
    // Another appearance (what lies under the canvas) paints again.
    EXPECT_NE(base, (TreemapStaticLayer{&a, a.size(), 3, "key", std::nullopt, QColor(Qt::darkGray)}));
    EXPECT_EQ((TreemapStaticLayer{&a, 2, 3, "key", std::set<std::string>{"x"}, {}}),
              (TreemapStaticLayer{&b, 2, 3, "key", std::set<std::string>{"x"}, {}}));
}

TEST(TreemapStaticLayer, LabelRoom)
{
    struct Case {
        double width, height, sizeWidth;
        bool labels, size;
        double nameWidth;
    };
    const Case cases[] = {
        {26, 40, 0, false, false, 0},    {40, 16, 0, false, false, 0},  {27, 17, 0, true, false, 15},
        {96, 20, 30, true, false, 84},   {97, 20, 40, true, true, 37},  {97, 20, 73, true, false, 85},
        {200, 20, 50, true, true, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const auto room = TreemapStaticLayer::labelRoom(c.width, c.height, c.sizeWidth);
        EXPECT_EQ(room.hasLabels, c.labels);
        EXPECT_EQ(room.showsSize, c.size);
        EXPECT_DOUBLE_EQ(room.nameWidth, c.nameWidth);
    }
}

TEST(TreemapStaticLayer, FittedLabelKeepsWholeGraphemes)
{
    const QFont font = TreemapStaticLayer::labelFont();
    const QFontMetricsF metrics(font);
    EXPECT_EQ(TreemapStaticLayer::fittedLabel("ab", font, 13.99), std::nullopt);
    EXPECT_EQ(TreemapStaticLayer::fittedLabel("a\nb", font, 500), QString("a b"));

    const QString name = "Photographs of the summer";
    const double width = metrics.horizontalAdvance(name) / 2;
    const std::optional<QString> fitted = TreemapStaticLayer::fittedLabel(name, font, width);
    ASSERT_TRUE(fitted);
    EXPECT_TRUE(fitted->endsWith(QChar(0x2026)));
    EXPECT_LE(metrics.horizontalAdvance(*fitted), width);
    // The longest such prefix: one more character would not fit.
    const qsizetype kept = fitted->size() - 1;
    EXPECT_TRUE(name.startsWith(fitted->left(kept)));
    EXPECT_GT(metrics.horizontalAdvance(name.left(kept + 1) + QChar(0x2026)), width);

    // "e" with a combining accent is one grapheme: never cut in two.
    QString accented;
    for (int i = 0; i < 20; ++i) accented += QString("e") + QChar(0x0301);
    for (double w = 14; w < metrics.horizontalAdvance(accented); w += 3) {
        const auto cut = TreemapStaticLayer::fittedLabel(accented, font, w);
        if (cut) {
            EXPECT_EQ((cut->size() - 1) % 2, 0) << w;
        }
    }
    // Not even one letter and the ellipsis fit.
    EXPECT_EQ(TreemapStaticLayer::fittedLabel("WWWWWWWWWW", font, 14), std::nullopt);
    // A 27 by 17 tile offers its name 15 px.
    const auto small = TreemapStaticLayer::fittedLabel("Documents", font, 15);
    if (small) {
        EXPECT_LE(metrics.horizontalAdvance(*small), 15);
    }
}

TEST(TreemapOverlayLayer, HoverOnTheSelectionDrawsOnlyTheSelection)
{
    auto draw = [](TreemapOverlayLayer overlay) {
        QImage image(100, 100, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        overlay.draw(painter);
        return image;
    };
    const QRectF tile(10, 10, 50, 50);
    // The selection outline is opaque white inside the tile's edge.
    const QImage selected = draw({tile, std::nullopt, false});
    EXPECT_EQ(selected.pixelColor(35, 11).alpha(), 255);
    EXPECT_EQ(selected.pixelColor(35, 35).alpha(), 0);
    const QImage hovered = draw({std::nullopt, tile, false});
    EXPECT_GT(hovered.pixelColor(35, 10).alpha(), 0);
    EXPECT_LT(hovered.pixelColor(35, 10).alpha(), 200);
    EXPECT_EQ(draw({tile, tile, true}), selected);
}

// --- canvas -----------------------------------------------------------------------------

namespace {

struct Calls {
    std::vector<std::string> list;
    NodeActions actions()
    {
        auto rec = [this](const char* f) {
            return [this, f](const DiskNode& n) { list.push_back(std::string(f) + ":" + std::string(n.id())); };
        };
        return NodeActions(rec("select"), rec("open"), rec("quickLook"), rec("showInfo"), rec("reveal"),
                           rec("copyPath"), rec("stage"), rec("askAdvisor"), rec("explain"), {}, {}, {}, {}, [] {},
                           {}, [] { return false; });
    }
};

// Folder f (60: a 3, b 1) and file x (40) on a 200 by 100 canvas: the
// worked example.
DiskNode exampleRoot()
{
    return dir("/r", 100, {dir("/r/f", 60, {leaf("/r/f/a", 3), leaf("/r/f/b", 1)}), leaf("/r/x", 40)});
}

class Canvas : public ::testing::Test {
protected:
    void SetUp() override { Motion::setReduceMotion(true); }
    void TearDown() override { Motion::setReduceMotion(false); }

    // A child of a host window, so that it may take any size, 0 included.
    TreemapCanvasView* make(DiskNode root, QSize size = {200, 100}, FolderLoadState state = FolderLoadState::ready)
    {
        auto* view = new TreemapCanvasView(std::move(root), std::nullopt, std::nullopt, calls.actions(), state,
                                           [] {}, &host);
        view->setGeometry(QRect(QPoint(0, 0), size));
        host.resize(600, 400);
        host.show();
        view->show();
        QApplication::processEvents();
        return view;
    }

    QWidget host;
    Calls calls;
};

}  // namespace

TEST_F(Canvas, NoTilesAndNoOverlayBeforeTheFirstSize)
{
    TreemapCanvasView view(exampleRoot(), std::nullopt, std::nullopt, NodeActions::inert(), FolderLoadState::ready, {});
    QApplication::processEvents();
    EXPECT_TRUE(view.boxes().empty());
    EXPECT_EQ(view.loadOverlay(), nullptr);
    EXPECT_EQ(view.layoutGeneration(), 0);
}

TEST_F(Canvas, LayoutIsQueuedAndABurstOfSizesAppliesOnce)
{
    auto view = make(exampleRoot());
    ASSERT_EQ(view->boxes().size(), 4u);
    const std::int64_t generation = view->layoutGeneration();
    const auto expected = TreemapLayoutEngine::flatten(
        TreemapLayoutEngine::layout(*view->rootNode().children(), 6, 0, QRectF(0, 0, 200, 100)));
    for (std::size_t i = 0; i < expected.size(); ++i) expectRect(view->boxes()[i].rect, expected[i].rect);

    for (int width : {260, 320, 380, 400}) view->resize(width, 100);
    EXPECT_TRUE(view->isLayoutPending());
    // Until the queued call runs, the tiles of the old size stay.
    EXPECT_EQ(view->layoutGeneration(), generation);
    QApplication::processEvents();
    EXPECT_FALSE(view->isLayoutPending());
    EXPECT_EQ(view->layoutGeneration(), generation + 1);
    EXPECT_NEAR(view->boxes().back().rect.right(), 399, 1e-9);

    // The same size again does nothing; a size without height clears at once.
    view->resize(400, 100);
    EXPECT_FALSE(view->isLayoutPending());
    view->resize(400, 0);
    EXPECT_TRUE(view->boxes().empty());
    EXPECT_EQ(view->layoutGeneration(), generation + 2);
}

TEST_F(Canvas, OnlyTheLayoutKeyRelaysTheTilesOut)
{
    std::vector<DiskNode> children;
    for (int i = 0; i < 40; ++i) children.push_back(leaf("/r/c" + std::to_string(i), 1000 - i));
    auto view = make(dir("/r", 100000, children), {400, 300});
    const std::string key = view->layoutKey();

    // A change beyond the first 30 children keeps the key.
    std::vector<DiskNode> later = children;
    later[35].setSize(999'999);
    view->setRootNode(dir("/r", 100000, later));
    EXPECT_EQ(view->layoutKey(), key);
    EXPECT_FALSE(view->isLayoutPending());

    // Selection and highlights reach the layers only.
    view->setSelectedNodeID("/r/c0");
    view->setHighlightIDs(std::set<std::string>{"/r/c1"});
    EXPECT_FALSE(view->isLayoutPending());

    std::vector<DiskNode> first = children;
    first[0].setSize(5000);
    view->setRootNode(dir("/r", 100000, first));
    EXPECT_NE(view->layoutKey(), key);
    EXPECT_TRUE(view->isLayoutPending());
    // A child count change alone changes the key as well.
    EXPECT_NE(TreemapCanvasView::layoutKey(dir("/r", 100000, children)),
              TreemapCanvasView::layoutKey(dir("/r", 100000, std::vector<DiskNode>(children.begin(), children.end() - 1))));
}

TEST_F(Canvas, HitsOnEdgesAndGaps)
{
    auto view = make(exampleRoot());
    auto hit = [&](double x, double y) {
        const PositionedTreemapBox* box = view->box({x, y});
        return box ? std::string(box->node.id()) : std::string("-");
    };
    EXPECT_EQ(hit(1, 1), "/r/f");
    EXPECT_EQ(hit(118.99, 98.99), "/r/f");
    EXPECT_EQ(hit(119, 50), "-");   // the far edge is outside, and the gap hits nothing
    EXPECT_EQ(hit(120.5, 50), "-");
    EXPECT_EQ(hit(121, 50), "/r/x");
    EXPECT_EQ(hit(5, 22), "/r/f/a");
    EXPECT_EQ(hit(87, 50), "/r/f");  // the gap between nested tiles hits their parent
    EXPECT_EQ(hit(88.5, 50), "/r/f");
    EXPECT_EQ(hit(89, 50), "/r/f/b");
    EXPECT_EQ(hit(0.5, 0.5), "-");
    EXPECT_EQ(hit(199, 99), "-");
}

TEST_F(Canvas, ClicksKeysAndTheContextTarget)
{
    DiskNode root = dir("/r", 100,
                        {dir("/r/Plain", 40, {leaf("/r/Plain/a", 1)}), dir("/r/Shots.PHOTOSLIBRARY", 30),
                         leaf("/r/file.txt", 20), DiskNode("::hidden", "Hidden Space", "/").setSize(10)});
    auto view = make(root, {400, 300});
    auto centre = [&](std::string_view id) {
        for (const auto& box : view->boxes())
            if (box.node.id() == id) return QPointF(box.rect.left() + 2, box.rect.bottom() - 2);
        ADD_FAILURE() << id;
        return QPointF();
    };

    // A click in the gap focuses and selects nothing.
    view->handleTap({0.5, 0.5});
    EXPECT_TRUE(view->isFocused());
    EXPECT_TRUE(calls.list.empty());

    view->handleDoubleTap(centre("/r/Plain"));
    view->handleDoubleTap(centre("/r/Shots.PHOTOSLIBRARY"));
    view->handleDoubleTap(centre("/r/file.txt"));
    view->handleDoubleTap(centre("::hidden"));
    view->handleDoubleTap({0.5, 0.5});
    EXPECT_EQ(calls.list, (std::vector<std::string>{"open:/r/Plain", "quickLook:/r/Shots.PHOTOSLIBRARY",
                                                    "quickLook:/r/file.txt", "explain:::hidden"}));
    calls.list.clear();

    // A click on the hidden space selects it, drops the hover, explains it.
    view->handleHover(centre("::hidden"));
    ASSERT_TRUE(view->hoveredBox());
    view->handleTap(centre("::hidden"));
    EXPECT_EQ(calls.list, (std::vector<std::string>{"select:::hidden", "explain:::hidden"}));
    EXPECT_FALSE(view->hoveredBox());
    calls.list.clear();

    // Keys need a selected tile; without one they go on, unhandled.
    auto press = [&](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "\r");
        QApplication::sendEvent(view, &event);
        return event.isAccepted();
    };
    EXPECT_FALSE(press(Qt::Key_Space));
    EXPECT_FALSE(press(Qt::Key_Return));
    view->setSelectedNodeID("/r/Plain");
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_TRUE(press(Qt::Key_Return));
    view->setSelectedNodeID("::hidden");
    EXPECT_TRUE(press(Qt::Key_Space));
    // A selected node without a tile counts as none.
    view->setSelectedNodeID("/elsewhere");
    EXPECT_FALSE(press(Qt::Key_Return));
    EXPECT_EQ(calls.list, (std::vector<std::string>{"quickLook:/r/Plain", "open:/r/Plain", "explain:::hidden"}));

    // The context menu: the hovered tile, else the selected one, else nothing.
    view->handleHover(std::nullopt);
    EXPECT_EQ(view->contextMenuTarget(), std::nullopt);
    QMenu menu;
    view->fillContextMenu(menu);
    EXPECT_TRUE(menu.actions().isEmpty());
    view->setSelectedNodeID("/r/file.txt");
    EXPECT_EQ(view->contextMenuTarget()->id(), "/r/file.txt");
    view->handleHover(centre("/r/Plain"));
    EXPECT_EQ(view->contextMenuTarget()->id(), "/r/Plain");
    view->fillContextMenu(menu);
    EXPECT_EQ(menu.actions().first()->text(), "Open");
}

TEST_F(Canvas, HoverFollowsTheNodeNotThePointer)
{
    auto view = make(exampleRoot());
    view->handleHover(QPointF(130, 50));
    ASSERT_TRUE(view->hoveredBox());
    EXPECT_EQ(view->hoveredBox()->node.id(), "/r/x");
    ASSERT_NE(view->hoverCard(), nullptr);
    EXPECT_TRUE(view->hoverCard()->isVisible());
    EXPECT_EQ(view->hoverCard()->pos(), NodeHoverCard::cardOrigin({130, 50}, {200, 100}).toPoint());
    const QRectF before = view->hoveredBox()->rect;

    // A relayout that keeps the node keeps the hovered tile's old rect.
    view->setRootNode(dir("/r", 100, {dir("/r/f", 50, {leaf("/r/f/a", 3), leaf("/r/f/b", 1)}), leaf("/r/x", 50)}));
    QApplication::processEvents();
    EXPECT_EQ(view->hoveredBox()->rect, before);
    EXPECT_NE(view->box({130, 50})->rect, before);
    view->handleHover(QPointF(131, 51));
    EXPECT_EQ(view->pointer(), QPointF(131, 51));
    EXPECT_EQ(view->hoveredBox()->rect, before);

    // A relayout without the node drops it.
    view->setRootNode(dir("/r", 100, {leaf("/r/y", 100)}));
    QApplication::processEvents();
    EXPECT_FALSE(view->hoveredBox());
    EXPECT_FALSE(view->hoverCard()->isVisible());
}

TEST_F(Canvas, AResizeUnderAStillPointerMovesTheHoverToTheTileNowThere)
{
    // The Collector drawer opening under the pointer makes the canvas
    // shorter: the outline must not stay where the old tile was.
    auto view = make(exampleRoot());
    const QPointF pointer(130, 50);
    view->handleHover(pointer);
    ASSERT_TRUE(view->hoveredBox());
    QRectF before = view->hoveredBox()->rect;
    for (const QSize size : {QSize(200, 60), QSize(300, 100)}) {
        SCOPED_TRACE(size.width() * 1000 + size.height());
        view->resize(size);
        QApplication::processEvents();
        ASSERT_TRUE(view->hoveredBox());
        const PositionedTreemapBox* under = view->box(pointer);
        ASSERT_NE(under, nullptr);
        EXPECT_EQ(view->hoveredBox()->node.id(), under->node.id());
        EXPECT_EQ(view->hoveredBox()->rect, under->rect);
        EXPECT_NE(view->hoveredBox()->rect, before);
        before = view->hoveredBox()->rect;
    }
    // Narrower than the pointer's place: nothing is hovered any more.
    view->resize(100, 100);
    QApplication::processEvents();
    EXPECT_FALSE(view->hoveredBox());
    EXPECT_FALSE(view->hoverCard()->isVisible());
}

// A live change of a few kilobytes in a folder of gigabytes lays the tiles
// out again to the same picture: they take the new figures, nothing is
// painted again and nothing fades; a change that shows is drawn.
TEST_F(Canvas, ALayoutThatDrawsTheSamePictureIsNotPaintedAgain)
{
    const std::int64_t gb = 1'000'000'000;
    const auto root = [&](std::int64_t grown) {
        return dir("/r", 100 * gb + grown,
                   {dir("/r/f", 60 * gb + grown, {leaf("/r/f/a", 30 * gb + grown), leaf("/r/f/b", 30 * gb)}),
                    leaf("/r/x", 40 * gb)});
    };
    auto view = make(root(0), {400, 300});
    view->grab();
    const int painted = view->staticPaintCount();
    const std::int64_t generation = view->layoutGeneration();

    view->setRootNode(root(4096));
    QApplication::processEvents();
    view->grab();
    EXPECT_EQ(view->staticPaintCount(), painted);
    EXPECT_EQ(view->layoutGeneration(), generation);
    EXPECT_EQ(view->boxes()[0].node.size(), 60 * gb + 4096);  // the tiles know the new figures

    // Changes that show: a tile's size as written, a tile's place.
    view->setRootNode(root(gb));
    QApplication::processEvents();
    view->grab();
    EXPECT_EQ(view->staticPaintCount(), painted + 1);
    EXPECT_EQ(view->layoutGeneration(), generation + 1);
}

TEST(TreemapPicture, TwoLayoutsDrawTheSameOnlyWhereNothingShownMoved)
{
    const auto box = [](std::string_view id, std::int64_t size, QRectF rect) {
        return PositionedTreemapBox{leaf(id, size), rect, 0, false, QColor(Qt::blue)};
    };
    const std::vector<PositionedTreemapBox> drawn{box("/r/a", 3'000'000'000, {0, 0, 120.2, 100}),
                                                  box("/r/b", 1'000, {120.2, 0, 79.8, 100})};
    struct Case {
        const char* what;
        std::function<void(std::vector<PositionedTreemapBox>&)> change;
        bool same;
    };
    const std::vector<Case> cases{
        {"nothing", [](auto&) {}, true},
        {"bytes the size text hides", [](auto& b) { b[0].node.setSize(3'000'004'096); }, true},
        {"an edge moved a tenth of a pixel", [](auto& b) { b[0].rect.setRight(120.3); }, true},
        {"an edge moved a pixel", [](auto& b) { b[0].rect.setRight(121.2); }, false},
        {"the size text changed", [](auto& b) { b[0].node.setSize(4'000'000'000); }, false},
        {"the size text of a tile too narrow to show it", [](auto& b) { b[1].node.setSize(2'000); }, true},
        {"another name", [](auto& b) { b[1].node = DiskNode("/r/b", "c", "/r/b").setSize(1'000); }, false},
        {"another colour", [](auto& b) { b[1].fill = QColor(Qt::red); }, false},
        {"a tile less", [](auto& b) { b.pop_back(); }, false},
        {"nested tiles", [](auto& b) { b[0].hasNestedChildren = true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PositionedTreemapBox> next = drawn;
        c.change(next);
        EXPECT_EQ(TreemapCanvasView::drawsTheSame(drawn, next), c.same);
    }
}

TEST_F(Canvas, StaticPictureIsReusedForHoverAndSelection)
{
    auto view = make(exampleRoot());
    view->grab();
    const int painted = view->staticPaintCount();
    ASSERT_GE(painted, 1);
    view->handleHover(QPointF(130, 50));
    view->setSelectedNodeID("/r/f");
    view->grab();
    EXPECT_EQ(view->staticPaintCount(), painted);
    view->setHighlightIDs(std::set<std::string>{"/r/x"});
    view->grab();
    EXPECT_EQ(view->staticPaintCount(), painted + 1);
    // The picture has the screen's pixels, not the logical ones.
    EXPECT_EQ(view->staticImage().devicePixelRatio(), view->devicePixelRatioF());
    EXPECT_EQ(view->staticImage().size(), (QSizeF(200, 100) * view->devicePixelRatioF()).toSize());
    // The picture shows the tiles (the card hidden first).
    view->handleHover(std::nullopt);
    const QImage image = view->grab().toImage();
    expectColour(image.pixelColor(150, 80), view->boxes().back().fill);
}

TEST_F(Canvas, LoadOverlayOnlyWithoutTiles)
{
    auto empty = make(dir("/r/Empty", 0), {300, 200});
    ASSERT_NE(empty->loadOverlay(), nullptr);
    EXPECT_EQ(empty->loadOverlay()->state(), FolderLoadState::empty);
    EXPECT_TRUE(empty->loadOverlay()->isVisible());

    // Children of size 0 only: no tiles and no message.
    auto zeros = make(dir("/r/Z", 0, {leaf("/r/Z/a", 0)}), {300, 200});
    EXPECT_TRUE(zeros->boxes().empty());
    ASSERT_NE(zeros->loadOverlay(), nullptr);
    EXPECT_EQ(zeros->loadOverlay()->state(), FolderLoadState::idle);
    EXPECT_EQ(zeros->loadOverlay()->shown(), nullptr);

    // Other states pass through; tiles hide the overlay.
    auto loading = make(exampleRoot(), {200, 100}, FolderLoadState::loading);
    EXPECT_TRUE(!loading->loadOverlay() || !loading->loadOverlay()->isVisible());
    loading->resize(200, 0);
    EXPECT_EQ(loading->loadOverlay()->state(), FolderLoadState::loading);
    loading->resize(200, 100);
    QApplication::processEvents();
    EXPECT_FALSE(loading->loadOverlay()->isVisible());
}

TEST_F(Canvas, TileLabelsAndAccessibility)
{
    EXPECT_EQ(TreemapCanvasView::tileLabel(DiskNode::item("/m", "Movies").setSize(1'500'000)), "Movies, 1.5 MB");

    auto view = make(exampleRoot());
    view->setSelectedNodeID("/r/x");
    QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->text(QAccessible::Name), "Treemap of r");
    // No identifier of the code is read out as a description.
    EXPECT_EQ(canvas->text(QAccessible::Description), "");
    // One element per top-level tile; nested tiles have none.
    ASSERT_EQ(canvas->childCount(), 2);
    QAccessibleInterface* folder = canvas->child(0);
    QAccessibleInterface* file = canvas->child(1);
    EXPECT_EQ(folder->text(QAccessible::Description), "");
    EXPECT_EQ(folder->text(QAccessible::Name), "f, 60 bytes");
    EXPECT_EQ(folder->role(), QAccessible::Button);
    EXPECT_FALSE(folder->state().selected);
    EXPECT_TRUE(file->state().selected);
    EXPECT_EQ(canvas->indexOfChild(file), 1);
    ASSERT_NE(file->actionInterface(), nullptr);
    file->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(calls.list, std::vector<std::string>{"select:/r/x"});
}

// A press on a folder's title strip, with either button and at any depth,
// selects that folder, never the tile laid out below the strip.
TEST_F(Canvas, APressOnAFoldersTitleStripSelectsTheFolder)
{
    DiskNode root = dir("/r", 100,
                        {dir("/r/f", 70, {dir("/r/f/g", 50, {leaf("/r/f/g/a", 30), leaf("/r/f/g/c", 20)}), leaf("/r/f/b", 20)}),
                         leaf("/r/x", 30)});
    auto view = make(root, {600, 400});
    int strips = 0;
    for (const PositionedTreemapBox& box : view->boxes()) {
        if (!box.hasNestedChildren) continue;
        ++strips;
        const QRectF& r = box.rect;
        for (const double y : {r.top() + 1, r.top() + 10, r.top() + 19}) {
            for (const double x : {r.left() + 2, r.center().x(), r.right() - 2}) {
                for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
                    SCOPED_TRACE(std::string(box.node.id()) + " at " + std::to_string(x) + ", " + std::to_string(y));
                    calls.list.clear();
                    const QPoint at(static_cast<int>(x), static_cast<int>(y));
                    QTest::mouseMove(view, at);
                    QTest::mouseClick(view, button, {}, at);
                    ASSERT_FALSE(calls.list.empty());
                    EXPECT_EQ(calls.list.back(), "select:" + std::string(box.node.id()));
                }
            }
        }
    }
    EXPECT_EQ(strips, 2);
}

TEST_F(Canvas, RealPointerEvents)
{
    auto view = make(exampleRoot());
    QTest::mouseMove(view, QPoint(130, 50));
    QApplication::processEvents();
    ASSERT_TRUE(view->hoveredBox());
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(130, 50));
    // A double click arrives as a click, then the double click event.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(calls.list, (std::vector<std::string>{"select:/r/x", "select:/r/f", "open:/r/f"}));
    // A right press selects the tile under it, which its menu is then
    // about, though the pointer last hovered another tile (a press comes
    // here without a move before it).
    ASSERT_EQ(view->hoveredBox()->node.id(), "/r/x");
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(calls.list.back(), "select:/r/f");
    ASSERT_TRUE(view->contextMenuTarget());
    EXPECT_EQ(view->contextMenuTarget()->id(), "/r/f");
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(130, 50));
    EXPECT_EQ(calls.list.back(), "select:/r/x");
    EXPECT_EQ(view->contextMenuTarget()->id(), "/r/x");
    EXPECT_EQ(calls.list.size(), 5u);
}
