#include "ui/collector/CollectorDropZone.h"

#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brackwyn {

namespace {

// 16 inside the panel above and below the text, and 12 below the panel.
constexpr int topMargin = 16;
constexpr int bottomMargin = 16 + 12;
constexpr int textSpacing = 2;
constexpr int mostHintLines = 3;

}  // namespace

int CollectorDropZone::hintLines(int room, int headlineHeight, int spacing, int lineSpacing)
{
    if (lineSpacing <= 0) return 0;
    const int left = room - headlineHeight - spacing;
    return std::clamp(left / lineSpacing, 0, mostHintLines);
}

CollectorDropZone::CollectorDropZone(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("collector.dropZone"));
    auto* outer = new QVBoxLayout(this);
    // 16 inside the panel, and 16 left and right and 12 below outside it.
    outer->setContentsMargins(16 + 16, topMargin, 16 + 16, bottomMargin);
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    row->addStretch(1);
    symbol_ = new QLabel(this);
    // Room for the bounce, so the text beside it never moves.
    symbol_->setFixedSize(30, 30);
    symbol_->setAlignment(Qt::AlignCenter);
    row->addWidget(symbol_);
    bounce_ = Motion::ease(0.3, QEasingCurve::Linear, this);
    connect(bounce_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        drawSymbol(1 + 0.2 * std::sin(std::numbers::pi * value.toDouble()));
    });
    auto* column = new QVBoxLayout();
    column->setSpacing(textSpacing);
    headline_ = plainLabel(QString(), textFont(TextStyle::headline, QFont::DemiBold), ThemeColors::textPrimary(), this);
    auto* detail = new LineLimitedLabel(mostHintLines, this);
    hint_ = detail;
    detail->setFont(textFont(TextStyle::callout));
    setTextColor(detail, ThemeColors::textSecondary());
    const QString hint = QStringLiteral("Drag from the map, list, Smart Highlights or Files \u2014 or right-click an "
                                        "item and choose Add to Collector.");
    detail->setFullText(hint);
    // In a drawer too low for its lines, the whole hint is in the tooltip.
    setPlainToolTip(detail, hint);
    column->addWidget(headline_);
    column->addWidget(detail);
    // The text as wide as it reads on one line, centred by the space either
    // side; in a narrower zone it takes the whole row before any line of it
    // is cut.
    row->addLayout(column);
    row->addStretch(1);
    outer->addLayout(row);
    setTargeted(false);
}

QString CollectorDropZone::headline() const { return headline_->text(); }

QString CollectorDropZone::symbol() const
{
    return isTargeted_ ? QStringLiteral("tray.and.arrow.down.fill") : QStringLiteral("tray.and.arrow.down");
}

void CollectorDropZone::setTargeted(bool targeted)
{
    const bool changed = targeted != isTargeted_;
    isTargeted_ = targeted;
    headline_->setText(targeted ? QStringLiteral("Release to add") : QStringLiteral("Drop items here"));
    drawSymbol(1);
    if (changed) {
        // The symbol bounces once: up a fifth and back.
        ++bounces_;
        Motion::run(bounce_, 0.0, 1.0);
    }
    update();
}

void CollectorDropZone::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitHint();
}

void CollectorDropZone::fitHint()
{
    // The zone is placed by hand over the grid, not by a layout that would
    // respect its least height: it fits its text to the height it was given.
    const int lines = hintLines(height() - topMargin - bottomMargin, headline_->sizeHint().height(), textSpacing,
                                QFontMetrics(hint_->font()).lineSpacing());
    if (lines > 0) hint_->setMaxLines(lines);
    hint_->setVisible(lines > 0);
}

void CollectorDropZone::drawSymbol(double scale)
{
    const int side = static_cast<int>(std::lround(22 * scale));
    symbol_->setPixmap(Symbols::pixmap(symbol().toStdString(), side,
                                       isTargeted_ ? ThemeColors::accentLight() : ThemeColors::textSecondary(),
                                       devicePixelRatioF()));
}

void CollectorDropZone::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(rect()).adjusted(16, 0, -16, -12);
    const QColor white(255, 255, 255);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isTargeted_ ? ThemeColors::withOpacity(ThemeColors::accent(), 0.10)
                                 : ThemeColors::withOpacity(white, 0.02));
    painter.drawRoundedRect(panel, 12, 12);
    const double line = isTargeted_ ? 2 : 1;
    QPen pen(isTargeted_ ? ThemeColors::accent() : ThemeColors::withOpacity(white, 0.16), line);
    pen.setDashPattern({6 / line, 4 / line});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(panel.adjusted(line / 2, line / 2, -line / 2, -line / 2), 12, 12);
}

}  // namespace brackwyn

#include "moc_CollectorDropZone.cpp"
