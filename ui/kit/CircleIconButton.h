#pragma once

// A round icon button: an icon-only label centred in a circle of a given
// diameter, with hover, press and disabled looks (the Collector's header
// uses it). The circle is also the button's hit area.

#include <QAbstractButton>
#include <QColor>
#include <QString>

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

// A part of a pane folded away where the window is low: none, the pane
// has the room for it; folded; opened again by the person.
enum class Fold { none, folded, opened };

// The small round chevron that opens a folded part and folds it again:
// hidden while nothing is folded, "Show <what>" while folded, "Hide
// <what>" while opened.
class FoldButton : public CircleIconButton {
    Q_OBJECT
public:
    FoldButton(QString what, QColor tint, QWidget* parent = nullptr);
    void setFold(Fold fold);
    Fold fold() const { return fold_; }

private:
    QString what_;
    Fold fold_ = Fold::none;
};

}  // namespace brackwyn
