#pragma once

#include <QTimer>
#include <QWidget>

namespace brackwyn {

// A small indeterminate spinner: a faint ring with a turning arc. It turns
// only while shown and stands still under Reduce Motion.
class ActivitySpinner : public QWidget {
    Q_OBJECT
public:
    explicit ActivitySpinner(QWidget* parent = nullptr, int side = 14);
    QSize sizeHint() const override { return {side_, side_}; }
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int side_;
    QTimer* timer_;
    int angle_ = 0;
};

}  // namespace brackwyn
