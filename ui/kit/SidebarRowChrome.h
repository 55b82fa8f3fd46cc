#pragma once

// The one look of the sidebar's rows: a gradient icon tile with a white
// symbol, and a rounded background whose fill and border say whether the
// row is the selected one, pressed, hovered (or hovered elsewhere through a
// linked view) or at rest. Every sidebar row, the highlight rows and the
// search overlay's suggestion cards draw with these.

#include <QAbstractButton>
#include <QColor>
#include <QRectF>

#include <string>

class QHBoxLayout;
class QPainter;
class QVariantAnimation;

namespace brackwyn {

// The 26-point tile: the symbol 13 points, semibold white, on a rounded
// rectangle (radius 7) filled top to bottom from the colour at 0.95 to 0.75.
namespace SidebarIconTile {
inline constexpr double side = 26;
void paint(QPainter& painter, const QPointF& topLeft, const std::string& systemImage, const QColor& color,
           qreal devicePixelRatio);
}  // namespace SidebarIconTile

// A tile as a widget of its own, for rows laid out with widgets. It is
// decoration: it takes no focus and names nothing to assistive technology.
class SidebarIconTileView : public QWidget {
    Q_OBJECT
public:
    SidebarIconTileView(std::string systemImage, QColor color, QWidget* parent = nullptr);
    void setSymbol(std::string systemImage, QColor color);
    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string systemImage_;
    QColor color_;
};

// The background of a row in one state.
struct SidebarRowChrome {
    bool isActive = false;
    bool isPressed = false;
    bool isLinkedHover = false;
    double minHeight = 0;
    bool isEnabled = true;
    bool isHovered = false;

    static constexpr double cornerRadius = 9;
    static constexpr double horizontalInset = 10;

    QColor fillColor() const;
    QColor strokeColor() const;
    double opacity() const { return isEnabled ? 1.0 : 0.5; }
    // Fill and a 1-point border inside `rect`. `hoverAmount` (0…1) carries
    // the look from rest to hovered while the hover eases in or out.
    void paint(QPainter& painter, const QRectF& rect, double hoverAmount) const;
};

// A button drawn in the sidebar row style around the widgets of its
// `contentLayout()` (inset 10 points left and right, at least `minHeight`
// tall, leading-aligned). A click anywhere on the row presses it: the
// content's labels pass mouse presses on to the button.
class SidebarRowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SidebarRowButton(double minHeight, QWidget* parent = nullptr);

    QHBoxLayout* contentLayout() const { return content_; }
    void setActive(bool active);
    bool isActive() const { return active_; }
    void setLinkedHover(bool linkedHover);
    bool isLinkedHover() const { return linkedHover_; }
    bool isHovered() const { return hovered_; }
    double minHeight() const { return minHeight_; }
    void setMinHeight(double minHeight);
    // The row's height at `width` were its least height `minHeight`.
    int heightAt(int width, double minHeight) const;
    // The chrome as it is drawn now.
    SidebarRowChrome chrome() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A title that wraps makes the row taller, never lower than the chrome.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

signals:
    void hoverChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateEnabledLook();

    double minHeight_;
    QHBoxLayout* content_;
    bool active_ = false;
    bool linkedHover_ = false;
    bool hovered_ = false;
    double hoverAmount_ = 0;
    QVariantAnimation* hoverAnimation_;
};

}  // namespace brackwyn
