#pragma once

// A test that needs a real mount runs itself again, alone, in a mount
// namespace of its own (`unshare --mount`, with a user namespace when not
// run as root), so that what it mounts never reaches the machine and its
// threads, pools and windows are its own from the start: a forked child
// of a test process that already runs threads cannot use them.
//
//   if (!testing::insidePrivateMounts()) {
//       const testing::PrivateMountsRun run = testing::runInPrivateMounts();
//       if (!run.ran) GTEST_SKIP() << run.output;
//       EXPECT_TRUE(run.passed) << run.output;
//       return;
//   }
//   ... mount and test ...

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

namespace brackwyn::testing {

inline constexpr const char* privateMountsVariable = "BRACKWYN_TEST_PRIVATE_MOUNTS";

// Whether this process is the run inside the namespace.
inline bool insidePrivateMounts() { return qEnvironmentVariableIsSet(privateMountsVariable); }

struct PrivateMountsRun {
    bool ran = false;     // false: no namespace could be had here (skip)
    bool passed = false;  // the test passed inside
    std::string output;   // what the run inside printed
};

// The environment of a run of this program that runs one test, inside the
// namespace: the run's own cases are split over several processes
// (GoogleTest's sharding), and a filtered run that kept the split could
// fall in another process's share and run nothing.
inline QProcessEnvironment oneTestInPrivateMountsEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    environment.insert(QString::fromLatin1(privateMountsVariable), QStringLiteral("1"));
    return environment;
}

// Runs the current test in the namespace and waits for it. `fileOver`,
// when given, is a file bound over another there before the test's
// process starts ({file, over}): what the process reads at its very start
// (the user database, say) is then already the test's.
inline PrivateMountsRun runInPrivateMounts(int timeoutMs = 180'000,
                                           const std::pair<std::string, std::string>& fileOver = {})
{
    PrivateMountsRun run;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString self = QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string());
    QStringList arguments{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private")};
    if (::geteuid() != 0) arguments << QStringLiteral("--map-root-user");
    if (!fileOver.first.empty())
        arguments << QStringLiteral("sh") << QStringLiteral("-c")
                  << QStringLiteral("mount --bind \"$0\" \"$1\" && shift && exec \"$@\"")
                  << QString::fromStdString(fileOver.first) << QString::fromStdString(fileOver.second);
    arguments << self
              << QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
    QProcess child;
    child.setProcessEnvironment(oneTestInPrivateMountsEnvironment());
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"), arguments);
    if (!child.waitForStarted(10'000)) {
        run.output = "unshare could not be started";
        return run;
    }
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished();
        run.ran = true;
        run.output = "the run in the namespace did not end:\n" + QString::fromLocal8Bit(child.readAll()).toStdString();
        return run;
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    run.output = output.toStdString();
    if ((child.exitCode() != 0 && output.startsWith(QStringLiteral("unshare:"))) ||
        output.contains(QStringLiteral("[  SKIPPED ]")))
        return run;
    run.ran = true;
    run.passed = child.exitCode() == 0 && output.contains(QStringLiteral("[  PASSED  ] 1 test"));
    return run;
}

}  // namespace brackwyn::testing
