#pragma once

// The Storage tab: whether the last scan's map is kept between launches,
// how much the application's own data takes (saved map, scan database,
// assistant chats, and their total), one clear action per group behind a
// confirmation, and a status line for the last action. Measuring runs on a
// worker; only the latest measurement started is shown. One change action
// runs at a time; each ends with a new measurement.

#include "persistence/StorageUsage.h"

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
class AgentCoordinator;
class ExplorerViewModel;
class PersistenceCoordinator;
class SettingsSection;

struct StorageSettingsEnvironment {
    // Absent in a test host: the saved map is then cleared through the
    // persistence coordinator, and the chats cannot be cleared.
    ExplorerViewModel* explorer = nullptr;
    AgentCoordinator* agent = nullptr;
    std::function<StorageUsageSnapshot(const DataDirectory&)> measure = StorageUsageService::measure;
    // Whether this build saves maps at all.
    std::function<bool()> persistTree = [] { return ScanPersistencePreference::isAvailable(); };
    // Null: the global pool.
    QThreadPool* pool = nullptr;
    QLocale locale = QLocale::system();
};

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

    struct StatusMessage {
        QString text;
        bool isError = false;
        friend bool operator==(const StatusMessage&, const StatusMessage&) = default;
    };

    // Work that ends later on the main thread with nothing or an error's
    // sentence.
    using Done = std::function<void(std::optional<std::string> error)>;
    using Operation = std::function<void(Done)>;

    StorageSettingsTab(PersistenceCoordinator& persistence, platform::UserDefaults& defaults, Environment environment = {},
                       QWidget* parent = nullptr);

    // The tab's own size rule: decimal units, one fraction digit in the
    // locale's form; "Measuring…" or "Unavailable" for an absent figure.
    static QString formattedSize(std::optional<std::int64_t> bytes, bool isRefreshing, const QLocale& locale);

    // Measures and shows the result if no later measurement started;
    // `done` runs when this measurement returns, shown or not.
    void refreshUsage(std::function<void()> done = {});
    // Runs one change action unless one runs already.
    void runStorageAction(const QString& successMessage, Operation operation);
    // Clears the saved map: through the scan session when there is one.
    void forgetSavedScan(Done done);

    std::optional<std::int64_t> totalBytes() const;
    const std::optional<StorageUsageSnapshot>& usage() const { return usage_; }
    bool isWorking() const { return isWorking_; }
    bool isRefreshingUsage() const { return isRefreshingUsage_; }
    const std::optional<StatusMessage>& status() const { return status_; }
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
    bool rememberLastScan() const;
    void showState();

    PersistenceCoordinator& persistence_;
    platform::UserDefaults& defaults_;
    Environment environment_;
    bool persistTree_ = true;
    bool appeared_ = false;

    std::optional<StatusMessage> status_;
    bool isWorking_ = false;
    bool isRefreshingUsage_ = false;
    std::uint64_t usageRefreshGeneration_ = 0;
    std::optional<StorageUsageSnapshot> usage_;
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
