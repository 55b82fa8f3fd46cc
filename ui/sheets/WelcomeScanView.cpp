#include "ui/sheets/WelcomeScanView.h"

#include "ui/kit/Motion.h"
#include "ui/kit/ScrollColumn.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPointer>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSpacerItem>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brackwyn {

namespace {

constexpr int brandSide = 148;
constexpr int rowSpacing = 22;
constexpr double textDrop = 8;

// The buttons' icons stand 6 px apart from their titles: a button draws
// its icon and its title with no room between them of its own, so the room
// is a transparent margin at the icon's right.
constexpr int iconGap = 6;

QIcon symbolIcon(std::string_view symbol, int size, const QColor& color, qreal ratio)
{
    const QPixmap glyph = Symbols::pixmap(symbol, size, color, ratio);
    QPixmap padded(QSize(size + iconGap, size) * ratio);
    padded.setDevicePixelRatio(ratio);
    padded.fill(Qt::transparent);
    QPainter(&padded).drawPixmap(QPointF(0, 0), glyph);
    return QIcon(padded);
}

}  // namespace

QString WelcomeScanView::defaultMessage()
{
    return QStringLiteral("Scan your computer to see what's using space \u2014 then clean up safely.\n"
                          "Nothing is deleted without your confirmation.");
}

const std::array<WelcomeFeature, 3>& WelcomeScanView::features()
{
    static const std::array<WelcomeFeature, 3> list{{
        {"square.grid.2x2.fill", QStringLiteral("See every folder at a glance")},
        {"sparkle.magnifyingglass", QStringLiteral("Spot caches and build junk")},
        {"checkmark.shield.fill", QStringLiteral("Trash-first, always reversible")},
    }};
    return list;
}

WelcomeScanView::WelcomeScanView(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs))
{
    // A short window shows the view in part, scrolled, rather than
    // squeezing its rows over one another.
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    frame->addWidget(scrollColumn(body, QStringLiteral("welcome.scroll"), this));

    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->setSpacing(0);
    outer->addStretch(1);

    brand_ = new WelcomeBrandImage(this);
    outer->addWidget(brand_, 0, Qt::AlignHCenter);
    brandGap_ = new QSpacerItem(0, rowSpacing, QSizePolicy::Minimum, QSizePolicy::Fixed);
    outer->addSpacerItem(brandGap_);
    column_ = outer;

    // The texts sit 8 points lower until they have come in: their margins
    // move them without changing the height of the stack.
    texts_ = new QWidget(this);
    auto* texts = new QVBoxLayout(texts_);
    texts->setSpacing(8);
    title_ = plainLabel(inputs_.title, textFont(TextStyle::largeTitle, QFont::Bold), ThemeColors::textPrimary(), texts_);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    texts->addWidget(title_);
    message_ = plainLabel(inputs_.message, textFont(TextStyle::title3), ThemeColors::textSecondary(), texts_);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    texts->addWidget(message_);
    outer->addWidget(texts_);
    outer->addSpacing(rowSpacing - static_cast<int>(textDrop));

    buttons_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(buttons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    const qreal ratio = devicePixelRatioF();
    scan_ = new QPushButton(symbolIcon("arrow.triangle.2.circlepath", 16, Qt::white, ratio), QString(), buttons_);
    scan_->setFont(textFont(TextStyle::title3, QFont::DemiBold));
    scan_->setMinimumHeight(36);
    // The prominent look: the accent fill.
    scan_->setStyleSheet(QStringLiteral("QPushButton { background: ") + ThemeColors::accent().name() +
                         QStringLiteral("; color: white; border-radius: 7px; padding: 6px 18px; }"
                                        " QPushButton:pressed { background: ") +
                         ThemeColors::accentMuted().name() + QStringLiteral("; }"));
    scan_->setIconSize(QSize(16 + iconGap, 16));
    scan_->setAutoDefault(false);
    buttons->addWidget(scan_);
    choose_ = new QPushButton(symbolIcon("folder.badge.plus", 16, ThemeColors::textPrimary(), ratio),
                              QString::fromUtf8("Choose Folder\u2026"), buttons_);
    choose_->setObjectName(QStringLiteral("welcome.chooseFolder"));
    choose_->setFont(textFont(TextStyle::title3));
    choose_->setMinimumHeight(36);
    choose_->setStyleSheet(QStringLiteral("QPushButton { padding: 6px 14px; }"));
    choose_->setIconSize(QSize(16 + iconGap, 16));
    choose_->setAutoDefault(false);
    buttons->addWidget(choose_);
    buttons->addStretch(1);
    outer->addWidget(buttons_);
    outer->addSpacing(rowSpacing + 10);

    featureRow_ = new QWidget(this);
    featureLayout_ = new QHBoxLayout(featureRow_);
    auto* featureRow = featureLayout_;
    featureRow->setContentsMargins(0, 0, 0, 0);
    featureRow->setSpacing(18);
    featureRow->addStretch(1);
    for (std::size_t i = 0; i < features().size(); ++i) {
        const WelcomeFeature& feature = features()[i];
        auto* item = new QWidget(featureRow_);
        auto* row = new QHBoxLayout(item);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* icon = new QLabel(item);
        icon->setPixmap(Symbols::pixmap(feature.symbol, 13, ThemeColors::textSecondary(), ratio));
        row->addWidget(icon);
        featureLabels_[i] = plainLabel(feature.text, textFont(TextStyle::callout), ThemeColors::textSecondary(), item);
        row->addWidget(featureLabels_[i]);
        featureRow->addWidget(item);
    }
    featureRow->addStretch(1);
    outer->addWidget(featureRow_);
    outer->addStretch(1);

    const std::array<QWidget*, 3> faded{texts_, buttons_, featureRow_};
    for (std::size_t i = 0; i < faded.size(); ++i) {
        fades_[i] = new QGraphicsOpacityEffect(faded[i]);
        faded[i]->setGraphicsEffect(fades_[i]);
    }

    connect(scan_, &QPushButton::clicked, this, [this] {
        if (inputs_.onScan) inputs_.onScan();
    });
    connect(choose_, &QPushButton::clicked, this, [this] {
        if (inputs_.onChooseFolder) inputs_.onChooseFolder();
    });
    // Return is the view's default action across the window while the view
    // is shown, but only where nothing else takes it: the focused control
    // acts on it first.
    returnKey_ = new QShortcut(QKeySequence(Qt::Key_Return), this);
    enterKey_ = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    for (QShortcut* key : {returnKey_, enterKey_}) {
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, this,
                [this, code = key->key()[0].key()] { defaultKeyPressed(code); });
    }

    entrance_ = Motion::spring(0.6, 1.0, this);
    connect(entrance_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyAppearance(value.toDouble()); });
    setInputs(inputs_);
    applyAppearance(0);
}

void WelcomeScanView::defaultKeyPressed(Qt::Key key)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == scan_ || focus->window() != window()) {
        scan_->click();
        return;
    }
    // A focused button is pressed, as Space would press it.
    if (auto* button = qobject_cast<QAbstractButton*>(focus)) {
        if (button->isEnabled()) button->click();
        return;
    }
    // Any other control is offered the key itself, the shortcuts set aside
    // meanwhile (a key sent by hand is tried as a shortcut first). Lists,
    // text fields and number fields act on Return and then pass it on, as
    // they would to a dialog's default button: they take it all the same.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    returnKey_->setEnabled(false);
    enterKey_->setEnabled(false);
    const QPointer<QWidget> target(focus);
    QCoreApplication::sendEvent(focus, &press);
    if (target) QCoreApplication::sendEvent(target, &release);
    returnKey_->setEnabled(true);
    enterKey_->setEnabled(true);
    if (press.isAccepted() || qobject_cast<QAbstractItemView*>(target) || qobject_cast<QLineEdit*>(target) ||
        qobject_cast<QAbstractSpinBox*>(target))
        return;
    scan_->click();
}

void WelcomeScanView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The three features side by side while they fit, else one under the
    // other (a narrow canvas beside both panes).
    featureLayout_->setDirection(QBoxLayout::LeftToRight);
    const int available = width() - 64;
    const bool fits = featureLayout_->sizeHint().width() <= available;
    featureLayout_->setDirection(fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    featureLayout_->setAlignment(fits ? Qt::Alignment() : Qt::AlignHCenter);
    // The image gives way where the view is too low for it and the rest:
    // the title, the call to scan and the notes under it stay whole in view
    // rather than scrolled half out of it.
    brand_->setVisible(true);
    brandGap_->changeSize(0, rowSpacing, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column_->invalidate();
    const int needed = column_->totalHeightForWidth(width());
    if (needed > height()) {
        brand_->setVisible(false);
        brandGap_->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        column_->invalidate();
    }
}

void WelcomeScanView::setInputs(Inputs inputs)
{
    inputs_ = std::move(inputs);
    title_->setText(inputs_.title);
    message_->setText(inputs_.message);
    scan_->setText(inputs_.scanButtonTitle);
    scan_->setObjectName(inputs_.scanButtonTitle);
    scan_->setAccessibleName(inputs_.scanButtonName.isEmpty() ? inputs_.scanButtonTitle : inputs_.scanButtonName);
}

double WelcomeScanView::textOffset() const { return Motion::reduceMotion() ? 0 : textDrop * (1 - appearance_); }

double WelcomeScanView::rowsOpacity() const { return appearance_; }

void WelcomeScanView::applyAppearance(double value)
{
    appearance_ = value;
    const bool still = Motion::reduceMotion();
    // The spring does not overshoot (damping 1), but opacities stay in range
    // whatever it gives.
    const double opacity = std::clamp(value, 0.0, 1.0);
    brand_->setLook(still ? 1.0 : 0.8 + 0.2 * value, opacity);
    // Whole, the parts are drawn as they are rather than through a picture
    // of their own in every frame (and a fade of the view around them may
    // draw them).
    for (QGraphicsOpacityEffect* fade : fades_) {
        fade->setOpacity(opacity);
        fade->setEnabled(opacity < 1);
    }
    const int drop = static_cast<int>(std::lround(textOffset()));
    texts_->layout()->setContentsMargins(0, drop, 0, static_cast<int>(textDrop) - drop);
}

void WelcomeScanView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    // In a window where nothing has the focus yet (a first start), the scan
    // takes it: the window would otherwise give it to its first control
    // (the sidebar's button), and Return would press that instead.
    if (!window()->focusWidget()) scan_->setFocus(Qt::OtherFocusReason);
    if (hasAppeared_) return;
    hasAppeared_ = true;
    Motion::run(entrance_, 0.0, 1.0);
}

void WelcomeScanView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    // Shown anew later, it comes in again.
    entrance_->stop();
    hasAppeared_ = false;
    applyAppearance(0);
}

// --- WelcomeBrandImage -----------------------------------------------------------

WelcomeBrandImage::WelcomeBrandImage(QWidget* parent) : QWidget(parent)
{
    setFixedSize(brandSide, brandSide);
    // A picture of the brand says nothing to assistive technology.
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

void WelcomeBrandImage::setLook(double scale, double opacity)
{
    if (scale == scale_ && opacity == opacity_) return;
    scale_ = scale;
    opacity_ = opacity;
    update();
}

void WelcomeBrandImage::paintEvent(QPaintEvent*)
{
    if (opacity_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(opacity_);
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(scale_, scale_);
    // The icon keeps its aspect ratio, centred in the square.
    QIcon(QStringLiteral(":/brand/BrandIcon.svg")).paint(&p, QRect(-brandSide / 2, -brandSide / 2, brandSide, brandSide));
}

}  // namespace brackwyn

#include "moc_WelcomeScanView.cpp"
