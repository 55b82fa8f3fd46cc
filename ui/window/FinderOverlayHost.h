#pragma once

// The main window's side of the file-name search: the overlay's model
// (built on the scan session), the overlay itself over the whole root view,
// Ctrl+F and Ctrl+K, and the bundle through which hits act on the explorer
// and the Collector.
//
// Opening by a shortcut remembers the widget that had the keyboard focus;
// closing gives it back on the next turn of the event loop, while the
// window is still the active one. The toolbar's launcher sets the
// explorer's flag directly and so remembers nothing. A focused text field
// keeps Ctrl+K (delete to the end of the line in Qt's key scheme on
// Linux); Ctrl+F opens the search from anywhere in the window.

#include "model/PathSafetyCheck.h"
#include "ui/search/FinderActions.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QShortcut;

namespace brackwyn {

class FinderOverlay;
class FinderSearchPanel;
class FinderSearchViewModel;
class MainExplorerView;

class FinderOverlayHost : public QObject {
    Q_OBJECT
public:
    FinderOverlayHost(MainExplorerView& view, PathSafetyCheck pathSafety);
    ~FinderOverlayHost() override;

    FinderSearchViewModel& model() const { return *model_; }
    FinderOverlay* overlay() const;
    FinderSearchPanel* panel() const { return panel_; }
    const FinderActions& actions() const { return actions_; }
    QShortcut* findShortcut() const { return find_; }
    QShortcut* searchEverywhereShortcut() const { return searchEverywhere_; }

    // Opens the search, remembering where the keyboard focus was.
    void presentSearch();
    // Closes it and gives the focus back.
    void close();
    // What will get the focus back, while the search is open.
    QWidget* rememberedFocus() const { return previousFocus_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();

    MainExplorerView& view_;
    std::unique_ptr<FinderSearchViewModel> model_;
    FinderActions actions_;
    QPointer<FinderOverlay> overlay_;
    FinderSearchPanel* panel_ = nullptr;
    QShortcut* find_ = nullptr;
    QShortcut* searchEverywhere_ = nullptr;
    QPointer<QWidget> previousFocus_;
};

}  // namespace brackwyn
