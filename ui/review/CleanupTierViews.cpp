/*
 * Presents cleanup tiers as a tinted badge, as a help button that opens an explanation, and as a
 * row that pairs titles with such buttons. The wording comes through CleanupTierText and the tint
 * through tierColor(), so badge and button agree for a given tier. The guide names each button
 * after its tier's letter and finds it again by that name.
 */
#include "ui/review/CleanupTierViews.h"

#include "ui/kit/AnchoredPopover.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace brackwyn {

namespace {

// Shared by sizeHint() and paintEvent(), so the badge is measured with the font it is drawn in.
QFont badgeFont() { return textFont(11, QFont::Medium); }

}  // namespace

namespace CleanupTierText {
QString letter(CleanupTier tier) { return displayText(shortLabel(tier)); }
// The qualifier is needed because this namespace has its own functions named title, explanation
// and examples, which would be found first. The names are shifted: shortTitle() returns the tier's
// title, while title() returns its label.
QString shortTitle(CleanupTier tier) { return displayText(brackwyn::title(tier)); }
QString title(CleanupTier tier) { return displayText(label(tier)); }
QString explanation(CleanupTier tier) { return displayText(brackwyn::explanation(tier)); }
QString examples(CleanupTier tier) { return displayText(brackwyn::examples(tier)); }

QString helpBody(CleanupTier tier)
{
    const QString more = CleanupTierText::examples(tier);
    const QString body = CleanupTierText::explanation(tier);
    // Without examples the explanation stands alone, with no trailing space.
    return more.isEmpty() ? body : body + QLatin1Char(' ') + more;
}
}  // namespace CleanupTierText

QColor tierColor(CleanupTier tier)
{
    // There is no default case, so a compiler can warn when a tier is added but not handled. Tiers
    // `c` and `never` share the neutral colour below the switch.
    switch (tier) {
    case CleanupTier::a: return ThemeColors::success();
    case CleanupTier::b: return ThemeColors::warning();
    case CleanupTier::c:
    case CleanupTier::never: break;
    }
    return ThemeColors::textSecondary();
}

// --- CleanupTierBadge -------------------------------------------------------------

CleanupTierBadge::CleanupTierBadge(CleanupTier tier, QWidget* parent) : QWidget(parent), tier_(tier)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Goes through the setter so that the accessible name and tooltip are set from the start.
    setTier(tier);
}

void CleanupTierBadge::setTier(CleanupTier tier)
{
    tier_ = tier;
    setAccessibleName(CleanupTierText::shortTitle(tier));
    setPlainToolTip(this, CleanupTierText::title(tier));
    // Another letter can have another width, so the layout must ask for sizeHint() again; update()
    // is still needed when the size stays the same.
    updateGeometry();
    update();
}

QSize CleanupTierBadge::sizeHint() const
{
    const QFontMetricsF metrics(badgeFont());
    // Adds 6 px on each side and 3 px above and below. Rounding up keeps fractions from clipping
    // the text: an advance of 7.3 gives 19.3, hence 20.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(CleanupTierText::letter(tier_)) + 12)),
            static_cast<int>(std::ceil(metrics.height() + 6))};
}

void CleanupTierBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = tierColor(tier_);
    const QRectF capsule(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeColors::withOpacity(color, 0.1));
    // A radius of half the height turns the short ends into semicircles.
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    // The pen was switched off for the fill and must be set again, or the letter would not be
    // drawn.
    painter.setPen(color);
    painter.setFont(badgeFont());
    painter.drawText(capsule, Qt::AlignCenter, CleanupTierText::letter(tier_));
}

// --- CleanupTierHelpButton ----------------------------------------------------------

CleanupTierHelpButton::CleanupTierHelpButton(CleanupTier tier, QWidget* parent) : QAbstractButton(parent), tier_(tier)
{
    // Each button explains another tier, so each is a Tab stop of its own
    // (not one stop for the three, as rows of one kind are).
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setPlainToolTip(this, QStringLiteral("Explain ") + CleanupTierText::shortTitle(tier));
    setAccessibleName(CleanupTierText::shortTitle(tier) + QStringLiteral(" information"));
    setAccessibleDescription(QStringLiteral("Shows what this cleanup tier means"));
    connect(this, &QAbstractButton::clicked, this, &CleanupTierHelpButton::togglePopover);
}

QSize CleanupTierHelpButton::sizeHint() const { return {14, 14}; }

// Visibility is tested too, so a closed popover that still exists does not count as open.
bool CleanupTierHelpButton::isPopoverPresented() const { return popover_ && popover_->isVisible(); }

void CleanupTierHelpButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The symbol is square, so it takes the shorter side and is centred along the longer one.
    const int side = std::min(width(), height());
    const QPixmap symbol = Symbols::pixmap("info.circle", side, tierColor(tier_), devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0), symbol);
    if (hasFocus()) FocusRing::paint(painter, QRectF(rect()), side / 2.0);
}

void CleanupTierHelpButton::togglePopover()
{
    // A click while it is open closes it (the popover swallows that press,
    // so this runs only for a keyboard press).
    if (isPopoverPresented()) {
        // Returns after closing, so the same press does not open a new popover.
        popover_->close();
        return;
    }
    auto* popover = new AnchoredPopover(this, {});
    popover->setObjectName(QStringLiteral("tierHelp.popover"));
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(5);
    QLabel* heading = plainLabel(CleanupTierText::title(tier_), textFont(TextStyle::subheadline, QFont::DemiBold),
                                 ThemeColors::textPrimary(), popover);
    QLabel* body = plainLabel(CleanupTierText::helpBody(tier_), textFont(TextStyle::callout),
                              ThemeColors::textSecondary(), popover);
    // Both texts wrap within the fixed width set below, so a long explanation makes the popover
    // taller, not wider.
    body->setWordWrap(true);
    heading->setWordWrap(true);
    column->addWidget(heading);
    column->addWidget(body);
    // The frame is added on both sides to keep 280 px inside it; the 12 px margins then leave 256
    // px for the text. With a 1 px frame the popover is 282 px wide.
    popover->setFixedWidth(280 + 2 * popover->frameWidth());
    popover_ = popover;
    popover->showBelowAnchor();
}

// --- CleanupTierGuide ----------------------------------------------------------------

CleanupTierGuide::CleanupTierGuide(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cleanupTierGuide"));
    setAccessibleName(QStringLiteral("Cleanup tiers"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // `never` is not listed, so the guide has no title or button for it.
    for (const CleanupTier tier : {CleanupTier::a, CleanupTier::b, CleanupTier::c}) {
        auto* item = new QHBoxLayout;
        item->setSpacing(4);
        item->addWidget(plainLabel(CleanupTierText::shortTitle(tier), textFont(TextStyle::caption, QFont::DemiBold),
                                   ThemeColors::textPrimary(), this));
        auto* help = new CleanupTierHelpButton(tier, this);
        // helpButton() rebuilds exactly this name, so the prefix must match there and the letters
        // must differ between tiers.
        help->setObjectName(QStringLiteral("tierHelp.") + CleanupTierText::letter(tier));
        item->addWidget(help);
        row->addLayout(item);
    }
    // Takes up the spare width, so the three pairs stay together at the leading edge.
    row->addStretch(1);
}

CleanupTierHelpButton* CleanupTierGuide::helpButton(CleanupTier tier) const
{
    // The result is null for a tier whose name matches no button, so callers must check it.
    return findChild<CleanupTierHelpButton*>(QStringLiteral("tierHelp.") + CleanupTierText::letter(tier));
}

}  // namespace brackwyn

#include "moc_CleanupTierViews.cpp"
