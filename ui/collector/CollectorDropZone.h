#pragma once

// The empty Collector's invitation: a tray symbol, "Drop items here" (or
// "Release to add" while a drag hovers) and a line on where items come
// from, on a faint panel with a dashed border that turns to the accent
// colour while a drag hovers. It takes no drops itself: the drawer around
// it does. In a low drawer the hint keeps only the whole lines that fit
// under the headline (the last one shortened, the whole hint in its
// tooltip), and none when not even one fits.

#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace brackwyn {

class LineLimitedLabel;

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
    QLabel* headlineLabel() const { return headline_; }
    LineLimitedLabel* hintLabel() const { return hint_; }

    // The most lines of the hint (three) that fit whole in `room` pixels
    // of text below a headline `headlineHeight` tall and `spacing` apart,
    // each line `lineSpacing` tall; 0 when none does.
    static int hintLines(int room, int headlineHeight, int spacing, int lineSpacing);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void drawSymbol(double scale);
    void fitHint();

    bool isTargeted_ = false;
    int bounces_ = 0;
    QVariantAnimation* bounce_ = nullptr;
    QLabel* symbol_ = nullptr;
    QLabel* headline_ = nullptr;
    LineLimitedLabel* hint_ = nullptr;
};

}  // namespace brackwyn
