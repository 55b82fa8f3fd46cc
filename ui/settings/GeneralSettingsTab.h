#pragma once

// The General tab: the view mode the main window opens with, the software
// update preferences of the update manager with a manual check, and the
// legal links. The mode is read from and written to the user defaults
// directly; the update switches only ask the update manager, and always
// show the manager's values.

#include "shell/AppLinks.h"
#include "ui/kit/UrlOpener.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QVBoxLayout;

namespace brackwyn {

namespace platform {
class UserDefaults;
}
class SettingsSection;
class UpdateManager;

class GeneralSettingsTab : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* defaultVisualizationKey = "defaultVisualizationMode";

    // Without an update manager (a test host) there is no "Software
    // Updates" section.
    GeneralSettingsTab(platform::UserDefaults& defaults, UpdateManager* updates, AppLinks links,
                       QWidget* parent = nullptr, UrlOpener open = openWithDesktop);

    QComboBox* defaultViewPicker() const { return picker_; }

private:
    void showStoredMode();
    void rebuildUpdates();

    platform::UserDefaults& defaults_;
    QPointer<UpdateManager> updates_;
    QComboBox* picker_ = nullptr;
    SettingsSection* updatesSection_ = nullptr;
    QWidget* updatesContent_ = nullptr;
};

}  // namespace brackwyn
