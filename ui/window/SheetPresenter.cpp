#include "ui/window/SheetPresenter.h"

#include "ui/kit/ScreenFit.h"
#include "ui/kit/WindowTitles.h"

#include <QWidget>

#include <algorithm>

namespace brackwyn {

SheetPresenter::SheetPresenter(QWidget* window, QObject* parent) : QObject(parent), window_(window) {}

SheetPresenter::~SheetPresenter()
{
    // The window goes with its dialogs; their handlers must not run into a
    // half-destroyed root view.
    if (current_) {
        QDialog* dialog = current_;
        current_.clear();
        dialog->disconnect(this);
        dialog->deleteLater();
    }
}

SheetPresenter::SlotId SheetPresenter::add(Slot slot)
{
    slots_.push_back(std::move(slot));
    return static_cast<SlotId>(slots_.size() - 1);
}

bool SheetPresenter::isQueued(SlotId id) const
{
    return std::find(queue_.begin(), queue_.end(), id) != queue_.end();
}

void SheetPresenter::update()
{
    // A handler or a content builder that changes a value lands here again:
    // the outer pass repeats instead of nesting.
    if (updating_) {
        updateAgain_ = true;
        return;
    }
    updating_ = true;
    do {
        updateAgain_ = false;
        for (SlotId id = 0; id < static_cast<SlotId>(slots_.size()); ++id) {
            const Slot& slot = slots_[static_cast<std::size_t>(id)];
            const bool present = slot.isPresented && slot.isPresented();
            if (currentSlot_ == id) continue;
            if (present && !isQueued(id))
                queue_.push_back(id);
            else if (!present && isQueued(id))
                queue_.erase(std::find(queue_.begin(), queue_.end(), id));
        }
        if (current_ && currentSlot_) {
            const Slot& slot = slots_[static_cast<std::size_t>(*currentSlot_)];
            if (!(slot.isPresented && slot.isPresented())) {
                // The value went away: close without the person's effects.
                closingForValue_ = true;
                current_->done(QDialog::Rejected);
                closingForValue_ = false;
            }
        }
        if (!current_ && !currentSlot_ && !holdPresentation_) {
            // The oldest request whose content exists; the others wait.
            const std::vector<SlotId> candidates(queue_.begin(), queue_.end());
            for (const SlotId id : candidates) {
                const Slot& slot = slots_[static_cast<std::size_t>(id)];
                QDialog* dialog = slot.content ? slot.content(window_) : nullptr;
                if (!dialog) continue;
                queue_.erase(std::find(queue_.begin(), queue_.end(), id));
                present(id, dialog);
                break;
            }
        }
    } while (updateAgain_);
    updating_ = false;
}

void SheetPresenter::present(SlotId id, QDialog* dialog)
{
    const Slot& slot = slots_[static_cast<std::size_t>(id)];
    if (dialog->objectName().isEmpty()) dialog->setObjectName(slot.name);
    dialog->setWindowModality(Qt::WindowModal);
    WindowTitles::fitTitle(*dialog);
    // Inside the screen, however tall its content: that part scrolls.
    ScreenFit::keepInside(*dialog);
    current_ = dialog;
    currentSlot_ = id;
    connect(dialog, &QDialog::finished, this, [this, id, dialog](int result) { finished(id, dialog, result); });
    dialog->open();
    emit currentChanged();
}

void SheetPresenter::finished(SlotId id, QDialog* dialog, int result)
{
    if (current_ != dialog) return;
    const bool byPerson = !closingForValue_;
    // Whatever the handlers below ask for is shown on a later turn.
    holdPresentation_ = true;
    current_.clear();
    currentSlot_.reset();
    dialog->disconnect(this);
    const Slot& slot = slots_[static_cast<std::size_t>(id)];
    if (byPerson) {
        if (slot.answered) slot.answered(*dialog, result);
        if (slot.isPresented && slot.isPresented() && slot.clear) slot.clear();
    }
    if (slot.onDismiss) slot.onDismiss();
    dialog->deleteLater();
    emit currentChanged();
    // The next one once this one is really gone.
    QMetaObject::invokeMethod(
        this,
        [this] {
            holdPresentation_ = false;
            update();
        },
        Qt::QueuedConnection);
}

}  // namespace brackwyn

#include "moc_SheetPresenter.cpp"
