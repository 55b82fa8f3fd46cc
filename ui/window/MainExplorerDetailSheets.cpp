// The main window's sheets of the synthetic tiles (sheet 2) and of the Full
// Disk Access recommendation (sheet 8): what each is built from.

#include "explorer/ExplorerViewModel.h"
#include "removal/PrivacyPermissions.h"
#include "ui/sheets/FullDiskAccessSheet.h"
#include "ui/sheets/SyntheticDetailSheets.h"
#include "ui/window/MainExplorerView.h"

#include <QPointer>

namespace brackwyn {

QDialog* MainExplorerView::makeSyntheticDetailSheet(QWidget* parent)
{
    const std::optional<SyntheticDetail>& detail = explorer_.syntheticDetail();
    if (!detail) return nullptr;
    const DiskNode node = detail->node();
    ExplorerViewModel* explorer = &explorer_;
    QPointer<MainExplorerView> guard(this);
    if (detail->kind() == SyntheticDetail::Kind::hiddenSpace) {
        // The figures of the map on display, measured once per presentation;
        // the answer comes back on the main thread while the explorer lives.
        auto load = [explorer, node](std::function<void(std::optional<HiddenSpaceDetail>)> done) {
            explorer->hiddenSpaceDetails(node).then(explorer, [done = std::move(done)](HiddenSpaceDetail figures) {
                done(std::move(figures));
            });
        };
        auto* sheet = new HiddenSpaceDetailSheet(
            node, std::move(load), explorer_.hasFullDiskAccess(),
            [guard] {
                if (guard) guard->openFullDiskAccessPane();
            },
            [explorer] { explorer->setSyntheticDetail(std::nullopt); }, parent);
        // The permission as it reads now, without measuring again.
        connect(&explorer_, &ExplorerViewModel::fullDiskAccessStatusChanged, sheet,
                [sheet, explorer] { sheet->setHasFullDiskAccess(explorer->hasFullDiskAccess()); });
        return sheet;
    }
    // The folded items, queried off the main thread inside the explorer.
    auto load = [explorer, node](std::function<void(std::optional<FoldedItems>)> done) {
        explorer->foldedItems(node).then(explorer, std::move(done));
    };
    return new FoldedItemsSheet(
        node, std::move(load), makeNodeActions(),
        [guard](std::function<void()> action) {
            if (guard) guard->closeDetailThen(std::move(action));
        },
        parent);
}

QDialog* MainExplorerView::makeFullDiskAccessSheet(QWidget* parent)
{
    ExplorerViewModel* explorer = &explorer_;
    QPointer<MainExplorerView> guard(this);
    return new FullDiskAccessSheet([explorer] { explorer->startThisMacScan(); },
                                   [guard] {
                                       if (guard) guard->openFullDiskAccessPane();
                                   },
                                   explorer_.defaults(), parent);
}

void MainExplorerView::openPrivacyPane(const std::optional<QUrl>& url)
{
    if (environment_.openPrivacySettings)
        environment_.openPrivacySettings(url);
    else
        openPrivacySettings(url);
}

void MainExplorerView::openFullDiskAccessPane() { openPrivacyPane(settingsURL(PermissionHint::fullDiskAccess)); }

}  // namespace brackwyn
