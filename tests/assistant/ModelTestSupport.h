#pragma once

// A real data source over a scanned temporary folder, for the tests of the
// model layer: the tools, the adapter and the scripted model ask it as they
// would ask the live one.

#include "FactsTestSupport.h"
#include "support/TempDir.h"

#include <QFuture>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

namespace brackwyn::testing {

class ScannedSource {
public:
    // `populate` writes the folder's files before the scan.
    explicit ScannedSource(const std::function<void(TempDir&)>& populate)
    {
        populate(dir);
        store = scanFolder(dir.path());
        EXPECT_TRUE(store);
        window.displayed = ScanTarget::folder(dir.path());
        window.setMaps(*window.displayed, {store, nullptr, std::nullopt});
        window.report = std::make_shared<const HighlightReport>();
        source = std::make_unique<LiveAgentDataSource>(environmentOf(window, scheduler));
    }

    std::string path(const std::string& relative = "") const
    {
        return relative.empty() ? dir.path() : dir.file(relative);
    }

    TempDir dir;
    std::shared_ptr<ScanStore> store;
    FakeWindow window;
    platform::ManualScheduler scheduler;
    std::unique_ptr<LiveAgentDataSource> source;
};

// Waits on the event loop (the data source answers through it) for a
// future that may also be cancelled; nothing when it was.
template <typename T>
std::optional<T> settle(QFuture<T> future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30'000));
    if (future.isCanceled()) return std::nullopt;
    return future.result();
}

inline bool settled(QFuture<void> future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30'000));
    return !future.isCanceled();
}

}  // namespace brackwyn::testing
