#pragma once

// The structured reply the model must produce for an answering turn. Its
// generation schema (property names in order, descriptions and count
// guides) constrains the model; the reply then becomes the system's own
// AdvisorAnswer. The model's vocabulary is smaller than the answer's: six
// actions instead of eight (it can neither take an item out of the
// Collector nor open it), and no validator notes or cleanup candidates.
//
// The enumerations are the answer's own (their case names are the same),
// so carrying a reply over keeps every verdict, recoverability and
// confidence as it is; only the actions the model may choose are fewer.

#include "assistant/model/AdvisorAnswer.h"
#include "platform/ModelPlatform.h"

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace brackwyn {

struct AdvisorReply {
    using Verdict = AdvisorAnswer::Verdict;
    using Recoverability = AdvisorAnswer::Recoverability;
    using Action = AdvisorAnswer::Action;
    using Confidence = AdvisorAnswer::Confidence;
    using Error = platform::GenerationError;

    // The actions the model may choose, in their order.
    static constexpr std::array<Action, 6> modelActions{Action::addToCollector, Action::addSafeParts,
                                                        Action::revealInFinder, Action::quickLook,
                                                        Action::openOwnerApp,   Action::showLargestInside};

    using FollowUp = AdvisorAnswer::FollowUp;

    Verdict verdict = Verdict::notSure;
    std::string answer;
    std::vector<std::string> reasons;
    std::string ifRemoved;
    Recoverability recoverability = Recoverability::unknown;
    std::vector<Action> actions;
    std::optional<FollowUp> followUp;
    Confidence confidence = Confidence::medium;

    // What a streamed snapshot holds: every property may still be missing.
    struct Partial {
        std::string generationID;
        std::optional<Verdict> verdict;
        std::optional<std::string> answer;
        std::optional<std::vector<std::string>> reasons;
        std::optional<std::string> ifRemoved;
        std::optional<Recoverability> recoverability;
        std::optional<std::vector<Action>> actions;
        std::optional<std::string> followUpQuestion;
        std::optional<std::vector<std::string>> followUpChoices;
        std::optional<Confidence> confidence;

        // Lenient: a property that is missing, or that does not fit yet (a
        // case name still being written), is absent. Never fails.
        static Partial fromSnapshot(const platform::ResponseSnapshot& snapshot);
        friend bool operator==(const Partial&, const Partial&) = default;
    };

    // The schema of the reply, of its follow-up and of the four choices.
    static const platform::GenerationSchema& schema();

    // Reads every property by name; a missing (followUp aside), ill-typed or
    // unknown value fails with `decodingFailure`. An unknown case name is
    // described as: Unexpected value "x" for Verdict.
    static std::expected<AdvisorReply, Error> fromContent(const platform::GeneratedContent& content);
    // The reply as generated content: its properties under the same names,
    // case names as text.
    platform::GeneratedContent content() const;

    // The answer record: every case carried over by name, no validator
    // notes, not an action reply, no candidates.
    AdvisorAnswer advisorAnswer() const;

    friend bool operator==(const AdvisorReply&, const AdvisorReply&) = default;
};

}  // namespace brackwyn
