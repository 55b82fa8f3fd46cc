#pragma once

// The strip above the chart: three pill-shaped tabs that switch the chart
// between treemap, list and sunburst, and at the right end a small hint
// that the chart has a context menu, shortened to its symbol or left out
// when the strip is narrow. The mode belongs to the caller: the header
// shows `setMode` and reports each tab click through `modeChosen`, also for
// the tab already chosen, with the "view_selected" usage event.

#include "config/Analytics.h"
#include "model/VisualizationMode.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;

namespace brackwyn {

class CanvasTabButton;

class CanvasHeaderView : public QWidget {
    Q_OBJECT
public:
    // Sends a usage event; the manager sends it only with consent.
    using Track = std::function<void(BrackwynAnalyticsEvent, BrackwynAnalyticsManager::Parameters)>;

    enum class HintForm { label, symbol, none };

    explicit CanvasHeaderView(VisualizationMode mode, QWidget* parent = nullptr, Track track = {});

    VisualizationMode mode() const { return mode_; }
    void setMode(VisualizationMode mode);

    static QString tabTitle(VisualizationMode mode);
    // The first form of the hint that fits the width left to it.
    static HintForm hintFormFor(int available, int labelWidth, int symbolWidth);
    HintForm hintForm() const { return hintForm_; }
    CanvasTabButton* tab(VisualizationMode mode) const { return tabs_[static_cast<std::size_t>(mode)]; }

    // The row closes up above and below its tabs in a window too low for
    // the chart below it; `compactHeightSaved` is what that gives back.
    void setCompact(bool compact);
    static constexpr int usualTopMargin = 18;
    static constexpr int usualBottomMargin = 16;
    static constexpr int compactMargin = 2;
    static constexpr int compactHeightSaved = usualTopMargin + usualBottomMargin - 2 * compactMargin;

signals:
    void modeChosen(VisualizationMode mode);

private:
    void choose(VisualizationMode mode);
    void fitHint();

    VisualizationMode mode_;
    Track track_;
    std::array<CanvasTabButton*, 3> tabs_{};
    QWidget* hintArea_ = nullptr;
    QWidget* hintLabel_ = nullptr;
    QLabel* hintSymbol_ = nullptr;
    HintForm hintForm_ = HintForm::label;
    bool compact_ = false;
};

// One tab: its title in a capsule, accented when selected.
class CanvasTabButton : public QAbstractButton {
    Q_OBJECT
public:
    CanvasTabButton(const QString& title, QWidget* parent = nullptr);
    bool isSelected() const { return isChecked(); }
    bool isHovered() const { return hovered_; }
    QColor textColor() const;
    QColor fillColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    // A click leaves the checked state to the header.
    void nextCheckState() override {}

private:
    bool hovered_ = false;
};

}  // namespace brackwyn
