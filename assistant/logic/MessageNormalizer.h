#pragma once

// Before the assistant decides what a message asks for, it reduces the
// message to lower-case words and repairs the typos that would keep its
// keyword tables from matching ("delte" reads as "delete"). The detectors
// of plans, Collector commands and intents all match their tables against
// these repaired words, padded with one space at each end, so an entry
// matches whole words only.
//
// The word rule is the assistant's own, not the search language's:
// apostrophes stay inside words ("what's"), underscores, spaces and
// punctuation split them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

enum class AgentIntent { diskQuestion, smallTalk };

std::string_view rawValue(AgentIntent intent);
// Exactly "diskQuestion" or "smallTalk"; nothing for any other text.
std::optional<AgentIntent> agentIntent(std::string_view raw);

namespace IntentDetector {

// Lower-case words of letters, marks, digits and apostrophes; a curly
// apostrophe reads as a straight one.
std::vector<std::string> words(std::string_view text);

// A question about the disk (answered by the model with facts and tools)
// or small talk. Whatever no table recognises is a disk question.
AgentIntent detect(std::string_view message);

}  // namespace IntentDetector

namespace MessageNormalizer {

// Optimal string alignment distance over user-perceived characters.
std::size_t editDistance(std::string_view a, std::string_view b);

// One lower-case word repaired against the assistant's vocabulary, or as
// it came when no rule applies.
std::string fixWord(std::string_view word);

// The words of a text, each repaired, joined with single spaces.
std::string normalize(std::string_view text);

}  // namespace MessageNormalizer

// The words of a message after repair, and the same padded with one space
// at each end for whole-word phrase tests; shared by every detector.
struct NormalizedWords {
    std::vector<std::string> words;
    std::string padded;

    explicit NormalizedWords(std::string_view message);
    // Whether `phrase` stands in the message as whole, consecutive words.
    bool contains(std::string_view phrase) const;
    bool containsAny(const auto& phrases) const
    {
        for (const auto& p : phrases)
            if (contains(p)) return true;
        return false;
    }
};

// Whether a word is one of a table's entries.
bool isOneOf(std::string_view word, const auto& table)
{
    for (const auto& entry : table)
        if (word == entry) return true;
    return false;
}

}  // namespace brackwyn
