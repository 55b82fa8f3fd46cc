#pragma once

// Whether the network can be reached, for the update manager's recovery
// check. Path reports come from the system (Qt's network information with
// a backend that reports reachability; without such a backend nothing is
// ever reported) on any thread; each is handed to the main thread, where a
// report equal to the last one is dropped and any other one is stored and
// passed to `onChange`. The first report always goes through.

#include <QObject>

#include <functional>
#include <optional>

namespace brackwyn {

class NetworkPathMonitor : public QObject {
    Q_OBJECT
public:
    // Starts delivering path reports to `onPath` (from any thread) for as
    // long as `context` lives; called once, by the first start.
    using PathSource = std::function<void(QObject* context, std::function<void(bool satisfied)> onPath)>;

    explicit NetworkPathMonitor(PathSource source = systemPaths(), QObject* parent = nullptr);

    // The system's reachability reports: Online is a satisfied path;
    // Disconnected, Local and Site are not; Unknown says nothing.
    static PathSource systemPaths();

    // Stores `onChange`; the first call also starts monitoring, later calls
    // only replace the function.
    void start(std::function<void(bool)> onChange);

    bool isStarted() const { return started_; }
    // The last reported reachability; absent until the first report.
    std::optional<bool> isSatisfied() const { return isSatisfied_; }

private:
    void update(bool satisfied);

    PathSource source_;
    std::function<void(bool)> onChange_;
    std::optional<bool> isSatisfied_;
    bool started_ = false;
};

}  // namespace brackwyn
