/*
 * Keeps a layout's items in a vector and owns them until takeAt hands one to its caller, who must
 * then delete it.
 */
#include "ui/kit/ItemListLayout.h"

namespace brackwyn {

ItemListLayout::~ItemListLayout()
{
    for (QLayoutItem* item : items_) delete item;
}

void ItemListLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

int ItemListLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* ItemListLayout::itemAt(int index) const
{
    // Qt walks a layout until it gets null, so an index past the end is an ordinary question.
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* ItemListLayout::takeAt(int index)
{
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

}  // namespace brackwyn
