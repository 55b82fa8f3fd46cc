// Scan actions, folder refresh and synthetic details.

#include "explorer/ExplorerViewModel.h"

namespace brackwyn {

void ExplorerViewModel::scanThisMac() {}
void ExplorerViewModel::startThisMacScan() {}
void ExplorerViewModel::scan(const ScanTarget&) {}
void ExplorerViewModel::scanFolder(const std::string&) {}
void ExplorerViewModel::handleFolderPanelResult(bool, std::optional<std::string>) {}
void ExplorerViewModel::openLocation(const ScanLocation&) {}
bool ExplorerViewModel::isRestoringThisMacMap() const { return false; }
void ExplorerViewModel::requestFolderRefresh(const DiskNode&) {}
void ExplorerViewModel::refreshFolder(const std::string&) {}
void ExplorerViewModel::dismissRescanNotice() {}
void ExplorerViewModel::cancelScan() {}
bool ExplorerViewModel::isIdle() const { return session_->runningTargets().empty(); }
bool ExplorerViewModel::openSyntheticDetail(const DiskNode&) { return false; }
platform::Task<std::optional<FoldedItems>> ExplorerViewModel::foldedItems(const DiskNode&)
{
    platform::Task<std::optional<FoldedItems>> task;
    task.fulfil(std::nullopt);
    return task;
}
platform::Task<HiddenSpaceDetail> ExplorerViewModel::hiddenSpaceDetails(const DiskNode&)
{
    platform::Task<HiddenSpaceDetail> task;
    task.fulfil({});
    return task;
}
HiddenSpaceDetail ExplorerViewModel::buildHiddenSpaceDetail(
    const std::shared_ptr<ScanStore>&, const HiddenSpaceBreakdown&,
    const std::function<std::vector<HiddenSpaceProbe::SystemVolume>()>&,
    const std::function<std::optional<std::int64_t>()>&)
{
    return {};
}

}  // namespace brackwyn
