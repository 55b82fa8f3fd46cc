/*
 * Spots a message that asks what to clean up, turns an item's largest children into a cleanup
 * answer, and picks the question and buttons that follow an answer. isPlanRequest works on
 * normalized words alone. planAnswer gets its list from candidates, builds text, verdict and
 * actions from it, and stores the same list in the answer; followUp looks at that list first,
 * before the facts. The safe label splits the work: safe items come first, are counted as freed
 * space and bring the action to add them, while the others are only named for checking.
 */
#include "assistant/logic/CleanupPlans.h"

#include "assistant/facts/ItemCategorizer.h"
#include "assistant/facts/PromptLine.h"
#include "assistant/logic/MessageNormalizer.h"
#include "config/Formatting.h"
#include "platform/Saturating.h"
#include "services/FreedSpace.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace brackwyn {

namespace {

using Verdict = AdvisorAnswer::Verdict;

constexpr std::array<std::string_view, 21> kPlanPhrases{
    "taking space",  "taking up space", "takes space",       "using space",          "uses space",
    "using the most", "taking the most", "biggest",          "largest",              "what's big",
    "whats big",     "free up space",   "free space",        "clean this folder",    "clean up this folder",
    "clean this up", "clean up here",   "what can go",       "what should go",       "what's inside",
    "whats inside"};
constexpr std::array<std::string_view, 5> kShortVerbs{"delete", "remove", "clean", "cleanup", "trash"};
constexpr std::array<std::string_view, 6> kShortObjects{"it", "this", "that", "everything", "all", "folder"};
constexpr std::array<std::string_view, 6> kRemovalVerbs{"delete", "remove", "trash", "erase", "clean", "purge"};
constexpr std::array<std::string_view, 4> kPronouns{"it", "this", "that", "them"};
constexpr std::array<std::string_view, 5> kLocations{"in", "inside", "within", "here", "from"};
constexpr std::array<std::string_view, 3> kWhatWords{"what", "which", "whats"};
constexpr std::array<std::string_view, 11> kWhatVerbs{"delete", "remove", "trash", "erase",     "clean", "cleanup",
                                                      "purge",  "uninstall", "go", "free",  "rid"};

const std::unordered_set<std::string_view>& whatWords()
{
    static const std::unordered_set<std::string_view> set(kWhatWords.begin(), kWhatWords.end());
    return set;
}

const std::unordered_set<std::string_view>& whatVerbs()
{
    static const std::unordered_set<std::string_view> set(kWhatVerbs.begin(), kWhatVerbs.end());
    return set;
}

bool isContainer(const std::optional<ItemFacts>& facts, const std::optional<ItemFacts>& subjectFacts)
{
    // subjectFacts win over facts when both are there; with neither, the answer is false.
    const ItemFacts* f = subjectFacts ? &*subjectFacts : facts ? &*facts : nullptr;
    return f && (f->kind == AgentSubject::Kind::folder || f->kind == AgentSubject::Kind::package);
}

std::int64_t sumOf(const std::vector<CleanupCandidate>& items)
{
    std::int64_t total = 0;
    for (const auto& c : items) total = platform::saturatingAdd(total, c.size);
    return total;
}

}  // namespace

// Tests run in turn: fixed phrases, then short commands, then a removal verb with a place, then a
// what-question with a removal verb. The short command and the verb with a place answer yes or
// pass on; the what-question gives the final answer.
bool CleanupPlanDetector::isPlanRequest(std::string_view message)
{
    const NormalizedWords m(message);
    const auto& words = m.words;
    if (words.empty()) return false;
    if (m.containsAny(kPlanPhrases)) return true;
    // Stands after the phrases, so "biggest" still makes a plan request in a message that also
    // says collector.
    if (std::find(words.begin(), words.end(), "collector") != words.end()) return false;

    // "clean up" has a verb and no object, so it asks for a plan; "delete it" names one item and
    // goes on to the tests below, which turn it down.
    if (words.size() <= 2) {
        const bool hasVerb = std::any_of(words.begin(), words.end(), [](const auto& w) { return isOneOf(w, kShortVerbs); });
        const bool hasObject =
            std::any_of(words.begin(), words.end(), [](const auto& w) { return isOneOf(w, kShortObjects); });
        if (hasVerb && !hasObject) return true;
    }

    // "delete files in downloads" passes: "files" is no pronoun and "in" follows the verb. "remove
    // it from here" does not, since the word after the verb points at one item. Only the first
    // removal verb is tried.
    const auto verb = std::find_if(words.begin(), words.end(), [](const auto& w) { return isOneOf(w, kRemovalVerbs); });
    if (verb != words.end() && verb + 1 != words.end() && !isOneOf(*(verb + 1), kPronouns) &&
        std::any_of(verb + 1, words.end(), [](const auto& w) { return isOneOf(w, kLocations); }))
        return true;

    const auto what = std::find_if(words.begin(), words.end(), [](const auto& w) { return whatWords().contains(w); });
    if (what == words.end()) return false;
    // The search starts at the what-word, so the verb has to come after it: "what can i delete"
    // passes, "what happens if i delete it" fails on the pronoun.
    const auto whatVerb = std::find_if(what, words.end(), [](const auto& w) { return whatVerbs().contains(w); });
    if (whatVerb == words.end()) return false;
    if (whatVerb + 1 != words.end() && isOneOf(*(whatVerb + 1), kPronouns)) return false;
    return true;
}

// Drops protected children and those below 1 byte, sorts the safe ones and the others apart by
// size, and puts the safe ones in front. The list can come back empty, which planAnswer turns into
// no answer.
std::vector<CleanupCandidate> CleanupPlanner::candidates(const ItemFacts& facts)
{
    std::vector<CleanupCandidate> safe;
    std::vector<CleanupCandidate> rest;
    for (const auto& child : facts.largestChildren) {
        if (child.size < 1 || child.label == SafetyLabel::protected_) continue;
        CleanupCandidate c;
        c.name = child.name;
        c.size = child.size;
        c.isDirectory = child.isDirectory;
        c.label = child.label;
        // At the root the usual join would give "//name", so that path is built without the extra
        // slash.
        c.path = facts.path == "/" ? "/" + child.name : facts.path + "/" + child.name;
        c.category = ItemCategorizer::locationDescription(
            c.path, c.name, child.isDirectory ? AgentSubject::Kind::folder : AgentSubject::Kind::file, std::nullopt,
            std::nullopt, {}, false);
        (child.label == SafetyLabel::safe ? safe : rest).push_back(std::move(c));
    }
    const auto bySize = [](const CleanupCandidate& a, const CleanupCandidate& b) { return a.size > b.size; };
    std::stable_sort(safe.begin(), safe.end(), bySize);
    std::stable_sort(rest.begin(), rest.end(), bySize);
    std::vector<CleanupCandidate> out = std::move(safe);
    out.insert(out.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    // The cut comes after joining, so safe items crowd out the rest: 4 safe and 5 others leave the
    // 4 safe and the 2 largest others.
    if (out.size() > 6) out.resize(6);
    return out;
}

std::optional<AdvisorAnswer> CleanupPlanner::planAnswer(const ItemFacts& facts, bool modelAnswers)
{
    auto list = candidates(facts);
    if (list.empty()) return std::nullopt;
    std::vector<CleanupCandidate> safe;
    std::vector<CleanupCandidate> rest;
    for (const auto& c : list) (c.label == SafetyLabel::safe ? safe : rest).push_back(c);

    std::vector<std::string> sentences;
    sentences.push_back("I checked the biggest things inside " + facts.name + " (" +
                        ByteFormatter::format(facts.sizeOnDisk) + ").");
    if (!safe.empty()) {
        std::vector<std::string> names;
        // Three names at most are printed, but the count and the bytes cover every safe item in
        // the list: five safe items read "5 of them" with three names.
        for (std::size_t i = 0; i < safe.size() && i < 3; ++i) names.push_back(safe[i].name);
        // What removing them frees: hard links outside keep their files.
        std::int64_t frees = 0;
        FreedSpace::Kept kept;
        for (const CleanupCandidate& c : safe) {
            const auto child = std::find_if(facts.largestChildren.begin(), facts.largestChildren.end(),
                                            [&](const ChildFact& f) { return f.name == c.name; });
            // frees may be unset. A 10 GB child with frees of 4 GB adds 4 GB and its kept files;
            // without frees the full 10 GB counts and nothing is recorded as kept.
            const bool linked = child != facts.largestChildren.end() && child->frees;
            frees = platform::saturatingAdd(frees, linked ? *child->frees : c.size);
            if (!linked) continue;
            kept.files = platform::saturatingAdd(kept.files, child->keptFiles);
            kept.bytes = platform::saturatingAdd(kept.bytes, child->keptBytes);
        }
        const std::string total = ByteFormatter::format(frees);
        if (safe.size() == 1)
            sentences.push_back(PromptLine::joined(names, ", ") + " comes back by itself, so removing it frees " + total + ".");
        else
            sentences.push_back(std::to_string(safe.size()) + " of them come back by themselves and could free " +
                                total + ": " + PromptLine::joined(names, ", ") + ".");
        if (const std::optional<std::string> why = FreedSpace::keptSentence(kept, safe.size() == 1 ? "it" : "them"))
            sentences.push_back(*why);
    }
    if (!rest.empty()) {
        std::vector<std::string> items;
        for (std::size_t i = 0; i < rest.size() && i < 3; ++i)
            items.push_back(rest[i].name + " (" + ByteFormatter::format(rest[i].size) + ")");
        if (!safe.empty())
            sentences.push_back("The rest may hold your own work, so check them first: " + PromptLine::joined(items, ", ") + ".");
        else
            sentences.push_back(
                "Brackwyn has no rule saying these come back by themselves, so look at each before removing anything: " +
                PromptLine::joined(items, ", ") + ".");
    }
    // The sentence promises a reply about a picked item, so it is added only when modelAnswers is
    // set.
    if (modelAnswers) sentences.push_back("Pick any item below and I'll tell you whether it's safe to remove.");

    AdvisorAnswer a;
    // The list is not empty here, so having no safe items means there are others; both kinds
    // together give partlySafe.
    a.verdict = safe.empty() ? Verdict::reviewFirst : rest.empty() ? Verdict::safeToRemove : Verdict::partlySafe;
    a.answer = PromptLine::joined(sentences, " ");
    a.recoverability = AdvisorAnswer::Recoverability::unknown;
    if (!safe.empty()) a.actions = {AdvisorAnswer::Action::addSafeParts};
    a.confidence = AdvisorAnswer::Confidence::high;
    a.candidates = std::move(list);
    return a;
}

// The first case that fits wins: candidates, then a protected item, an action reply, facts about
// an item other than the subject, a container, and last the plain item. Once there are no
// candidates, a protected item thus gets no staging button, even after an action reply.
AdvisorAnswer::FollowUp FollowUpPlanner::followUp(const AdvisorAnswer& answer, const std::optional<ItemFacts>& facts,
                                                  const std::optional<ItemFacts>& subjectFacts,
                                                  const AdvisorStagingState& staging)
{
    using FollowUp = AdvisorAnswer::FollowUp;
    const bool container = isContainer(facts, subjectFacts);
    const std::string stagingChip(staging.isStaged() ? unstageIt : stageIt);
    const auto chips = [](std::initializer_list<std::string_view> texts) {
        return std::vector<std::string>(texts.begin(), texts.end());
    };

    if (answer.candidates && !answer.candidates->empty()) {
        std::vector<std::string> choices;
        // The button for staging safe items needs one in the list, the same condition under which
        // planAnswer adds addSafeParts.
        if (std::any_of(answer.candidates->begin(), answer.candidates->end(),
                        [](const CleanupCandidate& c) { return c.label == SafetyLabel::safe; }))
            choices.emplace_back(stageSafeItems);
        choices.emplace_back(insideBiggest);
        choices.emplace_back(openCollector);
        return FollowUp{"What would you like to do next?", std::move(choices)};
    }
    if (facts && (facts->isProtected || facts->label == SafetyLabel::protected_))
        return FollowUp{"Want to look at something else?",
                        container ? chips({whyProtected, removeInside}) : chips({whyProtected, biggestHere})};
    if (answer.isActionReply == true)
        return FollowUp{"Anything else?",
                        container ? chips({removeMoreHere, biggestHere}) : chips({whereFrom, openCollector})};
    // Missing subjectFacts count as a different item.
    if (facts && (!subjectFacts || subjectFacts->path != facts->path))
        return FollowUp{"What next?", {stagingChip, std::string(removeMoreHere)}};
    if (container)
        return FollowUp{"Want me to check what's safe to remove inside?",
                        {std::string(removeInside), std::string(biggestHere), stagingChip}};
    return FollowUp{"What would you like to do next?", {std::string(isItSafe), std::string(whereFrom), stagingChip}};
}

}  // namespace brackwyn
