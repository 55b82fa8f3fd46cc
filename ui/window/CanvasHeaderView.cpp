/*
 * Lays out a row of three tabs and a hint that gives way as the row narrows. The header keeps the
 * current mode and sets the tabs' checked state itself: a click goes through choose, which updates
 * the tabs, emits modeChosen and then reports the usage event. The hint area fills what the tabs
 * leave, and each resize of it runs fitHint, which picks the fullest form that fits.
 * CanvasTabButton paints itself from its checked, hovered and focused states.
 */
#include "ui/window/CanvasHeaderView.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/FocusRing.h"

#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace brackwyn {

namespace {

const QString hintText = QStringLiteral("Right-click for options");
constexpr int hintSymbolSize = 13;

// The rest of the row: it asks for no room of its own, so that it is the
// row's spacer, and tells the header its width whenever that changes.
class HintArea final : public QWidget {
public:
    HintArea(QWidget* parent, std::function<void()> resized) : QWidget(parent), resized_(std::move(resized)) {}
    // Width 0 lets the area shrink below its label, which is what makes the shorter forms in
    // fitHint reachable; the height still comes from the layout.
    QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        resized_();
    }

private:
    std::function<void()> resized_;
};

}  // namespace

CanvasHeaderView::CanvasHeaderView(VisualizationMode mode, QWidget* parent, Track track)
    : QWidget(parent), mode_(mode), track_(std::move(track))
{
    if (!track_)
        track_ = [](BrackwynAnalyticsEvent event, BrackwynAnalyticsManager::Parameters parameters) {
            BrackwynAnalyticsManager::shared().track(event, std::move(parameters));
        };
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(32, usualTopMargin, 32, usualBottomMargin);
    row->setSpacing(4);
    for (const VisualizationMode m : allVisualizationModes) {
        auto* tab = new CanvasTabButton(tabTitle(m), this);
        tab->setChecked(m == mode_);
        connect(tab, &QAbstractButton::clicked, this, [this, m] { choose(m); });
        // The mode's value is the index, here and in tab(), so the modes must number from 0 to 2.
        tabs_[static_cast<std::size_t>(m)] = tab;
        row->addWidget(tab);
    }

    // The hint takes the rest of the row, right-aligned; the spacer of the
    // row is the empty part of this area.
    hintArea_ = new HintArea(this, [this] { fitHint(); });
    hintArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* hint = new QHBoxLayout(hintArea_);
    // Keeps the content from imposing its size on the area, which must be free to get narrower
    // than the label.
    hint->setSizeConstraint(QLayout::SetNoConstraint);
    hint->setContentsMargins(0, 0, 0, 0);
    hint->setSpacing(0);
    hint->addStretch(1);
    const QFont hintFont = textFont(12.5);
    hintLabel_ = new QWidget(hintArea_);
    auto* label = new QHBoxLayout(hintLabel_);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(6);
    auto* labelIcon = new QLabel(hintLabel_);
    labelIcon->setPixmap(Symbols::pixmap("info.circle", hintSymbolSize, ThemeColors::textTertiary(), devicePixelRatioF()));
    label->addWidget(labelIcon);
    label->addWidget(plainLabel(hintText, hintFont, ThemeColors::textTertiary(), hintLabel_));
    hint->addWidget(hintLabel_);
    hintSymbol_ = new QLabel(hintArea_);
    hintSymbol_->setPixmap(Symbols::pixmap("info.circle", hintSymbolSize, ThemeColors::textTertiary(), devicePixelRatioF()));
    hintSymbol_->setToolTip(hintText);
    hintSymbol_->hide();
    hint->addWidget(hintSymbol_);
    row->addWidget(hintArea_, 1);
}

QString CanvasHeaderView::tabTitle(VisualizationMode mode)
{
    const std::string_view text = title(mode);
    // The length is passed because a string_view need not end in a zero. Each byte becomes one
    // character, so titles must stay within Latin-1.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Equal widths fit. With a label of 160 and a symbol of 13, 160 gives the label, 159 the symbol
// and 12 none.
CanvasHeaderView::HintForm CanvasHeaderView::hintFormFor(int available, int labelWidth, int symbolWidth)
{
    if (labelWidth <= available) return HintForm::label;
    if (symbolWidth <= available) return HintForm::symbol;
    return HintForm::none;
}

// Emits nothing, so the owner can call it in answer to modeChosen without a loop. Every tab is
// written, since no button group unchecks the others.
void CanvasHeaderView::setMode(VisualizationMode mode)
{
    mode_ = mode;
    for (const VisualizationMode m : allVisualizationModes) tab(m)->setChecked(m == mode_);
}

void CanvasHeaderView::setCompact(bool compact)
{
    if (compact == compact_) return;
    compact_ = compact;
    layout()->setContentsMargins(32, compact ? compactMargin : usualTopMargin, 32,
                                 compact ? compactMargin : usualBottomMargin);
}

void CanvasHeaderView::choose(VisualizationMode mode)
{
    // The tab writes the mode even when it is the current one.
    setMode(mode);
    // Sent after setMode, so a receiver that asks mode() already gets the new one.
    emit modeChosen(mode);
    track_(BrackwynAnalyticsEvent::viewSelected, {{"view_name", tabTitle(mode).toLower().toStdString()}});
}

void CanvasHeaderView::fitHint()
{
    // A resize can arrive while the constructor has not made both forms yet.
    if (!hintLabel_ || !hintSymbol_) return;
    const int available = hintArea_->width();
    hintForm_ = hintFormFor(available, hintLabel_->sizeHint().width(), hintSymbol_->sizeHint().width());
    hintLabel_->setVisible(hintForm_ == HintForm::label);
    hintSymbol_->setVisible(hintForm_ == HintForm::symbol);
}

// --- CanvasTabButton --------------------------------------------------------

CanvasTabButton::CanvasTabButton(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    setCheckable(true);
    // Qt's own exclusivity stays off; setMode decides which tab is checked.
    setAutoExclusive(false);
    // One choice of three, which assistive technology hears as a radio
    // button, not as a check box of its own.
    Accessibility::setButtonRole(this, QAccessible::RadioButton);
    setAttribute(Qt::WA_Hover);
    setFont(textFont(13, QFont::Medium));
    setFixedHeight(26);
    setAccessibleName(title);
    // The three tabs are one stop for Tab; the arrows move between them.
    FocusGroup::join(this, QStringLiteral("canvas.tabs"));
}

QColor CanvasTabButton::textColor() const
{
    if (isSelected()) return ThemeColors::accentLight();
    return ThemeColors::withOpacity(ThemeColors::textPrimary(), hovered_ ? 1.0 : 0.82);
}

QColor CanvasTabButton::fillColor() const
{
    if (isSelected()) return ThemeColors::accentMuted();
    return hovered_ ? QColor::fromRgbF(1, 1, 1, 0.06) : QColor(Qt::transparent);
}

// The title plus 12 on each side: a title 50 wide gives 74. The height matches the fixed 26, whose
// half, 13, is the capsule's radius.
QSize CanvasTabButton::sizeHint() const { return {QFontMetrics(font()).horizontalAdvance(text()) + 24, 26}; }

void CanvasTabButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setPen(textColor());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
    // The keyboard's place, as the sidebar's rows show it.
    if (hasFocus()) {
        p.setPen(QPen(ThemeColors::withOpacity(ThemeColors::accent(), 0.9), 1.5));
        p.setBrush(Qt::NoBrush);
        // Inset by half the 1.5 pen, so the whole stroke stays within the widget.
        const QRectF ring = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        p.drawRoundedRect(ring, ring.height() / 2.0, ring.height() / 2.0);
    }
}

void CanvasTabButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CanvasTabButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Only the painted capsule takes clicks: a press in the corner at (0, 0) lies outside the rounded
// shape and is not the button's.
bool CanvasTabButton::hitButton(const QPoint& pos) const
{
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    return capsule.contains(pos);
}

}  // namespace brackwyn

#include "moc_CanvasHeaderView.cpp"
