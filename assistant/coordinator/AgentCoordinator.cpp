/*
 * Runs the assistant's conversations: which item's chat is shown, which facts it works with, how
 * exchanges reach the history, and whether the model can be used. Store reads and writes are
 * queued on a pool with a single thread, and their results come back as callbacks that update the
 * observable fields. Opening an item looks for a live state in the table, then for a stored chat,
 * and otherwise makes a new state; facts are loaded and the model's session prepared after that.
 * Opens are tracked as tasks, so that a newer one can supersede an older one and erasing the
 * history can wait until they have ended.
 */
#include "assistant/coordinator/AgentCoordinator.h"

#include "assistant/model/AgentInstructions.h"
#include "assistant/model/FoundationAdvisorModel.h"
#include "assistant/model/ScriptedAdvisorModel.h"
#include "assistant/model/UnavailableAdvisorModel.h"
#include "config/Log.h"
#include "persistence/DataDirectory.h"
#include "platform/MainThread.h"
#include "platform/Observable.h"
#include "platform/Uuid.h"
#include "scan/tree/ScanTree.h"

#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <set>

namespace brackwyn {

namespace {


// The version of the answering instructions a new chat records; 0 when
// the shipped file is missing.
std::int64_t instructionsVersion()
{
    const auto& text = AgentInstructions::instructions();
    return text ? text->version : 0;
}

}  // namespace

// Tries the scripted model first, then the platform's, and falls back to one that reports itself
// unavailable, so the caller gets a model object in every case. The scripted setting wins even
// where the platform has a model.
std::shared_ptr<AdvisorModel> chooseAdvisorModel(const AgentConfig& config, AgentDataSource& source,
                                                 std::shared_ptr<platform::ModelPlatform> platform)
{
    // Exactly the word: "Scripted" or " scripted" are some other model.
    if (config.modelKind == "scripted")
        return std::make_shared<ScriptedAdvisorModel>(source, AgentAvailability::available());
    // A null platform counts as one without a model.
    if (platform && platform->hasModel())
        return std::make_shared<FoundationAdvisorModel>(config, source, std::move(platform));
    // No operating-system version stands in the way here, only a missing
    // model.
    return std::make_shared<UnavailableAdvisorModel>(AgentAvailability::deviceNotEligible());
}

std::string AgentCoordinator::defaultStoreURL()
{
    return ChatStore::defaultURL(DataDirectory(std::nullopt).rootPath());
}

// Gives either a store without an error text or a null store with one. It runs on the store
// thread, so it works only on its arguments.
AgentCoordinator::StoreOpening AgentCoordinator::openChatStore(const std::string& url, const AgentConfig& config)
{
    auto opened = ChatStore::open(url, config);
    if (opened) return {std::move(*opened), std::nullopt};
    return {nullptr, "Chat history can't be saved (" + opened.error().description() + ")."};
}

// ---------------------------------------------------------------------------
// Plumbing

template <typename Work, typename Done>
void AgentCoordinator::onStoreThread(Work work, Done done)
{
    using Result = std::invoke_result_t<Work>;
    // The work runs on the store thread and should own copies of what it uses, as the
    // coordinator's fields belong to the main thread. It has to return a value, because done
    // receives f.result(); callers whose store call yields nothing return has_value() instead.
    whenFinished(QtConcurrent::run(&storePool_, std::move(work)), [done = std::move(done)](QFuture<Result> f) mutable {
        // The pool runs every job it accepted; a cancelled job only
        // happens while the coordinator goes.
        if (f.isCanceled() || f.resultCount() == 0) return;
        done(f.result());
    });
}

// Calls back at once when the opening is over, otherwise from storeOpened. The callback may thus
// run before this returns, and it has to cope with a null store, which is what a failed opening
// leaves.
void AgentCoordinator::withStore(std::function<void(const std::shared_ptr<ChatStore>&)> then)
{
    if (storeKnown_)
        then(store_);
    else
        storeWaiters_.push_back(std::move(then));
}

void AgentCoordinator::storeOpened(StoreOpening opening)
{
    // Known means that the opening is over, not that it succeeded. After a failure later callers
    // get the null store at once instead of waiting for good.
    storeKnown_ = true;
    store_ = std::move(opening.store);
    if (opening.error) qCWarning(Log::agent).noquote() << "chat history unavailable:" << QString::fromStdString(*opening.error);
    setStorageError(std::move(opening.error));
    // Waiters run in the order they were queued, and only after the store and the error text are
    // in place.
    auto waiters = std::move(storeWaiters_);
    storeWaiters_.clear();
    for (auto& waiter : waiters) waiter(store_);
}

// A task counts as running from here until endTask. Each way out of an operation has to end its
// task, since stopTasks waits for the list to become empty.
AgentCoordinator::TaskHandle AgentCoordinator::beginTask()
{
    auto task = std::make_shared<Task>();
    tasks_.push_back(task);
    return task;
}

void AgentCoordinator::endTask(const TaskHandle& task)
{
    std::erase(tasks_, task);
    // A superseded open may end after its successor began, and must not clear the successor's
    // handle.
    if (openTask_ == task) openTask_.reset();
    if (!tasks_.empty() || tasksEndedWaiters_.empty()) return;
    // The list is emptied before the calls, so a waiter that calls stopTasks again can queue a new
    // one without disturbing the loop.
    auto waiters = std::move(tasksEndedWaiters_);
    tasksEndedWaiters_.clear();
    for (auto& waiter : waiters) waiter();
}

// Asks the running tasks to stop and calls back when the last has ended, at once if there is none.
// An open isn't interrupted: it sees the cancelled flag in its next callback and ends itself
// there.
void AgentCoordinator::stopTasks(std::function<void()> then)
{
    // A copy: a task's own cancel may not end it here, but stay safe.
    const auto running = tasks_;
    for (const auto& task : running) {
        task->cancelled = true;
        // The function is taken out before it is called, so a second stop finds nothing left to
        // call.
        if (auto cancel = std::exchange(task->cancelRunning, nullptr)) cancel();
    }
    if (tasks_.empty())
        then();
    else
        tasksEndedWaiters_.push_back(std::move(then));
}

// ---------------------------------------------------------------------------
// Construction

AgentCoordinator::AgentCoordinator(AgentConfig config, std::shared_ptr<AgentDataSource> source,
                                   std::shared_ptr<AdvisorModel> model, const platform::Clock& clock,
                                   std::string storeURL, UsageEventSink track, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      source_(std::move(source)),
      model_(std::move(model)),
      clock_(clock),
      track_(std::move(track))
{
    // One thread, so that store jobs run one after another in the order
    // they were asked for; the first one opens the store.
    storePool_.setMaxThreadCount(1);
    whenFinished(QtConcurrent::run(&storePool_, [url = std::move(storeURL), config = config_] {
                     return openChatStore(url, config);
                 }),
                 [this](QFuture<StoreOpening> f) {
                     // A job without a result counts as an opening with neither store nor error
                     // text, so the waiters are still released.
                     storeOpened(f.resultCount() > 0 ? f.result() : StoreOpening{});
                 });
    // The store is still being opened, so this request waits in storeWaiters_ until storeOpened
    // runs.
    refreshRecentChats();
    refreshAvailability();
}

AgentCoordinator::~AgentCoordinator()
{
    // Nothing that waits may run any more; the watchers go with this
    // object, and the store's pool finishes its jobs before the store goes.
    for (const auto& task : tasks_) {
        task->cancelled = true;
        if (auto cancel = std::exchange(task->cancelRunning, nullptr)) cancel();
    }
    storeWaiters_.clear();
    tasksEndedWaiters_.clear();
    availabilityWaiters_.clear();
    // The poll's callback uses this object, and the scheduler may be one from outside that lives
    // on.
    if (pollTask_) scheduler().cancel(*pollTask_);
}

void AgentCoordinator::refreshAvailability()
{
    if (!config_.enabled) {
        // The constructor calls this too. Posting lets the change signals fire after construction,
        // when somebody can be connected to them.
        platform::postTo(this, [this] {
            setAvailability(AgentAvailability::disabled());
            setHasCheckedAvailability(true);
        });
        return;
    }
    // The flag is set even when the check brought no result: it says that the model was asked, not
    // that it can be used.
    recheckAvailability([this] { setHasCheckedAvailability(true); });
}

// Tells which states are worth asking about again. Any kind not listed here ends the polling,
// because schedulePoll tests this before it arms a check.
bool AgentCoordinator::canChange(const AgentAvailability& availability)
{
    using Kind = AgentAvailability::Kind;
    const Kind kind = availability.kind();
    return kind == Kind::unavailable || kind == Kind::appleIntelligenceOff || kind == Kind::modelDownloading;
}

// Overlapping calls share one check: while one runs, a further call only adds its callback, and
// the running check calls them all when it finishes.
void AgentCoordinator::recheckAvailability(std::function<void()> then)
{
    if (then) availabilityWaiters_.push_back(std::move(then));
    if (isCheckingAvailability_) return;
    if (!config_.enabled) {
        // Turned off for this run: nothing to ask.
        auto waiters = std::exchange(availabilityWaiters_, {});
        for (auto& waiter : waiters) waiter();
        return;
    }
    isCheckingAvailability_ = true;
    // This check takes the place of the pending poll. The next one is armed when the check has
    // finished.
    if (pollTask_) scheduler().cancel(*std::exchange(pollTask_, std::nullopt));
    whenFinished(model_->availability(), [this](QFuture<AgentAvailability> f) {
        // Cleared before the waiters run, so that one of them can start another check.
        isCheckingAvailability_ = false;
        // Without a result the last known availability stands.
        if (f.resultCount() > 0) setAvailability(f.result());
        auto waiters = std::exchange(availabilityWaiters_, {});
        for (auto& waiter : waiters) waiter();
        // Comes after the waiters: if one of them started a new check, this does nothing and the
        // end of that check arms the poll.
        schedulePoll();
    });
}

platform::Scheduler& AgentCoordinator::scheduler()
{
    // A scheduler set from outside takes precedence; the Qt one is built the first time it is
    // needed.
    if (scheduler_) return *scheduler_;
    if (!ownScheduler_) ownScheduler_ = std::make_unique<platform::QtScheduler>(this);
    return *ownScheduler_;
}

// Arms a single check, not a repeating timer. The polling goes on because each finished check
// calls this again, and it stops by itself once nobody watches or the state can no longer change.
void AgentCoordinator::schedulePoll()
{
    if (pollTask_ || isCheckingAvailability_ || availabilityWatchers_ == 0 || !canChange(availability_)) return;
    pollTask_ = scheduler().schedule(availabilityRecheckInterval, [this] {
        // Cleared first, or recheckAvailability would try to cancel the very task that is running.
        pollTask_.reset();
        recheckAvailability();
    });
}

// Polling goes on while at least one of the returned handles is alive. With two handles the count
// is 2, and the pending poll is cancelled when the second is released.
std::shared_ptr<void> AgentCoordinator::watchAvailability()
{
    ++availabilityWatchers_;
    schedulePoll();
    // A handle may outlive the coordinator; the guarded pointer then makes its release do nothing.
    const QPointer<AgentCoordinator> self(this);
    // The handle holds a null pointer and matters only for its deleter, which shared_ptr runs for
    // null as well. Testing the handle as a bool therefore gives false even while it is watching.
    return std::shared_ptr<void>(nullptr, [self](void*) {
        if (self) self->unwatchAvailability();
    });
}

void AgentCoordinator::unwatchAvailability()
{
    // A check already under way isn't stopped; when it ends, schedulePoll finds no watchers and
    // arms nothing.
    if (--availabilityWatchers_ > 0 || !pollTask_) return;
    scheduler().cancel(*std::exchange(pollTask_, std::nullopt));
}

// ---------------------------------------------------------------------------
// Observable fields

void AgentCoordinator::setIsShowingHistory(bool showing)
{
    if (platform::assignIfChanged(isShowingHistory_, showing)) emit isShowingHistoryChanged();
    // Reloads even when the history was already showing, so asking for it again brings the list up
    // to date.
    if (showing) reloadAllChats();
}

void AgentCoordinator::setCurrent(std::shared_ptr<AgentState> state)
{
    current_ = std::move(state);
    // Signals even when the same state is set again, as happens when the shown item is reopened
    // from the history.
    emit currentChanged();
}

void AgentCoordinator::setRecentChats(std::vector<ChatSummary> chats)
{
    if (platform::assignIfChanged(recentChats_, std::move(chats))) emit recentChatsChanged();
}

void AgentCoordinator::setAllChats(std::vector<ChatSummary> chats)
{
    if (platform::assignIfChanged(allChats_, std::move(chats))) emit allChatsChanged();
}

void AgentCoordinator::setAvailability(AgentAvailability availability)
{
    // Has to be read before assignIfChanged overwrites the old value.
    const std::string before = availability_.message();
    if (!platform::assignIfChanged(availability_, std::move(availability))) return;
    // A notice that gave the old availability's reason is no longer true.
    if (!before.empty()) {
        for (const auto& state : states_)
            if (state->notice() == before) state->setNotice(std::nullopt);
        // The shown conversation can be outside the table, for instance after clearStates, so it
        // is looked at separately.
        if (current_ && current_->notice() == before) current_->setNotice(std::nullopt);
    }
    emit availabilityChanged();
}

void AgentCoordinator::setHasCheckedAvailability(bool checked)
{
    if (platform::assignIfChanged(hasCheckedAvailability_, checked)) emit hasCheckedAvailabilityChanged();
}

void AgentCoordinator::setStorageError(std::optional<std::string> error)
{
    if (platform::assignIfChanged(storageError_, std::move(error))) emit storageErrorChanged();
}

void AgentCoordinator::setIsClearingChats(bool clearing)
{
    if (platform::assignIfChanged(isClearingChats_, clearing)) emit isClearingChatsChanged();
}

std::shared_ptr<AgentState> AgentCoordinator::state(const QUuid& id) const
{
    for (const auto& s : states_)
        if (s->id() == id) return s;
    return nullptr;
}

std::shared_ptr<AgentState> AgentCoordinator::stateWithKey(const std::string& key) const
{
    for (const auto& s : states_)
        if (s->subject().key() == key) return s;
    return nullptr;
}

void AgentCoordinator::removeState(const QUuid& id)
{
    // Only the table lets go of the state. If it is also the current one, current_ keeps it alive
    // and shown until it is replaced.
    std::erase_if(states_, [&](const auto& s) { return s->id() == id; });
    emit statesChanged();
}

void AgentCoordinator::clearStates()
{
    states_.clear();
    emit statesChanged();
}

// ---------------------------------------------------------------------------
// The conversation table

void AgentCoordinator::makeCurrent(const std::shared_ptr<AgentState>& state)
{
    // Enters the state into the table; current_ is set by the caller afterwards. A state with a
    // known id takes over the old one's slot, and a new one goes to the end, so the front holds
    // the longest-standing entry.
    const auto same = std::find_if(states_.begin(), states_.end(), [&](const auto& s) { return s->id() == state->id(); });
    if (same != states_.end())
        *same = state;
    else
        states_.push_back(state);
    emit statesChanged();

    // With liveSessions at 2 the doubled value 4 is raised to 6; with 5 the cap is 10.
    const auto cap = static_cast<std::size_t>(std::max<std::int64_t>(2 * config_.liveSessions, 6));
    if (states_.size() <= cap) return;
    // Looks from the oldest entry on for one that can go. If the others are all busy, nothing is
    // removed and the table stays above its cap for now.
    for (auto it = states_.begin(); it != states_.end(); ++it) {
        const auto& candidate = *it;
        // Neither the one shown nor the one entering: letting the entering
        // one go would leave a shown conversation outside the table, and
        // a reopen would then build a second one for the same item.
        if (current_ && candidate->id() == current_->id()) continue;
        if (candidate->id() == state->id()) continue;
        if (candidate->phase() != AgentPhase::idle) continue;
        // The loop has to end after this, because the erase invalidates both the iterator and the
        // candidate reference.
        states_.erase(it);
        emit statesChanged();
        return;
    }
}

void AgentCoordinator::refreshRecentChats() { loadChats(recentChatsLimit, true); }

void AgentCoordinator::reloadAllChats() { loadChats(config_.maxChats, false); }

void AgentCoordinator::loadChats(std::int64_t limit, bool recent)
{
    withStore([this, limit, recent](const std::shared_ptr<ChatStore>& store) {
        if (!store) return;  // the lists stay as they are
        onStoreThread(
            [store, limit] {
                // A failed read gives an empty list, which replaces the old one, whereas a missing
                // store leaves the old list in place.
                auto chats = store->recentChats(limit);
                return chats ? std::move(*chats) : std::vector<ChatSummary>{};
            },
            [this, recent](std::vector<ChatSummary> chats) {
                if (recent)
                    setRecentChats(std::move(chats));
                else
                    setAllChats(std::move(chats));
            });
    });
}

// ---------------------------------------------------------------------------
// Opening

void AgentCoordinator::open(const DiskNode& node)
{
    if (isClearingChats_) return;
    // Hidden space, folded small items and the like.
    if (node.id().starts_with("::") || node.name().starts_with("::")) return;
    // The item is already on screen, so there is nothing to open, unless the history is covering
    // it.
    if (current_ && current_->subject().path == ScanTree::normalizePath(node.path()) && !isShowingHistory_) return;

    // Only the newest open may reach the panel. The older one is merely marked here and ends its
    // own task in its next callback.
    if (openTask_) openTask_->cancelled = true;
    const TaskHandle task = beginTask();
    openTask_ = task;
    // The subject reads the item's status: off the main thread.
    whenFinished(QtConcurrent::run([path = std::string(node.path()), name = std::string(node.name()),
                                    isDirectory = node.isDirectory()] {
                     // Works on the copies captured above, since the node is only borrowed for the
                     // length of the call to open.
                     return AgentSubject::forPath(path, name, isDirectory);
                 }),
                 [this, task](QFuture<AgentSubject> f) {
                     if (task->cancelled || f.resultCount() == 0) {
                         endTask(task);
                         return;
                     }
                     openSubject(f.result(), task, [this, task] { endTask(task); });
                 });
}

void AgentCoordinator::openChat(const QUuid& chatID)
{
    if (isClearingChats_) return;
    if (openTask_) openTask_->cancelled = true;
    const TaskHandle task = beginTask();
    openTask_ = task;
    withStore([this, task, chatID](const std::shared_ptr<ChatStore>& store) {
        if (!store || task->cancelled) {
            endTask(task);
            return;
        }
        onStoreThread(
            [store, chatID] {
                // A failed load and a chat that no longer exists are treated alike, as nothing
                // found.
                auto chat = store->loadChat(chatID);
                return chat ? std::move(*chat) : std::optional<ChatRecord>{};
            },
            [this, task](std::optional<ChatRecord> chat) {
                // Nothing found: the history list stays shown.
                if (!chat || task->cancelled) {
                    endTask(task);
                    return;
                }
                // Opening the subject leaves the history at once; its end
                // does not touch it again, so a history the person opened
                // meanwhile stays open.
                openSubject(chat->subject, task, [this, task] { endTask(task); });
            });
    });
}

// The common second half of open and openChat. Each path passes done along until the state is
// ready or the open is given up, and done is what ends the caller's task.
void AgentCoordinator::openSubject(const AgentSubject& subject, const TaskHandle& task, std::function<void()> done)
{
    setIsShowingHistory(false);
    if (track_) track_(BrackwynAnalyticsEvent::advisorOpened, {});

    if (const auto found = stateWithKey(subject.key())) {
        reuseState(found, subject, std::move(done));
        return;
    }
    withStore([this, subject, task, done = std::move(done)](const std::shared_ptr<ChatStore>& store) mutable {
        // Tested again after each wait, for the store and for the lookup, because another open can
        // finish during either of them.
        if (endedWhileWaiting(subject, task, done)) return;
        if (!store) {
            // Without a store the conversation still works, but in memory only.
            showNewState(subject, std::nullopt, std::move(done));
            return;
        }
        onStoreThread(
            [store, subject]() -> std::optional<StoredChat> {
                // A failing lookup counts as no chat, failing messages as none.
                auto chat = store->findChat(subject);
                // The result wraps an optional: the first test catches a failed lookup, the second
                // one that found no chat.
                if (!chat || !*chat) return std::nullopt;
                auto messages = store->messages((*chat)->id);
                return StoredChat{std::move(**chat), messages ? std::move(*messages) : std::vector<ChatMessage>{}};
            },
            [this, subject, task, done = std::move(done)](std::optional<StoredChat> stored) mutable {
                if (endedWhileWaiting(subject, task, done)) return;
                showNewState(subject, std::move(stored), std::move(done));
            });
    });
}

// True means that done has been called or handed on, and the caller must return without using it.
// False leaves it untouched for the caller.
bool AgentCoordinator::endedWhileWaiting(const AgentSubject& subject, const TaskHandle& task,
                                         std::function<void()>& done)
{
    // Superseded while waiting: the newer open owns the panel.
    if (task->cancelled) {
        done();
        return true;
    }
    // Another open of the same item may have built its state meanwhile.
    if (const auto found = stateWithKey(subject.key())) {
        reuseState(found, subject, std::move(done));
        return true;
    }
    return false;
}

void AgentCoordinator::reuseState(const std::shared_ptr<AgentState>& state, const AgentSubject& subject,
                                  std::function<void()> done)
{
    // The item may have moved or been renamed while keeping its key.
    state->setSubject(subject);
    setCurrent(state);
    // An idle conversation gets its facts read anew each time it is reopened, since the item may
    // have changed on disk.
    if (!state->facts() || state->phase() == AgentPhase::idle) {
        // No record is passed, as this state was not just restored from the store, so no summary
        // of changes is computed.
        loadFacts(state, std::nullopt, std::move(done));
        return;
    }
    // A turn runs on it: leave its phase and facts alone.
    model_->prepareSession(state->id(), subject.path);
    done();
}

void AgentCoordinator::showNewState(const AgentSubject& subject, std::optional<StoredChat> stored,
                                    std::function<void()> done)
{
    std::shared_ptr<AgentState> state;
    std::optional<ChatRecord> record;
    if (stored) {
        const ChatRecord& chat = stored->record;
        const std::optional<AgentGoal> goal = chat.goal ? agentGoal(*chat.goal) : std::nullopt;
        // The subject being opened, not the stored one.
        state = AgentState::make(chat.id, subject, true, goal, std::move(stored->messages), chat.summary);
        // The record is moved only now, because chat refers into it and its fields were needed for
        // the state above.
        record = std::move(stored->record);
    } else {
        state = AgentState::make(platform::Uuid::make(), subject, false, std::nullopt, {}, "");
    }
    // Entering the table comes before the switch, so current_ still names the conversation shown
    // until now and the trimming spares that one as well as the new one.
    makeCurrent(state);
    setCurrent(state);
    loadFacts(state, std::move(record), std::move(done));
}

void AgentCoordinator::loadFacts(const std::shared_ptr<AgentState>& state, std::optional<ChatRecord> record,
                                 std::function<void()> done)
{
    // Any phase but idle keeps makeCurrent from dropping this state and startNewConversation from
    // resetting it while the facts are on their way.
    state->setPhase(AgentPhase::preparing);
    whenFinished(source_->facts(state->subject()),
                 [this, state, record = std::move(record), done = std::move(done)](QFuture<ItemFacts> f) mutable {
                     // If the facts can't be had, the state keeps those it had, perhaps none, and
                     // still becomes idle.
                     if (f.resultCount() > 0) {
                         const ItemFacts facts = f.result();
                         state->setFacts(facts);
                         // Only a chat just restored learns what changed since.
                         if (record) state->setChanges(ChangeSummary::compute(record->lastFacts, record->updatedAt, facts));
                     }
                     // The conversation is idle again before the session is prepared; only done,
                     // and with it the end of the task, waits for the model.
                     state->setPhase(AgentPhase::idle);
                     whenFinished(model_->prepareSession(state->id(), state->subject().path),
                                  [done = std::move(done)](QFuture<void>) mutable { done(); });
                 });
}

// ---------------------------------------------------------------------------
// Storing an exchange

QFuture<void> AgentCoordinator::storeExchange(std::shared_ptr<AgentState> state, ChatMessage userMessage,
                                              ChatMessage assistantMessage, std::optional<ItemFacts> facts)
{
    // Shared, because a QPromise can't be copied while withStore takes a std::function, which must
    // be copyable. The future tells only that the attempt is over; a failed write shows as a
    // notice on the state.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    withStore([this, state = std::move(state), userMessage = std::move(userMessage),
               assistantMessage = std::move(assistantMessage), facts = std::move(facts),
               promise](const std::shared_ptr<ChatStore>& store) mutable {
        // Without a store the history was reported unusable once already.
        if (!store) {
            promise->finish();
            return;
        }
        struct Outcome {
            bool stored = false;
            std::optional<std::string> summary;
            std::vector<ChatMessage> messages;
        };
        // Read here because assistantMessage is moved into the job below.
        const std::int64_t storedExchange = assistantMessage.exchange;
        const std::optional<std::string> goal =
            state->goal() ? std::optional<std::string>(std::string(rawValue(*state->goal()))) : std::nullopt;
        // The job receives copies of the state's fields, not the state, which the main thread may
        // go on changing.
        onStoreThread(
            [store, id = state->id(), subject = state->subject(), goal, persisted = state->isPersisted(),
             promptVersion = promptVersion_, now = clock_.now(), userMessage = std::move(userMessage),
             assistantMessage = std::move(assistantMessage), facts = std::move(facts)] {
                Outcome out;
                // A chat not marked as persisted may still exist in the store: an earlier attempt
                // can have created it and then failed to append. So it is looked up first and
                // created only if absent.
                if (!persisted) {
                    auto existing = store->loadChat(id);
                    if (!existing) return out;
                    if (!*existing) {
                        // A version set on the coordinator takes precedence over that of the
                        // shipped instructions.
                        const std::int64_t version = promptVersion ? *promptVersion : instructionsVersion();
                        if (!store->createChat(id, subject, version, now)) return out;
                    }
                }
                if (!store->appendExchange(id, userMessage, assistantMessage, goal, facts, now)) return out;
                // The exchange is safe in the history from here on. If the reads below fail, the
                // summary and messages stay unset and the state keeps its own.
                out.stored = true;
                // Compaction may have folded old exchanges into the summary.
                if (auto chat = store->loadChat(id); chat && *chat) out.summary = (*chat)->summary;
                if (auto messages = store->messages(id)) out.messages = std::move(*messages);
                return out;
            },
            [this, state, storedExchange, promise](Outcome out) {
                if (!out.stored) {
                    // The reply stays on screen; only the history misses it.
                    state->setNotice(std::string(notSavedNotice));
                    refreshRecentChats();
                    promise->finish();
                    return;
                }
                state->setIsPersisted(true);
                if (out.summary) state->setSummary(*out.summary);
                // An empty list gives no measure of what the store still holds, so memory is then
                // left as it is.
                if (!out.messages.empty()) {
                    std::int64_t lowest = out.messages.front().exchange;
                    std::set<QUuid> storedIDs;
                    for (const auto& m : out.messages) {
                        lowest = std::min(lowest, m.exchange);
                        storedIDs.insert(m.id);
                    }
                    // What the store folded away, and what was only ever in
                    // memory before this exchange, leaves memory too.
                    std::vector<ChatMessage> kept;
                    // Example: exchange 9 was just stored and the store now returns 4 to 9. A
                    // message of exchange 2 is below 4 and goes, and one of exchange 6 with an
                    // unknown id goes too. Exchange 9 stays whatever its ids, and so does a
                    // message of exchange 10 added meanwhile.
                    for (const auto& m : state->messages()) {
                        const bool folded = m.exchange < lowest;
                        const bool neverStored = m.exchange < storedExchange && !storedIDs.contains(m.id);
                        if (m.exchange == storedExchange || (!folded && !neverStored)) kept.push_back(m);
                    }
                    state->setMessages(std::move(kept));
                }
                refreshRecentChats();
                promise->finish();
            });
    });
    return future;
}

// ---------------------------------------------------------------------------
// Conversations and history

void AgentCoordinator::startNewConversation()
{
    const std::shared_ptr<AgentState> state = current_;
    // Refused while facts load or a turn runs, as their callbacks would otherwise write into a
    // conversation that was just reset.
    if (!state || state->phase() != AgentPhase::idle || state->currentMessages().empty()) return;

    // The break takes an exchange number of its own, so it doesn't become part of the last
    // exchange.
    ChatMessage note(platform::Uuid::make(), state->nextExchange(), ChatMessage::Role::note,
                     std::string(ChatMessage::newConversationText), std::nullopt, std::nullopt, {}, clock_.now());
    state->appendMessage(note);
    state->setSummary("");
    state->setGoal(std::nullopt);
    state->setRecentToolResults({});
    state->setNotice(std::nullopt);

    // Copied now, as the callbacks below run later and should act on the conversation as it was at
    // the break.
    const QUuid id = state->id();
    const std::string scope = state->subject().path;
    const bool persisted = state->isPersisted();
    // The last step on each path: only when the old session has ended, and the break was stored
    // where possible, is a new session prepared and the list of chats refreshed.
    auto prepare = [this, id, scope] {
        whenFinished(model_->prepareSession(id, scope), [this](QFuture<void>) { refreshRecentChats(); });
    };
    whenFinished(model_->endSession(id), [this, id, persisted, note, prepare](QFuture<void>) {
        // A chat that was never stored has nothing to reset in the store.
        if (!persisted) {
            prepare();
            return;
        }
        withStore([this, id, note, prepare](const std::shared_ptr<ChatStore>& store) {
            if (!store) {
                prepare();
                return;
            }
            // A failed write is dropped: the break stays in memory.
            onStoreThread([store, id, note, now = clock_.now()] { return store->resetChat(id, note, now).has_value(); },
                          [prepare](bool) { prepare(); });
        });
    });
}

// Keeps the item on screen but gives it a new id and no messages, so the next exchange starts a
// new chat instead of continuing the deleted one. The facts are carried over, which saves reading
// them again. current_ must not be null; the callers test it.
void AgentCoordinator::replaceCurrentByFresh()
{
    const std::shared_ptr<AgentState> replaced = current_;
    auto fresh = AgentState::make(platform::Uuid::make(), replaced->subject(), false, std::nullopt, {}, "");
    fresh->setFacts(replaced->facts());
    makeCurrent(fresh);
    setCurrent(fresh);
}

void AgentCoordinator::endSessions(std::vector<QUuid> ids, std::function<void()> then)
{
    if (ids.empty()) {
        then();
        return;
    }
    // Sessions end strictly one after another: for A, B and C, B is asked only when A has
    // finished, and then runs after C. The id is copied because the erase below removes it from
    // the list.
    const QUuid first = ids.front();
    ids.erase(ids.begin());
    whenFinished(model_->endSession(first), [this, ids = std::move(ids), then = std::move(then)](QFuture<void>) mutable {
        endSessions(std::move(ids), std::move(then));
    });
}

void AgentCoordinator::deleteChat(const QUuid& chatID)
{
    if (isClearingChats_) return;
    // Leaves the table at once, so that opening the item meanwhile can't pick up the state being
    // deleted.
    removeState(chatID);
    endSessions({chatID}, [this, chatID] {
        withStore([this, chatID](const std::shared_ptr<ChatStore>& store) {
            if (!store) return;
            onStoreThread([store, chatID] { return store->deleteChat(chatID).has_value(); },
                          [this, chatID](bool) {
                              // The outcome of the deletion isn't looked at. The lists are read
                              // again either way, so they show what the store really holds.
                              if (current_ && current_->id() == chatID) replaceCurrentByFresh();
                              reloadAllChats();
                              refreshRecentChats();
                          });
        });
    });
}

void AgentCoordinator::clearChats()
{
    if (isClearingChats_) return;
    std::vector<QUuid> ids;
    // The ids have to be gathered before the table is emptied, as the sessions are ended by id.
    for (const auto& s : states_) ids.push_back(s->id());
    clearStates();
    endSessions(std::move(ids), [this] {
        withStore([this](const std::shared_ptr<ChatStore>& store) {
            if (!store) return;
            onStoreThread([store] { return store->deleteAllChats().has_value(); },
                          [this](bool) {
                              if (current_) replaceCurrentByFresh();
                              reloadAllChats();
                              refreshRecentChats();
                          });
        });
    });
}

QFuture<ChatStore::Result<void>> AgentCoordinator::eraseHistory()
{
    using Result = ChatStore::Result<void>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    const auto finish = [promise](Result result) {
        promise->addResult(std::move(result));
        promise->finish();
    };
    if (isClearingChats_) {
        finish({});
        return future;
    }
    // Set before the tasks are stopped: open and openChat refuse while it is true, so no new open
    // can start behind the ones being waited for.
    setIsClearingChats(true);
    // Every running open and turn ends before anything is erased, so none
    // writes its chat back afterwards.
    stopTasks([this, finish] {
        withStore([this, finish](const std::shared_ptr<ChatStore>& store) {
            if (!store) {
                setIsClearingChats(false);
                finish(std::unexpected(ChatStore::StoreError::open("chat history is unavailable")));
                return;
            }
            onStoreThread([store] { return store->wipe(); }, [this, finish](Result wiped) {
                // The table and the model's sessions haven't been touched yet, so after a failed
                // wipe the conversations are still there.
                if (!wiped) {
                    setIsClearingChats(false);
                    finish(std::move(wiped));
                    return;
                }
                std::vector<QUuid> ids;
                for (const auto& s : states_) ids.push_back(s->id());
                // The shown conversation may have left the table already, and its session has to
                // end as well.
                if (current_ && std::find(ids.begin(), ids.end(), current_->id()) == ids.end())
                    ids.push_back(current_->id());
                clearStates();
                endSessions(std::move(ids), [this, finish] {
                    if (current_) replaceCurrentByFresh();
                    // The store has just been wiped, so the lists are emptied directly instead of
                    // being read again.
                    setAllChats({});
                    setRecentChats({});
                    // Lifted only after the fresh state and the empty lists are in place, and
                    // before the caller's future finishes.
                    setIsClearingChats(false);
                    finish({});
                });
            });
        });
    });
    return future;
}

// ---------------------------------------------------------------------------
// Quick actions

void AgentCoordinator::request(AdvisorAnswer::Action action)
{
    // The action is only noted on the shown conversation, not carried out here. The usage event is
    // sent even when no conversation is shown.
    if (current_) current_->setPendingAction(action);
    if (track_) track_(BrackwynAnalyticsEvent::advisorAction, {{"action_type", std::string(rawValue(action))}});
}

}  // namespace brackwyn

#include "moc_AgentCoordinator.cpp"
