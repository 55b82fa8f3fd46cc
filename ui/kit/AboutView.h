#pragma once

// The About window's content: the application's icon, name, tagline and
// version with a button that copies version details for support, the
// state of software updates, two cards of links (help and legal pages;
// rating and sharing) and the copyright notice. 560 pixels wide, as high
// as its content. It draws what its model says and forwards its buttons.

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
class QHBoxLayout;

namespace brackwyn {

class AboutViewModel;

// The About window: the view in a window of its own that closes with
// Escape, as a dialog does, and never ends the program alone; its content
// scrolls where the screen is lower than it. `model` makes the view's model
// as a child of the window it is given.
QWidget* makeAboutWindow(const std::function<AboutViewModel*(QWidget* window)>& model);

class AboutView : public QWidget {
    Q_OBJECT
public:
    explicit AboutView(AboutViewModel& model, QWidget* parent = nullptr);

    AboutViewModel& model() const { return model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildUpdateRow();
    QWidget* linkCards();

    AboutViewModel& model_;
    QLabel* versionLine_;
    QToolButton* copyButton_;
    QWidget* updateRow_ = nullptr;
    QHBoxLayout* updateHolder_;
    QLabel* copyright_ = nullptr;
};

}  // namespace brackwyn
