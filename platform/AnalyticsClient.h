#pragma once

// Our own small usage-analytics client. It queues named events with text
// parameters, mirrors the queue to one file in the caches folder so that
// nothing queued is lost at exit, and uploads the queue in batches as one
// JSON array per POST, only through the network access manager it is given.
// Failed uploads stay queued and are tried again later.

#include "platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QNetworkAccessManager;
class QNetworkReply;

namespace brackwyn::platform {

class AnalyticsClient : public QObject {
public:
    using Parameters = std::map<std::string, std::string>;

    struct Configuration {
        // The service address is the client's own for `serviceHost`
        // ("https://<host>/v2/events"); an empty host sends nothing.
        explicit Configuration(std::string appID, std::string_view serviceHost = {});

        std::string appID;
        // Mixed into the hashed user identifier.
        std::string salt;
        QUrl serviceURL;
        // The HTTP session every upload goes through; none sends nothing.
        QNetworkAccessManager* session = nullptr;
        // Parameters every event carries unless it sets them itself.
        std::function<Parameters()> defaultParameters;
        // Without one, each run of the process has a random identifier of its
        // own, so that events cannot be tied across runs.
        std::optional<std::string> defaultUser;
        // Queue an event of this name when the client starts.
        bool sendNewSessionBeganSignal = false;
        std::string queueFilePath = defaultQueueFilePath();
        // Null: Qt timers on the client's thread.
        Scheduler* scheduler = nullptr;
    };

    static constexpr std::string_view queueFileName = "analytics-queue.json";
    static constexpr std::string_view servicePath = "/v2/events";
    static constexpr std::string_view sessionBeganEventName = "newSessionBegan";
    // Events wait this long for company before they are sent, and a failed
    // upload is tried again after the retry delay.
    static constexpr std::chrono::milliseconds batchDelay{10'000};
    static constexpr std::chrono::milliseconds retryDelay{60'000};
    static constexpr std::size_t maxBatch = 100;
    static constexpr std::size_t maxQueued = 1000;

    // The queue file inside the application's folder of the caches folder,
    // or at the top of the caches folder inside a sandbox (already private
    // there).
    static std::string queueFilePath(const std::string& cachesFolder, bool sandboxed);
    static std::string defaultQueueFilePath();

    // Starts the client: loads what an earlier run left queued.
    explicit AnalyticsClient(Configuration configuration, QObject* parent = nullptr);
    ~AnalyticsClient() override;

    // Uploads the queue now instead of at the next batch time.
    void requestSendNow();
    void send(const std::string& name, Parameters parameters = {}, std::optional<double> floatValue = std::nullopt,
              std::optional<std::string> user = std::nullopt);

    std::size_t queuedCount() const { return queue_.size(); }

private:
    void scheduleFlush(std::chrono::milliseconds delay);
    void flush();
    void mirror() const;

    Configuration configuration_;
    std::unique_ptr<Scheduler> ownScheduler_;
    Scheduler* scheduler_ = nullptr;
    std::string sessionID_;
    std::string hashedUser_;
    std::deque<QByteArray> queue_;  // compact JSON objects
    QPointer<QNetworkReply> inFlight_;
    std::size_t inFlightCount_ = 0;
    std::optional<Scheduler::TaskId> scheduledFlush_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brackwyn::platform
