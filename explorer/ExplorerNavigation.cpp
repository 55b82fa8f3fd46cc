// Navigation history and folder loading.

#include "explorer/ExplorerViewModel.h"

namespace brackwyn {

void ExplorerViewModel::navigate(std::string_view) {}
void ExplorerViewModel::goBack() {}
void ExplorerViewModel::goForward() {}
void ExplorerViewModel::goTo(const NavigationLocation&) {}
void ExplorerViewModel::pushHistory(const NavigationLocation&) {}
void ExplorerViewModel::resetHistory(std::vector<NavigationLocation>) {}
void ExplorerViewModel::selectTarget(const ScanTarget&, std::string_view) {}
void ExplorerViewModel::loadFolder() {}
std::optional<ScanTarget> ExplorerViewModel::targetForPath(std::string_view, bool) const { return std::nullopt; }
bool ExplorerViewModel::isFolderLoaded(std::string_view) const { return false; }
void ExplorerViewModel::startSlowLoadTimer() {}
bool ExplorerViewModel::applyFolderSnapshot(std::optional<FolderSnapshot>, const ScanTarget&, const std::string&)
{
    return false;
}
void ExplorerViewModel::handleMissingFolder(const ScanTarget&, const std::string&) {}
std::optional<std::string> ExplorerViewModel::parentWithinRoot(std::string_view, std::string_view)
{
    return std::nullopt;
}
bool ExplorerViewModel::covers(const TargetState&, std::string_view, bool) { return false; }
std::string ExplorerViewModel::homePath() const { return "/"; }

}  // namespace brackwyn
