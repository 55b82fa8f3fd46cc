#pragma once

// An invisible element that a view inside a sheet places among its
// content: while the element is shown in a sheet window (a window of type
// Qt::Sheet over a parent window), a press of any mouse button in the
// parent window calls `onOutsideClick` on the next turn of the event loop
// (for the sheet to dismiss itself) and never reaches the parent window.
// A press inside the sheet, in any other window, or while another sheet
// is attached to this sheet calls nothing.
//
// Qt drops presses on a window blocked by a window-modal dialog before any
// event filter could see them, so the element does not rely on Qt's window
// modality: it lays a transparent overlay over the parent window's
// content, which takes every press there (keeping the parent out of reach
// while the sheet is up) and decides whether it was an outside click. The
// element itself takes no clicks.

#include <QPointer>
#include <QWidget>

#include <functional>

namespace brackwyn {

class OutsideClickDismissal : public QWidget {
    Q_OBJECT
public:
    explicit OutsideClickDismissal(std::function<void()> onOutsideClick = {}, QWidget* parent = nullptr);
    ~OutsideClickDismissal() override;

    // Replaces the action; an installed overlay stays.
    void setOnOutsideClick(std::function<void()> action) { onOutsideClick_ = std::move(action); }
    const std::function<void()>& onOutsideClick() const { return onOutsideClick_; }

    // Whether the overlay is installed over the sheet's parent window.
    bool isMonitoring() const { return overlay_ != nullptr; }
    QWidget* overlay() const { return overlay_; }

    // The outside test: the element's window is a sheet with a parent
    // window and no sheet of its own attached, and `pressedWindow` is that
    // parent.
    bool isOutsideClick(const QWidget* pressedWindow) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void install();
    void remove();

    std::function<void()> onOutsideClick_;
    QPointer<QWidget> overlay_;
};

}  // namespace brackwyn
