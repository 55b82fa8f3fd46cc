#include "ui/kit/TextCache.h"

#include <QPainter>
#include <QTextOption>

namespace brackwyn {

TextCache::TextCache(int capacity) : layouts_(capacity) {}

void TextCache::draw(QPainter& painter, const QRectF& rect, int flags, const QString& text)
{
    const QFont& font = painter.font();
    QString key = font.key();
    key += QLatin1Char('\x1f') + QString::number(rect.width(), 'g', 10) + QLatin1Char('\x1f') +
           QString::number(flags) + QLatin1Char('\x1f') + text;
    QStaticText* layout = layouts_.object(key);
    if (!layout) {
        // drawText breaks lines at "\n" as at a line separator.
        QString shown = text;
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
        layout = new QStaticText(shown);
        layout->setTextFormat(Qt::PlainText);
        layout->setTextWidth(rect.width());
        QTextOption option(Qt::Alignment(flags) & Qt::AlignHorizontal_Mask);
        option.setWrapMode((flags & Qt::TextWordWrap) ? QTextOption::WordWrap : QTextOption::ManualWrap);
        layout->setTextOption(option);
        layout->prepare(QTransform(), font);
        layouts_.insert(key, layout);
    }
    const QSizeF size = layout->size();
    double top = rect.top();
    if (flags & Qt::AlignVCenter)
        top += (rect.height() - size.height()) / 2;
    else if (flags & Qt::AlignBottom)
        top += rect.height() - size.height();
    // Like drawText: cut to the rectangle only what overflows it.
    const bool overflows = size.width() > rect.width() || size.height() > rect.height();
    if (overflows) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    painter.drawStaticText(QPointF(rect.left(), top), *layout);
    if (overflows) painter.restore();
}

}  // namespace brackwyn
