#pragma once

// Every answer the assistant stores and shows passes through here first:
// the model's, the fallback answer and the rule-based plans. File names
// reach the model, so its answer is never trusted as it stands: the
// validator forces the verdict to follow the system's own rules (protected
// items, personal folders, labels) and says why in a note, cuts the
// actions to what the facts and the Collector allow, and tidies the
// follow-up. Every text of the answer a person reads (the answer, each
// reason, what removal means, the follow-up's question and choices) goes
// through the same checks: Terminal commands replaced, repeated sentences
// and phrases dropped, sentences naming a size the scan never measured
// removed. The words of an answer still being generated pass the same
// checks before they show. It never rejects an answer and never fails.
//
// Nothing here stages or removes; an action left in an answer is an offer
// the person must press. Answers are never logged.

#include "assistant/facts/ItemFacts.h"
#include "assistant/logic/CollectorCommand.h"
#include "assistant/model/AdvisorAnswer.h"
#include "model/Date.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::ReplyValidator {

// One size named in a text: its value in bytes and the bytes of one unit
// of its unit word.
struct SizeFigure {
    double bytes = 0;
    double unit = 0;
    friend bool operator==(const SizeFigure&, const SizeFigure&) = default;
};

// `now` dates the rule suggestion; the overload without it uses the clock.
AdvisorAnswer validate(const AdvisorAnswer& answer, const std::optional<ItemFacts>& facts,
                       const ActionContext& context, const std::vector<std::string>& toolOutputs, Date now);
AdvisorAnswer validate(const AdvisorAnswer& answer, const std::optional<ItemFacts>& facts,
                       const ActionContext& context, const std::vector<std::string>& toolOutputs);

// The checks of every text of a reply, in order: Terminal commands
// replaced, repeated sentences and a repeated phrase dropped, sentences
// naming a size nothing measured removed (the sheet's sizes and the tool
// outputs measure; without a sheet only the tool outputs). Each note stands
// at most once in `notes`. What is left may be empty.
std::string checkedText(std::string_view text, const std::optional<ItemFacts>& facts,
                        const std::vector<std::string>& toolOutputs, std::vector<std::string>& notes);
// The same for the text of an answer, which is never left empty by the
// size check: it then says what the scan measured instead.
std::string checkedAnswer(std::string_view text, const std::optional<ItemFacts>& facts,
                          const std::vector<std::string>& toolOutputs, std::vector<std::string>& notes);
// What of an answer text still being generated may show now: an open code
// span, and a last word or figure that may still grow into a Terminal
// command or a size, wait until the words that complete them have come;
// the rest passes checkedText. Empty while nothing can show yet.
std::string streamingText(std::string_view text, const std::optional<ItemFacts>& facts,
                          const std::vector<std::string>& toolOutputs);

// Each command a person would read as one that removes, overwrites or
// formats (`sudo …`, `csrutil …`, `rm` with its flags short or long, `find
// … -delete` or `-exec rm`, `dd … of=`, `shred`, `mkfs`, `wipefs`,
// `truncate -s`, and a `>` that overwrites a file), to the end of its line
// or code span, becomes "[command removed]"; the ordinary words of an
// answer ("delete the cache folder") stay. The Terminal note stands at
// most once in `notes`.
std::string removeTerminalCommands(std::string_view text, std::vector<std::string>& notes);
std::string removeDuplicateSentences(std::string_view text);
// Sentences naming a size within no tolerance of a measured one (the sheet's
// sizes, safe sums, figures in this turn's tool outputs) are removed.
std::string removeUnmeasuredSizes(std::string_view text, const ItemFacts& facts,
                                  const std::vector<std::string>& toolOutputs, std::vector<std::string>& notes);
// Every size named in a text: a number (with thousands grouped by a
// space, a no-break space, a comma or an apostrophe, and a decimal part)
// and a unit, as a symbol ("GB", "MiB") or a word ("gigabytes"), with
// any blanks or a hyphen between them. "a 40-minute film" names none.
std::vector<SizeFigure> sizeFigures(std::string_view text);
std::vector<AdvisorAnswer::Action> filterActions(const std::vector<AdvisorAnswer::Action>& actions,
                                                 const ItemFacts& facts, Date now);
bool canStage(const ItemFacts& facts);

}  // namespace brackwyn::ReplyValidator
