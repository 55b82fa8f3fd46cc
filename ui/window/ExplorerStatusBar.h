#pragma once

// The status bar of the explorer: it works out every figure of the bar
// under the canvas from the explorer model and the node the canvas draws,
// and hands them to StatusBarView, which owns the look. It holds no state
// of its own and follows the explorer's properties as they change; a
// click on an ancestor of the path opens it through the explorer.

#include "model/DiskNode.h"
#include "ui/window/StatusBarView.h"

#include <QWidget>

namespace brackwyn {

class ExplorerViewModel;

class ExplorerStatusBar : public QWidget {
    Q_OBJECT
public:
    ExplorerStatusBar(ExplorerViewModel& explorer, DiskNode root, QWidget* parent = nullptr);

    // The node the canvas draws now.
    const DiskNode& root() const { return root_; }
    void setRoot(DiskNode root);

    // The bar's inputs for the explorer's state and the canvas root.
    static StatusBarView::Inputs inputsFor(ExplorerViewModel& explorer, const DiskNode& root);
    StatusBarView* bar() const { return bar_; }

private:
    void refresh();

    ExplorerViewModel& explorer_;
    DiskNode root_;
    StatusBarView* bar_;
};

}  // namespace brackwyn
