/*
 * Filters reachability reports down to changes and delivers them through the application's event
 * loop. A source calls back on its own thread, start() queues each report, and update() compares
 * and stores it.
 */
#include "shell/NetworkPathMonitor.h"

#include <QCoreApplication>

#include <QNetworkInformation>
#include <QPointer>

namespace brackwyn {

NetworkPathMonitor::NetworkPathMonitor(PathSource source, QObject* parent) : QObject(parent), source_(std::move(source))
{
}

NetworkPathMonitor::PathSource NetworkPathMonitor::systemPaths()
{
    return [](QObject* context, std::function<void(bool)> onPath) {
        if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) return;
        QNetworkInformation* information = QNetworkInformation::instance();
        if (!information) return;
        const auto report = [onPath](QNetworkInformation::Reachability reachability) {
            if (reachability == QNetworkInformation::Reachability::Unknown) return;
            onPath(reachability == QNetworkInformation::Reachability::Online);
        };
        // Connected before the current value is read, so a change in between is not missed; a
        // resulting duplicate is dropped by update().
        QObject::connect(information, &QNetworkInformation::reachabilityChanged, context, report);
        // The path as it stands when monitoring begins.
        report(information->reachability());
    };
}

void NetworkPathMonitor::start(std::function<void(bool)> onChange)
{
    // Replaced even when already started, while the source is still asked only once.
    onChange_ = std::move(onChange);
    if (started_) return;
    started_ = true;
    if (!source_) return;
    source_(this, [guard = QPointer<NetworkPathMonitor>(this)](bool satisfied) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        // Queued on the application object, so the guard is tested and update() runs on that
        // object's thread.
        QMetaObject::invokeMethod(
            app, [guard, satisfied] { if (guard) guard->update(satisfied); }, Qt::QueuedConnection);
    });
}

void NetworkPathMonitor::update(bool satisfied)
{
    // An absent value equals neither true nor false, so the first report passes.
    if (isSatisfied_ == satisfied) return;
    isSatisfied_ = satisfied;
    if (onChange_) onChange_(satisfied);
}

}  // namespace brackwyn

#include "moc_NetworkPathMonitor.cpp"
