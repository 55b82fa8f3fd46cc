/*
 * Checks the assistant's answer as it goes to JSON and back, and the sentences shown when no
 * answer can be given. The answer tests start from one shared sample, change a few fields and
 * compare the decoded result with the original. They pin the key order, the difference between an
 * absent and an empty optional, and the refusal of malformed input. The two sentence tests are
 * tables that pair a state or an error with its exact wording, so changing a sentence means
 * changing its row too.
 */
#include "assistant/model/AdvisorAnswer.h"
#include "assistant/model/AdvisorModel.h"

#include "AssistantTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace brackwyn {
namespace {

namespace Json = platform::Json;
using testing::sampleAnswer;

// Lists the keys in the order the object holds them, so a test can pin the order as well as the
// set. The value must be a JSON object, as the result of object() is used unchecked.
std::vector<std::string> keysInOrder(const Json::Value& v)
{
    std::vector<std::string> keys;
    for (const Json::Member& m : v.object()->members()) keys.push_back(m.key);
    return keys;
}

TEST(AdvisorAnswer, AnAnswerWithoutOptionalsHasExactlyEightKeys)
{
    // The sample carries no optional field. Only the two lists are cleared, to show that an empty
    // required list is still written, as [], while followUp, candidates and isActionReply leave no
    // key at all.
    AdvisorAnswer a = sampleAnswer();
    a.reasons.clear();
    a.actions.clear();
    EXPECT_EQ(keysInOrder(a.toJson()), (std::vector<std::string>{"verdict", "answer", "reasons", "ifRemoved",
                                                                  "recoverability", "actions", "confidence",
                                                                  "validatorNotes"}));
    const std::string text = *Json::write(a.toJson());
    EXPECT_NE(text.find(R"("reasons":[])"), std::string::npos);
    EXPECT_EQ(AdvisorAnswer::fromJson(*Json::read(text)), a);
}

TEST(AdvisorAnswer, OptionalsRoundTripAndFalseOrEmptyDiffersFromAbsent)
{
    AdvisorAnswer full = sampleAnswer(AdvisorAnswer::Verdict::protected_);
    // Sets all three optionals on top of the sample, so that a field lost on the way would make
    // the comparison below fail.
    full.followUp = AdvisorAnswer::FollowUp{"Want more?", {"Yes", "No"}};
    full.validatorNotes = {"Changed the verdict."};
    full.isActionReply = false;
    // The name holds the byte 0xFE, which is never valid in UTF-8 but is allowed in a Linux file
    // name, and must come back unchanged. The size, 5,000,000,000, is above the 32-bit limit of
    // 4,294,967,295, so a narrower integer anywhere on the way would show.
    full.candidates = std::vector<CleanupCandidate>{
        CleanupCandidate{"c\xFE", "/x/c\xFE", 5'000'000'000, true, SafetyLabel::safe, "cache"}};
    const std::string text = *Json::write(full.toJson());
    // False is a value of its own and has to be written; leaving it out would read back as absent.
    EXPECT_NE(text.find(R"("isActionReply":false)"), std::string::npos);
    EXPECT_NE(text.find(R"("verdict":"protected")"), std::string::npos);
    const auto back = AdvisorAnswer::fromJson(*Json::read(text));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, full);
    // Writing the decoded answer again gives the same text, so nothing is reordered or normalised
    // by a round trip.
    EXPECT_EQ(*Json::write(back->toJson()), text);

    AdvisorAnswer absent = full;
    absent.isActionReply.reset();
    // An unset flag and a false one are different answers, and so are a missing candidate list and
    // an empty one.
    EXPECT_NE(absent, full);
    AdvisorAnswer emptyList = full;
    emptyList.candidates = std::vector<CleanupCandidate>{};
    AdvisorAnswer noList = full;
    noList.candidates.reset();
    EXPECT_NE(emptyList, noList);
    // The empty list survives decoding as a list that is present, not as nullopt.
    EXPECT_EQ(AdvisorAnswer::fromJson(emptyList.toJson())->candidates, std::vector<CleanupCandidate>{});
    // Null reads as absent.
    EXPECT_EQ(AdvisorAnswer::fromJson(*Json::read(R"({"verdict":"keep","answer":"","reasons":[],"ifRemoved":"",)"
                                                  R"("recoverability":"unknown","actions":[],"confidence":"low",)"
                                                  R"("validatorNotes":[],"followUp":null,"candidates":null})"))
                  ->candidates,
              std::nullopt);
}

TEST(AdvisorAnswer, DecodingRefusesUnknownNamesAndMissingKeys)
{
    const Json::Object good = *sampleAnswer().toJson().object();
    // Builds a copy of the good answer with one key changed. An existing key is replaced in its
    // place, a null value drops it, and a key the sample lacks is added at the end. So
    // validatorNotes with null gives an answer short of one required key, while followUp,
    // candidates and isActionReply are appended.
    const auto with = [&](const std::string& key, Json::Value value) {
        Json::Object o;
        bool replaced = false;
        for (const Json::Member& m : good.members()) {
            if (m.key == key) {
                replaced = true;
                // Null means "leave this key out" here, so the helper can't give an existing key a
                // JSON null.
                if (!value.isNull()) o.add(m.key, value);
            } else {
                o.add(m.key, m.value);
            }
        }
        if (!replaced) o.add(key, value);
        return Json::Value(o);
    };
    // Each row breaks one thing: an unknown name, a wrong letter case ("Keep" for "keep"), a
    // missing key, a wrong type (2 for a name, "true" for a boolean) or a nested object that lacks
    // members. One bad part is enough to refuse the whole answer.
    const std::vector<std::pair<std::string, Json::Value>> bad = {
        {"verdict", "safe"},
        {"verdict", "Keep"},
        {"validatorNotes", nullptr},  // left out
        {"recoverability", "gone"},
        {"actions", Json::Array{"revealInFiles"}},
        {"confidence", 2},
        {"followUp", Json::Object().add("question", "q")},
        {"candidates", Json::Array{Json::Object().add("name", "x")}},
        {"isActionReply", "true"},
    };
    for (const auto& [key, value] : bad) EXPECT_FALSE(AdvisorAnswer::fromJson(with(key, value)).has_value()) << key;
}

// Looking a name up must undo rawValue for each listed verdict and action. The lookup is
// case-sensitive: "High" finds nothing.
TEST(AdvisorAnswer, RawNamesMatchExactly)
{
    for (const auto v : AdvisorAnswer::allVerdicts) EXPECT_EQ(advisorVerdict(rawValue(v)), v);
    for (const auto a : AdvisorAnswer::allActions) EXPECT_EQ(advisorAction(rawValue(a)), a);
    // The enumerator ends in an underscore because protected is a C++ keyword; the stored name
    // doesn't.
    EXPECT_EQ(rawValue(AdvisorAnswer::Verdict::protected_), "protected");
    EXPECT_EQ(advisorVerdict("SafeToRemove"), std::nullopt);
    EXPECT_EQ(advisorRecoverability("inTrashOnly"), AdvisorAnswer::Recoverability::inTrashOnly);
    EXPECT_EQ(advisorConfidence("High"), std::nullopt);
}

TEST(AgentAvailability, SentencesOfEveryState)
{
    using A = AgentAvailability;
    // A state and the full sentence it must produce. An available state has nothing to explain, so
    // its sentence is empty.
    struct Row {
        A state;
        std::string message;
    };
    const std::vector<Row> rows = {
        {A::available(), ""},
        {A::unavailable("instructions missing"), "Answers aren't available right now (instructions missing)."},
        // Each names the setting that decides it, and says what the
        // assistant does without a model wherever it shows (over the facts,
        // or as the notice of a question that got no answer).
        {A::deviceNotEligible(),
         "No local model server is set, so questions get no generated answers. Divo Zoruziv still shows Brackwyn's "
         "facts about the item, says what can go inside a folder, and adds items to the Collector or takes them "
         "out. To get answers, run a model server on this computer and set BRACKWYN_LOCAL_MODEL_URL to its address "
         "(and BRACKWYN_LOCAL_MODEL to its model)."},
        {A::appleIntelligenceOff(),
         "The local model server set by BRACKWYN_LOCAL_MODEL_URL isn't answering. Start it to get answers. "
         "Meanwhile, Divo Zoruziv still shows Brackwyn's facts about the item, says what can go inside a folder, "
         "and adds items to the Collector or takes them out."},
        {A::modelDownloading(),
         "The local model server is still loading its model. Answers will come once it's ready. Meanwhile, Divo "
         "Zoruziv still shows Brackwyn's facts about the item, says what can go inside a folder, and adds items to "
         "the Collector or takes them out."},
        {A::unavailable("the model server doesn't offer the model \u201Cmistral\u201D that BRACKWYN_LOCAL_MODEL names"),
         "Answers aren't available right now (the model server doesn't offer the model \u201Cmistral\u201D that "
         "BRACKWYN_LOCAL_MODEL names)."},
        {A::disabled(),
         "Generated answers are turned off. Divo Zoruziv still shows Brackwyn's facts about the item, says what can "
         "go inside a folder, and adds items to the Collector or takes them out."},
    };
    for (const Row& row : rows) EXPECT_EQ(row.state.message(), row.message);

    // Only the start and the end are compared, because what follows "Linux " in the brackets is
    // not fixed by this test.
    const std::string newer = A::requiresNewerMacOS().message();
    EXPECT_TRUE(newer.starts_with("Divo Zoruziv's answers aren't supported on this computer (Linux "))
        << newer;
    EXPECT_TRUE(newer.ends_with("). It still shows Brackwyn's facts about the item, says what can go inside a folder, "
                                "and adds items to the Collector or takes them out."))
        << newer;
    // No sentence points at facts "below": it may show under the
    // conversation, with nothing below it.
    for (const A& state : {A::deviceNotEligible(), A::appleIntelligenceOff(), A::modelDownloading(), A::disabled(),
                           A::requiresNewerMacOS()})
        EXPECT_EQ(state.message().find("below"), std::string::npos) << state.message();

    // Equality looks at the reason as well as the kind, so two unavailable states with different
    // reasons differ.
    EXPECT_NE(A::unavailable("a"), A::unavailable("b"));
    EXPECT_EQ(A::requiresNewerMacOS(), A::requiresNewerMacOS());
    EXPECT_NE(A::disabled(), A::available());
}

TEST(AgentModelError, SentencesOfEveryError)
{
    using E = AgentModelError;
    struct Row {
        E error;
        std::string message;
    };
    // Most details passed to an error stay out of its sentence: both failed rows read the same,
    // and "no free slot" doesn't appear. An unavailable error is the exception, shown word for
    // word, with a general sentence when it is empty. For a server status the number picks the
    // wording: 429 reads as busy, 503 as an error.
    const std::vector<Row> rows = {
        // The availability's own sentence, as it is: it says already that
        // answers aren't available.
        {E::unavailable("Answers aren't available right now (the model server answered with HTTP status 500)."),
         "Answers aren't available right now (the model server answered with HTTP status 500)."},
        {E::unavailable(AgentAvailability::disabled().message()), AgentAvailability::disabled().message()},
        {E::unavailable(""), "Answers aren't available right now."},
        {E::failed(""), "Something went wrong while answering. Please try again."},
        {E::failed("HTTP 500 from the model server"), "Something went wrong while answering. Please try again."},
        // Told why, where Brackwyn knows it: its own cut, the server's status.
        {E::cutForSize("larger than 1024 KiB"),
         "The local model server's answer grew past 1 MiB, so Brackwyn stopped reading it. Please ask again, maybe "
         "for a shorter answer."},
        {E::serverStatus(429, "HTTP 429: no free slot"),
         "The local model server is busy (it answered with HTTP status 429). Please try again in a moment."},
        {E::serverStatus(503, "HTTP 503"),
         "The local model server answered with an error (HTTP status 503). Please try again."},
        // The model is the local model server's, on this computer.
        {E::contextTooLong(),
         "That needed more room than the local model server's model has. Try a shorter question, or start a New Chat "
         "(the current one is kept)."},
        {E::malformedOutput(),
         "The local model server's model got muddled answering that. Please ask again, maybe in other words."},
        {E::guardrail(), "I can't help with that request."},
        {E::unsupportedLanguage(),
         "I couldn't tell what language that was. Try a full question in English, like \u201CWhat is this?\u201D"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.error.message(), row.message);
    // These two show the same sentence yet are not equal, since the comparison includes the
    // detail.
    EXPECT_NE(E::failed("a"), E::failed("b"));
    EXPECT_EQ(E::guardrail(), E::guardrail());
}

}  // namespace
}  // namespace brackwyn
