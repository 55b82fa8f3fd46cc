#pragma once

// The on-device model on Linux: a model server the person runs on this
// computer (llama.cpp's llama-server, Ollama and others), spoken to in the
// chat-completions protocol over HTTP on a loopback port.
//
// Nothing leaves the machine: only a loopback address is used (an IP
// literal in 127.0.0.0/8 or ::1, or "localhost" once it has resolved to
// loopback addresses only, which are then connected to directly); any other
// host is refused before a connection is made. Requests go without a proxy,
// follow no redirect and carry no key; an address with a user name or
// password is refused too. Prompts, answers and tool outputs are never
// logged.
//
// How the platform's operations map onto the protocol:
// - availability: GET /v1/models. Unreachable → not enabled (the model is
//   not running); HTTP 503 or the configured model missing from the list →
//   not ready; another answer → another reason, printed. With no model name
//   configured the server's first listed model is used.
// - a session: the instruction text as the system message, the tools as
//   `tools` with JSON-schema parameters. Tool calls are answered on the
//   platform's thread and sent back as `tool` messages until the model
//   replies (at most `maximumToolRounds` rounds).
// - streamResponse: `stream: true` server-sent events; each content delta
//   becomes a snapshot whose content is read leniently from the partial
//   JSON. The reply's schema goes as `response_format` `json_schema` and,
//   when asked, into the prompt too.
// - respond: one call without streaming, ended (its connection closed) as
//   soon as its future is cancelled; prewarm: a call with max_tokens 1
//   whose answer nobody waits for.
// - options: `temperature` and `max_tokens`.
// - errors: HTTP 400 that speaks of the context → exceeded context window;
//   a content-filter finish → guardrail; a refusal → refusal; an answer or
//   event that is not JSON, an unknown tool or arguments that are not JSON
//   → decoding failure; a connection closed inside an event's line is an
//   answer that stopped early, not one that could not be read; anything
//   else → other, described by the server's own message, with the HTTP
//   status of an error answer.
// - limits: 2 s to connect, 60 s of silence between events, 1 MiB per
//   answer.
//
// All requests run through one QNetworkAccessManager on the platform's own
// thread.

#include "platform/ModelPlatform.h"

#include <QUrl>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace brackwyn::platform {

class LocalModelServerPlatform final : public ModelPlatform {
public:
    struct Settings {
        // BRACKWYN_LOCAL_MODEL_URL: the server's address ("/v1" may end it).
        std::string url;
        // BRACKWYN_LOCAL_MODEL: the model's name; empty for the server's
        // first listed model.
        std::string model;
        std::chrono::milliseconds connectTimeout{2000};
        std::chrono::milliseconds readTimeout{60'000};
        std::int64_t responseCap = 1 << 20;
        int maximumToolRounds = 16;
    };

    explicit LocalModelServerPlatform(Settings settings);
    ~LocalModelServerPlatform() override;

    bool hasModel() const override { return true; }
    QFuture<ModelAvailability> availability() override;
    std::shared_ptr<ModelSession> makeSession(ModelTools tools, std::string instructions) override;

    // The server's base address from a setting, when it names a loopback
    // host ("localhost" is resolved later); else why it is refused, as a
    // phrase that fits "Answers aren't available right now (…)" and names
    // the setting to change.
    static std::expected<QUrl, std::string> checkAddress(std::string_view url);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace brackwyn::platform
