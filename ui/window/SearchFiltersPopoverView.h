#pragma once

// The content of the toolbar's Filters popover over the explorer: a smart
// lens picker and the minimum-size, dormant-only and safe-to-delete-only
// filters. It owns none of the values: the caller sets them and each
// control reports its change at once, so there is nothing to apply or
// reset and closing the popover keeps what was set.

#include "model/SmartLens.h"

#include <QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;

namespace brackwyn {

class AccentSlider;

namespace SearchFilters {
// The lenses the picker offers, in order: every lens but duplicates.
std::vector<SmartLens> lensRows();
// What a slider write stores: the value rounded half away from zero, or
// nothing when that equals the current value.
std::optional<double> minimumSizeWrite(double current, double proposed);
// Whether the minimum size reads as "any size": exactly 0, or no number at
// all.
bool isAnySize(double minimumSizeGB);
// "Any", else "≥ N GB" with N the integer part.
QString minimumSizeText(double minimumSizeGB);
// "Any size", else "N gigabytes".
QString minimumSizeAccessibleValue(double minimumSizeGB);
}  // namespace SearchFilters

class SearchFiltersPopoverView : public QWidget {
    Q_OBJECT
public:
    struct Values {
        SmartLens lens = SmartLens::all;
        double minimumSizeGB = 0;
        bool dormantOnly = false;
        bool safeOnly = false;
        friend bool operator==(const Values&, const Values&) = default;
    };

    explicit SearchFiltersPopoverView(Values values, QWidget* parent = nullptr);

    const Values& values() const { return values_; }
    // Shows the caller's values without reporting them back.
    void setValues(const Values& values);

    QComboBox* lensPicker() const { return lens_; }
    AccentSlider* minimumSizeSlider() const { return slider_; }
    QLabel* minimumSizeLabel() const { return sizeText_; }
    QCheckBox* dormantToggle() const { return dormant_; }
    QCheckBox* safeToggle() const { return safe_; }

signals:
    void lensChosen(SmartLens lens);
    void minimumSizeGBChosen(double minimumSizeGB);
    void dormantOnlyChosen(bool value);
    void safeOnlyChosen(bool value);

private:
    void showMinimumSize();

    Values values_;
    QComboBox* lens_;
    AccentSlider* slider_;
    QLabel* sizeText_;
    QCheckBox* dormant_;
    QCheckBox* safe_;
};

}  // namespace brackwyn
