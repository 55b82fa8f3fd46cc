#include "ui/window/FinderOverlayHost.h"

#include "collector/CollectorViewModel.h"
#include "explorer/ExplorerViewModel.h"
#include "ui/search/FinderOverlay.h"
#include "ui/search/FinderSearchPanel.h"
#include "ui/search/FinderSearchViewModel.h"
#include "ui/window/MainExplorerView.h"

#include <QApplication>
#include <QShortcut>
#include <QTimer>

namespace brackwyn {

FinderOverlayHost::FinderOverlayHost(MainExplorerView& view, PathSafetyCheck pathSafety)
    : QObject(&view), view_(view)
{
    ExplorerViewModel& explorer = view_.explorer();
    model_ = std::make_unique<FinderSearchViewModel>(explorer.scanSession(), explorer.defaults(), explorer.scheduler());

    FinderActionsHost host;
    host.explorer = &explorer;
    host.collector = &view_.collector();
    host.pathSafety = std::move(pathSafety);
    host.nodeActions = view_.makeNodeActions();
    QPointer<FinderOverlayHost> guard(this);
    host.close = [guard] {
        if (guard) guard->close();
    };
    host.revealCollector = [guard] {
        if (guard) guard->view_.revealCollector();
    };
    actions_ = makeFinderActions(std::move(host));

    overlay_ = new FinderOverlay(*model_, actions_, &view_);
    panel_ = new FinderSearchPanel(*model_, actions_, explorer.scheduler());
    overlay_->setPanel(panel_);

    find_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), &view_);
    find_->setContext(Qt::WindowShortcut);
    connect(find_, &QShortcut::activated, this, &FinderOverlayHost::presentSearch);
    searchEverywhere_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), &view_);
    searchEverywhere_->setContext(Qt::WindowShortcut);
    connect(searchEverywhere_, &QShortcut::activated, this, &FinderOverlayHost::presentSearch);

    connect(&explorer, &ExplorerViewModel::isFinderPresentedChanged, this, &FinderOverlayHost::sync);
    sync();
}

FinderOverlayHost::~FinderOverlayHost()
{
    // The panel and overlay are the view's children; the model they read
    // goes first only after them.
    delete overlay_;
}

FinderOverlay* FinderOverlayHost::overlay() const { return overlay_; }

void FinderOverlayHost::presentSearch()
{
    QWidget* window = view_.window();
    previousFocus_ = (window && window->isActiveWindow()) ? QApplication::focusWidget() : nullptr;
    view_.explorer().setIsFinderPresented(true);
}

void FinderOverlayHost::close()
{
    QPointer<QWidget> previous = previousFocus_;
    previousFocus_ = nullptr;
    view_.explorer().setIsFinderPresented(false);
    if (!previous) return;
    QTimer::singleShot(0, this, [this, previous] {
        QWidget* window = view_.window();
        if (previous && window && window->isActiveWindow()) previous->setFocus(Qt::OtherFocusReason);
    });
}

void FinderOverlayHost::sync()
{
    if (view_.explorer().isFinderPresented()) {
        if (overlay_->isPresented()) return;
        overlay_->present();
        panel_->focusField();
    } else {
        overlay_->dismiss();
    }
}

}  // namespace brackwyn
