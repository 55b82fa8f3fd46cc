/*
 * Assembles the text for one model turn from the chat, the item's facts and earlier results. The
 * parts draw on one running remainder in order of priority: question and goal, facts, changes,
 * recent exchanges, summary, then lookups. Each part is charged by its estimated size before the
 * next is sized, so moving a step changes what the later ones get. The finished lines are then
 * written in a different order, with the question last. Small talk skips the budget and reuses
 * only the newest answered exchange.
 */
#include "assistant/logic/ContextBuilder.h"

#include "assistant/facts/PromptLine.h"
#include "assistant/logic/MessageNormalizer.h"
#include "assistant/model/TextSegments.h"
#include "config/Formatting.h"
#include "platform/Graphemes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace brackwyn::ContextBuilder {

namespace Graphemes = platform::Graphemes;

namespace {

// Compared with the words as typed, in lower case but without typo repair.
constexpr std::array<std::string_view, 12> kReferringWords{"that", "those", "them",   "it",   "which", "why",
                                                           "biggest", "largest", "inside", "more", "else", "other"};

// Without white space and line breaks at either end, by their Unicode
// properties.
std::string trimmed(std::string_view text)
{
    return TextSegments::toStd(TextSegments::toQString(text).trimmed());
}

// Flattens stored text so that its line breaks cannot start new lines among the labelled lines of
// the prompt. Going byte by byte cannot split a UTF-8 character, since an ASCII byte never occurs
// inside a longer sequence.
std::string replaced(std::string_view text, char from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == from)
            out += to;
        else
            out += c;
    }
    return out;
}

std::string_view goalText(AgentGoal goal)
{
    switch (goal) {
    case AgentGoal::understand: return "understand what this is";
    case AgentGoal::decideDeletion: return "decide whether to delete it";
    case AgentGoal::freeSpace: return "free up disk space";
    }
    return "understand what this is";
}

bool isStop(char c)
{
    return c == '.' || c == '!' || c == '?';
}

// The text before the first full stop, exclamation or question mark that
// follows any leading run of them; a decimal point ends it as well.
std::string_view firstSentence(std::string_view text)
{
    // Skipping the leading run keeps "...Yes. Keep it" from yielding an empty sentence: the result
    // is "...Yes". The closing mark is left out because exchangeLine adds its own full stop.
    std::size_t i = 0;
    while (i < text.size() && isStop(text[i])) ++i;
    if (i == text.size()) return text;
    for (std::size_t j = i; j < text.size(); ++j)
        if (isStop(text[j])) return text.substr(0, j);
    return text;
}

bool reportsSomething(const ChangeSummary& changes)
{
    return !changes.isEmpty();
}

}  // namespace

std::int64_t estimatedTokens(std::string_view text)
{
    // Rounds up, so 10 characters count as 4 tokens and 160 as 50; empty text costs nothing.
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(Graphemes::count(text)) / 3.2));
}

std::vector<Exchange> exchanges(const std::vector<ChatMessage>& messages)
{
    struct Group {
        const ChatMessage* user = nullptr;
        const ChatMessage* assistant = nullptr;
    };
    // The map walks exchange numbers in ascending order, which is what puts the oldest first.
    // Within one number the first message of each role wins and later ones are ignored. The
    // pointers refer into `messages`, which stays unchanged here.
    std::map<std::int64_t, Group> groups;
    for (const auto& m : messages) {
        auto& g = groups[m.exchange];
        if (m.role == ChatMessage::Role::user && !g.user) g.user = &m;
        if (m.role == ChatMessage::Role::assistant && !g.assistant) g.assistant = &m;
    }
    std::vector<Exchange> out;
    for (const auto& [number, g] : groups) {
        if (!g.user || !g.assistant || !g.assistant->answer) continue;
        out.push_back(Exchange{g.user->text, g.assistant->answer});
    }
    return out;
}

std::string exchangeLine(const Exchange& exchange)
{
    std::string line = "The person asked \u201C";
    line += Graphemes::prefix(exchange.question, 160);
    line += "\u201D";
    if (exchange.answer) {
        line += " and you said ";
        line += rawValue(exchange.answer->verdict);
        line += ": ";
        line += Graphemes::prefix(firstSentence(exchange.answer->answer), 140);
    }
    line += ".";
    return line;
}

bool refersBack(std::string_view question)
{
    const auto words = IntentDetector::words(question);
    // A short question such as "and the caches?" is taken to lean on what came before, even
    // without a referring word; an empty one counts too.
    if (words.size() < 7) return true;
    return std::any_of(words.begin(), words.end(), [](const std::string& w) {
        return std::find(kReferringWords.begin(), kReferringWords.end(), w) != kReferringWords.end();
    });
}

std::string prompt(const Parts& parts, std::int64_t budget, std::int64_t factsLimit, Date now)
{
    // No model holds anywhere near 2^40 tokens; bounding the arguments keeps
    // every remainder below within range, whatever a caller passes.
    constexpr std::int64_t bound = std::int64_t{1} << 40;
    budget = std::clamp(budget, -bound, bound);
    factsLimit = std::clamp(factsLimit, -bound, bound);
    const std::string questionLine = "QUESTION: " + trimmed(parts.question);
    std::string goalLine;
    if (parts.goal) goalLine = "GOAL: " + std::string(goalText(*parts.goal));
    std::int64_t remaining = budget - estimatedTokens(questionLine) - (goalLine.empty() ? 0 : estimatedTokens(goalLine));

    std::string factsBlock;
    if (parts.facts) {
        // Facts get 65% of the remainder, but at least 250 tokens, and factsLimit caps both. With
        // 1000 left the share is 650; with 300 left it would be 195 and is raised to 250. Only the
        // size of the block actually produced is charged, so an unused allowance passes to the
        // later parts.
        std::int64_t allowance = std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc(static_cast<double>(remaining) * 0.65)), 250);
        allowance = std::min(allowance, factsLimit);
        factsBlock = parts.facts->promptText(allowance, now);
        remaining -= estimatedTokens(factsBlock);
    }

    std::string changeLine;
    if (parts.changes && reportsSomething(*parts.changes)) {
        changeLine = "CHANGES: " + parts.changes->text(now);
        remaining -= estimatedTokens(changeLine);
    }

    // The newest exchanges first, each leaving 40 tokens in reserve; the
    // walk ends at the first that does not fit rather than skipping to an
    // older, shorter one, so the history never has a gap.
    std::vector<std::string> exchangeLines;
    const auto all = exchanges(parts.messages);
    // With 200 tokens left and costs of 80 and then 90, the newest line fits within 160 and leaves
    // 120; the next exceeds 80 and ends the walk. Inserting at the front restores oldest-first
    // order.
    for (auto it = all.rbegin(); it != all.rend() && exchangeLines.size() < 3; ++it) {
        std::string line = exchangeLine(*it);
        const std::int64_t cost = estimatedTokens(line);
        if (cost > remaining - 40) break;
        exchangeLines.insert(exchangeLines.begin(), std::move(line));
        remaining -= cost;
    }

    std::string summaryText;
    {
        const std::string flat = replaced(parts.summary, '\n', " ");
        // A limit in characters, at three per token: slightly under the 3.2 of the estimate, so
        // the cut text stays within its share. It is at most 360 and needs 60, which means at
        // least 60 tokens left. That test also stops a negative limit before it is cast to an
        // unsigned size.
        const std::int64_t limit = 3 * std::min<std::int64_t>(remaining - 40, 120);
        if (limit >= 60 && !flat.empty()) {
            if (static_cast<std::int64_t>(Graphemes::count(flat)) <= limit)
                summaryText = flat;
            else
                summaryText = "\u2026" + std::string(Graphemes::suffix(flat, static_cast<std::size_t>(limit)));
            // An overlong summary loses its beginning and keeps its end, with the ellipsis marking
            // the cut.
            remaining -= estimatedTokens(summaryText);
        }
    }

    std::string lookupLine;
    // At least 121 tokens must be left, so the subtraction of 60 below stays positive and the cast
    // cannot wrap. At exactly 121 the lookups may take 183 characters. Nothing is charged
    // afterwards because no later part draws on the remainder.
    if (!parts.lastToolResults.empty() && remaining >= 121 && refersBack(parts.question)) {
        std::string text;
        for (const auto& record : parts.lastToolResults) {
            if (!text.empty()) text += " \u00B7 ";
            text += record.displayLabel();
            text += ": ";
            text += replaced(record.output, '\n', "; ");
        }
        const auto limit = static_cast<std::size_t>(3 * (remaining - 60));
        if (Graphemes::count(text) > limit) text = std::string(Graphemes::prefix(text, limit)) + "\u2026";
        lookupLine = "EARLIER LOOKUPS: " + text;
    }

    // The summary covers the older exchanges, so it goes first although the recent lines were
    // given their space before it.
    std::string history = summaryText;
    for (const auto& line : exchangeLines) {
        if (line.empty()) continue;
        if (!history.empty()) history += ' ';
        history += line;
    }
    const std::string historyLine = history.empty() ? std::string() : "EARLIER IN THIS CHAT: " + history;

    std::string out;
    // Absent parts are empty strings and leave no blank line behind.
    for (const std::string* line : std::initializer_list<const std::string*>{&goalLine, &historyLine, &changeLine, &factsBlock, &lookupLine}) {
        if (line->empty()) continue;
        out += *line;
        out += '\n';
    }
    out += questionLine;
    return out;
}

std::string smallTalkPrompt(std::string_view message, const AgentSubject& subject,
                            const std::optional<ItemFacts>& facts, const std::vector<ChatMessage>& messages)
{
    // The subject's name comes from the disk: made safe like every name in
    // a prompt, so it cannot open a line of its own.
    std::string first = "The person is looking at " + subject.name;
    if (facts) first += " (" + ByteFormatter::format(facts->sizeOnDisk) + ")";
    first += " in Brackwyn.";
    // Applied to the first line alone, before the others are joined, so the line breaks that
    // separate the three are added after it.
    std::string out = PromptLine::safe(first);
    const auto all = exchanges(messages);
    if (!all.empty()) out += "\nEarlier: " + exchangeLine(all.back());
    out += "\nMESSAGE: ";
    out += trimmed(message);
    return out;
}

}  // namespace brackwyn::ContextBuilder
