#pragma once

// For the drivers that run the application's own event loop: an
// application that times every event the main thread handles (the longest
// while `measuring` is on), and process activity that asks the system for
// nothing.

#include "platform/ProcessActivity.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <string>

namespace brackwyn::bench {

class TimedApplication final : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        const auto start = std::chrono::steady_clock::now();
        const bool handled = QCoreApplication::notify(receiver, event);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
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

}  // namespace brackwyn::bench
