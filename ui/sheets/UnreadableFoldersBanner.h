#pragma once

// The thin warning strip above the canvas header that says how many folders
// the displayed map left out because this person's account may not read
// them, with a way to the list of those folders and a way to hide it for
// the rest of the run. It only draws its count and calls the two actions it
// is given; the window's container decides when it shows.

#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

namespace brackwyn {

class UnreadableFoldersBanner : public QWidget {
    Q_OBJECT
public:
    UnreadableFoldersBanner(std::int64_t count, std::function<void()> onShowFolders, std::function<void()> onDismiss,
                            QWidget* parent = nullptr);

    // "1 folder couldn't be read with your account's permissions.",
    // "1,204 folders couldn't…"; 0 reads as a plural, though it never
    // reaches the screen.
    static QString message(std::int64_t count);

    void setCount(std::int64_t count);
    void setActions(std::function<void()> onShowFolders, std::function<void()> onDismiss);
    QLabel* messageLabel() const { return message_; }
    QPushButton* showButton() const { return show_; }
    QPushButton* dismissButton() const { return dismiss_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> onShowFolders_;
    std::function<void()> onDismiss_;
    QLabel* message_;
    QPushButton* show_;
    QPushButton* dismiss_;
};

}  // namespace brackwyn
