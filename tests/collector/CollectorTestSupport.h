#pragma once

// Shared pieces of the Collector tests: real folders and files in a
// temporary directory judged by the real cleanup service, a manual
// scheduler for the notice timer, and the usage events the model sends.

#include "collector/CollectorViewModel.h"
#include "platform/PathText.h"
#include "support/TempDir.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace brackwyn::testing {

struct TrackedEvent {
    BrackwynAnalyticsEvent event;
    BrackwynAnalyticsManager::Parameters parameters;
    friend bool operator==(const TrackedEvent&, const TrackedEvent&) = default;
};

inline DiskNode fileNode(const std::string& path, std::int64_t size = 0)
{
    return DiskNode::item(path, platform::PathText::lastPathComponent(path)).setSize(size);
}

inline DiskNode folderNode(const std::string& path, std::int64_t size = 0)
{
    return fileNode(path, size).setIsDirectory(true);
}

// A node the cleanup service refuses as part of the system.
inline DiskNode protectedNode(const std::string& path, bool isDirectory = false)
{
    return fileNode(path).setIsDirectory(isDirectory).setIsSIPProtected(true);
}

inline std::vector<std::string> stagedPaths(const CollectorViewModel& model)
{
    std::vector<std::string> paths;
    for (const StagedItem& item : model.stagedItems()) paths.emplace_back(item.node.path());
    return paths;
}

inline BrackwynAnalyticsManager::Parameters countBucket(const char* bucket)
{
    return {{"item_count_bucket", bucket}};
}

class CollectorFixture : public ::testing::Test {
protected:
    CollectorFixture()
    {
        QObject::connect(&model, &CollectorViewModel::stagedItemsChanged, [this] { ++listChanges; });
        QObject::connect(&model, &CollectorViewModel::noticeChanged, [this] {
            if (model.notice()) notices.emplace_back(model.notice()->message, model.notice()->style);
        });
        QObject::connect(&model, &CollectorViewModel::stagingProgressChanged,
                         [this] { progress.push_back(model.stagingProgress()); });
    }

    CollectorViewModel::Environment environment()
    {
        CollectorViewModel::Environment env;
        env.scheduler = &scheduler;
        env.track = [this](BrackwynAnalyticsEvent event, BrackwynAnalyticsManager::Parameters parameters) {
            events.push_back({event, std::move(parameters)});
        };
        return env;
    }

    std::string path(const std::string& relative) const { return dir.file(relative); }

    // Runs the event loop until every staging request has ended.
    void waitForStaging(int timeoutMs = 20000)
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !model.isStaging() && model.pendingStagingRequests() == 0; },
                                    timeoutMs));
    }

    std::vector<std::pair<std::string, CollectorNotice::Style>> notices;
    std::vector<std::optional<CollectorViewModel::StagingProgress>> progress;
    std::vector<TrackedEvent> events;
    int listChanges = 0;
    TempDir dir;
    platform::ManualScheduler scheduler;
    CollectorViewModel model{std::make_shared<CleanupService>(), environment()};
};

}  // namespace brackwyn::testing
