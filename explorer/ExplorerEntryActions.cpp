// Entry actions and presentation.

#include "explorer/ExplorerViewModel.h"

namespace brackwyn {

void ExplorerViewModel::open(const DiskNode&) {}
void ExplorerViewModel::quickLook(const DiskNode&) {}
void ExplorerViewModel::showInfo(const DiskNode&) {}
void ExplorerViewModel::askAdvisor(const DiskNode&) {}
void ExplorerViewModel::showApplications() {}
void ExplorerViewModel::chooseFolderToScan() {}
void ExplorerViewModel::openHome() {}
std::vector<DiskNode> ExplorerViewModel::breadcrumbNodes() const { return {}; }
bool ExplorerViewModel::canGoToEnclosingFolder() const { return false; }
void ExplorerViewModel::goToEnclosingFolder() {}
bool ExplorerViewModel::canGoBack() const { return historyIndex_ > 0; }
bool ExplorerViewModel::canGoForward() const { return historyIndex_ < static_cast<std::int64_t>(history_.size()) - 1; }
bool ExplorerViewModel::showsFullDiskAccessBanner() const { return false; }
void ExplorerViewModel::dismissFullDiskAccessBanner() {}

}  // namespace brackwyn
