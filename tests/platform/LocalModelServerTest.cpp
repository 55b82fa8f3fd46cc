#include "platform/LocalModelServer.h"

#include "support/Await.h"
#include "support/CapturedLog.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace brackwyn::platform;
using namespace std::chrono_literals;

namespace {

// A model server on 127.0.0.1, in this process, that answers with the
// protocol shapes the tests queue per path and records every request.
class FakeServer {
public:
    struct Reply {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        bool dropMidway = false;  // close the connection after the body, without ending the stream
        QByteArray location = {};  // for a redirect
        bool silent = false;       // never answer; keep the connection open
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray headers;
        Json::Value json;
    };

    FakeServer()
    {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    serve(socket, *buffer);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    if (socket->property("silent").toBool()) ++closedByClient;
                    socket->deleteLater();
                });
            }
        });
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }
    void queue(const QByteArray& path, Reply reply) { replies_[path].push_back(std::move(reply)); }

    std::vector<Request> requests;
    int connections = 0;
    // Connections of silent replies that the client closed.
    int closedByClient = 0;

private:
    void serve(QTcpSocket* socket, QByteArray& buffer)
    {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QByteArray head = buffer.left(end);
        qsizetype length = 0;
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        if (buffer.size() < end + 4 + length) return;
        const QByteArray body = buffer.mid(end + 4, length);
        buffer.clear();
        const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
        Request request{first.value(0), first.value(1), head, Json::Value()};
        if (auto json = Json::read(std::string_view(body.constData(), static_cast<std::size_t>(body.size()))))
            request.json = *json;
        requests.push_back(request);

        Reply reply{404, "application/json", R"({"error":{"message":"no such path"}})", false, {}};
        auto& queued = replies_[request.path];
        if (!queued.empty()) {
            reply = queued.front();
            queued.pop_front();
        }
        if (reply.silent) {
            socket->setProperty("silent", true);
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\nContent-Type: " +
                         reply.contentType + "\r\nConnection: close\r\n";
        if (!reply.location.isEmpty()) out += "Location: " + reply.location + "\r\n";
        if (!reply.dropMidway) out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        out += "\r\n" + reply.body;
        socket->write(out);
        socket->flush();
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<QByteArray, std::deque<Reply>> replies_;
};

QByteArray sse(const std::string& json) { return "data: " + QByteArray::fromStdString(json) + "\n\n"; }

std::string writeJson(const Json::Value& v) { return Json::write(v).value(); }

// One streamed chunk of content.
QByteArray contentChunk(const std::string& piece, const char* finish = nullptr)
{
    Json::Object choice;
    choice.add("index", 0).add("delta", Json::Object().add("content", piece));
    choice.add("finish_reason", finish ? Json::Value(finish) : Json::Value());
    return sse(writeJson(Json::Object().add("id", "gen-1").add("choices", Json::Array{choice})));
}

QByteArray modelsList(std::vector<std::string> ids)
{
    Json::Array data;
    for (auto& id : ids) data.push_back(Json::Object().add("id", id).add("object", "model"));
    return QByteArray::fromStdString(writeJson(Json::Object().add("object", "list").add("data", std::move(data))));
}

using brackwyn::testing::await;

// What a consumer of one stream saw.
struct Seen {
    std::mutex mutex;
    std::vector<ResponseSnapshot> snapshots;
    std::optional<ResponseStream::Event::Kind> end;
    GenerationError error;
    bool reachedTokenLimit = false;
};

// Streams `prompt` on `session` into `seen`, on a consumer thread of its own,
// and waits for the end.
void stream(ModelSession& session, Executor consumer, const std::shared_ptr<Seen>& seen,
            const GenerationSchema& schema = GenerationSchema::object(
                "Reply", {SchemaProperty{"answer", std::string("The answer"), GenerationSchema::text()}}))
{
    GenerationOptions options;
    options.temperature = 0.3;
    options.maximumResponseTokens = 650;
    auto handle = session.streamResponse("What is in ~/Caches?", schema, true, options, consumer,
                                         [seen](const ResponseStream::Event& e) {
                                             std::lock_guard lock(seen->mutex);
                                             if (e.kind == ResponseStream::Event::Kind::snapshot) {
                                                 seen->snapshots.push_back(e.snapshot);
                                             } else {
                                                 seen->end = e.kind;
                                                 seen->error = e.error;
                                                 seen->reachedTokenLimit = e.reachedTokenLimit;
                                             }
                                         });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(seen->mutex);
            return seen->end.has_value();
        },
        20'000));
}

// A tool that answers at once and notes the thread it was called on.
class NoteTool final : public ModelTool {
public:
    const std::string& name() const override { return name_; }
    const std::string& description() const override { return description_; }
    const GenerationSchema& arguments() const override { return schema_; }
    QFuture<Answer> call(const GeneratedContent& arguments) override
    {
        std::lock_guard lock(mutex);
        threads.push_back(QThread::currentThread());
        received.push_back(arguments);
        return QtFuture::makeReadyFuture(Answer("Largest in ~/Caches: pip 2 GB"));
    }

    std::mutex mutex;
    std::vector<QThread*> threads;
    std::vector<GeneratedContent> received;

private:
    std::string name_ = "listChildren";
    std::string description_ = "Lists the largest items inside a folder from the current scan.";
    GenerationSchema schema_ = GenerationSchema::object(
        "listChildrenArguments", {SchemaProperty{"path", std::string("Absolute or ~ path of a folder"),
                                                 GenerationSchema::text()}});
};

LocalModelServerPlatform::Settings settingsFor(const std::string& url, const std::string& model = "qwen")
{
    LocalModelServerPlatform::Settings s;
    s.url = url;
    s.model = model;
    return s;
}

}  // namespace

TEST(LocalModelServer, OnlyLoopbackAddressesAreAccepted)
{
    struct Row {
        std::string url;
        std::string accepted;  // the base address, or empty when refused
    };
    const std::vector<Row> rows = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {" http://127.0.0.1:8080/v1/ ", "http://127.0.0.1:8080"},
        {"http://127.45.6.7:11434", "http://127.45.6.7:11434"},
        {"http://[::1]:8080/v1", "http://[::1]:8080"},
        {"http://localhost:11434", "http://localhost:11434"},
        {"http://LOCALHOST:11434/base/", "http://localhost:11434/base"},
        {"http://10.0.0.1:8080", ""},
        {"http://192.168.1.20:8080", ""},
        {"http://[::ffff:10.0.0.1]:8080", ""},
        {"http://example.org:8080", ""},
        {"http://localhost.example.org:8080", ""},
        {"http://0.0.0.0:8080", ""},
        {"http://user:key@127.0.0.1:8080", ""},
        {"ftp://127.0.0.1/", ""},
        {"127.0.0.1:8080", ""},
        {"not a url", ""},
    };
    for (const Row& row : rows) {
        const auto checked = LocalModelServerPlatform::checkAddress(row.url);
        if (row.accepted.empty()) {
            EXPECT_FALSE(checked.has_value()) << row.url;
        } else {
            ASSERT_TRUE(checked.has_value()) << row.url << ": " << checked.error();
            EXPECT_EQ(checked->toString().toStdString(), row.accepted) << row.url;
        }
    }
}

TEST(LocalModelServer, ANonLoopbackAddressIsRefusedBeforeAnyConnection)
{
    FakeServer server;
    brackwyn::testing::CapturedLog log;
    // The fake server listens on this port: a refused host must never reach
    // it, whatever it resolves to.
    const std::string port = server.url().substr(server.url().rfind(':'));
    for (const std::string& url : {"http://192.0.2.7" + port, "http://example.org" + port,
                                  "http://user:secret@127.0.0.1" + port}) {
        LocalModelServerPlatform platform(settingsFor(url));
        const ModelAvailability a = await(platform.availability());
        EXPECT_EQ(a.reason, ModelAvailability::Reason::other) << url;
        EXPECT_FALSE(a.otherReason.empty());

        EventLoopThread consumer("consumer");
        auto seen = std::make_shared<Seen>();
        stream(*platform.makeSession({}, "rules"), consumer.executor(), seen);
        EXPECT_EQ(seen->end, ResponseStream::Event::Kind::failed);
        EXPECT_TRUE(seen->snapshots.empty());
    }
    EXPECT_EQ(server.connections, 0);
    EXPECT_EQ(log.count("Refused the local model address: the model server that BRACKWYN_LOCAL_MODEL_URL names must "
                        "run on this computer"),
              2)
        << "logged once per platform";
    for (const QString& line : log.all()) EXPECT_FALSE(line.contains("secret")) << "no password in the log";
}

TEST(LocalModelServer, AvailabilityComesFromTheListOfModels)
{
    FakeServer server;
    struct Row {
        std::string model;
        FakeServer::Reply reply;
        ModelAvailability expected;
    };
    using R = ModelAvailability::Reason;
    const std::vector<Row> rows = {
        {"qwen", {200, "application/json", modelsList({"llama", "qwen"})}, ModelAvailability::available()},
        // A model the server doesn't have is not getting ready: it isn't
        // there, and the setting that names it is said.
        {"mistral", {200, "application/json", modelsList({"llama", "qwen"})},
         ModelAvailability::unavailable(
             R::other, "the model server doesn't offer the model \u201Cmistral\u201D that BRACKWYN_LOCAL_MODEL names")},
        {"", {200, "application/json", modelsList({"llama"})}, ModelAvailability::available()},
        {"", {200, "application/json", modelsList({})},
         ModelAvailability::unavailable(R::other, "the model server offers no model")},
        // Only a server that says it is loading is getting ready.
        {"qwen", {503, "application/json", R"({"error":{"code":503,"message":"Loading model"}})"},
         ModelAvailability::unavailable(R::modelNotReady)},
        {"qwen", {500, "text/plain", "boom"},
         ModelAvailability::unavailable(R::other, "the model server answered with HTTP status 500")},
        {"qwen", {200, "text/html", "<html>"},
         ModelAvailability::unavailable(R::other, "the model server's list of models could not be read")},
    };
    for (const Row& row : rows) {
        server.queue("/v1/models", row.reply);
        LocalModelServerPlatform platform(settingsFor(server.url() + "/v1", row.model));
        EXPECT_EQ(await(platform.availability()), row.expected) << row.model << " " << row.reply.status;
    }
    ASSERT_EQ(server.requests.size(), rows.size());
    EXPECT_EQ(server.requests.front().method, "GET");
    EXPECT_FALSE(server.requests.front().headers.toLower().contains("authorization")) << "no key is ever sent";

    // Nobody listens: the model is not running.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const std::string gone = "http://127.0.0.1:" + std::to_string(closed.serverPort());
    closed.close();
    LocalModelServerPlatform platform(settingsFor(gone));
    EXPECT_EQ(await(platform.availability()), ModelAvailability::unavailable(R::appleIntelligenceNotEnabled));

    // Without a configured name, requests go to the server's first model.
    server.queue("/v1/models", {200, "application/json", modelsList({"llama", "qwen"})});
    server.queue("/v1/chat/completions", {200, "text/event-stream", contentChunk("{}", "stop")});
    LocalModelServerPlatform first(settingsFor(server.url(), ""));
    EXPECT_TRUE(await(first.availability()).isAvailable);
    EventLoopThread consumer("consumer");
    auto seen = std::make_shared<Seen>();
    stream(*first.makeSession({}, "rules"), consumer.executor(), seen);
    EXPECT_EQ(*server.requests.back().json.find("model")->string(), "llama");
}

TEST(LocalModelServer, AReplyTheServerCutAtItsTokenLimitEndsSayingSo)
{
    const struct {
        const char* finish;
        bool atLimit;
    } cases[] = {{"stop", false}, {"length", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finish);
        FakeServer server;
        server.queue("/v1/chat/completions",
                     {200, "text/event-stream",
                      contentChunk(R"({"answer":"The pip cache holds)") + contentChunk(" 2 GB", c.finish) +
                          "data: [DONE]\n\n"});
        LocalModelServerPlatform platform(settingsFor(server.url()));
        EventLoopThread consumer("consumer");
        auto seen = std::make_shared<Seen>();
        stream(*platform.makeSession({}, "rules"), consumer.executor(), seen);
        EXPECT_EQ(seen->end, ResponseStream::Event::Kind::finished);
        EXPECT_EQ(seen->reachedTokenLimit, c.atLimit);
    }
}

TEST(LocalModelServer, AStreamedReplyInTwentyChunksArrivesAsTwentySnapshots)
{
    FakeServer server;
    const std::string reply = R"({"answer":"The pip cache holds 2 GB of downloaded packages; pip fetches them again."})";
    QByteArray body;
    for (std::size_t i = 0; i < 20; ++i)
        body += contentChunk(reply.substr(reply.size() * i / 20, reply.size() * (i + 1) / 20 - reply.size() * i / 20),
                             i == 19 ? "stop" : nullptr);
    body += "data: [DONE]\n\n";
    server.queue("/v1/chat/completions", {200, "text/event-stream", body});

    LocalModelServerPlatform platform(settingsFor(server.url()));
    EventLoopThread consumer("consumer");
    auto seen = std::make_shared<Seen>();
    stream(*platform.makeSession({}, "You are Divo Zoruziv."), consumer.executor(), seen);

    EXPECT_EQ(seen->end, ResponseStream::Event::Kind::finished);
    ASSERT_EQ(seen->snapshots.size(), 20u);
    EXPECT_EQ(seen->snapshots[9].rawContent, reply.substr(0, reply.size() * 10 / 20));
    ASSERT_TRUE(seen->snapshots[9].content.find("answer"));  // a growing text is already there
    EXPECT_TRUE(reply.starts_with(R"({"answer":")" + *seen->snapshots[9].content.find("answer")->string()));
    EXPECT_EQ(seen->snapshots.back().rawContent, reply);
    EXPECT_EQ(seen->snapshots.back().generationID, "gen-1");
    ASSERT_TRUE(seen->snapshots.back().completeContent().has_value());

    // The request: the instructions as the system message, the prompt with
    // the schema, the schema as the response format, the options.
    ASSERT_EQ(server.requests.size(), 1u);
    const Json::Value& sent = server.requests[0].json;
    EXPECT_EQ(server.requests[0].method, "POST");
    EXPECT_EQ(*sent.find("model")->string(), "qwen");
    EXPECT_EQ(sent.find("stream")->toBool(), true);
    EXPECT_EQ(sent.find("temperature")->toDouble(), 0.3);
    EXPECT_EQ(sent.find("max_tokens")->toInt64(), 650);
    EXPECT_EQ(sent.find("tools"), nullptr) << "a session without tools sends none";
    const Json::Array& messages = *sent.find("messages")->array();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(*messages[0].find("role")->string(), "system");
    EXPECT_EQ(*messages[0].find("content")->string(), "You are Divo Zoruziv.");
    EXPECT_TRUE(messages[1].find("content")->string()->starts_with("What is in ~/Caches?\n\n"));
    EXPECT_TRUE(messages[1].find("content")->string()->contains(R"("description":"The answer")"));
    const Json::Value* format = sent.find("response_format");
    ASSERT_TRUE(format);
    EXPECT_EQ(*format->find("type")->string(), "json_schema");
    EXPECT_EQ(*format->find("json_schema")->find("schema")->find("type")->string(), "object");
    EXPECT_FALSE(server.requests[0].headers.toLower().contains("authorization"));
}

TEST(LocalModelServer, AToolCallIsAnsweredOnThePlatformThreadThenTheModelReplies)
{
    FakeServer server;
    // Round 1: the model asks for listChildren, its arguments in two pieces.
    const auto toolDelta = [](const char* id, const char* name, const char* arguments) {
        Json::Object function;
        if (name) function.add("name", name);
        function.add("arguments", arguments);
        Json::Object call;
        call.add("index", 0);
        if (id) call.add("id", id).add("type", "function");
        call.add("function", std::move(function));
        Json::Object choice;
        choice.add("index", 0).add("delta", Json::Object().add("tool_calls", Json::Array{call}));
        return sse(writeJson(Json::Object().add("id", "gen-2").add("choices", Json::Array{choice})));
    };
    QByteArray first = toolDelta("call_7", "listChildren", R"({"path":)") + toolDelta(nullptr, nullptr, R"("~/Caches"})");
    first += sse(R"({"id":"gen-2","choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})");
    first += "data: [DONE]\n\n";
    server.queue("/v1/chat/completions", {200, "text/event-stream", first});
    // Round 2: the reply.
    server.queue("/v1/chat/completions",
                 {200, "text/event-stream",
                  contentChunk(R"({"answer":"pip holds)") + contentChunk(R"( 2 GB."})", "stop") + "data: [DONE]\n\n"});

    auto tool = std::make_shared<NoteTool>();
    LocalModelServerPlatform platform(settingsFor(server.url()));
    EventLoopThread consumer("consumer");
    auto seen = std::make_shared<Seen>();
    stream(*platform.makeSession({tool}, "rules"), consumer.executor(), seen);

    EXPECT_EQ(seen->end, ResponseStream::Event::Kind::finished);
    ASSERT_EQ(seen->snapshots.size(), 2u);
    EXPECT_EQ(seen->snapshots.back().rawContent, R"({"answer":"pip holds 2 GB."})");
    {
        std::lock_guard lock(tool->mutex);
        ASSERT_EQ(tool->threads.size(), 1u);
        EXPECT_NE(tool->threads[0], QThread::currentThread());
        EXPECT_EQ(*tool->received[0].find("path")->string(), "~/Caches");
    }

    ASSERT_EQ(server.requests.size(), 2u);
    const Json::Value& firstSent = server.requests[0].json;
    const Json::Array& tools = *firstSent.find("tools")->array();
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(*tools[0].find("function")->find("name")->string(), "listChildren");
    EXPECT_EQ(*tools[0].find("function")->find("parameters")->find("properties")->find("path")->find("description")->string(),
              "Absolute or ~ path of a folder");
    const Json::Array& messages = *server.requests[1].json.find("messages")->array();
    ASSERT_EQ(messages.size(), 4u);  // system, user, the call, its answer
    EXPECT_EQ(*messages[2].find("role")->string(), "assistant");
    const Json::Value& call = messages[2].find("tool_calls")->array()->front();
    EXPECT_EQ(*call.find("id")->string(), "call_7");
    EXPECT_EQ(*call.find("function")->find("arguments")->string(), R"({"path":"~/Caches"})");
    EXPECT_EQ(*messages[3].find("role")->string(), "tool");
    EXPECT_EQ(*messages[3].find("tool_call_id")->string(), "call_7");
    EXPECT_EQ(*messages[3].find("content")->string(), "Largest in ~/Caches: pip 2 GB");
}

TEST(LocalModelServer, ErrorsAreToldApartByKind)
{
    using K = GenerationError::Kind;
    struct Row {
        FakeServer::Reply reply;
        K kind;
        std::string description;  // what it must contain
        int serverStatus = 0;     // the HTTP status of an error answer, carried for the person
    };
    const std::vector<Row> rows = {
        {{400, "application/json",
          R"({"error":{"code":400,"message":"the request exceeds the available context size, try increasing it","type":"exceed_context_size_error"}})"},
         K::exceededContextWindowSize, "exceeds the available context size"},
        {{400, "application/json",
          R"({"error":{"message":"This model's maximum context length is 4096 tokens.","code":"context_length_exceeded"}})"},
         K::exceededContextWindowSize, "maximum context length"},
        {{400, "application/json", R"({"error":"invalid temperature"})"}, K::other, "HTTP 400: invalid temperature",
         400},
        {{500, "text/plain", "out of memory"}, K::other, "HTTP 500: out of memory", 500},
        {{429, "application/json", R"({"error":{"code":429,"message":"no free slot","type":"unavailable_error"}})"},
         K::other, "HTTP 429: no free slot", 429},
        {{200, "text/event-stream", contentChunk(R"({"answer":"no)", "content_filter") + "data: [DONE]\n\n"},
         K::guardrailViolation, "content filter"},
        {{200, "text/event-stream",
          sse(R"({"choices":[{"index":0,"delta":{"refusal":"I won't."},"finish_reason":"stop"}]})") + "data: [DONE]\n\n"},
         K::refusal, "refused"},
        {{200, "text/event-stream", sse(R"({"error":{"message":"slot unavailable","code":500}})")}, K::other,
         "slot unavailable", 500},
        {{200, "text/event-stream", contentChunk(R"({"answer":"half)") + contentChunk(R"( way)"), true},
         K::other, "closed the connection before the answer was complete"},
        // Cut inside an event's line: the answer stopped early; nothing
        // unreadable was sent.
        {{200, "text/event-stream",
          contentChunk(R"({"answer":"half)") + R"(data: {"id":"gen-1","choices":[{"index":0,"delta":{"content":" wa)",
          true},
         K::other, "in the middle of an event, before the answer was complete"},
        // A whole last line without its newline still reads.
        {{200, "text/event-stream", contentChunk(R"({"answer":"half)") + R"(data: {"error":{"message":"late"}})", true},
         K::other, "late", 400},
        {{307, "application/json", "", false, "http://127.0.0.1:9/elsewhere"}, K::other, "HTTP 307"},
    };
    for (const Row& row : rows) {
        FakeServer server;
        server.queue("/v1/chat/completions", row.reply);
        LocalModelServerPlatform platform(settingsFor(server.url()));
        EventLoopThread consumer("consumer");
        auto seen = std::make_shared<Seen>();
        stream(*platform.makeSession({}, "rules"), consumer.executor(), seen);
        EXPECT_EQ(seen->end, ResponseStream::Event::Kind::failed) << row.description;
        EXPECT_EQ(seen->error.kind, row.kind) << row.description;
        EXPECT_TRUE(seen->error.description.find(row.description) != std::string::npos) << seen->error.description;
        EXPECT_EQ(seen->error.serverStatus, row.serverStatus) << row.description;
        EXPECT_EQ(server.requests.size(), 1u) << "no redirect is followed, nothing is retried";
    }
}

TEST(LocalModelServer, AConnectionDroppedMidStreamFailsAfterTheSnapshotsItBrought)
{
    FakeServer server;
    server.queue("/v1/chat/completions",
                 {200, "text/event-stream", contentChunk(R"({"answer":"The cache)") + contentChunk(R"( holds)"), true});
    LocalModelServerPlatform platform(settingsFor(server.url()));
    EventLoopThread consumer("consumer");
    auto seen = std::make_shared<Seen>();
    stream(*platform.makeSession({}, "rules"), consumer.executor(), seen);
    ASSERT_EQ(seen->snapshots.size(), 2u);
    EXPECT_EQ(*seen->snapshots[1].content.find("answer")->string(), "The cache holds");
    EXPECT_EQ(seen->end, ResponseStream::Event::Kind::failed);
    EXPECT_EQ(seen->error.kind, GenerationError::Kind::other);
}

TEST(LocalModelServer, APlainResponseAPrewarmAndTheResponseCap)
{
    FakeServer server;
    server.queue("/v1/chat/completions",
                 {200, "application/json",
                  R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":"  Hello there!\n"},"finish_reason":"stop"}]})"});
    server.queue("/v1/chat/completions", {200, "application/json", R"({"choices":[]})"});
    server.queue("/v1/chat/completions", {200, "application/json", QByteArray(5000, ' ') + "{}"});

    auto settings = settingsFor(server.url());
    settings.responseCap = 4096;
    LocalModelServerPlatform platform(settings);
    const auto session = platform.makeSession({}, "Reply warmly.");
    GenerationOptions options;
    options.temperature = 0.8;
    const auto answer = await(session->respond("Thanks!", options));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "  Hello there!\n") << "the platform hands the text over as generated";
    const Json::Value& sent = server.requests.at(0).json;
    EXPECT_EQ(sent.find("stream")->toBool(), false);
    EXPECT_EQ(sent.find("max_tokens"), nullptr) << "no limit unless asked";
    EXPECT_EQ(sent.find("response_format"), nullptr);

    session->prewarm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 2; }, 20'000));
    EXPECT_EQ(server.requests[1].json.find("max_tokens")->toInt64(), 1);
    EXPECT_EQ(server.requests[1].json.find("messages")->array()->size(), 1u);

    const auto tooLarge = await(session->respond("Again", options));
    ASSERT_FALSE(tooLarge.has_value());
    EXPECT_TRUE(tooLarge.error().description.contains("larger than 4 KiB")) << tooLarge.error().description;
    // Told apart: the server did not stop, Brackwyn stopped reading.
    EXPECT_EQ(tooLarge.error().kind, GenerationError::Kind::responseTooLarge);
}

TEST(LocalModelServer, ACancelledPlainResponseClosesItsConnectionAtOnce)
{
    // The server never answers, and the time limit is far beyond the test:
    // only the cancellation can end the request.
    FakeServer server;
    server.queue("/v1/chat/completions", {200, "application/json", {}, false, {}, true});
    auto settings = settingsFor(server.url());
    settings.readTimeout = 600s;
    LocalModelServerPlatform platform(settings);
    auto answer = platform.makeSession({}, "Reply warmly.")->respond("Hello there!", {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 1; }, 20'000));
    EXPECT_FALSE(answer.isFinished());
    answer.cancel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.closedByClient == 1; }, 20'000)) << "the connection was closed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.isFinished(); }, 20'000));
    EXPECT_TRUE(answer.isCanceled());
}
