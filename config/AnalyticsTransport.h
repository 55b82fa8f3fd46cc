#pragma once

// The analytics transport gate: once the person withdraws consent to usage
// statistics, nothing more leaves the machine for the rest of the process,
// not even uploads the client already had on their way.
//
// The gate (BrackwynAnalyticsTransportGate) records whether analytics
// traffic may leave. The analytics client sends only through a network
// access manager of ours (BrackwynAnalyticsNetworkAccessManager); its
// createRequest puts an interceptor (BrackwynAnalyticsURLProtocol, one reply
// per upload) in front of every analytics upload. While the gate is live the
// interceptor forwards the upload through a network session of its own and
// relays the answer; otherwise it answers the upload itself with an empty
// success (204), so that the client takes it as delivered and nothing
// reaches the service. Any other request passes through untouched.
//
// Locks: the gate's lock is taken on the main thread and on the threads the
// uploads live on. An interceptor's own lock may be held while the gate's is
// taken, never the reverse; the gate cancels uploads only after releasing
// its lock.

#include <QByteArray>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

// One upload being forwarded, as the gate holds it. cancel() may come from
// any thread: it aborts the network reply on the reply's own thread.
class AnalyticsUploadTask {
public:
    explicit AnalyticsUploadTask(QNetworkReply* reply) : reply_(reply) {}
    void cancel();
    // Called on the reply's thread before the reply goes away.
    void detach();

private:
    std::mutex mutex_;
    QNetworkReply* reply_;
};

class BrackwynAnalyticsTransportGate {
public:
    enum class Mode : std::uint8_t { uninitialized = 0, live = 1, permanentlySunk = 2 };

    BrackwynAnalyticsTransportGate() = default;
    BrackwynAnalyticsTransportGate(const BrackwynAnalyticsTransportGate&) = delete;
    BrackwynAnalyticsTransportGate& operator=(const BrackwynAnalyticsTransportGate&) = delete;

    // The process's gate, built on first use and never destroyed.
    static BrackwynAnalyticsTransportGate& shared();

    Mode mode() const;
    bool isLive() const;
    // uninitialized becomes live; any other mode stays.
    void markLive();
    // For good: later uploads are answered locally, and the ones in flight
    // are cancelled (after the lock is released).
    void sinkPermanently();
    // Adds the task while live and says whether it did.
    bool registerTask(const std::shared_ptr<AnalyticsUploadTask>& task);
    void unregisterTask(const std::shared_ptr<AnalyticsUploadTask>& task);
    bool isPendingRelaunch() const;
    void setPendingRelaunch(bool pending);
    std::size_t inFlightCount() const;

private:
    mutable std::mutex lock_;
    Mode mode_ = Mode::uninitialized;
    std::vector<std::shared_ptr<AnalyticsUploadTask>> inFlightTasks_;
    bool isPendingRelaunch_ = false;
};

// Makes the network session that forwards one upload; the interceptor owns
// and ends it. The default is a fresh QNetworkAccessManager, which keeps no
// cache and no cookies beyond its own life.
using AnalyticsSessionFactory = std::function<QNetworkAccessManager*()>;

class BrackwynAnalyticsURLProtocol : public QNetworkReply {
public:
    enum class State { forwarding, idle, sink, completed, cancelled };

    // Set on the copy of a request that is forwarded; a request carrying it
    // is never intercepted, so a forwarded copy goes straight to the network.
    static constexpr QNetworkRequest::Attribute handledKey =
        static_cast<QNetworkRequest::Attribute>(QNetworkRequest::User + 0x4277);

    // Whether the request is an analytics upload: an https POST to the
    // service's host or a subdomain of it, under "/v2/", not yet handled.
    static bool shouldHandle(const QNetworkRequest& request, const QByteArray& method, std::string_view serviceHost);

    // Starts loading on the next turn of the event loop, so that the caller
    // can connect to the reply first.
    BrackwynAnalyticsURLProtocol(QNetworkAccessManager::Operation operation, const QNetworkRequest& request,
                                 QByteArray body, QByteArray method, BrackwynAnalyticsTransportGate& gate,
                                 AnalyticsSessionFactory makeSession, QObject* parent = nullptr);
    ~BrackwynAnalyticsURLProtocol() override;

    // Stops the request (the client gave up on it).
    void abort() override;
    State state() const;

    static const QLoggingCategory& logger();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

private:
    void startLoading();
    void stopLoading();
    void answerLocally();
    void responseReceived();
    void dataReceived();
    void taskCompleted();
    void setStateLocked(State state);
    // Ends a session and whatever it still has in flight.
    void invalidateAndCancel(QNetworkAccessManager* session);
    void reportFinished();

    BrackwynAnalyticsTransportGate& gate_;
    AnalyticsSessionFactory makeSession_;
    QByteArray body_;
    QByteArray method_;
    QByteArray received_;
    bool reportedFinish_ = false;

    mutable std::mutex stateLock_;
    State state_ = State::idle;
    std::shared_ptr<AnalyticsUploadTask> task_;  // while forwarding
    QNetworkReply* forwarded_ = nullptr;         // the task's reply
    QNetworkAccessManager* activeSession_ = nullptr;
};

// The HTTP session handed to the analytics client.
class BrackwynAnalyticsNetworkAccessManager : public QNetworkAccessManager {
public:
    explicit BrackwynAnalyticsNetworkAccessManager(std::string serviceHost,
                                                   BrackwynAnalyticsTransportGate& gate =
                                                       BrackwynAnalyticsTransportGate::shared(),
                                                   AnalyticsSessionFactory makeSession = {}, QObject* parent = nullptr);

    // The request's method as a verb ("POST").
    static QByteArray methodOf(Operation operation, const QNetworkRequest& request);

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    std::string serviceHost_;
    BrackwynAnalyticsTransportGate& gate_;
    AnalyticsSessionFactory makeSession_;
};

}  // namespace brackwyn
