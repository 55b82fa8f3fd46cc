#pragma once

// The right-hand column of the Collector drawer: how much space the staged
// items would free, and why less than their size where hard links outside
// the Collector keep files on disk, a thin bar of what kinds of files make
// up the staged items,
// "Review & Purge" (Ctrl+Return), which asks the host to open the cleanup
// confirmation, and "Clear All", which empties the list without touching
// anything on disk. The bar's segments are a pure function of the kinds'
// bytes, tested as a table; the panel reads the Collector model on every
// change of its list or staging state.

#include "collector/CollectorViewModel.h"
#include "model/FileKind.h"

#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class QLabel;
class QPushButton;

namespace brackwyn {

class LineLimitedLabel;

namespace StagedComposition {

struct Segment {
    FileKind kind;
    QRectF rect;
    friend bool operator==(const Segment&, const Segment&) = default;
};

// The filled rectangles of a bar `width` × `height`: each kind in FileKind
// order takes width × bytes ÷ total and is drawn 1.5 pixels shorter; kinds
// without bytes take nothing. `total` is at least 1.
std::vector<Segment> segments(const std::map<FileKind, std::int64_t>& breakdown, std::int64_t total, double width,
                              double height);

// "reclaimable from 1 item", "reclaimable from 0 items".
QString subtitle(std::int64_t count);

}  // namespace StagedComposition

class StagedCompositionBar : public QWidget {
    Q_OBJECT
public:
    explicit StagedCompositionBar(QWidget* parent = nullptr);
    void setBreakdown(std::map<FileKind, std::int64_t> breakdown, std::int64_t total);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::map<FileKind, std::int64_t> breakdown_;
    std::int64_t total_ = 1;
};

class CollectorSummaryPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 260;

    CollectorSummaryPanel(CollectorViewModel& viewModel, std::function<void()> onReviewAndPurge,
                          QWidget* parent = nullptr);

    QLabel* totalLabel() const { return total_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    // Why the figure is less than the staged sizes; hidden when it is not.
    LineLimitedLabel* keptLabel() const { return kept_; }
    StagedCompositionBar* bar() const { return bar_; }
    QPushButton* reviewButton() const { return review_; }
    QPushButton* clearButton() const { return clear_; }
    // Whether the bar shows (it keeps its place while the list is empty).
    bool isBarVisible() const;
    // The lowest the panel shows whole: its gaps, margins and button at
    // their tightest.
    int leastHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // How loosely the column is set: what a short drawer takes in first.
    struct Tightness {
        int spacing;
        int margin;
        int buttonHeight;
    };
    static constexpr Tightness usual{10, 14, 30};
    static constexpr Tightness tightest{2, 6, 24};
    void setTightness(Tightness tightness);

    void refresh();
    void fitSpacing();

    CollectorViewModel& viewModel_;
    std::function<void()> onReviewAndPurge_;
    QLabel* total_ = nullptr;
    QLabel* subtitle_ = nullptr;
    LineLimitedLabel* kept_ = nullptr;
    StagedCompositionBar* bar_ = nullptr;
    QPushButton* review_ = nullptr;
    QPushButton* clear_ = nullptr;
    std::int64_t shownSum_ = -1;
};

}  // namespace brackwyn
