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

// `Base` is QCoreApplication, or QApplication for a driver that shows
// widgets.
template <class Base>
class TimedEvents final : public Base {
public:
    TimedEvents(int& argc, char** argv) : Base(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override
    {
        const auto start = std::chrono::steady_clock::now();
        const bool handled = Base::notify(receiver, event);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (measuring) longestMs = std::max(longestMs, ms);
        return handled;
    }
    bool measuring = false;
    double longestMs = 0;
};

using TimedApplication = TimedEvents<QCoreApplication>;

class NoActivity final : public platform::ProcessActivity {
public:
    Token begin(const std::string&) override { return 0; }
    void end(Token) override {}
};

}  // namespace brackwyn::bench
