#pragma once

// Reports that the computer runs short of memory, on the main thread, so
// that maps nobody looks at can be let go before the system starts to swap.
//
// The kernel's pressure-stall information serves where it can: a trigger
// on /proc/pressure/memory ("some" stalls of 150 ms within 2 s) wakes us
// through POLLPRI. Unprivileged processes may set one from Linux 6.5 with
// a window of 2 s; before that it needs CAP_SYS_RESOURCE. Otherwise the
// averages are polled every 5 s and pressure is when "some avg10" is 10 %
// or more, or, on a kernel without pressure information, when less than a
// tenth of the memory is available. A poll reports only on entering
// pressure, not on every tick while it lasts.

#include "platform/Clock.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QSocketNotifier;

namespace brackwyn::platform {

class MemoryPressureSource {
public:
    enum class Level { warning, critical };
    using Handler = std::function<void(Level)>;

    virtual ~MemoryPressureSource() = default;
    // Runs `handler` on the main thread at every report; replaces the one
    // set before.
    virtual void setHandler(Handler handler) = 0;
    // No report after this.
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

// Reports only what a test tells it.
class SimulatedMemoryPressure final : public MemoryPressureSource {
public:
    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    void cancel() override { cancelled_ = true; }
    bool isCancelled() const override { return cancelled_; }
    // Reports `level` at once, unless cancelled.
    void simulate(Level level)
    {
        if (!cancelled_ && handler_) handler_(level);
    }

private:
    Handler handler_;
    bool cancelled_ = false;
};

namespace MemoryPressure {

inline constexpr std::string_view pressurePath = "/proc/pressure/memory";
inline constexpr std::string_view meminfoPath = "/proc/meminfo";
// 150 ms of stalls of some task within a 2 s window.
inline constexpr std::string_view triggerText = "some 150000 2000000";
inline constexpr std::chrono::seconds pollInterval{5};
inline constexpr double pressureAvg10 = 10.0;

// "some avg10=" of a pressure file's text; nothing when it has none.
std::optional<double> someAvg10(std::string_view pressureText);
// Whether MemAvailable is below a tenth of MemTotal; nothing when either
// is missing.
std::optional<bool> isMemoryLow(std::string_view meminfoText);
// Whether one poll finds pressure: the pressure file's average when there
// is one, else the available memory.
bool isUnderPressure(const std::optional<std::string>& pressureText, const std::optional<std::string>& meminfoText);

// The kernel's source: a trigger where allowed, else polls through
// `scheduler` (which must outlive it). Lives on the main thread.
std::shared_ptr<MemoryPressureSource> system(Scheduler& scheduler);

}  // namespace MemoryPressure

}  // namespace brackwyn::platform
