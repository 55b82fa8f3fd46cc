/*
 * Stacks child widgets in order of preference and shows one of them, chosen by comparing their
 * preferred widths with the width at hand. Resizes, layout requests and added alternatives lead to
 * apply(), which places the choice and reports a change. heightForWidth() repeats the choice
 * without touching the children, so a parent layout can ask about a width before giving it.
 */
#include "ui/kit/AdaptiveChoice.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

namespace brackwyn {

AdaptiveChoice::AdaptiveChoice(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void AdaptiveChoice::addAlternative(QWidget* alternative)
{
    alternative->setParent(this);
    alternatives_.push_back(alternative);
    alternative->setVisible(false);
    apply(width());
    updateGeometry();
}

int AdaptiveChoice::choose(const std::vector<int>& preferredWidths, int available)
{
    // Order decides, not the closest fit: widths 300, 200 and 100 with 220 available give index 1,
    // and with 50 available the last, 2. An empty list gives -1.
    for (size_t i = 0; i < preferredWidths.size(); ++i)
        if (preferredWidths[i] <= available) return static_cast<int>(i);
    return static_cast<int>(preferredWidths.size()) - 1;
}

int AdaptiveChoice::indexFor(int width) const
{
    std::vector<int> widths;
    widths.reserve(alternatives_.size());
    for (const QWidget* alternative : alternatives_) widths.push_back(alternative->sizeHint().width());
    return choose(widths, width);
}

void AdaptiveChoice::apply(int width)
{
    const int index = indexFor(width);
    for (size_t i = 0; i < alternatives_.size(); ++i) {
        QWidget* alternative = alternatives_[i];
        if (static_cast<int>(i) == index) {
            const int height = alternative->hasHeightForWidth() ? alternative->heightForWidth(width)
                                                                : alternative->sizeHint().height();
            // At least the container's own height, so a shorter choice still fills it.
            alternative->setGeometry(0, 0, width, std::max(height, this->height()));
        }
        alternative->setVisible(static_cast<int>(i) == index);
    }
    if (index != current_) {
        // Stored before the signal, so a slot that asks for currentIndex() gets the new one.
        current_ = index;
        updateGeometry();
        emit currentChanged(index);
    }
}

QSize AdaptiveChoice::sizeHint() const
{
    if (alternatives_.empty()) return {0, 0};
    // Wide enough for the first, as tall as the one shown.
    const QSize first = alternatives_.front()->sizeHint();
    const QWidget* shown = current_ >= 0 ? alternatives_[static_cast<size_t>(current_)] : alternatives_.front();
    return {first.width(), shown->sizeHint().height()};
}

QSize AdaptiveChoice::minimumSizeHint() const
{
    if (alternatives_.empty()) return {0, 0};
    const QSize last = alternatives_.back()->minimumSizeHint();
    // The last alternative sets the minimum width; taking the first one's would keep a layout from
    // shrinking the container far enough to reach the fallbacks.
    return {last.width(), 0};
}

bool AdaptiveChoice::hasHeightForWidth() const { return !alternatives_.empty(); }

int AdaptiveChoice::heightForWidth(int width) const
{
    const int index = indexFor(width);
    if (index < 0) return 0;
    const QWidget* alternative = alternatives_[static_cast<size_t>(index)];
    return alternative->hasHeightForWidth() ? alternative->heightForWidth(width) : alternative->sizeHint().height();
}

void AdaptiveChoice::resizeEvent(QResizeEvent* event)
{
    apply(event->size().width());
    QWidget::resizeEvent(event);
}

bool AdaptiveChoice::event(QEvent* event)
{
    // An alternative whose content changed may fit or stop fitting.
    if (event->type() == QEvent::LayoutRequest) apply(width());
    return QWidget::event(event);
}

}  // namespace brackwyn

#include "moc_AdaptiveChoice.cpp"
