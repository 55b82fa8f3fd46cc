#include "platform/ChangeHistory.h"

#include <time.h>

namespace brackwyn::platform::ChangeHistory {

std::uint64_t currentEventID()
{
    timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace brackwyn::platform::ChangeHistory
