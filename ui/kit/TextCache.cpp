#include "ui/kit/TextCache.h"

#include <QPainter>
#include <QTextOption>

namespace brackwyn {

TextCache::TextCache(int capacity) : layouts_(capacity) {}

size_t qHash(const TextCache::Key& key, size_t seed)
{
    return qHashMulti(seed, key.font, key.text, key.width, key.height, key.flags, key.elide);
}

void TextCache::draw(QPainter& painter, const QRectF& rect, int flags, const QString& full, Qt::TextElideMode elide)
{
    const QFont& font = painter.font();
    if (lastFontKey_.isEmpty() || font != lastFont_) {
        lastFont_ = font;
        lastFontKey_ = font.key();
    }
    const Key key{lastFontKey_, full, rect.width(), rect.height(), flags, static_cast<int>(elide)};
    Layout* layout = layouts_.object(key);
    if (!layout) {
        // Seen for the first time (a list scrolled to new rows shows texts
        // once each): drawn plainly, and where drawText put it noted.
        layout = new Layout;
        layout->shown =
            elide == Qt::ElideNone ? full : painter.fontMetrics().elidedText(full, elide, static_cast<int>(rect.width()));
        QRectF bounds;
        painter.drawText(rect, flags, layout->shown, &bounds);
        layout->bounds = bounds.translated(-rect.topLeft());
        layouts_.insert(key, layout);
        return;
    }
    if (!layout->prepared) {
        // Seen again: laid out once for all later repaints. Lines laid out
        // in the width are aligned in it as drawText does; one line wider
        // than the width goes where drawText put it.
        QString shown = layout->shown;
        // drawText breaks lines at "\n" as at a line separator.
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
        layout->text.setText(shown);
        layout->text.setTextFormat(Qt::PlainText);
        const bool oneLine = !(flags & Qt::TextWordWrap) && !layout->shown.contains(QLatin1Char('\n'));
        if (oneLine && layout->bounds.width() > rect.width()) {
            layout->left = layout->bounds.left();
        } else {
            layout->text.setTextWidth(rect.width());
            QTextOption option(Qt::Alignment(flags) & Qt::AlignHorizontal_Mask);
            option.setWrapMode((flags & Qt::TextWordWrap) ? QTextOption::WordWrap : QTextOption::ManualWrap);
            layout->text.setTextOption(option);
        }
        layout->text.prepare(QTransform(), font);
        layout->prepared = true;
    }
    // Like drawText: cut to the rectangle only what reaches out of it.
    const bool overflows = !QRectF(QPointF(0, 0), rect.size()).contains(layout->bounds);
    if (overflows) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    painter.drawStaticText(QPointF(rect.left() + layout->left, rect.top() + layout->bounds.top()), layout->text);
    if (overflows) painter.restore();
}

}  // namespace brackwyn
