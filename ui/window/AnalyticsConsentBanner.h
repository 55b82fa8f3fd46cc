#pragma once

// The one-time card at the top of the canvas column that asks whether the
// person shares anonymous usage statistics. It only gathers the answer and
// hands it to its caller; the main window records it and hides the card.

#include <QFrame>

#include <functional>

class QCheckBox;
class QPushButton;

namespace brackwyn {

class AnalyticsConsentBanner : public QFrame {
    Q_OBJECT
public:
    explicit AnalyticsConsentBanner(std::function<void(bool)> onDecision, QWidget* parent = nullptr);

    QCheckBox* toggle() const { return toggle_; }
    QPushButton* enableButton() const { return enable_; }
    QPushButton* declineButton() const { return decline_; }
    // Whether "Enable" is the emphasised button (else "Continue without
    // sharing" is).
    bool isEnableProminent() const;

private:
    void applySelection();

    std::function<void(bool)> onDecision_;
    QCheckBox* toggle_;
    QPushButton* enable_;
    QPushButton* decline_;
};

}  // namespace brackwyn
