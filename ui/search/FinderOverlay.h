#pragma once

// The layer the main window lays over all its content, toolbar included,
// while the file-name search is open: a 35 % black backdrop that takes every
// press outside the panel (the strip above it too) and closes the search,
// and the panel hanging 24 px below the top, centred, at most 980 px wide
// with 40 px kept free either side, 580 px tall.
//
// It arrives on the kit's spring (response 0.3, damping 0.8) and leaves on
// a quicker one (0.2, 0.85): the backdrop fades, the panel grows from 96 %
// of its size at its top centre while fading; under Reduce Motion it only
// fades. To assistive technology it is a dialog; Qt 6.4 cannot hide the
// window's content beneath it from them, so that stays readable.

#include "ui/search/FinderActions.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace brackwyn {

class FinderSearchViewModel;

// The backdrop: a button to assistive technology, "Close search". It also
// draws the panel's shadow (black at 50 %, blurred over 40 px, 20 px
// down), outside the panel only, so the panel's own repaints cost it
// nothing.
class FinderBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit FinderBackdrop(QWidget* parent);
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }
    // Where the panel stands now; its shadow falls from there.
    void setPanelRect(const QRect& rect);
    QRect panelRect() const { return panelRect_; }

signals:
    void pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    double opacity_ = 1;
    QRect panelRect_;
    // The panel's shadow at full size, blurred once per panel size.
    QImage shadow_;
    QSize shadowFor_;
};

class FinderOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumPanelWidth = 980;
    // The panel's height where the window leaves room for it.
    static constexpr int panelHeight = 580;
    static constexpr int sideMargin = 40;
    static constexpr int topMargin = 24;
    static constexpr double startScale = 0.96;

    // Made hidden, over `window`'s whole area.
    FinderOverlay(FinderSearchViewModel& model, FinderActions actions, QWidget* window);

    FinderSearchViewModel& model() const { return model_; }
    const FinderActions& actions() const { return actions_; }
    void setActions(FinderActions actions) { actions_ = std::move(actions); }

    // The panel the overlay hosts; the overlay takes it over.
    void setPanel(QWidget* panel);
    QWidget* panel() const { return panel_; }
    FinderBackdrop* backdrop() const { return backdrop_; }

    // The panel's place in an overlay of `size`, before any scaling.
    static QRect panelRect(QSize size);

    // Shows the overlay with its entrance; again while leaving turns back.
    void present();
    // Plays the exit and hides the overlay at its end.
    void dismiss();
    bool isPresented() const { return presented_; }
    // 0 hidden … 1 fully shown (a spring may pass 1 a little).
    double progress() const { return progress_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyProgress(double progress);

    FinderSearchViewModel& model_;
    FinderActions actions_;
    FinderBackdrop* backdrop_;
    QPointer<QWidget> panel_;
    QGraphicsOpacityEffect* panelOpacity_ = nullptr;
    QVariantAnimation* animation_ = nullptr;
    bool presented_ = false;
    double progress_ = 0;
};

}  // namespace brackwyn
