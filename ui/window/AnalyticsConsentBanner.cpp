/*
 * Asks for consent to anonymous usage statistics in a framed card and passes a yes or no to the
 * callback given at construction. The constructor builds the heading, the checkbox and two buttons
 * and connects them: the checkbox runs applySelection, which moves the emphasis between the
 * buttons, and each button calls the callback with its own fixed answer. The card neither stores
 * the answer nor hides itself, so a further press reports again. An empty callback would throw on
 * the first press.
 */
#include "ui/window/AnalyticsConsentBanner.h"

#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace brackwyn {

namespace {

// The dynamic property in which setProminent leaves its choice; isEnableProminent reads it back,
// so nobody has to parse the style sheet.
const char* const prominentProperty = "prominent";

void setProminent(QPushButton* button, bool prominent)
{
    button->setProperty(prominentProperty, prominent);
    button->setDefault(prominent);
    // The two-argument arg fills %1 and %2 in one pass. A button that loses the emphasis gets an
    // empty sheet, which returns it to the application's own style.
    button->setStyleSheet(prominent ? QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; "
                                                     "padding: 4px 12px; } QPushButton:disabled { background: %2; }")
                                          .arg(ThemeColors::accent().name(), ThemeColors::divider().name())
                                    : QString());
}

}  // namespace

AnalyticsConsentBanner::AnalyticsConsentBanner(std::function<void(bool)> onDecision, QWidget* parent)
    : QFrame(parent), onDecision_(std::move(onDecision))
{
    setObjectName(QStringLiteral("banner.analytics"));
    setAccessibleName(QStringLiteral("Usage statistics"));
    // Outer padding 20 left and right, 10 on top; the card itself inside.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 10, 20, 0);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("analyticsCard"));
    // The selector names the card: a plain QFrame rule would also put the border around the labels
    // inside, since QLabel is a QFrame. HexArgb keeps the alpha of the colours, which name() alone
    // drops.
    card->setStyleSheet(QStringLiteral("QFrame#analyticsCard { background: %1; border: 1px solid %2; "
                                       "border-radius: 8px; }")
                            .arg(ThemeColors::chromeBackground().name(QColor::HexArgb),
                                 ThemeColors::withOpacity(ThemeColors::textPrimary(), 0.12).name(QColor::HexArgb)));
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(12);
    auto* icon = new QLabel(card);
    icon->setPixmap(Symbols::pixmap("chart.bar.xaxis", 22, QColor::fromRgbF(0.19f, 0.69f, 0.78f), devicePixelRatioF()));
    heading->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* headline = plainLabel(QStringLiteral("Help improve Brackwyn with anonymous usage statistics"),
                                  textFont(TextStyle::headline), ThemeColors::textPrimary(), card);
    // A narrow canvas wraps it rather than cut it.
    headline->setWordWrap(true);
    texts->addWidget(headline);
    // Fixed text with one bold sentence, never data: rich text is safe here.
    auto* body = new QLabel(card);
    body->setObjectName(QStringLiteral("banner.analytics.body"));
    body->setTextFormat(Qt::RichText);
    body->setWordWrap(true);
    body->setFont(textFont(TextStyle::callout));
    setTextColor(body, ThemeColors::textSecondary());
    body->setText(QStringLiteral(
        "Optionally share anonymous, aggregated feature usage data to help us prioritize features and improvements. "
        "Usage analytics never includes file names, paths, search queries, or personal data. <b>You can turn it off "
        "anytime in Settings.</b>"));
    texts->addWidget(body);
    heading->addLayout(texts, 1);
    column->addLayout(heading);

    toggle_ = new QCheckBox(QStringLiteral("Share anonymous usage statistics"), card);
    toggle_->setObjectName(QStringLiteral("banner.analytics.toggle"));
    toggle_->setFont(textFont(TextStyle::callout));
    // Checked before the signal is connected, so this sends nothing to applySelection; the call at
    // the end of the constructor sets the buttons to match.
    toggle_->setChecked(true);
    column->addWidget(toggle_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    enable_ = new QPushButton(QStringLiteral("Enable"), card);
    enable_->setObjectName(QStringLiteral("banner.analytics.enable"));
    decline_ = new QPushButton(QStringLiteral("Continue without sharing"), card);
    decline_->setObjectName(QStringLiteral("banner.analytics.decline"));
    buttons->addWidget(enable_);
    buttons->addWidget(decline_);
    buttons->addStretch();
    column->addLayout(buttons);

    connect(toggle_, &QCheckBox::toggled, this, &AnalyticsConsentBanner::applySelection);
    // Declining reports false whatever the toggle shows.
    connect(enable_, &QPushButton::clicked, this, [this] { onDecision_(true); });
    connect(decline_, &QPushButton::clicked, this, [this] { onDecision_(false); });
    applySelection();
}

bool AnalyticsConsentBanner::isEnableProminent() const { return enable_->property(prominentProperty).toBool(); }

// Ties the buttons to the checkbox. Checked: Enable can be pressed and is emphasised. Unchecked:
// Enable is disabled and the emphasis goes to declining, so the only answer left is false.
void AnalyticsConsentBanner::applySelection()
{
    const bool sharing = toggle_->isChecked();
    enable_->setEnabled(sharing);
    setProminent(enable_, sharing);
    setProminent(decline_, !sharing);
}

}  // namespace brackwyn

#include "moc_AnalyticsConsentBanner.cpp"
