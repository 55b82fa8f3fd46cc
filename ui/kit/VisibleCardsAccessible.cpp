/*
 * Presents painted cards to assistive tools as children of a list. Each query asks the view afresh
 * for its visible ids, while the card interfaces are cached by id in Qt's accessibility registry.
 * Asking for a child is also what drops the cards that have scrolled away, so the cache changes
 * inside const calls.
 */
#include "ui/kit/VisibleCardsAccessible.h"

#include <QApplication>

#include <algorithm>

namespace brackwyn {

VisibleCardsAccessible::VisibleCardsAccessible(QWidget* viewport, VisibleIds visibleIds, MakeCard makeCard,
                                               QString name)
    : QAccessibleWidget(viewport, QAccessible::List),
      visibleIds_(std::move(visibleIds)),
      makeCard_(std::move(makeCard)),
      name_(std::move(name))
{
}

VisibleCardsAccessible::~VisibleCardsAccessible()
{
    // The map holds only registry handles, so the interfaces behind them must be deleted here.
    for (const auto& [id, handle] : cards_) QAccessible::deleteAccessibleInterface(handle);
}

int VisibleCardsAccessible::childCount() const { return static_cast<int>(visibleIds_().size()); }

QAccessibleInterface* VisibleCardsAccessible::child(int index) const
{
    const std::vector<std::string> ids = visibleIds_();
    if (index < 0 || index >= static_cast<int>(ids.size())) return nullptr;
    prune(ids);
    const std::string& id = ids[static_cast<std::size_t>(index)];
    // A handle whose interface is already gone from the registry yields null here; the card is
    // then made anew and its handle overwritten.
    if (const auto it = cards_.find(id); it != cards_.end())
        if (QAccessibleInterface* existing = QAccessible::accessibleInterface(it->second)) return existing;
    QAccessibleInterface* card = makeCard_(id);
    if (!card) return nullptr;
    cards_[id] = QAccessible::registerAccessibleInterface(card);
    return card;
}

int VisibleCardsAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child) return -1;
    // Only cards already made can match. The map is sorted by id, not by place in the view, so the
    // index comes from the visible ids.
    const auto made = std::find_if(cards_.begin(), cards_.end(), [child](const auto& entry) {
        return QAccessible::accessibleInterface(entry.second) == child;
    });
    if (made == cards_.end()) return -1;
    const std::vector<std::string> ids = visibleIds_();
    const auto at = std::find(ids.begin(), ids.end(), made->first);
    return at == ids.end() ? -1 : static_cast<int>(at - ids.begin());
}

QString VisibleCardsAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name && !name_.isEmpty()) return name_;
    return QAccessibleWidget::text(t);
}

QAccessible::State VisibleCardsAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.focused = widget() == QApplication::focusWidget() && widget()->isActiveWindow();
    return s;
}

// Cards that left the view give their interfaces up.
void VisibleCardsAccessible::prune(const std::vector<std::string>& visible) const
{
    // With a and b cached and b and c visible, a is deleted, b stays, and c waits until child()
    // asks for it.
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (std::find(visible.begin(), visible.end(), it->first) == visible.end()) {
            QAccessible::deleteAccessibleInterface(it->second);
            it = cards_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace brackwyn
