// The turns of the assistant coordinator: how a message is taken and
// routed, and the five bodies that answer it (Collector commands, staging
// the safe parts, cleanup plans, questions for the model, small talk).
//
// Every body runs on the main thread and waits only through watchers owned
// by the coordinator. After each wait it first asks whether its turn was
// cancelled (an erase of the history, the coordinator going): a cancelled
// turn ends idle with nothing added or stored, so that a shown
// conversation never stays busy for good. The person's Stop does not wait
// for that: it ends the turn at once, keeping the question with a note
// that it was stopped, and the body's next step finds its turn ended. Only
// small talk, which has no fallback, tells of a cancelled model call it
// did not ask for in a notice, as of any other error of it.
//
// Nothing the model says acts: the coordinator touches the Collector only
// for a routed message of the person, and stages only through the
// Collector access, whose own checks judge the real path.

#include "assistant/coordinator/AgentCoordinator.h"

#include "assistant/logic/AgentGoal.h"
#include "assistant/logic/CleanupPlans.h"
#include "assistant/logic/CollectorCommand.h"
#include "assistant/logic/ContextBuilder.h"
#include "assistant/logic/MessageNormalizer.h"
#include "assistant/model/RepetitionGuard.h"
#include "assistant/model/ReplyValidator.h"
#include "config/Formatting.h"
#include "config/Log.h"
#include "platform/MainThread.h"
#include "platform/Uuid.h"
#include "search/QueryText.h"

#include <QPointer>
#include <QUnhandledException>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <set>

namespace brackwyn {

namespace {

using Action = AdvisorAnswer::Action;
using Kind = AgentCoordinator::TurnRoute::Kind;


bool isFolderLike(AgentSubject::Kind kind)
{
    return kind == AgentSubject::Kind::folder || kind == AgentSubject::Kind::package;
}

// Strictly below `root` (both normalised paths).
bool isInside(const std::string& path, const std::string& root)
{
    if (root == "/") return path.size() > 1 && path.front() == '/';
    return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator)
{
    std::string out;
    for (const auto& piece : pieces) {
        if (!out.empty()) out.append(separator);
        out.append(piece);
    }
    return out;
}

// A reply the coordinator composes itself, from fixed sentences.
AdvisorAnswer actionReply(const std::vector<std::string>& sentences, std::vector<Action> actions)
{
    AdvisorAnswer answer;
    answer.verdict = AdvisorAnswer::Verdict::notSure;
    answer.answer = joined(sentences, " ");
    answer.recoverability = AdvisorAnswer::Recoverability::unknown;
    answer.actions = std::move(actions);
    answer.confidence = AdvisorAnswer::Confidence::high;
    answer.isActionReply = true;
    return answer;
}

std::string alreadyInsideSentence(const std::string& name, const std::string& folder)
{
    return name + " is already in the Collector as part of " + folder + ".";
}

std::string refusedSentence(const std::string& name, const std::string& reason)
{
    // The reason stands as the Collector gave it, without a period.
    return "Brackwyn couldn't stage " + name + ": " + reason;
}

// Why an item a mount keeps is not staged: the verdict's own words, then
// the removal's reason, which says what to do first.
std::string keptByMountSentence(const std::string& name, SafetyVerdict::Kind kind,
                                const std::optional<std::string>& reason)
{
    std::string sentence = "Brackwyn won't stage " + name +
                           (kind == SafetyVerdict::Kind::diskInUse ? " while its disk is in use."
                                                                   : " while a volume is mounted there.");
    if (reason && !reason->empty()) {
        sentence += " " + *reason;
        if (sentence.back() != '.') sentence += '.';
    }
    return sentence;
}

std::string notStagedSentence(const std::string& name)
{
    return "Brackwyn couldn't stage " + name + " right now. Try Add to Collector from the item's menu.";
}

// The sheet a safe part is staged with: the candidate alone.
ItemFacts partFacts(const CleanupCandidate& part)
{
    ItemFacts facts(part.path, part.name, part.isDirectory ? AgentSubject::Kind::folder : AgentSubject::Kind::file,
                    part.size);
    facts.label = SafetyLabel::safe;
    facts.inScan = true;
    return facts;
}

// Messages of the current conversation before the running exchange.
std::vector<ChatMessage> earlierThan(const AgentState& state, std::int64_t exchange)
{
    std::vector<ChatMessage> out;
    for (auto& m : state.currentMessages())
        if (m.exchange < exchange) out.push_back(std::move(m));
    return out;
}

std::string describe(const AgentModelError& error)
{
    return error.text().empty() ? error.message() : error.message() + " (" + error.text() + ")";
}

// The error a finished model future carries when the model's work threw
// instead of answering (any kind of error, taken as a failure with its
// description); nothing when it threw nothing. Such a future also reads as
// cancelled, so this is asked first.
template <typename T>
std::optional<AgentModelError> thrownError(QFuture<T>& future)
{
    try {
        future.waitForFinished();  // finished already; rethrows what the work threw
    } catch (const QUnhandledException& e) {
        try {
            if (e.exception()) std::rethrow_exception(e.exception());
        } catch (const std::exception& inner) {
            return AgentModelError::failed(inner.what());
        } catch (...) {
        }
        return AgentModelError::failed("unknown error");
    } catch (const std::exception& e) {
        return AgentModelError::failed(e.what());
    } catch (...) {
        return AgentModelError::failed("unknown error");
    }
    return std::nullopt;
}

template <typename T>
bool holdsResult(const QFuture<T>& future)
{
    return !future.isCanceled() && future.resultCount() > 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Routing

std::optional<ItemFacts> AgentCoordinator::focusFacts(const AgentState& state)
{
    const auto messages = state.currentMessages();
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->role != ChatMessage::Role::assistant) continue;
        // Only the newest reply counts.
        if (!it->facts || !isInside(it->facts->path, state.subject().path)) return std::nullopt;
        return it->facts;
    }
    return std::nullopt;
}

CleanupCandidate AgentCoordinator::candidateFromFacts(const ItemFacts& facts)
{
    return {facts.name, facts.path, facts.sizeOnDisk,
            facts.kind != AgentSubject::Kind::file && facts.kind != AgentSubject::Kind::symlink, facts.label,
            facts.category.value_or("")};
}

std::string AgentCoordinator::promptQuestion(std::string_view text)
{
    const std::string normalized = MessageNormalizer::normalize(text);
    if (normalized == joined(IntentDetector::words(text), " ")) return std::string(text);
    return std::string(text) + " (meaning: " + normalized + ")";
}

AgentCoordinator::TurnRoute AgentCoordinator::route(std::string_view text, bool isFollowUp,
                                                    const std::optional<CleanupCandidate>& focus,
                                                    const AgentState& state)
{
    namespace chip = FollowUpPlanner;
    if (focus) return TurnRoute::question(focus);
    const bool folderLike = isFolderLike(state.subject().kind);
    const std::optional<ItemFacts> focused = focusFacts(state);

    // Chips first: they never reach the detectors.
    if (text == chip::removeInside || text == chip::removeMoreHere)
        return folderLike ? TurnRoute::plan() : TurnRoute::question(std::nullopt);
    if (text == chip::stageSafeItems) return TurnRoute::stageSafeParts();
    if (text == chip::stageIt) return TurnRoute::commandRoute(CollectorCommand::stage, focused);
    if (text == chip::unstageIt) return TurnRoute::commandRoute(CollectorCommand::unstage, focused);
    if (text == chip::openCollector) return TurnRoute::commandRoute(CollectorCommand::open, std::nullopt);
    if (text == chip::insideBiggest) {
        if (!state.facts()) return TurnRoute::question(std::nullopt);
        const auto candidates = CleanupPlanner::candidates(*state.facts());
        if (candidates.empty()) return TurnRoute::question(std::nullopt);
        // The earliest of equal sizes.
        auto biggest = candidates.begin();
        for (auto it = candidates.begin(); it != candidates.end(); ++it)
            if (it->size > biggest->size) biggest = it;
        return TurnRoute::question(*biggest);
    }

    static const std::set<std::string> pronouns = {"it", "this", "that", "its", "it's"};
    static const std::set<std::string> wholeItem = {"folder", "here", "everything"};
    const auto words = IntentDetector::words(MessageNormalizer::normalize(text));
    const bool pointsBack = std::any_of(words.begin(), words.end(), [](const auto& w) { return pronouns.contains(w); }) &&
                            std::none_of(words.begin(), words.end(), [](const auto& w) { return wholeItem.contains(w); });
    const std::optional<ItemFacts> pronounFocus = pointsBack ? focused : std::nullopt;
    const auto asCandidate = [](const std::optional<ItemFacts>& facts) {
        return facts ? std::optional(candidateFromFacts(*facts)) : std::nullopt;
    };

    if (isFollowUp) return TurnRoute::question(asCandidate(focused));
    if (folderLike && !pronounFocus && CleanupPlanDetector::isPlanRequest(text)) return TurnRoute::plan();
    if (const auto command = CollectorCommandDetector::detect(text))
        return TurnRoute::commandRoute(*command, pronounFocus);
    if (IntentDetector::detect(text) == AgentIntent::smallTalk) return TurnRoute::smallTalk();
    return TurnRoute::question(asCandidate(pronounFocus));
}

void AgentCoordinator::ask(std::string_view text, bool isFollowUp, std::optional<CleanupCandidate> focus)
{
    const std::string trimmed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
    if (isClearingChats_ || !current_ || trimmed.empty() || current_->phase() != AgentPhase::idle) return;
    const std::shared_ptr<AgentState> state = current_;

    int letters = 0;
    bool hasNumber = false;
    for (const auto& g : QueryText::graphemes(trimmed)) {
        if (QueryText::isLetter(g)) ++letters;
        if (QueryText::isNumber(g)) hasNumber = true;
    }
    if (letters < 2 && !hasNumber) {
        state->setNotice(std::string(tooShortNotice));
        return;
    }

    TurnRoute turnRoute = route(trimmed, isFollowUp, focus, *state);
    if (turnRoute.needsModel() && availability_.kind() != AgentAvailability::Kind::available) {
        if (!canChange(availability_)) {
            state->setNotice(availability_.message());
            return;
        }
        // A server started, or done loading, since the last check answers
        // now: ask once more before refusing the question.
        recheckAvailability([this, state, trimmed, isFollowUp, focus = std::move(focus)] {
            if (current_ != state) return;
            if (availability_.kind() == AgentAvailability::Kind::available)
                ask(trimmed, isFollowUp, focus);
            else
                state->setNotice(availability_.message());
        });
        return;
    }

    ChatMessage user(platform::Uuid::make(), state->nextExchange(), ChatMessage::Role::user, trimmed, std::nullopt,
                     std::nullopt, {}, clock_.now());
    // Known as running before anyone hears of the message or the phase.
    const TaskHandle task = beginTask();
    Turn turn{task, state, user, trimmed};
    turnTasks_[state->id()] = turn;
    state->appendMessage(user);
    state->setNotice(std::nullopt);
    state->setPhase(AgentPhase::preparing);
    if (turnRoute.kind == Kind::question && !state->goal())
        state->setGoal(inferAgentGoal(MessageNormalizer::normalize(trimmed)));

    platform::postTo(this, [this, turnRoute = std::move(turnRoute), turn = std::move(turn)]() mutable {
        runTurn(std::move(turnRoute), std::move(turn));
    });
}

bool AgentCoordinator::isTurnRunning(const AgentState& state) const { return turnTasks_.contains(state.id()); }

void AgentCoordinator::stopTurn()
{
    if (!current_) return;
    const auto it = turnTasks_.find(current_->id());
    if (it == turnTasks_.end()) return;
    const Turn turn = it->second;
    const TaskHandle& task = turn.task;
    task->cancelled = true;
    task->stoppedByPerson = true;
    // The model's call ends now, whichever it is; its late result, like a
    // fact read or a subject still on its way, finds the turn ended.
    if (auto cancel = std::exchange(task->cancelRunning, nullptr)) cancel();
    // A reply being stored is already the answer: it ends by itself.
    if (task->replied) return;
    endStopped(turn);
}

void AgentCoordinator::runTurn(TurnRoute turnRoute, Turn turn)
{
    if (turnStopped(turn)) return;
    switch (turnRoute.kind) {
    case Kind::command: runCommand(turnRoute.command, std::move(turnRoute.target), std::move(turn)); return;
    case Kind::question: runQuestion(std::move(turn), std::move(turnRoute.focus), true); return;
    case Kind::plan: runPlan(std::move(turn)); return;
    case Kind::stageSafeParts: stageSafeParts(std::move(turn)); return;
    case Kind::smallTalk: runSmallTalk(std::move(turn)); return;
    }
}

// ---------------------------------------------------------------------------
// Shared steps

bool AgentCoordinator::turnStopped(const Turn& turn)
{
    if (!turn.task->cancelled) return false;
    if (turn.task->ended) return true;
    turn.state->setPartial(std::nullopt);
    endTurn(turn);
    return true;
}

void AgentCoordinator::endTurn(const Turn& turn)
{
    if (std::exchange(turn.task->ended, true)) return;
    turn.task->cancelRunning = nullptr;
    // Before the phase: whoever the phase change wakes finds no turn running.
    if (const auto it = turnTasks_.find(turn.state->id()); it != turnTasks_.end() && it->second.task == turn.task)
        turnTasks_.erase(it);
    turn.state->setPhase(AgentPhase::idle);
    endTask(turn.task);
}

void AgentCoordinator::endStopped(const Turn& turn)
{
    const std::shared_ptr<AgentState>& state = turn.state;
    state->setPartial(std::nullopt);
    ChatMessage note(platform::Uuid::make(), turn.user.exchange, ChatMessage::Role::note,
                     std::string(ChatMessage::stoppedText), std::nullopt, std::nullopt, {}, clock_.now());
    state->appendMessage(note);
    endTurn(turn);
    // The question stays in the history too, marked as stopped; nothing
    // waits for the write.
    storeExchange(state, turn.user, std::move(note), state->facts());
}

void AgentCoordinator::readFacts(const Turn& turn, const AgentSubject& subject, std::function<void(ItemFacts)> then)
{
    whenFinished(source_->facts(subject), [this, turn, subject, then = std::move(then)](QFuture<ItemFacts> f) {
        if (turnStopped(turn)) return;
        // The source never fails; a lost answer reads as a bare sheet.
        then(f.resultCount() > 0 ? f.result() : ItemFacts(subject.path, subject.name, subject.kind, 0));
    });
}

void AgentCoordinator::subjectFor(const Turn& turn, std::string path, std::string name, bool isDirectory,
                                  std::function<void(AgentSubject)> then)
{
    // It reads the item's status: off the main thread.
    whenFinished(QtConcurrent::run([path, name, isDirectory] { return AgentSubject::forPath(path, name, isDirectory); }),
                 [this, turn, path, name, then = std::move(then)](QFuture<AgentSubject> f) {
                     if (turnStopped(turn)) return;
                     then(f.resultCount() > 0 ? f.result() : AgentSubject(path, name, AgentSubject::Kind::file));
                 });
}

AdvisorStagingState AgentCoordinator::stagingOf(const std::string& path)
{
    return collector_ ? collector_->stagingState(path) : AdvisorStagingState::notStaged();
}

void AgentCoordinator::attachFollowUp(AdvisorAnswer& answer, const ItemFacts& promptFacts,
                                      const std::optional<ItemFacts>& itemFacts)
{
    if (answer.followUp) return;
    answer.followUp = FollowUpPlanner::followUp(answer, promptFacts, itemFacts, stagingOf(promptFacts.path));
}

void AgentCoordinator::finishReply(const Turn& turn, AdvisorAnswer answer, const ItemFacts& replyFacts,
                                   const ItemFacts& itemFacts, std::vector<ToolCallRecord> toolCalls,
                                   std::function<void()> beforeStore, std::function<void()> afterEnd)
{
    turn.task->replied = true;
    attachFollowUp(answer, replyFacts, itemFacts);
    std::string text = answer.answer;
    ChatMessage reply(platform::Uuid::make(), turn.user.exchange, ChatMessage::Role::assistant, std::move(text),
                      std::move(answer), replyFacts, std::move(toolCalls), clock_.now());
    turn.state->appendMessage(reply);
    if (beforeStore) beforeStore();
    whenFinished(storeExchange(turn.state, turn.user, std::move(reply), itemFacts),
                 [this, turn, afterEnd = std::move(afterEnd)](QFuture<void>) {
                     endTurn(turn);
                     if (afterEnd) afterEnd();
                 });
}

// ---------------------------------------------------------------------------
// Collector commands

void AgentCoordinator::runCommand(CollectorCommand command, std::optional<ItemFacts> target, Turn turn)
{
    readFacts(turn, turn.state->subject(), [this, command, target, turn](ItemFacts item) {
        turn.state->setFacts(item);
        auto answer = [this, command, turn, item](ItemFacts reply) {
            std::vector<std::string> sentences;
            std::vector<Action> actions;
            if (QueryText::lowercased(turn.text).find("force") != std::string::npos)
                sentences.emplace_back(
                    "Brackwyn never deletes anything directly or by force; everything goes through the Collector "
                    "and then the Trash, so it can come back if you change your mind.");
            const std::string& name = reply.name;
            if (!collector_) {
                sentences.emplace_back("The Collector isn't available right now.");
            } else if (command == CollectorCommand::stage) {
                const AdvisorStagingState state = collector_->stagingState(reply.path);
                const auto* inside = std::get_if<AdvisorStagingState::InsideStagedFolder>(&state.value);
                if (inside) {
                    sentences.push_back(alreadyInsideSentence(name, inside->folderName));
                    actions = {Action::openCollector};
                } else if (state.isStaged()) {
                    sentences.push_back(name + " is already in the Collector.");
                    actions = {Action::openCollector, Action::removeFromCollector};
                } else if (reply.isProtected && (reply.protection == SafetyVerdict::Kind::diskInUse ||
                                                 reply.protection == SafetyVerdict::Kind::volumeMounted)) {
                    // The person's own file or folder, kept only while the
                    // mount lasts: the removal's own words, not the system's.
                    sentences.push_back(keptByMountSentence(name, *reply.protection, reply.protectionReason));
                    actions = {Action::revealInFinder};
                } else if (reply.isProtected || reply.label == SafetyLabel::protected_) {
                    const std::string why = reply.protectionReason ? " (" + *reply.protectionReason + ")" : "";
                    if (reply.isProtected && reply.protectedByBrackwyn)
                        sentences.push_back("Brackwyn's own safety rules keep " + name + " out of the Collector" +
                                            why + ".");
                    else
                        sentences.push_back("The system protects " + name + why +
                                            ", so Brackwyn won't stage it. Removing it could stop your computer or "
                                            "an app from working.");
                    actions = {Action::revealInFinder};
                } else if (reply.isMissing.value_or(false)) {
                    sentences.push_back(name + " is no longer on disk, so there's nothing to stage.");
                } else {
                    const AdvisorStagingState result = collector_->stage(reply);
                    if (const auto* in = std::get_if<AdvisorStagingState::InsideStagedFolder>(&result.value)) {
                        sentences.push_back(alreadyInsideSentence(name, in->folderName));
                        actions = {Action::openCollector};
                    } else if (const auto* refused = std::get_if<AdvisorStagingState::Refused>(&result.value)) {
                        sentences.push_back(refusedSentence(name, refused->reason));
                        actions = {Action::revealInFinder};
                    } else if (!result.isStaged()) {
                        sentences.push_back(notStagedSentence(name));
                    } else {
                        sentences.push_back("I've added " + name + " (" + ByteFormatter::format(reply.sizeOnDisk) +
                                            ") to the Collector. Nothing is deleted yet: review it there and choose "
                                            "Move to Trash when you're ready.");
                        if (reply.ownerApp && reply.ownerApp->running)
                            sentences.push_back("Quit " + reply.ownerApp->name.value_or("its app") +
                                                " before you clean it up.");
                        if (reply.kind == AgentSubject::Kind::app)
                            sentences.emplace_back("The Collector moves the app itself to the Trash; you can check "
                                                   "its leftover files afterwards.");
                        collector_->openCollector();
                        actions = {Action::openCollector, Action::removeFromCollector};
                    }
                }
            } else if (command == CollectorCommand::unstage) {
                if (collector_->unstage(reply.path)) {
                    sentences.push_back("I've taken " + name +
                                        " out of the Collector. Nothing was deleted, and it stays where it is.");
                    actions = {Action::addToCollector, Action::openCollector};
                } else if (const AdvisorStagingState state = collector_->stagingState(reply.path);
                           const auto* inside = std::get_if<AdvisorStagingState::InsideStagedFolder>(&state.value)) {
                    sentences.push_back(name + " is in the Collector as part of " + inside->folderName + ". Take " +
                                        inside->folderName + " out of the Collector to keep it.");
                    actions = {Action::openCollector};
                } else {
                    sentences.push_back(name + " isn't in the Collector, so nothing will happen to it.");
                }
            } else {
                collector_->openCollector();
                const int n = collector_->stagedCount();
                sentences.push_back(n == 0 ? std::string("Here's the Collector. It's empty right now.")
                                           : "Here's the Collector, with " + std::to_string(n) + " item" +
                                                 (n == 1 ? "" : "s") + " waiting for your review.");
                // The label is not looked at here.
                if (collector_->stagingState(reply.path) == AdvisorStagingState::notStaged() && !reply.isProtected &&
                    !reply.isMissing.value_or(false))
                    actions = {Action::addToCollector};
            }
            finishReply(turn, actionReply(sentences, std::move(actions)), reply, item);
        };
        if (!target) {
            answer(item);
            return;
        }
        const bool isDirectory = target->kind != AgentSubject::Kind::file && target->kind != AgentSubject::Kind::symlink;
        subjectFor(turn, target->path, target->name, isDirectory,
                   [this, turn, answer](AgentSubject subject) { readFacts(turn, subject, answer); });
    });
}

// ---------------------------------------------------------------------------
// Safe parts and plans

void AgentCoordinator::stageSafeParts(Turn turn)
{
    readFacts(turn, turn.state->subject(), [this, turn](ItemFacts item) {
        turn.state->setFacts(item);
        std::vector<CleanupCandidate> safe;
        for (auto& c : CleanupPlanner::candidates(item))
            if (c.label == SafetyLabel::safe) safe.push_back(std::move(c));

        // Only real additions count: a part the Collector already holds is
        // not staged again, and a refused one is said so.
        std::vector<std::string> added;
        std::int64_t addedBytes = 0;
        std::vector<std::string> refusals;
        if (collector_) {
            for (const auto& part : safe) {
                if (collector_->stagingState(part.path) != AdvisorStagingState::notStaged()) continue;
                const AdvisorStagingState result = collector_->stage(partFacts(part));
                if (result.isStaged()) {
                    added.push_back(part.name);
                    addedBytes += part.size;
                } else if (const auto* refused = std::get_if<AdvisorStagingState::Refused>(&result.value)) {
                    refusals.push_back(refusedSentence(part.name, refused->reason));
                } else if (result == AdvisorStagingState::notStaged()) {
                    refusals.push_back(notStagedSentence(part.name));
                }
            }
            if (!added.empty()) collector_->openCollector();
        }

        std::vector<std::string> sentences;
        if (safe.empty()) {
            sentences.emplace_back("Nothing among the biggest items here is something Brackwyn knows comes back by "
                                   "itself, so nothing was added.");
        } else if (!collector_) {
            sentences.emplace_back("The Collector isn't available right now.");
        } else if (!added.empty()) {
            const auto n = added.size();
            sentences.push_back("I've added " + std::to_string(n) + " item" + (n == 1 ? "" : "s") + " (" +
                                ByteFormatter::format(addedBytes) + ") to the Collector: " + joined(added, ", ") +
                                ". Nothing is deleted yet: review them there and choose Move to Trash when you're "
                                "ready.");
            sentences.insert(sentences.end(), refusals.begin(), refusals.end());
        } else if (!refusals.empty()) {
            sentences = refusals;
        } else {
            sentences.emplace_back("Those items are already in the Collector.");
        }
        std::vector<Action> actions;
        if (!added.empty()) actions.push_back(Action::openCollector);
        finishReply(turn, actionReply(sentences, std::move(actions)), item, item);
    });
}

void AgentCoordinator::runPlan(Turn turn)
{
    readFacts(turn, turn.state->subject(), [this, turn](ItemFacts item) {
        turn.state->setFacts(item);
        const Date now = clock_.now();
        const bool modelAnswers = availability_.kind() == AgentAvailability::Kind::available;
        if (const auto plan = CleanupPlanner::planAnswer(item, modelAnswers)) {
            const ActionContext context{false, stagingOf(item.path)};
            finishReply(turn, ReplyValidator::validate(*plan, item, context, {}, now), item, item);
            return;
        }
        if (modelAnswers) {
            runQuestion(turn, std::nullopt, true);
            return;
        }
        // The fallback is always judged as not staged. It says it is the
        // rules' own summary: no model wrote a word of it.
        const ActionContext context{false, AdvisorStagingState::notStaged()};
        AdvisorAnswer answer = ReplyValidator::validate(FallbackAnswer::compose(item, now), item, context, {}, now);
        answer.validatorNotes.insert(answer.validatorNotes.begin(), FallbackAnswer::withoutModelNote());
        finishReply(turn, std::move(answer), item, item);
    });
}

// ---------------------------------------------------------------------------
// Questions

void AgentCoordinator::runQuestion(Turn turn, std::optional<CleanupCandidate> focus, bool firstAttempt)
{
    turn.state->setPhase(AgentPhase::preparing);
    readFacts(turn, turn.state->subject(), [this, turn, focus, firstAttempt](ItemFacts item) {
        const std::shared_ptr<AgentState>& state = turn.state;
        state->setFacts(item);
        auto ask = [this, turn, focus, firstAttempt, item](ItemFacts promptFacts, std::string question) {
            const std::shared_ptr<AgentState>& state = turn.state;
            ContextBuilder::Parts parts;
            parts.question = std::move(question);
            parts.goal = state->goal();
            parts.facts = promptFacts;
            if (!state->changesSent() && !focus) parts.changes = state->changes();
            std::vector<ChatMessage> earlier = earlierThan(*state, turn.user.exchange);
            if (firstAttempt) {
                parts.summary = state->summary();
                parts.lastToolResults = state->recentToolResults();
            } else if (earlier.size() > 2) {
                earlier.erase(earlier.begin(), earlier.end() - 2);
            }
            parts.messages = std::move(earlier);
            const std::int64_t budget = firstAttempt ? 1596 : 798;
            const std::int64_t bound = firstAttempt ? config_.contextBudgetTokens : config_.contextBudgetTokens / 2;
            const std::string prompt = ContextBuilder::prompt(parts, budget, bound, clock_.now());

            state->setPhase(AgentPhase::thinking);
            state->setPartial(std::nullopt);

            // Partials apply only while this call runs: a late one of a
            // failed first attempt or of an earlier turn never shows. The
            // words so far pass the answer's own checks first, on the
            // model's thread: no command or unmeasured size ever shows, not
            // even for a moment. This turn's tool outputs come with the
            // reply, so a size only they measure waits for it.
            auto running = std::make_shared<bool>(true);
            const QPointer<AgentCoordinator> guard(this);
            std::vector<std::string> measured;
            for (const auto& call : state->recentToolResults()) measured.push_back(call.output);
            auto onPartial = [guard, running, state, promptFacts,
                              measured = std::move(measured)](const PartialAnswer& shown) {
                const PartialAnswer partial{shown.verdict,
                                            ReplyValidator::streamingText(shown.answer, promptFacts, measured)};
                platform::postToObject(guard, [running, state, partial](AgentCoordinator&) {
                    if (!*running) return;
                    if (state->phase() == AgentPhase::thinking) state->setPhase(AgentPhase::answering);
                    if (state->phase() == AgentPhase::answering) state->setPartial(partial);
                });
            };
            auto future = model_->respond(TurnRequest{state->id(), prompt, state->subject().path}, onPartial);
            turn.task->cancelRunning = [future]() mutable { future.cancel(); };
            whenFinished(future, [this, turn, focus, firstAttempt, item, promptFacts,
                                  running](QFuture<AdvisorModel::TurnOutcome<TurnResult>> f) {
                *running = false;
                turn.task->cancelRunning = nullptr;
                const std::optional<AgentModelError> thrown = thrownError(f);
                if (turnStopped(turn)) return;
                if (thrown) {
                    failQuestion(turn, focus, firstAttempt, item, promptFacts, *thrown);
                    return;
                }
                if (!holdsResult(f)) {
                    // The model's own cancellation: nothing to show.
                    turn.state->setPartial(std::nullopt);
                    endTurn(turn);
                    return;
                }
                auto outcome = f.result();
                if (outcome)
                    completeQuestion(turn, focus, item, promptFacts, std::move(*outcome));
                else
                    failQuestion(turn, focus, firstAttempt, item, promptFacts, outcome.error());
            });
        };

        std::string question = promptQuestion(turn.text);
        if (!focus) {
            ask(item, std::move(question));
            return;
        }
        question += " (It is inside " + item.name + ".)";
        subjectFor(turn, focus->path, focus->name, focus->isDirectory,
                   [this, turn, ask, question](AgentSubject subject) {
                       readFacts(turn, subject, [ask, question](ItemFacts promptFacts) { ask(promptFacts, question); });
                   });
    });
}

void AgentCoordinator::completeQuestion(const Turn& turn, const std::optional<CleanupCandidate>& focus,
                                        const ItemFacts& itemFacts, const ItemFacts& promptFacts, TurnResult result)
{
    const std::shared_ptr<AgentState>& state = turn.state;
    std::vector<std::string> measured;
    for (const auto& call : result.toolCalls) measured.push_back(call.output);
    for (const auto& call : state->recentToolResults()) measured.push_back(call.output);
    const ActionContext context{CollectorCommandDetector::mentionsRemoval(turn.text), stagingOf(promptFacts.path)};
    AdvisorAnswer answer = ReplyValidator::validate(result.answer, promptFacts, context, measured, clock_.now());
    if (result.wasShortened) answer.validatorNotes.emplace_back(shorteningNote(result.shortening));
    const AdvisorAnswer::Verdict verdict = answer.verdict;

    auto beforeStore = [this, state, toolCalls = result.toolCalls, focus, verdict, scan = promptFacts.scan] {
        state->setChangesSent(true);
        state->setRecentToolResults(toolCalls);
        // A focused answer is about a candidate, not the item.
        if (!focus) {
            auto recommendations = state->recommendations();
            recommendations.push_back(Recommendation{verdict, clock_.now(), scan});
            state->setRecommendations(std::move(recommendations));
        }
        state->setPartial(std::nullopt);
    };
    auto afterEnd = [this, state] {
        whenFinished(model_->prepareSession(state->id(), state->subject().path), [](QFuture<void>) {});
    };
    finishReply(turn, std::move(answer), promptFacts, itemFacts, std::move(result.toolCalls), beforeStore, afterEnd);
}

std::string_view AgentCoordinator::shorteningNote(TurnResult::Shortening why)
{
    switch (why) {
    case TurnResult::Shortening::stoppedRepeating: return shortenedNote;
    case TurnResult::Shortening::stoppedAtLength: return lengthLimitNote;
    case TurnResult::Shortening::unreadable: return unreadableNote;
    case TurnResult::Shortening::tooLarge: return tooLargeNote;
    case TurnResult::Shortening::unfinished: break;
    }
    return unfinishedNote;
}

void AgentCoordinator::failQuestion(const Turn& turn, const std::optional<CleanupCandidate>& focus, bool firstAttempt,
                                    const ItemFacts& itemFacts, const ItemFacts& promptFacts, AgentModelError error)
{
    using ErrorKind = AgentModelError::Kind;
    const std::shared_ptr<AgentState>& state = turn.state;
    if (firstAttempt && (error.kind() == ErrorKind::contextTooLong || error.kind() == ErrorKind::malformedOutput)) {
        // Once more with a smaller prompt; the partial stays until then.
        whenFinished(model_->endSession(state->id()), [this, turn, focus](QFuture<void>) {
            if (turnStopped(turn)) return;
            runQuestion(turn, focus, false);
        });
        return;
    }
    qCCritical(Log::agent).noquote() << "Advisor turn failed:" << QString::fromStdString(describe(error));
    state->setPartial(std::nullopt);
    if (error.kind() == ErrorKind::unavailable || error.kind() == ErrorKind::guardrail) {
        state->setNotice(error.message());
        endTurn(turn);
        // The model found itself unavailable: the panel learns it too.
        if (error.kind() == ErrorKind::unavailable) recheckAvailability();
        return;
    }
    const Date now = clock_.now();
    const ActionContext context{CollectorCommandDetector::mentionsRemoval(turn.text), stagingOf(promptFacts.path)};
    AdvisorAnswer answer = ReplyValidator::validate(FallbackAnswer::compose(promptFacts, now), promptFacts, context, {}, now);
    // Its note says why the summary stands in: the server's error, an
    // answer Brackwyn cut for its size, or an answer that did not finish.
    answer.validatorNotes.insert(answer.validatorNotes.begin(), error.fallbackNote());
    finishReply(turn, std::move(answer), promptFacts, itemFacts);
}

// ---------------------------------------------------------------------------
// Small talk

void AgentCoordinator::runSmallTalk(Turn turn)
{
    const std::shared_ptr<AgentState>& state = turn.state;
    state->setPhase(AgentPhase::thinking);
    const std::string prompt = ContextBuilder::smallTalkPrompt(turn.text, state->subject(), state->facts(),
                                                               earlierThan(*state, turn.user.exchange));
    auto future = model_->smallTalk(TurnRequest{state->id(), prompt, state->subject().path});
    turn.task->cancelRunning = [future]() mutable { future.cancel(); };
    whenFinished(future, [this, turn](QFuture<AdvisorModel::TurnOutcome<std::string>> f) {
        turn.task->cancelRunning = nullptr;
        const std::shared_ptr<AgentState>& state = turn.state;
        std::optional<AgentModelError> error = thrownError(f);
        std::optional<AdvisorModel::TurnOutcome<std::string>> outcome;
        if (!error && !holdsResult(f)) error = AgentModelError::failed("the reply was cancelled");
        if (!error) {
            outcome = f.result();
            if (!*outcome) error = outcome->error();
        }
        // The person's stop ends it quietly, as any other turn.
        if (turn.task->stoppedByPerson && turnStopped(turn)) return;
        // Small talk has no fallback: every error, its cancellation too,
        // ends in a notice. A reply that comes back to a stopped turn is
        // dropped.
        if (error) {
            qCCritical(Log::agent).noquote() << "Small talk failed:" << QString::fromStdString(describe(*error));
            state->setNotice(error->message());
            endTurn(turn);
            if (error->kind() == AgentModelError::Kind::unavailable) recheckAvailability();
            return;
        }
        if (turnStopped(turn)) return;
        turn.task->replied = true;
        // The model's words, checked as an answer's are.
        std::vector<std::string> notes;
        std::string text = (*outcome)->empty()
                               ? std::string(ChatMessage::wavingHandText)
                               : ReplyValidator::checkedAnswer(**outcome, state->facts(), {}, notes);
        ChatMessage reply(platform::Uuid::make(), turn.user.exchange, ChatMessage::Role::assistant, std::move(text),
                          std::nullopt, std::nullopt, {}, clock_.now());
        state->appendMessage(reply);
        // Without facts the exchange stays in memory only.
        if (!state->facts()) {
            endTurn(turn);
            return;
        }
        whenFinished(storeExchange(state, turn.user, std::move(reply), state->facts()),
                     [this, turn](QFuture<void>) { endTurn(turn); });
    });
}

}  // namespace brackwyn
