#pragma once

// The on-device language model, as the assistant's adapter uses it. Linux
// has no model framework of its own, so this is our interface with two
// implementations: NoModelPlatform (nothing configured: the model is
// unavailable and the rule-based answers carry the assistant) and
// LocalModelServerPlatform (a model server the person runs on this
// computer). Tests use a scripted fake.
//
// What it offers, and nothing more:
// - availability: available, or unavailable with a reason; three reasons
//   are told apart (not eligible, not enabled, not ready), any other is
//   printed as text;
// - sessions made from a list of tools and an instruction text;
// - prewarm of a session (not awaited);
// - generation options: a temperature and an optional limit of response
//   tokens (no sampling mode);
// - a streamed structured response: snapshots in order, each with the reply
//   so far as a partial value tree (`content`) and the raw text generated so
//   far (`rawContent`), then the end, an error or a cancellation;
// - a plain text response;
// - generation errors of five told-apart kinds, every other kind alike,
//   each with a description of what went wrong (never the prompt or the
//   answer);
// - the tool protocol: a name, a description, an argument schema, and a
//   call with the generated arguments that answers text; the platform calls
//   tools on its own thread while it generates;
// - the schema facility: records of named properties in order with
//   descriptions and count guides, lists, text, integers and choices among
//   case names;
// - generated content: a Json value tree, read by property name.
//
// Threads: everything here may be called from any thread. Results arrive
// through QFutures, snapshots through an Executor the caller names; a
// cancelled future or stream is a cancellation, passed on as it is.

#include "platform/EventLoopThread.h"
#include "platform/Json.h"

#include <QFuture>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brackwyn::platform {

// The tree of what a model generated; records read their properties from it
// by name.
using GeneratedContent = Json::Value;

struct ModelAvailability {
    enum class Reason { deviceNotEligible, appleIntelligenceNotEnabled, modelNotReady, other };

    bool isAvailable = false;
    Reason reason = Reason::deviceNotEligible;
    // The printed form of an `other` reason.
    std::string otherReason;

    static ModelAvailability available() { return {true, Reason::deviceNotEligible, {}}; }
    static ModelAvailability unavailable(Reason reason, std::string other = {})
    {
        return {false, reason, std::move(other)};
    }
    friend bool operator==(const ModelAvailability&, const ModelAvailability&) = default;
};

struct GenerationOptions {
    std::optional<double> temperature;
    std::optional<std::int64_t> maximumResponseTokens;
    friend bool operator==(const GenerationOptions&, const GenerationOptions&) = default;
};

struct GenerationError {
    enum class Kind {
        exceededContextWindowSize,
        guardrailViolation,
        refusal,
        unsupportedLanguageOrLocale,
        decodingFailure,
        // The server's answer grew past what Brackwyn takes from it, and
        // Brackwyn stopped reading: the server did not stop by itself.
        responseTooLarge,
        other
    };
    Kind kind = Kind::other;
    // What went wrong, for logs; names the kind and the cause, never the
    // prompt or the generated text.
    std::string description;
    // The HTTP status a model server answered the request with, when it
    // answered with an error (500, 429 …); 0 otherwise.
    int serverStatus = 0;
    friend bool operator==(const GenerationError&, const GenerationError&) = default;
};

// --- generation schemas -------------------------------------------------------

struct SchemaProperty;

// A count guide of a list: at most `maximum`, or between `minimum` and
// `maximum` elements.
struct CountGuide {
    std::optional<std::int64_t> minimum;
    std::optional<std::int64_t> maximum;
    friend bool operator==(const CountGuide&, const CountGuide&) = default;
};

struct GenerationSchema {
    enum class Type { object, array, string, integer, choice };

    Type type = Type::string;
    // Records and choices: the type's short name ("AdvisorReply", "Verdict").
    std::string name;
    std::optional<std::string> description;
    std::vector<SchemaProperty> properties;  // object: in their order
    std::vector<GenerationSchema> element;   // array: exactly one
    std::vector<std::string> choices;        // choice: the case names in order

    static GenerationSchema object(std::string name, std::vector<SchemaProperty> properties,
                                   std::optional<std::string> description = std::nullopt);
    static GenerationSchema array(GenerationSchema element);
    static GenerationSchema text();
    static GenerationSchema integer();
    static GenerationSchema choice(std::string name, std::vector<std::string> cases);

    // The property of a record by name, or nullptr.
    const SchemaProperty* property(std::string_view name) const;

    // The JSON Schema form servers take for structured output and tool
    // parameters: properties in order, the non-optional ones required, no
    // others allowed; choices as string enumerations; count guides as
    // minItems and maxItems.
    Json::Value jsonSchema() const;

    friend bool operator==(const GenerationSchema&, const GenerationSchema&);
};

struct SchemaProperty {
    std::string name;
    std::optional<std::string> description;
    GenerationSchema type;
    bool isOptional = false;
    std::optional<CountGuide> count = std::nullopt;
    friend bool operator==(const SchemaProperty&, const SchemaProperty&) = default;
};

// --- tools --------------------------------------------------------------------

class ModelTool {
public:
    using Answer = std::expected<std::string, GenerationError>;
    virtual ~ModelTool() = default;
    virtual const std::string& name() const = 0;
    virtual const std::string& description() const = 0;
    virtual const GenerationSchema& arguments() const = 0;
    // Called by the platform on its own thread with the generated
    // arguments. Arguments that do not fit the schema fail with
    // `decodingFailure` before anything runs; a cancelled future cancels
    // the generation.
    virtual QFuture<Answer> call(const GeneratedContent& arguments) = 0;
};

using ModelTools = std::vector<std::shared_ptr<ModelTool>>;

// --- streamed responses -------------------------------------------------------

struct ResponseSnapshot {
    // The same for every snapshot of one response.
    std::string generationID;
    // The reply so far, leniently read from the partial text: every
    // property may be missing, and a text property may still grow.
    GeneratedContent content;
    // Everything generated so far, as it came.
    std::string rawContent;

    // The whole reply read strictly; `decodingFailure` when the text is not
    // one complete JSON value.
    std::expected<GeneratedContent, GenerationError> completeContent() const;
};

// One streamed response as its consumer sees it. Events arrive in order on
// the consumer's executor; after the end, an error or a cancellation nothing
// more arrives. stop() says the consumer reads no further: the producer is
// told (and stops generating) and events still on their way are dropped.
class ResponseStream {
public:
    struct Event {
        enum class Kind { snapshot, finished, failed, cancelled };
        Kind kind = Kind::finished;
        ResponseSnapshot snapshot;  // snapshot
        GenerationError error;      // failed
        // finished: the generation stopped at its limit of response
        // tokens, so what it wrote may end mid-reply.
        bool reachedTokenLimit = false;
    };
    using Handler = std::function<void(const Event&)>;

    ResponseStream(Executor consumer, Handler handler);

    // --- consumer (on its executor) ---
    void stop();
    bool isStopped() const { return stopped_->load(); }

    // --- producer (any thread) ---
    // Each is posted to the consumer; false once the stream has ended or
    // been stopped.
    bool yield(ResponseSnapshot snapshot);
    bool finish(bool reachedTokenLimit = false);
    bool fail(GenerationError error);
    bool cancel();
    // Runs once when the consumer stops the stream before it ended (on the
    // consumer's thread); at once when it is already stopped.
    void onStop(std::function<void()> callback);

private:
    bool deliver(Event event, bool ends);

    Executor consumer_;
    std::shared_ptr<Handler> handler_;
    std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex mutex_;
    bool ended_ = false;
    std::function<void()> onStop_;
};

// --- sessions and the platform ------------------------------------------------

class ModelSession {
public:
    virtual ~ModelSession() = default;
    // Loads the model ahead of the first request; not awaited.
    virtual void prewarm() = 0;
    // Streams a structured reply to `prompt` in the form of `schema` to
    // `consumer`; the returned stream is the consumer's handle.
    virtual std::shared_ptr<ResponseStream> streamResponse(const std::string& prompt, const GenerationSchema& schema,
                                                           bool includeSchemaInPrompt, const GenerationOptions& options,
                                                           Executor consumer, ResponseStream::Handler handler) = 0;
    // The whole plain-text response to `prompt`.
    virtual QFuture<std::expected<std::string, GenerationError>> respond(const std::string& prompt,
                                                                         const GenerationOptions& options) = 0;
};

class ModelPlatform {
public:
    virtual ~ModelPlatform() = default;
    // Whether a model is configured at all.
    virtual bool hasModel() const = 0;
    virtual QFuture<ModelAvailability> availability() = 0;
    // A session with tools (answering) or without (small talk).
    virtual std::shared_ptr<ModelSession> makeSession(ModelTools tools, std::string instructions) = 0;
};

// No local model configured: the model is unavailable because this
// computer has none, and sessions fail every request.
class NoModelPlatform final : public ModelPlatform {
public:
    bool hasModel() const override { return false; }
    QFuture<ModelAvailability> availability() override;
    std::shared_ptr<ModelSession> makeSession(ModelTools tools, std::string instructions) override;
};

}  // namespace brackwyn::platform
