/*
 * Dims a window and shows a centred panel over it, both driven by one number, progress_. present()
 * and dismiss() start a spring from wherever progress_ stands; its values go through
 * applyProgress(), which fades backdrop and panel, scales the panel and tells the backdrop where
 * it now is. The backdrop draws the shadow around that rectangle from an image kept until the full
 * panel size changes. Window resizes arrive through the event filter and lay everything out again
 * at the same progress. A press on the backdrop just calls the close action; hiding is left to
 * dismiss().
 */
#include "ui/search/FinderOverlay.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/Motion.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <vector>

namespace brackwyn {

FinderBackdrop::FinderBackdrop(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("finder.backdrop"));
    setAccessibleName(QStringLiteral("Close search"));
    setAccessibleDescription(QStringLiteral("Dismisses the search overlay"));
    Accessibility::setValue(this, QAccessible::Button, QString());
}

// Clamped before it is compared, so a spring passing through 1.01 and 1.02 counts as 1 both times
// and asks for no second repaint.
void FinderBackdrop::setOpacity(double opacity)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

namespace {

constexpr int shadowBlur = 40;
constexpr int shadowOffset = 20;
constexpr double shadowOpacity = 0.5;
constexpr double panelCornerRadius = 16;
// Room around the panel for the blur to fade out in.
constexpr int shadowMargin = shadowBlur + shadowBlur / 2;

// One pass of a running-sum box blur over the alpha of a premultiplied
// black image, along rows (`horizontal`) or columns.
void boxBlurAlpha(QImage& image, int radius, bool horizontal)
{
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    // The line is copied first: pixels are overwritten in place, and the running sum still needs a
    // pixel's old value when it leaves the window.
    std::vector<int> alpha(static_cast<std::size_t>(length));
    for (int line = 0; line < lines; ++line) {
        const auto at = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(line))[i]
                              : reinterpret_cast<QRgb*>(image.scanLine(i))[line];
        };
        for (int i = 0; i < length; ++i) alpha[static_cast<std::size_t>(i)] = qAlpha(at(i));
        int sum = 0;
        // Radius 6 gives a window of 13 pixels, so a lone alpha of 130 becomes 10 in 13 pixels.
        // Places beyond the line's ends count as 0.
        const int span = 2 * radius + 1;
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? alpha[static_cast<std::size_t>(i)] : 0;
        for (int i = 0; i < length; ++i) {
            at(i) = qRgba(0, 0, 0, sum / span);
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            if (leaving >= 0) sum -= alpha[static_cast<std::size_t>(leaving)];
            if (entering < length) sum += alpha[static_cast<std::size_t>(entering)];
        }
    }
}

// The panel's rounded shape in black, blurred by three box passes each way
// (close to a Gaussian of the blur's radius).
QImage blurredShadow(QSize panel)
{
    QImage image(panel + QSize(2 * shadowMargin, 2 * shadowMargin), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter's scope closes before the blur, which writes the image's pixels directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, static_cast<float>(shadowOpacity)));
        painter.drawRoundedRect(QRectF(QPointF(shadowMargin, shadowMargin), QSizeF(panel)), panelCornerRadius,
                                panelCornerRadius);
    }
    // Integer division makes this 6; three passes spread the shape by 18 px a side, inside the 60
    // px margin.
    const int radius = shadowBlur / 6;
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurAlpha(image, radius, true);
        boxBlurAlpha(image, radius, false);
    }
    return image;
}

}  // namespace

void FinderBackdrop::setPanelRect(const QRect& rect)
{
    if (rect == panelRect_) return;
    const QRect old = panelRect_;
    panelRect_ = rect;
    // The old place is repainted too, or its shadow would stay behind. The region reaches 80 px
    // below the panel, 60 for the margin and 20 for the offset.
    const QMargins around(shadowMargin, shadowMargin, shadowMargin, shadowMargin + shadowOffset);
    update(QRegion(old.marginsAdded(around)) + QRegion(rect.marginsAdded(around)));
}

void FinderBackdrop::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor::fromRgbF(0, 0, 0, static_cast<float>(0.35 * opacity_)));
    if (panelRect_.isEmpty() || opacity_ <= 0) return;
    // Blurred at the panel's full size; while it grows in, the same image
    // is drawn scaled.
    const QSize full = FinderOverlay::panelRect(size()).size();
    if (full.isEmpty()) return;
    // Keyed by the full size, not the animated one: otherwise the entrance would blur a new image
    // at nearly every frame.
    if (shadow_.isNull() || shadowFor_ != full) {
        shadowFor_ = full;
        shadow_ = blurredShadow(full);
    }
    const double scaleX = double(panelRect_.width()) / shadowFor_.width();
    const double scaleY = double(panelRect_.height()) / shadowFor_.height();
    // The margin shrinks with the panel while the offset does not: at scale 0.96 the image starts
    // 57.6 px left of the panel.
    const QRectF target(panelRect_.left() - shadowMargin * scaleX, panelRect_.top() + shadowOffset - shadowMargin * scaleY,
                        shadow_.width() * scaleX, shadow_.height() * scaleY);
    // Beneath the panel the shadow is hidden anyway: left out, so that the
    // panel's own repaints do not redraw it.
    painter.setClipRegion(QRegion(target.toAlignedRect()) - QRegion(panelRect_));
    painter.setOpacity(opacity_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scaleX != 1 || scaleY != 1);
    painter.drawImage(target, shadow_);
}

void FinderBackdrop::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    emit pressed();
}

FinderOverlay::FinderOverlay(FinderSearchViewModel& model, FinderActions actions, QWidget* window)
    : QWidget(window), model_(model), actions_(std::move(actions)), backdrop_(new FinderBackdrop(this))
{
    setObjectName(QStringLiteral("finder.overlay"));
    setAccessibleName(QStringLiteral("Search"));
    Accessibility::setValue(this, QAccessible::Dialog, QString());
    // actions_ is read at the press, so a close action given later through setActions() is the one
    // called.
    connect(backdrop_, &FinderBackdrop::pressed, this, [this] {
        if (actions_.close) actions_.close();
    });
    // Hidden explicitly, since Qt would otherwise show this child along with its window.
    hide();
    if (window) {
        setGeometry(window->rect());
        window->installEventFilter(this);
    }
}

QRect FinderOverlay::panelRect(QSize size)
{
    const int width = std::max(0, std::min(maximumPanelWidth, size.width() - 2 * sideMargin));
    // A window shorter than the panel (a laptop's) gets a shorter panel,
    // with the same margin below as above: its footer stays in the window.
    const int height = std::max(0, std::min(panelHeight, size.height() - 2 * topMargin));
    return {(size.width() - width) / 2, topMargin, width, height};
}

// Deleting the old panel takes its opacity effect with it, so panelOpacity_ is cleared before
// anything can use it. setParent() hides a widget, hence the show().
void FinderOverlay::setPanel(QWidget* panel)
{
    if (panel_ == panel) return;
    delete panel_;
    panel_ = panel;
    panelOpacity_ = nullptr;
    if (!panel_) return;
    panel_->setParent(this);
    panelOpacity_ = new QGraphicsOpacityEffect(panel_);
    panel_->setGraphicsEffect(panelOpacity_);
    panel_->raise();
    panel_->show();
    applyProgress(progress_);
}

void FinderOverlay::present()
{
    presented_ = true;
    if (parentWidget()) setGeometry(parentWidget()->rect());
    raise();
    show();
    if (animation_) animation_->stop();
    delete animation_;
    animation_ = Motion::spring(0.3, 0.8, this);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { applyProgress(v.toDouble()); });
    // Starts from the current progress, so a call halfway through the exit turns back without a
    // jump.
    Motion::run(animation_, progress_, 1.0);
}

void FinderOverlay::dismiss()
{
    if (!presented_) return;
    presented_ = false;
    if (animation_) animation_->stop();
    delete animation_;
    animation_ = Motion::spring(0.2, 0.85, this);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { applyProgress(v.toDouble()); });
    // Checks presented_ again, so an exit overtaken by present() does not hide the overlay.
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        if (!presented_) hide();
    });
    Motion::run(animation_, progress_, 0.0);
    // Reduce Motion jumps to the end without a finished signal.
    if (Motion::reduceMotion() || animation_->state() != QAbstractAnimation::Running) hide();
}

void FinderOverlay::applyProgress(double progress)
{
    // Kept unclamped: a spring value of 1.02 gives scale 1.0008, a slight overshoot, while the
    // opacity stays at 1. The panel_ check must precede any use of panelOpacity_, which dangles
    // once the panel has been deleted elsewhere.
    progress_ = progress;
    const double opacity = std::clamp(progress, 0.0, 1.0);
    backdrop_->setOpacity(opacity);
    if (!panel_) return;
    if (panelOpacity_) panelOpacity_->setOpacity(opacity);
    const QRect full = panelRect(size());
    // The panel grows from its top centre; only fades under Reduce Motion.
    const double scale = Motion::reduceMotion() ? 1.0 : startScale + (1 - startScale) * progress;
    const double width = full.width() * scale;
    const double height = full.height() * scale;
    const QRectF scaled(full.center().x() + 0.5 - width / 2, full.top(), width, height);
    panel_->setGeometry(scaled.toRect());
    // Passes on the geometry the panel really took, after rounding and any size limits of its own.
    backdrop_->setPanelRect(panel_->geometry());
}

void FinderOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
    applyProgress(progress_);
}

bool FinderOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // Qt does not resize a child outside a layout, so the overlay follows its window here. The
    // event itself goes on to the window.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

}  // namespace brackwyn

#include "moc_FinderOverlay.cpp"
