/*
 * Supplies the parts of the model interface that need no model: building schemas and rendering
 * them as JSON Schema, strict reading of a finished reply, the event stream between producer and
 * consumer, and a platform that fails every request. A ResponseStream passes each event through
 * deliver(), which checks and changes the end state under one mutex and posts to the consumer's
 * executor. stop() ends it from the other side and tells the producer through the onStop callback.
 * NoModelSession uses the same stream, so its failure reaches the handler as any other would.
 */
#include "platform/ModelPlatform.h"

#include <QPromise>

namespace brackwyn::platform {

// --- schemas ------------------------------------------------------------------

GenerationSchema GenerationSchema::object(std::string name, std::vector<SchemaProperty> properties,
                                          std::optional<std::string> description)
{
    GenerationSchema s;
    s.type = Type::object;
    s.name = std::move(name);
    s.description = std::move(description);
    s.properties = std::move(properties);
    return s;
}

GenerationSchema GenerationSchema::array(GenerationSchema element)
{
    GenerationSchema s;
    s.type = Type::array;
    // A schema cannot hold itself by value, so the single element sits in a vector.
    s.element.push_back(std::move(element));
    return s;
}

// A default-made schema already has Type::string.
GenerationSchema GenerationSchema::text() { return GenerationSchema{}; }

GenerationSchema GenerationSchema::integer()
{
    GenerationSchema s;
    s.type = Type::integer;
    return s;
}

GenerationSchema GenerationSchema::choice(std::string name, std::vector<std::string> cases)
{
    GenerationSchema s;
    s.type = Type::choice;
    s.name = std::move(name);
    s.choices = std::move(cases);
    return s;
}

const SchemaProperty* GenerationSchema::property(std::string_view name) const
{
    for (const SchemaProperty& p : properties)
        if (p.name == name) return &p;
    return nullptr;
}

bool operator==(const GenerationSchema& a, const GenerationSchema& b)
{
    return a.type == b.type && a.name == b.name && a.description == b.description && a.properties == b.properties &&
           a.element == b.element && a.choices == b.choices;
}

Json::Value GenerationSchema::jsonSchema() const
{
    Json::Object out;
    switch (type) {
    case Type::object: {
        out.add("type", "object");
        if (description) out.add("description", *description);
        Json::Object props;
        Json::Array required;
        for (const SchemaProperty& p : properties) {
            Json::Value schema = p.type.jsonSchema();
            // Every branch of jsonSchema() yields an object, so the nested result can be
            // dereferenced here. It is copied so that what belongs to the property, its
            // description and count limits, is added beside the type's own keys.
            Json::Object prop = *schema.object();
            if (p.description) prop.add("description", *p.description);
            // Each bound is written by itself: a guide with only a maximum of 3 gives maxItems 3
            // and no minItems.
            if (p.count && p.count->minimum) prop.add("minItems", *p.count->minimum);
            if (p.count && p.count->maximum) prop.add("maxItems", *p.count->maximum);
            props.add(p.name, std::move(prop));
            if (!p.isOptional) required.push_back(p.name);
        }
        out.add("properties", std::move(props));
        out.add("required", std::move(required));
        out.add("additionalProperties", false);
        break;
    }
    case Type::array:
        out.add("type", "array");
        if (!element.empty()) out.add("items", element.front().jsonSchema());
        break;
    case Type::string: out.add("type", "string"); break;
    case Type::integer: out.add("type", "integer"); break;
    case Type::choice:
        out.add("type", "string");
        out.add("enum", Json::arrayOf(choices));
        break;
    }
    return out;
}

// --- snapshots and streams ------------------------------------------------------

std::expected<GeneratedContent, GenerationError> ResponseSnapshot::completeContent() const
{
    // Text cut off mid-reply, such as {"a": 1 without its closing brace, fails here, although the
    // snapshot's lenient content may still hold a value.
    auto value = Json::read(rawContent);
    if (!value) {
        return std::unexpected(GenerationError{GenerationError::Kind::decodingFailure,
                                               "The generated reply is not complete JSON: " + value.error().message});
    }
    return std::move(*value);
}

ResponseStream::ResponseStream(Executor consumer, Handler handler)
    : consumer_(std::move(consumer)), handler_(std::make_shared<Handler>(std::move(handler)))
{
}

bool ResponseStream::deliver(Event event, bool ends)
{
    std::lock_guard lock(mutex_);
    if (ended_ || stopped_->load()) return false;
    // Set under the same lock as the check, so when finish(), fail() and cancel() race, one gets
    // through and the others return false.
    if (ends) ended_ = true;
    // Posted under the lock, so events keep the order they were made in
    // even when producers race.
    return consumer_.post([stopped = stopped_, handler = handler_, event = std::move(event)] {
        // stopped_ is looked at again when the event runs, because stop() may have come after it
        // was queued. The closure shares the flag and the handler instead of holding the stream,
        // so it stays valid if the stream is destroyed first.
        if (!stopped->load()) (*handler)(event);
    });
}

bool ResponseStream::yield(ResponseSnapshot snapshot)
{
    Event e;
    e.kind = Event::Kind::snapshot;
    e.snapshot = std::move(snapshot);
    return deliver(std::move(e), false);
}

bool ResponseStream::finish(bool reachedTokenLimit)
{
    return deliver(Event{Event::Kind::finished, {}, {}, reachedTokenLimit}, true);
}

bool ResponseStream::fail(GenerationError error)
{
    return deliver(Event{Event::Kind::failed, {}, std::move(error)}, true);
}

bool ResponseStream::cancel() { return deliver(Event{Event::Kind::cancelled, {}, {}}, true); }

void ResponseStream::stop()
{
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        // The exchange makes a second stop() do nothing, so the callback cannot run twice.
        if (stopped_->exchange(true)) return;
        // After a normal end the producer has nothing left to halt, so the callback is dropped
        // unrun. Otherwise it is moved out and called after the lock is released: it may call back
        // into the stream, for instance cancel(), which would deadlock on the mutex.
        if (!ended_) callback = std::move(onStop_);
        ended_ = true;
        onStop_ = nullptr;
    }
    if (callback) callback();
}

void ResponseStream::onStop(std::function<void()> callback)
{
    {
        std::lock_guard lock(mutex_);
        // Checked under the lock that stop() takes, so a stop at the same moment either finds the
        // stored callback or is seen here. A second registration replaces the first.
        if (!stopped_->load()) {
            onStop_ = std::move(callback);
            return;
        }
    }
    // The stream was already stopped, so the callback runs on the registering thread, again
    // without the lock.
    if (callback) callback();
}

// --- no model -------------------------------------------------------------------

namespace {

GenerationError noModel() { return {GenerationError::Kind::other, "No on-device model is configured"}; }

class NoModelSession final : public ModelSession {
public:
    void prewarm() override {}
    std::shared_ptr<ResponseStream> streamResponse(const std::string&, const GenerationSchema&, bool,
                                                   const GenerationOptions&, Executor consumer,
                                                   ResponseStream::Handler handler) override
    {
        auto stream = std::make_shared<ResponseStream>(std::move(consumer), std::move(handler));
        // The failure is posted before the caller receives the stream, so a handler must not count
        // on already having the returned pointer.
        stream->fail(noModel());
        return stream;
    }
    QFuture<std::expected<std::string, GenerationError>> respond(const std::string&, const GenerationOptions&) override
    {
        return QtFuture::makeReadyFuture(std::expected<std::string, GenerationError>(std::unexpected(noModel())));
    }
};

}  // namespace

QFuture<ModelAvailability> NoModelPlatform::availability()
{
    return QtFuture::makeReadyFuture(ModelAvailability::unavailable(ModelAvailability::Reason::deviceNotEligible));
}

std::shared_ptr<ModelSession> NoModelPlatform::makeSession(ModelTools, std::string)
{
    // The tools and instructions are dropped, since no request gets far enough to use them.
    return std::make_shared<NoModelSession>();
}

}  // namespace brackwyn::platform
