#pragma once

// The main window's toolbar, leading to trailing: the sidebar toggle, the
// title with the brand mark, the search launcher in the centre, and
// Filters (with its popover), Collector (with the number of staged items)
// and Inspector. Every label, symbol and help text follows the explorer
// model; the buttons only flip its flags. The toolbar binds no key of its
// own: the keys its help texts name belong to the menu commands.
//
// The launcher opens the search overlay. On the Applications destination
// the Filters button follows the Applications model's size and age
// filters and opens their popover (without that model they read as clear
// and no popover opens).

#include "explorer/ExplorerTypes.h"
#include "ui/window/PaneLayout.h"

#include <QAbstractButton>
#include <QFrame>
#include <QMargins>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

#include <cstdint>
#include <functional>
#include <string>

namespace brackwyn {

class ApplicationsFiltersPopoverView;
class ApplicationsViewModel;
class CollectorViewModel;
class ExplorerViewModel;
class FinderLauncherButton;
class SearchFiltersPopoverView;
class ToolbarSymbolButton;

class ExplorerToolbar : public QToolBar {
    Q_OBJECT
public:
    // The open popover is a child of the Filters button: it goes with the
    // toolbar, without reporting its closing to the model.
    ExplorerToolbar(ExplorerViewModel& explorer, std::int64_t collectorCount, QWidget* parent = nullptr);

    std::int64_t collectorCount() const { return collectorCount_; }
    void setCollectorCount(std::int64_t count);
    // Keeps the count at the number of the Collector's staged items.
    void followCollector(const CollectorViewModel& collector);

    // Whether the Filters symbol is the filled one. On the Applications
    // destination the application filters decide, and without their model
    // they read as clear.
    static bool filtersActive(const ExplorerViewModel& explorer, const ApplicationsViewModel* apps = nullptr);
    // The Applications model whose filters the button shows there.
    void setApplications(ApplicationsViewModel* apps);
    static QString sidebarHelp(bool isSidebarVisible);
    static QString inspectorHelp(bool isInspectorVisible);
    static QString filtersHelp(SidebarDestination destination);
    // "Show Collector" or, while it is open (or wanted open), "Hide
    // Collector", with the key and the drop hint.
    static QString collectorHelp(bool isCollectorVisible = false);
    // The Collector button's name: its title and, with items staged, how
    // many ("Collector, 123 items").
    static QString collectorName(std::int64_t count);
    static QString launcherHelp();
    // The launcher's key cap.
    static QString launcherKeyText();

    // What the pane buttons show and do: the panes the person wants open,
    // shown now or waiting for their room, and a press that turns one
    // wish over. Without them the buttons follow the panes shown.
    struct PaneWishes {
        std::function<PaneVisibility()> wanted;
        std::function<void(PaneSide)> toggle;
    };
    void setPaneWishes(PaneWishes wishes);
    // Reads the wishes again (the window calls it when they change).
    void refreshPanes() { refresh(); }

    ToolbarSymbolButton* sidebarToggle() const { return sidebar_; }
    QWidget* titleItem() const { return title_; }
    FinderLauncherButton* launcher() const { return launcher_; }
    ToolbarSymbolButton* filtersButton() const { return filters_; }
    ToolbarSymbolButton* collectorButton() const { return collector_; }
    ToolbarSymbolButton* inspectorButton() const { return inspector_; }
    // The open Filters popover; null while none is shown.
    QFrame* filtersPopover() const { return popover_; }
    SearchFiltersPopoverView* filtersPopoverContent() const { return popoverContent_; }
    ApplicationsFiltersPopoverView* appsFiltersPopoverContent() const { return appsPopoverContent_; }

private:
    void refresh();
    PaneVisibility wantedPanes() const;
    void togglePane(PaneSide side);
    void showValuesInPopover();
    void presentPopover(bool presented);

    ExplorerViewModel& explorer_;
    std::int64_t collectorCount_;
    ToolbarSymbolButton* sidebar_;
    QWidget* title_;
    FinderLauncherButton* launcher_;
    ToolbarSymbolButton* filters_;
    ToolbarSymbolButton* collector_;
    ToolbarSymbolButton* inspector_;
    QPointer<QFrame> popover_;
    SearchFiltersPopoverView* popoverContent_ = nullptr;
    ApplicationsFiltersPopoverView* appsPopoverContent_ = nullptr;
    QPointer<ApplicationsViewModel> apps_;
    QMetaObject::Connection collectorConnection_;
    PaneWishes wishes_;
};

// Shows or closes one of the explorer's panes.
void setPaneShown(ExplorerViewModel& explorer, PaneSide side, bool shown);

// A toolbar button labelled with a title and a symbol; the Collector's
// also carries a count badge (none for 0). Beside a title it draws its
// label itself, so that the symbol is where symbolRect() says and a wide
// count moves the symbol and the title along with the button's width.
class ToolbarSymbolButton : public QToolButton {
    Q_OBJECT
public:
    ToolbarSymbolButton(const QString& title, std::string symbol, Qt::ToolButtonStyle style, QWidget* parent = nullptr);
    const std::string& symbol() const { return symbol_; }
    void setSymbol(std::string symbol);
    std::int64_t badge() const { return badge_; }
    void setBadge(std::int64_t count);
    // The badge's text; empty for no badge.
    static QString badgeText(std::int64_t count);
    // Where the symbol is drawn, and the badge on its top right corner
    // (empty without one).
    QRect symbolRect() const;
    QRect badgeRect() const;
    // Where the title is drawn beside the symbol; empty for a symbol alone.
    QRect titleRect() const;
    // Around a symbol with its title beside it.
    static constexpr QMargins textPadding{6, 2, 6, 2};

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The count's capsule width; 0 without one.
    static int badgeWidth(std::int64_t count);
    // The room left of the symbol: the padding, grown by what a wide count
    // needs to stand left of the title.
    int leadingRoom() const { return textPadding.left() + extraLeft_; }

    std::string symbol_;
    std::int64_t badge_ = 0;
    int extraLeft_ = 0;
};

// The wide field in the toolbar's centre that opens the file-name search.
class FinderLauncherButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit FinderLauncherButton(QWidget* parent = nullptr);
    bool isHovered() const { return hovered_; }
    QColor borderColor() const;
    QSize sizeHint() const override { return {440, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
};

}  // namespace brackwyn
