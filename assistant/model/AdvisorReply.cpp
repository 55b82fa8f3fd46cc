/*
 * Defines the form a model's reply must take and reads what the model sends in that form. The
 * schema offers names that the answer's own parsers accept; fromContent reads a finished reply
 * strictly, while Partial::fromSnapshot reads one still being generated and leaves out what does
 * not fit yet. Both use the same Reader, whose strict flag decides whether a mismatch is an error.
 * A reply becomes an AdvisorAnswer through advisorAnswer, and content takes that same way to write
 * it back as JSON.
 */
#include "assistant/model/AdvisorReply.h"

#include <algorithm>

namespace brackwyn {

namespace Json = platform::Json;
using platform::GenerationSchema;
using platform::SchemaProperty;

namespace {

// Takes the names from rawValue, so what the schema offers and what advisorVerdict and its
// siblings match on reading come from the same tables.
template <typename E, std::size_t N>
std::vector<std::string> caseNames(const std::array<E, N>& cases)
{
    std::vector<std::string> names;
    for (const E c : cases) names.emplace_back(rawValue(c));
    return names;
}

// AdvisorAnswer lists all its verdicts and actions but not its recoverabilities or confidences, so
// the schema needs these two arrays. A case added to either enumeration must be added here as
// well, or the model is not offered it.
constexpr std::array<AdvisorAnswer::Recoverability, 5> allRecoverabilities{
    AdvisorAnswer::Recoverability::rebuiltAutomatically, AdvisorAnswer::Recoverability::redownloadable,
    AdvisorAnswer::Recoverability::inTrashOnly, AdvisorAnswer::Recoverability::irreplaceable,
    AdvisorAnswer::Recoverability::unknown};
constexpr std::array<AdvisorAnswer::Confidence, 3> allConfidences{
    AdvisorAnswer::Confidence::low, AdvisorAnswer::Confidence::medium, AdvisorAnswer::Confidence::high};

// Looks the name up among all actions, then keeps it only if modelActions holds it. A real action
// outside that list thus counts as an unknown name: strict reading refuses the reply, lenient
// reading drops the action.
std::optional<AdvisorAnswer::Action> modelAction(std::string_view name)
{
    const auto action = advisorAction(name);
    if (!action) return std::nullopt;
    const auto& allowed = AdvisorReply::modelActions;
    if (std::find(allowed.begin(), allowed.end(), *action) == allowed.end()) return std::nullopt;
    return action;
}

// Reads properties by name. Strict, it keeps the first failure; lenient
// (for partial forms), whatever does not fit is simply absent.
class Reader {
public:
    // Stores a pointer to the value, not a copy, so the value must outlive the Reader. Anything
    // but a JSON object leaves object_ null, and later reads by key then find nothing.
    Reader(const Json::Value& value, std::string_view record, bool strict)
        : object_(value.object() ? &value : nullptr), record_(record), strict_(strict)
    {
        if (!object_) fail(std::string(record) + " is not an object");
    }

    const std::optional<AdvisorReply::Error>& error() const { return error_; }

    // A JSON null counts as absent. With required set to false absence is no failure, which is how
    // a reply without a followUp passes. Once an error is kept, each further read returns null, so
    // the first failure is the one reported.
    const Json::Value* value(std::string_view key, bool required = true)
    {
        if (!object_ || error_) return nullptr;
        const Json::Value* v = object_->find(key);
        if (v && v->isNull()) v = nullptr;
        if (!v && required) fail("Missing value for \"" + std::string(key) + "\" in " + record_);
        return v;
    }

    std::optional<std::string> text(std::string_view key)
    {
        const Json::Value* v = value(key);
        if (!v) return std::nullopt;
        if (const std::string* s = v->string()) return *s;
        fail("Expected text for \"" + std::string(key) + "\" in " + record_);
        return std::nullopt;
    }

    std::optional<std::vector<std::string>> texts(std::string_view key)
    {
        const Json::Value* v = value(key);
        if (!v) return std::nullopt;
        std::vector<std::string> out;
        if (const Json::Array* items = v->array()) {
            // Strict reading stops at the first element that is not text, and the size test below
            // then fails. For ["a", 3, "b"] it has 1 of 3 elements and refuses the list, while
            // lenient reading returns "a" and "b". An empty list passes either way.
            for (const Json::Value& item : *items) {
                if (const std::string* s = item.string()) {
                    out.push_back(*s);
                } else if (strict_) {
                    break;
                }
            }
            if (!strict_ || out.size() == items->size()) return out;
        }
        fail("Expected a list of text for \"" + std::string(key) + "\" in " + record_);
        return std::nullopt;
    }

    // One case of an enumeration by its exact name.
    template <typename E, typename Parse>
    std::optional<E> choice(const Json::Value* v, std::string_view key, std::string_view enumeration, Parse parse)
    {
        // No failure is recorded for a null pointer, because value() has already recorded the
        // missing key when reading strictly.
        if (!v) return std::nullopt;
        const std::string* s = v->string();
        if (!s) {
            fail("Expected text for \"" + std::string(key) + "\" in " + record_);
            return std::nullopt;
        }
        // Names match only when whole. While "reviewFirst" is still arriving as "review", lenient
        // reading leaves the choice absent.
        if (auto c = parse(*s)) return c;
        fail("Unexpected value \"" + *s + "\" for " + std::string(enumeration));
        return std::nullopt;
    }
    template <typename E, typename Parse>
    std::optional<E> choice(std::string_view key, std::string_view enumeration, Parse parse)
    {
        return choice<E>(value(key), key, enumeration, parse);
    }

    std::optional<std::vector<AdvisorAnswer::Action>> actions(std::string_view key)
    {
        const Json::Value* v = value(key);
        if (!v) return std::nullopt;
        const Json::Array* items = v->array();
        if (!items) {
            fail("Expected a list for \"" + std::string(key) + "\" in " + record_);
            return std::nullopt;
        }
        std::vector<AdvisorAnswer::Action> out;
        for (const Json::Value& item : *items) {
            if (auto a = choice<AdvisorAnswer::Action>(&item, key, "Action", modelAction)) out.push_back(*a);
            // Only strict reading can set error_, and one bad element then refuses the whole list.
            // Lenient reading leaves that element out and goes on.
            if (error_) return std::nullopt;
        }
        return out;
    }

private:
    // Does nothing when reading leniently, so error() stays empty there and the caller sees only
    // absent values.
    void fail(std::string description)
    {
        if (strict_ && !error_) error_ = AdvisorReply::Error{AdvisorReply::Error::Kind::decodingFailure, std::move(description)};
    }

    const Json::Value* object_;
    std::string record_;
    bool strict_;
    std::optional<AdvisorReply::Error> error_;
};

}  // namespace

const GenerationSchema& AdvisorReply::schema()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. C++ runs this initialisation once even when several threads make the first call
    // together.
    static const GenerationSchema reply = [] {
        const auto described = [](const char* text) { return std::optional<std::string>(text); };
        GenerationSchema followUp = GenerationSchema::object(
            "FollowUp",
            {SchemaProperty{"question", described("One short question for the person"), GenerationSchema::text()},
             SchemaProperty{"choices", std::nullopt, GenerationSchema::array(GenerationSchema::text()), false,
                            platform::CountGuide{2, 4}}});
        // The property names must equal the keys that fromContent and fromSnapshot read, and their
        // order is the one AdvisorAnswer::toJson writes, which content relies on. The counts given
        // for lists are not checked again on reading: a longer list is accepted as it is.
        return GenerationSchema::object(
            "AdvisorReply",
            {SchemaProperty{"verdict", std::nullopt,
                            GenerationSchema::choice("Verdict", caseNames(AdvisorAnswer::allVerdicts))},
             SchemaProperty{"answer",
                            described("3 to 5 friendly sentences: what it really is, the biggest things inside by "
                                      "name and size, and a clear recommendation"),
                            GenerationSchema::text()},
             SchemaProperty{"reasons", described("Short concrete reasons that name items and sizes"),
                            GenerationSchema::array(GenerationSchema::text()), false,
                            platform::CountGuide{std::nullopt, 3}},
             SchemaProperty{"ifRemoved", described("What happens if it is removed, one sentence"),
                            GenerationSchema::text()},
             SchemaProperty{"recoverability", std::nullopt,
                            GenerationSchema::choice("Recoverability", caseNames(allRecoverabilities))},
             SchemaProperty{"actions", std::nullopt,
                            GenerationSchema::array(GenerationSchema::choice("Action", caseNames(modelActions))), false,
                            platform::CountGuide{std::nullopt, 2}},
             SchemaProperty{"followUp", std::nullopt, std::move(followUp), true},
             SchemaProperty{"confidence", std::nullopt,
                            GenerationSchema::choice("Confidence", caseNames(allConfidences))}});
    }();
    return reply;
}

std::expected<AdvisorReply, AdvisorReply::Error> AdvisorReply::fromContent(const platform::GeneratedContent& content)
{
    Reader r(content, "AdvisorReply", true);
    AdvisorReply reply;
    // The value_or defaults here never reach a caller. In strict reading a missing result means
    // that r holds an error, and the check at the end then returns that error in place of the
    // reply; the defaults only spare a check after each field.
    reply.verdict = r.choice<Verdict>("verdict", "Verdict", advisorVerdict).value_or(Verdict::notSure);
    reply.answer = r.text("answer").value_or("");
    reply.reasons = r.texts("reasons").value_or(std::vector<std::string>{});
    reply.ifRemoved = r.text("ifRemoved").value_or("");
    reply.recoverability =
        r.choice<Recoverability>("recoverability", "Recoverability", advisorRecoverability).value_or(Recoverability::unknown);
    reply.actions = r.actions("actions").value_or(std::vector<Action>{});
    if (const Json::Value* f = r.value("followUp", false)) {
        Reader fr(*f, "FollowUp", true);
        FollowUp followUp;
        followUp.question = fr.text("question").value_or("");
        followUp.choices = fr.texts("choices").value_or(std::vector<std::string>{});
        // This block is entered only while r has no error, since value() returns null after one.
        // An error of the inner Reader is therefore the first of the whole reply and can be
        // returned at once.
        if (fr.error()) return std::unexpected(*fr.error());
        reply.followUp = std::move(followUp);
    }
    reply.confidence = r.choice<Confidence>("confidence", "Confidence", advisorConfidence).value_or(Confidence::medium);
    if (r.error()) return std::unexpected(*r.error());
    return reply;
}

AdvisorReply::Partial AdvisorReply::Partial::fromSnapshot(const platform::ResponseSnapshot& snapshot)
{
    Reader r(snapshot.content, "AdvisorReply", false);
    Partial p;
    p.generationID = snapshot.generationID;
    p.verdict = r.choice<Verdict>("verdict", "Verdict", advisorVerdict);
    p.answer = r.text("answer");
    p.reasons = r.texts("reasons");
    p.ifRemoved = r.text("ifRemoved");
    p.recoverability = r.choice<Recoverability>("recoverability", "Recoverability", advisorRecoverability);
    p.actions = r.actions("actions");
    // The question and its choices are separate optional fields, so a question can be present
    // before any choices have arrived.
    if (const Json::Value* f = r.value("followUp", false)) {
        Reader fr(*f, "FollowUp", false);
        p.followUpQuestion = fr.text("question");
        p.followUpChoices = fr.texts("choices");
    }
    p.confidence = r.choice<Confidence>("confidence", "Confidence", advisorConfidence);
    return p;
}

platform::GeneratedContent AdvisorReply::content() const
{
    // The answer's JSON form writes these properties under the same names,
    // in the same order; its notes are none of the model's.
    const Json::Value answer = advisorAnswer().toJson();
    Json::Object out;
    // Leaving out this one key is enough: advisorAnswer sets neither isActionReply nor candidates,
    // and toJson writes those two only when present.
    for (const Json::Member& m : answer.object()->members())
        if (m.key != "validatorNotes") out.add(m.key, m.value);
    return out;
}

// Copies the fields and leaves the reply unchanged, so it can be called more than once. The
// validator notes stay empty, and isActionReply and candidates stay absent, since a model's reply
// has no such parts.
AdvisorAnswer AdvisorReply::advisorAnswer() const
{
    AdvisorAnswer a;
    a.verdict = verdict;
    a.answer = answer;
    a.reasons = reasons;
    a.ifRemoved = ifRemoved;
    a.recoverability = recoverability;
    a.actions = actions;
    a.followUp = followUp;
    a.confidence = confidence;
    return a;
}

}  // namespace brackwyn
