#pragma once

// Whether a map restored at launch may be brought up to date from the
// change history, or only a full rescan can be trusted; and the closed list
// of reasons for a full rescan with the sentence the person is shown. The
// change journal and the incremental updater report their own failures in
// the same words.

#include "model/Date.h"
#include "persistence/TreeFileFormat.h"

#include <QUuid>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brackwyn {

namespace FreshnessCheck {

// In this order: the order is the case index (0...10).
enum class FullScanReason {
    firstScan,
    userForced,
    treeInvalid,
    volumeChanged,
    scannerUpdated,
    historyUnavailable,
    tooManyChanges,
    osUpdated,
    hardLinkConflict,
    periodicSweep,
    historyReadTooSlow,
};

inline constexpr int fullScanReasonCount = 11;

std::string_view rawValue(FullScanReason reason);
// The case of exactly one of the raw values; nothing for any other text.
std::optional<FullScanReason> fullScanReason(std::string_view rawValue);
// The sentence the person is shown, in this system's words.
std::string message(FullScanReason reason);

// The verdict: fresh, or outdated for a reason.
class Decision {
public:
    static Decision fresh() { return Decision(std::nullopt); }
    static Decision outdated(FullScanReason reason) { return Decision(reason); }

    bool isFresh() const { return !reason_; }
    // The reason of an outdated decision.
    std::optional<FullScanReason> reason() const { return reason_; }

    friend bool operator==(const Decision&, const Decision&) = default;

private:
    explicit Decision(std::optional<FullScanReason> reason) : reason_(reason) {}
    std::optional<FullScanReason> reason_;
};

// The age limit the launch road passes: 30 days.
inline constexpr std::int64_t defaultMaxAgeDays = 30;

// Pure. Checks in order: no history identity; a different one; the current
// event before the saved one; a different operating system build (both
// known); another scanner version; older than `maxAgeDays` (an age exactly
// at the limit, or negative, is fresh).
Decision decide(const TreeFileHeader& header, const std::optional<QUuid>& currentDatabaseUUID,
                std::uint64_t currentEventID, std::string_view currentOSBuild, Date lastScanDate, Date now,
                std::int64_t maxAgeDays);

// The history identity the launch road passes for a saved tree: the one of
// the device holding `rootPath` ("/" when empty), else, when the root cannot
// be examined or its device has none (always, on Linux), the header's own,
// so that the first two checks pass and the replay decides.
QUuid historyUUIDForRoot(std::string_view rootPath, const QUuid& headerUUID);

}  // namespace FreshnessCheck

using FullScanReason = FreshnessCheck::FullScanReason;

}  // namespace brackwyn
