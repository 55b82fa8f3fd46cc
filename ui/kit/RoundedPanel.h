#pragma once

// A rounded rectangle with a fill and an optional 1-px border inside it:
// the assistant panel's cards, boxes and fields, the Trash sheet's list,
// the Applications screen's content panel and filter field.

#include "ui/kit/Text.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QRectF>
#include <QRegion>
#include <QWidget>

#include <optional>

class QPainter;

namespace brackwyn {

enum class BoxCaching { keep, skip };

// `rect` filled as a rounded rectangle of `radius`, with a 1-px border of
// `stroke` inside its edge; a clear colour draws nothing. Antialiased
// rounded shapes cost more than the rest of a row to rasterise, and rows
// repaint often, so each look (size, radius, colours, pixel ratio) is drawn
// once and kept in the process's pixmap cache. `skip` draws directly: for
// looks that last one frame, such as the steps of an easing. A painter that
// scales or rotates always draws directly.
void paintRoundedBox(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& stroke,
                     BoxCaching caching = BoxCaching::keep);

class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    RoundedPanel(QColor fill, std::optional<QColor> border, double radius, QWidget* parent = nullptr);
    void setBorder(std::optional<QColor> border);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    // The inside that is the fill alone, for the size it was worked out at.
    QSize interiorSize_;
    QRegion interior_;
    std::optional<QColor> border_;
    double radius_;
};

// The look of a rounded box: a fill, a 1-px border inside its edge and the
// corner radius; clear colours draw nothing.
struct BoxLook {
    QColor fill = Qt::transparent;
    QColor border = Qt::transparent;
    double radius = 0;
    void paint(QPainter& painter, const QRectF& rect) const { paintRoundedBox(painter, rect, radius, fill, border); }
};

// A push button drawn as a rounded box around the widgets its layout holds.
// A style sheet would draw the same box, but it routes the painting of the
// button and of every child through the style sheet engine, which costs
// more than the rest of a busy pane together.
class RoundedButton : public QPushButton {
    Q_OBJECT
public:
    explicit RoundedButton(QWidget* parent = nullptr);
    void setBox(BoxLook box);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BoxLook box_;
};

// A plain-text label (or picture) on a rounded box: key caps, badges and
// icon tiles, for the same reason.
class RoundedLabel : public StaticTextLabel {
    Q_OBJECT
public:
    explicit RoundedLabel(QWidget* parent = nullptr);
    void setBox(BoxLook box);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BoxLook box_;
};

}  // namespace brackwyn
