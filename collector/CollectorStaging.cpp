/*
 * Decides which nodes may be staged and words the outcome. prepare orders a selection, drops
 * repeats and nodes already covered by an accepted folder, puts the rest to refusal, and hands the
 * accepted items and refusal counts to its report callback. endNotice turns such counts into the
 * sentence shown at the end. Paths are compared as standardized keys throughout, and the ancestor
 * check relies on folders being handled before their contents.
 */
#include "collector/CollectorStaging.h"

#include "config/Formatting.h"
#include "model/RunningAppHold.h"
#include "services/RemovalCapability.h"
#include "platform/Graphemes.h"
#include "platform/PathText.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

namespace brackwyn::CollectorStaging {

std::string key(std::string_view path) { return platform::PathText::standardizingPath(path); }

std::string goneText(std::int64_t count)
{
    if (count == 1) return "1 item no longer exists and left the Collector";
    return CountFormat::format(count) + " items no longer exist and left the Collector";
}

std::optional<Refusal> refusal(const DiskNode& node, const CleanupServiceProtocol::Verdict& verdict)
{
    const RemovalCapability capability = RemovalCapability::ofItem(node, verdict);
    // An item that is gone passes here like one that can be moved to the trash, so it does not
    // count as refused.
    if (capability.kind() == RemovalCapability::Kind::trash || capability.isGone()) return std::nullopt;
    std::string reason = capability.reason().value_or(std::string(protectedText));
    // Only these two cases set isProtected, which decides the counter prepare raises and the short
    // text shown in place of the full reason.
    if (capability.guard() == RemovalCapability::Guard::system || RunningAppHold::isSyntheticByIdOrName(node))
        return Refusal{std::move(reason), std::string(protectedText), true};
    return Refusal{reason, reason, false};
}

void prepare(std::vector<DiskNode> nodes, const CleanupServiceProtocol& service, const Report& report,
             std::stop_token stop, const platform::Clock& clock, Signposter& signposter)
{
    Signposts::withInterval(
        signpostName,
        [&] {
            const auto total = static_cast<std::int64_t>(nodes.size());
            report({PrepareEvent::Progress{0, total}});

            // A folder's path is shorter than anything inside it, so sorting
            // by length (in characters, keeping the given order among equal
            // lengths) puts every folder before its contents.
            std::vector<std::size_t> lengths(nodes.size());
            // Counted once per node, so the sort compares stored numbers and does not go through
            // the paths again.
            for (std::size_t i = 0; i < nodes.size(); ++i) lengths[i] = platform::Graphemes::count(nodes[i].path());
            std::vector<std::size_t> order(nodes.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            // Sorts positions and leaves the nodes where they are. For "/a/b" and "/a" the lengths
            // are 4 and 2, so the order becomes 1, 0 and the folder comes first.
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return lengths[a] < lengths[b]; });

            // With 200 nodes the step is 4 and progress comes at 0, 4, 8 and so on. Below 50 the
            // division would give 0, which the modulo further down cannot take, so the step is 1.
            const std::int64_t step = total >= 50 ? total / 50 : 1;
            // Taken once, so the whole batch is judged by the same verdict.
            const CleanupServiceProtocol::Verdict verdict = service.verdicts();
            std::int64_t refused = 0;
            std::int64_t otherRefused = 0;
            std::string otherRefusal;
            // Views into the accepted items' keys, which stay put: the list
            // is reserved for every node up front.
            std::vector<StagedItem> accepted;
            // Growing the list would move the items, and a short key stored inside its string
            // object would move too, leaving the views in both sets dangling.
            accepted.reserve(nodes.size());
            std::unordered_set<std::string_view> seenKeys;
            std::unordered_set<std::string_view> folderKeys;
            for (std::int64_t i = 0; i < total; ++i) {
                if (i % static_cast<std::int64_t>(cancellationStride) == 0 && stop.stop_requested()) {
                    report({PrepareEvent::Cancelled{}});
                    // Leaves only the lambda. The items accepted so far are discarded with it, so
                    // a cancelled request hands over nothing to merge.
                    return;
                }
                if (i % step == 0) report({PrepareEvent::Progress{i, total}});
                // Each position occurs once in the order, so no node is moved from twice.
                StagedItem item(std::move(nodes[order[static_cast<std::size_t>(i)]]), clock.now());
                const std::string_view itemKey = item.standardizedPath;
                // Only accepted keys are in the set. A repeat of a refused node is therefore
                // examined and counted again.
                if (seenKeys.contains(itemKey)) continue;
                // A refused folder is not in folderKeys, so its contents are still judged one by
                // one.
                if (!folderKeys.empty() &&
                    anyAncestorKey(itemKey, [&](std::string_view a) { return folderKeys.contains(a); }))
                    continue;
                if (std::optional<Refusal> why = refusal(item.node, verdict)) {
                    if (why->isProtected) {
                        ++refused;
                    } else if (otherRefused++ == 0) {
                        otherRefusal = std::move(why->words);
                    }
                    continue;
                }
                // What the name holds now is what the person is choosing.
                item.identity = ItemIdentity::examine(item.node.path());
                // Read before the move below, which empties the local item; for the same reason
                // the stored key is taken from the list and not from itemKey.
                const bool isFolder = item.node.isDirectory();
                accepted.push_back(std::move(item));
                const std::string_view stored = accepted.back().standardizedPath;
                seenKeys.insert(stored);
                if (isFolder) folderKeys.insert(stored);
            }
            report({PrepareEvent::Progress{total, total}});
            report({PrepareEvent::Done{std::move(accepted), refused, otherRefused, std::move(otherRefusal)}});
        },
        signposter);
}

std::optional<CollectorNotice> endNotice(std::int64_t added, std::int64_t refused, std::int64_t examined,
                                         std::int64_t otherRefused, std::string_view otherRefusal)
{
    using Style = CollectorNotice::Style;
    if (examined <= 0) return std::nullopt;
    // With nothing added, refusals of the other kind alone give their own words, any protected
    // refusal gives the protected text, and no refusal at all means the nodes were already staged.
    if (added <= 0) {
        // Why nothing was added, in the words of a refusal it met.
        if (otherRefused > 0 && refused <= 0) return CollectorNotice::make(std::string(otherRefusal), Style::warning);
        return refused > 0 || otherRefused > 0 ? CollectorNotice::make(std::string(protectedText), Style::warning)
                                               : CollectorNotice::make(std::string(alreadyStagedText), Style::info);
    }
    // With 3 added, 1 protected and 2 otherwise refused, the text is "Added 3 items · 1 protected
    // skipped · 2 can't be added". The style stays success despite the refusals.
    std::string message = added == 1 ? std::string(addedOneText) : "Added " + CountFormat::format(added) + " items";
    if (refused > 0) message += " \u00B7 " + std::to_string(refused) + " protected skipped";
    if (otherRefused > 0) message += " \u00B7 " + std::to_string(otherRefused) + " can't be added";
    return CollectorNotice::make(std::move(message), Style::success);
}

}  // namespace brackwyn::CollectorStaging
