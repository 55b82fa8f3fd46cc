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

#include <optional>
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
// Why a growing text stops: it repeats itself (a sentence said twice, or
// a phrase three times), or it ran past the budget without repeating.
enum class Stop { repeating, overBudget };
// Stop generating now: over budget, a sentence said twice, or repeating.
bool shouldStop(std::string_view text);
// Why generating stops now; nothing while it goes on. A text that is past
// the budget and repeats itself stops for the repeat.
std::optional<Stop> stopReason(std::string_view text);
// The text before the first non-overlapping repeat of a six-word phrase.
std::string cutRepeatedPhrase(std::string_view text);
// Lower-cased letters and numbers only.
std::string normalizedKey(std::string_view text);

}  // namespace RepetitionGuard

namespace FallbackAnswer {

// How every note of a fallback answer ends, after why it stands in.
inline constexpr std::string_view summaryClause = "so this is Brackwyn's own summary from its scan and rules.";

// The validator note of a fallback answer.
std::string note();
// The note of the same summary given where no model answers at all.
std::string withoutModelNote();

// What the item is, as the summary's first sentence says it: a noun
// phrase with its article ("a Node.js dependencies folder", "an MP4
// file", "system data"), or a relation that takes "is … and uses"
// ("protected by the system", "kept while its disk is in use").
struct KindPhrase {
    std::string phrase;
    bool isRelation = false;
    friend bool operator==(const KindPhrase&, const KindPhrase&) = default;
};
KindPhrase kindPhrase(const ItemFacts& facts);

// A plain answer from the facts and the system's own rules.
AdvisorAnswer compose(const ItemFacts& facts, Date now);

// Whether a stored or shown answer is this summary, standing in for a
// failed answer or for a model that is not there: it carries a note that
// ends in the summary clause, whatever reason comes before it (and so
// also the notes of chats stored before these words changed). The
// validator drops the notes an answer comes in with, so only the
// coordinator's own copy marks it.
bool isFallback(const AdvisorAnswer& answer);

}  // namespace FallbackAnswer

}  // namespace brackwyn
