#pragma once

// The Applications screen's model as the menu commands see it: published
// by the main window while the screen is shown, so that File ▸ Uninstall…
// (Ctrl+Backspace) and Quick Look (Ctrl+Y) act on the selected apps. Every
// change of what the commands read is passed on as a change of the
// published values.

#include "app/FocusedValues.h"

#include <QObject>

namespace brackwyn {

class ApplicationsViewModel;

class ApplicationsCommands final : public QObject, public ApplicationsCommandTarget {
    Q_OBJECT
public:
    ApplicationsCommands(ApplicationsViewModel& model, FocusedValues& focused, QObject* parent = nullptr);

    std::vector<InstalledApp> selectedApps() const override;
    bool isEditingFilter() const override;
    void requestUninstall(const std::vector<InstalledApp>& apps) override;

private:
    ApplicationsViewModel& model_;
};

}  // namespace brackwyn
