#include "ui/kit/TextCache.h"

#include <QPainter>
#include <QTextOption>

namespace brackwyn {

TextCache::TextCache(int capacity) : layouts_(capacity) {}

void TextCache::draw(QPainter& painter, const QRectF& rect, int flags, const QString& text)
{
    const QFont& font = painter.font();
    QString key = font.key();
    key += QLatin1Char('\x1f') + QString::number(rect.width(), 'g', 10) + QLatin1Char('x') +
           QString::number(rect.height(), 'g', 10) + QLatin1Char('\x1f') + QString::number(flags) +
           QLatin1Char('\x1f') + text;
    Layout* layout = layouts_.object(key);
    if (!layout) {
        layout = new Layout;
        // drawText breaks lines at "\n" as at a line separator.
        QString shown = text;
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
        layout->text.setText(shown);
        layout->text.setTextFormat(Qt::PlainText);
        // The place is drawText's own, asked once: lines laid out in the
        // width are aligned in it as drawText does; one line wider than
        // the width goes where drawText says.
        const QRectF local(QPointF(0, 0), rect.size());
        const QRectF bounds = painter.boundingRect(local, flags, text);
        const bool oneLine = !(flags & Qt::TextWordWrap) && !text.contains(QLatin1Char('\n'));
        if (oneLine && bounds.width() > rect.width()) {
            layout->left = bounds.left();
        } else {
            layout->text.setTextWidth(rect.width());
            QTextOption option(Qt::Alignment(flags) & Qt::AlignHorizontal_Mask);
            option.setWrapMode((flags & Qt::TextWordWrap) ? QTextOption::WordWrap : QTextOption::ManualWrap);
            layout->text.setTextOption(option);
        }
        layout->text.prepare(QTransform(), font);
        layout->top = bounds.top();
        layout->overflows = !local.contains(bounds);
        layouts_.insert(key, layout);
    }
    // Like drawText: cut to the rectangle only what reaches out of it.
    if (layout->overflows) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    painter.drawStaticText(QPointF(rect.left() + layout->left, rect.top() + layout->top), layout->text);
    if (layout->overflows) painter.restore();
}

}  // namespace brackwyn
