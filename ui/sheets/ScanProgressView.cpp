#include "ui/sheets/ScanProgressView.h"

#include "config/Formatting.h"
#include "platform/PathText.h"
#include "platform/System.h"
#include "ui/kit/BrackwynLoader.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace brackwyn {

namespace {

// Names are bytes; they are decoded only to be shown.
QString decoded(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

constexpr int spinnerSize = 16;
// The bar's steps: fine enough that no change of a published fraction is
// lost to rounding on screen.
constexpr int barSteps = 10'000;

QPushButton* makeCancelButton(QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("Cancel"), parent);
    button->setFont(textFont(TextStyle::subheadline));
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

}  // namespace

namespace ScanProgressText {

QString folderName(std::string_view currentPath)
{
    if (currentPath.empty()) return QString::fromUtf8("Preparing\u2026");
    const std::string last = platform::PathText::lastPathComponent(currentPath);
    return decoded(last.empty() ? currentPath : std::string_view(last));
}

QString displayPath(std::string_view currentPath, const std::optional<std::string>& homePath)
{
    if (currentPath.empty()) return QString::fromUtf8("Scanning\u2026");
    // Only the home folder itself and what lies inside it: a sibling whose
    // name merely extends the home folder's is no place under "~".
    if (homePath && !homePath->empty() && currentPath.starts_with(*homePath)) {
        const std::string_view rest = currentPath.substr(homePath->size());
        if (rest.empty() || rest.front() == '/' || homePath->back() == '/')
            return QStringLiteral("~") + decoded(rest);
    }
    return decoded(currentPath);
}

QString itemsText(std::int64_t itemsFound)
{
    return QString::fromStdString(CountFormat::format(itemsFound)) +
           (itemsFound == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

std::optional<QString> bytesText(std::int64_t bytesScanned)
{
    if (bytesScanned < 1) return std::nullopt;
    return QString::fromUtf8("\u00b7 ") + QString::fromStdString(ByteFormatter::format(bytesScanned));
}

std::optional<QString> rateText(double itemsPerSecond)
{
    // A rate the integer cannot hold is no rate to show.
    if (!(itemsPerSecond > 0) || !std::isfinite(itemsPerSecond) ||
        itemsPerSecond >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return QStringLiteral("(") + QString::fromStdString(CountFormat::format(static_cast<std::int64_t>(itemsPerSecond))) +
           QStringLiteral(" items/s)");
}

}  // namespace ScanProgressText

QColor ScanProgressView::background() { return QColor::fromRgbF(0.118f, 0.118f, 0.125f); }
QColor ScanProgressView::primaryText() { return QColor::fromRgbF(1, 1, 1, 0.92f); }
QColor ScanProgressView::secondaryText() { return QColor::fromRgbF(1, 1, 1, 0.60f); }
QColor ScanProgressView::tertiaryText() { return QColor::fromRgbF(1, 1, 1, 0.42f); }
QColor ScanProgressView::hairline() { return QColor::fromRgbF(1, 1, 1, 0.08f); }

ScanProgressView::ScanProgressView(Inputs inputs, QWidget* parent, Environment environment)
    : QWidget(parent), inputs_(std::move(inputs)), environment_(std::move(environment))
{
    if (!environment_.homePath) environment_.homePath = [] { return platform::userDatabaseHomePath(); };
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The collapsed strip.
    collapsed_ = new QWidget(this);
    auto* strip = new QHBoxLayout(collapsed_);
    strip->setContentsMargins(20, 7, 20, 7);
    strip->setSpacing(10);
    strip->addWidget(new BrackwynLoader(std::nullopt, spinnerSize, std::string(), collapsed_));
    collapsedText_ = plainLabel(QString(), textFont(12, QFont::Medium), palette().color(QPalette::WindowText), collapsed_);
    strip->addWidget(collapsedText_, 0);
    strip->addSpacing(4);
    strip->addStretch(1);
    collapsedToggle_ = new ScanProgressToggle("chevron.down", QStringLiteral("Show scan progress"), collapsed_);
    strip->addWidget(collapsedToggle_);
    collapsedCancel_ = makeCancelButton(collapsed_);
    strip->addWidget(collapsedCancel_);
    stack->addWidget(collapsed_);

    // The expanded card.
    expanded_ = new QWidget(this);
    auto* card = new QVBoxLayout(expanded_);
    card->setContentsMargins(20, 10, 20, 10);
    card->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new BrackwynLoader(std::nullopt, spinnerSize, std::string(), expanded_));
    auto* figures = new QHBoxLayout;
    figures->setSpacing(6);
    items_ = plainLabel(QString(), textFont(12, QFont::DemiBold), primaryText(), expanded_);
    figures->addWidget(items_);
    bytes_ = plainLabel(QString(), textFont(12), secondaryText(), expanded_);
    figures->addWidget(bytes_);
    rate_ = plainLabel(QString(), textFont(11), tertiaryText(), expanded_);
    figures->addWidget(rate_);
    header->addLayout(figures);
    header->addStretch(1);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(4);
    auto* captionIcon = new QLabel(expanded_);
    captionIcon->setPixmap(Symbols::pixmap("folder", 11, tertiaryText(), devicePixelRatioF()));
    caption->addWidget(captionIcon);
    caption->addWidget(plainLabel(QStringLiteral("Scanning"), textFont(11, QFont::Medium), tertiaryText(), expanded_));
    header->addLayout(caption);
    QFont mono = textFont(11, QFont::DemiBold);
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    folder_ = plainLabel(QString(), mono, secondaryText(), expanded_);
    folder_->setFixedWidth(folderNameMaxWidth);
    folder_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(folder_);
    expandedToggle_ = new ScanProgressToggle("chevron.up", QStringLiteral("Hide scan progress"), expanded_);
    header->addWidget(expandedToggle_);
    expandedCancel_ = makeCancelButton(expanded_);
    header->addWidget(expandedCancel_);
    card->addLayout(header);
    bar_ = new QProgressBar(expanded_);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    card->addWidget(bar_);
    stack->addWidget(expanded_);

    for (ScanProgressToggle* toggle : {collapsedToggle_, expandedToggle_})
        connect(toggle, &QAbstractButton::clicked, this, [this] {
            if (inputs_.onToggle) inputs_.onToggle();
        });
    for (QPushButton* button : {collapsedCancel_, expandedCancel_})
        connect(button, &QPushButton::clicked, this, &ScanProgressView::cancel);
    // Escape is the expanded card's cancel action, wherever the focus is in
    // the window.
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setContext(Qt::WindowShortcut);
    connect(escape_, &QShortcut::activated, this, &ScanProgressView::cancel);
    refresh();
}

void ScanProgressView::setInputs(Inputs inputs)
{
    inputs_ = std::move(inputs);
    refresh();
}

void ScanProgressView::cancel()
{
    if (inputs_.onCancel) inputs_.onCancel();
}

ScanProgressToggle* ScanProgressView::toggle() const
{
    return inputs_.isCollapsed ? collapsedToggle_ : expandedToggle_;
}

QPushButton* ScanProgressView::cancelButton() const
{
    return inputs_.isCollapsed ? collapsedCancel_ : expandedCancel_;
}

bool ScanProgressView::escapeCancels() const { return escape_->isEnabled(); }

void ScanProgressView::refresh()
{
    const QString name = ScanProgressText::folderName(inputs_.currentPath);
    const QString path = ScanProgressText::displayPath(inputs_.currentPath, environment_.homePath());

    collapsedText_->setText(QStringLiteral("Scanning ") + name);
    collapsedText_->setToolTip(path);
    collapsedText_->setAccessibleName(QStringLiteral("Scanning ") + path);

    items_->setText(ScanProgressText::itemsText(inputs_.itemsFound));
    const std::optional<QString> bytes = ScanProgressText::bytesText(inputs_.bytesScanned);
    bytes_->setText(bytes.value_or(QString()));
    bytes_->setVisible(bytes.has_value());
    const std::optional<QString> rate = ScanProgressText::rateText(inputs_.itemsPerSecond);
    rate_->setText(rate.value_or(QString()));
    rate_->setVisible(rate.has_value());
    // Long names lose their middle, never their end.
    folder_->setText(QFontMetrics(folder_->font()).elidedText(name, Qt::ElideMiddle, folderNameMaxWidth));
    folder_->setToolTip(path);
    folder_->setAccessibleName(QStringLiteral("Current scanning folder. Full path: ") + path);

    if (inputs_.progress && std::isfinite(*inputs_.progress)) {
        bar_->setRange(0, barSteps);
        bar_->setValue(static_cast<int>(std::lround(std::clamp(*inputs_.progress, 0.0, 1.0) * barSteps)));
    } else {
        bar_->setRange(0, 0);
    }

    if (inputs_.note && !note_) {
        note_ = plainLabel(QString(), textFont(11), secondaryText(), expanded_);
        note_->setObjectName(QStringLiteral("scan.progress.note"));
        note_->setWordWrap(true);
        note_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        static_cast<QVBoxLayout*>(expanded_->layout())->addWidget(note_);
        // A child made after its parent was shown waits to be shown itself.
        note_->show();
    } else if (!inputs_.note && note_) {
        delete note_;
        note_ = nullptr;
    }
    if (note_) {
        note_->setText(*inputs_.note);
        note_->setAccessibleName(*inputs_.note);
    }

    collapsed_->setVisible(inputs_.isCollapsed);
    expanded_->setVisible(!inputs_.isCollapsed);
    escape_->setEnabled(!inputs_.isCollapsed);
    update();
}

void ScanProgressView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), background());
    if (!inputs_.isCollapsed) p.fillRect(QRect(0, height() - 1, width(), 1), hairline());
}

// --- ScanProgressToggle -------------------------------------------------------

ScanProgressToggle::ScanProgressToggle(std::string symbol, const QString& text, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol))
{
    setText(text);
    setToolTip(text);
    setAccessibleName(text);
    setFixedSize(28, 24);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
}

void ScanProgressToggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = ScanProgressView::tertiaryText();
    // The 1-point stroke lies inside the frame.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setPen(QPen(color, 1));
    p.drawPath(outline);
    constexpr int symbolSize = 12;
    p.drawPixmap(QPointF((width() - symbolSize) / 2.0, (height() - symbolSize) / 2.0),
                 Symbols::pixmap(symbol_, symbolSize, palette().color(QPalette::ButtonText), devicePixelRatioF()));
}

}  // namespace brackwyn

#include "moc_ScanProgressView.cpp"
