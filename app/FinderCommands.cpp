/*
 * Adapts the search overlay's model to the menu commands: scope and selection are read live, and
 * three model signals are passed on as changes of the published values.
 */
#include "app/FinderCommands.h"

#include "screens/search/FinderSearchViewModel.h"

namespace brackwyn {

FinderCommands::FinderCommands(FinderSearchViewModel& model, LookedAt lookedAt, FocusedValues& focused, QObject* parent)
    : QObject(parent), model_(model), lookedAt_(std::move(lookedAt))
{
    for (auto signal : {&FinderSearchViewModel::scopeChanged, &FinderSearchViewModel::resultsChanged,
                        &FinderSearchViewModel::selectedIDChanged})
        connect(&model_, signal, &focused, &FocusedValues::notifyChanged);
}

FinderSearchScope FinderCommands::scope() const { return model_.scope(); }

void FinderCommands::setScope(FinderSearchScope scope) { model_.setScope(scope); }

std::optional<DiskNode> FinderCommands::selectedFileNode() const
{
    // The hit becomes a node only when a command asks, through the function given at construction.
    if (const IndexedFile* file = model_.selectedFile()) return lookedAt_(*file);
    return std::nullopt;
}

}  // namespace brackwyn

#include "moc_FinderCommands.cpp"
