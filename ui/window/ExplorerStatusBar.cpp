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
           a.usedBytes == b.usedBytes && a.availableBytes == b.availableBytes && a.itemCount == b.itemCount &&
           a.unreadableCount == b.unreadableCount && a.sizeIsKnown == b.sizeIsKnown &&
           a.itemCountLabel == b.itemCountLabel;
}

}  // namespace

StatusBarView::Inputs ExplorerStatusBar::inputsFor(ExplorerViewModel& explorer, const DiskNode& root)
{
    const bool snapshots = explorer.activeLens() == SmartLens::snapshots;
    StatusBarView::Inputs inputs;
    inputs.path = explorer.breadcrumbNodes();
    // With a filter or lens on, what the canvas shows, not the whole disk.
    // At the disk's root the hidden space counts too, so the figure is the
    // disk's used space as the storage card and `df` read it.
    inputs.usedBytes = HiddenSpaceBreakdown::sizeWithHiddenSpace(root);
    // The volume the window has selected, whatever folder is shown.
    const std::vector<Volume>& volumes = explorer.volumes();
    const auto volume = std::find_if(volumes.begin(), volumes.end(),
                                     [&](const Volume& v) { return v.id == explorer.currentVolumeId(); });
    inputs.availableBytes = volume == volumes.end() ? 0 : volume->availableCapacity;
    // The snapshots lens counts snapshots, the children of its synthetic
    // root, and knows no sizes.
    if (snapshots)
        inputs.itemCount = root.children() ? static_cast<std::int64_t>(root.children()->size()) : 0;
    else
        inputs.itemCount = root.totalFileCount();
    inputs.unreadableCount = std::max<std::int64_t>(0, explorer.scanSession().unreadableCount(explorer.displayedTarget()));
    inputs.sizeIsKnown = !snapshots;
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
