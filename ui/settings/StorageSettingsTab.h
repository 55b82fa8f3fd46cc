#pragma once

// The Storage tab: whether the last scan's map is kept between launches,
// how much the application's own data takes (saved map, scan database,
// assistant chats, and their total), one clear action per group behind a
// confirmation, and a status line for the last action. It draws its model,
// which measures, clears and keeps the state; the tab asks first.

#include "screens/settings/StorageSettingsModel.h"

#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;

class QPushButton;
class QThreadPool;
class QToolButton;

namespace brackwyn {

namespace platform {
class UserDefaults;
}
class PersistenceCoordinator;
class SettingsSection;

// A small info button whose popover explains a group.
class StorageInfoButton : public QWidget {
    Q_OBJECT
public:
    StorageInfoButton(QString title, QString explanation, std::optional<QString> example = std::nullopt,
                      QWidget* parent = nullptr);
    QToolButton* button() const { return button_; }
    // The open popover, null while closed.
    QWidget* popover() const { return popover_; }

private:
    void toggle();

    QString title_;
    QString explanation_;
    std::optional<QString> example_;
    QToolButton* button_;
    QPointer<QWidget> popover_;
};

class StorageSettingsTab : public QWidget {
    Q_OBJECT
public:
    using Environment = StorageSettingsEnvironment;

    using StatusMessage = StorageSettingsModel::StatusMessage;
    using Done = StorageSettingsModel::Done;
    using Operation = StorageSettingsModel::Operation;

    StorageSettingsTab(PersistenceCoordinator& persistence, platform::UserDefaults& defaults, Environment environment = {},
                       QWidget* parent = nullptr);

    static QString formattedSize(std::optional<std::int64_t> bytes, bool isRefreshing, const QLocale& locale)
    {
        return StorageSettingsModel::formattedSize(bytes, isRefreshing, locale);
    }

    StorageSettingsModel& model() { return model_; }
    void refreshUsage(std::function<void()> done = {}) { model_.refreshUsage(std::move(done)); }
    void runStorageAction(const QString& successMessage, Operation operation)
    {
        model_.runStorageAction(successMessage, std::move(operation));
    }
    void forgetSavedScan(Done done) { model_.forgetSavedScan(std::move(done)); }

    std::optional<std::int64_t> totalBytes() const { return model_.totalBytes(); }
    const std::optional<StorageUsageSnapshot>& usage() const { return model_.usage(); }
    bool isWorking() const { return model_.isWorking(); }
    bool isRefreshingUsage() const { return model_.isRefreshingUsage(); }
    const std::optional<StatusMessage>& status() const { return model_.status(); }
    // The confirmation on screen, if any.
    QMessageBox* confirmation() const { return confirmation_; }

    QCheckBox* rememberToggle() const { return rememberToggle_; }

signals:
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Group {
        QLabel* size = nullptr;
        QPushButton* clear = nullptr;
        QString rowTitle;
    };

    void build();
    Group addGroup(class SettingsForm* form, const QString& header, const QString& rowTitle, const QString& caption,
                   const QString& explanation, const QString& clearTitle, const QString& identifier);
    void setRemember(bool value);
    void confirm(const QString& title, const QString& message, const QString& destructive, std::function<void()> action);
    void showState();

    StorageSettingsModel model_;
    QPointer<QMessageBox> confirmation_;

    QCheckBox* rememberToggle_ = nullptr;
    QLabel* rememberCaption_ = nullptr;
    QLabel* totalSize_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QWidget* progress_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    Group saved_;
    Group database_;
    Group chats_;
    QLabel* chatsError_ = nullptr;
    QWidget* statusSection_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* statusText_ = nullptr;
};

}  // namespace brackwyn
