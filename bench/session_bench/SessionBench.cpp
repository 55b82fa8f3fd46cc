// Scans PATH with the engine alone and with the same engine followed by a
// ScanSession on a QCoreApplication whose consumer projects the shown folder
// at every preview refresh, as the window does; the two alternate, five
// times each by default, and the medians are printed on one line:
//   engine_s=... session_s=... ratio=... previews=... index_s=... index_ratio=... main_max_ms=...
//   projection_max_ms=...
// session_s runs from the start of the scan to its completed map;
// index_s from there to the installed search index; main_max_ms is the
// longest single event the main thread handled during a session run.
// --no-projection leaves the previews unanswered, to tell the session's own
// cost from that of projecting the growing map.

#include "bench/support/BenchScan.h"
#include "session/ScanSession.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace brackwyn;
using Clock = std::chrono::steady_clock;

namespace {

// Times every event the main thread handles.
class TimedApplication final : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        const auto start = Clock::now();
        const bool handled = QCoreApplication::notify(receiver, event);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (measuring) longestMs = std::max(longestMs, ms);
        return handled;
    }
    bool measuring = false;
    double longestMs = 0;
};

class NoActivity final : public platform::ProcessActivity {
public:
    Token begin(const std::string&) override { return 0; }
    void end(Token) override {}
};

struct SessionFigures {
    double sessionSeconds = 0;
    double indexSeconds = 0;
    int previews = 0;
    double projectionMaxMs = 0;
    double mainMaxMs = 0;
    std::int64_t indexed = 0;
    bool ok = false;
};

SessionFigures runSession(TimedApplication& app, const std::string& path, int workers, bool project)
{
    auto engine = std::make_shared<ScanEngine>(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    if (workers > 0) engine->overrideWorkerCount(workers);
    ScanSessionEnvironment environment;
    environment.activity = std::make_shared<NoActivity>();
    environment.telemetry.recordEvent = [](const CrashReportEvent&) {};
    environment.telemetry.recordError = [](CrashReportFailure, const ReportedError&) {};
    environment.telemetry.track = [](BrackwynAnalyticsEvent, ScanTelemetry::Parameters) {};
    auto monitor = std::make_shared<LiveChangeMonitor>(
        std::make_shared<platform::SerialQueue>(LiveChangeMonitor::queueLabel), std::vector<std::string>{});
    ScanSession session(engine, nullptr, monitor, nullptr, AppConfig::shared().livePreviewBytes, 3, 30, false,
                        std::chrono::seconds(30), nullptr, [] { return false; }, environment);

    SessionFigures figures;
    const ScanTarget target = ScanTarget::folder(path);
    Clock::time_point completedAt;
    bool completed = false, ended = false;
    session.setOnDataChanged([&](const ScanTarget& t, TargetDataChange change) {
        if (change == TargetDataChange::preview && t == session.target() && project) {
            // What the explorer does: project the shown folder again.
            auto store = session.store(t);
            if (!store) return;
            session.projector().request(t, store->rootPath(), store, ProjectionBudget::treemap(), session.generation(),
                                        std::nullopt, [&](std::optional<FolderSnapshot> snapshot) {
                                            if (snapshot) ++figures.previews;
                                            const double ms = std::chrono::duration<double, std::milli>(
                                                                  session.projector().lastDuration())
                                                                  .count();
                                            figures.projectionMaxMs = std::max(figures.projectionMaxMs, ms);
                                            return snapshot.has_value();
                                        });
        } else if (change == TargetDataChange::completed) {
            completedAt = Clock::now();
            completed = true;
        } else if (change == TargetDataChange::scanEnded) {
            ended = true;
        }
    });

    // The main thread sleeps in its event loop until the index is in.
    QEventLoop loop;
    auto quitWhenDone = [&] {
        if (ended || (completed && session.searchIndex())) loop.quit();
    };
    QObject::connect(&session, &ScanSession::searchIndexChanged, &loop, quitWhenDone, Qt::QueuedConnection);
    QObject::connect(&session, &ScanSession::stageChanged, &loop, quitWhenDone, Qt::QueuedConnection);

    app.longestMs = 0;
    app.measuring = true;
    const auto start = Clock::now();
    session.startScan(target);
    loop.exec();
    const auto indexed = Clock::now();
    app.measuring = false;
    if (!completed) return figures;
    figures.sessionSeconds = std::chrono::duration<double>(completedAt - start).count();
    figures.indexSeconds = std::chrono::duration<double>(indexed - completedAt).count();
    figures.mainMaxMs = app.longestMs;
    figures.indexed = session.searchIndex() ? session.searchIndex()->count() : 0;
    figures.ok = true;
    return figures;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    TimedApplication app(argc, argv);
    std::string path;
    int runs = 5;
    int workers = 0;
    bool project = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc) {
            workers = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--no-projection") == 0) {
            project = false;
        } else if (argv[i][0] != '-') {
            path = argv[i];
        } else {
            path.clear();
            break;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: session_bench PATH [--runs N] [--workers N] [--no-projection]\n");
        return 2;
    }

    std::vector<double> engineSeconds, sessionSeconds, indexSeconds, previews, mainMax, projectionMax;
    for (int run = 0; run < runs; ++run) {
        {
            ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
            if (workers > 0) engine.overrideWorkerCount(workers);
            const auto start = Clock::now();
            if (!bench::runScan(engine, ScanTarget::folder(path))) return 1;
            engineSeconds.push_back(bench::secondsSince(start));
        }
        const SessionFigures figures = runSession(app, path, workers, project);
        if (!figures.ok) {
            std::fprintf(stderr, "the session's scan did not complete\n");
            return 1;
        }
        sessionSeconds.push_back(figures.sessionSeconds);
        indexSeconds.push_back(figures.indexSeconds);
        previews.push_back(figures.previews);
        mainMax.push_back(figures.mainMaxMs);
        projectionMax.push_back(figures.projectionMaxMs);
        std::fprintf(stderr,
                     "run %d: engine_s=%.3f session_s=%.3f previews=%d index_s=%.3f main_max_ms=%.1f "
                     "projection_max_ms=%.1f indexed=%lld\n",
                     run + 1, engineSeconds.back(), figures.sessionSeconds, figures.previews, figures.indexSeconds,
                     figures.mainMaxMs, figures.projectionMaxMs, static_cast<long long>(figures.indexed));
    }
    const double engine = median(engineSeconds);
    const double session = median(sessionSeconds);
    const double index = median(indexSeconds);
    std::printf("engine_s=%.3f session_s=%.3f ratio=%.3f previews=%.0f index_s=%.3f index_ratio=%.3f "
                "main_max_ms=%.1f projection_max_ms=%.1f runs=%d peak_rss_mb=%.1f\n",
                engine, session, session / engine, median(previews), index, index / engine, median(mainMax),
                median(projectionMax), runs, bench::peakRssMb());
    return 0;
}
