/*
 * Reduces the kernel's memory figures to Level::warning reports for one handler. The functions at
 * the top are plain text parsing, and isUnderPressure combines them into the verdict of one poll.
 * KernelMemoryPressure decides once, in its constructor, between a trigger descriptor watched by a
 * socket notifier and a poll task that schedules its own successor. Both ways end in report(),
 * where cancelled_ and an unset handler are checked.
 */
#include "platform/MemoryPressure.h"

#include "platform/SmallFile.h"
#include "platform/UniqueFd.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string>

namespace brackwyn::platform {

namespace MemoryPressure {

namespace {

// The number after `key` on the line starting with `lineStart`.
std::optional<double> numberAfter(std::string_view text, std::string_view lineStart, std::string_view key)
{
    // The first line with the prefix decides, even when it lacks the key. In "some avg10=12.50
    // avg60=3.00" the key "avg10=" leaves "12.50 avg60=3.00", and strtod stops at the space with
    // 12.5. The copy into a string gives strtod the terminating zero that a string_view lacks.
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(lineStart)) continue;
        const std::size_t k = line.find(key);
        if (k == std::string_view::npos) return std::nullopt;
        const std::string value(line.substr(k + key.size()));
        char* parsedEnd = nullptr;
        const double number = std::strtod(value.c_str(), &parsedEnd);
        if (parsedEnd == value.c_str()) return std::nullopt;
        return number;
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> someAvg10(std::string_view pressureText)
{
    return numberAfter(pressureText, "some ", "avg10=");
}

std::optional<bool> isMemoryLow(std::string_view meminfoText)
{
    // The key ":" leaves the padding, the number and its unit; strtod skips leading blanks and
    // stops before the unit.
    const auto total = numberAfter(meminfoText, "MemTotal:", ":");
    const auto available = numberAfter(meminfoText, "MemAvailable:", ":");
    if (!total || !available || *total <= 0) return std::nullopt;
    // Both figures carry the same unit, so it cancels out: of 16000000, 1599999 is low and exactly
    // 1600000 is not.
    return *available < *total / 10.0;
}

bool isUnderPressure(const std::optional<std::string>& pressureText, const std::optional<std::string>& meminfoText)
{
    if (pressureText) {
        // A readable average settles the matter even when it is below the limit; meminfo is
        // consulted only when the pressure text is absent or does not parse.
        if (const auto avg = someAvg10(*pressureText)) return *avg >= pressureAvg10;
    }
    if (meminfoText) return isMemoryLow(*meminfoText).value_or(false);
    return false;
}

namespace {

class KernelMemoryPressure final : public MemoryPressureSource {
public:
    explicit KernelMemoryPressure(Scheduler& scheduler) : scheduler_(scheduler)
    {
        if (!openTrigger()) schedulePoll();
    }
    ~KernelMemoryPressure() override { cancel(); }

    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    void cancel() override
    {
        cancelled_ = true;
        // The notifier goes before the descriptor it watches, so Qt never polls a closed one.
        notifier_.reset();
        trigger_.reset();
        if (poll_) scheduler_.cancel(*poll_);
        poll_.reset();
    }
    bool isCancelled() const override { return cancelled_; }

private:
    // The kernel keeps the trigger while the descriptor stays open; a
    // refusal (an older kernel without the privilege, no pressure
    // information at all) leaves the polls.
    bool openTrigger()
    {
        UniqueFd fd(::open(std::string(pressurePath).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) return false;
        const std::string trigger(triggerText);
        // The extra byte sends the terminating zero along with the text.
        if (::write(fd.get(), trigger.c_str(), trigger.size() + 1) < 0) return false;
        notifier_ = std::make_unique<QSocketNotifier>(fd.get(), QSocketNotifier::Exception);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { report(); });
        trigger_ = std::move(fd);
        return true;
    }

    void schedulePoll()
    {
        poll_ = scheduler_.schedule(std::chrono::duration_cast<std::chrono::milliseconds>(pollInterval), [this] {
            // This task is already running, so its id is dropped before the handler can call
            // cancel().
            poll_.reset();
            if (cancelled_) return;
            const bool pressed = isUnderPressure(SmallFile::readProc(std::string(pressurePath)),
                                                 SmallFile::readProc(std::string(meminfoPath)));
            // Polls of false, true, true, false, true report twice, at the second and the fifth.
            const bool entering = pressed && !wasPressed_;
            wasPressed_ = pressed;
            if (entering) report();
            // The handler may have cancelled during report(); scheduling then would revive the
            // polls.
            if (!cancelled_) schedulePoll();
        });
    }

    void report()
    {
        if (!cancelled_ && handler_) handler_(Level::warning);
    }

    Scheduler& scheduler_;
    Handler handler_;
    UniqueFd trigger_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::optional<Scheduler::TaskId> poll_;
    bool wasPressed_ = false;
    bool cancelled_ = false;
};

}  // namespace

std::shared_ptr<MemoryPressureSource> system(Scheduler& scheduler)
{
    return std::make_shared<KernelMemoryPressure>(scheduler);
}

}  // namespace MemoryPressure

}  // namespace brackwyn::platform
