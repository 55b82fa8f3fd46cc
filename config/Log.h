#pragma once

// Diagnostics go to standard error through Qt's categorised logging, one
// category per area under "com.Brackwyn". Performance intervals ("signposts")
// are logged in their own category, only when BRACKWYN_SIGNPOSTS is on.

#include <QLoggingCategory>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace brackwyn {

namespace Log {
inline constexpr const char* subsystem = "com.Brackwyn";

const QLoggingCategory& scan();
const QLoggingCategory& topology();
const QLoggingCategory& persistence();
const QLoggingCategory& fsevents();
const QLoggingCategory& search();
const QLoggingCategory& ui();
const QLoggingCategory& updates();
const QLoggingCategory& scanSession();
const QLoggingCategory& agent();
// The category that carries signpost intervals and events.
const QLoggingCategory& signposts();

// A category of an owner that builds its own ("scan-session", "agent", ...):
// "com.Brackwyn.<name>", made once per name and kept for the process.
const QLoggingCategory& category(const char* name);

// Routes Qt's messages to standard error as
// "<UTC time> <category> <level>: <message>".
void installMessageHandler();
}  // namespace Log

// One interval of a signpost: its identifier, start time and whether it is
// still open. Copies share the open state, so the interval ends once.
class SignpostInterval {
public:
    SignpostInterval(std::uint64_t id, std::chrono::steady_clock::time_point start)
        : id_(id), start_(start), open_(std::make_shared<std::atomic<bool>>(true))
    {
    }
    std::uint64_t id() const { return id_; }
    std::chrono::steady_clock::time_point start() const { return start_; }
    // Closes the interval; true only for the first call.
    bool consumeOpen() { return open_->exchange(false); }

private:
    std::uint64_t id_;
    std::chrono::steady_clock::time_point start_;
    std::shared_ptr<std::atomic<bool>> open_;
};

// Emits signposts when `enabled`; the shared one follows the configuration.
class Signposter {
public:
    explicit Signposter(bool enabled) : enabled_(enabled) {}
    static Signposter& shared();

    bool isEnabled() const { return enabled_; }
    std::optional<SignpostInterval> beginInterval(const char* name);
    void endInterval(const char* name, std::optional<SignpostInterval>& interval);
    void event(const char* name);

private:
    bool enabled_;
    std::atomic<std::uint64_t> nextID_{1};
};

namespace Signposts {
inline std::optional<SignpostInterval> beginInterval(const char* name) { return Signposter::shared().beginInterval(name); }
inline void endInterval(const char* name, std::optional<SignpostInterval>& interval)
{
    Signposter::shared().endInterval(name, interval);
}
inline void event(const char* name) { Signposter::shared().event(name); }

// Runs `body` inside an interval that ends however the body leaves.
template <typename Body>
decltype(auto) withInterval(const char* name, Body&& body, Signposter& signposter = Signposter::shared())
{
    struct Ender {
        Signposter& s;
        const char* n;
        std::optional<SignpostInterval> interval;
        ~Ender() { s.endInterval(n, interval); }
    } ender{signposter, name, signposter.beginInterval(name)};
    return std::forward<Body>(body)();
}
}  // namespace Signposts

}  // namespace brackwyn
