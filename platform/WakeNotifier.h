#pragma once

// Tells observers that the computer woke from sleep. On Linux the session's
// login manager announces sleep and wake on the system bus (logind's
// PrepareForSleep signal, false on wake); without a system bus nothing is
// ever announced.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace brackwyn::platform {

class WakeNotifier {
public:
    using Token = std::uint64_t;

    // A notifier that announces only what post() is given.
    WakeNotifier() = default;
    WakeNotifier(const WakeNotifier&) = delete;
    WakeNotifier& operator=(const WakeNotifier&) = delete;

    // The process's notifier, listening to the login manager once a
    // QCoreApplication exists (the bus needs its event loop).
    static WakeNotifier& shared();

    // `observer` runs on the thread that announces the wake (the main
    // thread for the shared notifier); it should only hand work elsewhere.
    Token addObserver(std::function<void()> observer);
    void removeObserver(Token token);
    // Announces a wake to every observer.
    void post();

private:
    std::mutex mutex_;
    std::map<Token, std::function<void()>> observers_;
    Token next_ = 1;
};

}  // namespace brackwyn::platform
