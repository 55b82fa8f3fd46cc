#include "support/TextLineAudit.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QWidget>

#include <climits>
#include <cmath>

namespace brackwyn::testing {

namespace {

// Rounding of the painter's coordinates, not a cut.
constexpr double tolerance = 0.25;

QString nameOfPainter(const QWidget* widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) return text + QLatin1Char(' ') + widget->objectName();
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (!up->objectName().isEmpty()) return text + QStringLiteral(" in ") + up->objectName();
    return text;
}

bool isAreaViewport(const QWidget* widget)
{
    const auto* area = widget->parentWidget() ? qobject_cast<const QAbstractScrollArea*>(widget->parentWidget()) : nullptr;
    return area && area->viewport() == widget;
}

// Draws nothing; notes each line of text against the box it is drawn in.
class LineEngine final : public QPaintEngine {
public:
    LineEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    std::vector<std::string> problems;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}

    void drawTextItem(const QPointF& baseline, const QTextItem& item) override
    {
        const QString text = item.text();
        if (text.trimmed().isEmpty()) return;
        QPainter* p = painter();
        const QFontMetrics metrics(p->font());
        const QTransform device = p->deviceTransform();
        // The line from the top of its letters to the bottom of its
        // descenders, where the screen shows it.
        const QRectF line = device.mapRect(QRectF(baseline.x(), baseline.y() - metrics.ascent(),
                                                  std::max(1.0, item.width()), metrics.height()));
        const QWidget* widget = nullptr;
        if (QPaintDevice* target = p->device(); target && target->devType() == QInternal::Widget)
            widget = static_cast<const QWidget*>(target);
        const QString who = widget ? nameOfPainter(widget) : QStringLiteral("a painter");
        const auto note = [&](const QString& box, double top, double bottom, const QString& what) {
            problems.push_back((who + QStringLiteral(": \u201C") + text + QStringLiteral("\u201D is drawn in ") + box +
                                QStringLiteral(" %1 px tall from %2 to %3 that %4 (its line is from %5 to %6, its "
                                               "font's line spacing %7 px)")
                                    .arg(bottom - top, 0, 'f', 1)
                                    .arg(top, 0, 'f', 1)
                                    .arg(bottom, 0, 'f', 1)
                                    .arg(what)
                                    .arg(line.top(), 0, 'f', 1)
                                    .arg(line.bottom(), 0, 'f', 1)
                                    .arg(metrics.lineSpacing()))
                                   .toStdString());
        };
        // The band the line shows in: the box the painting code drew it
        // into (the painter's clip), within the widget's own bounds (not a
        // scroll area's viewport's: it cuts rows scrolled half out of it).
        double top = -1e9, bottom = 1e9;
        if (p->hasClipping()) {
            const QRectF clip = device.mapRect(p->clipBoundingRect());
            // Out of view altogether: nothing of it is cut.
            if (clip.bottom() <= line.top() || clip.top() >= line.bottom()) return;
            // A box holds a whole line: from the top of its letters, one line
            // spacing down.
            if (clip.top() > line.top() + tolerance ||
                clip.bottom() < line.top() + metrics.lineSpacing() - tolerance) {
                note(QStringLiteral("a box"), clip.top(), clip.bottom(), QStringLiteral("holds less than its line"));
                return;
            }
            top = clip.top();
            bottom = clip.bottom();
        }
        if (widget && !isAreaViewport(widget)) {
            // The widget's rectangle where the screen shows it: the device
            // transform without what the painting code added to it.
            const QRectF bounds = (p->worldTransform().inverted() * device).mapRect(QRectF(widget->rect()));
            top = std::max(top, bounds.top());
            bottom = std::min(bottom, bounds.bottom());
        }
        if (bottom <= line.top() || top >= line.bottom() || (top <= line.top() - 4 && bottom >= line.bottom() + 4))
            return;
        // What the screen shows of the letters: the line drawn as the
        // screen draws it, once whole and once cut to the band.
        const QRect area = line.toAlignedRect().adjusted(-4, -metrics.height(), 4, metrics.height());
        const auto inked = [&](bool cut) {
            QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter ink(&image);
            ink.setRenderHints(p->renderHints());
            if (cut) ink.setClipRect(QRectF(0, top - area.top(), area.width(), bottom - top));
            ink.setTransform(device * QTransform::fromTranslate(-area.left(), -area.top()));
            ink.setFont(p->font());
            ink.setPen(Qt::black);
            ink.drawText(baseline, text);
            ink.end();
            return image;
        };
        const QImage whole = inked(false);
        const QImage shown = inked(true);
        int lost = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                if (qAlpha(whole.pixel(x, y)) - qAlpha(shown.pixel(x, y)) > 48) ++lost;
        if (lost > 0)
            note(p->hasClipping() ? QStringLiteral("a box") : QStringLiteral("a widget"), top, bottom,
                 QStringLiteral("cuts %1 pixels of its letters off").arg(lost));
    }
};

class LineDevice final : public QPaintDevice {
public:
    explicit LineDevice(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable LineEngine engine;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size_;
};

}  // namespace

std::vector<std::string> cutTextLines(QWidget& root)
{
    LineDevice device(root.size());
    root.render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return device.engine.problems;
}

}  // namespace brackwyn::testing
