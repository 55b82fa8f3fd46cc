#pragma once

// The search overlay's model as the menu commands see it: published by the
// main window while the overlay is open, so that Quick Look (Ctrl+Y) acts
// on the selected hit and Next Search Scope (Ctrl+Shift+S) cycles the
// scope, also while the search field has the focus.

#include "app/FocusedValues.h"
#include "model/IndexedFile.h"

#include <QObject>

#include <functional>

namespace brackwyn {

class FinderSearchViewModel;

class FinderCommands final : public QObject, public FinderCommandTarget {
    Q_OBJECT
public:
    // `lookedAt` gives the node Quick Look shows for a hit.
    using LookedAt = std::function<DiskNode(const IndexedFile&)>;
    FinderCommands(FinderSearchViewModel& model, LookedAt lookedAt, FocusedValues& focused, QObject* parent = nullptr);

    FinderSearchScope scope() const override;
    void setScope(FinderSearchScope scope) override;
    std::optional<DiskNode> selectedFileNode() const override;

private:
    FinderSearchViewModel& model_;
    LookedAt lookedAt_;
};

}  // namespace brackwyn
