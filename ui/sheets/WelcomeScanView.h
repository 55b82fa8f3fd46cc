#pragma once

// What fills the map area while there is nothing to draw: the brand image
// (where the area is tall enough for it and the rest: it gives way before
// the call to scan would scroll out of view), a title, a message, the call
// to scan (Return presses it unless the
// focused control takes the key; in a window where nothing has the focus
// yet it takes the focus), "Choose Folder…" and three one-line notes of
// what the application does. Texts and
// both actions come from the canvas that shows it. The rows come in once
// each time the view is shown: the image grows from 0.8 and fades in, the
// texts rise 8 points and fade in, the rest fades in; with reduced motion
// nothing scales or moves and everything is there at once.

#include <QWidget>

#include <array>
#include <functional>
#include <string>

class QBoxLayout;
class QSpacerItem;
class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QShortcut;
class QVariantAnimation;

namespace brackwyn {

class WelcomeBrandImage;

struct WelcomeFeature {
    std::string symbol;
    QString text;
};

class WelcomeScanView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString title;
        QString message;
        // Also the button's accessibility identifier and label.
        QString scanButtonTitle;
        std::function<void()> onScan;
        std::function<void()> onChooseFolder;
        // The label assistive technology hears instead, where the title
        // alone would name another control's action too.
        QString scanButtonName = {};
    };

    // The message when the explorer has none of its own.
    static QString defaultMessage();
    static const std::array<WelcomeFeature, 3>& features();

    explicit WelcomeScanView(Inputs inputs, QWidget* parent = nullptr);

    const Inputs& inputs() const { return inputs_; }
    void setInputs(Inputs inputs);

    // The entrance has run (set when the view is shown, cleared when it is
    // hidden, so that it plays again next time).
    bool hasAppeared() const { return hasAppeared_; }
    // How far the entrance has come, 0 to 1, as drawn now.
    double appearance() const { return appearance_; }

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* scanButton() const { return scan_; }
    QPushButton* chooseFolderButton() const { return choose_; }
    const std::array<QLabel*, 3>& featureLabels() const { return featureLabels_; }
    WelcomeBrandImage* brandImage() const { return brand_; }
    // The texts' downward offset and the rows' opacity, as drawn now.
    double textOffset() const;
    double rowsOpacity() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyAppearance(double value);
    // Return or Enter across the window: the focused control's, else the
    // scan's.
    void defaultKeyPressed(Qt::Key key);

    Inputs inputs_;
    bool hasAppeared_ = false;
    double appearance_ = 0;
    WelcomeBrandImage* brand_;
    QWidget* texts_;
    QLabel* title_;
    QLabel* message_;
    QWidget* buttons_;
    QPushButton* scan_;
    QPushButton* choose_;
    QWidget* featureRow_;
    QBoxLayout* featureLayout_;
    // The body's column and the space under the image, which goes with it.
    QBoxLayout* column_ = nullptr;
    QSpacerItem* brandGap_ = nullptr;
    std::array<QLabel*, 3> featureLabels_{};
    std::array<QGraphicsOpacityEffect*, 3> fades_{};
    QVariantAnimation* entrance_;
    QShortcut* returnKey_;
    QShortcut* enterKey_;
};

// The application's image fitted into 148 × 148 points, drawn at a scale
// around its centre and an opacity.
class WelcomeBrandImage : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeBrandImage(QWidget* parent = nullptr);
    double scale() const { return scale_; }
    double opacity() const { return opacity_; }
    void setLook(double scale, double opacity);
    QSize sizeHint() const override { return {148, 148}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double scale_ = 1;
    double opacity_ = 1;
};

}  // namespace brackwyn
