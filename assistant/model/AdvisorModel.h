#pragma once

// Whatever answers the assistant's questions does so through AdvisorModel:
// the adapter over a language model, the scripted model, or the model that
// only says why no answers can be generated. This file also holds what goes
// into and comes out of a turn, the availability states with the sentence
// the panel shows for each, and the errors of a turn with theirs.
//
// Every operation returns a QFuture, so that callers can continue on their
// own thread when it finishes. A turn's failure is an AgentModelError inside
// the result; a cancelled turn is a cancelled future. Implementations own
// their executor, and several calls may be in flight at once.

#include "assistant/model/AdvisorAnswer.h"
#include "assistant/model/ToolCallLog.h"

#include <QFuture>
#include <QUuid>

#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace brackwyn {

// Whether answers can be generated now, and if not, why.
class AgentAvailability {
public:
    enum class Kind {
        unavailable,
        available,
        deviceNotEligible,
        appleIntelligenceOff,
        modelDownloading,
        disabled,
        requiresNewerMacOS
    };

    static AgentAvailability unavailable(std::string reason) { return {Kind::unavailable, std::move(reason)}; }
    static AgentAvailability available() { return {Kind::available, {}}; }
    static AgentAvailability deviceNotEligible() { return {Kind::deviceNotEligible, {}}; }
    static AgentAvailability appleIntelligenceOff() { return {Kind::appleIntelligenceOff, {}}; }
    static AgentAvailability modelDownloading() { return {Kind::modelDownloading, {}}; }
    static AgentAvailability disabled() { return {Kind::disabled, {}}; }
    // Never produced on this system (its model does not depend on the
    // operating system's version); kept with its sentence.
    static AgentAvailability requiresNewerMacOS() { return {Kind::requiresNewerMacOS, {}}; }

    AgentAvailability() = default;  // available
    Kind kind() const { return kind_; }
    // The reason of `unavailable`; empty for the other states.
    const std::string& reason() const { return reason_; }

    // The sentence the panel shows; empty for `available`.
    std::string message() const;

    friend bool operator==(const AgentAvailability&, const AgentAvailability&) = default;

private:
    AgentAvailability(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}
    Kind kind_ = Kind::available;
    std::string reason_;
};

// The error of a turn.
class AgentModelError {
public:
    enum class Kind { unavailable, failed, contextTooLong, malformedOutput, guardrail, unsupportedLanguage };

    // `message`: the availability's message, shown as it is.
    static AgentModelError unavailable(std::string message) { return {Kind::unavailable, std::move(message)}; }
    // The detail is for logs; the person never sees it.
    static AgentModelError failed(std::string detail) { return {Kind::failed, std::move(detail)}; }
    // A failure the person is told the cause of: Brackwyn cut the server's
    // answer for its size, or the server answered with an HTTP error.
    static AgentModelError cutForSize(std::string detail)
    {
        AgentModelError e(Kind::failed, std::move(detail));
        e.cutForSize_ = true;
        return e;
    }
    static AgentModelError serverStatus(int status, std::string detail)
    {
        AgentModelError e(Kind::failed, std::move(detail));
        e.serverStatus_ = status;
        return e;
    }
    static AgentModelError contextTooLong() { return {Kind::contextTooLong, {}}; }
    static AgentModelError malformedOutput() { return {Kind::malformedOutput, {}}; }
    static AgentModelError guardrail() { return {Kind::guardrail, {}}; }
    static AgentModelError unsupportedLanguage() { return {Kind::unsupportedLanguage, {}}; }

    AgentModelError() = default;  // failed, without detail
    Kind kind() const { return kind_; }
    // The message of `unavailable` or the detail of `failed`; empty otherwise.
    const std::string& text() const { return text_; }
    // `failed` only: Brackwyn stopped reading an answer past its size limit.
    bool isCutForSize() const { return cutForSize_; }
    // `failed` only: the HTTP status of the server's error answer, else 0.
    int serverStatusCode() const { return serverStatus_; }

    // The one-line notice the conversation shows.
    std::string message() const;
    // Why a question got Brackwyn's own summary instead of an answer, as
    // the note of that summary.
    std::string fallbackNote() const;

    friend bool operator==(const AgentModelError&, const AgentModelError&) = default;

private:
    AgentModelError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_ = Kind::failed;
    std::string text_;
    bool cutForSize_ = false;
    int serverStatus_ = 0;
};

struct TurnRequest {
    QUuid chatID;        // the model keeps per-chat state under it
    std::string prompt;  // the question prompt, or the small-talk prompt
    std::string scope;   // the path the model's search tool is limited to
    friend bool operator==(const TurnRequest&, const TurnRequest&) = default;
};

struct TurnResult {
    // Why a shortened answer is short: the adapter stopped a reply that
    // began repeating itself; the reply reached a length limit without
    // repeating (the adapter's character budget, or the generation's
    // limit of response tokens cut it); or the model stopped before its
    // reply was complete (the generation failed, the server went away or
    // fell silent, or the reply it sent was never closed); or what the
    // server sent could not be read (an event that is not JSON, a whole
    // reply that does not fit the reply's schema); or the answer grew
    // larger than Brackwyn takes from a server, and Brackwyn cut it.
    enum class Shortening { stoppedRepeating, stoppedAtLength, unfinished, unreadable, tooLarge };

    AdvisorAnswer answer;
    std::vector<ToolCallRecord> toolCalls;  // in the order they ran
    // The answer was saved from what had been generated when generation
    // stopped early or failed.
    bool wasShortened = false;
    // Read only when `wasShortened`.
    Shortening shortening = Shortening::stoppedRepeating;
    friend bool operator==(const TurnResult&, const TurnResult&) = default;
};

class AdvisorModel {
public:
    // Called with the whole answer so far, possibly on the model's own
    // thread; the caller moves it to the main thread before showing it.
    using PartialAnswerHandler = std::function<void(const PartialAnswer&)>;
    template <typename T>
    using TurnOutcome = std::expected<T, AgentModelError>;

    virtual ~AdvisorModel() = default;

    // Asked afresh whenever a caller needs it; never fails.
    virtual QFuture<AgentAvailability> availability() = 0;
    // Drops what the model keeps for a chat; a chat holding nothing is fine.
    virtual QFuture<void> endSession(const QUuid& chatID) = 0;
    // Gets ready for the chat's next question; does nothing when the model
    // cannot answer. Only a hint: respond works without it.
    virtual QFuture<void> prepareSession(const QUuid& chatID, const std::string& scope) = 0;
    // Answers one question; unavailable models fail with `unavailable`
    // carrying their availability's message.
    virtual QFuture<TurnOutcome<TurnResult>> respond(const TurnRequest& request, PartialAnswerHandler onPartial) = 0;
    // A short plain-text reply to a message that is not about the disk.
    virtual QFuture<TurnOutcome<std::string>> smallTalk(const TurnRequest& request) = 0;
};

}  // namespace brackwyn
