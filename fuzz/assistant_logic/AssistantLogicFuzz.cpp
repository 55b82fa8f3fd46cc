// Feeds arbitrary text and facts to the assistant's conversation logic:
// the normaliser and the intent, plan and Collector detectors, the prompt
// builder, the repetition guard, the fallback answer, the plans and the
// reply validator. A person's message and a model's answer may hold
// anything (file names reach the model), so none of them may crash or
// hang, and what the validator hands on must keep the limits the panel and
// the chat store rely on.
#include "assistant/logic/ChangeSummary.h"
#include "assistant/logic/CleanupPlans.h"
#include "assistant/logic/CollectorCommand.h"
#include "assistant/logic/ContextBuilder.h"
#include "assistant/logic/MessageNormalizer.h"
#include "assistant/model/RepetitionGuard.h"
#include "assistant/model/ReplyValidator.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace brackwyn;

// Fails through abort rather than assert, so the checks still work in a build with NDEBUG, and
// libFuzzer records the abort as a crash and keeps the input.
void check(bool condition)
{
    if (!condition) std::abort();
}

template <typename E, std::size_t N>
E pick(FuzzedDataProvider& in, const std::array<E, N>& values)
{
    // Both ends of the range are inclusive, hence N - 1. Once the input is used up the provider
    // returns the lower bound, so the first entry of each table is what a short input gets.
    return values[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

constexpr std::array<SafetyLabel, 4> kLabels{SafetyLabel::safe, SafetyLabel::review, SafetyLabel::protected_,
                                              SafetyLabel::unlabelled};
constexpr std::array<AgentSubject::Kind, 5> kKinds{AgentSubject::Kind::folder, AgentSubject::Kind::file,
                                                   AgentSubject::Kind::app, AgentSubject::Kind::package,
                                                   AgentSubject::Kind::symlink};

// The second branch reaches negative and extreme values. On a used-up input the bool is false and
// the full-range draw returns its minimum, so a short input yields INT64_MIN here.
std::int64_t size(FuzzedDataProvider& in)
{
    // Mostly plausible sizes, now and then any value at all.
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int64_t>(0, 20'000'000'000'000)
                            : in.ConsumeIntegral<std::int64_t>();
}

// `most` is an upper bound: the string may end earlier, and may be empty, hold NUL bytes or be
// invalid UTF-8.
std::string text(FuzzedDataProvider& in, std::size_t most = 400)
{
    return in.ConsumeRandomLengthString(most);
}

// Draws each fact independently, so contradictory sheets occur: a name that differs from the
// path's last part, children larger than their parent, or a protected item labelled safe.
ItemFacts facts(FuzzedDataProvider& in)
{
    ItemFacts f(in.ConsumeBool() ? "/" : "/srv/" + text(in, 40), text(in, 40), pick(in, kKinds), size(in));
    f.label = pick(in, kLabels);
    f.isProtected = in.ConsumeBool();
    f.inScan = in.ConsumeBool();
    // The first draw decides whether the field is set at all, the second its value, so the
    // default, false and true are all reached.
    if (in.ConsumeBool()) f.isMissing = in.ConsumeBool();
    if (in.ConsumeBool()) f.category = text(in, 30);
    if (in.ConsumeBool()) f.fileCount = in.ConsumeIntegral<std::int64_t>();
    // The upper bound lies in 2096 while the target's fixed `now` is in 2023, so modification
    // dates in the future occur too.
    if (in.ConsumeBool()) f.modified = Date(std::chrono::seconds(in.ConsumeIntegralInRange<std::int64_t>(0, 4'000'000'000)));
    f.smallerItemsBytes = size(in);
    const auto children = in.ConsumeIntegralInRange<int>(0, 9);
    for (int i = 0; i < children; ++i)
        f.largestChildren.push_back(ChildFact{text(in, 20), size(in), in.ConsumeBool(), pick(in, kLabels)});
    if (in.ConsumeBool()) f.insideCategories.push_back(CategoryShare{text(in, 20), size(in), pick(in, kLabels)});
    if (in.ConsumeBool())
        f.ownerApp = OwnerApp{in.ConsumeBool() ? std::optional(text(in, 20)) : std::nullopt,
                              in.ConsumeBool() ? std::optional(text(in, 20)) : std::nullopt, std::nullopt,
                              in.ConsumeBool()};
    return f;
}

// Builds an answer that may break the limits checked after validation: up to five reasons against
// three, up to eight actions, repeats included, against three distinct ones, and zero to six
// choices against two to four.
AdvisorAnswer answer(FuzzedDataProvider& in)
{
    AdvisorAnswer a;
    a.verdict = pick(in, AdvisorAnswer::allVerdicts);
    a.answer = text(in, 1500);
    const auto reasons = in.ConsumeIntegralInRange<int>(0, 5);
    for (int i = 0; i < reasons; ++i) a.reasons.push_back(text(in, 100));
    a.ifRemoved = text(in, 200);
    const auto actions = in.ConsumeIntegralInRange<int>(0, 8);
    for (int i = 0; i < actions; ++i) a.actions.push_back(pick(in, AdvisorAnswer::allActions));
    if (in.ConsumeBool()) {
        AdvisorAnswer::FollowUp f{text(in, 40), {}};
        const auto choices = in.ConsumeIntegralInRange<int>(0, 6);
        for (int i = 0; i < choices; ++i) f.choices.push_back(text(in, 20));
        a.followUp = std::move(f);
    }
    return a;
}

AdvisorStagingState staging(FuzzedDataProvider& in)
{
    // The value 3 falls to the default.
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return AdvisorStagingState::staged();
    case 1: return AdvisorStagingState::insideStagedFolder(text(in, 20));
    case 2: return AdvisorStagingState::refused(text(in, 20));
    default: return AdvisorStagingState::notStaged();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length)
{
    FuzzedDataProvider in(data, length);
    // A fixed moment instead of the real clock, so a saved input replays the same way on any day.
    const Date now(std::chrono::seconds(1'700'000'000));
    const std::string message = text(in);

    // The detectors over the message.
    (void)MessageNormalizer::normalize(message);
    (void)IntentDetector::detect(message);
    (void)CollectorCommandDetector::detect(message);
    (void)CollectorCommandDetector::mentionsRemoval(message);
    (void)CleanupPlanDetector::isPlanRequest(message);
    (void)ContextBuilder::refersBack(message);

    // The guards over a model's text.
    const std::string reply = text(in, 1500);
    (void)RepetitionGuard::shouldStop(reply);
    (void)RepetitionGuard::isRepeating(reply);
    (void)RepetitionGuard::trimRepeats(reply);
    (void)ReplyValidator::sizeFigures(reply);

    // Without a sheet the validator runs with no facts, and the block for plans, changes and the
    // prompt is skipped.
    const std::optional<ItemFacts> sheet = in.ConsumeBool() ? std::optional(facts(in)) : std::nullopt;
    const ActionContext context{in.ConsumeBool(), staging(in)};
    std::vector<std::string> tools;
    if (in.ConsumeBool()) tools.push_back(text(in, 300));

    const AdvisorAnswer out = ReplyValidator::validate(answer(in), sheet, context, tools, now);
    check(out.actions.size() <= 3);
    // No action may appear twice. The count inside the loop stays cheap because the size was
    // checked first.
    for (std::size_t i = 0; i < out.actions.size(); ++i)
        check(std::count(out.actions.begin(), out.actions.end(), out.actions[i]) == 1);
    check(out.reasons.size() <= 3);
    if (out.followUp) check(out.followUp->choices.size() >= 2 && out.followUp->choices.size() <= 4);
    // Either sign of protection is enough. With `isProtected` true and the label `safe`, the
    // verdict must still be `protected_` and adding to the Collector must not be offered, whatever
    // the drawn answer said.
    if (sheet && (sheet->isProtected || sheet->label == SafetyLabel::protected_)) {
        check(out.verdict == AdvisorAnswer::Verdict::protected_);
        check(std::count(out.actions.begin(), out.actions.end(), AdvisorAnswer::Action::addToCollector) == 0);
    }

    if (sheet) {
        (void)ReplyValidator::validate(FallbackAnswer::compose(*sheet, now), sheet, context, tools, now);
        // A plan that is returned must carry a candidate list, though it may be empty.
        if (const auto plan = CleanupPlanner::planAnswer(*sheet, true)) {
            check(plan->candidates && plan->candidates->size() <= 6);
            (void)FollowUpPlanner::followUp(*plan, sheet, sheet, context.staging);
        }
        // Drawn separately, so the comparison also meets two sheets for different paths and kinds.
        const ItemFacts earlier = facts(in);
        if (const auto changes = ChangeSummary::compute(earlier, now, *sheet)) (void)changes->text(now);

        ContextBuilder::Parts parts;
        parts.question = message;
        parts.facts = sheet;
        parts.summary = text(in, 600);
        parts.messages.push_back(ChatMessage({}, 1, ChatMessage::Role::user, text(in, 200), std::nullopt, std::nullopt, {}, now));
        // The assistant's turn has empty text and carries the validated answer, so the prompt
        // builder also meets a message whose content is only in its structured part.
        parts.messages.push_back(ChatMessage({}, 1, ChatMessage::Role::assistant, "", out, std::nullopt, {}, now));
        (void)ContextBuilder::prompt(parts, in.ConsumeIntegral<std::int64_t>(), in.ConsumeIntegral<std::int64_t>(), now);
    }
    return 0;
}
