/*
 * Shows the filter values in a set of controls and reports the person's edits as signals. The
 * SearchFilters functions hold the rules for rows, rounding and texts, and use no widgets. An edit
 * updates the copy in values_ first and is then emitted, so a slot that reads values() sees the
 * new state. Values from the caller take the opposite path through setValues(), which fills the
 * controls without emitting the view's signals.
 */
#include "ui/window/SearchFiltersPopoverView.h"

#include "ui/kit/AccentSlider.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>
#include <cstdint>
#include <limits>

namespace brackwyn {

namespace SearchFilters {

std::vector<SmartLens> lensRows()
{
    std::vector<SmartLens> rows;
    for (const SmartLens lens : allSmartLenses)
        if (isSelectable(lens)) rows.push_back(lens);
    return rows;
}

std::optional<double> minimumSizeWrite(double current, double proposed)
{
    const double rounded = std::round(proposed);
    // Both sides are normally whole numbers, so exact comparison works: with 5 stored, 5.4 rounds
    // to 5 and writes nothing, while 5.5 rounds to 6 and is written. A drag within one step
    // therefore reports nothing. If the caller had stored 5.4, a proposed 5.4 would still write 5.
    if (rounded == current) return std::nullopt;
    return rounded;
}

// Only an exact zero counts, so 0.4 is still a limit and minimumSizeText() shows it as "≥ 0 GB".
bool isAnySize(double minimumSizeGB) { return minimumSizeGB == 0 || !std::isfinite(minimumSizeGB); }

namespace {

// The integer part, with the value first brought into the 64-bit range so
// that the conversion is defined for any number.
std::int64_t integerPart(double value)
{
    // Casting 2^63 or more to a signed 64-bit integer is undefined, and doubles just below 2^63
    // are 1024 apart, which makes 2^63 - 1024 the highest usable bound. Clamping would let NaN
    // through, so callers must rule it out with isAnySize() first.
    constexpr double highest = 9223372036854774784.0;  // the largest double below 2^63
    return static_cast<std::int64_t>(std::trunc(std::clamp(value, -highest, highest)));
}

}  // namespace

QString minimumSizeText(double minimumSizeGB)
{
    if (isAnySize(minimumSizeGB)) return QStringLiteral("Any");
    // The fraction is cut off, not rounded: 2.9 gives "≥ 2 GB".
    return QString::fromUtf8("\u2265 ") + QString::number(integerPart(minimumSizeGB)) + QStringLiteral(" GB");
}

QString minimumSizeAccessibleValue(double minimumSizeGB)
{
    if (isAnySize(minimumSizeGB)) return QStringLiteral("Any size");
    return QString::number(integerPart(minimumSizeGB)) + QStringLiteral(" gigabytes");
}

}  // namespace SearchFilters

SearchFiltersPopoverView::SearchFiltersPopoverView(Values values, QWidget* parent) : QWidget(parent), values_(values)
{
    setFixedWidth(340);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(12);
    // 340 wide whatever the texts; as high as the content needs.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* lensSection = new QGroupBox(QStringLiteral("Smart Lens"), this);
    auto* lensForm = new QFormLayout(lensSection);
    lens_ = new QComboBox(lensSection);
    // Each row carries its lens as an int in the item data. Both the activated handler and
    // setValues() go through that data, so row positions need not match the enum's values.
    for (const SmartLens lens : SearchFilters::lensRows()) {
        const std::string_view title = brackwyn::title(lens);
        lens_->addItem(QIcon(Symbols::pixmap(systemImage(lens), 14, ThemeColors::textPrimary(), devicePixelRatioF())),
                       QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                       static_cast<int>(lens));
    }
    lensForm->addRow(QStringLiteral("Show"), lens_);
    root->addWidget(lensSection);

    auto* filterSection = new QGroupBox(QStringLiteral("Search Filters"), this);
    auto* filterForm = new QFormLayout(filterSection);
    auto* sizeRow = new QHBoxLayout;
    slider_ = new AccentSlider(0, 50, 1, ThemeColors::orange(), QStringLiteral("Minimum size"), 16, 4, filterSection);
    sizeRow->addWidget(slider_, 1);
    sizeText_ = plainLabel(QString(), font(), ThemeColors::textPrimary(), filterSection);
    // The fixed width keeps the slider from changing length as the text switches between "Any" and
    // a number.
    sizeText_->setFixedWidth(60);
    sizeText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizeRow->addWidget(sizeText_);
    filterForm->addRow(QStringLiteral("Minimum size"), sizeRow);
    dormant_ = new QCheckBox(QStringLiteral("Dormant over 180 days"), filterSection);
    filterForm->addRow(dormant_);
    safe_ = new QCheckBox(QStringLiteral("Safe to delete only"), filterSection);
    filterForm->addRow(safe_);
    root->addWidget(filterSection);

    // The controls are filled before any connection exists, so the starting values are not
    // reported as choices.
    setValues(values_);

    // QComboBox sends activated only for a choice made by the person, including picking the same
    // row again; setCurrentIndex() does not trigger it.
    connect(lens_, &QComboBox::activated, this, [this](int index) {
        const auto lens = static_cast<SmartLens>(lens_->itemData(index).toInt());
        values_.lens = lens;
        emit lensChosen(lens);
    });
    connect(slider_, &AccentSlider::valueEdited, this, [this](double proposed) {
        const std::optional<double> write = SearchFilters::minimumSizeWrite(values_.minimumSizeGB, proposed);
        if (!write) return;
        values_.minimumSizeGB = *write;
        // Puts the rounded value back into the slider and both texts, so they agree with what is
        // about to be emitted.
        showMinimumSize();
        emit minimumSizeGBChosen(*write);
    });
    connect(dormant_, &QCheckBox::toggled, this, [this](bool on) {
        values_.dormantOnly = on;
        emit dormantOnlyChosen(on);
    });
    connect(safe_, &QCheckBox::toggled, this, [this](bool on) {
        values_.safeOnly = on;
        emit safeOnlyChosen(on);
    });
}

void SearchFiltersPopoverView::setValues(const Values& values)
{
    values_ = values;
    // QCheckBox::toggled also fires for changes made in code, so without the blockers setChecked()
    // would report the caller's own values back. They last until the function returns.
    const QSignalBlocker blockLens(lens_), blockDormant(dormant_), blockSafe(safe_);
    // A lens without a row (duplicates) leaves the picker with no choice.
    lens_->setCurrentIndex(lens_->findData(static_cast<int>(values_.lens)));
    dormant_->setChecked(values_.dormantOnly);
    safe_->setChecked(values_.safeOnly);
    showMinimumSize();
}

void SearchFiltersPopoverView::showMinimumSize()
{
    slider_->setDoubleValue(values_.minimumSizeGB);
    slider_->setAccessibleValueText(SearchFilters::minimumSizeAccessibleValue(values_.minimumSizeGB));
    sizeText_->setText(SearchFilters::minimumSizeText(values_.minimumSizeGB));
    setTextColor(sizeText_, SearchFilters::isAnySize(values_.minimumSizeGB) ? ThemeColors::textSecondary()
                                                                             : ThemeColors::textPrimary());
}

}  // namespace brackwyn

#include "moc_SearchFiltersPopoverView.cpp"
