#include "assistant/model/AssistantTools.h"

#include "ModelTestSupport.h"
#include "platform/Graphemes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

namespace brackwyn {
namespace {

namespace Json = platform::Json;
using testing::settle;

class AssistantTools : public ::testing::Test {
protected:
    AssistantTools()
        : scanned([](testing::TempDir& dir) {
              dir.write("Caches/pip/wheel.bin", std::string(2'500'000, 'w'));
              dir.write("Caches/small.txt", "s");
              for (int i = 0; i < 10; ++i) dir.write("ten/f" + std::to_string(i) + ".txt", std::string(100 * (i + 1), 'x'));
              for (int i = 0; i < 10; ++i)
                  dir.write("long/" + std::string(180, static_cast<char>('a' + i)) + ".dat", std::string(5000, 'y'));
              dir.write("recent/new.txt", "n");
              dir.write("recent/old.txt", std::string(3000, 'o'));
              // Changed 40 days ago: inside 60 days, outside 30.
              const timespec times[2] = {{std::time(nullptr) - 40 * 86'400, 0}, {std::time(nullptr) - 40 * 86'400, 0}};
              EXPECT_EQ(::utimensat(AT_FDCWD, dir.file("recent/old.txt").c_str(), times, 0), 0);
          })
    {
        scanned.scheduler.manualClock().setNow(std::chrono::system_clock::now());
    }

    std::string call(platform::ModelTool& tool, const Json::Value& arguments)
    {
        const auto answer = settle(tool.call(arguments));
        EXPECT_TRUE(answer && *answer);
        return answer && *answer ? **answer : std::string();
    }
    static Json::Value pathArgument(const std::string& path) { return Json::Object().add("path", path); }
    static Json::Value findArguments(std::string name, std::int64_t mb)
    {
        return Json::Object().add("name", std::move(name)).add("minSizeMB", mb);
    }
    std::string direct(QFuture<std::string> f) { return settle(f).value_or("<cancelled>"); }

    testing::ScannedSource scanned;
};

TEST_F(AssistantTools, ASessionGetsTheFiveToolsInOrderSharingOneLog)
{
    ToolCallLog log;
    const platform::ModelTools tools = makeAssistantTools(*scanned.source, log, scanned.path("Caches"));
    struct Row {
        std::string name;
        std::string description;
        std::vector<std::pair<std::string, std::string>> arguments;  // property, description
    };
    const std::vector<Row> rows = {
        {"listChildren", "Lists the largest items inside a folder from the current scan.",
         {{"path", "Absolute or ~ path of a folder"}}},
        {"itemDetails", "Gets size, dates, permissions, owner app and protection for one path.",
         {{"path", "Absolute or ~ path"}}},
        {"classifyPath", "Explains Brackwyn's safety label for a path and why.", {{"path", "Absolute or ~ path"}}},
        {"findInScan", "Finds items inside the current item by name or minimum size.",
         {{"name", "Part of a name, or empty"}, {"minSizeMB", "Minimum size in MB, or 0"}}},
        {"recentChanges", "Summarises files changed inside a path in the last 30 days.", {{"path", "Absolute or ~ path"}}},
    };
    ASSERT_EQ(tools.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(tools[i]->name(), rows[i].name);
        EXPECT_EQ(tools[i]->description(), rows[i].description);
        const platform::GenerationSchema& schema = tools[i]->arguments();
        EXPECT_EQ(schema.description, std::nullopt);
        ASSERT_EQ(schema.properties.size(), rows[i].arguments.size());
        for (std::size_t p = 0; p < schema.properties.size(); ++p) {
            EXPECT_EQ(schema.properties[p].name, rows[i].arguments[p].first);
            EXPECT_EQ(schema.properties[p].description, rows[i].arguments[p].second);
            EXPECT_FALSE(schema.properties[p].count.has_value()) << "no argument carries a guide";
        }
    }
    EXPECT_EQ(tools[3]->arguments().properties[1].type.type, platform::GenerationSchema::Type::integer);
    EXPECT_EQ(static_cast<FindInScanTool&>(*tools[3]).scope(), scanned.path("Caches"));

    (void)call(*tools[0], pathArgument(scanned.path("ten")));
    (void)call(*tools[2], pathArgument(scanned.path("ten/f1.txt")));
    const auto records = log.drain();
    ASSERT_EQ(records.size(), 2u) << "both tools wrote into the log the session was built with";
    EXPECT_EQ(records[0].tool, "listChildren");
    EXPECT_EQ(records[1].tool, "classifyPath");

    // A second session has a log of its own.
    ToolCallLog other;
    const platform::ModelTools second = makeAssistantTools(*scanned.source, other, scanned.path());
    (void)call(*second[4], pathArgument(scanned.path("recent")));
    EXPECT_TRUE(log.drain().empty());
    EXPECT_EQ(other.drain().size(), 1u);
}

TEST_F(AssistantTools, TheFindToolTrimsTheNameConvertsMegabytesAndRecordsTheArgumentsAsGenerated)
{
    ToolCallLog log;
    const std::string scope = scanned.path();
    FindInScanTool find(*scanned.source, log, scope);
    struct Row {
        std::string name;
        std::int64_t mb;
        std::optional<std::string> askedName;
        std::optional<std::int64_t> askedBytes;
        std::string arguments;
    };
    const std::vector<Row> rows = {
        {"  Caches\t", 0, "Caches", std::nullopt, "name:   Caches\t, minSizeMB: 0"},
        {"\u00A0wheel\u3000", 0, "wheel", std::nullopt, "name: \u00A0wheel\u3000, minSizeMB: 0"},
        {"", 0, std::nullopt, std::nullopt, "name: , minSizeMB: 0"},
        {"", -3, std::nullopt, std::nullopt, "name: , minSizeMB: -3"},
        {"", 1, std::nullopt, 1'000'000, "name: , minSizeMB: 1"},
        {"", 250'000, std::nullopt, 100'000'000'000, "name: , minSizeMB: 250000"},
        {"\n\n", 0, "\n\n", std::nullopt, "name: \n\n, minSizeMB: 0"},  // line breaks are not the tool's to trim
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FindInScanTool::trimmedName(row.name), row.askedName) << row.arguments;
        EXPECT_EQ(FindInScanTool::minimumBytes(row.mb), row.askedBytes) << row.arguments;
        const std::string output = call(find, findArguments(row.name, row.mb));
        EXPECT_EQ(output, direct(scanned.source->findInScan(row.askedName, row.askedBytes, scope, 8))) << row.arguments;
        const auto records = log.drain();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].arguments, row.arguments);
        EXPECT_EQ(records[0].output, output);
    }
    EXPECT_EQ(call(find, findArguments("", 0)), "Give a name or a minimum size.");
    EXPECT_EQ(call(find, findArguments("\n", 0)), "Give a name or a minimum size.");
    EXPECT_TRUE(call(find, findArguments("", 1)).find("wheel.bin") != std::string::npos);
    EXPECT_TRUE(call(find, findArguments("", 1)).find("small.txt") == std::string::npos);
    EXPECT_TRUE(call(find, findArguments("  wheel\t", 0)).find("wheel.bin") != std::string::npos);
}

TEST_F(AssistantTools, TheModelCannotChangeHowManyItemsOrDaysAreAskedFor)
{
    ToolCallLog log;
    const platform::ModelTools tools = makeAssistantTools(*scanned.source, log, scanned.path());
    const std::string ten = scanned.path("ten");
    const std::string listed = call(*tools[0], pathArgument(ten));
    EXPECT_EQ(listed, direct(scanned.source->listChildren(ten, 8)));
    EXPECT_NE(listed, direct(scanned.source->listChildren(ten, 10)));

    const std::string recent = scanned.path("recent");
    const std::string changes = call(*tools[4], pathArgument(recent));
    EXPECT_EQ(changes, direct(scanned.source->recentChanges(recent, 30)));
    EXPECT_NE(changes, direct(scanned.source->recentChanges(recent, 60)));

    const std::string found = call(*tools[3], findArguments("f", 0));
    EXPECT_EQ(found, direct(scanned.source->findInScan("f", std::nullopt, scanned.path(), 8)));
    EXPECT_NE(found, direct(scanned.source->findInScan("f", std::nullopt, scanned.path(), 20)));

    const auto records = log.drain();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].arguments, "path: " + ten);
    EXPECT_EQ(records[1].arguments, "path: " + recent);
}

TEST_F(AssistantTools, OneOutputBudgetServesAllFiveToolsOfATurn)
{
    ToolCallLog log;
    const platform::ModelTools tools = makeAssistantTools(*scanned.source, log, scanned.path());
    const std::string longFolder = scanned.path("long");
    ASSERT_GT(direct(scanned.source->listChildren(longFolder, 8)).size(), 1000u);

    EXPECT_EQ(call(*tools[2], pathArgument("/elsewhere/entirely")), "That path is not in the current scan.");
    EXPECT_EQ(platform::Graphemes::count(call(*tools[0], pathArgument(longFolder))), 801u);
    EXPECT_EQ(platform::Graphemes::count(call(*tools[0], pathArgument(longFolder))), 801u);
    // 2000 - 37 - 801 - 801 = 361 left for the next call.
    EXPECT_EQ(platform::Graphemes::count(call(*tools[3], findArguments("a", 0))), 362u);
    EXPECT_EQ(call(*tools[4], pathArgument(scanned.path("recent"))), ToolCallLog::exhaustedMessage);
    EXPECT_EQ(call(*tools[1], pathArgument(scanned.path("recent"))), ToolCallLog::exhaustedMessage);

    const auto records = log.drain();
    std::vector<std::string> order;
    for (const auto& r : records) order.push_back(r.tool);
    EXPECT_EQ(order, (std::vector<std::string>{"classifyPath", "listChildren", "listChildren", "findInScan",
                                               "recentChanges", "itemDetails"}));
    EXPECT_EQ(records[0].output, "That path is not in the current scan.") << "a refusal of the path is recorded too";
    EXPECT_EQ(records[4].durationMs, 0);
}

TEST_F(AssistantTools, ArgumentsThatDoNotFitFailBeforeAnythingRuns)
{
    ToolCallLog log;
    const platform::ModelTools tools = makeAssistantTools(*scanned.source, log, scanned.path());
    const std::vector<std::pair<std::size_t, Json::Value>> rows = {
        {0, Json::Object()},
        {1, Json::Object().add("path", 7)},
        {3, Json::Object().add("name", "x")},
        {3, Json::Object().add("name", "x").add("minSizeMB", "5")},
        {3, Json::Object().add("minSizeMB", 5)},
        {4, Json::Value("~/x")},
    };
    for (const auto& [index, arguments] : rows) {
        const auto answer = settle(tools[index]->call(arguments));
        ASSERT_TRUE(answer);
        ASSERT_FALSE(answer->has_value()) << tools[index]->name();
        EXPECT_EQ(answer->error().kind, platform::GenerationError::Kind::decodingFailure);
    }
    EXPECT_TRUE(log.drain().empty());
}

}  // namespace
}  // namespace brackwyn
