#pragma once

// The controller of the assistant. The application builds one at launch
// and keeps it for the life of the process; the assistant panel, the
// inspector's assistant tab and the Settings window observe it.
//
// It owns the answering model, the data source over the live scan, the
// chat history (opened in the background), one conversation (AgentState)
// per opened item, kept in an insertion-ordered table with one of them
// shown, and the background work that opens items and runs turns.
//
// Threads. The coordinator and its states live on the main thread and are
// only touched there. Every chat-store call runs on the coordinator's own
// one-thread pool, in the order it was asked for; the first job opens the
// store, so every later job finds it open. Workers get plain values. Store,
// model and data-source results come back through future watchers that are
// children of the coordinator, so that nothing runs once it is gone. The
// one timer is the availability check's while a view watches it.
//
// Availability. It is asked at construction and again whenever it may
// have changed: a question for the model while it is unavailable, a turn
// whose model found itself unavailable, and, while a view that shows it
// is on screen, every few seconds as long as answers are unavailable in a
// way that can change. A notice that gave the old availability's reason
// goes when it changes.
//
// Conversations. At most one state per item (same AgentSubject key): an
// open that had to wait looks the key up again before it builds a state,
// so two opens of one item can never make two chats of it. A late result
// lands in the state it was started for, never in the one shown later. An
// open superseded by another before its state was shown leaves no trace.
// The table is bounded by max(2 × liveSessions, 6); entering a state
// evicts at most one idle state, never the one shown nor the one entering.
//
// Erasing the history first stops every running open and turn and waits
// for them, so nothing writes a chat back after the wipe.

#include "assistant/coordinator/AdvisorCollecting.h"
#include "assistant/coordinator/AgentState.h"
#include "assistant/facts/AgentDataSource.h"
#include "assistant/facts/AgentScanView.h"
#include "assistant/logic/CollectorCommand.h"
#include "assistant/model/AdvisorModel.h"
#include "assistant/model/ChatStore.h"
#include "config/AgentConfig.h"
#include "config/Analytics.h"
#include "model/DiskNode.h"
#include "platform/Clock.h"
#include "platform/ModelPlatform.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brackwyn {

// The answering model for the settings: the scripted model when the model
// setting is exactly "scripted"; else the on-device model when the
// platform has a model; else the unavailable model (the device has none).
// `source` must outlive the model.
std::shared_ptr<AdvisorModel> chooseAdvisorModel(const AgentConfig& config, AgentDataSource& source,
                                                 std::shared_ptr<platform::ModelPlatform> platform);

class AgentCoordinator final : public QObject {
    Q_OBJECT
public:
    // Where usage events go (the shell wires the analytics manager).
    using UsageEventSink = std::function<void(BrackwynAnalyticsEvent, BrackwynAnalyticsManager::Parameters)>;

    static constexpr std::int64_t recentChatsLimit = 3;
    static constexpr std::string_view notSavedNotice = "This answer couldn't be saved to history.";
    static constexpr std::string_view tooShortNotice =
        "Ask a question about this item, for example “What is this?” or “Can I delete it?”";
    // The note of a shortened answer, by why it is short.
    static constexpr std::string_view shortenedNote =
        "Shortened: the local model server's model began repeating itself, so only its first answer is shown.";
    static constexpr std::string_view lengthLimitNote =
        "Shortened: the answer was cut at its length limit, so only its first part is shown.";
    static constexpr std::string_view unfinishedNote = "Shortened: the local model server stopped before the answer "
                                                       "was complete, so only the part it sent is shown.";
    static constexpr std::string_view unreadableNote = "Shortened: the local model server sent an answer Brackwyn "
                                                       "couldn't read, so only the part it could read is shown.";
    static constexpr std::string_view tooLargeNote =
        "Shortened: the answer was too large, so Brackwyn cut it and only its first part is shown.";
    static std::string_view shorteningNote(TurnResult::Shortening why);

    // How a message is answered.
    struct TurnRoute {
        enum class Kind { command, question, plan, stageSafeParts, smallTalk };
        Kind kind = Kind::question;
        // `command` only; an absent target means the conversation's item.
        CollectorCommand command = CollectorCommand::open;
        std::optional<ItemFacts> target;
        // `question` only: the item inside the conversation's item asked about.
        std::optional<CleanupCandidate> focus;

        static TurnRoute commandRoute(CollectorCommand c, std::optional<ItemFacts> target)
        {
            return {Kind::command, c, std::move(target), std::nullopt};
        }
        static TurnRoute question(std::optional<CleanupCandidate> focus)
        {
            return {Kind::question, CollectorCommand::open, std::nullopt, std::move(focus)};
        }
        static TurnRoute plan() { return {Kind::plan, CollectorCommand::open, std::nullopt, std::nullopt}; }
        static TurnRoute stageSafeParts() { return {Kind::stageSafeParts, CollectorCommand::open, std::nullopt, std::nullopt}; }
        static TurnRoute smallTalk() { return {Kind::smallTalk, CollectorCommand::open, std::nullopt, std::nullopt}; }
        // Questions and small talk are the answering model's; Collector
        // commands, plans and staging the safe parts are answered by the
        // rules, with or without a model.
        bool needsModel() const { return kind == Kind::question || kind == Kind::smallTalk; }
        friend bool operator==(const TurnRoute&, const TurnRoute&) = default;
    };

    // How a message is answered, from the trimmed text alone and the state:
    // the chip texts first, then the detectors, with the last reply's item
    // carried over through pronouns.
    static TurnRoute route(std::string_view text, bool isFollowUp, const std::optional<CleanupCandidate>& focus,
                           const AgentState& state);
    // The facts of the newest assistant message when they describe an item
    // inside the conversation's item (not the item itself). Facts of a path
    // outside it (the item moved since) count as absent: that path may hold
    // another item by now.
    static std::optional<ItemFacts> focusFacts(const AgentState& state);
    static CleanupCandidate candidateFromFacts(const ItemFacts& facts);
    // The question as the prompt shows it: with its repaired form after it
    // when the repair changed a word.
    static std::string promptQuestion(std::string_view text);

    // "<data folder>/agent.sqlite" of the running person.
    static std::string defaultStoreURL();

    // What the store opening gives: a store, or the sentence shown instead.
    struct StoreOpening {
        std::shared_ptr<ChatStore> store;
        std::optional<std::string> error;
    };
    // Opens the chat history at `url`; a failure is worded "Chat history
    // can't be saved (<description>)." Runs off the main thread.
    static StoreOpening openChatStore(const std::string& url, const AgentConfig& config);

    // The model must not outlive the source; the coordinator releases the
    // model first. Starts opening the store at `storeURL`, then asks for
    // the recent chats and the model's availability.
    AgentCoordinator(AgentConfig config, std::shared_ptr<AgentDataSource> source, std::shared_ptr<AdvisorModel> model,
                     const platform::Clock& clock, std::string storeURL, UsageEventSink track,
                     QObject* parent = nullptr);
    ~AgentCoordinator() override;

    // --- observable -----------------------------------------------------------

    const std::shared_ptr<AgentState>& current() const { return current_; }
    const std::vector<ChatSummary>& recentChats() const { return recentChats_; }
    const std::vector<ChatSummary>& allChats() const { return allChats_; }
    bool isShowingHistory() const { return isShowingHistory_; }
    // Setting true (also again) reloads the full history list.
    void setIsShowingHistory(bool showing);
    const AgentAvailability& availability() const { return availability_; }
    bool hasCheckedAvailability() const { return hasCheckedAvailability_; }
    // Asks the model again whether it can answer (one request; a check
    // already running is joined, not doubled) and runs `then` once the
    // answer is in `availability`. A model server started, stopped or done
    // loading since the last check is seen this way without a restart.
    void recheckAvailability(std::function<void()> then = {});
    // Whether the availability can change while Brackwyn runs: a model
    // that is there but not answering, loading or refusing. No model set
    // up, and answers turned off, stay so until the next launch.
    static bool canChange(const AgentAvailability& availability);
    // While a view that shows the availability is on screen it holds one
    // of these; while any is held and answers are unavailable in a way
    // that can change, the availability is asked again every
    // `availabilityRecheckInterval`. Dropping the last one stops that.
    static constexpr std::chrono::milliseconds availabilityRecheckInterval{5000};
    std::shared_ptr<void> watchAvailability();
    // The scheduler of those checks (a Qt one on the main thread unless a
    // test gives its own, which must outlive the coordinator).
    void setScheduler(platform::Scheduler& scheduler) { scheduler_ = &scheduler; }
    const std::optional<std::string>& storageError() const { return storageError_; }
    bool isClearingChats() const { return isClearingChats_; }
    // Every conversation kept in memory, in the order they were entered.
    const std::vector<std::shared_ptr<AgentState>>& states() const { return states_; }
    std::shared_ptr<AgentState> state(const QUuid& id) const;

    // --- parts ---------------------------------------------------------------

    const AgentConfig& config() const { return config_; }
    AdvisorModel& model() const { return *model_; }
    AgentDataSource& source() const { return *source_; }
    const std::shared_ptr<AdvisorCollecting>& collector() const { return collector_; }
    // Installed once by the application, right after construction.
    void setCollector(std::shared_ptr<AdvisorCollecting> collector) { collector_ = std::move(collector); }
    const std::optional<std::int64_t>& promptVersion() const { return promptVersion_; }
    // The prompt version stored with new chats instead of the instructions'.
    void setPromptVersion(std::optional<std::int64_t> version) { promptVersion_ = version; }

    // The one thread the chat store's jobs run on, in the order they were
    // asked for. A job of a caller's own runs in that order too (tests
    // hold the store's work back with one).
    QThreadPool& storeQueue() { return storePool_; }

    // --- opening ---------------------------------------------------------------

    // Shows the conversation about a node; synthetic nodes and the item
    // already shown (unless the history list is up) are ignored.
    void open(const DiskNode& node);
    // Shows a chat picked from the history list.
    void openChat(const QUuid& chatID);
    // Enters a state in the table, evicting at most one idle state that is
    // neither shown nor entering when the table is over its cap. Callers
    // set `current` right after.
    void makeCurrent(const std::shared_ptr<AgentState>& state);
    void refreshRecentChats();
    void reloadAllChats();

    // --- storing ---------------------------------------------------------------

    // Writes one exchange of a conversation to the history (creating the
    // chat first when it was never stored), then brings the state in line
    // with what the store kept. Never fails towards the caller: without a
    // store nothing happens, a failed write becomes the state's notice. The
    // future finishes on the main thread once the state is updated.
    QFuture<void> storeExchange(std::shared_ptr<AgentState> state, ChatMessage userMessage,
                                ChatMessage assistantMessage, std::optional<ItemFacts> facts);

    // --- conversations and history --------------------------------------------

    // Puts a break in the shown conversation (when it has begun and is
    // idle) and starts the next one in the same chat.
    void startNewConversation();
    void deleteChat(const QUuid& chatID);
    void clearChats();
    // Stops every running open and turn, then wipes the history. Fails with
    // the store's error (also when there is no store), leaving everything
    // as it was; a second call while one runs returns at once.
    QFuture<ChatStore::Result<void>> eraseHistory();

    // --- turns ---------------------------------------------------------------

    // Takes a message for the shown conversation and starts its turn;
    // returns before any fact read, store or model call. Ignored while
    // chats are cleared, without a shown conversation, for blank text and
    // while a turn runs; a message of too few letters only sets the
    // notice. A question while the model is unavailable is held while the
    // availability is asked again: answered when the model can answer now,
    // else refused with the notice (at once where nothing can change).
    void ask(std::string_view text, bool isFollowUp = false, std::optional<CleanupCandidate> focus = std::nullopt);
    // Whether a turn the person asked for runs in that conversation (an
    // opening that reads the item's facts is not one).
    bool isTurnRunning(const AgentState& state) const;
    // The person stops the shown conversation's running turn, whatever its
    // kind: the model's call is cancelled (its connection closed) and the
    // turn ends idle at once. The question stays, in the conversation and
    // in its history, followed by a note that it was stopped; nothing of
    // the answer is shown or stored. A reply already being stored is let
    // finish. Nothing happens without a running turn.
    void stopTurn();

    // --- quick actions ---------------------------------------------------------

    // Remembers the action picked on a reply card and reports it.
    void request(AdvisorAnswer::Action action);

signals:
    void currentChanged();
    void recentChatsChanged();
    void allChatsChanged();
    void isShowingHistoryChanged();
    void availabilityChanged();
    void hasCheckedAvailabilityChanged();
    void storageErrorChanged();
    void isClearingChatsChanged();
    void statesChanged();

private:
    // A running open or turn: what eraseHistory stops and waits for.
    struct Task {
        bool cancelled = false;
        // Cancelled by the person's stop, not by an erase or the teardown.
        bool stoppedByPerson = false;
        // A turn's reply was added (it is being stored); the turn has ended.
        bool replied = false;
        bool ended = false;
        // Cancels the model call the task waits for, if any.
        std::function<void()> cancelRunning;
    };
    using TaskHandle = std::shared_ptr<Task>;
    // One running turn: its task, the conversation it belongs to, the
    // person's message and the trimmed text.
    struct Turn {
        TaskHandle task;
        std::shared_ptr<AgentState> state;
        ChatMessage user;
        std::string text;
    };
    struct StoredChat {
        ChatRecord record;
        std::vector<ChatMessage> messages;
    };

    // Runs `done(future)` on the main thread when the future finishes, as
    // long as the coordinator lives.
    template <typename T, typename Done>
    void whenFinished(QFuture<T> future, Done done);
    // Runs `work` on the store's thread after every job asked before it,
    // then `done` with its result on the main thread.
    template <typename Work, typename Done>
    void onStoreThread(Work work, Done done);
    // Runs `then` with the store (null without one) once the opening ended.
    void withStore(std::function<void(const std::shared_ptr<ChatStore>&)> then);
    void storeOpened(StoreOpening opening);

    TaskHandle beginTask();
    void endTask(const TaskHandle& task);
    // Cancels every running task and runs `then` once none is left.
    void stopTasks(std::function<void()> then);

    void setCurrent(std::shared_ptr<AgentState> state);
    void setRecentChats(std::vector<ChatSummary> chats);
    void setAllChats(std::vector<ChatSummary> chats);
    void setAvailability(AgentAvailability availability);
    platform::Scheduler& scheduler();
    // Plans the next availability check while one is due.
    void schedulePoll();
    void unwatchAvailability();
    void setHasCheckedAvailability(bool checked);
    void setStorageError(std::optional<std::string> error);
    void setIsClearingChats(bool clearing);
    void removeState(const QUuid& id);
    void clearStates();
    std::shared_ptr<AgentState> stateWithKey(const std::string& key) const;

    void refreshAvailability();
    void loadChats(std::int64_t limit, bool recent);
    void openSubject(const AgentSubject& subject, const TaskHandle& task, std::function<void()> done);
    // After a wait of an open: true when the open is over, because a newer
    // one superseded it or another open of the item built its state.
    bool endedWhileWaiting(const AgentSubject& subject, const TaskHandle& task, std::function<void()>& done);
    void reuseState(const std::shared_ptr<AgentState>& state, const AgentSubject& subject,
                    std::function<void()> done);
    void showNewState(const AgentSubject& subject, std::optional<StoredChat> stored, std::function<void()> done);
    void loadFacts(const std::shared_ptr<AgentState>& state, std::optional<ChatRecord> record,
                   std::function<void()> done);
    // A fresh conversation about the shown item, keeping its facts.
    void replaceCurrentByFresh();
    // Ends the model's sessions of the chats one after the other.
    void endSessions(std::vector<QUuid> ids, std::function<void()> then);

    // Turn bodies; each ends its task.
    void runTurn(TurnRoute route, Turn turn);
    // After each wait: true (and the turn ended, idle, nothing shown) when
    // the turn was cancelled meanwhile.
    bool turnStopped(const Turn& turn);
    void endTurn(const Turn& turn);
    // The person stopped the turn before any reply: the question stays with
    // the stopped note, stored; the turn ends now.
    void endStopped(const Turn& turn);
    // Reads the facts of a subject; `then` runs unless the turn stopped.
    void readFacts(const Turn& turn, const AgentSubject& subject, std::function<void(ItemFacts)> then);
    // The subject of a path, read off the main thread.
    void subjectFor(const Turn& turn, std::string path, std::string name, bool isDirectory,
                    std::function<void(AgentSubject)> then);
    AdvisorStagingState stagingOf(const std::string& path);
    // Gives the answer its follow-up when it has none.
    void attachFollowUp(AdvisorAnswer& answer, const ItemFacts& promptFacts, const std::optional<ItemFacts>& itemFacts);
    // Follow-up, reply appended, `beforeStore`, exchange stored, phase
    // idle, `afterEnd`.
    void finishReply(const Turn& turn, AdvisorAnswer answer, const ItemFacts& replyFacts, const ItemFacts& itemFacts,
                     std::vector<ToolCallRecord> toolCalls = {}, std::function<void()> beforeStore = {},
                     std::function<void()> afterEnd = {});
    void runCommand(CollectorCommand command, std::optional<ItemFacts> target, Turn turn);
    void stageSafeParts(Turn turn);
    void runPlan(Turn turn);
    void runQuestion(Turn turn, std::optional<CleanupCandidate> focus, bool firstAttempt);
    void completeQuestion(const Turn& turn, const std::optional<CleanupCandidate>& focus, const ItemFacts& itemFacts,
                          const ItemFacts& promptFacts, TurnResult result);
    void failQuestion(const Turn& turn, const std::optional<CleanupCandidate>& focus, bool firstAttempt,
                      const ItemFacts& itemFacts, const ItemFacts& promptFacts, AgentModelError error);
    void runSmallTalk(Turn turn);

    AgentConfig config_;
    // The source before the model: the model's tools hold the source, so
    // the model goes first.
    std::shared_ptr<AgentDataSource> source_;
    std::shared_ptr<AdvisorModel> model_;
    const platform::Clock& clock_;
    UsageEventSink track_;
    std::shared_ptr<AdvisorCollecting> collector_;
    std::optional<std::int64_t> promptVersion_;

    std::shared_ptr<AgentState> current_;
    std::vector<ChatSummary> recentChats_;
    std::vector<ChatSummary> allChats_;
    bool isShowingHistory_ = false;
    AgentAvailability availability_ = AgentAvailability::available();
    bool hasCheckedAvailability_ = false;
    std::optional<std::string> storageError_;
    bool isClearingChats_ = false;
    std::vector<std::shared_ptr<AgentState>> states_;

    // The store once its opening ended (null when it failed), and who waits.
    bool storeKnown_ = false;
    std::shared_ptr<ChatStore> store_;
    std::vector<std::function<void(const std::shared_ptr<ChatStore>&)>> storeWaiters_;

    // The latest open, which a newer one cancels; every running open and
    // turn, for the erase.
    TaskHandle openTask_;
    std::vector<TaskHandle> tasks_;
    // The running turn of each conversation, by its id.
    std::map<QUuid, Turn> turnTasks_;
    // The availability checks: whether one runs, who waits for it, how
    // many views watch, and the next planned one.
    bool isCheckingAvailability_ = false;
    std::vector<std::function<void()>> availabilityWaiters_;
    int availabilityWatchers_ = 0;
    std::optional<platform::Scheduler::TaskId> pollTask_;
    platform::Scheduler* scheduler_ = nullptr;
    std::unique_ptr<platform::Scheduler> ownScheduler_;
    std::vector<std::function<void()>> tasksEndedWaiters_;

    // Last: waits for the store's jobs before anything they use goes.
    QThreadPool storePool_;
};

template <typename T, typename Done>
void AgentCoordinator::whenFinished(QFuture<T> future, Done done)
{
    // A watcher rather than QFuture::then(this, …): the watcher goes with
    // the coordinator, so a late result finds nobody to call, whereas a
    // continuation whose context died meanwhile trips an assertion.
    auto* watcher = new QFutureWatcher<T>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        done(watcher->future());
    });
    watcher->setFuture(std::move(future));
}

}  // namespace brackwyn
