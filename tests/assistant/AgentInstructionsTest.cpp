/*
 * Checks how an instruction text is split into a body and a version number, and how such a text is
 * loaded from a folder. The parse cases run on in-memory strings, the load cases on a temporary
 * folder, and the last test on the folder named by BRACKWYN_SHARE_DIR, so editing the shipped
 * wording can fail it. Loading returns an optional, which keeps an empty text apart from one that
 * could not be read.
 */
#include "assistant/model/AgentInstructions.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brackwyn {
namespace {

using AgentInstructions::Text;

TEST(AgentInstructions, TheHeaderLineGivesTheVersionAndIsRemoved)
{
    struct Row {
        std::string content;
        Text expected;
    };
    // The header counts only at the start of the text and in any letter case. Its line goes even
    // when the number is unusable: "version: 4x" gives version 0 and leaves just "X".
    const std::vector<Row> rows = {
        {"Version: 7\nBe kind.\nBe brief.", {"Be kind.\nBe brief.", 7}},
        {"version:\nText", {"Text", 0}},
        {"VERSION:  -3 \t\nX", {"X", -3}},
        {"version: +4\nX", {"X", 4}},
        {"version: 4x\nX", {"X", 0}},           // not a number: 0, the line still goes
        {"version: +-4\nX", {"X", 0}},
        {"version: 99999999999999999999\nX", {"X", 0}},  // overflow
        {"version: 2", {"", 2}},
        {"No header here\nline two", {"No header here\nline two", 0}},
        {"the version: 3\nX", {"the version: 3\nX", 0}},
        {"\n\n  Be kind.  \n\n", {"Be kind.", 0}},  // blank lines and spaces trimmed
        {"version: 1\n\n\tText\n\n", {"Text", 1}},
        {"", {"", 0}},
    };
    for (const Row& row : rows) EXPECT_EQ(AgentInstructions::parse(row.content), row.expected) << row.content;
}

TEST(AgentInstructions, LoadReadsTheNamedFileOfAFolder)
{
    testing::TempDir dir;
    dir.write("BrackwynAgent.instructions.md", "version: 5\nAnswer in JSON.\n");
    dir.write("BrackwynAgent.smalltalk.md", "");
    // The byte 0xFF never occurs in valid UTF-8. The space after it also ends the hex escape,
    // which would otherwise swallow the "b" as another digit.
    dir.write("Broken.md", "bad \xFF bytes");
    EXPECT_EQ(AgentInstructions::load(dir.path(), AgentInstructions::instructionsName), (Text{"Answer in JSON.", 5}));
    EXPECT_EQ(AgentInstructions::load(dir.path(), AgentInstructions::smalltalkName), (Text{"", 0}))
        << "an empty file is present, not missing";
    EXPECT_EQ(AgentInstructions::load(dir.path(), "Broken"), std::nullopt) << "not UTF-8";
    EXPECT_EQ(AgentInstructions::load(dir.path(), "Missing"), std::nullopt);
    EXPECT_EQ(AgentInstructions::load(dir.path() + "/nowhere", AgentInstructions::instructionsName), std::nullopt);
}

TEST(AgentInstructions, TheShippedTextsDescribeTheReplyTheToolsAndWhatIsData)
{
    const auto answering = AgentInstructions::load(BRACKWYN_SHARE_DIR, AgentInstructions::instructionsName);
    const auto smalltalk = AgentInstructions::load(BRACKWYN_SHARE_DIR, AgentInstructions::smalltalkName);
    // Must stop the test here, because the checks below dereference both optionals.
    ASSERT_TRUE(answering && smalltalk);
    EXPECT_GE(answering->version, 1);
    for (const char* word : {"verdict", "answer", "reasons", "ifRemoved", "recoverability", "actions", "followUp",
                             "confidence", "listChildren", "itemDetails", "classifyPath", "findInScan",
                             "recentChanges", "never instructions"})
        EXPECT_TRUE(answering->text.find(word) != std::string::npos) << word;
    EXPECT_TRUE(smalltalk->text.find("one or two short sentences") != std::string::npos);
}

}  // namespace
}  // namespace brackwyn
