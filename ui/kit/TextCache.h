#pragma once

// Text drawn again and again (the names and sizes of the cards and rows a
// list repaints on every scroll step) keeps its shaped layout: shaping a
// text costs far more than drawing its glyphs. A `TextCache` draws plain
// text in a rectangle exactly as `QPainter::drawText(rect, flags, text)`
// does, for the flags lists use (a horizontal alignment, top or vertical
// centre, word wrap, "\n" between lines), and keeps the layouts of the
// texts it drew last, by text, font, size and flags. A text is laid out
// for keeps only when it is drawn a second time: a list jumping to rows
// it never showed gains nothing from it.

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

    // Draws `text` in `rect` with the painter's font and pen; with an elide
    // mode, shortened first to the rectangle's whole width as
    // `QFontMetrics::elidedText` does.
    void draw(QPainter& painter, const QRectF& rect, int flags, const QString& text,
              Qt::TextElideMode elide = Qt::ElideNone);
    void clear() { layouts_.clear(); }
    int size() const { return static_cast<int>(layouts_.size()); }

    struct Key {
        QString font;
        QString text;
        double width = 0;
        double height = 0;
        int flags = 0;
        int elide = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };

private:
    struct Layout {
        QString shown;  // the text as drawn, shortened where asked
        // Where drawText put it in a rectangle of the same size at 0, 0.
        QRectF bounds;
        bool prepared = false;
        QStaticText text;
        double left = 0;  // for one line wider than the rectangle
    };
    QCache<Key, Layout> layouts_;
    // The font's key, asked of it only when the font changes.
    QFont lastFont_;
    QString lastFontKey_;
};

size_t qHash(const TextCache::Key& key, size_t seed = 0);

}  // namespace brackwyn
