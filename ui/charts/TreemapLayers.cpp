#include "ui/charts/TreemapLayers.h"

#include "config/Formatting.h"
#include "ui/kit/Text.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>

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
           a.highlightIDs == b.highlightIDs;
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

std::optional<QString> TreemapStaticLayer::fittedLabel(const QString& text, const QFontMetricsF& metrics,
                                                       double maxWidth)
{
    if (maxWidth < 14) return std::nullopt;
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (metrics.horizontalAdvance(line) <= maxWidth) return line;

    // Grapheme boundaries, so a cut never splits a character a person sees
    // as one (combining marks, emoji sequences).
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    finder.toStart();
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) ends.push_back(at);
    if (ends.empty()) return std::nullopt;

    const QString ellipsis(QChar(0x2026));
    std::optional<QString> best;
    qsizetype low = 1;
    qsizetype high = static_cast<qsizetype>(ends.size());
    while (low <= high) {
        const qsizetype middle = (low + high) / 2;
        QString candidate = line.left(ends[static_cast<std::size_t>(middle - 1)]) + ellipsis;
        if (metrics.horizontalAdvance(candidate) <= maxWidth) {
            best = std::move(candidate);
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return best;
}

void TreemapStaticLayer::draw(QPainter& painter, QSizeF size) const
{
    if (!(size.width() > 0) || !(size.height() > 0) || !boxes) return;
    const QFont font = labelFont();
    const QFontMetricsF metrics(font, painter.device());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font);
    const QPen edge(black(0.35), 1);
    const QColor nameColor = white(0.95);
    const QColor sizeColor = white(0.82);

    for (const PositionedTreemapBox& box : *boxes) {
        const QRectF& r = box.rect;
        if (!(r.width() > 0) || !(r.height() > 0)) continue;
        QColor fill = box.fill;
        if (isDimmed(highlightIDs, box.node.id())) fill.setAlphaF(fill.alphaF() * static_cast<float>(dimmedOpacity));
        painter.setPen(edge);
        painter.setBrush(fill);
        painter.drawRoundedRect(r, cornerRadius, cornerRadius);

        if (!(r.width() > 26) || !(r.height() > 16)) continue;
        QString sizeText;
        double sizeWidth = 0;
        if (r.width() > 96) {
            sizeText = QString::fromStdString(ByteFormatter::format(box.node.size()));
            sizeWidth = metrics.horizontalAdvance(sizeText);
        }
        const LabelRoom room = labelRoom(r.width(), r.height(), sizeWidth);
        const double s = room.showsSize ? std::min(sizeWidth, r.width()) : 0;
        // Names are bytes; they are decoded here only to be shown.
        const std::string_view rawName = box.node.name();
        const QString name = QString::fromUtf8(rawName.data(), static_cast<qsizetype>(rawName.size()));
        if (const std::optional<QString> label = fittedLabel(name, metrics, room.nameWidth)) {
            painter.setPen(nameColor);
            painter.drawText(QRectF(r.left() + 6, r.top() + 2, room.nameWidth, 16),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, *label);
        }
        if (room.showsSize) {
            painter.setPen(sizeColor);
            painter.drawText(QRectF(r.right() - 6 - s - 2, r.top() + 2, s + 2, 16),
                             Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, sizeText);
        }
    }
    painter.restore();
}

void TreemapStaticLayer::drawFillsOnly(QPainter& painter, QSizeF size) const
{
    if (!(size.width() > 0) || !(size.height() > 0) || !boxes) return;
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
