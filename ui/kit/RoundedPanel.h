#pragma once

// A rounded rectangle with a fill and an optional 1-px border inside it:
// the assistant panel's cards, boxes and fields, the Trash sheet's list,
// the Applications screen's content panel and filter field.

#include <QColor>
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
    // The inside that is the fill alone, for the size it was worked out at.
    QSize interiorSize_;
    QRegion interior_;
    std::optional<QColor> border_;
    double radius_;
};

}  // namespace brackwyn
