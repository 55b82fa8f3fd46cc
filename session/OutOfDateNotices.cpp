// Out-of-date notices and automatic rescans: the notice that a map needs a
// scan, held back while the map is young, and the one automatic rescan a
// launch may start instead.

#include "config/Log.h"
#include "session/ScanSession.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brackwyn {

namespace {

// A wait in whole milliseconds, never shorter than asked.
std::chrono::milliseconds waitOf(double seconds)
{
    // Far beyond any real wait, and well inside what the clocks can add.
    constexpr double longest = 1e15;
    const double ms = std::ceil(seconds * 1000);
    // Written as a negation so that NaN, like zero and negative waits, gives no wait at all. A
    // wait of 0.0004 s is 0.4 ms and has already been rounded up to 1 ms.
    if (!(ms > 0)) return std::chrono::milliseconds(0);
    // The cap comes before the cast, because converting a double too large for the integer type is
    // undefined.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(ms, longest)));
}

}  // namespace

void ScanSession::setOutdatedNoticeMinimumAge(double seconds)
{
    // Negative values and NaN become 0. A notice already waiting keeps the delay it was scheduled
    // with.
    const double value = seconds > 0 ? seconds : 0;
    if (value == outdatedNoticeMinimumAge_) return;
    outdatedNoticeMinimumAge_ = value;
    emit outdatedNoticeMinimumAgeChanged();
}

// Empty until the target has a complete summary; markOutOfDate then has no age to compare and
// shows the notice at once.
std::optional<Date> ScanSession::mapDate(const ScanTarget& target) const
{
    const TargetState* state = states_.find(target);
    if (!state || !state->completeSummary) return std::nullopt;
    return state->completeSummary->timestamp;
}

void ScanSession::markOutOfDate(std::optional<std::string> reason, const ScanTarget& target, bool immediate, Date now)
{
    // Copied first, since the reason is moved away before the last log line.
    const std::string logText = reason.value_or("unspecified");
    if (!immediate) {
        if (const std::optional<Date> date = mapDate(target)) {
            const double age = std::chrono::duration<double>(now - *date).count();
            if (age < outdatedNoticeMinimumAge_) {
                qCInfo(Log::scanSession(), "Out-of-date notice held back (map updated %ld h ago): %s",
                       static_cast<long>(age / 3600), logText.c_str());
                // Waits only for the rest of the minimum age: with a minimum of 86400 s and a map
                // 7200 s old, the notice comes after 79200 s.
                scheduleDeferredNotice(std::move(reason), target, outdatedNoticeMinimumAge_ - age);
                return;
            }
        }
    }
    // Otherwise an older waiting notice would later overwrite this reason and target.
    cancelDeferredNotice();
    setNeedsUserScan(true);
    setNeedsUserScanReason(std::move(reason));
    setNeedsUserScanTarget(target);
    qCInfo(Log::scanSession(), "Map marked out of date: %s", logText.c_str());
}

// There is one slot for all targets: a new notice replaces the waiting one, even one about another
// map.
void ScanSession::scheduleDeferredNotice(std::optional<std::string> reason, const ScanTarget& target,
                                         double delaySeconds)
{
    if (deferredNoticeTask_) scheduler_.cancel(*deferredNoticeTask_);
    deferredNoticeTarget_ = target;
    QPointer<ScanSession> guard(this);
    deferredNoticeTask_ = scheduler_.schedule(waitOf(delaySeconds), [guard, reason = std::move(reason), target] {
        ScanSession* session = guard.data();
        if (!session) return;
        session->deferredNoticeTask_.reset();
        session->deferredNoticeTarget_.reset();
        session->setNeedsUserScan(true);
        session->setNeedsUserScanReason(reason);
        session->setNeedsUserScanTarget(target);
    });
}

// True only when a scan was started. If the policy refuses while a scan is running, no notice is
// made either; `immediate` matters only for the notice.
bool ScanSession::requestAutomaticRescan(const ScanTarget& target, std::optional<std::string> reason, bool immediate)
{
    const bool isScanRunning = !runningTargets_.empty();
    if (!autoScanPolicy_.allowsAutomaticScan(isScanRunning)) {
        if (!isScanRunning) markOutOfDate(std::move(reason), target, immediate, now());
        return false;
    }
    AutoScanPolicy policy = autoScanPolicy_;
    policy.noteAutomaticScan();
    // Stored before the scan starts, so that a request made from within startScan already meets
    // the updated policy.
    setAutoScanPolicy(policy);
    startScan(target);
    return true;
}

void ScanSession::cancelDeferredNotice()
{
    if (deferredNoticeTask_) scheduler_.cancel(*deferredNoticeTask_);
    deferredNoticeTask_.reset();
    deferredNoticeTarget_.reset();
}

void ScanSession::clearNeedsUserScan()
{
    cancelDeferredNotice();
    setNeedsUserScan(false);
    setNeedsUserScanReason(std::nullopt);
    setNeedsUserScanTarget(std::nullopt);
}

void ScanSession::clearNeedsUserScanIfAbout(const ScanTarget& target)
{
    // An empty target matches nothing, so with no notice shown or waiting this returns here.
    if (needsUserScanTarget_ != target && deferredNoticeTarget_ != target) return;
    clearNeedsUserScan();
}

void ScanSession::blockAutomaticScans()
{
    AutoScanPolicy policy = autoScanPolicy_;
    policy.block();
    setAutoScanPolicy(policy);
}

}  // namespace brackwyn
