#include "ui/charts/TreemapLayers.h"

#include "config/Formatting.h"
#include "ui/kit/Text.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace brackwyn {

namespace {

constexpr double cornerRadius = 3;
constexpr double dimmedOpacity = 0.25;

QColor white(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QColor black(double opacity)
{
    QColor color(Qt::black);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

bool isDimmed(const std::optional<std::set<std::string>>& highlightIDs, std::string_view id)
{
    return highlightIDs && !highlightIDs->contains(std::string(id));
}

}  // namespace

bool operator==(const TreemapStaticLayer& a, const TreemapStaticLayer& b)
{
    return a.generation == b.generation && a.layoutKey == b.layoutKey && a.boxCount == b.boxCount &&
           a.highlightIDs == b.highlightIDs && a.background == b.background;
}

QFont TreemapStaticLayer::labelFont()
{
    // Pixel sizes are whole: 11.5 rounds to 12.
    return textFont(11.5, QFont::Medium);
}

TreemapStaticLayer::LabelRoom TreemapStaticLayer::labelRoom(double width, double height, double sizeWidth)
{
    LabelRoom room;
    if (!(width > 26) || !(height > 16)) return room;
    room.hasLabels = true;
    double s = 0;
    if (width > 96) {
        // Measured within the tile's width: a wider text is as wide as the tile.
        s = std::min(std::max(sizeWidth, 0.0), width);
        room.showsSize = s + 24 < width;
    }
    if (room.showsSize)
        room.nameWidth = width - 12 - (s > 0 ? s + 8 : 0);
    else
        room.nameWidth = width - 12;
    room.nameWidth = std::max(room.nameWidth, 0.0);
    return room;
}

namespace {

// One line of text shaped once: its width, the x of any position in it,
// and drawing it, all from the same shaping.
struct ShapedLine {
    ShapedLine(const QString& text, const QFont& font) : layout(text, font)
    {
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        line = layout.createLine();
        if (line.isValid()) line.setLineWidth(std::numeric_limits<float>::max() / 4);
        layout.endLayout();
    }
    double width() const { return line.isValid() ? line.naturalTextWidth() : 0; }
    // Drawn with its left edge at x, centred vertically on centreY.
    void draw(QPainter& painter, double x, double centreY) const
    {
        if (line.isValid()) layout.draw(&painter, QPointF(x, centreY - line.height() / 2));
    }

    QTextLayout layout;
    QTextLine line;
};

// What `fittedLabel` answers, from a shaped line of the text; nothing
// beside an empty answer means the whole line fits.
enum class Fit { whole, prefix, none };
Fit fit(const QString& line, const ShapedLine& shaped, const QFont& font, double maxWidth, QString& prefix)
{
    if (maxWidth < 14 || !shaped.line.isValid()) return Fit::none;
    if (shaped.width() <= maxWidth) return Fit::whole;

    // Grapheme boundaries, so a cut never splits a character a person sees
    // as one (combining marks, emoji sequences).
    std::vector<int> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    finder.toStart();
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) ends.push_back(static_cast<int>(at));
    if (ends.empty()) return Fit::none;

    // Every prefix's width is a cursor position in the one shaping, so the
    // halving search measures nothing again.
    const QString ellipsis(QChar(0x2026));
    const QFontMetricsF metrics(font);
    const double ellipsisWidth = metrics.horizontalAdvance(ellipsis);
    auto fits = [&](int count) {
        return shaped.line.cursorToX(ends[static_cast<std::size_t>(count - 1)]) + ellipsisWidth <= maxWidth;
    };
    int low = 1;
    int high = static_cast<int>(ends.size());
    int best = 0;
    while (low <= high) {
        const int middle = (low + high) / 2;
        if (fits(middle)) {
            best = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    // Cursor positions leave out kerning against the ellipsis: the chosen
    // text is measured once as a whole, and shortened if it must be.
    while (best > 0) {
        prefix = line.left(ends[static_cast<std::size_t>(best - 1)]) + ellipsis;
        if (metrics.horizontalAdvance(prefix) <= maxWidth) return Fit::prefix;
        --best;
    }
    return Fit::none;
}

QString oneLine(const QString& text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

}  // namespace

std::optional<QString> TreemapStaticLayer::fittedLabel(const QString& text, const QFont& font, double maxWidth)
{
    if (maxWidth < 14) return std::nullopt;
    const QString line = oneLine(text);
    const ShapedLine shaped(line, font);
    QString prefix;
    switch (fit(line, shaped, font, maxWidth, prefix)) {
    case Fit::whole: return line;
    case Fit::prefix: return prefix;
    case Fit::none: return std::nullopt;
    }
    return std::nullopt;
}

void TreemapStaticLayer::draw(QPainter& painter, QSizeF size) const
{
    if (!(size.width() > 0) || !(size.height() > 0) || !boxes) return;
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    // A shortened name is drawn at its baseline, centred on minY + 10.
    const double baseline = 10 + (metrics.ascent() - metrics.descent()) / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font);
    const QPen edge(black(0.35), 1);
    const QColor nameColor = white(0.95);
    const QColor sizeColor = white(0.82);
    const bool opaque = background.isValid() && background.alpha() == 255;
    if (opaque) painter.fillRect(QRectF(QPointF(0, 0), size), background);
    // The composed colour of the last tile at each depth: what a nested
    // tile of the next depth lies on (it lies wholly inside its parent).
    std::vector<QColor> composedAt;

    for (const PositionedTreemapBox& box : *boxes) {
        const QRectF& r = box.rect;
        if (!(r.width() > 0) || !(r.height() > 0)) continue;
        const bool dimmed = isDimmed(highlightIDs, box.node.id());
        if (opaque) {
            const auto depth = static_cast<std::size_t>(std::max(box.depth, 0));
            const QColor under = depth == 0 || composedAt.size() < depth ? background : composedAt[depth - 1];
            auto over = [](const QColor& top, double opacity, const QColor& bottom) {
                const double a = top.alphaF() * opacity;
                return QColor::fromRgbF(static_cast<float>(bottom.redF() + (top.redF() - bottom.redF()) * a),
                                        static_cast<float>(bottom.greenF() + (top.greenF() - bottom.greenF()) * a),
                                        static_cast<float>(bottom.blueF() + (top.blueF() - bottom.blueF()) * a));
            };
            const QColor composed = over(box.fill, dimmed ? dimmedOpacity : 1.0, under);
            if (composedAt.size() <= depth) composedAt.resize(depth + 1);
            composedAt[depth] = composed;
            // The edge is 1 px centred on the outline, composed over what
            // lies under the tile, then the tile's own colour inside it: two
            // opaque fills. Tiles under 8 px keep square corners, where a
            // 3 px radius would round them into pills, and square fills
            // cost a fraction of rounded ones.
            painter.setPen(Qt::NoPen);
            const bool rounded = std::min(r.width(), r.height()) >= 8;
            const QColor edgeColor = over(QColor(Qt::black), 0.35, under);
            const QRectF outer = r.adjusted(-0.5, -0.5, 0.5, 0.5);
            const QRectF inner = r.adjusted(0.5, 0.5, -0.5, -0.5);
            if (rounded) {
                painter.setBrush(edgeColor);
                painter.drawRoundedRect(outer, cornerRadius + 0.5, cornerRadius + 0.5);
                painter.setBrush(composed);
                painter.drawRoundedRect(inner, cornerRadius - 0.5, cornerRadius - 0.5);
            } else {
                painter.fillRect(outer, edgeColor);
                if (inner.width() > 0 && inner.height() > 0) painter.fillRect(inner, composed);
            }
        } else {
            QColor fill = box.fill;
            if (dimmed) fill.setAlphaF(fill.alphaF() * static_cast<float>(dimmedOpacity));
            painter.setPen(edge);
            painter.setBrush(fill);
            painter.drawRoundedRect(r, cornerRadius, cornerRadius);
        }

        if (!(r.width() > 26) || !(r.height() > 16)) continue;
        // Each text is shaped once, measured and drawn from that shaping.
        std::optional<ShapedLine> sizeLine;
        if (hasRoomForSize(r)) sizeLine.emplace(QString::fromStdString(ByteFormatter::format(box.node.size())), font);
        const double sizeWidth = sizeLine ? sizeLine->width() : 0;
        const LabelRoom room = labelRoom(r.width(), r.height(), sizeWidth);
        const double s = room.showsSize ? std::min(sizeWidth, r.width()) : 0;
        // Names are bytes; they are decoded here only to be shown.
        const QString name = oneLine(displayText(box.node.name()));
        // The fitted texts fit their room, so they need no clipping.
        if (room.nameWidth >= 14) {
            const ShapedLine shaped(name, font);
            QString prefix;
            const Fit fitted = fit(name, shaped, font, room.nameWidth, prefix);
            painter.setPen(nameColor);
            if (fitted == Fit::whole)
                shaped.draw(painter, r.left() + 6, r.top() + 10);
            else if (fitted == Fit::prefix)
                painter.drawText(QPointF(r.left() + 6, r.top() + baseline), prefix);
        }
        if (room.showsSize) {
            painter.setPen(sizeColor);
            sizeLine->draw(painter, r.right() - 6 - s, r.top() + 10);
        }
    }
    painter.restore();
}

void TreemapStaticLayer::drawFillsOnly(QPainter& painter, QSizeF size) const
{
    if (!(size.width() > 0) || !(size.height() > 0) || !boxes) return;
    if (background.isValid()) painter.fillRect(QRectF(QPointF(0, 0), size), background);
    for (const PositionedTreemapBox& box : *boxes) {
        if (!(box.rect.width() > 0) || !(box.rect.height() > 0)) continue;
        painter.fillRect(box.rect, box.fill);
    }
}

void TreemapOverlayLayer::draw(QPainter& painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    auto outline = [&](const QRectF& rect, const QColor& color, double width) {
        if (!(rect.width() > 0) || !(rect.height() > 0)) return;
        QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        // Stroked inside the tile's own edge.
        const double half = width / 2;
        painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), cornerRadius, cornerRadius);
    };
    if (selectedRect) outline(*selectedRect, white(1), 2);
    if (hoveredRect && !hoverIsSelection) outline(*hoveredRect, white(0.55), 1.5);
    painter.restore();
}

QRect TreemapOverlayLayer::dirtyRect(const QRectF& rect)
{
    return rect.toAlignedRect().adjusted(-2, -2, 2, 2);
}

}  // namespace brackwyn
