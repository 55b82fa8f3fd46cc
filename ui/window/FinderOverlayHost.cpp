#include "ui/window/FinderOverlayHost.h"

#include "collector/CollectorViewModel.h"
#include "explorer/ExplorerViewModel.h"
#include "ui/search/FinderOverlay.h"
#include "ui/search/FinderPreviewPane.h"
#include "ui/search/FinderSearchPanel.h"
#include "screens/search/FinderSearchViewModel.h"
#include "ui/window/MainExplorerView.h"
#include "ui/kit/Shortcuts.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QShortcut>
#include <QTimer>

namespace brackwyn {

namespace {

bool isEditableText(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    return false;
}

}  // namespace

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

    find_ = new QShortcut(Shortcuts::findInWindow(), &view_);
    find_->setContext(Qt::WindowShortcut);
    connect(find_, &QShortcut::activated, this, &FinderOverlayHost::presentSearch);
    searchEverywhere_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), &view_);
    searchEverywhere_->setContext(Qt::WindowShortcut);
    connect(searchEverywhere_, &QShortcut::activated, this, &FinderOverlayHost::presentSearch);
    // A text field of this window keeps Ctrl+K (Qt's Linux key scheme
    // deletes to the end of the line): the field claims the key before the
    // shortcut sees it.
    qApp->installEventFilter(this);

    connect(&explorer, &ExplorerViewModel::isFinderPresentedChanged, this, &FinderOverlayHost::sync);
    // The searched map changed in place (a cleanup removed items, the live
    // monitor brought sizes, dates and names in): the results on screen
    // are searched again, so none of them shows what is no longer there.
    connect(&explorer.scanSession(), &ScanSession::searchedMapChanged, this, [this] {
        if (overlay_->isPresented()) model_->refreshSearch();
    });
    // The preview's Collector button says what a click will do: staging or
    // unstaging anywhere (the result's menu, the drawer) redraws it.
    connect(&view_.collector(), &CollectorViewModel::stagedItemsChanged, this, [this] {
        if (FinderPreviewPane* preview = panel_->previewPane()) preview->refreshCollectButton();
    });
    sync();
}

FinderOverlayHost::~FinderOverlayHost()
{
    // The panel and overlay are the view's children; the model they read
    // goes first only after them.
    delete overlay_;
}

FinderOverlay* FinderOverlayHost::overlay() const { return overlay_; }

bool FinderOverlayHost::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_K) && isEditableText(widget) &&
            widget->window() == view_.window()) {
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void FinderOverlayHost::presentSearch()
{
    // Already open (Ctrl+F from the search field): the keyboard goes back
    // to the field, and what had it before the search is still what gets
    // it back on close.
    if (view_.explorer().isFinderPresented()) {
        panel_->focusField();
        return;
    }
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
        // The index is built while the person types the first letters.
        model_->prepareIndex();
        // A search kept from an earlier opening is run again: the map may
        // have changed while the overlay was closed.
        model_->refreshSearch();
        overlay_->present();
        panel_->focusField();
    } else {
        overlay_->dismiss();
    }
}

}  // namespace brackwyn

#include "moc_FinderOverlayHost.cpp"
