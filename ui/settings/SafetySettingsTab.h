#pragma once

// The Safety & Rules tab: whether cleanups open on Move to Trash (the one
// safety choice a person makes) and, in fixed text, the protections that
// are always on.

#include <QWidget>

class QCheckBox;
class QLabel;

namespace brackwyn {

namespace platform {
class UserDefaults;
}

class SafetySettingsTab : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* alwaysPreferTrashKey = "alwaysPreferTrash";

    explicit SafetySettingsTab(platform::UserDefaults& defaults, QWidget* parent = nullptr);

    // The protections' fixed text, naming what the removal path's gate
    // refuses.
    static QString protectionText();

    QCheckBox* preferTrashToggle() const { return toggle_; }
    QLabel* footer() const { return footer_; }

private:
    void showStored();

    platform::UserDefaults& defaults_;
    QCheckBox* toggle_ = nullptr;
    QLabel* footer_ = nullptr;
};

// The "Always on" badge: a green shield and title; not a control.
QWidget* alwaysOnBadge(QWidget* parent = nullptr);

}  // namespace brackwyn
