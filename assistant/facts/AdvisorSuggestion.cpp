/*
 * Turns a fact sheet into a verdict by trying rules in a fixed order, where the first that applies
 * returns and hides the rest. The order runs from items that are gone or protected, through the
 * labels the rules gave (a safe item, safe parts, review), to what the contents and the last use
 * suggest. An item that nothing settles gets reviewFirst, so removal of the whole or of parts is
 * proposed only on a safe label. The helpers build pieces of the reason text and keep no state.
 */
#include "assistant/facts/AdvisorSuggestion.h"

#include "assistant/facts/PromptLine.h"
#include "config/Formatting.h"
#include "platform/Saturating.h"

#include <chrono>

namespace brackwyn {

namespace {

using Verdict = AdvisorAnswer::Verdict;

// Items last used within this many seconds (90 days) count as recent work.
constexpr std::int64_t recentProjectSeconds = 7'776'000;

// Brings its own separator and is empty without a date, so callers append it without a test.
std::string dormantNote(const ItemFacts& facts, Date now)
{
    if (!facts.lastUsedInside) return {};
    return " \u00B7 nothing inside used since " + ItemFacts::relativeDate(*facts.lastUsedInside, now);
}

// These words must match the names kindName() gives the file kinds in the contents breakdown; a
// kind renamed there would no longer count as personal here.
bool isPersonalKind(std::string_view name) { return name == "videos" || name == "images" || name == "documents"; }

}  // namespace

std::string AdvisorSuggestion::partsText(const std::vector<ChildFact>& parts, bool withSizes)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.append(", ");
        out.append(parts[i].name);
        if (parts[i].isDirectory) out.push_back('/');
        if (withSizes) out.append(" ").append(ByteFormatter::format(parts[i].size));
    }
    return out;
}

std::optional<AdvisorSuggestion> AdvisorSuggestion::suggest(const ItemFacts& facts, Date now)
{
    if (facts.isMissing == true) return std::nullopt;

    // The narrower causes come first. The general protection test further down is true for these
    // items too and would hide that a mount keeps them only for now.
    if (facts.isProtected && facts.protection == SafetyVerdict::Kind::diskInUse)
        return AdvisorSuggestion{Verdict::protected_, "It's kept while its disk is in use, so it stays for now", {}};
    if (facts.isProtected && facts.protection == SafetyVerdict::Kind::volumeMounted)
        return AdvisorSuggestion{Verdict::protected_,
                                 "It's kept while a volume is mounted there, so it stays for now", {}};
    if (facts.isProtected && facts.protectedByBrackwyn)
        return AdvisorSuggestion{Verdict::protected_, "Brackwyn's own safety rules keep it, so it stays", {}};
    if (facts.isProtected || facts.label == SafetyLabel::protected_)
        return AdvisorSuggestion{Verdict::protected_, "The system protects it, so it stays",
                                 {}};

    if (facts.label == SafetyLabel::safe) {
        std::string reason = "it comes back by itself";
        if (facts.labelReason) reason.append(": ").append(*facts.labelReason);
        if (facts.ownerApp && facts.ownerApp->running)
            reason.append(" \u00B7 quit ").append(facts.ownerApp->name.value_or("its app")).append(" first");
        return AdvisorSuggestion{Verdict::safeToRemove, std::move(reason), {}};
    }

    std::vector<ChildFact> safeParts;
    std::vector<ChildFact> others;
    // Both lists keep the sheet's order. A child without a label goes to the others, since only an
    // explicit safe label makes it removable.
    for (const ChildFact& child : facts.largestChildren)
        (child.label == SafetyLabel::safe ? safeParts : others).push_back(child);
    // One safe child is enough, even if the item itself is labelled review: that test comes later
    // and is then not reached.
    if (!safeParts.empty()) {
        std::int64_t bytes = 0;
        for (const ChildFact& part : safeParts) bytes = platform::saturatingAdd(bytes, part.size);
        std::string reason = "remove " + partsText(safeParts, false) + " (" + ByteFormatter::format(bytes) +
                             "): they come back by themselves";
        if (!others.empty()) {
            // With five other children the reason names the first three. The safe parts are not
            // cut, so the returned list matches the names and the byte total in the text.
            if (others.size() > 3) others.resize(3);
            reason.append("; keep ").append(partsText(others, true));
        }
        return AdvisorSuggestion{Verdict::partlySafe, std::move(reason), std::move(safeParts)};
    }

    if (facts.label == SafetyLabel::review) {
        std::string reason = facts.categories.empty() ? std::string("it may hold things that can't be rebuilt")
                                                      : PromptLine::joined(facts.categories, ", ");
        if (facts.labelReason) reason.append(": ").append(*facts.labelReason);
        reason.append(dormantNote(facts, now)).append(" \u00B7 it can go if the person no longer uses it");
        return AdvisorSuggestion{Verdict::reviewFirst, std::move(reason), {}};
    }

    // The size test keeps an empty item out, for which zero personal bytes would pass as half. The
    // half is rounded up: a size of 7 needs 3 + 1 = 4 personal bytes, a size of 8 needs 4 + 0 = 4.
    if (facts.kind != AgentSubject::Kind::file && facts.sizeOnDisk >= 1) {
        std::vector<std::string> names;
        std::int64_t personal = 0;
        if (facts.madeOf)
            for (const KindShare& share : *facts.madeOf)
                if (isPersonalKind(share.name)) {
                    names.push_back(share.name);
                    personal = platform::saturatingAdd(personal, share.bytes);
                }
        // Exactly half counts: compared without rounding (2 * personal may
        // not fit, so the half is taken of the size instead).
        if (!names.empty() && personal >= facts.sizeOnDisk / 2 + facts.sizeOnDisk % 2)
            return AdvisorSuggestion{Verdict::keep,
                                     "it is mostly your own " + PromptLine::joined(names, " and ") +
                                         ", which can't be downloaded again",
                                     {}};
    }

    if (!facts.projectMarkers.empty() && facts.lastUsedInside) {
        // Use exactly 90 days ago no longer counts as recent and falls through to the last answer.
        // A date later than now gives a negative difference and does count.
        if (now - *facts.lastUsedInside < std::chrono::seconds(recentProjectSeconds))
            return AdvisorSuggestion{Verdict::keep,
                                     "a project you worked on " + ItemFacts::relativeDate(*facts.lastUsedInside, now),
                                     {}};
    }

    return AdvisorSuggestion{Verdict::reviewFirst,
                             "no Brackwyn rule says it comes back by itself" + dormantNote(facts, now), {}};
}

}  // namespace brackwyn
