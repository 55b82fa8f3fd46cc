#pragma once

// The content of the toolbar's Filters popover on the Applications screen:
// a minimum app size (0 to 10 GB in halves) and "Not opened in the last 3
// months", with "Clear Filters" while either is on. It keeps nothing: the
// controls write the model and show what the model holds, so the filters
// look the same each time the popover opens.

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace brackwyn {

class AccentSlider;
class ApplicationsViewModel;

class ApplicationsFiltersPopoverView final : public QWidget {
    Q_OBJECT
public:
    // "N GB" for a whole number, else one fraction digit ("2.5 GB").
    static QString minimumSizeText(double minimumSizeGB);
    // "Any", else "≥ " and the size text.
    static QString valueText(double minimumSizeGB);
    // "Any size", else the size text and " or larger".
    static QString accessibleValue(double minimumSizeGB);
    // A slider value on the half-gigabyte grid (halves away from zero).
    static double rounded(double proposed);

    explicit ApplicationsFiltersPopoverView(ApplicationsViewModel& model, QWidget* parent = nullptr);

    AccentSlider* slider() const { return slider_; }
    QLabel* valueLabel() const { return value_; }
    QCheckBox* notOpenedToggle() const { return notOpened_; }
    // Shown only while a filter is on.
    QPushButton* clearButton() const { return clear_; }
    QWidget* clearSection() const { return clearSection_; }

    // Writes a slider value as the slider does.
    void chooseMinimumSize(double proposed);

private:
    void refresh();

    ApplicationsViewModel& model_;
    AccentSlider* slider_;
    QLabel* value_;
    QCheckBox* notOpened_;
    QWidget* clearSection_;
    QPushButton* clear_;
};

}  // namespace brackwyn
