#pragma once

// A rounded rectangle with a fill and an optional 1-px border inside it:
// the assistant panel's cards, boxes and fields, the Trash sheet's list,
// the Applications screen's content panel and filter field.

#include <QColor>
#include <QPixmap>
#include <QRegion>
#include <QWidget>

#include <optional>

namespace brackwyn {

class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    RoundedPanel(QColor fill, std::optional<QColor> border, double radius, QWidget* parent = nullptr);
    void setBorder(std::optional<QColor> border);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    // The shape drawn once per size and copied for each repaint: a large
    // antialiased fill is slow, and a list scrolling inside the panel has
    // it repainted behind every step.
    QPixmap drawn_;
    QRegion interior_;
    std::optional<QColor> border_;
    double radius_;
};

}  // namespace brackwyn
