#pragma once

// "The first arrangement that fits": a container of alternative widgets
// (a row and its stacked fallback, a full row and one without its least
// important part) that shows the first alternative whose preferred width
// fits the width it is given, else the last one, and decides again on
// every resize.

#include <QWidget>

#include <vector>

namespace brackwyn {

class AdaptiveChoice : public QWidget {
    Q_OBJECT
public:
    explicit AdaptiveChoice(QWidget* parent = nullptr);

    // Appends an alternative; the container takes it over.
    void addAlternative(QWidget* alternative);
    int count() const { return static_cast<int>(alternatives_.size()); }
    QWidget* alternative(int index) const { return alternatives_.at(static_cast<size_t>(index)); }
    // The alternative shown now.
    int currentIndex() const { return current_; }

    // The first width that fits `available`, else the last index; -1
    // without alternatives.
    static int choose(const std::vector<int>& preferredWidths, int available);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

signals:
    void currentChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    int indexFor(int width) const;
    void apply(int width);

    std::vector<QWidget*> alternatives_;
    int current_ = -1;
};

}  // namespace brackwyn
