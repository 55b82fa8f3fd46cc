#pragma once

// The file system's record of changes, as change tracking sees it: an event
// identifier that orders changes, the identity of a volume's change history,
// a replay of the history since an identifier, and the vocabulary of change
// events (a path and a set of flags) that the journal and the live monitor
// read.
//
// Linux keeps no change history across runs. The event identifier is the
// real-time clock in nanoseconds; no volume has a history identity; and the
// replay source can never open a replay, so a replay ends at once with "no
// history" and the caller's rule for that case runs. Live changes come from
// inotify (InotifyWatcher), translated into the same events.

#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::platform::ChangeHistory {

// The identifier a scan stamps itself with before it reads anything, so that
// later changes have later identifiers: the real-time clock in nanoseconds,
// which grows with every change made afterwards.
std::uint64_t currentEventID();

// The identity of the change history of a device. Linux keeps none: always
// absent.
std::optional<QUuid> historyUUID(std::uint64_t device);

// Flags of one change event.
namespace EventFlags {
inline constexpr std::uint32_t mustScanSubDirs = 0x01;
inline constexpr std::uint32_t userDropped = 0x02;
inline constexpr std::uint32_t kernelDropped = 0x04;
inline constexpr std::uint32_t eventIdsWrapped = 0x08;
inline constexpr std::uint32_t historyDone = 0x10;
inline constexpr std::uint32_t rootChanged = 0x20;
inline constexpr std::uint32_t itemIsDir = 0x20000;
}  // namespace EventFlags

struct Event {
    std::string path;  // raw bytes
    std::uint32_t flags = 0;
    std::uint64_t id = 0;
    friend bool operator==(const Event&, const Event&) = default;
};

// One delivery of a replay: `count` events; `paths` is absent when the
// source could not give them as texts, and otherwise should hold `count`
// entries, with `flags` beside them.
struct EventBatch {
    std::size_t count = 0;
    std::optional<std::vector<std::string>> paths;
    std::vector<std::uint32_t> flags;
};

// Where a history lives on disk and which system folders never count as
// changes. `linuxDesktop` is the layout this system runs on; the
// `classicDesktop` layout (a data volume joined at "/System/Volumes/Data",
// scratch folders under /private) is kept so that the path rules can be
// checked against the layout they were written for.
enum class Layout { linuxDesktop, classicDesktop };
inline constexpr Layout nativeLayout = Layout::linuxDesktop;

// Prefixes whose changes are ignored, in order: the kernel's own trees on
// Linux.
const std::vector<std::string>& excludedPrefixes(Layout layout = nativeLayout);
// The prefix a history reports the data volume's paths under, removed to
// give the path the map knows; empty when the layout has none.
std::string_view dataVolumePrefix(Layout layout = nativeLayout);

// A running replay. Destroying it stops, invalidates and releases it; no
// delivery follows.
class ReplayStream {
public:
    virtual ~ReplayStream() = default;
    // False when the replay cannot start.
    virtual bool start() = 0;
};

// Opens replays. `deliver` must run on the caller's queue: a source calls it
// from there only.
class ReplaySource {
public:
    using Deliver = std::function<void(EventBatch)>;
    virtual ~ReplaySource() = default;
    // Nothing when the history cannot be opened.
    virtual std::unique_ptr<ReplayStream> create(const std::vector<std::string>& paths, std::uint64_t sinceWhen,
                                                 double latencySeconds, std::uint32_t createFlags,
                                                 Deliver deliver) = 0;
};

// The replay source of this system: Linux has no history to open.
std::shared_ptr<ReplaySource> systemReplaySource();

}  // namespace brackwyn::platform::ChangeHistory
