#pragma once

// Every reply the assistant gives about an item travels as one AdvisorAnswer,
// whether the model generated it, the validator repaired it, a rule built it
// without the model (a cleanup plan, a fallback answer) or the coordinator
// wrote it after a Collector action. The chat history stores it as JSON with
// the assistant's message, so its JSON form is a stored format: the eight
// always-written keys are required on reading, "followUp", "isActionReply"
// and "candidates" are written only when present, and no field has a
// default. Enumerations are stored as their case names, matched exactly.

#include "assistant/facts/ItemFacts.h"
#include "platform/Json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

// One row of a cleanup plan; its path is its identity in lists.
struct CleanupCandidate {
    std::string name;
    std::string path;
    std::int64_t size = 0;
    bool isDirectory = false;
    SafetyLabel label = SafetyLabel::unlabelled;
    std::string category;

    const std::string& identity() const { return path; }

    platform::Json::Value toJson() const;
    static platform::Json::Decoded<CleanupCandidate> fromJson(const platform::Json::Value& value);
    friend bool operator==(const CleanupCandidate&, const CleanupCandidate&) = default;
};

struct AdvisorAnswer {
    enum class Verdict { safeToRemove, partlySafe, reviewFirst, keep, protected_, notSure };
    enum class Recoverability { rebuiltAutomatically, redownloadable, inTrashOnly, irreplaceable, unknown };
    enum class Confidence { low, medium, high };
    enum class Action {
        addToCollector,
        addSafeParts,
        revealInFinder,
        quickLook,
        openOwnerApp,
        showLargestInside,
        removeFromCollector,
        openCollector
    };

    static constexpr std::array<Verdict, 6> allVerdicts{Verdict::safeToRemove, Verdict::partlySafe,
                                                        Verdict::reviewFirst,  Verdict::keep,
                                                        Verdict::protected_,   Verdict::notSure};
    static constexpr std::array<Action, 8> allActions{
        Action::addToCollector, Action::addSafeParts,      Action::revealInFinder,      Action::quickLook,
        Action::openOwnerApp,   Action::showLargestInside, Action::removeFromCollector, Action::openCollector};

    struct FollowUp {
        std::string question;
        std::vector<std::string> choices;

        platform::Json::Value toJson() const;
        static platform::Json::Decoded<FollowUp> fromJson(const platform::Json::Value& value);
        friend bool operator==(const FollowUp&, const FollowUp&) = default;
    };

    Verdict verdict = Verdict::notSure;
    std::string answer;
    std::vector<std::string> reasons;
    std::string ifRemoved;
    Recoverability recoverability = Recoverability::unknown;
    std::vector<Action> actions;
    std::optional<FollowUp> followUp;
    Confidence confidence = Confidence::low;
    std::vector<std::string> validatorNotes;
    std::optional<bool> isActionReply;  // false differs from absent
    std::optional<std::vector<CleanupCandidate>> candidates;  // an empty list differs from absent

    platform::Json::Value toJson() const;
    static platform::Json::Decoded<AdvisorAnswer> fromJson(const platform::Json::Value& value);

    friend bool operator==(const AdvisorAnswer&, const AdvisorAnswer&) = default;
};

std::string_view rawValue(AdvisorAnswer::Verdict verdict);
std::string_view rawValue(AdvisorAnswer::Recoverability recoverability);
std::string_view rawValue(AdvisorAnswer::Confidence confidence);
std::string_view rawValue(AdvisorAnswer::Action action);
std::optional<AdvisorAnswer::Verdict> advisorVerdict(std::string_view raw);
std::optional<AdvisorAnswer::Recoverability> advisorRecoverability(std::string_view raw);
std::optional<AdvisorAnswer::Confidence> advisorConfidence(std::string_view raw);
std::optional<AdvisorAnswer::Action> advisorAction(std::string_view raw);

// What the panel shows while an answer is still being generated; not stored.
struct PartialAnswer {
    std::optional<AdvisorAnswer::Verdict> verdict;
    std::string answer;
    friend bool operator==(const PartialAnswer&, const PartialAnswer&) = default;
};

}  // namespace brackwyn
