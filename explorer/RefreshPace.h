#pragma once

// How soon what derives from a whole map (the highlight report, the kind
// figures of the shown folder, the filter's results) follows changes made
// outside Brackwyn while the map is open.
//
// The filter's results are a pass over every item of the map; the report
// and the kind figures follow what changed from what their last pass left,
// but the first after a scan passes over everything. A file rewritten every
// second (a browser's profile, a log, a mail client) would have the map
// walked every few seconds for as long as it changes: work in proportion
// to the map, not to the change. So after a pass the next one rests for a
// multiple of that pass's length, and a pass costs a small share of one
// processor however large the map is. Changes
// that come together wait a few seconds to share one pass, and never longer
// than `latest`, so that an outside change shows within 30 seconds (the
// pass itself ends in the seconds left). The person's own removals are not
// paced: what derives from the map follows them at once.
//
// A pass's length is the processor time its thread spent on it: what it
// cost, however long it waited for a processor at its low priority. Times
// are on the scheduler's clock.

#include "platform/Clock.h"

#include <chrono>
#include <optional>

namespace brackwyn {

class RefreshPace {
public:
    using Time = platform::Clock::BootTime;

    // Changes that come together share one pass for at least this long.
    static constexpr std::chrono::milliseconds soonest{3000};
    // No change waits longer than this for its pass.
    static constexpr std::chrono::milliseconds latest{25000};
    // A pass rests this many times its own length before the next starts:
    // at most a 1/1000 share of one processor. On a map of a million items
    // a pass takes some 50 ms, so changes that go on have their passes
    // `latest` apart, a few a minute, for each of the results.
    static constexpr int restFactor = 1000;

    struct Pass {
        Time end;
        std::chrono::nanoseconds length;
        friend bool operator==(const Pass&, const Pass&) = default;
    };

    // When the pass for changes waiting since `waitingSince` is due, after
    // the `last` pass.
    static Time due(Time waitingSince, const std::optional<Pass>& last);

    // A change came at `now`: the delay until its pass is due. A change
    // that waits already keeps the due time of the first.
    std::chrono::milliseconds changed(Time now);
    // The delay until the pass of the waiting changes is due; as for a
    // change at `now` when none waits.
    std::chrono::milliseconds delay(Time now) const;
    // A pass starts: it reads the map as it is now, and no change waits.
    void started() { waitingSince_.reset(); }
    // A pass ended at `end` after `length` of processor time.
    void finished(Time end, std::chrono::nanoseconds length) { last_ = Pass{end, length}; }
    bool isWaiting() const { return waitingSince_.has_value(); }
    const std::optional<Pass>& lastPass() const { return last_; }

    // The processor time the calling thread has used so far.
    static std::chrono::nanoseconds threadCpuTime();

private:
    std::optional<Time> waitingSince_;
    std::optional<Pass> last_;
};

}  // namespace brackwyn
