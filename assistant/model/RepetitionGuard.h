#pragma once

// A small on-device model sometimes loops: it repeats a sentence, or a run
// of words, until its output limit. The guard decides while an answer
// grows whether to stop generating, and cleans a text of repeated
// sentences and of a repeated phrase. The fallback answer stands in, built
// from the fact sheet alone, when the model gave nothing usable.
//
// Sentences and words follow the Unicode segmentation rules (TextSegments,
// shared with the reply validator); lengths are user-perceived characters.

#include "assistant/facts/ItemFacts.h"
#include "assistant/model/AdvisorAnswer.h"
#include "model/Date.h"

#include <string>
#include <string_view>

namespace brackwyn {

namespace RepetitionGuard {

// The character budget of an answer text.
inline constexpr std::size_t maxCharacters = 1100;

// Repeated sentences dropped, the text cut to the budget at a sentence end
// (a single longer first sentence survives whole), and a repeated phrase
// cut off.
std::string trimRepeats(std::string_view text);
// Some run of six words stands three times in a text of 24 words or more.
bool isRepeating(std::string_view text);
// Stop generating now: over budget, a sentence said twice, or repeating.
bool shouldStop(std::string_view text);
// The text before the first non-overlapping repeat of a six-word phrase.
std::string cutRepeatedPhrase(std::string_view text);
// Lower-cased letters and numbers only.
std::string normalizedKey(std::string_view text);

}  // namespace RepetitionGuard

namespace FallbackAnswer {

// The validator note of a fallback answer.
std::string note();

// A plain answer from the facts and the system's own rules.
AdvisorAnswer compose(const ItemFacts& facts, Date now);

// Whether a stored or shown answer stands in for a failed one: it carries
// the fallback's note (the validator drops the notes an answer comes in
// with, so only the coordinator's own copy marks it).
bool isFallback(const AdvisorAnswer& answer);

}  // namespace FallbackAnswer

}  // namespace brackwyn
