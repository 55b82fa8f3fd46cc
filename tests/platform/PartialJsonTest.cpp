#include "platform/PartialJson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brackwyn::platform;

namespace {

std::string partial(std::string_view text)
{
    const auto value = Json::readPartial(text);
    if (!value) return "<none>";
    return Json::write(*value).value_or("<unwritable>");
}

}  // namespace

TEST(PartialJson, ClosesWhatIsOpenAndDropsWhatCannotStandYet)
{
    struct Row {
        std::string prefix;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"", "<none>"},
        {"Sure, here", "<none>"},
        {"{", "{}"},
        {"{\"verd", "{}"},                                   // a key being written
        {"{\"verdict\"", "{}"},                              // a key without ":"
        {"{\"verdict\":", "{}"},                             // a key without a value
        {"{\"verdict\":\"ke", R"({"verdict":"ke"})"},        // a growing text value stays
        {"{\"verdict\":\"keep\",", R"({"verdict":"keep"})"}, // a dangling comma goes
        {"{\"verdict\":\"keep\",\"answer\":\"It is", R"({"verdict":"keep","answer":"It is"})"},
        {R"({"a":"line\)", R"({"a":"line"})"},               // an escape being written waits
        {R"({"a":"x\u00)", R"({"a":"x"})"},
        {R"({"a":"x\u00e9)", R"({"a":"xé"})"},
        {R"({"a":"x\ud83d)", R"({"a":"x"})"},                // half a surrogate pair waits for the rest
        {R"({"a":"x\ud83d\ude00)", R"({"a":"x😀"})"},
        {"{\"a\":\"caf\xC3", R"({"a":"caf"})"},              // a character cut inside its bytes
        {"{\"n\":12", R"({"n":12})"},
        {"{\"n\":12.", "{}"},                                // a number that cannot stand yet
        {"{\"n\":-", "{}"},
        {"{\"b\":tru", "{}"},
        {"{\"b\":true", R"({"b":true})"},
        {"{\"r\":[\"one\",\"tw", R"({"r":["one","tw"]})"},
        {"{\"r\":[\"one\",", R"({"r":["one"]})"},
        {"{\"f\":{\"q\":\"Keep?\",\"c\":[", R"({"f":{"q":"Keep?","c":[]}})"},
        {"```json\n{\"a\":1}\n```", R"({"a":1})"},           // a fence around a complete value
        {"[1,2", "[1,2]"},
        {"{\"a\" 1}", "<none>"},                             // cannot be JSON however it goes on
        {"{\"a\":1]", "<none>"},
    };
    for (const Row& row : rows) EXPECT_EQ(partial(row.prefix), row.expected) << row.prefix;
}

TEST(PartialJson, EveryPrefixOfAReplyReadsAndTheWholeReadsLikeTheStrictReader)
{
    const std::string reply =
        R"({"verdict":"reviewFirst","answer":"It holds \"photos\" \u2014 12 GB.","reasons":["a","b"],)"
        R"("ifRemoved":"Gone.","recoverability":"inTrashOnly","actions":["revealInFinder"],)"
        R"("followUp":{"question":"Keep?","choices":["Yes","No"]},"confidence":"medium"})";
    for (std::size_t n = 1; n <= reply.size(); ++n)
        EXPECT_TRUE(Json::readPartial(reply.substr(0, n)).has_value()) << reply.substr(0, n);
    EXPECT_EQ(Json::readPartial(reply), *Json::read(reply));
}
