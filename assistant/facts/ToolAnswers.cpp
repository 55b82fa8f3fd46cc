// The texts of the model's tools over a snapshot: the largest children of a
// folder, the system's label of a path, a search, and recent changes. Every
// line passes PromptLine, so names from the disk cannot break one.

#include "assistant/facts/LiveAgentDataSource.h"
#include "assistant/facts/PromptLine.h"
#include "config/Formatting.h"
#include "config/Settings.h"
#include "platform/PathText.h"
#include "platform/Saturating.h"
#include "platform/SecureFs.h"
#include "scan/tree/TreeFilterQuery.h"
#include "services/RemovalCapability.h"
#include "services/SafetyVerdict.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

namespace brackwyn {

namespace {

// A negative limit becomes 0; cast directly, -1 would turn into the largest size_t and list
// everything.
std::size_t countOf(std::int64_t value) { return static_cast<std::size_t>(std::max<std::int64_t>(value, 0)); }

}  // namespace

// Walks the folder's sibling chain, sorts what it finds by size and prints the first limit
// entries, then one line that sums up the others. A path with no node in the snapshot gets the
// fixed refusal, and a file gets a sentence saying so.
std::string LiveAgentDataSource::listChildrenText(std::string_view path, std::int64_t limit, const Snapshot& snapshot)
{
    const std::optional<NodeID> id = nodeOf(snapshot, path);
    if (!id) return std::string(agentPathRefusal);
    const ScanTree& tree = snapshot.tree;
    const std::string shown = ItemFacts::abbreviatePath(path);
    if (!tree.isFolder(*id)) return PromptLine::safe(shown + " is a file, not a folder.");

    const LabelIndex labels(snapshot.report);
    struct Listed {
        NodeID id;
        std::int64_t size;
    };
    std::vector<Listed> entries;
    const std::int64_t n = tree.nodeCount();
    std::int64_t steps = 0;
    // The step count caps the walk at the number of nodes, so a sibling chain that loops still
    // ends.
    for (NodeID c = tree.firstChild(*id); c != noneID && steps < n; c = tree.nextSibling(c), ++steps) {
        if (!tree.inRange(c)) break;
        if (tree.type(c) == ScanNodeType::removed) continue;
        entries.push_back(Listed{c, tree.effectiveSize(c)});
    }
    // Stable, so children of equal size keep their sibling order and the same snapshot gives the
    // same list.
    std::stable_sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) { return a.size > b.size; });

    std::vector<std::string> lines;
    lines.push_back("Largest in " + shown + " (" + ByteFormatter::format(tree.total(*id)) + ", " +
                    CountFormat::format(static_cast<std::int64_t>(entries.size())) + " items):");
    // With 12 entries and a limit of 5 this gives five lines and then "7 smaller items"; a limit
    // of 0 leaves the header and one line for all 12.
    const std::size_t shownCount = std::min(countOf(limit), entries.size());
    for (std::size_t i = 0; i < shownCount; ++i) {
        const std::string name = tree.name(entries[i].id).value_or(std::string());
        std::string line = "- " + name;
        if (tree.isFolder(entries[i].id)) line.push_back('/');
        line.append(" ").append(ByteFormatter::format(entries[i].size));
        // Labels are looked up by full path, so the child's path is rebuilt from the path the
        // caller passed and the node's name.
        const SafetyLabel label = labels.labelOnly(childPath(path, name));
        if (label != SafetyLabel::unlabelled) line.append(" [").append(rawValue(label)).append("]");
        lines.push_back(std::move(line));
    }
    if (entries.size() > shownCount) {
        std::int64_t rest = 0;
        for (std::size_t i = shownCount; i < entries.size(); ++i) rest = platform::saturatingAdd(rest, entries[i].size);
        lines.push_back("- " + CountFormat::format(static_cast<std::int64_t>(entries.size() - shownCount)) +
                        " smaller items " + ByteFormatter::format(rest));
    }
    return PromptLine::join(lines);
}

// Answers in a fixed order: an item that may not be removed at all is reported first and ends the
// answer, then comes the rules' label with its titles and reason, then the categories found
// inside. A label therefore never hides a block.
std::string LiveAgentDataSource::classifyText(std::string_view path, const Snapshot& snapshot)
{
    // A missing item has nothing left to protect; anything else (also one
    // that cannot be read) is asked whether it may go at all.
    const auto status = platform::SecureFs::entryAtPath(std::string(path));
    // The error is read only when the lookup failed; ENOENT alone skips the check, so a permission
    // error still goes through it.
    if (status || status.error() != ENOENT) {
        const RemovalCapability capability = RemovalCapability::evaluate(path, false);
        if (capability.kind() == RemovalCapability::Kind::blocked)
            return PromptLine::safe((capability.guard() == RemovalCapability::Guard::brackwyn
                                         ? "Protected by Brackwyn's own safety rules: "
                                     : capability.guard() == RemovalCapability::Guard::mountedVolume
                                         ? "Kept while a volume is mounted there: "
                                     : capability.guard() == RemovalCapability::Guard::diskInUse
                                         ? "Kept while its disk is in use: "
                                         : "Protected by the system: ") +
                                    capability.reason().value_or(std::string()) +
                                    ". Brackwyn never offers it for removal.");
    }

    const LabelIndex labels(snapshot.report);
    const LabelIndex::Verdict verdict = labels.label(path);
    // The rules' "safe" stops at the person's own files, as the badge does.
    const std::optional<NodeID> id = nodeOf(snapshot, path);
    // The node is marked as safe to delete before SafetyVerdict sees it, so any other verdict
    // comes from the item itself and not from a missing mark. A path without a node in the
    // snapshot counts as a file here.
    DiskNode subject(path, platform::PathText::lastPathComponent(path), path);
    subject.setIsDirectory(id && snapshot.tree.isFolder(*id)).setIsSafeToDelete(true);
    const bool personal = SafetyVerdict::of(subject, nullptr, false).kind != SafetyVerdict::Kind::safe;
    std::string first;
    // Only a safe label is lowered: safe on a personal item prints "Review first: " with the same
    // rule titles, while review, protected and unlabelled pass through unchanged.
    switch (verdict.label == SafetyLabel::safe && personal ? SafetyLabel::review : verdict.label) {
    case SafetyLabel::safe: first = "Safe: " + PromptLine::joined(verdict.titles, ", "); break;
    case SafetyLabel::review: first = "Review first: " + PromptLine::joined(verdict.titles, ", "); break;
    case SafetyLabel::protected_: first = "Protected"; break;
    case SafetyLabel::unlabelled: first = "No Brackwyn rule matches this item."; break;
    }
    if (verdict.reason) first.append(" \u2014 ").append(*verdict.reason);
    std::vector<std::string> lines{std::move(first)};

    const std::vector<CategoryShare> inside = labels.insideCategories(path);
    if (!inside.empty()) {
        std::vector<std::string> entries;
        for (const CategoryShare& share : inside)
            entries.push_back(share.name + " " + ByteFormatter::format(share.bytes) + " [" +
                              std::string(rawValue(share.label)) + "]");
        lines.push_back("Contains: " + PromptLine::joined(entries, ", "));
    }
    return PromptLine::join(lines);
}

// Needs a name or a minimum of at least 1 byte, hands both to the tree query and prints its totals
// above the matches.
std::string LiveAgentDataSource::findText(const std::optional<std::string>& name,
                                          std::optional<std::int64_t> minimumBytes, std::string_view path,
                                          std::int64_t limit, const Snapshot& snapshot, Date now)
{
    const std::int64_t minimum = minimumBytes.value_or(0);
    const std::string text = name.value_or(std::string());
    // A name of blanks alone counts as no name, and a minimum of 0 or less as no minimum, so such
    // a call is answered before the tree is queried.
    if (minimum < 1 && SettingsText::trimWhitespaceAndNewlines(text).empty()) return "Give a name or a minimum size.";

    // The query is asked for at least one node even when limit is 0, so the empty test below means
    // nothing matched; countOf(limit) then decides how many are printed.
    const TreeQueryOptions options(SmartLens::all, minimum, false, false, text, std::max<std::int64_t>(limit, 1));
    const TreeFilterQuery::Result result =
        TreeQuery::agentQuery(snapshot.tree, snapshot.root, path, options, {}, {}, now);
    const std::string shown = ItemFacts::abbreviatePath(path);
    if (result.nodes.empty()) return PromptLine::safe("Nothing in " + shown + " matches.");

    std::vector<std::string> lines;
    lines.push_back(CountFormat::format(result.totalCount) + " matches in " + shown + ", " +
                    ByteFormatter::format(result.totalBytes) + " total. Largest:");
    const std::size_t shownCount = std::min(countOf(limit), result.nodes.size());
    for (std::size_t i = 0; i < shownCount; ++i) {
        const DiskNode& node = result.nodes[i];
        std::string line = "- " + ItemFacts::abbreviatePath(node.path());
        if (node.isDirectory()) line.push_back('/');
        line.append(" ").append(ByteFormatter::format(node.size()));
        lines.push_back(std::move(line));
    }
    return PromptLine::join(lines);
}

// Walks the subtree with its own stack, counts each file modified at or after the cutoff and keeps
// a short list of the largest. The walk ends when the stack is empty or recentChangesBudget nodes
// have been examined, so count and total cover the nodes reached by then. Folders only lead to
// their children; their own times are not looked at.
std::string LiveAgentDataSource::recentChangesText(std::string_view path, std::int64_t days, const Snapshot& snapshot,
                                                   Date now)
{
    const std::optional<NodeID> start = nodeOf(snapshot, path);
    if (!start) return std::string(agentPathRefusal);

    // Whole seconds of now, less the days, kept within what the tree's
    // 32-bit times can hold.
    const double nowSeconds = std::trunc(
        std::chrono::duration<double>(now.time_since_epoch()).count());
    // 7 days take 604,800 seconds off now. A huge days value ends at 0, where every file passes,
    // and a negative one at most at the 32-bit maximum; the clamp comes before the cast because
    // converting an out-of-range double is undefined.
    const double cutoffSeconds = std::clamp(nowSeconds - static_cast<double>(days) * 86'400.0, 0.0,
                                            static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
    const auto cutoff = static_cast<std::uint32_t>(cutoffSeconds);

    struct Candidate {
        NodeID id;
        std::int64_t size;
        std::int64_t examined;  // ties go to the one examined first
    };
    const auto bySize = [](const Candidate& a, const Candidate& b) {
        return a.size != b.size ? a.size > b.size : a.examined < b.examined;
    };
    // The five largest first, in a stable order, without sorting the rest.
    const auto keepFive = [&](std::vector<Candidate>& list) {
        const auto five = list.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, list.size()));
        std::partial_sort(list.begin(), five, list.end(), bySize);
        list.erase(five, list.end());
    };
    std::vector<Candidate> candidates;
    std::int64_t count = 0;
    std::int64_t total = 0;
    std::int64_t examined = 0;

    const ScanTreeStorage& c = snapshot.tree.columns();
    const std::int64_t n = snapshot.tree.nodeCount();
    std::vector<NodeID> stack{*start};
    candidates.reserve(65);
    while (!stack.empty() && examined < recentChangesBudget) {
        const NodeID node = stack.back();
        stack.pop_back();
        const std::uint8_t type = c.type[node];
        // Gone nodes wait on the stack but are never examined.
        if (type == ScanNodeType::removed) continue;
        ++examined;
        if (type == ScanNodeType::folder || type == ScanNodeType::mountPoint) {
            // In sibling order, so the last child is taken first.
            std::int64_t steps = 0;
            for (NodeID child = c.firstChild[node]; child != noneID && steps < n;
                 child = c.nextSibling[child], ++steps) {
                // The id indexes the columns directly on the next turn, so one outside the tree
                // ends this folder's children.
                if (child < 0 || child >= n) break;
                stack.push_back(child);
            }
            continue;
        }
        if (c.modified[node] < cutoff) continue;
        ++count;
        total = platform::saturatingAdd(total, c.rawSize[node]);
        candidates.push_back(Candidate{node, c.rawSize[node], examined});
        // The 65th candidate cuts the list to five. A dropped file already has five ahead of it
        // and later files can only push it further back, so the last trim picks the same five as
        // sorting all of them would.
        if (candidates.size() > 64) keepFive(candidates);
    }

    const std::string shown = ItemFacts::abbreviatePath(path);
    const std::string dayCount = std::to_string(days);
    if (count == 0) return PromptLine::safe("No files inside " + shown + " changed in the last " + dayCount + " days.");

    keepFive(candidates);
    std::vector<std::string> lines;
    lines.push_back(CountFormat::format(count) + " files changed in the last " + dayCount + " days (" +
                    ByteFormatter::format(total) + "). Largest:");
    for (const Candidate& candidate : candidates)
        lines.push_back("- " + ItemFacts::abbreviatePath(snapshot.tree.path(candidate.id, snapshot.root).value_or("")) +
                        " " + ByteFormatter::format(candidate.size));
    return PromptLine::join(lines);
}

}  // namespace brackwyn
