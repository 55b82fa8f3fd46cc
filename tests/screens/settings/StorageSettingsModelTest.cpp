// The Storage tab's model under a plain QCoreApplication, over a real data
// folder and user-defaults file: one action at a time, each ending with a
// new measurement, and the remember setting written before its removal.

#include "screens/settings/StorageSettingsModel.h"

#include "persistence/PersistenceCoordinator.h"
#include "platform/UserDefaults.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace brackwyn;
using brackwyn::testing::TempDir;
using brackwyn::testing::waitFor;

namespace {

// Fixture that keeps a user-defaults file and a data folder inside one temporary folder and fixes
// the answers that would otherwise depend on the machine. Each test builds its model on these
// members as a local, so the model is gone before the fixture's destructor runs.
class StorageSettingsModelTest : public ::testing::Test {
protected:
    ~StorageSettingsModelTest() override
    {
        // Tasks left on the global pool must end while the members still exist. Events they posted
        // can only be delivered after that, so the wait comes first.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    StorageSettingsEnvironment environment()
    {
        StorageSettingsEnvironment environment;
        environment.persistTree = [] { return true; };
        // The parts add up to 3'000 bytes, the total the first test expects, whatever the data
        // folder really holds.
        environment.measure = [](const DataDirectory&) { return StorageUsageSnapshot{1'000, 2'000, 0}; };
        environment.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        return environment;
    }

    // Declared first because the next two members take paths from it, and therefore destroyed
    // last.
    TempDir dir;
    platform::UserDefaults defaults{QString::fromStdString(dir.file("defaults.json"))};
    PersistenceCoordinator persistence{std::make_shared<DataDirectory>(dir.file("data")), [] {
                                           PersistenceEnvironment environment;
                                           environment.rootFileSystemType = [] { return std::string("ext4"); };
                                           return environment;
                                       }()};
};

}  // namespace

TEST_F(StorageSettingsModelTest, OneActionAtATimeEndsWithANewMeasurement)
{
    StorageSettingsModel model(persistence, defaults, environment());
    // Keeps the first action's callback, so that action stays open until the test calls it.
    StorageSettingsModel::Done finish;
    int started = 0;
    model.runStorageAction(QStringLiteral("Done."), [&](StorageSettingsModel::Done done) {
        ++started;
        finish = std::move(done);
    });
    model.runStorageAction(QStringLiteral("Refused."), [&](StorageSettingsModel::Done) { ++started; });
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(model.isWorking());
    EXPECT_FALSE(model.status().has_value());
    EXPECT_FALSE(model.canClearChats());  // no assistant here, and busy

    // No error text means success: the message handed over at the start becomes the status, with
    // the error flag false.
    finish(std::nullopt);
    EXPECT_EQ(model.status(), (StorageSettingsModel::StatusMessage{"Done.", false}));
    EXPECT_TRUE(model.isWorking());  // until the new measurement lands
    ASSERT_TRUE(waitFor([&] { return !model.isWorking(); }));
    ASSERT_TRUE(model.usage().has_value());
    EXPECT_EQ(model.totalBytes(), 3'000);
    EXPECT_EQ(model.formattedSize(model.totalBytes()), "3.0 KB");

    // This action reports back before it returns. Its error text takes the place of the success
    // message, and the flag turns true.
    model.runStorageAction(QStringLiteral("Not shown."), [](StorageSettingsModel::Done done) { done("disk on fire"); });
    ASSERT_TRUE(waitFor([&] { return !model.isWorking(); }));
    EXPECT_EQ(model.status(), (StorageSettingsModel::StatusMessage{"Brackwyn couldn't do that: disk on fire", true}));
}

TEST_F(StorageSettingsModelTest, StopRememberingWritesOffBeforeTheRemovalAndResumingSaysSo)
{
    StorageSettingsModel model(persistence, defaults, environment());
    ASSERT_TRUE(model.rememberLastScan());
    int changes = 0;
    QObject::connect(&model, &StorageSettingsModel::stateChanged, [&] { ++changes; });

    model.stopRemembering();
    // The setting is already off when the call returns, while the removal is still under way.
    EXPECT_FALSE(model.rememberLastScan());
    EXPECT_TRUE(model.isWorking());
    ASSERT_TRUE(waitFor([&] { return !model.isWorking(); }));
    ASSERT_TRUE(model.status().has_value());
    EXPECT_FALSE(model.rememberLastScan());

    model.resumeRemembering();
    // Resuming needs no wait: the setting and the status have both changed when the call returns.
    EXPECT_TRUE(model.rememberLastScan());
    EXPECT_EQ(model.status(), (StorageSettingsModel::StatusMessage{
                                  "Brackwyn will reopen the map of This Computer at the next launch.", false}));
    EXPECT_GT(changes, 0);
}
