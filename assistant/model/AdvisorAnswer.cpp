/*
 * Turns assistant answers into their stored JSON form and back. Each of the answer's four
 * enumerations has one table of names that serves both directions: toJson writes a case through
 * rawValue, and fromJson hands the matching advisor function to its field reader as the parser. An
 * answer nests the other two records, so its own conversions call those of FollowUp and
 * CleanupCandidate. Each fromJson fills a record field by field and lets finish decide the outcome
 * at the end.
 */
#include "assistant/model/AdvisorAnswer.h"

#include "assistant/facts/RawNames.h"

#include <utility>

namespace brackwyn {

namespace Json = platform::Json;

namespace {

using A = AdvisorAnswer;

// The row count is spelled out in each table below, so a new case needs both its row and a higher
// count. Writing and reading depend on the same row.
template <typename E, std::size_t N>
using Names = RawNames::Table<E, N>;

// Saved chats hold these strings, so a changed string no longer matches older answers, while
// renaming only the C++ case leaves them readable. The case protected_ has its underscore because
// protected is a C++ keyword; the stored name is plain "protected".
constexpr Names<A::Verdict, 6> verdictNames{{
    {A::Verdict::safeToRemove, "safeToRemove"},
    {A::Verdict::partlySafe, "partlySafe"},
    {A::Verdict::reviewFirst, "reviewFirst"},
    {A::Verdict::keep, "keep"},
    {A::Verdict::protected_, "protected"},
    {A::Verdict::notSure, "notSure"},
}};
constexpr Names<A::Recoverability, 5> recoverabilityNames{{
    {A::Recoverability::rebuiltAutomatically, "rebuiltAutomatically"},
    {A::Recoverability::redownloadable, "redownloadable"},
    {A::Recoverability::inTrashOnly, "inTrashOnly"},
    {A::Recoverability::irreplaceable, "irreplaceable"},
    {A::Recoverability::unknown, "unknown"},
}};
constexpr Names<A::Confidence, 3> confidenceNames{{
    {A::Confidence::low, "low"},
    {A::Confidence::medium, "medium"},
    {A::Confidence::high, "high"},
}};
// A row here lets an action be stored and read back. It does not by itself let the model propose
// it, because modelAction in AdvisorReply.cpp checks a further list.
constexpr Names<A::Action, 8> actionNames{{
    {A::Action::addToCollector, "addToCollector"},
    {A::Action::addSafeParts, "addSafeParts"},
    {A::Action::revealInFinder, "revealInFinder"},
    {A::Action::quickLook, "quickLook"},
    {A::Action::openOwnerApp, "openOwnerApp"},
    {A::Action::showLargestInside, "showLargestInside"},
    {A::Action::removeFromCollector, "removeFromCollector"},
    {A::Action::openCollector, "openCollector"},
}};

}  // namespace

std::string_view rawValue(A::Verdict v) { return RawNames::nameOf(verdictNames, v); }
std::string_view rawValue(A::Recoverability v) { return RawNames::nameOf(recoverabilityNames, v); }
std::string_view rawValue(A::Confidence v) { return RawNames::nameOf(confidenceNames, v); }
std::string_view rawValue(A::Action v) { return RawNames::nameOf(actionNames, v); }
std::optional<A::Verdict> advisorVerdict(std::string_view raw) { return RawNames::valueOf(verdictNames, raw); }
std::optional<A::Recoverability> advisorRecoverability(std::string_view raw) { return RawNames::valueOf(recoverabilityNames, raw); }
std::optional<A::Confidence> advisorConfidence(std::string_view raw) { return RawNames::valueOf(confidenceNames, raw); }
std::optional<A::Action> advisorAction(std::string_view raw) { return RawNames::valueOf(actionNames, raw); }

Json::Value CleanupCandidate::toJson() const
{
    Json::Object o;
    o.add("name", name).add("path", path).add("size", size).add("isDirectory", isDirectory);
    // The label is stored by name, not by number, so reordering the cases of SafetyLabel leaves
    // stored rows readable.
    o.add("label", rawValue(label)).add("category", category);
    return o;
}

Json::Decoded<CleanupCandidate> CleanupCandidate::fromJson(const Json::Value& value)
{
    Json::FieldReader r(value, "CleanupCandidate");
    CleanupCandidate c;
    c.name = r.string("name");
    c.path = r.string("path");
    c.size = r.int64("size");
    c.isDirectory = r.boolean("isDirectory");
    c.label = r.enumeration<SafetyLabel>("label", safetyLabel);
    c.category = r.string("category");
    return r.finish(std::move(c));
}

Json::Value A::FollowUp::toJson() const
{
    Json::Object o;
    o.add("question", question).add("choices", Json::arrayOf(choices));
    return o;
}

Json::Decoded<A::FollowUp> A::FollowUp::fromJson(const Json::Value& value)
{
    Json::FieldReader r(value, "FollowUp");
    FollowUp f;
    f.question = r.string("question");
    f.choices = r.strings("choices");
    return r.finish(std::move(f));
}

Json::Value AdvisorAnswer::toJson() const
{
    Json::Array actionArray;
    // Keeps the order of the actions. With no actions the array is still written, empty, because
    // the key is required on reading.
    for (const Action a : actions) actionArray.emplace_back(rawValue(a));
    Json::Object o;
    // AdvisorReply::content copies the members in the order they are added here, so moving a key
    // also changes how a model's reply is written out.
    o.add("verdict", rawValue(verdict)).add("answer", answer).add("reasons", Json::arrayOf(reasons));
    o.add("ifRemoved", ifRemoved).add("recoverability", rawValue(recoverability)).add("actions", std::move(actionArray));
    // Without a follow-up the key is left out altogether, not written as null.
    if (followUp) o.add("followUp", followUp->toJson());
    o.add("confidence", rawValue(confidence)).add("validatorNotes", Json::arrayOf(validatorNotes));
    o.addIfPresent("isActionReply", isActionReply);
    // Tests the optional, not the list inside it: a plan without rows writes an empty array, and
    // an answer without a plan writes no key.
    if (candidates) o.add("candidates", Json::arrayOf(*candidates));
    return o;
}

Json::Decoded<AdvisorAnswer> AdvisorAnswer::fromJson(const Json::Value& value)
{
    Json::FieldReader r(value, "AdvisorAnswer");
    AdvisorAnswer a;
    a.verdict = r.enumeration<Verdict>("verdict", advisorVerdict);
    a.answer = r.string("answer");
    a.reasons = r.strings("reasons");
    a.ifRemoved = r.string("ifRemoved");
    a.recoverability = r.enumeration<Recoverability>("recoverability", advisorRecoverability);
    // An element that is not text, or that names no action, becomes an error and is not skipped.
    // In ["quickLook", "open"] the first element gives quickLook and the second gives the error.
    a.actions = r.list<Action>("actions", [](const Json::Value& v) -> Json::Decoded<Action> {
        const std::string* s = v.string();
        if (s)
            if (auto action = advisorAction(*s)) return *action;
        return std::unexpected(Json::Error{"an element is not an action"});
    });
    a.followUp = r.optionalRecord<FollowUp>("followUp", FollowUp::fromJson);
    a.confidence = r.enumeration<Confidence>("confidence", advisorConfidence);
    a.validatorNotes = r.strings("validatorNotes");
    a.isActionReply = r.optionalBoolean("isActionReply");
    a.candidates = r.optionalList<CleanupCandidate>("candidates", CleanupCandidate::fromJson);
    return r.finish(std::move(a));
}

}  // namespace brackwyn
