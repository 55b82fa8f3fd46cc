/*
 * Carries analytics uploads through a gate that can stop them for the rest of the process. The
 * access manager turns a matching POST into a reply object that, on the next turn of the event
 * loop, forwards a marked copy through a session of its own or answers 204 locally. Each forwarded
 * upload is registered with the gate as a task, so that sinking can cancel it from another thread.
 * Locks are let go before signals or cancellation, since both can lead back into code that takes
 * them.
 */
#include "config/AnalyticsTransport.h"

#include "config/Log.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <utility>

namespace brackwyn {

// ---------------------------------------------------------------------------

void AnalyticsUploadTask::cancel()
{
    std::unique_lock lock(mutex_);
    // Null once detach has run, which makes a late or repeated cancel do nothing.
    QNetworkReply* reply = reply_;
    if (!reply) return;
    if (reply->thread() != QThread::currentThread()) {
        // Posted while the lock keeps the reply alive; Qt drops the call if
        // the reply is gone by the time it runs.
        QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
        return;
    }
    // On the reply's own thread nothing can delete it while we run; its
    // completion detaches, which takes the lock, so the lock is let go first.
    lock.unlock();
    reply->abort();
}

// Must run before the reply is deleted. It waits for a cancel that holds the lock, so the reply
// cannot vanish while that cancel is posting its call.
void AnalyticsUploadTask::detach()
{
    std::lock_guard lock(mutex_);
    reply_ = nullptr;
}

// ---------------------------------------------------------------------------

BrackwynAnalyticsTransportGate& BrackwynAnalyticsTransportGate::shared()
{
    // Never destroyed, as the shared manager that refers to it is not destroyed either.
    static auto* gate = new BrackwynAnalyticsTransportGate();
    return *gate;
}

// The answer can be out of date as soon as the lock is released. Code that must act on the live
// mode uses registerTask, which tests and records in one step.
BrackwynAnalyticsTransportGate::Mode BrackwynAnalyticsTransportGate::mode() const
{
    std::lock_guard guard(lock_);
    return mode_;
}

bool BrackwynAnalyticsTransportGate::isLive() const { return mode() == Mode::live; }

void BrackwynAnalyticsTransportGate::markLive()
{
    std::lock_guard guard(lock_);
    // Only an unused gate opens; a sunk one stays sunk.
    if (mode_ == Mode::uninitialized) mode_ = Mode::live;
}

void BrackwynAnalyticsTransportGate::sinkPermanently()
{
    std::vector<std::shared_ptr<AnalyticsUploadTask>> taken;
    {
        // The mode and the list change under one lock, so an upload is either in the list taken
        // here or refused by registerTask afterwards. None can slip in between.
        std::lock_guard guard(lock_);
        mode_ = Mode::permanentlySunk;
        taken.swap(inFlightTasks_);
    }
    // Each cancelled upload unregisters itself on completion, which takes
    // the lock again.
    for (const auto& task : taken) task->cancel();
}

// On false the caller still owns the upload and must end it itself, as startLoading does.
bool BrackwynAnalyticsTransportGate::registerTask(const std::shared_ptr<AnalyticsUploadTask>& task)
{
    std::lock_guard guard(lock_);
    if (mode_ != Mode::live) return false;
    inFlightTasks_.push_back(task);
    return true;
}

void BrackwynAnalyticsTransportGate::unregisterTask(const std::shared_ptr<AnalyticsUploadTask>& task)
{
    std::lock_guard guard(lock_);
    // A task already taken out by sinkPermanently is simply not found, so unregistering it is
    // harmless.
    std::erase(inFlightTasks_, task);
}

bool BrackwynAnalyticsTransportGate::isPendingRelaunch() const
{
    std::lock_guard guard(lock_);
    return isPendingRelaunch_;
}

void BrackwynAnalyticsTransportGate::setPendingRelaunch(bool pending)
{
    std::lock_guard guard(lock_);
    isPendingRelaunch_ = pending;
}

std::size_t BrackwynAnalyticsTransportGate::inFlightCount() const
{
    std::lock_guard guard(lock_);
    return inFlightTasks_.size();
}

// ---------------------------------------------------------------------------

const QLoggingCategory& BrackwynAnalyticsURLProtocol::logger() { return Log::category("analytics.transport"); }

// Picks the requests that must pass the gate: https POSTs to the service host or a subdomain,
// under the expected path. An empty host on either side matches nothing.
bool BrackwynAnalyticsURLProtocol::shouldHandle(const QNetworkRequest& request, const QByteArray& method,
                                                std::string_view serviceHost)
{
    const QUrl url = request.url();
    if (url.isEmpty() || !url.isValid()) return false;
    if (url.scheme().toLower() != QLatin1String("https")) return false;
    const QString host = url.host().toLower();
    const QString service =
        QString::fromUtf8(serviceHost.data(), static_cast<qsizetype>(serviceHost.size())).toLower();
    if (host.isEmpty() || service.isEmpty()) return false;
    // The added dot keeps the match to whole labels: for the service "abc", the host "x.abc" fits
    // and "xabc" does not.
    if (host != service && !host.endsWith(QLatin1Char('.') + service)) return false;
    if (method.toUpper() != "POST") return false;
    if (!url.path().startsWith(QLatin1String("/v2/"))) return false;
    // The forwarded copy carries this mark. Without the test, a session that filters requests the
    // same way would catch the copy again and forward it without end.
    if (request.attribute(handledKey).isValid()) return false;
    return true;
}

BrackwynAnalyticsURLProtocol::BrackwynAnalyticsURLProtocol(QNetworkAccessManager::Operation operation,
                                                           const QNetworkRequest& request, QByteArray body,
                                                           QByteArray method, BrackwynAnalyticsTransportGate& gate,
                                                           AnalyticsSessionFactory makeSession, QObject* parent)
    : QNetworkReply(parent), gate_(gate), makeSession_(std::move(makeSession)), body_(std::move(body)),
      method_(std::move(method))
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Queued, so the caller gets the reply and can connect to its signals before any are sent. If
    // the reply is deleted first, Qt drops the call.
    QMetaObject::invokeMethod(this, [this] { startLoading(); }, Qt::QueuedConnection);
}

// The members are emptied under the lock and dealt with after it. Detaching comes before the
// session is deleted, because the gate may still hold the task and the reply behind it dies with
// the session.
BrackwynAnalyticsURLProtocol::~BrackwynAnalyticsURLProtocol()
{
    std::shared_ptr<AnalyticsUploadTask> task;
    QNetworkAccessManager* session = nullptr;
    {
        std::lock_guard lock(stateLock_);
        task = std::exchange(task_, nullptr);
        session = std::exchange(activeSession_, nullptr);
        forwarded_ = nullptr;
    }
    if (task) {
        gate_.unregisterTask(task);
        task->detach();
    }
    if (session) {
        // Deleting the session deletes its replies; disconnected first, they cannot call into this
        // half-destroyed object.
        for (QNetworkReply* reply : session->findChildren<QNetworkReply*>()) QObject::disconnect(reply, nullptr, this, nullptr);
        delete session;
    }
}

BrackwynAnalyticsURLProtocol::State BrackwynAnalyticsURLProtocol::state() const
{
    std::lock_guard lock(stateLock_);
    return state_;
}

// Takes stateLock_ itself, in spite of its name, so callers must not hold it. startLoading unlocks
// before answerLocally, which ends here.
void BrackwynAnalyticsURLProtocol::setStateLocked(State state)
{
    std::lock_guard lock(stateLock_);
    state_ = state;
}

qint64 BrackwynAnalyticsURLProtocol::readData(char* data, qint64 maxSize)
{
    const qint64 n = std::min<qint64>(maxSize, received_.size());
    // Zero means nothing has arrived yet, -1 that nothing more will come.
    if (n <= 0) return isFinished() ? -1 : 0;
    std::memcpy(data, received_.constData(), static_cast<std::size_t>(n));
    // What was handed out leaves the front of the buffer: with 10 bytes waiting and room for 4,
    // the next read starts at the fifth.
    received_.remove(0, n);
    return n;
}

qint64 BrackwynAnalyticsURLProtocol::bytesAvailable() const { return received_.size() + QIODevice::bytesAvailable(); }

void BrackwynAnalyticsURLProtocol::reportFinished()
{
    // The client hears of the end once, however the request ended.
    if (reportedFinish_) return;
    // Set before the signal, so a slot that calls abort from finished does not cause a second end.
    reportedFinish_ = true;
    setFinished(true);
    emit finished();
}

void BrackwynAnalyticsURLProtocol::invalidateAndCancel(QNetworkAccessManager* session)
{
    if (!session) return;
    for (QNetworkReply* reply : session->findChildren<QNetworkReply*>()) {
        // Aborting a reply emits its finished signal, which would run taskCompleted; the
        // connection is cut first. The session itself goes later, because this may run inside a
        // signal of one of its replies.
        QObject::disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
    session->deleteLater();
}

void BrackwynAnalyticsURLProtocol::startLoading()
{
    // 1, 2. Sunk for good: the local answer.
    if (gate_.mode() == BrackwynAnalyticsTransportGate::Mode::permanentlySunk) {
        setStateLocked(State::sink);
        answerLocally();
        return;
    }
    // 3, 4. The copy that goes straight to the network.
    QNetworkRequest copy = request();
    copy.setAttribute(handledKey, true);

    // 5. The session, kept under the lock that stopLoading reads it under.
    // Not a child of this reply: the access manager that owns this reply
    // deletes every reply below it when it goes, and the session's replies
    // are ours to end.
    QNetworkAccessManager* session = makeSession_ ? makeSession_() : new QNetworkAccessManager();
    QNetworkAccessManager* previous = nullptr;
    {
        std::lock_guard lock(stateLock_);
        previous = std::exchange(activeSession_, session);
    }
    invalidateAndCancel(previous);

    // 6. The data task. Nothing goes out before control returns to the event
    // loop, so a task refused below never sends a byte.
    QNetworkReply* reply = operation() == QNetworkAccessManager::PostOperation
                               ? session->post(copy, body_)
                               : session->sendCustomRequest(copy, method_, body_);
    // The gate holds this handle rather than the reply, whose lifetime belongs to the session.
    auto task = std::make_shared<AnalyticsUploadTask>(reply);

    // 7, 8.
    std::unique_lock lock(stateLock_);
    // abort may have been called before this queued call ran. stopLoading then had no task to take
    // and only left the state, so the new session is ended here.
    if (state_ == State::cancelled) {
        activeSession_ = nullptr;
        lock.unlock();
        task->detach();
        invalidateAndCancel(session);
        return;
    }
    // Asked again although the mode was read above, as the gate may have been sunk meanwhile. A
    // gate that was never opened also refuses, and the request gets the local answer. The gate's
    // lock is taken inside stateLock_ here, so the gate must not call back into a reply while
    // holding its own.
    if (!gate_.registerTask(task)) {
        state_ = State::sink;
        activeSession_ = nullptr;
        lock.unlock();
        task->detach();
        invalidateAndCancel(session);
        answerLocally();
        return;
    }
    // State, task and reply are set together under the lock, so the slots connected below find
    // them complete.
    state_ = State::forwarding;
    task_ = task;
    forwarded_ = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { responseReceived(); });
    connect(reply, &QNetworkReply::readyRead, this, [this] { dataReceived(); });
    connect(reply, &QNetworkReply::finished, this, [this] { taskCompleted(); });
    qCDebug(logger(), "Forwarding analytics request to %s", qUtf8Printable(reply->url().toString()));
    lock.unlock();
}

// Makes the upload look accepted, with an empty body and no network traffic.
void BrackwynAnalyticsURLProtocol::answerLocally()
{
    if (!url().isEmpty()) {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 204);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QByteArray("No Content"));
        setRawHeader("Content-Length", "0");
        // After an abort the end has already been reported, and no headers may follow it.
        if (!reportedFinish_) emit metaDataChanged();
    }
    reportFinished();
    setStateLocked(State::completed);
}

void BrackwynAnalyticsURLProtocol::responseReceived()
{
    QNetworkReply* reply = nullptr;
    {
        std::lock_guard lock(stateLock_);
        // Signals that arrive after the upload was stopped are ignored.
        if (state_ != State::forwarding) return;
        reply = forwarded_;
    }
    if (!reply) return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    qCInfo(logger(), "Analytics server responded: HTTP %ld", static_cast<long>(status.isValid() ? status.toInt() : 0));
    if (status.isValid()) setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute,
                 reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute));
    for (const auto& [name, value] : reply->rawHeaderPairs()) setRawHeader(name, value);
    // Sent without the lock, because a slot may call abort, which takes it.
    emit metaDataChanged();
}

void BrackwynAnalyticsURLProtocol::dataReceived()
{
    QNetworkReply* reply = nullptr;
    {
        std::lock_guard lock(stateLock_);
        reply = forwarded_;
        if (state_ != State::forwarding) {
            // Bytes of a stopped upload are read and dropped, so they do not reach the client.
            if (reply) reply->readAll();
            return;
        }
    }
    if (!reply) return;
    const QByteArray data = reply->readAll();
    if (data.isEmpty()) return;
    // Kept until the client reads them through readData.
    received_ += data;
    emit readyRead();
}

// Also runs when the gate cancels the upload: the state is then still forwarding, so the client is
// told of the cancelled reply's error rather than given a 204. After stopLoading the members are
// already empty and nothing is reported, as abort does that itself.
void BrackwynAnalyticsURLProtocol::taskCompleted()
{
    std::shared_ptr<AnalyticsUploadTask> task;
    QNetworkReply* reply = nullptr;
    QNetworkAccessManager* session = nullptr;
    bool report = false;
    {
        std::lock_guard lock(stateLock_);
        task = task_;
        reply = forwarded_;
    }
    // 1.
    if (task) gate_.unregisterTask(task);
    // 2.
    {
        std::lock_guard lock(stateLock_);
        // The step from forwarding to completed happens once, and whoever makes it reports the
        // end.
        if (state_ == State::forwarding) {
            state_ = State::completed;
            report = true;
        }
        task_ = nullptr;
        forwarded_ = nullptr;
        session = std::exchange(activeSession_, nullptr);
    }
    if (task) task->detach();
    if (report && reply) {
        // Picks up bytes not yet read when the reply finished, before the client is told of the
        // end.
        const QByteArray rest = reply->readAll();
        if (!rest.isEmpty()) {
            received_ += rest;
            emit readyRead();
        }
        if (reply->error() != QNetworkReply::NoError) {
            // The error is stored and announced before finished, so a client that listens to
            // finished alone can still read it there.
            setError(reply->error(), reply->errorString());
            emit errorOccurred(reply->error());
        }
        reportFinished();
    }
    // 3. The session finishes and goes.
    if (reply) QObject::disconnect(reply, nullptr, this, nullptr);
    // Deferred, because this runs inside a signal of a reply the session owns.
    if (session) session->deleteLater();
}

void BrackwynAnalyticsURLProtocol::abort()
{
    stopLoading();
    // A stopped reply still ends, as every aborted reply does.
    if (!reportedFinish_) {
        setError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
        emit errorOccurred(QNetworkReply::OperationCanceledError);
        reportFinished();
    }
}

void BrackwynAnalyticsURLProtocol::stopLoading()
{
    std::shared_ptr<AnalyticsUploadTask> task;
    QNetworkAccessManager* session = nullptr;
    {
        std::lock_guard lock(stateLock_);
        // Before forwarding there is nothing to take; the cancelled state alone makes startLoading
        // give up later.
        if (state_ == State::forwarding && task_) {
            task = std::exchange(task_, nullptr);
            session = std::exchange(activeSession_, nullptr);
            forwarded_ = nullptr;
        }
        state_ = State::cancelled;
    }
    if (task) {
        gate_.unregisterTask(task);
        // Cancel must come first, since detach clears the reply it needs. The finished signal this
        // causes finds the state already cancelled and reports nothing.
        task->cancel();
        task->detach();
    }
    invalidateAndCancel(session);
}

// ---------------------------------------------------------------------------

BrackwynAnalyticsNetworkAccessManager::BrackwynAnalyticsNetworkAccessManager(std::string serviceHost,
                                                                             BrackwynAnalyticsTransportGate& gate,
                                                                             AnalyticsSessionFactory makeSession,
                                                                             QObject* parent)
    : QNetworkAccessManager(parent), serviceHost_(std::move(serviceHost)), gate_(gate),
      makeSession_(std::move(makeSession))
{
}

// A custom request brings its own verb, so a custom "post" is gated like an ordinary one. An
// unknown operation gives an empty name, which shouldHandle refuses.
QByteArray BrackwynAnalyticsNetworkAccessManager::methodOf(Operation operation, const QNetworkRequest& request)
{
    switch (operation) {
    case HeadOperation: return "HEAD";
    case GetOperation: return "GET";
    case PutOperation: return "PUT";
    case PostOperation: return "POST";
    case DeleteOperation: return "DELETE";
    case CustomOperation: return request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    case UnknownOperation: break;
    }
    return {};
}

QNetworkReply* BrackwynAnalyticsNetworkAccessManager::createRequest(Operation operation, const QNetworkRequest& request,
                                                                    QIODevice* outgoingData)
{
    const QByteArray method = methodOf(operation, request);
    // Requests that do not fit go the ordinary way and never meet the gate.
    if (!BrackwynAnalyticsURLProtocol::shouldHandle(request, method, serviceHost_))
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    // Read in full now, because the upload starts on a later turn of the event loop, when the
    // caller's device may be gone. No device means an empty body.
    QByteArray body = outgoingData ? outgoingData->readAll() : QByteArray();
    return new BrackwynAnalyticsURLProtocol(operation, request, std::move(body), method, gate_, makeSession_, this);
}

}  // namespace brackwyn
