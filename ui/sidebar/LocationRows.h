#pragma once

// The sidebar's own rows on the shared row chrome: one scan location (This
// Computer, Home or a folder), the Trash row that opens the Trash sheet
// (never drawn as selected, also while the sheet is open), and the title
// over a group of rows, plain or collapsible with a turning chevron.

#include "model/ScanLocation.h"
#include "ui/sidebar/SidebarMotion.h"
#include "ui/kit/Text.h"
#include "ui/kit/SidebarRowChrome.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>

namespace brackwyn {

class LocationRow : public SidebarRowButton {
    Q_OBJECT
public:
    LocationRow(ScanLocation location, bool isSelected, std::function<void()> onOpen, QWidget* parent = nullptr);
    const ScanLocation& location() const { return location_; }
    void setSelected(bool isSelected);
    bool isSelected() const { return isActive(); }
    MiddleElidedLabel* titleLabel() const { return title_; }
    static QString titleText(const ScanLocation& location);

protected:
    void nextCheckState() override {}

private:
    ScanLocation location_;
    MiddleElidedLabel* title_;
};

class TrashRow : public SidebarRowButton {
    Q_OBJECT
public:
    explicit TrashRow(std::function<void()> onOpen, QWidget* parent = nullptr);
};

// The title over a group of rows. With a value to flip it is a flat button
// whose chevron points down while expanded; without one, a plain label.
class SidebarSectionHeader : public QAbstractButton {
    Q_OBJECT
public:
    struct Binding {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };
    SidebarSectionHeader(const QString& title, std::optional<Binding> isExpanded = std::nullopt,
                         platform::Scheduler* scheduler = nullptr, QWidget* parent = nullptr);

    bool isCollapsible() const { return binding_.has_value(); }
    // Reads the bound value and writes its negation; the chevron turns on a
    // spring.
    void toggle();
    // The bound value changed elsewhere: the chevron follows.
    void sync();
    double chevronAngle() const;
    QString accessibilityValue() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    QString title_;
    std::optional<Binding> binding_;
    FrameTicker ticker_;
    SpringValue turn_;
};

}  // namespace brackwyn
