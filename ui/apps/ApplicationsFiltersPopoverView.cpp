/*
 * Shows the app filters held by the model and writes the user's edits back to it. Edits from the
 * slider and the check box go to the model first, and refresh then sets every control from what
 * the model holds, whether or not it took the edit. The model's change signals lead to the same
 * refresh, so changes made elsewhere appear too. The static helpers turn a size into its texts and
 * snap it to the grid.
 */
#include "ui/apps/ApplicationsFiltersPopoverView.h"

#include "screens/apps/ApplicationsViewModel.h"
#include "ui/kit/AccentSlider.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace brackwyn {

// The finite test comes first because infinity equals its own truncation and casting it to an
// integer is undefined. 3.0 gives "3 GB" and 2.5 gives "2.5 GB".
QString ApplicationsFiltersPopoverView::minimumSizeText(double minimumSizeGB)
{
    if (std::isfinite(minimumSizeGB) && minimumSizeGB == std::trunc(minimumSizeGB))
        return QString::number(static_cast<long long>(minimumSizeGB)) + QStringLiteral(" GB");
    return QString::asprintf("%.1f GB", minimumSizeGB);
}

QString ApplicationsFiltersPopoverView::valueText(double minimumSizeGB)
{
    // Zero means that no minimum is set. The exact comparison works since the grid of halves holds
    // zero exactly.
    if (minimumSizeGB == 0) return QStringLiteral("Any");
    return QString::fromUtf8("\u2265 ") + minimumSizeText(minimumSizeGB);
}

QString ApplicationsFiltersPopoverView::accessibleValue(double minimumSizeGB)
{
    if (minimumSizeGB == 0) return QStringLiteral("Any size");
    return minimumSizeText(minimumSizeGB) + QStringLiteral(" or larger");
}

// Doubling, rounding and halving snaps to halves: 3.2 becomes 6.4, then 6, then 3; 3.3 becomes
// 6.6, then 7, then 3.5.
double ApplicationsFiltersPopoverView::rounded(double proposed)
{
    // std::round takes halves away from zero.
    return std::round(proposed * 2) / 2;
}

ApplicationsFiltersPopoverView::ApplicationsFiltersPopoverView(ApplicationsViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("apps.filters"));
    setFixedWidth(340);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(12);

    auto* section = new QGroupBox(QStringLiteral("App Filters"), this);
    auto* form = new QFormLayout(section);
    auto* sizeRow = new QHBoxLayout;
    slider_ = new AccentSlider(0, 10, 0.5, ThemeColors::warning(), QStringLiteral("Minimum app size"), 16, 4, section);
    slider_->setObjectName(QStringLiteral("apps.filters.minimumSize"));
    sizeRow->addWidget(slider_, 1);
    value_ = plainLabel({}, monospacedFont(font()), ThemeColors::textPrimary(), section);
    // A fixed width keeps the slider from changing length as the text goes from "Any" to "≥ 9.5
    // GB".
    value_->setFixedWidth(64);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizeRow->addWidget(value_);
    form->addRow(QStringLiteral("Minimum size"), sizeRow);
    notOpened_ = new QCheckBox(QStringLiteral("Not opened in the last 3 months"), section);
    notOpened_->setObjectName(QStringLiteral("apps.filters.notOpened"));
    form->addRow(notOpened_);
    root->addWidget(section);

    clearSection_ = new QWidget(this);
    auto* clearRow = new QHBoxLayout(clearSection_);
    clearRow->setContentsMargins(0, 0, 0, 0);
    clear_ = new QPushButton(QStringLiteral("Clear Filters"), clearSection_);
    clear_->setObjectName(QStringLiteral("apps.filters.clear"));
    clearRow->addWidget(clear_);
    clearRow->addStretch(1);
    root->addWidget(clearSection_);

    connect(slider_, &AccentSlider::valueEdited, this, &ApplicationsFiltersPopoverView::chooseMinimumSize);
    connect(notOpened_, &QCheckBox::toggled, this, [this](bool on) {
        model_.setNotOpenedRecentlyOnly(on);
        // The box flips itself; it shows the model's value again.
        refresh();
    });
    // No refresh here: the controls follow through the model's change signals connected below.
    connect(clear_, &QPushButton::clicked, this, [this] { model_.clearFilters(); });
    connect(&model_, &ApplicationsViewModel::minimumSizeGBChanged, this, &ApplicationsFiltersPopoverView::refresh);
    connect(&model_, &ApplicationsViewModel::notOpenedRecentlyOnlyChanged, this,
            &ApplicationsFiltersPopoverView::refresh);
    // Fills the label, which starts empty, and settles whether the clear row shows.
    refresh();
}

void ApplicationsFiltersPopoverView::chooseMinimumSize(double proposed)
{
    const double value = rounded(proposed);
    // Halves are exact in a double, so a plain comparison finds an unchanged value. The refresh
    // below runs even then, to put a slider dragged to 3.2 back on the model's 3.
    if (value != model_.minimumSizeGB()) model_.setMinimumSizeGB(value);
    refresh();
}

void ApplicationsFiltersPopoverView::refresh()
{
    const double minimum = model_.minimumSizeGB();
    slider_->setDoubleValue(minimum);
    slider_->setAccessibleValueText(accessibleValue(minimum));
    value_->setText(valueText(minimum));
    setTextColor(value_, minimum == 0 ? ThemeColors::textSecondary() : ThemeColors::textPrimary());
    {
        // Without the blocker setChecked would emit toggled, which writes the model and calls
        // refresh again.
        const QSignalBlocker block(notOpened_);
        notOpened_->setChecked(model_.notOpenedRecentlyOnly());
    }
    const bool active = model_.hasActiveFilters();
    // isVisibleTo ignores whether the popover itself is on screen; isVisible would be false before
    // it opens and give a wrong answer here.
    if (clearSection_->isVisibleTo(this) != active) {
        clearSection_->setVisible(active);
        // This widget shrinks or grows first, since the frame around it takes its size from it.
        adjustSize();
        if (QWidget* frame = parentWidget()) frame->adjustSize();
    }
}

}  // namespace brackwyn

#include "moc_ApplicationsFiltersPopoverView.cpp"
