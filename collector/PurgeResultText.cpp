/*
 * Turns the summary of a removal run into alert text, with wording chosen by the run's origin.
 * Both functions work from the summary's path collections: the title takes the first case that
 * fits, while the message gathers one line per fact and joins them at the end. Neither keeps
 * state, so they can be called in either order.
 */
#include "collector/PurgeResultText.h"

#include "config/Formatting.h"
#include "platform/PathText.h"
#include "services/FreedSpace.h"

#include <cstddef>
#include <vector>

namespace brackwyn {

namespace {

// Failures listed by name under the failure line.
constexpr std::size_t listedFailures = 3;

// Callers write the number themselves: 1 gives "item", while 0 and 2 give "items".
std::string noun(CleanupOrigin origin, std::size_t count)
{
    return std::string(origin == CleanupOrigin::uninstall ? "app" : "item") + (count == 1 ? "" : "s");
}

}  // namespace

std::string resultTitle(const PurgeSummary& summary, CleanupOrigin origin)
{
    const bool isUninstall = origin == CleanupOrigin::uninstall;
    const std::string base = isUninstall ? "Uninstall" : "Cleanup";
    // The order of these tests decides the title. A cancelled run says Stopped even when paths
    // failed, and a run with neither failures nor successes falls through to Complete.
    if (summary.wasCancelled) return base + " Stopped";
    if (!summary.failedPaths.empty() && summary.successfulPaths.empty())
        return isUninstall ? "Nothing Was Uninstalled" : "Nothing Was Removed";
    if (!summary.failedPaths.empty()) return base + " Partly Complete";
    return base + " Complete";
}

std::string resultMessage(const PurgeSummary& summary, CleanupOrigin origin)
{
    std::vector<std::string> lines;
    if (summary.wasCancelled) {
        const std::size_t remaining = summary.remainingPaths.size();
        // The verb follows the number: 1 gives "1 eligible item remains", 0 gives "0 eligible
        // items remain".
        lines.push_back("Stopped between items. " + std::to_string(remaining) + " eligible item" +
                        (remaining == 1 ? " remains" : "s remain") +
                        " in place. Items already moved to the Trash or deleted are listed below.");
    }
    if (const std::size_t k = summary.successfulPaths.size(); k > 0) {
        const std::string count = std::to_string(k) + " " + noun(origin, k);
        if (!summary.trashedItemPaths.empty()) {
            lines.push_back("Moved " + count + " to the Trash (" + ByteFormatter::format(summary.bytesMovedToTrash) +
                            "). You can put " + (k == 1 ? "it" : "them") +
                            " back until you empty the Trash; the space is freed then.");
        } else {
            lines.push_back("Deleted " + count + " immediately, freeing " +
                            ByteFormatter::format(summary.bytesReclaimed) + ".");
            if (const std::optional<std::string> kept = FreedSpace::keptSentence(
                    {summary.keptByLinksFiles, summary.keptByLinksBytes}, "what was deleted"))
                lines.push_back(*kept);
        }
    }
    if (const std::size_t f = summary.failedPaths.size(); f > 0) {
        std::string line = std::to_string(f) + " " + noun(origin, f) + " couldn't be removed";
        if (origin == CleanupOrigin::collector) line += std::string(" and ") + (f == 1 ? "is" : "are") + " still in the Collector";
        lines.push_back(line + ".");
        // The map keeps its paths in byte order, which is the order of
        // their characters for UTF-8 and of the bytes for any other name.
        std::size_t listed = 0;
        for (const auto& [path, reason] : summary.failedPaths) {
            // The count is compared before it is raised, so three failures pass and the fourth
            // ends the loop. With five failures the line above still says 5, but three are named.
            if (listed++ == listedFailures) break;
            lines.push_back("• " + platform::PathText::lastPathComponent(path) + ": " + reason);
        }
    }
    std::string message;
    for (const std::string& line : lines) {
        // The separator goes before a line, so the message has no line feed at its end.
        if (!message.empty()) message += '\n';
        message += line;
    }
    return message;
}

}  // namespace brackwyn
