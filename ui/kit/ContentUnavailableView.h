#pragma once

// What a view shows in place of content it cannot show: a large symbol, a
// title, a description and, optionally, one action button, centred.

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace brackwyn {

class ContentUnavailableView : public QWidget {
    Q_OBJECT
public:
    struct Action {
        QString title;
        std::function<void()> run;
    };

    ContentUnavailableView(std::string symbol, const QString& title, const QString& description,
                           std::optional<Action> action = std::nullopt, QWidget* parent = nullptr);

    const std::string& symbol() const { return symbol_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* descriptionLabel() const { return description_; }
    // Null without an action.
    QPushButton* actionButton() const { return button_; }

private:
    std::string symbol_;
    QLabel* title_;
    QLabel* description_;
    QPushButton* button_ = nullptr;
};

}  // namespace brackwyn
