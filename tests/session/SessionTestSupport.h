#pragma once

// A scan engine that plays scripted events, a process activity that counts
// begins and ends, a recorder of telemetry, and a fixture holding a session
// built on them with a manual scheduler and a pool of its own.

#include "platform/Clock.h"
#include "platform/ProcessActivity.h"
#include "scan/tree/ListingFixture.h"
#include "search/QueryParser.h"
#include "session/ScanSession.h"

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brackwyn::testing {

using namespace std::chrono_literals;

// Every scan asked of it becomes a stream the test feeds.
class FakeScanService final : public ScanServicing {
public:
    struct Run {
        ScanTarget target;
        std::shared_ptr<ScanStore> store;
        ScanStream stream;
        std::shared_ptr<std::atomic<int>> terminations = std::make_shared<std::atomic<int>>(0);

        void progress(std::int64_t files, std::int64_t folders, double elapsed, std::int64_t unreadable = 0) const
        {
            ScanProgress p;
            p.filesCount = files;
            p.directoriesCount = folders;
            p.elapsedSeconds = elapsed;
            p.unreadableCount = unreadable;
            stream->send(ScanEvent{ScanEvent::Progress{p}});
        }
        void storeChanged(std::int64_t bytes) const { stream->send(ScanEvent{ScanEvent::StoreChanged{bytes}}); }
        // Fills the store with one file of `bytes`, then sends the summary
        // and ends the stream.
        ScanSummary finish(std::int64_t files = 1, std::int64_t bytes = 4096, double elapsed = 3.0,
                           std::uint64_t eventID = 77) const
        {
            store->withTree([&](ScanTree& t) { Listing().file("report.txt", bytes).into(t, rootID); });
            ScanSummary summary;
            summary.target = target;
            summary.store = store;
            summary.rootNode = DiskNode::item(target.path(), target.displayName());
            summary.totalBytes = bytes;
            summary.fileCount = files;
            summary.elapsedSeconds = elapsed;
            summary.eventID = eventID;
            summary.timestamp = Date(std::chrono::seconds(1'700'000'100));
            stream->send(ScanEvent{ScanEvent::Finished{summary}});
            stream->finish();
            return summary;
        }
        void fail(std::string message) const
        {
            stream->send(ScanEvent{ScanEvent::Failed{ScanFailure{ScanEngineError::targetMissing, std::move(message)}}});
            stream->finish();
        }
        void end() const { stream->finish(); }
        bool wasCancelled() const { return stream->isEnded() && *terminations > 0; }
    };

    ScanStream scan(const ScanTarget& target) override
    {
        return scan(target, std::make_shared<ScanStore>(ScanTree(1024), 0, target.path(), false));
    }
    ScanStream scan(const ScanTarget& target, std::shared_ptr<ScanStore> store) override
    {
        Run run{target, store,
                std::make_shared<platform::Channel<ScanEvent>>(platform::BufferingPolicy::keepNewest, 64)};
        run.stream->onTermination([count = run.terminations] { ++*count; });
        run.stream->send(ScanEvent{ScanEvent::Started{target}});
        runs.push_back(run);
        return run.stream;
    }

    const Run& last() const { return runs.back(); }
    std::vector<Run> runs;
};

class FakeActivity final : public platform::ProcessActivity {
public:
    Token begin(const std::string& reason) override
    {
        reasons.push_back(reason);
        const Token token = next++;
        open[token] = 0;
        return token;
    }
    void end(Token token) override { ++open[token]; }
    // Every begun activity ended exactly once.
    bool allEndedOnce() const
    {
        for (const auto& [token, ends] : open)
            if (ends != 1) return false;
        return true;
    }
    int openCount() const
    {
        int n = 0;
        for (const auto& [token, ends] : open) n += ends == 0;
        return n;
    }

    std::vector<std::string> reasons;
    std::map<Token, int> open;  // token -> times ended
    Token next = 1;
};

struct TelemetryLog {
    struct Usage {
        BrackwynAnalyticsEvent event;
        ScanTelemetry::Parameters parameters;
    };
    std::vector<CrashReportEvent> events;
    std::vector<CrashReportFailure> failures;
    std::vector<ReportedError> errors;  // beside failures
    std::vector<Usage> usage;

    // Commits report from the persistence chain: read these once the chain
    // has been waited for.
    ScanTelemetry sink()
    {
        ScanTelemetry t;
        t.recordEvent = [this](const CrashReportEvent& e) { events.push_back(e); };
        t.recordError = [this](CrashReportFailure f, const ReportedError& e) {
            failures.push_back(f);
            errors.push_back(e);
        };
        t.track = [this](BrackwynAnalyticsEvent e, ScanTelemetry::Parameters p) { usage.push_back({e, std::move(p)}); };
        return t;
    }
    std::vector<std::string> eventNames() const
    {
        std::vector<std::string> names;
        for (const auto& e : events) names.push_back(e.name());
        return names;
    }
    std::vector<std::string> usageNames() const
    {
        std::vector<std::string> names;
        for (const auto& u : usage) names.emplace_back(rawValue(u.event));
        return names;
    }
};

using Change = std::pair<ScanTarget, TargetDataChange>;

inline FinderSearchQuery query(std::string_view text)
{
    return parseSearchQuery(text, SearchDate(std::chrono::milliseconds(1'700'000'000'000)), SearchCalendar{},
                            QLocale::c());
}

// Asks through the completion interface and runs the event loop until the
// answer comes (the search runs on a thread of its own).
inline std::optional<SearchResults> answerOf(const SearchIndexProviding& provider, std::string_view text)
{
    auto answer = std::make_shared<std::optional<SearchResults>>();
    QObject requester;
    provider.search(query(text), FinderSearchScope::thisMac, std::nullopt, 200, {}, &requester,
                    [answer](SearchResults r) { *answer = std::move(r); });
    (void)QTest::qWaitFor([&] { return answer->has_value(); }, 30'000);
    return *answer;
}

// The values of one search stream, read to its end.
inline std::vector<SearchResults> readAll(const SearchStream& stream)
{
    std::vector<SearchResults> values;
    while (auto value = stream->receive()) values.push_back(std::move(*value));
    return values;
}

// Holds the pool's only thread until it goes away, so that work queued on
// the pool meanwhile waits.
class PoolGate {
public:
    explicit PoolGate(QThreadPool& pool)
    {
        pool.setMaxThreadCount(1);
        pool.start([state = state_] {
            std::unique_lock lock(state->mutex);
            state->opened.wait(lock, [&] { return state->open; });
        });
    }
    ~PoolGate()
    {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->opened.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class SessionTest : public ::testing::Test {
protected:
    static constexpr const char* home = "/home/ann";

    void SetUp() override { session = make(); }

    std::unique_ptr<ScanSession> make(std::int64_t livePreviewBytes = 10'000'000'000, std::int64_t stallSeconds = 30,
                                      std::int64_t progressIntervalMs = 100)
    {
        ScanSessionEnvironment environment;
        environment.scheduler = &scheduler;
        environment.pool = &pool;
        environment.activity = activity;
        environment.telemetry = telemetry.sink();
        environment.homePath = [] { return std::string(home); };
        environment.memoryPressure = pressure;
        environment.returnFreeMemory = [returns = memoryReturns] { ++*returns; };
        auto made = std::make_unique<ScanSession>(
            engine, persistence, monitor, capacity, livePreviewBytes, maxResidentTrees, stallSeconds, liveMonitoring, 30s,
            std::make_unique<ScanProgressModel>(progressIntervalMs, scheduler), [this] { return remembers; },
            environment);
        made->setOnDataChanged([this](const ScanTarget& t, TargetDataChange c) { changes.emplace_back(t, c); });
        return made;
    }

    // Runs the drains and results posted to the main thread, after the
    // pool's work has finished.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            pool.waitForDone();
            QCoreApplication::sendPostedEvents();
        }
    }

    std::vector<Change> takeChanges() { return std::exchange(changes, {}); }

    // Runs the event loop until the task's result is back on the main
    // thread (its work runs on queues of its own).
    template <class T>
    std::optional<T> await(platform::Task<T> task)
    {
        auto result = std::make_shared<std::optional<T>>();
        QObject context;
        task.then(&context, [result](T value) { *result = std::move(value); });
        (void)QTest::qWaitFor(
            [&] {
                pool.waitForDone(10);
                return result->has_value();
            },
            30'000);
        return std::move(*result);
    }

    std::vector<SearchResults> searchFor(std::string_view text)
    {
        return readAll(session->searchStream(query(text), FinderSearchScope::thisMac, std::nullopt, std::nullopt, 200));
    }

    platform::ManualScheduler scheduler;
    QThreadPool pool;
    std::shared_ptr<FakeScanService> engine = std::make_shared<FakeScanService>();
    std::shared_ptr<FakeActivity> activity = std::make_shared<FakeActivity>();
    std::shared_ptr<LiveChangeMonitor> monitor = std::make_shared<LiveChangeMonitor>(
        std::make_shared<platform::SerialQueue>("test-live-monitor"), std::vector<std::string>{});
    TelemetryLog telemetry;
    std::vector<Change> changes;
    // What make() builds the next session with: no saving by default.
    PersistenceCoordinator* persistence = nullptr;
    std::shared_ptr<VolumeCapacityCache> capacity;
    std::shared_ptr<platform::SimulatedMemoryPressure> pressure = std::make_shared<platform::SimulatedMemoryPressure>();
    // How often the session gave memory back to the system.
    std::shared_ptr<std::atomic<int>> memoryReturns = std::make_shared<std::atomic<int>>(0);
    bool remembers = true;
    std::int64_t maxResidentTrees = 3;
    bool liveMonitoring = true;
    std::unique_ptr<ScanSession> session;

    const ScanTarget thisMac = ScanTarget::thisMac();
    const ScanTarget folderA = ScanTarget::folder("/data/a");
    const ScanTarget folderB = ScanTarget::folder("/data/b");
};

}  // namespace brackwyn::testing
