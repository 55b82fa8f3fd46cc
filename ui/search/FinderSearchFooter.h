#pragma once

// The search panel's bottom bar: its title, a status pill saying what the
// index does or how many names it searches, and six key hints. A hint whose
// action is possible now is a button; the others are labels with a
// tooltip. Tab on the last hint (Close) hands the focus back to the field.

#include "ui/search/FinderActions.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace brackwyn {

class FinderSearchViewModel;

class KeyHint : public QAbstractButton {
    Q_OBJECT
public:
    KeyHint(QString keys, QString title, std::string symbol, QString help, QWidget* parent = nullptr);
    // With an action the hint is a button (it takes the focus and clicks);
    // without, a label.
    void setAction(std::function<void()> action);
    void setTitle(const QString& title);
    void setOnTabToTrailing(std::function<void()> onTab) { onTab_ = std::move(onTab); }
    bool isActionable() const { return static_cast<bool>(action_); }
    bool isHovered() const { return hovered_; }
    const QString& keys() const { return keys_; }
    const QString& titleText() const { return title_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void updateAccessibility();

    QString keys_;
    QString title_;
    std::string symbol_;
    QString help_;
    std::function<void()> action_;
    std::function<void()> onTab_;
    bool hovered_ = false;
};

class FinderSearchFooter : public QWidget {
    Q_OBJECT
public:
    // Each of the three may be absent; the footer then shows static hints.
    FinderSearchFooter(FinderSearchViewModel* model, std::optional<FinderActions> actions,
                       std::function<void()> onTrailingTab, QWidget* parent = nullptr);

    static QString statusText(const FinderSearchViewModel* model);
    QLabel* statusLabel() const { return status_; }
    // Navigate, Open, Reveal, Quick Look, Scope, Close.
    const std::vector<KeyHint*>& hints() const { return hints_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    bool resultGate() const;
    // In a narrow panel the hints the result list itself makes plain step
    // aside, Navigate first, then Quick Look, Reveal and Open; Scope and
    // Close always stay (the status and title too).
    void fitHints();

    FinderSearchViewModel* model_;
    std::optional<FinderActions> actions_;
    std::function<void()> onTrailingTab_;
    QLabel* status_;
    std::vector<KeyHint*> hints_;
};

}  // namespace brackwyn
