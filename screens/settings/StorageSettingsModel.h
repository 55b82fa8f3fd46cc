#pragma once

// The Storage tab's state and actions without a window: whether the last
// scan's map is kept between launches, how much the application's own data
// takes (saved map, scan database, assistant chats, and their total), the
// clear actions and a status line for the last action. Measuring runs on a
// worker; only the latest measurement started is shown. One change action
// runs at a time; each ends with a new measurement. The tab draws this
// model and asks for confirmation before it calls an action.

#include "persistence/StorageUsage.h"

#include <QLocale>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QThreadPool;

namespace brackwyn {

namespace platform {
class UserDefaults;
}
class AgentCoordinator;
class ExplorerViewModel;
class PersistenceCoordinator;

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

class StorageSettingsModel : public QObject {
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

    StorageSettingsModel(PersistenceCoordinator& persistence, platform::UserDefaults& defaults,
                         Environment environment = {}, QObject* parent = nullptr);

    // The tab's own size rule: decimal units, one fraction digit in the
    // locale's form; "Measuring…" or "Unavailable" for an absent figure.
    static QString formattedSize(std::optional<std::int64_t> bytes, bool isRefreshing, const QLocale& locale);
    // A figure of this model in its own locale.
    QString formattedSize(std::optional<std::int64_t> bytes) const;

    // Measures and shows the result if no later measurement started;
    // `done` runs when this measurement returns, shown or not.
    void refreshUsage(std::function<void()> done = {});
    // Runs one change action unless one runs already.
    void runStorageAction(const QString& successMessage, Operation operation);
    // Clears the saved map: through the scan session when there is one.
    void forgetSavedScan(Done done);

    // The actions the tab offers, each after its confirmation.
    void clearSavedScan();
    void clearScanHistory();
    void clearChats();
    // Off is written before the saved map is removed: a failed removal
    // leaves it off and says so.
    void stopRemembering();
    void resumeRemembering();

    bool persistTree() const { return persistTree_; }
    bool rememberLastScan() const;
    // Why the chats cannot be read or cleared, if they cannot.
    std::optional<std::string> chatStorageError() const;
    bool canClearChats() const;

    std::optional<std::int64_t> totalBytes() const;
    const std::optional<StorageUsageSnapshot>& usage() const { return usage_; }
    bool isWorking() const { return isWorking_; }
    bool isRefreshingUsage() const { return isRefreshingUsage_; }
    const std::optional<StatusMessage>& status() const { return status_; }
    const QLocale& locale() const { return environment_.locale; }

signals:
    void stateChanged();

private:
    PersistenceCoordinator& persistence_;
    platform::UserDefaults& defaults_;
    Environment environment_;
    bool persistTree_ = true;

    std::optional<StatusMessage> status_;
    bool isWorking_ = false;
    bool isRefreshingUsage_ = false;
    std::uint64_t usageRefreshGeneration_ = 0;
    std::optional<StorageUsageSnapshot> usage_;
};

}  // namespace brackwyn
