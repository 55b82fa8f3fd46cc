#include "app/FinderCommands.h"

#include "screens/search/FinderSearchViewModel.h"

namespace brackwyn {

FinderCommands::FinderCommands(FinderSearchViewModel& model, PathSafetyCheck pathSafety, FocusedValues& focused,
                               QObject* parent)
    : QObject(parent), model_(model), pathSafety_(std::move(pathSafety))
{
    for (auto signal : {&FinderSearchViewModel::scopeChanged, &FinderSearchViewModel::resultsChanged,
                        &FinderSearchViewModel::selectedIDChanged})
        connect(&model_, signal, &focused, &FocusedValues::notifyChanged);
}

FinderSearchScope FinderCommands::scope() const { return model_.scope(); }

void FinderCommands::setScope(FinderSearchScope scope) { model_.setScope(scope); }

std::optional<DiskNode> FinderCommands::selectedFileNode() const
{
    if (const IndexedFile* file = model_.selectedFile()) return file->asDiskNode(pathSafety_);
    return std::nullopt;
}

}  // namespace brackwyn
