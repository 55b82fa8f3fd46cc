#pragma once

// The small views of the Smart Highlights sidebar: the thin size bar under
// each category row, the pinned group header, the storage overview's
// file-kind toggles and the summary strip at the top of the panel. They
// hold no model: the panel or the overview hands them values and actions.

#include "model/FileKind.h"
#include "ui/kit/SidebarRowChrome.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;

namespace brackwyn {

class AdaptiveChoice;
class CleanupTierGuide;

// A 4-point track with a rounded fill of `fraction` of its width, never
// narrower than it is high. Decoration: nothing for assistive technology.
class HighlightSizeBar : public QWidget {
    Q_OBJECT
public:
    HighlightSizeBar(double fraction, QColor color, QWidget* parent = nullptr);
    void setValues(double fraction, QColor color);
    double fraction() const { return fraction_; }

    // The fill's width in a bar `width` wide and `height` high: a fraction
    // of 1 or more fills it, below 0 or undefined fills nothing, and the
    // fill is at least `height` wide.
    static double fillWidth(double fraction, double width, double height);

    QSize sizeHint() const override { return {40, 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
    QColor color_;
};

// "DEVELOPER" … "15" on the panel's opaque background, a hairline below.
class HighlightGroupHeader : public QWidget {
    Q_OBJECT
public:
    HighlightGroupHeader(QString title, int count, QWidget* parent = nullptr);
    void setCount(int count);
    void setTitleAndCount(QString title, int count);
    QString shownTitle() const;
    QString shownCount() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    int count_;
    // The shortened title and the count's width at the last painted width.
    struct Fitted {
        int width = -1;
        QFont font;
        QString title;
        int count = -1;
        int countWidth = 0;
        QString shownTitle;
    };
    Fitted fitted_;
};

// One file kind of the storage overview: swatch, name, share and size; a
// click asks to switch the kind's highlight.
class FileKindToggle : public SidebarRowButton {
    Q_OBJECT
public:
    struct Values {
        FileKind kind = FileKind::other;
        std::int64_t bytes = 0;
        double share = 0;
        bool isOn = false;
        bool isLinkedHover = false;
    };

    FileKindToggle(Values values, std::function<void(bool)> onHover, std::function<void()> onToggle,
                   QWidget* parent = nullptr);
    void setValues(Values values);
    const Values& values() const { return values_; }

    static QString sizeText(std::int64_t bytes);
    // The share as a whole percentage in the person's locale ("37%").
    static QString percentText(double share);
    QString tooltipText() const;
    QString accessibilityValue() const;
    // Whether the full row (with the percentage) is the one shown.
    bool showsPercentage() const;
    // The swatch's side now (10 at rest, 12 when hovered elsewhere).
    double swatchSide() const { return swatchSide_; }

protected:
    void nextCheckState() override {}

private:
    QWidget* makeRow(bool withPercentage);
    void refresh();

    Values values_;
    std::function<void(bool)> onHover_;
    std::function<void()> onToggle_;
    AdaptiveChoice* layouts_;
    std::vector<QLabel*> sizeLabels_;
    std::vector<QLabel*> percentLabels_;
    std::vector<QWidget*> swatches_;
    double swatchSide_ = 10;
    class QVariantAnimation* swatchAnimation_;
};

// The strip at the top of the highlights panel: the tier guide, the safe
// and review-first figures, "Highlight All"/"Clear All" and the stage
// button.
class SmartHighlightsSummary : public QWidget {
    Q_OBJECT
public:
    struct Values {
        std::int64_t reclaimableBytes = 0;
        std::int64_t reviewBytes = 0;
        bool allOn = false;
        std::int64_t stageBytes = 0;
        bool stagesSelection = false;
        bool isStaging = false;
        bool isStageReviewPreparing = false;
        bool isStageReviewReady = false;
        bool isUpdatingEstimate = false;
        QString stageHelp;
    };

    // What the stage button shows in one state.
    struct StageButtonLook {
        QString symbol;  // empty: a progress indicator
        QString text;
        QString accessibleName;
        QString tooltip;
        bool enabled = true;
        friend bool operator==(const StageButtonLook&, const StageButtonLook&) = default;
    };
    static QString stageTitle(std::int64_t stageBytes, bool stagesSelection);
    static StageButtonLook stageButtonLook(const Values& values);

    SmartHighlightsSummary(Values values, std::function<void()> onToggleAll, std::function<void()> onStageReclaimable,
                           QWidget* parent = nullptr);
    void setValues(Values values);
    const Values& values() const { return values_; }

    // The widgets shown now (each row has a wide and a stacked form).
    QPushButton* toggleButton() const;
    QPushButton* stageButton() const;
    QString safeFigureText() const;
    // Empty when the review figure is hidden.
    QString reviewFigureText() const;
    bool figuresStacked() const;
    bool buttonsStacked() const;
    CleanupTierGuide* guide() const { return guide_; }

private:
    QWidget* makeFigures(bool stacked);
    QWidget* makeButtons(bool stacked);
    void refresh();

    Values values_;
    std::function<void()> onToggleAll_;
    std::function<void()> onStageReclaimable_;
    CleanupTierGuide* guide_;
    AdaptiveChoice* figures_;
    AdaptiveChoice* buttons_;
    std::vector<QLabel*> safeValues_;
    std::vector<QWidget*> reviewFigures_;
    std::vector<QLabel*> reviewValues_;
    std::vector<QPushButton*> toggles_;
    std::vector<QPushButton*> stages_;
};

}  // namespace brackwyn
