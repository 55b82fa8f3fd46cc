#include "ui/kit/SidebarRowChrome.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/FocusRing.h"

#include "ui/kit/Motion.h"
#include "ui/kit/RoundedPanel.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

namespace brackwyn {

namespace {

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity)); }

QColor mix(const QColor& from, const QColor& to, double t) { return ThemeColors::blend(from, to, t); }

}  // namespace

// --- SidebarIconTile ----------------------------------------------------------

namespace {

void drawIconTile(QPainter& painter, const QRectF& tile, const std::string& systemImage, const QColor& color,
                  qreal devicePixelRatio)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(tile.topLeft(), tile.bottomLeft());
    gradient.setColorAt(0, ThemeColors::withOpacity(color, 0.95));
    gradient.setColorAt(1, ThemeColors::withOpacity(color, 0.75));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(tile, 7, 7);
    // A 13-point symbol drawn by the kit fills its square; semibold
    // weight is the symbol's own.
    constexpr int symbolSide = 15;
    const QPixmap symbol = Symbols::pixmap(systemImage, symbolSide, Qt::white, devicePixelRatio);
    painter.drawPixmap(QPointF(tile.center().x() - symbolSide / 2.0, tile.center().y() - symbolSide / 2.0), symbol);
    painter.restore();
}

}  // namespace

void SidebarIconTile::paint(QPainter& painter, const QPointF& topLeft, const std::string& systemImage,
                            const QColor& color, qreal devicePixelRatio)
{
    // Every row repaints its tile with the row; the gradient, the rounded
    // shape and the symbol are drawn once per look and pixel ratio.
    if (painter.transform().type() > QTransform::TxTranslate) {
        drawIconTile(painter, QRectF(topLeft, QSizeF(side, side)), systemImage, color, devicePixelRatio);
        return;
    }
    const QString key = QStringLiteral("bkwn.tile:%1:%2:%3")
                            .arg(QString::fromStdString(systemImage))
                            .arg(color.rgba(), 0, 16)
                            .arg(devicePixelRatio);
    QPixmap tile;
    if (!QPixmapCache::find(key, &tile)) {
        const int pixels = static_cast<int>(std::ceil(side * devicePixelRatio));
        tile = QPixmap(pixels, pixels);
        tile.setDevicePixelRatio(devicePixelRatio);
        tile.fill(Qt::transparent);
        QPainter tilePainter(&tile);
        drawIconTile(tilePainter, QRectF(0, 0, side, side), systemImage, color, devicePixelRatio);
        tilePainter.end();
        QPixmapCache::insert(key, tile);
    }
    painter.drawPixmap(topLeft, tile);
}

SidebarIconTileView::SidebarIconTileView(std::string systemImage, QColor color, QWidget* parent)
    : QWidget(parent), systemImage_(std::move(systemImage)), color_(color)
{
    setFixedSize(26, 26);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SidebarIconTileView::setSymbol(std::string systemImage, QColor color)
{
    systemImage_ = std::move(systemImage);
    color_ = color;
    update();
}

void SidebarIconTileView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    SidebarIconTile::paint(painter, QPointF(0, 0), systemImage_, color_, devicePixelRatioF());
}

// --- SidebarRowChrome ---------------------------------------------------------

QColor SidebarRowChrome::fillColor() const
{
    if (isActive) return ThemeColors::withOpacity(ThemeColors::accent(), isPressed ? 0.28 : 0.2);
    if (isPressed) return white(0.1);
    if (isHovered || isLinkedHover) return white(0.07);
    return white(0.035);
}

QColor SidebarRowChrome::strokeColor() const
{
    if (isActive) return ThemeColors::withOpacity(ThemeColors::accent(), 0.65);
    if (isHovered || isLinkedHover) return white(0.18);
    return white(0.1);
}

void SidebarRowChrome::paint(QPainter& painter, const QRectF& rect, double hoverAmount) const
{
    // The hover eases between the resting and the hovered look of the same
    // state; pressed, active and linked looks apply at once.
    SidebarRowChrome rest = *this;
    rest.isHovered = false;
    SidebarRowChrome hovered = *this;
    hovered.isHovered = true;
    const double t = std::clamp(hoverAmount, 0.0, 1.0);
    // A clear fill or stroke (a resting row) draws nothing, so it is not
    // rasterised at all; the steps of a hover's easing last one frame each
    // and are not worth keeping.
    const QColor fill = mix(rest.fillColor(), hovered.fillColor(), t);
    const QColor stroke = mix(rest.strokeColor(), hovered.strokeColor(), t);
    paintRoundedBox(painter, rect, cornerRadius, fill, stroke,
                    t == 0 || t == 1 ? BoxCaching::keep : BoxCaching::skip);
}

// --- SidebarRowButton ---------------------------------------------------------

SidebarRowButton::SidebarRowButton(double minHeight, QWidget* parent)
    : QAbstractButton(parent),
      minHeight_(minHeight),
      content_(new QHBoxLayout(this)),
      hoverAnimation_(Motion::ease(0.12, QEasingCurve::OutCubic, this))
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    // A list of rows is one stop for Tab; the arrows move along it.
    FocusGroup::join(this, QStringLiteral("sidebar.rows"));
    // A row of a list to assistive technology, not the check box Qt hears
    // in a checkable button.
    Accessibility::setButtonRole(this, QAccessible::ListItem);
    // At least the chrome's height, more when a title wraps: the height
    // comes from the width (heightForWidth), and a fixed policy would cap
    // it at the one-line height, cutting the wrapped title's lines.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // A wrapping title gives the row a height for its width, which a layout
    // takes from the content alone: only the widget's own minimum keeps the
    // row from being laid out lower than the chrome.
    setMinimumHeight(static_cast<int>(std::ceil(minHeight_)));
    const int inset = static_cast<int>(SidebarRowChrome::horizontalInset);
    content_->setContentsMargins(inset, 0, inset, 0);
    content_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        hoverAmount_ = v.toDouble();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

void SidebarRowButton::setActive(bool active)
{
    if (active_ == active) return;
    active_ = active;
    update();
}

void SidebarRowButton::setLinkedHover(bool linkedHover)
{
    if (linkedHover_ == linkedHover) return;
    linkedHover_ = linkedHover;
    update();
}

SidebarRowChrome SidebarRowButton::chrome() const
{
    return {active_, isDown(), linkedHover_, minHeight_, isEnabled(), hovered_};
}

void SidebarRowButton::setMinHeight(double minHeight)
{
    if (minHeight == minHeight_) return;
    minHeight_ = minHeight;
    setMinimumHeight(static_cast<int>(std::ceil(minHeight_)));
    updateGeometry();
    update();
}

QSize SidebarRowButton::sizeHint() const
{
    const QSize content = content_->sizeHint();
    return {content.width(), std::max(content.height(), static_cast<int>(std::ceil(minHeight_)))};
}

bool SidebarRowButton::hasHeightForWidth() const { return content_->hasHeightForWidth(); }

int SidebarRowButton::heightForWidth(int width) const { return heightAt(width, minHeight_); }

int SidebarRowButton::heightAt(int width, double minHeight) const
{
    const int content = hasHeightForWidth() ? content_->totalHeightForWidth(width) : content_->sizeHint().height();
    return std::max(content, static_cast<int>(std::ceil(minHeight)));
}

QSize SidebarRowButton::minimumSizeHint() const
{
    const QSize content = content_->minimumSize();
    return {content.width(), std::max(content.height(), static_cast<int>(std::ceil(minHeight_)))};
}

void SidebarRowButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    chrome().paint(painter, QRectF(rect()), hoverAmount_);
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ThemeColors::withOpacity(ThemeColors::accent(), 0.9), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), SidebarRowChrome::cornerRadius - 1,
                                SidebarRowChrome::cornerRadius - 1);
    }
}

void SidebarRowButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    Motion::run(hoverAnimation_, hoverAmount_, 1.0);
    emit hoverChanged(true);
    QAbstractButton::enterEvent(event);
}

void SidebarRowButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    Motion::run(hoverAnimation_, hoverAmount_, 0.0);
    emit hoverChanged(false);
    QAbstractButton::leaveEvent(event);
}

void SidebarRowButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) updateEnabledLook();
    QAbstractButton::changeEvent(event);
}

void SidebarRowButton::updateEnabledLook()
{
    // Half opacity over the whole row, content included.
    if (isEnabled()) {
        setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(chrome().opacity());
    setGraphicsEffect(effect);
}

}  // namespace brackwyn

#include "moc_SidebarRowChrome.cpp"
