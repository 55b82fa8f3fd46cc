#include "ui/window/ExplorerStatusBar.h"

#include "explorer/ExplorerViewModel.h"
#include "scan/tree/HiddenSpaceBreakdown.h"
#include "session/ScanSession.h"

#include <QVBoxLayout>

#include <algorithm>

namespace brackwyn {

namespace {

// What the bar shows of its inputs: the segments' identities and titles
// and the figures. The bar rebuilds its path on every new input, so equal
// figures (the progress of a scan of another target, say) are not handed
// on.
bool showsTheSame(const StatusBarView::Inputs& a, const StatusBarView::Inputs& b)
{
    const auto sameSegment = [](const DiskNode& x, const DiskNode& y) { return x.id() == y.id() && x.name() == y.name(); };
    return std::equal(a.path.begin(), a.path.end(), b.path.begin(), b.path.end(), sameSegment) &&
           a.usedBytes == b.usedBytes && a.availableBytes == b.availableBytes && a.availableOn == b.availableOn &&
           a.itemCount == b.itemCount &&
           a.unreadableCount == b.unreadableCount && a.sizeIsKnown == b.sizeIsKnown &&
           a.itemCountLabel == b.itemCountLabel;
}

}  // namespace

StatusBarView::Inputs ExplorerStatusBar::inputsFor(ExplorerViewModel& explorer, const DiskNode& shown)
{
    const bool lens = explorer.activeLens() == SmartLens::snapshots;
    // The snapshots lens speaks of snapshots only once the file system
    // listed them. Of a disk that keeps none (ext4), or a listing not had,
    // the bar keeps the folder's own figures, as without the lens.
    const bool snapshots = lens && explorer.snapshotLensState() != SnapshotLensState::unavailable;
    const DiskNode& root = lens && !snapshots ? explorer.currentFolderNode() : shown;
    StatusBarView::Inputs inputs;
    inputs.path = explorer.breadcrumbNodes();
    // The disk holding the folder on screen, which may be another than the
    // one the window has selected (a folder scanned on a second disk): its
    // free space, named where it is not the computer's own disk.
    const std::optional<Volume> volume = explorer.openFolderVolume();
    const bool hasVolume = volume.has_value();
    inputs.availableBytes = hasVolume ? volume->availableCapacity : 0;
    if (hasVolume && volume->role != VolumeRole::startup) inputs.availableOn = QString::fromStdString(volume->name);
    const ScanTarget& target = explorer.displayedTarget();
    const bool hasMap = explorer.scanSession().states().find(target) != nullptr;
    // With a filter or lens on, what the canvas shows, not the whole disk.
    // At the root of this computer's map the figure is the disk's used
    // space: the storage card's own reading of it, so that the two never
    // disagree. Before any map there is only the card's figure to show.
    const bool computerRoot = target.hasHiddenSpace() && (!explorer.isFilterConditionOn() || (lens && !snapshots)) &&
                              explorer.currentPath() == explorer.displayedRootPath();
    // Of snapshots listed: their count and sizes; of none listed, that
    // there are none, and no size; while the listing is under way, nothing.
    const bool listed = snapshots && explorer.snapshotLensState() == SnapshotLensState::available;
    const bool anyListed = listed && root.children() && !root.children()->empty();
    // The used space where it is the card's is the card's volume's: this
    // computer's over all its disks for its map, else the folder's disk;
    // the free space above is always the one disk's that holds the folder.
    const std::optional<Volume> computer = target.hasHiddenSpace() ? explorer.currentVolume() : std::nullopt;
    const std::optional<Volume>& card = computer ? computer : volume;
    if (snapshots)
        inputs.usedBytes = anyListed ? std::optional<std::int64_t>(root.size()) : std::nullopt;
    else if (!hasMap)
        inputs.usedBytes = hasVolume ? std::optional<std::int64_t>(card->usedCapacity) : std::nullopt;
    else if (computerRoot && hasVolume && volume->role == VolumeRole::startup)
        inputs.usedBytes = card->usedCapacity;
    else
        inputs.usedBytes = HiddenSpaceBreakdown::sizeWithHiddenSpace(root);
    // The snapshots lens counts snapshots, the children of its synthetic
    // root, once listed. Before any map, an empty folder that stands in for
    // it counts nothing.
    if (snapshots)
        inputs.itemCount = listed ? std::optional<std::int64_t>(
                                        root.children() ? static_cast<std::int64_t>(root.children()->size()) : 0)
                                  : std::nullopt;
    else if (hasMap || root.fileCount() || (root.children() && !root.children()->empty()))
        inputs.itemCount = root.totalFileCount();
    else
        inputs.itemCount = std::nullopt;
    inputs.unreadableCount = explorer.displayedUnreadableCount().value_or(0);
    // Snapshots have sizes only where their file system counts them all.
    const auto sized = [](const DiskNode& node) { return node.sizeIsKnown(); };
    inputs.sizeIsKnown = !anyListed || std::all_of(root.children()->begin(), root.children()->end(), sized);
    inputs.itemCountLabel = snapshots ? QStringLiteral("snapshots") : QStringLiteral("items");
    inputs.onSelectAncestor = [model = &explorer](const DiskNode& node) { model->open(node); };
    return inputs;
}

ExplorerStatusBar::ExplorerStatusBar(ExplorerViewModel& explorer, DiskNode root, QWidget* parent)
    : QWidget(parent), explorer_(explorer), root_(std::move(root))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bar_ = new StatusBarView(inputsFor(explorer_, root_), this);
    layout->addWidget(bar_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    for (auto signal : {&ExplorerViewModel::volumesChanged, &ExplorerViewModel::currentVolumeIdChanged,
                        &ExplorerViewModel::activeLensChanged, &ExplorerViewModel::displayedTargetChanged,
                        &ExplorerViewModel::currentPathChanged, &ExplorerViewModel::snapshotChanged,
                        &ExplorerViewModel::snapshotLensStateChanged,
                        &ExplorerViewModel::diskRootChanged})
        connect(&explorer_, signal, this, &ExplorerStatusBar::refresh);
    ScanSession& session = explorer_.scanSession();
    connect(&session, &ScanSession::statesChanged, this, &ExplorerStatusBar::refresh);
    connect(&session, &ScanSession::targetChanged, this, &ExplorerStatusBar::refresh);
    connect(&session.progressModel(), &ScanProgressModel::progressChanged, this, &ExplorerStatusBar::refresh);
}

void ExplorerStatusBar::setRoot(DiskNode root)
{
    root_ = std::move(root);
    refresh();
}

void ExplorerStatusBar::refresh()
{
    StatusBarView::Inputs inputs = inputsFor(explorer_, root_);
    if (showsTheSame(inputs, bar_->inputs())) return;
    bar_->setInputs(std::move(inputs));
}

}  // namespace brackwyn

#include "moc_ExplorerStatusBar.cpp"
