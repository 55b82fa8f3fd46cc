/*
 * Builds the coordinator from the bottom up: the scheduler first, the data source that runs on it,
 * the model picked with the help of that source, and last the coordinator, which takes over the
 * configuration, the source and the model.
 */
#include "assistant/coordinator/LiveAgentCoordinator.h"

#include "assistant/facts/LiveAgentDataSource.h"
#include "assistant/model/LocalModelSettings.h"
#include "config/Analytics.h"

#include <QCoreApplication>

namespace brackwyn {

AgentCoordinator* makeLiveAgentCoordinator(AgentConfig config, AgentScanView view, QObject* parent)
{
    // The data source's details race runs on Qt timers; the scheduler goes
    // with the data source, after it.
    auto* scheduler = new platform::QtScheduler(QCoreApplication::instance());
    std::shared_ptr<LiveAgentDataSource> source(
        new LiveAgentDataSource(LiveAgentDataSource::liveEnvironment(std::move(view), *scheduler)),
        [scheduler](LiveAgentDataSource* s) {
            delete s;
            delete scheduler;
        });
    // This has to come before the coordinator is made: it reads the configuration and the source,
    // and both are moved away in the arguments below.
    auto model = chooseAdvisorModel(config, *source, LocalModelSettings::make(SettingsSources::current()).platform());
    return new AgentCoordinator(
        std::move(config), std::move(source), std::move(model), platform::Clock::system(),
        AgentCoordinator::defaultStoreURL(),
        [](BrackwynAnalyticsEvent event, BrackwynAnalyticsManager::Parameters parameters) {
            BrackwynAnalyticsManager::shared().track(event, std::move(parameters));
        },
        parent);
}

}  // namespace brackwyn
