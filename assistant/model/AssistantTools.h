#pragma once

// The five tools every answering session of the model carries: list the
// largest items inside a folder, read one path's details, explain its
// safety label, search the scan, summarise recent changes. They only read:
// they are the model's only calls, and none stages or removes anything.
//
// A tool turns its generated arguments into one request to the data source
// (which resolves every path inside the scan itself) and runs it through
// the session's ToolCallLog, which keeps the turn's output budget and
// records every call, a refused one too. The five tools of one session
// share one log; tools of different sessions never do.

#include "assistant/facts/AgentDataSource.h"
#include "assistant/model/ToolCallLog.h"
#include "platform/ModelPlatform.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace brackwyn {

namespace AgentToolNames {
inline constexpr std::string_view listChildren = "listChildren";
inline constexpr std::string_view itemDetails = "itemDetails";
inline constexpr std::string_view classifyPath = "classifyPath";
inline constexpr std::string_view findInScan = "findInScan";
inline constexpr std::string_view recentChanges = "recentChanges";
}  // namespace AgentToolNames

// The most one call of a model tool returns (before its "…").
inline constexpr std::int64_t modelToolOutputLimit = 800;

class AssistantTool : public platform::ModelTool {
public:
    const std::string& name() const override { return name_; }
    const std::string& description() const override { return description_; }
    const platform::GenerationSchema& arguments() const override { return arguments_; }
    // Reads the arguments (a missing or ill-typed one fails with
    // `decodingFailure` and nothing runs), then runs the request through
    // the log.
    QFuture<Answer> call(const platform::GeneratedContent& arguments) override;

    AgentDataSource& source() const { return source_; }
    const ToolCallLog& log() const { return log_; }

protected:
    struct Request {
        std::string argumentsText;  // as recorded: "path: /x"
        std::function<QFuture<std::string>()> operation;
    };

    AssistantTool(std::string_view name, std::string description, platform::GenerationSchema arguments,
                  AgentDataSource& source, ToolCallLog log);
    virtual std::expected<Request, platform::GenerationError> request(const platform::GeneratedContent& arguments) = 0;

    // The `path` argument of the four path tools.
    std::expected<std::string, platform::GenerationError> path(const platform::GeneratedContent& arguments) const;
    static platform::GenerationSchema pathArguments(std::string_view toolName, const char* description);

private:
    std::string name_;
    std::string description_;
    platform::GenerationSchema arguments_;
    AgentDataSource& source_;
    ToolCallLog log_;
};

class ListChildrenTool final : public AssistantTool {
public:
    ListChildrenTool(AgentDataSource& source, ToolCallLog log);

protected:
    std::expected<Request, platform::GenerationError> request(const platform::GeneratedContent& arguments) override;
};

class ItemDetailsTool final : public AssistantTool {
public:
    ItemDetailsTool(AgentDataSource& source, ToolCallLog log);

protected:
    std::expected<Request, platform::GenerationError> request(const platform::GeneratedContent& arguments) override;
};

class ClassifyPathTool final : public AssistantTool {
public:
    ClassifyPathTool(AgentDataSource& source, ToolCallLog log);

protected:
    std::expected<Request, platform::GenerationError> request(const platform::GeneratedContent& arguments) override;
};

class FindInScanTool final : public AssistantTool {
public:
    // The largest minimum the model may ask for, in MB.
    static constexpr std::int64_t maximumMinimumMB = 100'000;

    // `scope`: the path of the item the conversation is about, fixed for
    // the session's life.
    FindInScanTool(AgentDataSource& source, ToolCallLog log, std::string scope);
    const std::string& scope() const { return scope_; }

    // The name as the data source gets it: Unicode space separators and
    // tabs trimmed from both ends (line breaks stay); nothing when empty.
    static std::optional<std::string> trimmedName(std::string_view name);
    // Decimal megabytes: nothing below 1, else at most 100,000 MB.
    static std::optional<std::int64_t> minimumBytes(std::int64_t minSizeMB);

protected:
    std::expected<Request, platform::GenerationError> request(const platform::GeneratedContent& arguments) override;

private:
    std::string scope_;
};

class RecentChangesTool final : public AssistantTool {
public:
    RecentChangesTool(AgentDataSource& source, ToolCallLog log);

protected:
    std::expected<Request, platform::GenerationError> request(const platform::GeneratedContent& arguments) override;
};

// The five tools in the order a session receives them, all bound to
// `source` and sharing `log`.
platform::ModelTools makeAssistantTools(AgentDataSource& source, const ToolCallLog& log, const std::string& scope);

}  // namespace brackwyn
