#pragma once

// The one road by which the main window shows its sheets and alerts:
// window-modal dialogs, one at a time, in the order their values were
// requested, each kept inside the screen's free area (ui/kit/ScreenFit.h). Each slot is driven by one value of a model or of the root
// view (a flag, an optional item) and is bound both ways: the sheet is
// shown while its value is present and closed when the value goes away,
// and when the person closes it (its buttons, Escape, the title bar's
// close button) the slot's `clear` resets the value. A value that turns
// up while another dialog is on screen waits for it to be hidden, so a
// result alert never covers the sheet it reports on.
//
// The dismissal handlers run from QDialog::finished, after the dialog is
// hidden and after the value was reset; the next dialog in the queue is
// shown from a later turn of the event loop, so a handler that presents
// another sheet (the parked `afterSheet` action) sees the first one gone.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace brackwyn {

class SheetPresenter final : public QObject {
    Q_OBJECT
public:
    using SlotId = int;

    struct Slot {
        // For tests and logs; also the dialog's object name when the
        // content sets none.
        QString name;
        std::function<bool()> isPresented;
        // Builds the dialog over `window`; null, or a function giving
        // null: nothing to show yet, and the value waits unshown (its
        // content arrives with a later view).
        std::function<QDialog*(QWidget* window)> content;
        // Resets the presenting value after the person closed the dialog.
        std::function<void()> clear;
        // The person closed the dialog (not the value going away): reads
        // its answer before `clear`.
        std::function<void(QDialog& dialog, int result)> answered;
        // After every dismissal, whoever caused it.
        std::function<void()> onDismiss;
    };

    // `window` is the dialogs' parent; it must outlive the presenter.
    explicit SheetPresenter(QWidget* window, QObject* parent = nullptr);
    ~SheetPresenter() override;

    SlotId add(Slot slot);
    // Looks at every value again: queues the ones that appeared, drops the
    // waiting ones that went away, closes the shown one whose value went,
    // and shows the next when none is on screen.
    void update();

    // Calls update() on every emission of `signal`.
    template <class Sender, class Signal>
    void watch(Sender* sender, Signal signal)
    {
        connect(sender, signal, this, &SheetPresenter::update);
    }

    QDialog* current() const { return current_; }
    std::optional<SlotId> currentSlot() const { return currentSlot_; }
    // The values waiting, oldest request first (not the one on screen).
    std::vector<SlotId> waiting() const { return {queue_.begin(), queue_.end()}; }

signals:
    // A dialog was shown or hidden.
    void currentChanged();

private:
    void present(SlotId id, QDialog* dialog);
    void finished(SlotId id, QDialog* dialog, int result);
    bool isQueued(SlotId id) const;

    QWidget* window_;
    std::vector<Slot> slots_;
    std::deque<SlotId> queue_;
    QPointer<QDialog> current_;
    std::optional<SlotId> currentSlot_;
    // The shown dialog is being closed because its value went away.
    bool closingForValue_ = false;
    bool updating_ = false;
    // A dialog was just hidden: the next one waits for the next turn.
    bool holdPresentation_ = false;
    bool updateAgain_ = false;
};

}  // namespace brackwyn
