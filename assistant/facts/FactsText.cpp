// The facts block of a fact sheet (ItemFacts::promptText).

#include "assistant/facts/AdvisorSuggestion.h"
#include "assistant/facts/ItemFacts.h"
#include "assistant/facts/PromptLine.h"
#include "config/Formatting.h"
#include "platform/Graphemes.h"

#include <algorithm>
#include <cmath>

namespace brackwyn {

namespace {

// The escapes spell a spaced middle dot and a spaced em dash. The dot parts facts of equal rank
// within one line, the dash leads into a reason. Each adds three characters to the budget count,
// as graphemes and not bytes are counted.
constexpr std::string_view dot = " \u00B7 ";
constexpr std::string_view dash = " \u2014 ";

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a kind is added. The return after it covers a value outside the enumeration.
std::string_view kindWord(AgentSubject::Kind kind)
{
    switch (kind) {
    case AgentSubject::Kind::folder: return "folder";
    case AgentSubject::Kind::file: return "file";
    case AgentSubject::Kind::app: return "app";
    case AgentSubject::Kind::package: return "package";
    case AgentSubject::Kind::symlink: return "symbolic link";
    }
    return "file";
}

std::string_view labelText(SafetyLabel label)
{
    switch (label) {
    case SafetyLabel::safe: return "Safe (rebuilt or re-downloaded automatically)";
    case SafetyLabel::review: return "Review first";
    case SafetyLabel::protected_: return "Protected";
    case SafetyLabel::unlabelled: return "No rule matched";
    }
    return "No rule matched";
}

// Items joined with `separator`, at most `limit` of them.
template <class T, class Write>
std::string joinedEntries(const std::vector<T>& items, std::size_t limit, std::string_view separator, Write write)
{
    // The separator goes only between entries, and an empty list gives an empty string. Entries
    // past the limit are dropped without a mark in the text, so a caller that wants to mention a
    // remainder has to add it.
    std::string out;
    const std::size_t n = std::min(limit, items.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out.append(separator);
        write(out, items[i]);
    }
    return out;
}

std::size_t characterBudget(std::int64_t tokens)
{
    // Counts 3.5 characters for a token and drops the fraction: 1001 tokens give 3503.5, so 3503.
    // The clamp has to come before the cast, because converting a negative or far too large double
    // to size_t is undefined. 100 tokens give 350, which is raised to 400, and a negative
    // allowance also ends at 400.
    const double characters = std::trunc(static_cast<double>(tokens) * 3.5);
    // Large allowances stay far below what a size_t holds.
    return static_cast<std::size_t>(std::clamp(characters, 400.0, 1e12));
}

}  // namespace

std::string ItemFacts::promptText(std::int64_t tokens, Date now) const
{
    return promptText(tokens, now, agentHomeFolder());
}

// First gathers every line that has a fact behind it, then fits the lines into the budget in the
// same order. The order of the push_back calls is therefore a ranking: moving a line up makes it
// more likely to survive a small allowance.
std::string ItemFacts::promptText(std::int64_t tokens, Date now, std::string_view home) const
{
    std::vector<std::string> lines;

    // 1-4
    lines.push_back("ITEM: " + name + " (" + std::string(kindWord(kind)) + ")" + std::string(dot) +
                    abbreviatePath(path, home));
    std::string sizeLine = "SIZE: " + ByteFormatter::format(sizeOnDisk) + " on disk";
    if (shareOfParent) sizeLine.append(dot).append(percentText(*shareOfParent)).append(" of its folder");
    if (shareOfDisk) sizeLine.append(dot).append(percentText(*shareOfDisk)).append(" of the disk");
    lines.push_back(std::move(sizeLine));
    if (fileCount) {
        // The folder count appears only together with a file count, so a sheet that knows folders
        // alone prints no such line.
        std::string items = "ITEMS INSIDE: " + CountFormat::format(*fileCount) + " files";
        if (folderCount) items.append(dot).append(CountFormat::format(*folderCount)).append(" folders");
        lines.push_back(std::move(items));
    }
    if (category) lines.push_back("CATEGORY: " + *category);

    // 5-8
    std::string labelLine = "BRACKWYN LABEL: " + std::string(labelText(label));
    if (!categories.empty()) labelLine.append(" (").append(PromptLine::joined(categories, ", ")).append(")");
    if (labelReason) labelLine.append(dash).append(*labelReason);
    lines.push_back(std::move(labelLine));
    if (isProtected) {
        // Whose rule it is, so that no answer calls Brackwyn's caution the
        // system's protection.
        std::string protectedLine = protection == SafetyVerdict::Kind::diskInUse ? "PROTECTED: yes, while its disk is in use"
                                    : protection == SafetyVerdict::Kind::volumeMounted
                                        ? "PROTECTED: yes, while a volume is mounted there"
                                    : protectedByBrackwyn ? "PROTECTED: yes, by Brackwyn's own safety rules"
                                                          : "PROTECTED: yes";
        // The wording above is chosen by the first condition that holds, so a disk in use or a
        // mounted volume is named even when the protection is also Brackwyn's own. The reason is
        // added to whichever wording won.
        if (protectionReason) protectedLine.append(dash).append(*protectionReason);
        lines.push_back(std::move(protectedLine));
    }
    // The same `now` goes to the suggestion and to the relative dates below, so the whole sheet
    // speaks of one moment.
    if (const auto suggestion = AdvisorSuggestion::suggest(*this, now))
        lines.push_back("BRACKWYN SUGGESTS: " + std::string(rawValue(suggestion->verdict)) + std::string(dash) +
                        suggestion->reason);
    // Only a definite true counts as missing. The two notes exclude each other: an item gone from
    // disk gets the first one even when it is also absent from the scan.
    if (isMissing == true)
        lines.push_back("NOTE: this item is no longer on disk (deleted or moved since the scan)");
    else if (!inScan)
        lines.push_back("NOTE: not in the current scan; facts may be incomplete");

    // 9-12
    if (madeOf && !madeOf->empty()) {
        std::string made = "MADE OF";
        if (contentsPartial == true) made.append(" (first part read)");
        made.append(": ").append(joinedEntries(*madeOf, 4, dot, [](std::string& out, const KindShare& k) {
            out.append(k.name).append(" ").append(ByteFormatter::format(k.bytes));
            out.append(" (").append(CountFormat::format(k.files)).append(" files)");
        }));
        lines.push_back(std::move(made));
    }
    if (!largestChildren.empty()) {
        // Up to six children, where a trailing slash marks a directory and a label is shown in
        // brackets only when a rule matched.
        std::string largest =
            "LARGEST INSIDE: " + joinedEntries(largestChildren, 6, dot, [](std::string& out, const ChildFact& c) {
                out.append(c.name);
                if (c.isDirectory) out.push_back('/');
                out.append(" ").append(ByteFormatter::format(c.size));
                if (c.label != SafetyLabel::unlabelled) out.append(" [").append(rawValue(c.label)).append("]");
            });
        // This tail is built from its own count and byte fields, not from what the limit of six
        // cuts off. It needs at least one listed child, as it sits inside the same block.
        if (smallerItemsCount >= 1)
            largest.append(dot)
                .append(CountFormat::format(smallerItemsCount))
                .append(" smaller items ")
                .append(ByteFormatter::format(smallerItemsBytes));
        lines.push_back(std::move(largest));
    }
    if (biggestFiles && !biggestFiles->empty())
        lines.push_back("BIGGEST FILES: " + joinedEntries(*biggestFiles, 5, dot, [](std::string& out, const ChildFact& c) {
                            out.append(shortenedPath(c.name)).append(" ").append(ByteFormatter::format(c.size));
                        }));
    if (ownerApp) {
        // The name is preferred, then the bundle ID, then the word "unknown", so the line is never
        // left without an owner.
        std::string ownerLine = "OWNER APP: " + ownerApp->name.value_or(ownerApp->bundleID.value_or("unknown"));
        // Two comparisons instead of an if and else, so that an unknown install state prints
        // nothing and is not taken for a leftover.
        if (ownerApp->installed == true) ownerLine.append(dot).append("installed");
        if (ownerApp->installed == false) ownerLine.append(dot).append("NOT installed (leftover)");
        if (ownerApp->running) ownerLine.append(dot).append("running now");
        lines.push_back(std::move(ownerLine));
    }

    // 13-19
    std::vector<std::string> dates;
    if (modified) dates.push_back("modified " + relativeDate(*modified, now));
    if (lastOpened) dates.push_back("last opened " + relativeDate(*lastOpened, now));
    // A single file has nothing inside it, so this date is left out for files even when it is set.
    if (lastUsedInside && kind != AgentSubject::Kind::file)
        dates.push_back("newest use inside " + relativeDate(*lastUsedInside, now));
    if (created) dates.push_back("created " + relativeDate(*created, now));
    if (!dates.empty()) lines.push_back("DATES: " + PromptLine::joined(dates, dot));
    std::vector<std::string> accessEntries;
    if (owner) accessEntries.push_back("owner " + *owner);
    if (access) accessEntries.push_back(*access);
    if (isLocked) accessEntries.emplace_back("locked");
    if (isHidden) accessEntries.emplace_back("hidden");
    if (!accessEntries.empty()) lines.push_back("ACCESS: " + PromptLine::joined(accessEntries, dot));
    if (typeDescription) lines.push_back("TYPE: " + *typeDescription);
    // The label is printed for every share here, including the unlabelled one, unlike in the list
    // of largest children.
    if (!insideCategories.empty())
        lines.push_back("CONTAINS: " + joinedEntries(insideCategories, 4, dot, [](std::string& out, const CategoryShare& c) {
                            out.append(c.name).append(" ").append(ByteFormatter::format(c.bytes));
                            out.append(" [").append(rawValue(c.label)).append("]");
                        }));
    if (!projectMarkers.empty()) lines.push_back("PROJECT FILES: " + PromptLine::joined(projectMarkers, ", "));
    if (whereFromDomain) lines.push_back("DOWNLOADED FROM: " + *whereFromDomain);
    if (scan) {
        std::string map = "MAP: scanned " + (scan->scannedAt ? relativeDate(*scan->scannedAt, now) : "earlier");
        if (scan->updatedLive) map.append(", updated live");
        lines.push_back(std::move(map));
    }

    // The budget: lines in order, each kept when it fits what is left.
    const std::size_t budget = characterBudget(tokens);
    // Counts characters as a reader sees them, plus one for a line break per line. The first line
    // pays for a break it does not write: with a budget of 400, a first line of 399 characters
    // fits and one of 400 does not.
    std::size_t used = 0;
    std::string out;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        // Cleaned before it is measured, so the length counted is that of the text really
        // appended.
        std::string safeLine = PromptLine::safe(line);
        const std::size_t length = platform::Graphemes::count(safeLine);
        // Skips the line but goes on, as a shorter one further down may still fit. With 380 of 400
        // used, a line of 30 would need 411 and is left out, while a later one of 15 reaches 396
        // and is kept. No line is ever cut in the middle.
        if (used + length + 1 > budget) continue;
        if (!out.empty()) out.push_back('\n');
        out.append(safeLine);
        used += length + 1;
    }
    return out;
}

}  // namespace brackwyn
