// The main window's sheets of the synthetic tiles (sheet 2) and of the
// folders a scan could not read (sheet 8): what each is built from.

#include "explorer/ExplorerViewModel.h"
#include "platform/PathText.h"
#include "platform/System.h"
#include "removal/PrivacyPermissions.h"
#include "ui/kit/UrlOpener.h"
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
        // The way to more access exists only inside a Flatpak that keeps
        // the host's files out; it leads to the unreadable folders' sheet,
        // which holds the command.
        const bool noWayToMore = !fileSystemAccessCommand().has_value();
        auto* sheet = new HiddenSpaceDetailSheet(
            node, std::move(load), noWayToMore,
            [explorer] {
                explorer->setSyntheticDetail(std::nullopt);
                explorer->setShowFullDiskAccessSheet(true);
            },
            [explorer] { explorer->setSyntheticDetail(std::nullopt); }, parent);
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
    // The folders and their owners are read off the main thread.
    auto load = [explorer](std::function<void(std::vector<FullDiskAccessSheet::Folder>)> done) {
        explorer->unreadableFolders(-1)
            .then(explorer, [done = std::move(done)](std::vector<ExplorerViewModel::UnreadableFolder> found) {
                std::vector<FullDiskAccessSheet::Folder> folders;
                for (ExplorerViewModel::UnreadableFolder& f : found)
                    folders.push_back({std::move(f.path), std::move(f.owner), f.isYours});
                done(std::move(folders));
            });
    };
    FullDiskAccessSheet::Actions actions;
    // This computer starts at once: the check before a first scan is what
    // may have raised this sheet.
    actions.rescan = [explorer] {
        const ScanTarget target = explorer->displayedTarget();
        if (target == ScanTarget::thisMac())
            explorer->startThisMacScan();
        else
            explorer->scan(target);
    };
    actions.reveal = [guard](const std::string& path) {
        if (guard) guard->revealNode(DiskNode(path, platform::PathText::lastPathComponent(path), path));
    };
    actions.copy = [guard](const QString& text) {
        if (!guard) return;
        if (guard->environment_.copyText)
            guard->environment_.copyText(text);
        else
            copyToClipboard(text);
    };
    return new FullDiskAccessSheet(explorer_.fullDiskAccessSkippedCount(), std::move(load), fileSystemAccessCommand(),
                                   std::move(actions), platform::userDatabaseHomePath(),
                                   explorer_.displayedTarget().hasHiddenSpace(), parent);
}

}  // namespace brackwyn
