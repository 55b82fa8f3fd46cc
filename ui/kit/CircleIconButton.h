#pragma once

// A round icon button: an icon-only label centred in a circle of a given
// diameter, with hover, press and disabled looks (the Collector's header
// uses it). The circle is also the button's hit area.

#include <QAbstractButton>
#include <QColor>

#include <string>

class QVariantAnimation;

namespace brackwyn {

struct CircleIconButtonStyle {
    double diameter = 28;
    QColor tint;

    // How a button in this style looks in a state.
    struct Look {
        double fillOpacity = 0.05;    // white
        double borderOpacity = 0.16;  // white, 1 point inside the circle
        double scale = 1;
        double opacity = 1;
        bool primaryForeground = false;  // else the tint

        friend bool operator==(const Look&, const Look&) = default;
    };
    static Look look(bool pressed, bool hovered, bool enabled);
};

class CircleIconButton : public QAbstractButton {
    Q_OBJECT
public:
    CircleIconButton(CircleIconButtonStyle style, std::string symbol, QWidget* parent = nullptr);

    const CircleIconButtonStyle& style() const { return style_; }
    void setSymbol(std::string symbol);
    const std::string& symbol() const { return symbol_; }
    bool isHovered() const { return hovered_; }
    CircleIconButtonStyle::Look lookNow() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    CircleIconButtonStyle style_;
    std::string symbol_;
    bool hovered_ = false;
    // The eased parts of the look: hover over 0.12 s, press over 0.08 s.
    double hoverAmount_ = 0;
    double pressAmount_ = 0;
    QVariantAnimation* hoverAnimation_;
    QVariantAnimation* pressAnimation_;
};

}  // namespace brackwyn
