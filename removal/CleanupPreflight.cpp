/*
 * Splits a confirmed batch by whether a running application holds each item, and passes only the
 * free ones to the cleanup service. The lookup for a list of nodes and the run itself share one
 * target list builder and one sentence builder, so both word a hold alike. The run sorts the whole
 * batch before the service is called, then merges the withheld items into the service's summary.
 */
#include "removal/CleanupPreflight.h"

#include <algorithm>

namespace brackwyn::CleanupPreflight {

std::vector<RunningAppHold::Target> runningAppTargets(const RunningAppPaths& runningAppPaths)
{
    return RunningAppHold::targets(runningAppPaths);
}

namespace {

std::string holdSentence(const RunningAppHold::Hold& hold)
{
    return hold.isBundle ? "\u201C" + hold.displayName + "\u201D is open. Quit it, then try again."
                         : "It's inside \u201C" + hold.displayName + "\u201D, which is open. Quit the app, then try again.";
}

// Every path remaining, nothing done.
PurgeSummary cancelledSummary(const ConfirmedItems& items)
{
    PurgeSummary summary;
    summary.wasCancelled = true;
    for (const ConfirmedItem& item : items) summary.remainingPaths.emplace_back(item.node.path());
    return summary;
}

}  // namespace

std::map<std::string, std::string> blockingApps(const std::vector<DiskNode>& nodes,
                                                const RunningAppPaths& runningAppPaths)
{
    std::map<std::string, std::string> sentences;
    const std::vector<RunningAppHold::Target> targets = runningAppTargets(runningAppPaths);
    // With no running application nothing can be held, so the nodes aren't looked at.
    if (targets.empty()) return sentences;
    for (const DiskNode& node : nodes) {
        const std::optional<RunningAppHold::Hold> hold = RunningAppHold::holder(node, targets);
        if (hold) sentences.insert_or_assign(std::string(node.path()), holdSentence(*hold));
    }
    return sentences;
}

PurgeSummary checkRunningApps(const ConfirmedItems& items, PurgeMode mode,
                              const RunningAppPaths& runningAppPaths, const CleanupServiceProtocol& service,
                              std::stop_token stop, const RunProgress& progress)
{
    if (stop.stop_requested()) return cancelledSummary(items);
    const std::vector<RunningAppHold::Target> targets = runningAppTargets(runningAppPaths);
    std::map<std::string, std::string> blocked;
    ConfirmedItems allowed;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Polled at items 0, 128, 256 and so on. Holds found so far are dropped: those items count
        // as remaining, not failed.
        if (i % 128 == 0 && stop.stop_requested()) return cancelledSummary(items);
        const DiskNode& node = items[i].node;
        // No application holds a synthetic node; the purge refuses it with
        // its own sentence.
        const std::optional<RunningAppHold::Hold> hold = RunningAppHold::holder(node, targets);
        if (hold) {
            blocked.insert_or_assign(std::string(node.path()), holdSentence(*hold));
        } else {
            // The whole confirmed item goes on, not just its node, because CleanupService compares
            // it with the object it finds on disk.
            allowed.push_back(items[i]);
        }
    }
    // Catches a stop that came after the loop's last poll.
    if (stop.stop_requested()) return cancelledSummary(items);

    const auto total = static_cast<std::int64_t>(items.size());
    const auto withheld = static_cast<std::int64_t>(blocked.size());
    // Withheld items count as completed at once; when nothing is allowed, this is the sole report.
    if (progress) progress(withheld, total);
    if (allowed.empty()) {
        PurgeSummary summary;
        summary.failedPaths = std::move(blocked);
        return summary;
    }
    const CleanupServiceProtocol::ProgressCallback forward = [&](PurgeProgress report) {
        // With 3 of 10 withheld, the service's 2 of 7 becomes 5 of 10.
        if (progress) progress(std::min(withheld + report.completed, total), total);
    };
    PurgeSummary summary = service.purgeWithProgress(allowed, mode, std::move(stop), forward);
    // insert() keeps the purge's own sentence for a path it also failed.
    summary.failedPaths.insert(blocked.begin(), blocked.end());
    return summary;
}

}  // namespace brackwyn::CleanupPreflight
