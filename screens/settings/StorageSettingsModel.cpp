/*
 * Measures how much the application's own data takes and runs the clear actions, announcing both
 * through the one stateChanged signal. A clear action passes through runStorageAction, which marks
 * the model busy, starts the operation and waits for its Done. The outcome becomes the status
 * line, and refreshUsage then measures on a pool thread; the model stays busy until that
 * measurement has returned. State is read and written without a lock, so the methods belong on the
 * main thread, where the measurements are delivered too.
 */
#include "screens/settings/StorageSettingsModel.h"

#include "assistant/coordinator/AgentCoordinator.h"
#include "explorer/ExplorerViewModel.h"
#include "persistence/PersistenceCoordinator.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "session/ScanSession.h"

#include <QPointer>
#include <QThreadPool>

namespace brackwyn {

namespace {

// Turns a persistence result into what Done takes: nothing for success, the error's sentence
// otherwise.
std::optional<std::string> failure(const PersistenceResult& result)
{
    if (result) return std::nullopt;
    return describe(result.error());
}

}  // namespace

StorageSettingsModel::StorageSettingsModel(PersistenceCoordinator& persistence, platform::UserDefaults& defaults,
                                           Environment environment, QObject* parent)
    : QObject(parent), persistence_(persistence), defaults_(defaults), environment_(std::move(environment))
{
    // Asked once and kept, so a later change in the answer does not reach this model. Without a
    // function the build counts as one that saves maps.
    persistTree_ = environment_.persistTree ? environment_.persistTree() : true;
    // rememberLastScan reads the defaults at each call, so a write to this key has to be announced
    // here for the tab to read it again.
    connect(&defaults_, &platform::UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(ScanPersistencePreference::key)) emit stateChanged();
    });
    if (environment_.agent)
        connect(environment_.agent, &AgentCoordinator::storageErrorChanged, this, &StorageSettingsModel::stateChanged);
}

QString StorageSettingsModel::formattedSize(std::optional<std::int64_t> bytes, bool isRefreshing, const QLocale& locale)
{
    if (!bytes) return isRefreshing ? QString::fromUtf8("Measuring\u2026") : QStringLiteral("Unavailable");
    if (*bytes < 1) return QStringLiteral("0 bytes");
    if (*bytes < 1000) return QString::number(*bytes) + QStringLiteral(" bytes");
    // The loop below stops at index 3, so larger figures stay in TB.
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
    // Decimal steps: 1,500,000 bytes give 1500.0 here, and one more division makes that 1.5 with
    // the unit MB.
    double quotient = static_cast<double>(*bytes) / 1000.0;
    int unit = 0;
    // The unit is chosen before rounding: 999,960 bytes are 1000.0 KB.
    while (quotient >= 1000.0 && unit < 3) {
        quotient /= 1000.0;
        ++unit;
    }
    // The option is set on a copy because the caller's locale is const. Without group separators
    // 12,000 TB has the digits 12000.0.
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(quotient, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString StorageSettingsModel::formattedSize(std::optional<std::int64_t> bytes) const
{
    return formattedSize(bytes, isRefreshingUsage_, environment_.locale);
}

std::optional<std::int64_t> StorageSettingsModel::totalBytes() const
{
    // There is no total before the first measurement lands; afterwards the last one stays readable
    // while a new one runs.
    if (!usage_) return std::nullopt;
    return usage_->totalBytes();
}

bool StorageSettingsModel::rememberLastScan() const
{
    // A key with no stored value counts as on.
    return defaults_.boolean(QString::fromLatin1(ScanPersistencePreference::key)).value_or(true);
}

std::optional<std::string> StorageSettingsModel::chatStorageError() const
{
    return environment_.agent ? environment_.agent->storageError() : std::optional<std::string>();
}

bool StorageSettingsModel::canClearChats() const
{
    return !isWorking_ && environment_.agent && !chatStorageError();
}

void StorageSettingsModel::clearSavedScan()
{
    runStorageAction(QStringLiteral("Saved scan data cleared. The next launch needs a new scan."),
                     [this](Done done) { forgetSavedScan(std::move(done)); });
}

void StorageSettingsModel::clearScanHistory()
{
    runStorageAction(QStringLiteral("Scan history cleared."), [this](Done done) {
        persistence_.clearScanHistory().then(
            this, [done = std::move(done)](PersistenceResult result) { done(failure(result)); });
    });
}

void StorageSettingsModel::clearChats()
{
    // Without an agent nothing starts, and the status line stays as it was.
    if (!environment_.agent) return;
    runStorageAction(QStringLiteral("Divo Zoruziv chats cleared."), [this](Done done) {
        QPointer<AgentCoordinator> agent = environment_.agent;
        if (!agent) return done(std::string("chat history is unavailable"));
        agent->eraseHistory().then(this, [done = std::move(done)](ChatStore::Result<void> result) {
            done(result ? std::nullopt : std::optional<std::string>(result.error().description()));
        });
    });
}

void StorageSettingsModel::stopRemembering()
{
    defaults_.setBool(QString::fromLatin1(ScanPersistencePreference::key), false);
    runStorageAction(QStringLiteral("The saved map was removed. Brackwyn will start without a map."),
                     [this](Done done) { forgetSavedScan(std::move(done)); });
}

void StorageSettingsModel::resumeRemembering()
{
    defaults_.setBool(QString::fromLatin1(ScanPersistencePreference::key), true);
    if (environment_.explorer) environment_.explorer->scanSession().resumeSavingMap();
    // Set directly and not through runStorageAction: nothing is removed here, so there is no new
    // size to measure.
    status_ = StatusMessage{QStringLiteral("Brackwyn will reopen the map of This Computer at the next launch."), false};
    emit stateChanged();
}

void StorageSettingsModel::forgetSavedScan(Done done)
{
    // Both routes below end with a PersistenceResult, so one continuation serves them.
    auto finish = [done = std::move(done)](PersistenceResult result) { done(failure(result)); };
    if (environment_.explorer)
        environment_.explorer->scanSession().forgetSavedMap().then(this, std::move(finish));
    else
        persistence_.clearSavedScan().then(this, std::move(finish));
}

void StorageSettingsModel::runStorageAction(const QString& successMessage, Operation operation)
{
    // A second action is dropped while one runs, with no status and no signal.
    if (isWorking_) return;
    isWorking_ = true;
    status_.reset();
    emit stateChanged();
    operation([this, guard = QPointer<StorageSettingsModel>(this), successMessage](std::optional<std::string> error) {
        // The operation may end after the model is gone, so the guard is tested before a member is
        // touched.
        if (!guard) return;
        status_ = error ? StatusMessage{QStringLiteral("Brackwyn couldn't do that: ") + QString::fromStdString(*error), true}
                        : StatusMessage{successMessage, false};
        emit stateChanged();
        // The outcome is already on show while this runs. isWorking_ falls only when the
        // measurement returns, which keeps the next action from starting before then.
        refreshUsage([this] {
            isWorking_ = false;
            emit stateChanged();
        });
    });
}

void StorageSettingsModel::refreshUsage(std::function<void()> done)
{
    // With measurements 1 and 2 running, a late answer to 1 finds the counter at 2 and is not
    // stored; isRefreshingUsage_ then stays true until 2 lands.
    const std::uint64_t generation = ++usageRefreshGeneration_;
    isRefreshingUsage_ = true;
    emit stateChanged();
    auto land = platform::replyOnMain(this, [this, generation, done = std::move(done)](StorageUsageSnapshot snapshot) {
        // A slower, older measurement never overwrites a newer one.
        if (generation == usageRefreshGeneration_) {
            usage_ = snapshot;
            isRefreshingUsage_ = false;
            emit stateChanged();
        }
        // Runs for a superseded measurement too: runStorageAction lowers isWorking_ through it and
        // would otherwise stay busy.
        if (done) done();
    });
    QThreadPool* pool = environment_.pool ? environment_.pool : QThreadPool::globalInstance();
    // The worker gets its own copies of the root path and the measure function, so it reads no
    // member of the model.
    pool->start([root = persistence_.dataDirectory().rootPath(), measure = environment_.measure, land]() mutable {
        const DataDirectory directory(root);
        land(measure(directory));
    });
}

}  // namespace brackwyn

#include "moc_StorageSettingsModel.cpp"
