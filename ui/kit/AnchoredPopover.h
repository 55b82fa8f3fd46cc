#pragma once

// A popover: a frame that opens below the control it belongs to, centred on
// it and moved inside the screen where that would cut it, and closes on a click outside it or Escape. A click on the control
// that opened it only closes it (that press is not handed on to the
// control, which would open it again). `onClosed` runs once, however it
// closes; the frame deletes itself then.

#include <QFrame>
#include <QPointer>

#include <functional>

namespace brackwyn {

class AnchoredPopover final : public QFrame {
    Q_OBJECT
public:
    AnchoredPopover(QWidget* anchor, std::function<void()> onClosed);

    // Sizes the frame to its content and shows it under the anchor.
    void showBelowAnchor();

    // Where a frame of `size` opens for an anchor at `anchor` (global
    // coordinates) on a screen whose usable area is `screen`: below the
    // anchor and centred on it, moved sideways to stay whole on the screen,
    // and above the anchor when there is no room below but room above.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& screen);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<QWidget> anchor_;
    std::function<void()> onClosed_;
};

}  // namespace brackwyn
