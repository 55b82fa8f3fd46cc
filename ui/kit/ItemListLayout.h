#pragma once

// A layout that keeps its items in the order they were added and owns them:
// the bookkeeping every hand-written layout needs, so that a subclass only
// says how big it is and where its items go.

#include <QLayout>

#include <vector>

namespace brackwyn {

class ItemListLayout : public QLayout {
public:
    using QLayout::QLayout;
    ~ItemListLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

protected:
    const std::vector<QLayoutItem*>& items() const { return items_; }

private:
    std::vector<QLayoutItem*> items_;
};

}  // namespace brackwyn
