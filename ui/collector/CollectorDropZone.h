#pragma once

// The empty Collector's invitation: a tray symbol, "Drop items here" (or
// "Release to add" while a drag hovers) and a line on where items come
// from, on a faint panel with a dashed border that turns to the accent
// colour while a drag hovers. It takes no drops itself: the drawer around
// it does.

#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace brackwyn {

class CollectorDropZone : public QWidget {
    Q_OBJECT
public:
    explicit CollectorDropZone(QWidget* parent = nullptr);

    void setTargeted(bool targeted);
    bool isTargeted() const { return isTargeted_; }
    QString headline() const;
    QString symbol() const;
    // How many times the symbol has bounced: once per change of the
    // targeted state.
    int bounceCount() const { return bounces_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawSymbol(double scale);

    bool isTargeted_ = false;
    int bounces_ = 0;
    QVariantAnimation* bounce_ = nullptr;
    QLabel* symbol_ = nullptr;
    QLabel* headline_ = nullptr;
};

}  // namespace brackwyn
