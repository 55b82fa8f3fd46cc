#pragma once

// Text drawn again and again (the names and sizes of the cards and rows a
// list repaints on every scroll step) keeps its shaped layout: shaping a
// text costs far more than drawing its glyphs. A `TextCache` draws plain
// text in a rectangle exactly as `QPainter::drawText(rect, flags, text)`
// does, for the flags lists use (a horizontal alignment, top or vertical
// centre, word wrap, "\n" between lines), and keeps the layouts of the
// texts it drew last, by text, font, width and flags.

#include <QCache>
#include <QFont>
#include <QRectF>
#include <QStaticText>
#include <QString>

class QPainter;

namespace brackwyn {

class TextCache {
public:
    explicit TextCache(int capacity = 2048);

    // Draws `text` in `rect` with the painter's font and pen.
    void draw(QPainter& painter, const QRectF& rect, int flags, const QString& text);
    void clear() { layouts_.clear(); }
    int size() const { return static_cast<int>(layouts_.size()); }

private:
    struct Layout {
        QStaticText text;
        // Where drawText puts the text in a rectangle at 0, 0 of the same
        // size (the left only for one line), and whether it reaches out.
        double left = 0;
        double top = 0;
        bool overflows = false;
    };
    QCache<QString, Layout> layouts_;
};

}  // namespace brackwyn
