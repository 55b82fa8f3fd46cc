/*
 * Talks to a model server on this computer over HTTP, in the chat-completions format, and serves
 * it as the platform's sessions. The address is checked at construction, and requests run on one
 * thread whose tasks share a Link. A session builds the messages and posts an Exchange to that
 * thread; the Exchange sends the request through startCall, gathers the answer, runs the tools it
 * asks for and sends again until there is a reply. Results leave through the Exchange's Sink, into
 * a stream or a future. Exchange and Link state has no lock, so it must be touched on that thread.
 */
#include "platform/LocalModelServer.h"

#include "platform/NetworkErrors.h"
#include "platform/PartialJson.h"
#include "platform/Utf8.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <cctype>

namespace brackwyn::platform {

namespace {

// The assistant's category; the platform layer names it itself, since it
// sits below the configuration that makes the others.
Q_LOGGING_CATEGORY(agentLog, "com.Brackwyn.agent")

using Reason = ModelAvailability::Reason;
using ErrorKind = GenerationError::Kind;
using Settings = LocalModelServerPlatform::Settings;

// Longest server message carried into an error's description.
constexpr std::size_t messageLimit = 300;

// Lowers case byte by byte, for searching a server's words. The lambda takes an unsigned char
// because std::tolower is undefined for the negative values a plain char can hold, as the bytes of
// non-ASCII UTF-8 do.
std::string lowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// What every request shares. `settings` and `checked` are fixed at
// construction; the rest belongs to the platform's thread. Tasks on that
// thread hold this, never the thread's owner, so the thread is never let go
// of on itself.
struct Link {
    Settings settings;
    // The verdict of checkAddress. A refusal stays here for good, and baseAddress hands it to each
    // request instead of an address.
    std::expected<QUrl, std::string> checked;
    Executor executor;
    QNetworkAccessManager* manager = nullptr;  // a child of the thread's context
    // Unset until baseAddress has settled the address once. It can then hold a refusal too, so a
    // localhost that failed its check is not looked up again.
    std::optional<std::expected<QUrl, std::string>> base;
    // The first model the server listed, written by availability() when the settings name none. It
    // stays empty until such an answer has come.
    std::string listedModel;

    // Made on first use rather than with the Link, since a QObject belongs to the thread that
    // creates it: call this on the platform's thread.
    QNetworkAccessManager* nam()
    {
        if (!manager) {
            manager = new QNetworkAccessManager(executor.context());
            // Without a proxy, requests go straight to the loopback address instead of through a
            // proxy set for the system or the application.
            manager->setProxy(QNetworkProxy::NoProxy);
            // A redirect is not followed, so a server cannot send a prompt on to another host. The
            // 3xx status comes back as the outcome and is reported as an error, as any status but
            // 200 is.
            manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        }
        return manager;
    }

    // The address requests go to: the checked one, with "localhost"
    // replaced by the loopback address it resolves to (once).
    std::expected<QUrl, std::string> baseAddress()
    {
        if (!checked) return std::unexpected(checked.error());
        if (base) return *base;
        QUrl url = *checked;
        if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
            // This lookup blocks the platform's thread until it answers, one reason to keep the
            // result in `base`.
            const QList<QHostAddress> found = QHostInfo::fromName(url.host()).addresses();
            // Every address found must be loopback, not just the one picked below. An empty list
            // is refused explicitly, because all_of is true for an empty range.
            const bool allLoopback = !found.isEmpty() && std::all_of(found.begin(), found.end(), [](const QHostAddress& a) {
                                         return a.isLoopback();
                                     });
            if (!allLoopback) {
                qCWarning(agentLog, "Refused the local model server: localhost does not resolve to this computer");
                base = std::unexpected(
                    std::string("localhost in BRACKWYN_LOCAL_MODEL_URL does not name this computer"));
                return *base;
            }
            const auto v4 = std::find_if(found.begin(), found.end(), [](const QHostAddress& a) {
                return a.protocol() == QAbstractSocket::IPv4Protocol;
            });
            url.setHost((v4 != found.end() ? *v4 : found.front()).toString());
        }
        base = url;
        return url;
    }

    // The configured model wins over the listed one. The result is empty when neither is known,
    // and sendRound then leaves "model" out of the request.
    std::string modelName() const { return settings.model.empty() ? listedModel : settings.model; }
};

QUrl endpoint(const QUrl& base, const char* path)
{
    QUrl url = base;
    url.setPath(base.path() + QLatin1String(path));
    return url;
}

// --- one HTTP exchange --------------------------------------------------------------

struct HttpOutcome {
    // `none` means that an HTTP answer came, whatever its status: a 404 is `none` with status 404,
    // and callers must look at `status` as well.
    enum class Failure { none, unreachable, tooLarge, silent, network, stopped };
    Failure failure = Failure::none;
    int status = 0;
    QByteArray body;  // all of it, except the body of a streamed 200 answer
    std::string networkError;
};

// Starts a request on the platform's thread. A 200 answer's body goes to
// `onData` as it arrives when that is set; `onDone` gets the outcome once.
// The returned function stops the request (its outcome is then `stopped`).
std::function<void()> startCall(Link& link, const QUrl& url, const std::optional<QByteArray>& body,
                                std::function<void(const QByteArray&)> onData,
                                std::function<void(HttpOutcome)> onDone)
{
    QNetworkRequest request(url);
    // Qt aborts the request when no bytes move for this many milliseconds. It limits silence, not
    // the whole duration, so a long answer that keeps arriving is not cut off.
    request.setTransferTimeout(static_cast<int>(link.settings.readTimeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setRawHeader("Accept", onData ? "text/event-stream" : "application/json");
    QNetworkReply* reply = body ? link.nam()->post(request, *body) : link.nam()->get(request);

    // Shared by the handlers below and by the returned stop function, which can outlive the reply.
    // The flags record why a reply was aborted, since Qt reports the same cancelled error for each
    // of these cases.
    struct State {
        bool connected = false;
        bool timedOut = false;
        bool tooLarge = false;
        bool stopped = false;
        std::int64_t received = 0;
        QByteArray body;
    };
    auto state = std::make_shared<State>();
    const std::int64_t cap = link.settings.responseCap;

    // A limit of its own for reaching the server, apart from the transfer timeout. As a child of
    // the reply, the timer goes away with it.
    auto* connectTimer = new QTimer(reply);
    connectTimer->setSingleShot(true);
    QObject::connect(connectTimer, &QTimer::timeout, reply, [reply, state] {
        if (state->connected) return;
        // Set before abort(), because the finished handler reads the flag to tell this case from
        // the other aborts. The same order holds for `tooLarge` and `stopped`.
        state->timedOut = true;
        reply->abort();
    });
    connectTimer->start(link.settings.connectTimeout);
    const auto markConnected = [state, connectTimer] {
        state->connected = true;
        connectTimer->stop();
    };
    // Whichever sign of a connection comes first stops the timer: the request sent, headers
    // received or, below, body bytes.
    QObject::connect(reply, &QNetworkReply::requestSent, reply, markConnected);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, markConnected);

    const auto take = [reply, state, cap, onData] {
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty()) return;
        // Counts streamed and stored bytes alike, so the cap bounds the whole answer even when
        // nothing is kept here. With a cap of 1000 and 900 bytes received, a chunk of 100 still
        // passes; one of 101 aborts the request and is dropped.
        state->received += chunk.size();
        if (state->received > cap) {
            state->tooLarge = true;
            reply->abort();
            return;
        }
        // The body of any status but 200 is stored even for a streamed request, so that onDone can
        // read the server's error message from it.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (onData && status == 200) {
            onData(chunk);
        } else {
            state->body.append(chunk);
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [take, markConnected] {
        markConnected();
        take();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, take, onDone] {
        // Takes the bytes that arrived with the end of the answer. This can itself pass the cap,
        // so the flags are judged only afterwards.
        if (!state->tooLarge && !state->stopped) take();
        HttpOutcome outcome;
        outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        outcome.body = std::move(state->body);
        const QNetworkReply::NetworkError error = reply->error();
        // The order matters: the flags are tested before the reply's error, because our own aborts
        // also show up as OperationCanceledError. A cancelled reply with no flag set is then the
        // transfer timeout.
        if (state->tooLarge) {
            outcome.failure = HttpOutcome::Failure::tooLarge;
        } else if (state->stopped) {
            outcome.failure = HttpOutcome::Failure::stopped;
        } else if (state->timedOut) {
            outcome.failure = HttpOutcome::Failure::unreachable;
        } else if (error == QNetworkReply::OperationCanceledError) {
            // Qt also sets an error for statuses such as 404 or 500. With a status present the
            // failure stays `none` and the caller judges the status; only an error without any
            // HTTP answer counts as a network failure.
            outcome.failure = HttpOutcome::Failure::silent;  // the transfer timeout
        } else if (error != QNetworkReply::NoError && outcome.status == 0) {
            outcome.failure = NetworkErrors::isOfflineCode(error) ? HttpOutcome::Failure::unreachable
                                                                  : HttpOutcome::Failure::network;
            outcome.networkError = reply->errorString().toStdString();
        }
        // Deletion is deferred because the reply is still emitting its signal here. Its
        // connections go with it, and with them whatever `onDone` keeps alive.
        reply->deleteLater();
        onDone(std::move(outcome));
    });

    // The QPointer turns null once the reply is deleted, so calling this late or twice does
    // nothing.
    return [reply = QPointer<QNetworkReply>(reply), state] {
        if (!reply || reply->isFinished()) return;
        state->stopped = true;
        reply->abort();
    };
}

// The server's message of an error answer (OpenAI's {"error":{"message"}},
// Ollama's {"error":"…"}, or plain text), with its type and code.
struct ServerError {
    std::string message;
    std::string typeAndCode;
    // Set only when "type" or "code" reads as an integer; onChunk uses it as the status of an
    // error sent inside an answer.
    std::optional<std::int64_t> code;
};

// For {"error":{"message":"too long","type":"exceed_context_size_error","code":400}} this gives
// the message "too long", typeAndCode " exceed_context_size_error" and code 400. Without an
// "error" member the value itself is read as the error, which covers servers that put "message" at
// the top level.
ServerError serverError(const Json::Value& value)
{
    ServerError e;
    const Json::Value* error = value.find("error");
    if (!error) error = &value;
    if (const std::string* s = error->string()) {
        e.message = *s;
        return e;
    }
    if (const Json::Value* m = error->find("message"); m && m->string()) e.message = *m->string();
    for (const char* key : {"type", "code"}) {
        if (const Json::Value* v = error->find(key)) {
            if (v->string()) e.typeAndCode += " " + *v->string();
            if (auto n = v->toInt64()) e.code = n;
        }
    }
    return e;
}

// A body that is not JSON becomes the message as it stands, with any length and any bytes;
// capped() repairs and shortens it before it reaches a description.
ServerError serverError(const QByteArray& body)
{
    if (auto value = Json::read(std::string_view(body.constData(), static_cast<std::size_t>(body.size()))))
        return serverError(*value);
    ServerError e;
    e.message = std::string(body.constData(), static_cast<std::size_t>(body.size()));
    return e;
}

// Makes server text fit for one line of a description: valid UTF-8, no line breaks, at most
// messageLimit bytes before the ellipsis. The repair comes first because the cut below relies on
// well-formed sequences.
std::string capped(std::string text)
{
    text = Utf8::repaired(text);
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    if (text.size() <= messageLimit) return text;
    // Steps back while the byte at the cut continues a character, so none is split. If a
    // three-byte character fills bytes 299 to 301, byte 300 is a continuation, the cut moves to
    // 299 and the whole character is left out.
    std::size_t cut = messageLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "\u2026";
}

// The generation error of an error answer: a request too long for the
// model's context is told apart; everything else carries the server's words.
GenerationError generationError(int status, const ServerError& e)
{
    // Type and code are searched along with the message, as some servers name the cause only
    // there: the code "context_length_exceeded" holds both "context" and "length" and is enough by
    // itself.
    const std::string said = lowercased(e.message + e.typeAndCode);
    const bool aboutContext =
        said.find("context") != std::string::npos &&
        (said.find("length") != std::string::npos || said.find("size") != std::string::npos ||
         said.find("window") != std::string::npos || said.find("exceed") != std::string::npos);
    // Status 400 is required as well as the words, so a 500 that mentions the context stays an
    // ordinary error.
    if (status == 400 && aboutContext)
        return {ErrorKind::exceededContextWindowSize, "The request does not fit the model's context: " + capped(e.message)};
    std::string description = status > 0 ? "The model server answered HTTP " + std::to_string(status)
                                         : std::string("The model server reported an error");
    if (!e.message.empty()) description += ": " + capped(e.message);
    // The status of an error answer goes with it; a redirect is no answer.
    return {ErrorKind::other, std::move(description), status >= 400 ? status : 0};
}

// Gives the error of an exchange that brought no usable HTTP answer. `none` and `stopped` both
// give nothing, so the caller still has to tell them apart and to check the status.
std::optional<GenerationError> transportError(const HttpOutcome& o, const Settings& settings)
{
    switch (o.failure) {
    case HttpOutcome::Failure::none:
    case HttpOutcome::Failure::stopped: return std::nullopt;
    case HttpOutcome::Failure::unreachable:
        return GenerationError{ErrorKind::other, "Could not reach the model server; it may not be running"};
    case HttpOutcome::Failure::tooLarge:
        return GenerationError{ErrorKind::responseTooLarge, "The model server's answer was larger than " +
                                                     std::to_string(settings.responseCap / 1024) + " KiB"};
    case HttpOutcome::Failure::silent:
        return GenerationError{ErrorKind::other, "The model server stopped answering"};
    case HttpOutcome::Failure::network:
        return GenerationError{ErrorKind::other, "The connection to the model server failed: " + capped(o.networkError)};
    }
    return std::nullopt;
}

// --- one chat-completions conversation ------------------------------------------------

// A request and the tool rounds that follow it, until the model replies.
// Lives on the platform's thread; its HTTP callbacks and tool continuations
// keep it alive.
class Exchange : public std::enable_shared_from_this<Exchange> {
public:
    // How an Exchange reports. At most one of finished, failed and cancelled is called, and none
    // of them after stop(). The functions run on the platform's thread, and any may be empty:
    // prewarm passes a Sink with none set.
    struct Sink {
        std::function<void(ResponseSnapshot)> snapshot;  // streamed only
        // The content, and whether the server stopped it at the limit of
        // response tokens (its finish reason "length").
        std::function<void(std::string, bool)> finished;
        std::function<void(GenerationError)> failed;
        std::function<void()> cancelled;
    };

    Exchange(std::shared_ptr<Link> link, ModelTools tools, Json::Array messages, Json::Object parameters, bool streamed,
             Sink sink)
        : link_(std::move(link)), tools_(std::move(tools)), messages_(std::move(messages)),
          parameters_(std::move(parameters)), streamed_(streamed), sink_(std::move(sink))
    {
    }

    void start() { sendRound(); }

    // The consumer reads no further: end quietly.
    void stop()
    {
        // Set before the request is aborted, so the onDone that follows returns without calling
        // the sink. Whoever stops an exchange must therefore end its own stream or future.
        ended_ = true;
        if (stopCall_) stopCall_();
    }

private:
    // A tool call under assembly: a streamed answer spreads its name and arguments over several
    // chunks.
    struct PendingCall {
        std::string id;
        std::string name;
        std::string arguments;
    };

    // The one way an exchange ends in error. `ended_` keeps the first error and silences what
    // comes later, such as the aborted request's own outcome or answers of tools still running.
    void fail(GenerationError error)
    {
        if (ended_) return;
        ended_ = true;
        if (stopCall_) stopCall_();
        if (sink_.failed) sink_.failed(std::move(error));
    }

    // Sends the whole conversation so far, once at the start and again after each round of tools.
    // The messages grow between rounds; parameters and tools are repeated unchanged.
    void sendRound()
    {
        auto base = link_->baseAddress();
        if (!base) return fail({ErrorKind::other, "The model server's address is refused: " + base.error()});
        // Counts requests, the first included: with a maximum of 3, three are sent, and a model
        // that still calls tools then fails the generation before a fourth.
        if (++rounds_ > link_->settings.maximumToolRounds)
            return fail({ErrorKind::other, "The model kept calling tools without answering"});

        Json::Object body;
        if (const std::string model = link_->modelName(); !model.empty()) body.add("model", model);
        body.add("messages", messages_);
        body.add("stream", streamed_);
        for (const Json::Member& m : parameters_.members()) body.add(m.key, m.value);
        if (!tools_.empty()) {
            Json::Array tools;
            for (const auto& tool : tools_) {
                Json::Object function;
                function.add("name", tool->name())
                    .add("description", tool->description())
                    .add("parameters", tool->arguments().jsonSchema());
                tools.push_back(Json::Object().add("type", "function").add("function", std::move(function)));
            }
            body.add("tools", std::move(tools));
        }
        const auto text = Json::write(body);
        if (!text) return fail({ErrorKind::other, "The request could not be written: " + text.error().message});

        // Clears what the last round gathered. onToolAnswer has copied what it needs from calls_
        // into the messages before it comes here, and generationID_ is kept on purpose out of this
        // list: it spans the rounds.
        content_.clear();
        refusal_.clear();
        finishReason_.clear();
        sawDone_ = false;
        calls_.clear();
        lines_.clear();
        // The data callback holds the exchange weakly, the completion callback strongly. The
        // latter keeps the exchange alive while the request runs, and is released when the reply
        // is deleted.
        std::weak_ptr<Exchange> weak = weak_from_this();
        std::function<void(const QByteArray&)> onData;
        if (streamed_) {
            onData = [weak](const QByteArray& chunk) {
                if (auto self = weak.lock()) self->onData(chunk);
            };
        }
        stopCall_ = startCall(*link_, endpoint(*base, "/v1/chat/completions"), QByteArray::fromStdString(*text),
                              std::move(onData), [self = shared_from_this()](HttpOutcome o) { self->onDone(std::move(o)); });
    }

    void onData(const QByteArray& chunk)
    {
        // Chunks break anywhere, so the text after the last newline waits here for the next one:
        // "data: {\"a\"" followed by ":1}\n" yields one line. `ended_` is tested before each line
        // because the line before it may have ended the exchange.
        lines_.append(chunk);
        qsizetype newline = 0;
        while (!ended_ && (newline = lines_.indexOf('\n')) >= 0) {
            QByteArray line = lines_.left(newline);
            lines_.remove(0, newline + 1);
            onLine(line);
        }
    }

    // A line that is an event as a whole: no data, the end marker, or data
    // that reads as JSON.
    static bool isWholeEvent(QByteArray line)
    {
        // Splits the line just as onLine does, so that a line accepted here is not then refused
        // there as unreadable; change the two together.
        if (line.endsWith('\r')) line.chop(1);
        if (!line.startsWith("data:")) return true;
        const QByteArray payload = line.mid(5).trimmed();
        return payload == "[DONE]" ||
               Json::read(std::string_view(payload.constData(), static_cast<std::size_t>(payload.size()))).has_value();
    }

    void onLine(QByteArray line)
    {
        if (line.endsWith('\r')) line.chop(1);
        if (!line.startsWith("data:")) return;  // comments, event names, blank separators
        // Drops the five characters of "data:" and the optional space after them, so "data:
        // [DONE]" and "data:[DONE]" read alike.
        const QByteArray payload = line.mid(5).trimmed();
        if (payload == "[DONE]") {
            sawDone_ = true;
            return;
        }
        auto value = Json::read(std::string_view(payload.constData(), static_cast<std::size_t>(payload.size())));
        if (!value) return fail({ErrorKind::decodingFailure, "The model server sent an event that is not JSON"});
        onChunk(*value, true);
    }

    // One streamed chunk, or the whole of an answer without streaming.
    void onChunk(const Json::Value& chunk, bool streamed)
    {
        // An error can arrive inside an answer whose status was 200. Its numeric code stands in
        // for the status; without one, 400 is assumed, which lets generationError still recognise
        // a request too long for the context.
        if (chunk.find("error")) {
            const ServerError e = serverError(chunk);
            return fail(generationError(static_cast<int>(e.code.value_or(400)), e));
        }
        if (const Json::Value* id = chunk.find("id"); id && id->string() && generationID_.empty())
            generationID_ = *id->string();
        const Json::Value* choices = chunk.find("choices");
        // A chunk without choices is no error, for instance one that reports only token usage.
        // Just the first choice is read, as the request asks for no more than one.
        if (!choices || !choices->array() || choices->array()->empty()) return;
        const Json::Value& choice = choices->array()->front();
        if (const Json::Value* reason = choice.find("finish_reason"); reason && reason->string())
            finishReason_ = *reason->string();
        const Json::Value* message = choice.find(streamed ? "delta" : "message");
        if (!message) return;
        if (const Json::Value* refusal = message->find("refusal"); refusal && refusal->string())
            refusal_ += *refusal->string();
        if (const Json::Value* calls = message->find("tool_calls"); calls && calls->array()) {
            std::size_t position = 0;
            for (const Json::Value& call : *calls->array()) {
                // Streamed pieces say which call they belong to by "index"; without it, and in a
                // whole answer, the position in the list serves. The clamp to 0 through 63 bounds
                // the resize below: an index of 5000 lands in slot 63 instead of allocating 5001
                // entries.
                std::size_t index = position++;
                if (const Json::Value* i = call.find("index"); streamed && i)
                    index = static_cast<std::size_t>(std::clamp<std::int64_t>(i->toInt64().value_or(0), 0, 63));
                if (calls_.size() <= index) calls_.resize(index + 1);
                PendingCall& pending = calls_[index];
                // The id replaces the earlier one, while name and arguments are appended:
                // arguments sent as {"pa and th":1} in two chunks join to {"path":1}. They are
                // parsed only in runTools, once complete.
                if (const Json::Value* id = call.find("id"); id && id->string()) pending.id = *id->string();
                if (const Json::Value* function = call.find("function")) {
                    if (const Json::Value* name = function->find("name"); name && name->string())
                        pending.name += *name->string();
                    if (const Json::Value* args = function->find("arguments")) {
                        if (args->string()) {
                            pending.arguments += *args->string();
                        } else if (auto written = Json::write(*args)) {
                            pending.arguments += *written;  // some servers send the object itself
                        }
                    }
                }
            }
        }
        if (const Json::Value* content = message->find("content"); content && content->string() &&
                                                                     !content->string()->empty()) {
            content_ += *content->string();
            if (streamed && sink_.snapshot) {
                // Each snapshot carries all content of the round so far, not the new piece. After
                // the pieces {"na and me":"x it is {"name":"x, which is not complete JSON, so
                // readPartial reads it; where that gives nothing, the content is a default Value.
                ResponseSnapshot snapshot;
                snapshot.generationID = generationID_;
                snapshot.content = Json::readPartial(content_).value_or(Json::Value());
                snapshot.rawContent = content_;
                sink_.snapshot(std::move(snapshot));
            }
        }
    }

    void onDone(HttpOutcome outcome)
    {
        // The request is over, so a later fail() or stop() has nothing to abort.
        stopCall_ = nullptr;
        if (ended_) return;
        if (auto error = transportError(outcome, link_->settings)) return fail(std::move(*error));
        if (outcome.failure == HttpOutcome::Failure::stopped) return;
        // For a streamed request too, the body is present here, because startCall streams only the
        // body of a 200.
        if (outcome.status != 200) return fail(generationError(outcome.status, serverError(outcome.body)));
        if (streamed_) {
            // A last line without its newline is read when it is a whole
            // event; else the connection closed inside it, and the answer
            // stopped there, unfinished: nothing unreadable was sent.
            if (!lines_.isEmpty()) {
                const QByteArray rest = std::exchange(lines_, {});
                if (!isWholeEvent(rest))
                    return fail({ErrorKind::other,
                                 "The model server closed the connection in the middle of an event, before the "
                                 "answer was complete"});
                onLine(rest);
            }
        } else {
            auto value =
                Json::read(std::string_view(outcome.body.constData(), static_cast<std::size_t>(outcome.body.size())));
            if (!value) return fail({ErrorKind::decodingFailure, "The model server's answer is not JSON"});
            onChunk(*value, false);
            // A whole JSON document proves that the answer is complete, so it needs no end marker.
            sawDone_ = true;
        }
        // Reading the last line or the whole answer may have failed the exchange already.
        if (ended_) return;
        // Either sign of completeness is enough, the [DONE] marker or a finish reason. With
        // neither, the text so far may be cut off and must not pass as a reply. This also catches
        // a connection lost after a 200, which startCall reports as `none`.
        if (!sawDone_ && finishReason_.empty())
            return fail({ErrorKind::other, "The model server closed the connection before the answer was complete"});
        if (finishReason_ == "content_filter")
            return fail({ErrorKind::guardrailViolation, "The model server's content filter stopped the answer"});
        if (!refusal_.empty()) return fail({ErrorKind::refusal, "The model refused to answer"});
        // Tool calls are told by their presence, not by the finish reason. Text that came with
        // them is no reply yet; runTools puts it in the assistant's message.
        if (!calls_.empty()) return runTools();
        ended_ = true;
        if (sink_.finished) sink_.finished(std::move(content_), finishReason_ == "length");
    }

    // Checks all calls first and starts the tools afterwards, so an unknown name or unreadable
    // arguments fail the generation before any tool of the round has run.
    void runTools()
    {
        Json::Array requested;
        std::vector<std::pair<std::shared_ptr<ModelTool>, Json::Value>> work;
        for (std::size_t i = 0; i < calls_.size(); ++i) {
            PendingCall& call = calls_[i];
            // The id pairs a call with its answer, so a missing one is made up from round and
            // position: "call_1_0" for the first call of the first round. It is stored in the call
            // because onToolAnswer needs the same id again.
            if (call.id.empty()) call.id = "call_" + std::to_string(rounds_) + "_" + std::to_string(i);
            const auto tool = std::find_if(tools_.begin(), tools_.end(),
                                           [&](const auto& t) { return t->name() == call.name; });
            if (tool == tools_.end())
                return fail({ErrorKind::decodingFailure, "The model called a tool that does not exist"});
            // A tool without parameters may come with no arguments text at all; it is read, and
            // repeated to the server, as an empty object.
            auto arguments = Json::read(call.arguments.empty() ? std::string_view("{}") : call.arguments);
            if (!arguments)
                return fail({ErrorKind::decodingFailure, "The arguments of a " + call.name + " call are not JSON"});
            work.emplace_back(*tool, std::move(*arguments));
            Json::Object function;
            function.add("name", call.name).add("arguments", call.arguments.empty() ? "{}" : call.arguments);
            requested.push_back(
                Json::Object().add("id", call.id).add("type", "function").add("function", std::move(function)));
        }
        Json::Object assistant;
        assistant.add("role", "assistant");
        assistant.add("content", content_.empty() ? Json::Value() : Json::Value(content_));
        assistant.add("tool_calls", std::move(requested));
        // The assistant's request must stand before the tools' answers, which refer to its call
        // ids.
        messages_.push_back(std::move(assistant));

        // One slot for each call, and the count of those outstanding. Both are set before the
        // first tool starts, so an answer finds them ready however soon it comes.
        answers_.assign(work.size(), std::nullopt);
        waiting_ = work.size();
        for (std::size_t i = 0; i < work.size(); ++i) {
            link_->executor.whenFinished(work[i].first->call(work[i].second),
                                         [self = shared_from_this(), i](const std::optional<ModelTool::Answer>& answer) {
                                             self->onToolAnswer(i, answer);
                                         });
        }
    }

    // Answers may come in any order; the index puts each in its slot. With two calls, the answer
    // to the second brings waiting_ from 2 to 1 and returns, and the first then brings it to 0 and
    // sends the next round.
    void onToolAnswer(std::size_t index, const std::optional<ModelTool::Answer>& answer)
    {
        if (ended_) return;
        if (!answer) {
            // A cancelled tool cancels the generation.
            ended_ = true;
            if (sink_.cancelled) sink_.cancelled();
            return;
        }
        // The outer optional, tested above, is empty for a cancelled tool; the expected inside it
        // holds the tool's own error, which ends the generation unchanged.
        if (!*answer) return fail(answer->error());
        answers_[index] = **answer;
        if (--waiting_ > 0) return;
        // Appended in the order of the calls, not of their completion. Every slot is filled by
        // now, as waiting_ has reached 0.
        for (std::size_t i = 0; i < calls_.size(); ++i) {
            messages_.push_back(Json::Object()
                                    .add("role", "tool")
                                    .add("tool_call_id", calls_[i].id)
                                    .add("content", std::move(*answers_[i])));
        }
        sendRound();
    }

    std::shared_ptr<Link> link_;
    ModelTools tools_;
    Json::Array messages_;
    Json::Object parameters_;
    const bool streamed_;
    Sink sink_;
    // Set once a result has been given or the exchange was stopped; each callback checks it before
    // it acts.
    bool ended_ = false;
    int rounds_ = 0;
    // Aborts the request under way; empty between requests, as while tools run.
    std::function<void()> stopCall_;
    // The first id the server sent, kept through later rounds so that all snapshots of a
    // generation carry the same one.
    std::string generationID_;

    // The round in progress.
    QByteArray lines_;
    // Restarts empty with each round, so snapshots after a tool round do not contain the text
    // before it.
    std::string content_;
    std::string refusal_;
    std::string finishReason_;
    bool sawDone_ = false;
    std::vector<PendingCall> calls_;
    std::vector<std::optional<std::string>> answers_;
    std::size_t waiting_ = 0;
};

Json::Object message(const char* role, std::string content)
{
    return Json::Object().add("role", role).add("content", std::move(content));
}

// Options that are not set are left out rather than sent as null, so the server's own defaults
// apply.
Json::Object optionsParameters(const GenerationOptions& options)
{
    Json::Object p;
    if (options.temperature) p.add("temperature", *options.temperature);
    if (options.maximumResponseTokens) p.add("max_tokens", *options.maximumResponseTokens);
    return p;
}

}  // namespace

// --- the platform ---------------------------------------------------------------------

struct LocalModelServerPlatform::Shared {
    explicit Shared(std::shared_ptr<Link> l) : link(std::move(l)) {}
    // Members end in reverse: the thread first, taking the tasks still
    // queued and the network manager with it.
    std::shared_ptr<Link> link;
    EventLoopThread thread{"brackwyn-model"};
};

namespace {

// Starts a separate Exchange for each call and keeps no history: a request carries the
// instructions and its own prompt, not earlier prompts or replies.
class ServerSession final : public ModelSession {
public:
    ServerSession(std::shared_ptr<LocalModelServerPlatform::Shared> owner, ModelTools tools, std::string instructions)
        : owner_(std::move(owner)), tools_(std::move(tools)), instructions_(std::move(instructions))
    {
    }

    // Sends a real request with a limit of one token, so the server has to load the model and read
    // the instructions. The empty Sink drops the outcome, errors included. Without instructions an
    // empty user message stands in, so that the list is not empty.
    void prewarm() override
    {
        Json::Array messages;
        messages.push_back(instructions_.empty() ? message("user", "") : message("system", instructions_));
        GenerationOptions options;
        options.maximumResponseTokens = 1;
        run(std::move(messages), optionsParameters(options), false, Exchange::Sink{});
    }

    std::shared_ptr<ResponseStream> streamResponse(const std::string& prompt, const GenerationSchema& schema,
                                                   bool includeSchemaInPrompt, const GenerationOptions& options,
                                                   Executor consumer, ResponseStream::Handler handler) override
    {
        auto stream = std::make_shared<ResponseStream>(std::move(consumer), std::move(handler));
        const Json::Value jsonSchema = schema.jsonSchema();
        std::string text = prompt;
        // The schema in the prompt is an addition: response_format below carries it in either
        // case.
        if (includeSchemaInPrompt) {
            text += "\n\nReply with one JSON object that follows this JSON schema:\n";
            text += Json::write(jsonSchema).value_or("{}");
        }
        Json::Object parameters = optionsParameters(options);
        Json::Object format;
        format.add("name", schema.name.empty() ? std::string("reply") : schema.name)
            .add("strict", true)
            .add("schema", jsonSchema);
        parameters.add("response_format", Json::Object().add("type", "json_schema").add("json_schema", std::move(format)));

        Exchange::Sink sink;
        sink.snapshot = [stream](ResponseSnapshot s) { stream->yield(std::move(s)); };
        // The content is ignored here since the snapshots have already delivered it; the stream
        // needs just the fact that the token limit cut it off.
        sink.finished = [stream](std::string, bool atLimit) { stream->finish(atLimit); };
        sink.failed = [stream](GenerationError e) { stream->fail(std::move(e)); };
        sink.cancelled = [stream] { stream->cancel(); };
        const auto exchange = run(conversation(std::move(text)), std::move(parameters), true, std::move(sink));
        const Executor executor = owner_->link->executor;
        // The stream's stop function holds the exchange weakly. The exchange's sink holds the
        // stream, so a strong handle would close a cycle and neither would be freed. The stop is
        // posted because exchange state belongs to the platform's thread.
        stream->onStop([executor, exchange] {
            executor.post([exchange] {
                if (auto e = exchange.lock()) e->stop();
            });
        });
        return stream;
    }

    QFuture<std::expected<std::string, GenerationError>> respond(const std::string& prompt,
                                                                 const GenerationOptions& options) override
    {
        using Answer = std::expected<std::string, GenerationError>;
        auto promise = std::make_shared<QPromise<Answer>>();
        promise->start();
        QFuture<Answer> future = promise->future();
        Exchange::Sink sink;
        // The limit flag is dropped: a reply cut off by the token limit is returned like a
        // complete one.
        sink.finished = [promise](std::string content, bool) {
            promise->addResult(Answer(std::move(content)));
            promise->finish();
        };
        // A failure is a result of the future, not an exception or a cancellation; a caller sees
        // cancellation only from a cancelled tool or its own cancel.
        sink.failed = [promise](GenerationError e) {
            promise->addResult(Answer(std::unexpected(std::move(e))));
            promise->finish();
        };
        sink.cancelled = [promise] {
            promise->future().cancel();
            promise->finish();
        };
        const auto exchange = run(conversation(prompt), optionsParameters(options), false, std::move(sink));
        // A caller that cancels the answer (the person's Stop) ends the
        // request at once: its connection closes, and nobody waits for the
        // server's time limit.
        const std::shared_ptr<Link> link = owner_->link;
        // The watcher needs an event loop to deliver its signals, so it is created on the
        // platform's thread, which may not be the caller's.
        link->executor.post([link, exchange, promise, future] {
            auto* watcher = new QFutureWatcher<Answer>(link->executor.context());
            // After stop() the sink is never called, so the promise is finished here; that also
            // lets the watcher's finished signal delete it.
            QObject::connect(watcher, &QFutureWatcherBase::canceled, watcher, [exchange, promise] {
                if (auto e = exchange.lock()) e->stop();
                promise->finish();
            });
            QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
            // Set last, once both signals are connected, so that a future cancelled or finished
            // before this task ran is still noticed.
            watcher->setFuture(future);
        });
        return future;
    }

private:
    Json::Array conversation(std::string prompt) const
    {
        Json::Array messages;
        if (!instructions_.empty()) messages.push_back(message("system", instructions_));
        messages.push_back(message("user", std::move(prompt)));
        return messages;
    }

    // Starts an exchange on the platform's thread; the handle lets a stream
    // stop it. The exchange is made here so the handle exists at once.
    std::weak_ptr<Exchange> run(Json::Array messages, Json::Object parameters, bool streamed, Exchange::Sink sink)
    {
        auto exchange = std::make_shared<Exchange>(owner_->link, tools_, std::move(messages), std::move(parameters),
                                                   streamed, std::move(sink));
        std::weak_ptr<Exchange> weak = exchange;
        // The posted task owns the exchange until start() has run; from then on the callbacks of
        // its request do. The caller gets a weak handle, which simply expires when the exchange is
        // over.
        owner_->link->executor.post([exchange] { exchange->start(); });
        return weak;
    }

    // Keeps the platform's thread running while the session exists, even if the platform itself is
    // destroyed first.
    std::shared_ptr<LocalModelServerPlatform::Shared> owner_;
    ModelTools tools_;
    std::string instructions_;
};

}  // namespace

std::expected<QUrl, std::string> LocalModelServerPlatform::checkAddress(std::string_view text)
{
    const QString trimmed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::unexpected(std::string("BRACKWYN_LOCAL_MODEL_URL is not an http:// address"));
    if (!url.userInfo().isEmpty())
        return std::unexpected(std::string("BRACKWYN_LOCAL_MODEL_URL must not hold a user name or password"));
    const QString host = url.host();
    // Only "localhost" passes as a name, and it is resolved and checked later in baseAddress. Any
    // other host must be a literal loopback address: a different name does not parse as a
    // QHostAddress and is refused without a lookup.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
        const QHostAddress address(host);
        if (address.isNull() || !address.isLoopback())
            return std::unexpected(
                std::string("the model server that BRACKWYN_LOCAL_MODEL_URL names must run on this computer"));
        // Connect to exactly the address that was checked.
        url.setHost(address.toString());
    }
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    if (path.endsWith(QLatin1String("/v1"))) path.chop(3);
    url.setPath(path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

LocalModelServerPlatform::LocalModelServerPlatform(Settings settings)
{
    auto link = std::make_shared<Link>();
    // Reads the URL before the next line moves the settings away. A refused address does not stop
    // construction; requests then fail with this error.
    link->checked = checkAddress(settings.url);
    link->settings = std::move(settings);
    if (!link->checked) {
        // Logged once, here: nothing is ever sent to such an address.
        qCWarning(agentLog, "Refused the local model address: %s", link->checked.error().c_str());
    }
    shared_ = std::make_shared<Shared>(link);
    // The thread exists only once Shared is made, so the executor is filled in last, before any
    // task can be posted through the Link.
    link->executor = shared_->thread.executor();
}

// Gives up just the platform's own share; the thread ends when the last session has let go of it
// too.
LocalModelServerPlatform::~LocalModelServerPlatform() = default;

// Asks the server for its list of models and judges the result. Each path through the task ends in
// a single `answer`, which finishes the future. The stop function that startCall returns is
// dropped, so this request ends by itself or by its time limits.
QFuture<ModelAvailability> LocalModelServerPlatform::availability()
{
    auto promise = std::make_shared<QPromise<ModelAvailability>>();
    promise->start();
    QFuture<ModelAvailability> future = promise->future();
    const auto answer = [promise](ModelAvailability a) {
        promise->addResult(std::move(a));
        promise->finish();
    };
    const std::shared_ptr<Link> link = shared_->link;
    link->executor.post([link, answer] {
        auto base = link->baseAddress();
        if (!base) return answer(ModelAvailability::unavailable(Reason::other, base.error()));
        startCall(*link, endpoint(*base, "/v1/models"), std::nullopt, nullptr, [link, answer](HttpOutcome o) {
            using Failure = HttpOutcome::Failure;
            // An unreachable server gets a reason of its own, apart from one that answers badly,
            // which is described in words under Reason::other.
            if (o.failure == Failure::unreachable)
                return answer(ModelAvailability::unavailable(Reason::appleIntelligenceNotEnabled));
            if (o.failure != Failure::none)
                return answer(ModelAvailability::unavailable(Reason::other, "the model server did not answer properly"));
            if (o.status == 503) return answer(ModelAvailability::unavailable(Reason::modelNotReady));
            if (o.status != 200) {
                return answer(ModelAvailability::unavailable(
                    Reason::other, "the model server answered with HTTP status " + std::to_string(o.status)));
            }
            const auto list =
                Json::read(std::string_view(o.body.constData(), static_cast<std::size_t>(o.body.size())));
            const Json::Value* data = list ? list->find("data") : nullptr;
            if (!data || !data->array())
                return answer(
                    ModelAvailability::unavailable(Reason::other, "the model server's list of models could not be read"));
            std::vector<std::string> ids;
            for (const Json::Value& entry : *data->array())
                if (const Json::Value* id = entry.find("id"); id && id->string()) ids.push_back(*id->string());
            // Only a server that says it is loading (503, above) is getting
            // ready; a list without the model means it isn't there at all.
            const std::string& wanted = link->settings.model;
            if (wanted.empty()) {
                if (ids.empty())
                    return answer(ModelAvailability::unavailable(Reason::other, "the model server offers no model"));
                // With no model configured, the first one listed is remembered, and later requests
                // name it. This runs on the platform's thread, where sendRound reads it.
                link->listedModel = ids.front();
                return answer(ModelAvailability::available());
            }
            // The name must match a listed id exactly, including case and any tag that is part of
            // the id.
            if (std::find(ids.begin(), ids.end(), wanted) == ids.end())
                return answer(ModelAvailability::unavailable(
                    Reason::other, "the model server doesn't offer the model \u201C" + wanted +
                                       "\u201D that BRACKWYN_LOCAL_MODEL names"));
            answer(ModelAvailability::available());
        });
    });
    return future;
}

std::shared_ptr<ModelSession> LocalModelServerPlatform::makeSession(ModelTools tools, std::string instructions)
{
    return std::make_shared<ServerSession>(shared_, std::move(tools), std::move(instructions));
}

}  // namespace brackwyn::platform
