/*
 * Turns the arguments a model generates into queries on the data source. AssistantTool::call hands
 * them to the subclass's request, which gives either an error or a recorded text with a deferred
 * operation; the log then runs that operation under the tool's name and output limit. Four tools
 * share one path argument, while the search tool reads two arguments of its own and adds a fixed
 * scope. The tools and their operations hold the data source by reference, so it must outlive
 * them, including operations that have yet to run.
 */
#include "assistant/model/AssistantTools.h"

#include "config/Settings.h"

#include <algorithm>

namespace brackwyn {

using platform::GenerationError;
using platform::GenerationSchema;
using platform::SchemaProperty;
namespace Json = platform::Json;

namespace {

// The problem reads on from the tool's name, as in: The arguments of itemDetails lack a text
// "path".
GenerationError badArguments(std::string_view tool, std::string_view problem)
{
    return {GenerationError::Kind::decodingFailure,
            "The arguments of " + std::string(tool) + " " + std::string(problem)};
}

}  // namespace

AssistantTool::AssistantTool(std::string_view name, std::string description, GenerationSchema arguments,
                             AgentDataSource& source, ToolCallLog log)
    : name_(name), description_(std::move(description)), arguments_(std::move(arguments)), source_(source),
      log_(std::move(log))
{
}

QFuture<platform::ModelTool::Answer> AssistantTool::call(const platform::GeneratedContent& arguments)
{
    auto r = request(arguments);
    // Bad arguments come back as an error value in a future that is already finished, without
    // reaching the log.
    if (!r) return QtFuture::makeReadyFuture(Answer(std::unexpected(r.error())));
    // The text and the operation are moved out of r, which must not be used after this. The
    // continuation only wraps the text as an Answer, so it runs synchronously instead of taking a
    // thread of its own.
    return log_.run(name_, std::move(r->argumentsText), modelToolOutputLimit, std::move(r->operation))
        .then(QtFuture::Launch::Sync, [](std::string text) { return Answer(std::move(text)); });
}

// Static because the subclasses call it while preparing the base class's constructor arguments,
// before the object exists. For itemDetails the schema is named "itemDetailsArguments".
GenerationSchema AssistantTool::pathArguments(std::string_view toolName, const char* description)
{
    return GenerationSchema::object(std::string(toolName) + "Arguments",
                                    {SchemaProperty{"path", std::string(description), GenerationSchema::text()}});
}

std::expected<std::string, GenerationError> AssistantTool::path(const platform::GeneratedContent& arguments) const
{
    const Json::Value* path = arguments.find("path");
    // Only a missing or non-text value fails; an empty path passes and is left to the data source.
    if (!path || !path->string()) return std::unexpected(badArguments(name_, "lack a text \"path\""));
    return *path->string();
}

ListChildrenTool::ListChildrenTool(AgentDataSource& source, ToolCallLog log)
    : AssistantTool(AgentToolNames::listChildren, "Lists the largest items inside a folder from the current scan.",
                    pathArguments(AgentToolNames::listChildren, "Absolute or ~ path of a folder"), source,
                    std::move(log))
{
}

std::expected<AssistantTool::Request, GenerationError> ListChildrenTool::request(
    const platform::GeneratedContent& arguments)
{
    auto p = path(arguments);
    if (!p) return std::unexpected(p.error());
    // The operation owns a copy of the path, because p ends with this method and the operation may
    // run later.
    return Request{"path: " + *p, [&source = source(), p = *p] { return source.listChildren(p, 8); }};
}

ItemDetailsTool::ItemDetailsTool(AgentDataSource& source, ToolCallLog log)
    : AssistantTool(AgentToolNames::itemDetails, "Gets size, dates, permissions, owner app and protection for one path.",
                    pathArguments(AgentToolNames::itemDetails, "Absolute or ~ path"), source, std::move(log))
{
}

std::expected<AssistantTool::Request, GenerationError> ItemDetailsTool::request(
    const platform::GeneratedContent& arguments)
{
    auto p = path(arguments);
    if (!p) return std::unexpected(p.error());
    return Request{"path: " + *p, [&source = source(), p = *p] { return source.itemDetails(p); }};
}

ClassifyPathTool::ClassifyPathTool(AgentDataSource& source, ToolCallLog log)
    : AssistantTool(AgentToolNames::classifyPath, "Explains Brackwyn's safety label for a path and why.",
                    pathArguments(AgentToolNames::classifyPath, "Absolute or ~ path"), source, std::move(log))
{
}

std::expected<AssistantTool::Request, GenerationError> ClassifyPathTool::request(
    const platform::GeneratedContent& arguments)
{
    auto p = path(arguments);
    if (!p) return std::unexpected(p.error());
    return Request{"path: " + *p, [&source = source(), p = *p] { return source.classifyPath(p); }};
}

// The property names here must match the ones request looks up, or each call would fail with a
// decoding error.
FindInScanTool::FindInScanTool(AgentDataSource& source, ToolCallLog log, std::string scope)
    : AssistantTool(AgentToolNames::findInScan, "Finds items inside the current item by name or minimum size.",
                    GenerationSchema::object(
                        "findInScanArguments",
                        {SchemaProperty{"name", std::string("Part of a name, or empty"), GenerationSchema::text()},
                         SchemaProperty{"minSizeMB", std::string("Minimum size in MB, or 0"),
                                        GenerationSchema::integer()}}),
                    source, std::move(log)),
      scope_(std::move(scope))
{
}

std::optional<std::string> FindInScanTool::trimmedName(std::string_view name)
{
    // The same blanks a setting's value loses: space separators and tabs.
    const std::string_view trimmed = SettingsText::trimSpacesAndTabs(name);
    // Both "" and a name of blanks become nothing, so the data source never gets an empty name to
    // match.
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::int64_t> FindInScanTool::minimumBytes(std::int64_t minSizeMB)
{
    // Zero and negative numbers mean no minimum, in line with the "or 0" of the schema's
    // description.
    if (minSizeMB < 1) return std::nullopt;
    // Clamping comes before the multiplication, so the product cannot overflow: 5 gives 5,000,000
    // bytes, and 250,000 is cut to 100,000 MB, or 100,000,000,000 bytes.
    return std::min(minSizeMB, maximumMinimumMB) * 1'000'000;
}

std::expected<AssistantTool::Request, GenerationError> FindInScanTool::request(
    const platform::GeneratedContent& arguments)
{
    const Json::Value* name = arguments.find("name");
    const Json::Value* minSize = arguments.find("minSizeMB");
    // The local variable hides the method of the same name, hence this->name().
    if (!name || !name->string()) return std::unexpected(badArguments(this->name(), "lack a text \"name\""));
    const std::optional<std::int64_t> mb = minSize ? minSize->toInt64() : std::nullopt;
    // The test is on the optional, not on the number, so 0 passes as a valid value; a missing
    // property and one that is no integer share this error.
    if (!mb) return std::unexpected(badArguments(this->name(), "lack an integer \"minSizeMB\""));
    // Recorded exactly as generated: the name untrimmed, the number unclamped.
    std::string text = "name: " + *name->string() + ", minSizeMB: " + std::to_string(*mb);
    // The values are normalised while the operation is built: for " cache " and 5 the source gets
    // "cache" and 5,000,000, while the log keeps the raw pair. The scope is copied, so the
    // operation does not depend on the tool staying alive.
    return Request{std::move(text), [&source = source(), n = trimmedName(*name->string()), bytes = minimumBytes(*mb),
                                     scope = scope_] { return source.findInScan(n, bytes, scope, 8); }};
}

RecentChangesTool::RecentChangesTool(AgentDataSource& source, ToolCallLog log)
    : AssistantTool(AgentToolNames::recentChanges, "Summarises files changed inside a path in the last 30 days.",
                    pathArguments(AgentToolNames::recentChanges, "Absolute or ~ path"), source, std::move(log))
{
}

std::expected<AssistantTool::Request, GenerationError> RecentChangesTool::request(
    const platform::GeneratedContent& arguments)
{
    auto p = path(arguments);
    if (!p) return std::unexpected(p.error());
    // The 30 matches the "last 30 days" promised in the tool's description, so the two must change
    // together.
    return Request{"path: " + *p, [&source = source(), p = *p] { return source.recentChanges(p, 30); }};
}

// Only the search tool takes the scope; the others get their path from the model with each call.
platform::ModelTools makeAssistantTools(AgentDataSource& source, const ToolCallLog& log, const std::string& scope)
{
    // Copies of a log share its records: the five tools write into one.
    return {std::make_shared<ListChildrenTool>(source, log), std::make_shared<ItemDetailsTool>(source, log),
            std::make_shared<ClassifyPathTool>(source, log), std::make_shared<FindInScanTool>(source, log, scope),
            std::make_shared<RecentChangesTool>(source, log)};
}

}  // namespace brackwyn
