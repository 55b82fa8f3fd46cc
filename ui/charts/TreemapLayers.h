#pragma once

// The two layers the treemap canvas stacks. The static layer paints every
// tile of a layout (fill, edge, name and size labels) in one pass; the
// canvas keeps its picture and paints it again only when the layer's
// equality reports a change, never because the pointer moved. The overlay
// carries what follows the pointer and the selection: the selection and
// hover outlines (the hover card is a child widget of the canvas, placed by
// `NodeHoverCard::cardOrigin`).

#include "ui/charts/TreemapLayoutEngine.h"

#include <QFont>
#include <QFontMetricsF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QPainter;

namespace brackwyn {

struct TreemapStaticLayer {
    // The tiles; drawing reads each box's rect, fill, name and size.
    const std::vector<PositionedTreemapBox>* boxes = nullptr;
    // The count of `boxes` when the layer was made (equality reads this).
    std::size_t boxCount = 0;
    std::int64_t generation = 0;
    std::string layoutKey;
    // Ids that keep full colour; absent: none is dimmed, empty: all are.
    std::optional<std::set<std::string>> highlightIDs;
    // What lies under the canvas (its appearance). When it is opaque the
    // picture is painted opaque: every fill, dimmed or not, and both halves
    // of every edge are composed here into opaque colours, because the
    // raster engine blends translucent spans many times slower than it
    // fills opaque ones. When absent or translucent, tiles are blended.
    QColor background;

    // Equal when generation, key and box count match (not the boxes'
    // contents: the generation carries those), the highlight sets are both
    // absent or equal, and the backgrounds are equal.
    friend bool operator==(const TreemapStaticLayer& a, const TreemapStaticLayer& b);

    // The label font: the application font at 11.5 px (whole pixels: 12),
    // medium weight.
    static QFont labelFont();
    // Whether a tile of `r` is large enough for its size text: no tile
    // smaller shows it, whatever its size.
    static bool hasRoomForSize(const QRectF& r) { return r.width() > 96 && r.height() > 16; }

    // Paints every tile, in list order, into a device of `size`.
    void draw(QPainter& painter, QSizeF size) const;
    // The same rectangles, filled plainly: no rounding, edge or labels (the
    // floor a repaint is measured against).
    void drawFillsOnly(QPainter& painter, QSizeF size) const;

    // The longest form of `text` that fits `maxWidth`: the whole text with
    // line feeds as blanks, else its longest prefix of whole graphemes
    // followed by "…", found by halving; nothing under 14 px or when even
    // one grapheme and the ellipsis do not fit.
    static std::optional<QString> fittedLabel(const QString& text, const QFont& font, double maxWidth);

    // What the labels of a tile of `width` by `height` are given: whether it
    // has labels at all, whether the size label (of measured width
    // `sizeWidth`) shows, and the width the name may use.
    struct LabelRoom {
        bool hasLabels = false;
        bool showsSize = false;
        double nameWidth = 0;
    };
    static LabelRoom labelRoom(double width, double height, double sizeWidth);
};

// The outlines over the static picture.
struct TreemapOverlayLayer {
    std::optional<QRectF> selectedRect;
    std::optional<QRectF> hoveredRect;
    // The hover outline is left out when the hovered tile is the selected one.
    bool hoverIsSelection = false;

    void draw(QPainter& painter) const;
    // The area an outline of `rect` paints (the rect itself, plus the pen).
    static QRect dirtyRect(const QRectF& rect);
};

}  // namespace brackwyn
