/*
 * Draws and updates the parts around the highlight rows: a size bar, a group header with a count,
 * a toggle for a file kind and the summary with its figures and two buttons. The toggle and the
 * summary each build two versions of their content for an AdaptiveChoice, which has one of them
 * current at a time. Labels and buttons that change are gathered in lists, and refresh() writes
 * the same values to both versions, so a switch of layout never shows old text. Values come in
 * through setValues(), and clicks go out through callbacks that may be empty.
 */
#include "ui/review/HighlightViews.h"
#include "ui/kit/FocusRing.h"

#include "config/Formatting.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/AdaptiveChoice.h"
#include "ui/kit/BrackwynLoader.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/review/CleanupTierViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace brackwyn {

namespace {

// Numbers in rows keep their width as they change.
// The swatch of a file kind: its colour as the kit's standard gradient.
class KindSwatch final : public QWidget {
public:
    // Keeps a reference to the toggle and asks it for side and colour at each paint, so an
    // animation step needs only an update(). The toggle must outlive the swatch, which sits inside
    // the toggle's own row.
    KindSwatch(const FileKindToggle& owner, QWidget* parent) : QWidget(parent), owner_(owner)
    {
        // Fixed at the size used for a linked hover, so growing from 10 to 12 px changes only the
        // painting and does not move the title.
        setFixedSize(12, 12);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const double side = owner_.swatchSide();
        // Centres the square: a side of 10 in the 12 px widget leaves 1 px all round.
        const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemeColors::standardGradient(square, toQColor(color(owner_.values().kind))));
        painter.drawRoundedRect(square, 3, 3);
    }

private:
    const FileKindToggle& owner_;
};

QPushButton* smallButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFont(textFont(TextStyle::subheadline));
    // In a dialog an auto-default button can be pressed by Return from another field; these act
    // only when used themselves.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// --- HighlightSizeBar ---------------------------------------------------------

HighlightSizeBar::HighlightSizeBar(double fraction, QColor color, QWidget* parent)
    : QWidget(parent), fraction_(fraction), color_(color)
{
    // Only the width follows the layout. Half of this height is also the radius of the rounded
    // ends.
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HighlightSizeBar::setValues(double fraction, QColor color)
{
    fraction_ = fraction;
    color_ = color;
    update();
}

double HighlightSizeBar::fillWidth(double fraction, double width, double height)
{
    // For a bar 200 wide and 4 high: 0.5 fills 100, 1.7 is held to 200, and 0.01 gives 2, which is
    // raised to 4. Zero and negative fractions also end at 4.
    double fill = 0;
    if (fraction >= 1) fill = width;
    else if (fraction > 0) fill = width * fraction;  // NaN compares false: no fill
    // A fill narrower than the bar's height could not have its full round ends, so the smallest
    // mark is a dot as wide as the bar is high.
    return std::max(fill, height);
}

void HighlightSizeBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double w = width();
    const double h = height();
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.08f));
    painter.drawRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);
    painter.setBrush(color_);
    const double fill = fillWidth(fraction_, w, h);
    // In a right-to-left layout the fill grows from the right edge, so it starts at the width less
    // the fill.
    painter.drawRoundedRect(QRectF(layoutDirection() == Qt::RightToLeft ? w - fill : 0, 0, fill, h), h / 2, h / 2);
}

// --- HighlightGroupHeader -------------------------------------------------------

namespace {
// sizeHint() and paintEvent() both take their fonts from these two functions, so the measured size
// matches what is drawn.
QFont headerTitleFont()
{
    QFont font = textFont(TextStyle::caption, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return font;
}
QFont headerCountFont() { return monospacedDigits(textFont(TextStyle::caption, QFont::Medium)); }
}  // namespace

HighlightGroupHeader::HighlightGroupHeader(QString title, int count, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), count_(count)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // paintEvent() fills the whole rectangle itself, so a background painted by Qt beforehand
    // would be covered.
    setAutoFillBackground(false);
    setAccessibleName(shownTitle() + QLatin1Char(' ') + shownCount());
    // A header of the list below it, heard as one.
    Accessibility::setRole(this, QAccessible::Heading);
}

void HighlightGroupHeader::setCount(int count)
{
    count_ = count;
    // The spoken name contains the count, so it has to be composed again whenever the count
    // changes.
    setAccessibleName(shownTitle() + QLatin1Char(' ') + shownCount());
    update();
}

void HighlightGroupHeader::setTitleAndCount(QString title, int count)
{
    // The title goes first because setCount() builds the accessible name from both and asks for
    // the repaint.
    title_ = std::move(title);
    setCount(count);
}

// Upper case by Unicode's own mapping, not the person's language.
QString HighlightGroupHeader::shownTitle() const { return QLocale::c().toUpper(title_); }

QString HighlightGroupHeader::shownCount() const { return QString::number(count_); }

QSize HighlightGroupHeader::sizeHint() const
{
    const QFontMetrics title(headerTitleFont());
    const QFontMetrics count(headerCountFont());
    // Mirrors the margins in paintEvent(): 28 is 14 on each side, 8 the gap between title and
    // count, and 14 below is 7 above and under the text. A title of 80 px and a count of 14 ask
    // for 130. Change the two places together.
    return {28 + title.horizontalAdvance(shownTitle()) + 8 + count.horizontalAdvance(shownCount()),
            14 + std::max(title.height(), count.height())};
}

void HighlightGroupHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The fill comes before the texts and covers the full rectangle, so nothing painted earlier
    // shows through the header.
    painter.fillRect(rect(), ThemeColors::panelBackground());
    const QRect text = rect().adjusted(14, 7, -14, -7);
    painter.setFont(headerCountFont());
    painter.setPen(ThemeColors::textTertiary());
    painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter, shownCount());
    // Measuring and shortening text shapes it again; the header repaints
    // with every scroll of the list, its texts and width seldom change.
    const QFont titleFont = headerTitleFont();
    // These four values decide the shortened title, so whatever else comes to affect it must be
    // compared here too. The count belongs to them because more digits leave the title less room.
    if (fitted_.width != text.width() || fitted_.title != title_ || fitted_.count != count_ ||
        fitted_.font != titleFont) {
        fitted_.width = text.width();
        fitted_.font = titleFont;
        fitted_.title = title_;
        fitted_.count = count_;
        // The title gets what remains after the count and a gap of 8: in 200 px with a count of 14
        // it is shortened to fit 178.
        fitted_.countWidth = QFontMetrics(headerCountFont()).horizontalAdvance(shownCount());
        fitted_.shownTitle = QFontMetrics(titleFont)
                                 .elidedText(shownTitle(), Qt::ElideRight, text.width() - fitted_.countWidth - 8);
    }
    painter.setFont(titleFont);
    painter.setPen(ThemeColors::textSecondary());
    // The rectangle is narrowed by the same amount as in the measurement, so the title cannot run
    // under the count.
    painter.drawText(text.adjusted(0, 0, -(fitted_.countWidth + 8), 0), Qt::AlignLeft | Qt::AlignVCenter,
                     fitted_.shownTitle);
    // The dividing line takes the lowest pixel row inside the header, so it adds nothing to the
    // height.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), ThemeColors::divider());
}

// --- FileKindToggle ---------------------------------------------------------------

FileKindToggle::FileKindToggle(Values values, std::function<void(bool)> onHover, std::function<void()> onToggle,
                               QWidget* parent)
    : SidebarRowButton(30, parent),
      values_(values),
      onHover_(std::move(onHover)),
      onToggle_(std::move(onToggle)),
      layouts_(new AdaptiveChoice(this)),
      swatchSide_(values.isLinkedHover ? 12 : 10),
      swatchAnimation_(Motion::spring(0.3, 0.7, this))
{
    // The kinds are a list of their own: one stop for Tab, arrows along it.
    FocusGroup::join(this, QStringLiteral("storage.kinds"));
    // refresh() sets the check mark from values_.isOn, so the owner's next setValues() decides
    // what the toggle shows after a click.
    setCheckable(true);
    // The order fixes the indexes: 0 is the row with the percentage, 1 the one without.
    // showsPercentage() depends on it.
    layouts_->addAlternative(makeRow(true));
    layouts_->addAlternative(makeRow(false));
    contentLayout()->addWidget(layouts_, 1);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onToggle_) onToggle_();
    });
    connect(this, &SidebarRowButton::hoverChanged, this, [this](bool hovered) {
        if (onHover_) onHover_(hovered);
    });
    // The animation writes the side that KindSwatch reads, then repaints the swatches of both
    // rows, as either may be the one on show.
    connect(swatchAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        swatchSide_ = value.toDouble();
        for (QWidget* swatch : swatches_) swatch->update();
    });
    // makeRow() leaves the figures blank, so the labels have no text until this call.
    refresh();
}

// Builds one version of the row and enters its swatch and figure labels in the lists that
// refresh() and the animation go through. The name is written once here, while the figures are
// filled in later.
QWidget* FileKindToggle::makeRow(bool withPercentage)
{
    auto* row = new QWidget;
    // Applies to the children as well, so hover and clicks reach the toggle and not the labels.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* swatch = new KindSwatch(*this, row);
    swatches_.push_back(swatch);
    layout->addWidget(swatch);
    layout->addWidget(plainLabel(displayText(title(values_.kind)), textFont(TextStyle::callout, QFont::Medium),
                                 ThemeColors::textPrimary(), row));
    // Takes the spare width, which keeps the name at the start and the figures at the end.
    layout->addStretch(1);
    if (withPercentage) {
        QLabel* percent = plainLabel({}, monospacedDigits(textFont(TextStyle::caption)), ThemeColors::textTertiary(), row);
        // Only the version with the percentage adds to this list, so it has one entry where
        // sizeLabels_ has two.
        percentLabels_.push_back(percent);
        layout->addWidget(percent);
    }
    QLabel* size = plainLabel({}, monospacedDigits(textFont(TextStyle::callout)), ThemeColors::textSecondary(), row);
    sizeLabels_.push_back(size);
    layout->addWidget(size);
    return row;
}

void FileKindToggle::setValues(Values values)
{
    // Has to be compared before values_ is overwritten, or the change would never be seen.
    const bool linkedChanged = values.isLinkedHover != values_.isLinkedHover;
    values_ = values;
    // Starts from the present side, not from the old end value: if the hover ends while the swatch
    // is at 11.2, it goes from 11.2 back to 10 without a jump.
    if (linkedChanged) Motion::run(swatchAnimation_, swatchSide_, values_.isLinkedHover ? 12.0 : 10.0);
    refresh();
}

QString FileKindToggle::sizeText(std::int64_t bytes)
{
    // Anything below one byte shows a dash. accessibilityValue() uses the formatter directly, so
    // the spoken value has an amount even then.
    return bytes >= 1 ? displayText(ByteFormatter::format(bytes)) : QString::fromUtf8("\u2014");
}

QString FileKindToggle::percentText(double share)
{
    const QLocale locale;
    // A share of 0.126 becomes 12.6 and is shown as 13. A share that is not finite, such as the
    // result of dividing zero by zero, counts as 0.
    const double whole = std::isfinite(share) ? std::round(share * 100) : 0;
    // The value is already whole, so no decimals are asked for; digits and percent sign come from
    // the default locale.
    return locale.toString(whole, 'f', 0) + locale.percent();
}

QString FileKindToggle::tooltipText() const
{
    const QString name = displayText(title(values_.kind));
    return values_.isOn ? QStringLiteral("Stop highlighting ") + name
                        : QStringLiteral("Highlight ") + name + QStringLiteral(" files in the map");
}

QString FileKindToggle::accessibilityValue() const
{
    return displayText(ByteFormatter::format(values_.bytes)) + QStringLiteral(", ") + percentText(values_.share);
}

// Two conditions must hold: the version with the percentage is current, and the share is above
// zero, the same test refresh() uses to show the label.
bool FileKindToggle::showsPercentage() const { return layouts_->currentIndex() == 0 && values_.share > 0; }

void FileKindToggle::refresh()
{
    setActive(values_.isOn);
    setLinkedHover(values_.isLinkedHover);
    setChecked(values_.isOn);
    setPlainToolTip(this, tooltipText());
    setAccessibleName(displayText(title(values_.kind)));
    Accessibility::setValue(this, QAccessible::CheckBox, accessibilityValue());
    // Both versions are written, including the one not on show, since a change of width may bring
    // it up without another refresh.
    for (QLabel* size : sizeLabels_) size->setText(sizeText(values_.bytes));
    for (QLabel* percent : percentLabels_) {
        percent->setText(percentText(values_.share));
        // The test is on the share itself, before rounding. NaN fails it too, so the label is
        // hidden in that case.
        percent->setVisible(values_.share > 0);
    }
}

// --- SmartHighlightsSummary ----------------------------------------------------------

QString SmartHighlightsSummary::stageTitle(std::int64_t stageBytes, bool stagesSelection)
{
    // Amounts below one byte are left out of the title: "Stage Selected · 1.2 GB" or "Stage 1.2
    // GB" with an amount, plain "Stage Selected" or "Stage" without.
    if (stageBytes >= 1) {
        const QString size = displayText(ByteFormatter::format(stageBytes));
        return stagesSelection ? QString::fromUtf8("Stage Selected \u00b7 ") + size : QStringLiteral("Stage ") + size;
    }
    return stagesSelection ? QStringLiteral("Stage Selected") : QStringLiteral("Stage");
}

// Works out the stage button's look from the values alone, without touching a widget. The first
// state that applies wins: staging, then a review in preparation, then a finished review, then the
// plain title.
SmartHighlightsSummary::StageButtonLook SmartHighlightsSummary::stageButtonLook(const Values& v)
{
    StageButtonLook look;
    if (v.isStaging) {
        // The empty symbol is a signal: refresh() takes it to mean that the spinner is shown in
        // place of an icon.
        look = {{}, QString::fromUtf8("Adding\u2026"), QStringLiteral("Adding to the Collector"), {}, true};
    } else if (v.isStageReviewPreparing) {
        look = {QStringLiteral("list.bullet.rectangle"), QStringLiteral("Show Review"),
                QStringLiteral("Show review in progress"), {}, true};
    } else if (v.isStageReviewReady) {
        look = {QStringLiteral("checkmark.circle"), QStringLiteral("Review Ready"),
                QStringLiteral("Review ready. Open review"), {}, true};
    } else {
        const QString title = stageTitle(v.stageBytes, v.stagesSelection);
        look = {QStringLiteral("archivebox"), title, title, {}, true};
    }
    const bool reviewing = v.isStageReviewPreparing || v.isStageReviewReady;
    look.tooltip = reviewing ? QStringLiteral("Show the current review list") : v.stageHelp;
    // Staging in progress blocks the button. During a review it stays enabled even with nothing to
    // stage, as it then leads to the list. Otherwise it needs a selection or an amount: no
    // selection and 0 bytes disable it, while a selection at 0 bytes does not.
    look.enabled = !v.isStaging && (reviewing || v.stagesSelection || v.stageBytes != 0);
    return look;
}

SmartHighlightsSummary::SmartHighlightsSummary(Values values, std::function<void()> onToggleAll,
                                               std::function<void()> onStageReclaimable, QWidget* parent)
    : QWidget(parent),
      values_(std::move(values)),
      onToggleAll_(std::move(onToggleAll)),
      onStageReclaimable_(std::move(onStageReclaimable)),
      guide_(new CleanupTierGuide(this)),
      figures_(new AdaptiveChoice(this)),
      buttons_(new AdaptiveChoice(this))
{
    setObjectName(QStringLiteral("highlights.summary"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(guide_);
    column->addSpacing(2);
    // Side by side is index 0 and stacked is index 1; figuresStacked() and buttonsStacked() rely
    // on this order.
    figures_->addAlternative(makeFigures(false));
    figures_->addAlternative(makeFigures(true));
    column->addWidget(figures_);
    // The order also fills toggles_ and stages_, which toggleButton() and stageButton() index with
    // the current alternative.
    buttons_->addAlternative(makeButtons(false));
    buttons_->addAlternative(makeButtons(true));
    column->addWidget(buttons_);
    refresh();
}

QWidget* SmartHighlightsSummary::makeFigures(bool stacked)
{
    auto* box = new QWidget;
    // The cast gives the two branches a common type; pointers to the two layout classes do not
    // convert to one another.
    QBoxLayout* layout = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout(box)) : new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(stacked ? 4 : 14);
    // Builds icon, value and caption as one item. The value label goes into the list passed in,
    // for refresh() to fill, and the item is returned so that a caller can hide the whole figure.
    const auto figure = [&](const char* symbol, const QColor& tint, const QString& caption,
                            std::vector<QLabel*>& values) {
        auto* item = new QWidget(box);
        auto* row = new QHBoxLayout(item);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        auto* icon = new QLabel(item);
        icon->setPixmap(Symbols::pixmap(symbol, 14, tint, devicePixelRatioF()));
        row->addWidget(icon);
        QLabel* value = plainLabel({}, monospacedDigits(textFont(TextStyle::callout, QFont::DemiBold)),
                                   ThemeColors::textPrimary(), item);
        values.push_back(value);
        row->addWidget(value);
        row->addWidget(plainLabel(caption, textFont(TextStyle::callout), ThemeColors::textSecondary(), item));
        item->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->addWidget(item, 0, Qt::AlignLeft);
        return item;
    };
    figure("checkmark.seal.fill", ThemeColors::success(), QStringLiteral("safe estimate"), safeValues_);
    // Only the review figure is kept as an item, because refresh() hides it when there is nothing
    // to review; the safe figure is always shown.
    reviewFigures_.push_back(figure("eye", ThemeColors::warning(), QStringLiteral("review first"), reviewValues_));
    // Side by side, the stretch takes the spare width so the figures stay together at the start.
    // The stacked version aligns each item by itself.
    if (!stacked) layout->addStretch(1);
    return box;
}

QWidget* SmartHighlightsSummary::makeButtons(bool stacked)
{
    auto* box = new QWidget;
    QBoxLayout* layout = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout(box)) : new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QPushButton* toggle = smallButton(box);
    toggle->setObjectName(QStringLiteral("highlights.toggleAll"));
    connect(toggle, &QPushButton::clicked, this, [this] {
        if (onToggleAll_) onToggleAll_();
    });
    toggles_.push_back(toggle);
    layout->addWidget(toggle, 0, Qt::AlignLeft);

    QPushButton* stage = smallButton(box);
    stage->setObjectName(QStringLiteral("highlights.stage"));
    // A style sheet replaces the native button drawing, so the pressed and disabled looks have to
    // be given here as well. Both use the muted accent; the disabled one also fades its text.
    stage->setStyleSheet(QStringLiteral("QPushButton { background: ") + ThemeColors::accent().name() +
                         QStringLiteral("; color: white; border-radius: 5px; padding: 3px 10px; }"
                                        " QPushButton:pressed { background: ") +
                         ThemeColors::accentMuted().name() +
                         QStringLiteral("; } QPushButton:disabled { background: ") + ThemeColors::accentMuted().name() +
                         QStringLiteral("; color: rgba(255,255,255,0.45); }"));
    // The progress indicator while staging sits where the symbol would.
    auto* spinnerRow = new QHBoxLayout(stage);
    spinnerRow->setContentsMargins(8, 0, 0, 0);
    auto* spinner = new BrackwynLoader(std::nullopt, 12, "archivebox", stage);
    spinner->setObjectName(QStringLiteral("highlights.stage.progress"));
    // The spinner lies on top of the button and must let the mouse through to it.
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinnerRow->addWidget(spinner, 0, Qt::AlignLeft | Qt::AlignVCenter);
    spinnerRow->addStretch(1);
    // The same callback runs whatever the button reads at the time, so its receiver has to tell
    // from its own state whether to stage or to show the review.
    connect(stage, &QPushButton::clicked, this, [this] {
        if (onStageReclaimable_) onStageReclaimable_();
    });
    stages_.push_back(stage);
    layout->addWidget(stage, 0, Qt::AlignLeft);
    if (!stacked) layout->addStretch(1);
    return box;
}

void SmartHighlightsSummary::setValues(Values values)
{
    values_ = std::move(values);
    refresh();
}

void SmartHighlightsSummary::refresh()
{
    // While the estimate is being updated a word replaces the safe figure; the review figure goes
    // on showing its amount.
    const QString safe = values_.isUpdatingEstimate ? QString::fromUtf8("Updating\u2026")
                                                    : displayText(ByteFormatter::format(values_.reclaimableBytes));
    for (QLabel* label : safeValues_) label->setText(safe);
    // Less than one byte to review hides the whole figure, caption and icon included. Its label
    // still gets a text, which reviewFigureText() must therefore not return unchecked.
    const bool review = values_.reviewBytes >= 1;
    for (QWidget* figure : reviewFigures_) figure->setVisible(review);
    for (QLabel* label : reviewValues_) label->setText(displayText(ByteFormatter::format(values_.reviewBytes)));

    const QString toggleText = values_.allOn ? QStringLiteral("Clear All") : QStringLiteral("Highlight All");
    for (QPushButton* toggle : toggles_) {
        toggle->setText(toggleText);
        toggle->setAccessibleName(toggleText);
    }
    const StageButtonLook look = stageButtonLook(values_);
    for (QPushButton* stage : stages_) {
        const bool spinning = look.symbol.isEmpty();
        stage->setIcon(spinning ? QIcon()
                                : QIcon(Symbols::pixmap(look.symbol.toStdString(), 13, Qt::white, devicePixelRatioF())));
        // The spaces move the text clear of the spinner, which sits at the left edge where the
        // icon has just been removed.
        stage->setText(spinning ? QStringLiteral("     ") + look.text : look.text);
        stage->setAccessibleName(look.accessibleName);
        setPlainToolTip(stage, look.tooltip);
        stage->setEnabled(look.enabled);
        // Each stage button holds a single loader, made in makeButtons(), so the search by type
        // finds the right one.
        if (auto* spinner = stage->findChild<BrackwynLoader*>()) spinner->setVisible(spinning);
    }
    // New texts change the widths the versions need, so the surrounding layout is told to ask for
    // their sizes again.
    figures_->updateGeometry();
    buttons_->updateGeometry();
}

QPushButton* SmartHighlightsSummary::toggleButton() const
{
    // A negative index counts as the first version; converted to size_t as it is, it would become
    // a huge number and at() would throw.
    return toggles_.at(static_cast<size_t>(std::max(0, buttons_->currentIndex())));
}

QPushButton* SmartHighlightsSummary::stageButton() const
{
    return stages_.at(static_cast<size_t>(std::max(0, buttons_->currentIndex())));
}

// The first label will do, because refresh() gives both versions the same text.
QString SmartHighlightsSummary::safeFigureText() const { return safeValues_.front()->text(); }

QString SmartHighlightsSummary::reviewFigureText() const
{
    // Repeats the test from refresh(), so the result is empty exactly when the figure is hidden.
    return values_.reviewBytes >= 1 ? reviewValues_.front()->text() : QString();
}

bool SmartHighlightsSummary::figuresStacked() const { return figures_->currentIndex() == 1; }

bool SmartHighlightsSummary::buttonsStacked() const { return buttons_->currentIndex() == 1; }

}  // namespace brackwyn

#include "moc_HighlightViews.cpp"
