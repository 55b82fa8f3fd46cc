/*
 * Supplies change tracking with a clock-based event identifier, fixed path prefixes for two folder
 * layouts and a replay source that opens nothing; the prefix lists and the source are built on
 * first use and then shared by later callers.
 */
#include "platform/ChangeHistory.h"

#include <time.h>

namespace brackwyn::platform::ChangeHistory {

std::uint64_t currentEventID()
{
    timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // A clock set before 1970 gives 0, because converting negative seconds to unsigned would
    // produce a huge identifier.
    if (ts.tv_sec < 0) return 0;
    // For example, 2 s and 5 ns give 2000000005.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::optional<QUuid> historyUUID(std::uint64_t) { return std::nullopt; }

const std::vector<std::string>& excludedPrefixes(Layout layout)
{
    static const std::vector<std::string> linuxRows{"/proc", "/sys", "/dev", "/run"};
    static const std::vector<std::string> classicRows{"/private/var/folders", "/private/tmp", "/private/var/db"};
    return layout == Layout::classicDesktop ? classicRows : linuxRows;
}

std::string_view dataVolumePrefix(Layout layout)
{
    return layout == Layout::classicDesktop ? std::string_view("/System/Volumes/Data") : std::string_view();
}

namespace {

class NoHistory final : public ReplaySource {
public:
    std::unique_ptr<ReplayStream> create(const std::vector<std::string>&, std::uint64_t, double, std::uint32_t,
                                         Deliver) override
    {
        // `deliver` is dropped uncalled, so a caller learns of the absent history from the null
        // pointer alone.
        return nullptr;
    }
};

}  // namespace

std::shared_ptr<ReplaySource> systemReplaySource()
{
    static const std::shared_ptr<ReplaySource> source = std::make_shared<NoHistory>();
    return source;
}

}  // namespace brackwyn::platform::ChangeHistory
