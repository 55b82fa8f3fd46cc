/*
 * Turns a message in plain words into a Collector command, or into nothing when it asks or
 * reports. NormalizedWords first repairs typos and splits the message, then the phrase tables are
 * tried in a fixed order. Taking out, opening and adding are decided by their phrases alone, while
 * a bare removal word must still pass the question tests before it means staging. No state is kept
 * between calls.
 */
#include "assistant/logic/CollectorCommand.h"

#include "assistant/facts/RawNames.h"
#include "assistant/logic/MessageNormalizer.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace brackwyn {

namespace {

constexpr RawNames::Table<CollectorCommand, 3> kNames{{
    {CollectorCommand::stage, "stage"},
    {CollectorCommand::unstage, "unstage"},
    {CollectorCommand::open, "open"},
}};

// Taking an item out wins over every other table: "don't delete it" holds
// a removal word but asks for the opposite.
constexpr std::array<std::string_view, 17> kUnstage{
    "unstage", "remove from collector", "remove from the collector", "remove it from collector",
    "remove it from the collector", "remove this from the collector", "take it out of the collector",
    "take out of the collector", "out of the collector", "don't delete", "dont delete", "do not delete",
    "never delete", "don't remove", "do not remove", "undo", "put it back"};

constexpr std::array<std::string_view, 10> kOpen{
    "open collector", "open the collector", "show collector", "show the collector", "show me the collector",
    "go to collector", "go to the collector", "view collector", "view the collector", "see the collector"};

constexpr std::array<std::string_view, 12> kStage{
    "add to collector", "add to the collector", "add it to collector", "add it to the collector",
    "add this to the collector", "add this to collector", "stage it", "stage this", "stage", "collect it",
    "put it in the collector", "put it in collector"};

// A match here only makes the message a candidate for staging; the tests at the end of detect
// decide whether it is an instruction.
constexpr std::array<std::string_view, 22> kRemoval{
    "delete", "deleting", "remove", "removing", "uninstall", "trash", "erase", "purge",
    "wipe", "nuke", "get rid of", "throw away", "clean it", "clean this", "clean up this",
    "clean this up", "clean it up", "move to trash", "move it to trash", "move it to the trash",
    "free it", "dump"};

// These count anywhere in the message, unlike kQuestionOpeners, which is compared with the first
// word alone: "delete it if you can" holds "can" and is still an instruction.
constexpr std::array<std::string_view, 8> kQuestionWords{"what", "what's", "whats", "which",
                                                         "how",  "why",    "where", "when"};

constexpr std::array<std::string_view, 15> kOpeners{"can you", "could you", "would you", "will you", "please",
                                                    "pls",     "plz",       "go ahead",  "just",     "yes",
                                                    "yeah",    "ok",        "okay",      "sure",     "do it"};

constexpr std::array<std::string_view, 22> kQuestionOpeners{
    "can", "could", "should", "shall", "is", "are", "will", "would", "what", "what's", "why",
    "how", "do", "does", "did", "when", "where", "which", "who", "may", "might", "am"};

// Words after an opening "i" that mark an intention rather than a report.
constexpr std::array<std::string_view, 6> kIntentions{"want", "wanna", "need", "would", "'d", "d"};

const std::unordered_set<std::string_view>& questionOpeners()
{
    static const std::unordered_set<std::string_view> set(kQuestionOpeners.begin(), kQuestionOpeners.end());
    return set;
}

}  // namespace

std::string_view rawValue(CollectorCommand command)
{
    return RawNames::nameOf(kNames, command);
}

std::optional<CollectorCommand> collectorCommand(std::string_view raw)
{
    return RawNames::valueOf(kNames, raw);
}

std::optional<CollectorCommand> CollectorCommandDetector::detect(std::string_view message)
{
    const NormalizedWords m(message);
    if (m.words.empty()) return std::nullopt;
    if (m.containsAny(kUnstage)) return CollectorCommand::unstage;
    if (m.containsAny(kOpen)) return CollectorCommand::open;
    if (m.containsAny(kStage)) return CollectorCommand::stage;
    if (!m.containsAny(kRemoval)) return std::nullopt;
    // Runs before the openers so that "please tell me what to delete" stays a question although it
    // begins with "please".
    for (const auto& w : m.words)
        if (isOneOf(w, kQuestionWords)) return std::nullopt;
    // Must precede the two question tests below: "can you delete it?" is a request, yet it has a
    // question mark and starts with "can". The spaces on both sides make the opener match whole
    // words.
    for (const std::string_view opener : kOpeners)
        if (m.padded.starts_with(" " + std::string(opener) + " ")) return CollectorCommand::stage;
    // Looks at the raw message because splitting into words drops punctuation.
    if (message.find('?') != std::string_view::npos) return std::nullopt;
    if (questionOpeners().contains(m.words.front())) return std::nullopt;
    // The repair turns "deleted" into "delete", so "i deleted it" arrives as "i delete it" and the
    // second word is what tells a report from a wish.
    if (m.words.front() == "i" && (m.words.size() < 2 || !isOneOf(m.words[1], kIntentions))) return std::nullopt;
    return CollectorCommand::stage;
}

bool CollectorCommandDetector::mentionsRemoval(std::string_view message)
{
    const NormalizedWords m(message);
    return m.containsAny(kRemoval) || m.containsAny(kStage);
}

}  // namespace brackwyn
