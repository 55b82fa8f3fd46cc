#pragma once

// The sheet that recommends Full Disk Access before the first scan of this
// computer: what a scan without it misses, a way to the settings page, a
// way to scan anyway, and "Don't ask again".
//
// It owns no model: the presenter hands it the two actions, and it keeps
// one setting, "suppressFDASheet", written the moment the box changes and
// read by the explorer each time this computer is asked to scan. Either
// button runs its action and then closes the sheet; closing it any other
// way (Escape, the title bar) runs nothing, so no scan starts.
//
// On Linux the permission reads as granted outside a Flatpak, so the
// explorer never asks for this sheet in normal use; it is built and tested
// for the "denied" answer its rule is written for.

#include "platform/UserDefaults.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace brackwyn {

class FullDiskAccessSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* suppressSheetKey = "suppressFDASheet";
    static constexpr int sheetWidth = 480;

    // `defaults` must outlive the sheet.
    FullDiskAccessSheet(std::function<void()> onProceedWithoutFDA, std::function<void()> onOpenSettings,
                        platform::UserDefaults& defaults, QWidget* parent = nullptr);

    QPushButton* openSettingsButton() const { return openSettings_; }
    QPushButton* proceedButton() const { return proceed_; }
    QCheckBox* dontAskAgainBox() const { return dontAsk_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }

    static QString titleText();
    static QString messageText();
    static QString openSettingsText();

private:
    std::function<void()> onProceedWithoutFDA_;
    std::function<void()> onOpenSettings_;
    platform::UserDefaults& defaults_;
    QLabel* title_;
    QLabel* message_;
    QPushButton* openSettings_;
    QPushButton* proceed_;
    QCheckBox* dontAsk_;
};

}  // namespace brackwyn
