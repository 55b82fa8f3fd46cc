/*
 * Events move through one deque of ready-made JSON objects: send() appends, mirror() writes the
 * deque to the queue file, and a delayed task calls flush(), which posts a batch from the front.
 * Posted events stay in the deque until the reply reports success, and inFlightCount_ says how
 * many entries at the front belong to that upload. At most one upload and one delayed flush are
 * pending at a time. There are no locks, so callers, the scheduler's task and the reply's signal
 * must share one thread.
 */
#include "platform/AnalyticsClient.h"

#include "platform/AtomicFile.h"
#include "platform/PathText.h"
#include "platform/SandboxEnvironment.h"
#include "platform/System.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <algorithm>

namespace brackwyn::platform {

namespace {

std::string hashed(const std::string& user, const std::string& salt)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(user + salt), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

}  // namespace

AnalyticsClient::Configuration::Configuration(std::string appID, std::string_view serviceHost)
    : appID(std::move(appID))
{
    // An empty host leaves the URL empty and therefore invalid, which is what makes flush() return
    // before it posts.
    if (!serviceHost.empty()) {
        serviceURL.setScheme("https");
        serviceURL.setHost(QString::fromUtf8(serviceHost.data(), static_cast<qsizetype>(serviceHost.size())));
        serviceURL.setPath(QString::fromLatin1(servicePath.data(), static_cast<qsizetype>(servicePath.size())));
    }
}

std::string AnalyticsClient::queueFilePath(const std::string& cachesFolder, bool sandboxed)
{
    const std::string folder = sandboxed ? cachesFolder : PathText::appendingPathComponent(cachesFolder, "Brackwyn");
    return PathText::appendingPathComponent(folder, queueFileName);
}

std::string AnalyticsClient::defaultQueueFilePath()
{
    return queueFilePath(xdgCacheHome(), SandboxEnvironment::shared().state == SandboxState::enabled);
}

AnalyticsClient::AnalyticsClient(Configuration configuration, QObject* parent)
    : QObject(parent), configuration_(std::move(configuration))
{
    scheduler_ = configuration_.scheduler;
    if (!scheduler_) {
        ownScheduler_ = std::make_unique<QtScheduler>(this);
        scheduler_ = ownScheduler_.get();
    }
    // The session identifier must exist before the next line, which hashes it when no default user
    // is set, and before send() below, which puts both into the event.
    sessionID_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    hashedUser_ = hashed(configuration_.defaultUser.value_or(sessionID_), configuration_.salt);

    // A missing file leaves the queue empty, and so does broken JSON, since a null document yields
    // an empty array. Loaded events stand ahead of anything this run adds.
    QFile file(QString::fromStdString(configuration_.queueFilePath));
    if (file.open(QIODevice::ReadOnly)) {
        for (const auto& item : QJsonDocument::fromJson(file.readAll()).array())
            if (item.isObject()) queue_.push_back(QJsonDocument(item.toObject()).toJson(QJsonDocument::Compact));
    }
    // send() schedules a flush itself, so only the case without a start event has to do it for
    // events left by an earlier run.
    if (configuration_.sendNewSessionBeganSignal) {
        send(std::string(sessionBeganEventName));
    } else if (!queue_.empty()) {
        scheduleFlush(batchDelay);
    }
}

AnalyticsClient::~AnalyticsClient()
{
    *alive_ = false;
    if (scheduledFlush_) scheduler_->cancel(*scheduledFlush_);
    if (inFlight_) {
        // abort() emits finished, so the handler must be disconnected first; it would otherwise
        // schedule work on an object that is being destroyed.
        QObject::disconnect(inFlight_, nullptr, this, nullptr);
        inFlight_->abort();
        inFlight_->deleteLater();
    }
}

void AnalyticsClient::send(const std::string& name, Parameters parameters, std::optional<double> floatValue,
                           std::optional<std::string> user)
{
    // try_emplace leaves an existing key alone, so the event's own value wins over the default.
    if (configuration_.defaultParameters)
        for (auto& [key, value] : configuration_.defaultParameters()) parameters.try_emplace(key, value);
    QJsonObject payload;
    for (const auto& [key, value] : parameters) payload.insert(QString::fromStdString(key), QString::fromStdString(value));
    QJsonObject event{{"appID", QString::fromStdString(configuration_.appID)},
                      {"clientUser", QString::fromStdString(user ? hashed(*user, configuration_.salt) : hashedUser_)},
                      {"sessionID", QString::fromStdString(sessionID_)},
                      {"type", QString::fromStdString(name)},
                      {"payload", payload},
                      {"receivedAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
    if (floatValue) event.insert("floatValue", *floatValue);
    queue_.push_back(QJsonDocument(event).toJson(QJsonDocument::Compact));
    // With 1000 events queued and 100 of them being uploaded, one more event drops the oldest and
    // lowers inFlightCount_ to 99. The success handler then removes the 99 uploaded events still
    // queued and no unsent one.
    while (queue_.size() > maxQueued) {
        queue_.pop_front();
        if (inFlightCount_ > 0) --inFlightCount_;  // the oldest were in the batch on its way
    }
    mirror();
    scheduleFlush(batchDelay);
}

void AnalyticsClient::requestSendNow() { flush(); }

void AnalyticsClient::scheduleFlush(std::chrono::milliseconds delay)
{
    // A waiting task keeps its time, so a steady stream of events cannot push the upload back, and
    // a new event does not shorten a retry wait.
    if (scheduledFlush_) return;
    scheduledFlush_ = scheduler_->schedule(delay, [this, alive = alive_] {
        if (!*alive) return;
        // Cleared before flush(), because this task has already run: a stale id would make
        // scheduleFlush() refuse new tasks.
        scheduledFlush_.reset();
        flush();
    });
}

void AnalyticsClient::flush()
{
    // During an upload nothing more is needed here: the finished handler sends the rest or
    // schedules the retry.
    if (inFlight_ || queue_.empty() || !configuration_.session || !configuration_.serviceURL.isValid()) return;
    if (scheduledFlush_) {
        scheduler_->cancel(*scheduledFlush_);
        scheduledFlush_.reset();
    }
    // The entries are already JSON, so commas and brackets are enough. A queue of 250 goes out as
    // batches of 100, 100 and 50.
    QByteArray body = "[";
    const std::size_t count = std::min(queue_.size(), maxBatch);
    for (std::size_t i = 0; i < count; ++i) {
        if (i) body += ',';
        body += queue_[i];
    }
    body += ']';
    QNetworkRequest request(configuration_.serviceURL);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = configuration_.session->post(request, body);
    inFlight_ = reply;
    inFlightCount_ = count;
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool delivered = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        // Cleared first, since flush() returns at once while inFlight_ is set.
        inFlight_ = nullptr;
        reply->deleteLater();
        if (!delivered) {
            scheduleFlush(retryDelay);
            return;
        }
        for (std::size_t i = 0; i < inFlightCount_ && !queue_.empty(); ++i) queue_.pop_front();
        inFlightCount_ = 0;
        mirror();
        if (!queue_.empty()) flush();
    });
}

// Writes the array form the constructor reads back; an empty queue becomes "[]". Events still
// being uploaded are included, so a run that ends before the reply sends them again next time.
void AnalyticsClient::mirror() const
{
    QByteArray text = "[";
    for (std::size_t i = 0; i < queue_.size(); ++i) {
        if (i) text += ',';
        text += queue_[i];
    }
    text += ']';
    (void)writeFileAtomically(configuration_.queueFilePath, text.toStdString());
}

}  // namespace brackwyn::platform
