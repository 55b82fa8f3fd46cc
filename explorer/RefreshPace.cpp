/*
 * Turns the wait for a pass into a delay: changed() records the first waiting change, delay() asks
 * due() for the moment, and the last pass's thread processor time sets the rest.
 */
#include "explorer/RefreshPace.h"

#include <time.h>

#include <algorithm>

namespace brackwyn {

RefreshPace::Time RefreshPace::due(Time waitingSince, const std::optional<Pass>& last)
{
    Time at = waitingSince + soonest;
    if (last) {
        // A length past what the bound allows stands for the bound: the
        // product must not overflow.
        const auto rest = std::min<std::chrono::nanoseconds>(std::max<std::chrono::nanoseconds>(last->length, {}),
                                                             latest) *
                          restFactor;
        // A 10 ms pass rests 10 s, so a change 2 s after its end is due 8 s later.
        at = std::max(at, last->end + rest);
    }
    return std::min(at, waitingSince + latest);
}

std::chrono::nanoseconds RefreshPace::threadCpuTime()
{
    timespec t{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return {};
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

std::chrono::milliseconds RefreshPace::changed(Time now)
{
    if (!waitingSince_) waitingSince_ = now;
    return delay(now);
}

std::chrono::milliseconds RefreshPace::delay(Time now) const
{
    const Time at = due(waitingSince_.value_or(now), last_);
    if (at <= now) return std::chrono::milliseconds(0);
    // Rounded up, so that a caller waiting this long does not come early.
    return std::chrono::ceil<std::chrono::milliseconds>(at - now);
}

}  // namespace brackwyn
