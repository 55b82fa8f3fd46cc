/*
 * Runs questions against a language model session and turns the streamed output into finished
 * answers. A question becomes a turn that is posted to the executor, passes the availability
 * check, takes the chat's spare session or builds one, and then follows stream events until
 * endTurn settles its promise. Snapshots are tested for loops before they are handed out, and the
 * last one that passed is what a salvaged answer is made from. The spare pool, the loaded
 * instructions and the running turns are used from executor tasks, so they have no lock. Small
 * talk takes its own path: a fresh session and one plain reply.
 */
#include "assistant/model/FoundationAdvisorModel.h"

#include "assistant/model/AdvisorReply.h"
#include "assistant/model/AssistantTools.h"
#include "assistant/model/RepetitionGuard.h"
#include "assistant/model/TextSegments.h"
#include "config/Log.h"
#include "config/Settings.h"

#include <QFutureWatcher>
#include <QPromise>

#include <algorithm>

namespace brackwyn {

using platform::GenerationError;
using platform::ModelAvailability;
using platform::ResponseStream;

namespace {


// The result goes in before finish, because a finished promise takes no more results. On a future
// that was already cancelled Qt drops the result, and finish still releases whoever waits.
template <typename T>
void fulfil(QPromise<T>& promise, T value)
{
    promise.addResult(std::move(value));
    promise.finish();
}

// Cancelling alone leaves the future unfinished, so finish must follow or a waiter would hang. The
// future ends without a result, which is how callers tell a cancelled request from a failed one.
template <typename T>
void cancelPromise(QPromise<T>& promise)
{
    promise.future().cancel();
    promise.finish();
}

}  // namespace

// One answering turn, owned by `turns_` while it runs; the stream's events
// find it through a weak reference.
struct FoundationAdvisorModel::Turn {
    TurnRequest request;
    PartialAnswerHandler onPartial;
    QPromise<TurnOutcome<TurnResult>> promise;
    std::shared_ptr<platform::ModelSession> session;
    std::optional<ToolCallLog> log;
    std::shared_ptr<ResponseStream> stream;
    // Created in startTurn under the executor's context object and handed to deleteLater in
    // endTurn; null before and after.
    QFutureWatcher<TurnOutcome<TurnResult>>* watcher = nullptr;
    // Set once, by endTurn. Stream events, availability results and cancel signals that arrive
    // later look at it and do nothing.
    bool ended = false;
    // The most recent snapshot, and the last partial handed out.
    std::optional<platform::ResponseSnapshot> latest;
    // Both are set on each snapshot that passes the stop test, even when there is no partial
    // handler. The text is kept untrimmed, since trimAnswer does its own trimming.
    std::optional<AdvisorAnswer::Verdict> publishedVerdict;
    std::optional<std::string> publishedText;

    ~Turn()
    {
        // Covers a turn that is released without endTurn, such as one still in `turns_` when the
        // model is destroyed. After endTurn this is a second stop on the same stream.
        if (stream) stream->stop();
    }
};

FoundationAdvisorModel::Resources FoundationAdvisorModel::Resources::shipped()
{
    // The lambdas put off the reading until a text is needed, so making a model reads no file.
    return {[] { return AgentInstructions::instructions(); }, [] { return AgentInstructions::smalltalk(); }};
}

FoundationAdvisorModel::Resources FoundationAdvisorModel::Resources::inFolder(std::string folder)
{
    return {[folder] { return AgentInstructions::load(folder, AgentInstructions::instructionsName); },
            [folder] { return AgentInstructions::load(folder, AgentInstructions::smalltalkName); }};
}

FoundationAdvisorModel::FoundationAdvisorModel(AgentConfig config, AgentDataSource& source,
                                               std::shared_ptr<platform::ModelPlatform> platform,
                                               std::optional<std::string> instructions, Resources resources,
                                               const platform::Clock& clock)
    : config_(std::move(config)), source_(source), platform_(std::move(platform)),
      instructions_(std::move(instructions)), resources_(std::move(resources)), clock_(clock)
{
}

FoundationAdvisorModel::~FoundationAdvisorModel() = default;

// --- availability -----------------------------------------------------------------------

AgentAvailability FoundationAdvisorModel::agentAvailability(const ModelAvailability& a)
{
    // The reason is looked at only when the model is not available.
    if (a.isAvailable) return AgentAvailability::available();
    switch (a.reason) {
    case ModelAvailability::Reason::deviceNotEligible: return AgentAvailability::deviceNotEligible();
    case ModelAvailability::Reason::appleIntelligenceNotEnabled: return AgentAvailability::appleIntelligenceOff();
    case ModelAvailability::Reason::modelNotReady: return AgentAvailability::modelDownloading();
    case ModelAvailability::Reason::other: break;
    }
    // Reached for `other`, the one reason that brings its own text.
    return AgentAvailability::unavailable(a.otherReason);
}

// Loads the answering instructions on first use and keeps them for the model's lifetime. A failed
// load is not remembered, so the next call tries again. The reference points at the member itself.
const std::optional<std::string>& FoundationAdvisorModel::cachedInstructions()
{
    if (!instructions_ && resources_.instructions) {
        if (auto loaded = resources_.instructions()) instructions_ = std::move(loaded->text);
    }
    return instructions_;
}

// Tests the cheap local conditions first and asks the platform last. In the two early cases `done`
// runs before this method returns, otherwise in a later executor task, so callers must work with
// both. An empty optional means the platform's future ended without a value, which callers treat
// as a cancellation and not as an error.
void FoundationAdvisorModel::checkAvailability(std::function<void(std::optional<AgentAvailability>)> done)
{
    if (!config_.enabled) return done(AgentAvailability::disabled());
    if (!cachedInstructions()) return done(AgentAvailability::unavailable("instructions missing"));
    thread_.executor().whenFinished(platform_->availability(),
                                    [done = std::move(done)](std::optional<ModelAvailability> a) {
                                        if (!a) return done(std::nullopt);
                                        done(agentAvailability(*a));
                                    });
}

QFuture<AgentAvailability> FoundationAdvisorModel::availability()
{
    return thread_.executor().start<AgentAvailability>([this](auto promise) {
        checkAvailability([promise](std::optional<AgentAvailability> a) {
            if (a) return fulfil(*promise, std::move(*a));
            cancelPromise(*promise);
        });
    });
}

// --- the pool ---------------------------------------------------------------------------

std::pair<std::shared_ptr<platform::ModelSession>, ToolCallLog> FoundationAdvisorModel::makeTools(
    const std::string& scope)
{
    // The tools are built around this log, so log and session belong together and travel as a pair
    // from here to the turn.
    ToolCallLog log(clock_);
    // Both callers come here after checkAvailability found the instructions, so the empty fallback
    // only keeps the expression total.
    auto session = platform_->makeSession(makeAssistantTools(source_, log, scope), cachedInstructions().value_or(""));
    return {std::move(session), std::move(log)};
}

// Builds and warms a session ahead of the chat's next question. The future also finishes normally
// when the model is unavailable and nothing was prepared, so it tells a caller that the attempt is
// over, not that a session exists.
QFuture<void> FoundationAdvisorModel::prepareSession(const QUuid& chatID, const std::string& scope)
{
    return thread_.executor().start<void>([this, chatID, scope](auto promise) {
        checkAvailability([this, promise, chatID, scope](std::optional<AgentAvailability> a) {
            if (a && *a == AgentAvailability::available()) {
                auto [session, log] = makeTools(scope);
                session->prewarm();
                // The chat's older entry goes first, which keeps one entry per chat and puts the
                // new one at the end. Preparing a chat again therefore does not push out another
                // chat's session.
                std::erase_if(spares_, [&](const auto& e) { return e.first == chatID; });
                spares_.emplace_back(chatID, Entry{std::move(session), std::move(log), scope, clock_.now()});
                // A setting of 0 or less counts as 1; without that the cast would turn a negative
                // number into a huge limit.
                const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(1, config_.liveSessions));
                if (spares_.size() > limit) {
                    auto oldest = spares_.begin();
                    // One removal is enough, as each prepare adds at most one entry. With a limit
                    // of 2 and spares for A and B, preparing C makes three and drops A, the
                    // earliest. The strict comparison keeps the first of equal dates.
                    for (auto it = spares_.begin(); it != spares_.end(); ++it)
                        if (it->second.created < oldest->second.created) oldest = it;
                    spares_.erase(oldest);
                }
            }
            promise->finish();
        });
    });
}

// Drops only the spare. A turn that has already taken its session out of the pool holds it itself
// and goes on.
QFuture<void> FoundationAdvisorModel::endSession(const QUuid& chatID)
{
    return thread_.executor().run(
        [this, chatID] { std::erase_if(spares_, [&](const auto& e) { return e.first == chatID; }); });
}

QFuture<std::vector<QUuid>> FoundationAdvisorModel::preparedChats()
{
    return thread_.executor().run([this] {
        std::vector<QUuid> chats;
        for (const auto& [chat, entry] : spares_) chats.push_back(chat);
        return chats;
    });
}

// Gives the turn the chat's spare if it was made for the same scope, else a new session. The tools
// were built for one scope, so a spare of another scope cannot be used.
std::pair<std::shared_ptr<platform::ModelSession>, ToolCallLog> FoundationAdvisorModel::takeSession(
    const TurnRequest& request)
{
    const auto it = std::find_if(spares_.begin(), spares_.end(), [&](const auto& e) { return e.first == request.chatID; });
    if (it != spares_.end()) {
        Entry entry = std::move(it->second);
        // Removed before the scope is compared, so a spare that does not match is discarded too
        // and cannot be met again by a later turn.
        spares_.erase(it);
        if (entry.scope == request.scope) return {std::move(entry.session), std::move(entry.log)};
    }
    return makeTools(request.scope);
}

// --- answering --------------------------------------------------------------------------

std::optional<AdvisorAnswer> FoundationAdvisorModel::trimAnswer(std::optional<AdvisorAnswer::Verdict> verdict,
                                                                const std::optional<std::string>& text)
{
    // Without a verdict there is no answer to build, however long the text is.
    if (!verdict || !text) return std::nullopt;
    std::string cleaned = RepetitionGuard::trimRepeats(*text);
    // Counted after trimming: a 45-character text that is one 22-character sentence said twice
    // shrinks to 22 and is refused.
    if (TextSegments::characterCount(TextSegments::toQString(cleaned)) < shortestSalvage) return std::nullopt;
    // A mark anywhere is enough, so a text cut in its second sentence is kept together with its
    // unfinished tail.
    if (cleaned.find_first_of(".!?") == std::string::npos) return std::nullopt;
    AdvisorAnswer answer;
    answer.verdict = *verdict;
    answer.answer = std::move(cleaned);
    // The partial reply gave neither of these two, so they get the most cautious values.
    answer.recoverability = AdvisorAnswer::Recoverability::unknown;
    answer.confidence = AdvisorAnswer::Confidence::low;
    return answer;
}

AgentModelError FoundationAdvisorModel::turnError(const GenerationError& error, bool smallTalk)
{
    switch (error.kind) {
    case GenerationError::Kind::exceededContextWindowSize: return AgentModelError::contextTooLong();
    case GenerationError::Kind::guardrailViolation:
    case GenerationError::Kind::refusal: return AgentModelError::guardrail();
    case GenerationError::Kind::unsupportedLanguageOrLocale: return AgentModelError::unsupportedLanguage();
    case GenerationError::Kind::decodingFailure:
        // Only an answering turn asks for a schema. Small talk leaves the switch here and ends as
        // a plain failure with the description.
        if (!smallTalk) return AgentModelError::malformedOutput();
        break;
    case GenerationError::Kind::responseTooLarge: return AgentModelError::cutForSize(error.description);
    case GenerationError::Kind::other:
        // A status of 0 or less counts as no status, and the error then falls through to the
        // general failure. A 503 is passed on as 503 with its description.
        if (error.serverStatus > 0) return AgentModelError::serverStatus(error.serverStatus, error.description);
        break;
    }
    return AgentModelError::failed(error.description);
}

TurnResult::Shortening FoundationAdvisorModel::shortening(const GenerationError& error)
{
    switch (error.kind) {
    case GenerationError::Kind::decodingFailure: return TurnResult::Shortening::unreadable;
    case GenerationError::Kind::responseTooLarge: return TurnResult::Shortening::tooLarge;
    default: return TurnResult::Shortening::unfinished;
    }
}

// Returns the future at once; all work on the turn happens in the posted task. The promise is
// started before its future is handed out, and the request is copied into the turn because the
// caller's reference may be gone by the time the task runs.
QFuture<AdvisorModel::TurnOutcome<TurnResult>> FoundationAdvisorModel::respond(const TurnRequest& request,
                                                                               PartialAnswerHandler onPartial)
{
    auto turn = std::make_shared<Turn>();
    turn->request = request;
    turn->onPartial = std::move(onPartial);
    turn->promise.start();
    QFuture<TurnOutcome<TurnResult>> future = turn->promise.future();
    thread_.executor().post([this, turn] { startTurn(turn); });
    return future;
}

void FoundationAdvisorModel::startTurn(const std::shared_ptr<Turn>& turn)
{
    // This set is what keeps the turn alive between events, since the callbacks below hold only
    // weak references.
    turns_.insert(turn);
    // A caller that cancels the turn's future stops its generation at once.
    turn->watcher = new QFutureWatcher<TurnOutcome<TurnResult>>(thread_.executor().context());
    // A strong reference in the stream's handler would close a circle, as the turn owns the
    // stream, and the turn would outlive its end.
    std::weak_ptr<Turn> weak = turn;
    QObject::connect(turn->watcher, &QFutureWatcherBase::canceled, turn->watcher, [this, weak] {
        if (auto t = weak.lock()) endTurn(t, std::nullopt);
    });
    // Attached after the connection, so that a cancellation made before this task ran still
    // reaches the handler.
    turn->watcher->setFuture(turn->promise.future());

    checkAvailability([this, weak](std::optional<AgentAvailability> a) {
        const auto t = weak.lock();
        // The caller may have cancelled while the availability check was waiting.
        if (!t || t->ended) return;
        if (!a) return endTurn(t, std::nullopt);
        if (*a != AgentAvailability::available())
            return endTurn(t, std::unexpected(AgentModelError::unavailable(a->message())));

        // The spare is taken only after the check, so a turn that was cancelled or refused before
        // this point leaves the chat's prepared session in the pool.
        auto [session, log] = takeSession(t->request);
        t->session = std::move(session);
        t->log = std::move(log);
        (void)t->log->drain();  // what a prepared session held belongs to no turn
        platform::GenerationOptions options;
        options.temperature = config_.temperature;
        options.maximumResponseTokens = maximumResponseTokens;
        // Events are posted to the executor and not delivered inside this call, so `stream` is set
        // before onStreamEvent first uses it.
        t->stream = t->session->streamResponse(
            t->request.prompt, AdvisorReply::schema(), true, options, thread_.executor(),
            [this, weak](const ResponseStream::Event& event) {
                if (auto t = weak.lock()) onStreamEvent(t, event);
            });
    });
}

// Handles one stream event. A snapshot either continues the turn or stops it; the other kinds end
// it. Each way out goes through endTurn, directly or by returnSalvage.
void FoundationAdvisorModel::onStreamEvent(const std::shared_ptr<Turn>& turn, const ResponseStream::Event& event)
{
    if (turn->ended) return;
    // The watcher reports a cancellation through the event loop, so a stream event can get here
    // before that signal does.
    if (turn->promise.isCanceled()) return endTurn(turn, std::nullopt);
    switch (event.kind) {
    case ResponseStream::Event::Kind::snapshot: {
        turn->latest = event.snapshot;
        const AdvisorReply::Partial partial = AdvisorReply::Partial::fromSnapshot(event.snapshot);
        const std::string text = partial.answer.value_or("");
        // The test needs the raw text, because trimming would remove the very repeats it looks
        // for.
        if (const auto stop = RepetitionGuard::stopReason(text)) {
            qCInfo(Log::agent(), "Stopped a repeating answer after %ld characters",
                   static_cast<long>(TextSegments::characterCount(TextSegments::toQString(text))));
            turn->stream->stop();
            const auto why = *stop == RepetitionGuard::Stop::overBudget ? TurnResult::Shortening::stoppedAtLength
                                                                         : TurnResult::Shortening::stoppedRepeating;
            // Uses this snapshot's text and not the published one, which is a snapshot behind at
            // this point. If trimming leaves too little, the turn fails as malformed output.
            return returnSalvage(turn, partial.verdict, text, why, AgentModelError::malformedOutput());
        }
        if (turn->onPartial) turn->onPartial(PartialAnswer{partial.verdict, RepetitionGuard::trimRepeats(text)});
        turn->publishedVerdict = partial.verdict;
        turn->publishedText = text;
        return;
    }
    case ResponseStream::Event::Kind::finished: {
        // The stream ended without a single snapshot, so there is nothing to read or salvage.
        if (!turn->latest) return endTurn(turn, std::unexpected(AgentModelError::failed("empty response")));
        const auto content = turn->latest->completeContent();
        const auto reply = content ? AdvisorReply::fromContent(*content) : std::unexpected(content.error());
        // The complete reply replaces the partials, and `false` marks the answer as not shortened.
        // Draining the log here attaches the tool calls made during this turn.
        if (reply) return endTurn(turn, TurnResult{reply->advisorAnswer(), turn->log->drain(), false});
        // The decoding error itself is of no use to anyone. A reply the
        // token limit cut is short for that reason, not because the model
        // stopped early; a whole reply that does not fit the schema came
        // complete, but could not be read.
        const auto why = event.reachedTokenLimit ? TurnResult::Shortening::stoppedAtLength
                         : content               ? TurnResult::Shortening::unreadable
                                                 : TurnResult::Shortening::unfinished;
        return returnSalvage(turn, turn->publishedVerdict, turn->publishedText, why,
                             AgentModelError::malformedOutput());
    }
    case ResponseStream::Event::Kind::failed:
        qCCritical(Log::agent(), "Generation failed: %s", event.error.description.c_str());
        // A server that sent what cannot be read did not stop early, nor
        // did one whose answer Brackwyn cut for its size.
        return returnSalvage(turn, turn->publishedVerdict, turn->publishedText, shortening(event.error),
                             turnError(event.error, false));
    case ResponseStream::Event::Kind::cancelled: return endTurn(turn, std::nullopt);
    }
}

// Ends the turn with a shortened answer if trimAnswer accepts the text, else with the given error.
// The tool calls go out only with an answer; the error carries none.
void FoundationAdvisorModel::returnSalvage(const std::shared_ptr<Turn>& turn,
                                           std::optional<AdvisorAnswer::Verdict> verdict,
                                           const std::optional<std::string>& text, TurnResult::Shortening why,
                                           AgentModelError otherwise)
{
    if (auto answer = trimAnswer(verdict, text))
        return endTurn(turn, TurnResult{std::move(*answer), turn->log->drain(), true, why});
    endTurn(turn, std::unexpected(std::move(otherwise)));
}

// The one place that settles a turn: an outcome fulfils its promise, no outcome cancels it. It may
// be called again for the same turn, and only the first call counts.
void FoundationAdvisorModel::endTurn(const std::shared_ptr<Turn>& turn, std::optional<TurnOutcome<TurnResult>> outcome)
{
    if (turn->ended) return;
    // Set before the promise is touched, because cancelling the future raises the watcher's
    // signal, whose handler calls endTurn again.
    turn->ended = true;
    if (turn->stream) turn->stream->stop();
    if (outcome) {
        fulfil(turn->promise, std::move(*outcome));
    } else {
        cancelPromise(turn->promise);
    }
    // Deleted later and not at once, since this may be running inside the watcher's own cancel
    // signal.
    if (turn->watcher) turn->watcher->deleteLater();
    turn->watcher = nullptr;
    // Last, because this drops the owning reference. The caller's shared pointer keeps the turn
    // valid until the call returns.
    turns_.erase(turn);
}

// --- small talk ---------------------------------------------------------------------------

QFuture<AdvisorModel::TurnOutcome<std::string>> FoundationAdvisorModel::smallTalk(const TurnRequest& request)
{
    return thread_.executor().start<TurnOutcome<std::string>>([this, prompt = request.prompt](auto promise) {
        checkAvailability([this, promise, prompt](std::optional<AgentAvailability> a) {
            if (!a) return cancelPromise(*promise);
            if (*a != AgentAvailability::available())
                return fulfil(*promise, TurnOutcome<std::string>(std::unexpected(AgentModelError::unavailable(a->message()))));
            // Read again for each request, unlike the answering instructions. A text that cannot
            // be loaded does not fail the request; the built-in sentence takes its place.
            const auto loaded = resources_.smalltalk ? resources_.smalltalk() : std::nullopt;
            const std::string instructions = loaded ? loaded->text : std::string(defaultSmallTalkInstructions);
            // A session of its own, never pooled.
            auto session = platform_->makeSession({}, instructions);
            platform::GenerationOptions options;
            options.temperature = smallTalkTemperature;
            QFuture<std::expected<std::string, GenerationError>> reply = session->respond(prompt, options);
            // A caller that cancels the reply (the person's Stop) ends the
            // request at once, and the reply with it.
            auto* watcher = new QFutureWatcher<TurnOutcome<std::string>>(thread_.executor().context());
            // Cancelling a future does not finish it, so the handler does that itself. When the
            // cancelled reply is reported below, the promise is already settled and stays as it
            // is.
            QObject::connect(watcher, &QFutureWatcherBase::canceled, watcher, [promise, reply]() mutable {
                reply.cancel();
                promise->finish();
            });
            // Both an ordinary end and a cancelled one finish the promise, so the watcher is
            // removed either way.
            QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
            watcher->setFuture(promise->future());
            // The handler captures the session to keep it alive until the reply has arrived;
            // nothing else holds it.
            thread_.executor().whenFinished(
                reply,
                [promise, session](std::optional<std::expected<std::string, GenerationError>> reply) {
                    if (!reply) return cancelPromise(*promise);
                    if (*reply) return fulfil(*promise, TurnOutcome<std::string>(std::string(SettingsText::trimWhitespaceAndNewlines(**reply))));
                    qCCritical(Log::agent(), "Small talk failed: %s", reply->error().description.c_str());
                    fulfil(*promise, TurnOutcome<std::string>(std::unexpected(turnError(reply->error(), true))));
                });
        });
    });
}

}  // namespace brackwyn
