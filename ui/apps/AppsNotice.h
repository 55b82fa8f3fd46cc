#pragma once

// The banner of the Applications screen: a warning symbol, a message that
// wraps onto as many lines as it needs, an optional action button and a
// dismiss button, on the warning colour at 12 % in a rounded rectangle.
// It knows nothing of the model: the screen gives it its text and
// closures, and decides when it shows; its buttons only call them.

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace brackwyn {

class AppsNotice final : public QWidget {
    Q_OBJECT
public:
    // The action button exists only with both a title and an action.
    AppsNotice(const QString& message, std::optional<QString> actionTitle, std::function<void()> action,
               std::function<void()> onDismiss, QWidget* parent = nullptr);

    QLabel* messageLabel() const { return message_; }
    // Null without an action.
    QPushButton* actionButton() const { return action_; }
    QToolButton* dismissButton() const { return dismiss_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* message_;
    QPushButton* action_ = nullptr;
    QToolButton* dismiss_;
};

}  // namespace brackwyn
