#pragma once

// Shared pieces of the crash-report and analytics tests: a captured log, an
// XDG cache folder of the test's own, and reading what the reporter cached.

#include "config/CrashReporting.h"
#include "platform/CrashReporter.h"
#include "support/TempDir.h"

#include <QJsonDocument>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace brackwyn::testing {

// Every message logged while the object lives ("<category> <text>").
class CapturedLog {
public:
    CapturedLog()
    {
        std::lock_guard lock(mutex());
        lines().clear();
        previous_ = qInstallMessageHandler(&capture);
    }
    ~CapturedLog() { qInstallMessageHandler(previous_); }

    QStringList all() const
    {
        std::lock_guard lock(mutex());
        return lines();
    }
    int count(const QString& text) const
    {
        const QStringList copy = all();
        return static_cast<int>(std::count_if(copy.begin(), copy.end(), [&](const QString& l) { return l.endsWith(text); }));
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    static void capture(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        std::lock_guard lock(mutex());
        lines() << QString::fromUtf8(context.category) + " " + message;
    }
    QtMessageHandler previous_ = nullptr;
};

// Points $XDG_CACHE_HOME at a fresh folder for the test's life.
class ScopedCacheHome {
public:
    ScopedCacheHome()
    {
        if (const char* old = std::getenv("XDG_CACHE_HOME")) previous_ = old;
        ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
    }
    ~ScopedCacheHome()
    {
        if (previous_)
            ::setenv("XDG_CACHE_HOME", previous_->c_str(), 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
    }
    // The folder crash reporting uses below it.
    std::string reporting() const { return CrashReportingManager::cacheDirectory(); }

    TempDir dir;

private:
    std::optional<std::string> previous_;
};

inline std::vector<std::string> filesIn(const std::string& folder, const std::string& suffix = "")
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The reports the reporter keeps in a cache folder, oldest first.
inline std::vector<platform::CrashReport> cachedReports(const std::string& cacheDirectory)
{
    std::vector<platform::CrashReport> reports;
    const std::string folder = platform::CrashReporter::reportsPath(cacheDirectory);
    for (const auto& name : filesIn(folder, ".json")) {
        const auto json = QJsonDocument::fromJson(QByteArray::fromStdString(readText(folder + "/" + name))).object();
        if (auto report = platform::CrashReport::fromJson(json)) reports.push_back(std::move(*report));
    }
    return reports;
}

// A service address nothing answers at (the discard port of this computer).
inline constexpr const char* unreachableDSN = "https://publickey@127.0.0.1:9/42";

}  // namespace brackwyn::testing
