#pragma once

// The one-line bar under the canvas: on the left the path of the folder on
// screen as clickable segments from the scan's root down (scrolling
// sideways when it is wider than its room, and then showing its end: the
// folder on screen and as many folders above it as fit whole, from a
// chevron that says more lies before them), on the right the disk's used
// and available space, the number of items in the view and, when some
// folders could not be read, how many. A pure view: it holds what its
// caller gives it and reports a click on an ancestor. In a narrow window
// the path gives up its room first; when the figures still do not fit
// whole, the item count and then the unreadable count step aside (their
// texts go into the space text's tooltip) rather than being cut.

#include "model/DiskNode.h"

#include <QAbstractButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace brackwyn {

class PathSegmentButton;

class StatusBarView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        // Root first, current folder last.
        std::vector<DiskNode> path;
        // Absent: no figure to show (no map and no disk read yet); the space
        // text is left out.
        std::optional<std::int64_t> usedBytes = 0;
        // The free space of the disk holding the folder on screen, and that
        // disk's name where it is not the computer's own disk (empty there).
        std::int64_t availableBytes = 0;
        QString availableOn;
        // Absent: nothing counted (no map); the count is left out.
        std::optional<std::int64_t> itemCount = 0;
        std::int64_t unreadableCount = 0;
        bool sizeIsKnown = true;
        // The plural noun after the count ("items", "snapshots"); one is
        // counted without its final s.
        QString itemCountLabel;
        std::function<void(const DiskNode&)> onSelectAncestor;
    };

    explicit StatusBarView(Inputs inputs, QWidget* parent = nullptr);
    const Inputs& inputs() const { return inputs_; }
    void setInputs(Inputs inputs);

    static QString spaceText(bool sizeIsKnown, std::int64_t usedBytes, std::int64_t availableBytes,
                             const QString& availableOn = {});
    static QString itemCountText(std::int64_t count, const QString& label);
    // Absent below 1.
    static std::optional<QString> unreadableText(std::int64_t count);
    static QString unreadableHelp();

    const std::vector<PathSegmentButton*>& segments() const { return segments_; }
    int chevronCount() const { return chevrons_; }
    QLabel* spaceLabel() const { return space_; }
    QLabel* itemCountLabel() const { return count_; }
    // Null when nothing is unreadable.
    QLabel* unreadableLabel() const { return unreadable_; }
    QScrollArea* breadcrumb() const { return breadcrumb_; }

    // Where the breadcrumb's view starts, for a path of crumbs starting at
    // `starts` (each preceded by its chevron, which starts at `chevrons`,
    // the first crumb having none) and ending at `end`, in a view `room`
    // wide: 0 where it all fits, else the chevron before the first crumb
    // from which the rest fits whole, else the last crumb itself.
    static int pathStart(const std::vector<int>& starts, const std::vector<int>& chevrons, int end, int room);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildPath();
    void fitFigures();
    void showPathEnd();

    Inputs inputs_;
    QScrollArea* breadcrumb_;
    QWidget* pathRow_ = nullptr;
    std::vector<PathSegmentButton*> segments_;
    int chevrons_ = 0;
    QLabel* space_;
    QLabel* count_;
    QLabel* unreadable_ = nullptr;
    QHBoxLayout* row_;
};

// One segment of the path: a symbol and the folder's name on one line.
class PathSegmentButton : public QAbstractButton {
    Q_OBJECT
public:
    PathSegmentButton(const DiskNode& node, bool isFirst, bool isLast, QWidget* parent = nullptr);
    const DiskNode& node() const { return node_; }
    const char* symbol() const { return isFirst_ ? "internaldrive" : "folder"; }
    QColor textColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DiskNode node_;
    bool isFirst_;
    bool isLast_;
};

}  // namespace brackwyn
