/*
 * Checks how a model's structured reply is described to the model, decoded from JSON and turned
 * into an AdvisorAnswer. One complete reply is the baseline: the conversion test reads it whole,
 * then it is copied member by member with a single change, so a failure has one cause. The last
 * test feeds cut-off JSON through the snapshot path instead, where unfinished fields stay empty
 * and nothing is rejected. Descriptions and error messages are compared word for word, so
 * rewording either one means changing the expectations here.
 */
#include "assistant/model/AdvisorReply.h"
#include "platform/PartialJson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brackwyn {
namespace {

namespace Json = platform::Json;
using platform::CountGuide;
using platform::GenerationError;
using platform::GenerationSchema;
using Verdict = AdvisorAnswer::Verdict;
using Action = AdvisorAnswer::Action;

// Dereferences the parse result without checking it, so it is meant for literals that are known to
// be complete, valid JSON.
Json::Value readJson(std::string_view text) { return *Json::read(text); }

// Carries four reasons and three actions, above the schema's maxima of 3 and 2, which lets the
// conversion test show that decoding does not cut lists down. Each property of the schema is
// present, so a copy with one member changed fails for that member alone.
const char* const fullReply = R"({"verdict":"partlySafe","answer":"It holds caches and your notes.",
    "reasons":["pip 2 GB","notes 1 MB","old logs","a fourth"],"ifRemoved":"Caches come back.",
    "recoverability":"rebuiltAutomatically","actions":["addSafeParts","revealInFinder","quickLook"],
    "followUp":{"question":"Keep the notes?","choices":["Yes","No","Not sure"]},"confidence":"high"})";

TEST(AdvisorReply, TheSchemaNamesOrdersDescribesAndGuidesItsProperties)
{
    const GenerationSchema& s = AdvisorReply::schema();
    EXPECT_EQ(s.name, "AdvisorReply");
    EXPECT_EQ(s.description, std::nullopt);
    std::vector<std::string> names;
    for (const auto& p : s.properties) names.push_back(p.name);
    // Compared as a list, so a changed order fails just like a changed name.
    EXPECT_EQ(names, (std::vector<std::string>{"verdict", "answer", "reasons", "ifRemoved", "recoverability", "actions",
                                               "followUp", "confidence"}));

    // An empty description or count here is an expectation too: the property must then have none.
    // A CountGuide holds the lower bound first, so {nullopt, 3} means at most 3 with no minimum.
    struct Row {
        std::string property;
        std::optional<std::string> description;
        std::optional<CountGuide> count;
        bool isOptional;
    };
    const std::vector<Row> rows = {
        {"verdict", std::nullopt, std::nullopt, false},
        {"answer",
         "3 to 5 friendly sentences: what it really is, the biggest things inside by name and size, and a clear "
         "recommendation",
         std::nullopt, false},
        {"reasons", "Short concrete reasons that name items and sizes", CountGuide{std::nullopt, 3}, false},
        {"ifRemoved", "What happens if it is removed, one sentence", std::nullopt, false},
        {"recoverability", std::nullopt, std::nullopt, false},
        {"actions", std::nullopt, CountGuide{std::nullopt, 2}, false},
        {"followUp", std::nullopt, std::nullopt, true},
        {"confidence", std::nullopt, std::nullopt, false},
    };
    for (const Row& row : rows) {
        const auto* p = s.property(row.property);
        // Stops the whole test when a property is missing, because the next lines dereference p
        // and choicesOf below looks properties up without a check.
        ASSERT_TRUE(p) << row.property;
        EXPECT_EQ(p->description, row.description) << row.property;
        EXPECT_EQ(p->count, row.count) << row.property;
        EXPECT_EQ(p->isOptional, row.isOptional) << row.property;
    }
    // The case names sit on the property's own type for a single value, but on the element type
    // for a list. So "verdict" yields its own name and choices, while "actions" is an array and
    // yields those of its element, Action.
    const auto choicesOf = [&](const char* property) {
        const GenerationSchema& t = s.property(property)->type;
        return t.type == GenerationSchema::Type::array ? std::make_pair(t.element.front().name, t.element.front().choices)
                                                       : std::make_pair(t.name, t.choices);
    };
    EXPECT_EQ(choicesOf("verdict"),
              std::make_pair(std::string("Verdict"), std::vector<std::string>{"safeToRemove", "partlySafe", "reviewFirst",
                                                                               "keep", "protected", "notSure"}));
    EXPECT_EQ(choicesOf("recoverability"),
              std::make_pair(std::string("Recoverability"),
                             std::vector<std::string>{"rebuiltAutomatically", "redownloadable", "inTrashOnly",
                                                      "irreplaceable", "unknown"}));
    EXPECT_EQ(choicesOf("actions"),
              std::make_pair(std::string("Action"),
                             std::vector<std::string>{"addToCollector", "addSafeParts", "revealInFinder", "quickLook",
                                                      "openOwnerApp", "showLargestInside"}));
    EXPECT_EQ(choicesOf("confidence"), std::make_pair(std::string("Confidence"), std::vector<std::string>{"low", "medium", "high"}));

    const GenerationSchema& followUp = s.property("followUp")->type;
    // Has to be an assertion that ends the test, since both entries are indexed below.
    ASSERT_EQ(followUp.properties.size(), 2u);
    EXPECT_EQ(followUp.properties[0].name, "question");
    EXPECT_EQ(followUp.properties[0].description, "One short question for the person");
    EXPECT_EQ(followUp.properties[1].name, "choices");
    EXPECT_EQ(followUp.properties[1].description, std::nullopt);
    EXPECT_EQ(followUp.properties[1].count, (CountGuide{2, 4}));
}

TEST(AdvisorReply, ConvertsToAnAnswerTakingEverythingOverByName)
{
    const auto reply = AdvisorReply::fromContent(readJson(fullReply));
    ASSERT_TRUE(reply.has_value()) << reply.error().description;
    EXPECT_EQ(reply->reasons.size(), 4u) << "limits guide the model; the conversion keeps what came";
    // Round trip: what content() writes must decode to an equal reply, with all four reasons still
    // in it.
    EXPECT_EQ(AdvisorReply::fromContent(reply->content()), reply) << "its generated content reads back the same";

    const AdvisorAnswer answer = reply->advisorAnswer();
    EXPECT_EQ(answer.verdict, Verdict::partlySafe);
    EXPECT_EQ(answer.answer, "It holds caches and your notes.");
    EXPECT_EQ(answer.reasons, reply->reasons);
    EXPECT_EQ(answer.recoverability, AdvisorAnswer::Recoverability::rebuiltAutomatically);
    EXPECT_EQ(answer.actions, (std::vector<Action>{Action::addSafeParts, Action::revealInFinder, Action::quickLook}));
    EXPECT_EQ(answer.followUp, (AdvisorAnswer::FollowUp{"Keep the notes?", {"Yes", "No", "Not sure"}}));
    EXPECT_EQ(answer.confidence, AdvisorAnswer::Confidence::high);
    // The reply has no property for these three, so the conversion must leave them empty.
    EXPECT_TRUE(answer.validatorNotes.empty());
    EXPECT_FALSE(answer.isActionReply.has_value());
    EXPECT_FALSE(answer.candidates.has_value());

    // Every verdict keeps its name; a reply without a follow-up has none.
    for (const Verdict v : AdvisorAnswer::allVerdicts) {
        Json::Object o = *readJson(fullReply).object();
        Json::Object without;
        // The object is rebuilt instead of edited: followUp is left out and verdict gets the raw
        // value of v, while the rest is copied as it was. Going through the raw value ties the
        // enum's names to the schema's, for example protected_ to "protected".
        for (const auto& m : o.members())
            if (m.key != "followUp") without.add(m.key, m.key == "verdict" ? Json::Value(rawValue(v)) : m.value);
        const auto r = AdvisorReply::fromContent(without);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->advisorAnswer().verdict, v);
        EXPECT_FALSE(r->advisorAnswer().followUp.has_value());
    }
}

TEST(AdvisorReply, ContentThatDoesNotFitFailsWithADecodingError)
{
    struct Row {
        std::string key;
        Json::Value value;
        std::string description;
    };
    // Each row replaces one member of the full reply. Matching of case names is exact, so "Keep"
    // fails although "keep" exists; null counts as missing, not as a wrong type; one number spoils
    // a whole list of text; and an error inside the nested object names FollowUp, not
    // AdvisorReply.
    const std::vector<Row> rows = {
        {"verdict", "safe", "Unexpected value \"safe\" for Verdict"},
        {"verdict", "Keep", "Unexpected value \"Keep\" for Verdict"},
        {"recoverability", "gone", "Unexpected value \"gone\" for Recoverability"},
        {"actions", Json::Array{"openCollector"}, "Unexpected value \"openCollector\" for Action"},
        {"confidence", "certain", "Unexpected value \"certain\" for Confidence"},
        {"answer", 42, "Expected text for \"answer\" in AdvisorReply"},
        {"reasons", Json::Array{"a", 1}, "Expected a list of text for \"reasons\" in AdvisorReply"},
        {"answer", nullptr, "Missing value for \"answer\" in AdvisorReply"},
        {"followUp", Json::Object().add("question", "Keep?"), "Missing value for \"choices\" in FollowUp"},
    };
    const Json::Value full = readJson(fullReply);
    for (const Row& row : rows) {
        Json::Object o;
        // Copies the members in their order and swaps in the row's value under the same key, so
        // the other members cannot be what makes decoding fail.
        for (const auto& m : full.object()->members())
            o.add(m.key, m.key == row.key ? row.value : m.value);
        const auto r = AdvisorReply::fromContent(o);
        ASSERT_FALSE(r.has_value()) << row.description;
        EXPECT_EQ(r.error().kind, GenerationError::Kind::decodingFailure);
        EXPECT_EQ(r.error().description, row.description);
    }
    // A value that is not an object at all must fail as an error as well. Just the failure is
    // checked, not its wording.
    EXPECT_FALSE(AdvisorReply::fromContent(Json::Value("just text")).has_value());
}

TEST(AdvisorReply, APartialReplyKeepsWhatFitsSoFar)
{
    const auto partialOf = [](std::string raw) {
        platform::ResponseSnapshot s;
        s.generationID = "g";
        s.content = *Json::readPartial(raw);
        // Moved last, because readPartial on the line above still has to read raw.
        s.rawContent = std::move(raw);
        return AdvisorReply::Partial::fromSnapshot(s);
    };
    const auto early = partialOf(R"({"verdict":"kee)");
    EXPECT_EQ(early.verdict, std::nullopt) << "a case name still being written is no verdict yet";
    EXPECT_EQ(early.answer, std::nullopt);
    // The closing quote makes "keep" a finished case name, so it counts now. Free text is
    // different: the answer is passed on even though it stops in the middle of a word.
    const auto later = partialOf(R"({"verdict":"keep","answer":"It holds your pho)");
    EXPECT_EQ(later.verdict, Verdict::keep);
    EXPECT_EQ(later.answer, "It holds your pho");
    EXPECT_EQ(later.generationID, "g");
    // Within a list the finished element is kept and the cut-off "quick" is dropped, so one action
    // comes out instead of none.
    const auto actions = partialOf(R"({"actions":["revealInFinder","quick)");
    EXPECT_EQ(actions.actions, std::vector<Action>{Action::revealInFinder});
}

}  // namespace
}  // namespace brackwyn
