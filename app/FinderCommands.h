#pragma once

// The search overlay's model as the menu commands see it: published by the
// main window while the overlay is open, so that Quick Look (Ctrl+Y) acts
// on the selected hit and Next Search Scope (Ctrl+Shift+S) cycles the
// scope, also while the search field has the focus.

#include "app/FocusedValues.h"
#include "model/PathSafetyCheck.h"

#include <QObject>

namespace brackwyn {

class FinderSearchViewModel;

class FinderCommands final : public QObject, public FinderCommandTarget {
    Q_OBJECT
public:
    FinderCommands(FinderSearchViewModel& model, PathSafetyCheck pathSafety, FocusedValues& focused,
                   QObject* parent = nullptr);

    FinderSearchScope scope() const override;
    void setScope(FinderSearchScope scope) override;
    std::optional<DiskNode> selectedFileNode() const override;

private:
    FinderSearchViewModel& model_;
    PathSafetyCheck pathSafety_;
};

}  // namespace brackwyn
