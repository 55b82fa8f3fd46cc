/*
 * Passes the menu commands' questions and the uninstall request straight to the Applications model
 * and keeps no copy of the selection or filter state.
 */
#include "app/ApplicationsCommands.h"

#include "screens/apps/ApplicationsViewModel.h"

namespace brackwyn {

ApplicationsCommands::ApplicationsCommands(ApplicationsViewModel& model, FocusedValues& focused, QObject* parent)
    : QObject(parent), model_(model)
{
    // These connections run from the model to `focused`, so they end with either of those and not
    // with this object.
    for (auto signal : {&ApplicationsViewModel::selectionChanged, &ApplicationsViewModel::appsChanged,
                        &ApplicationsViewModel::isEditingFilterChanged})
        connect(&model_, signal, &focused, &FocusedValues::notifyChanged);
}

std::vector<InstalledApp> ApplicationsCommands::selectedApps() const { return model_.selectedApps(); }
bool ApplicationsCommands::isEditingFilter() const { return model_.isEditingFilter(); }
void ApplicationsCommands::requestUninstall(const std::vector<InstalledApp>& apps) { model_.requestUninstall(apps); }

}  // namespace brackwyn

#include "moc_ApplicationsCommands.cpp"
