#include "ui/search/FinderOverlay.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/Motion.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace brackwyn {

FinderBackdrop::FinderBackdrop(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("finder.backdrop"));
    setAccessibleName(QStringLiteral("Close search"));
    setAccessibleDescription(QStringLiteral("Dismisses the search overlay"));
    Accessibility::setValue(this, QAccessible::Button, QString());
}

void FinderBackdrop::setOpacity(double opacity)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

void FinderBackdrop::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, static_cast<float>(0.35 * opacity_)));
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
    connect(backdrop_, &FinderBackdrop::pressed, this, [this] {
        if (actions_.close) actions_.close();
    });
    hide();
    if (window) {
        setGeometry(window->rect());
        window->installEventFilter(this);
    }
}

QRect FinderOverlay::panelRect(QSize size)
{
    const int width = std::max(0, std::min(maximumPanelWidth, size.width() - 2 * sideMargin));
    return {(size.width() - width) / 2, topMargin, width, panelHeight};
}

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
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        if (!presented_) hide();
    });
    Motion::run(animation_, progress_, 0.0);
    // Reduce Motion jumps to the end without a finished signal.
    if (Motion::reduceMotion() || animation_->state() != QAbstractAnimation::Running) hide();
}

void FinderOverlay::applyProgress(double progress)
{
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
}

void FinderOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
    applyProgress(progress_);
}

bool FinderOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

}  // namespace brackwyn
