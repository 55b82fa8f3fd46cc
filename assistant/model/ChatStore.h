#pragma once

// The assistant's chat history: one SQLite file, "agent.sqlite", in the data
// folder, with one chat per inspected item (keyed by the subject's key),
// its messages and the tool calls behind each answer. Retention keeps at
// most `AgentConfig::maxChats` chats, and compaction keeps the newest
// `maxExchangesPerChat` exchanges of a chat in full and folds older ones
// into the chat's running summary; both run inside the write that grows
// the history, so a failed write leaves nothing of either behind.
//
// The file is a shared format: the schema text, the column forms (upper-case
// UUID text, dates as seconds since 1970 in REAL columns, records as JSON
// text) and user_version 1 are fixed. Text columns hold names and paths as
// their raw bytes.
//
// One connection in SQLite's serialized mode, shared by any thread. Every
// operation, reads included, runs under the store's lock: on one shared
// connection a statement run outside the lock would join another thread's
// open transaction and be committed or rolled back with it. Chat text,
// prompts and tool outputs are never logged; errors carry SQLite's message.

#include "assistant/facts/AgentSubject.h"
#include "assistant/model/ChatRecords.h"
#include "config/AgentConfig.h"
#include "model/Date.h"
#include "persistence/DataDirectory.h"

#include <QUuid>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace brackwyn {

namespace DatabaseFiles {
struct Place;
}

class ChatStore {
public:
    struct StoreError {
        enum class Kind { open, sql };
        Kind kind = Kind::sql;
        std::string message;
        // SQLite's result code of the failing call; 0 when SQLite did not
        // fail.
        int code = 0;

        static StoreError open(std::string m, int code = 0) { return {Kind::open, std::move(m), code}; }
        static StoreError sql(std::string m, int code = 0) { return {Kind::sql, std::move(m), code}; }

        // "couldn't open the chat database: …" or "chat database error: …"
        std::string description() const;
        friend bool operator==(const StoreError&, const StoreError&) = default;
    };
    template <typename T>
    using Result = std::expected<T, StoreError>;

    // Opening fails either before the database (the folder cannot be made:
    // the system's error as it is) or in it.
    struct OpenError {
        std::variant<PosixError, StoreError> error;
        std::string description() const;
    };

    // What a statement can bind: null, text (raw bytes), a 64-bit integer
    // or a double. Nothing else can be bound.
    using SqlValue = std::variant<std::monostate, std::string, std::int64_t, double>;

    static constexpr std::int64_t schemaVersion = 1;
    static constexpr std::string_view fileName = "agent.sqlite";
    // How long a write waits for another process's lock on the file before
    // it fails: a second instance reading the history must not make an
    // exchange fail and be lost.
    static constexpr int defaultBusyTimeoutMs = 3000;

    // "<data folder>/agent.sqlite".
    static std::string defaultURL(std::string_view dataFolder);

    // Creates the folder (0700) when missing, then the file (0600) without
    // following a link at its path, opens it and brings the schema to
    // version 1. The folder is reached as the data folder is: through the
    // links the person or root made on the way to it, never through one
    // someone else could have made (refused in words). A side file
    // (journal) that is not a regular file is set aside first. A file that
    // is no database, a damaged one, or one whose tables are not this
    // schema's, whatever its version says, is set aside under a dated name
    // and made anew; a file that is only busy never is.
    static std::expected<std::shared_ptr<ChatStore>, OpenError> open(std::string url, AgentConfig config,
                                                                     int busyTimeoutMs = defaultBusyTimeoutMs);

    ~ChatStore();
    ChatStore(const ChatStore&) = delete;
    ChatStore& operator=(const ChatStore&) = delete;

    const std::string& url() const { return url_; }
    const AgentConfig& config() const { return config_; }

    // The chat of a subject, by its key. When the stored path differs (the
    // item moved) the chat takes the given subject, committed at once on
    // its own; `updatedAt` stays.
    Result<std::optional<ChatRecord>> findChat(const AgentSubject& subject);
    Result<std::optional<ChatRecord>> loadChat(const QUuid& id);
    // The subject's existing chat when there is one (nothing is inserted);
    // else a new chat, with retention applied.
    Result<ChatRecord> createChat(const QUuid& id, const AgentSubject& subject, std::int64_t promptVersion,
                                  Date date);
    // The person's message, then the assistant's, with their tool calls; the
    // chat's date, goal and last facts (an absent goal or sheet keeps the
    // stored one); then compaction and retention. All or nothing.
    Result<void> appendExchange(const QUuid& chatID, const ChatMessage& userMessage,
                                const ChatMessage& assistantMessage, const std::optional<std::string>& goal,
                                const std::optional<ItemFacts>& facts, Date date);
    // Stores a note (as a note, without answer, facts or tool calls); the
    // "New conversation" note also empties the summary.
    Result<void> resetChat(const QUuid& chatID, const ChatMessage& note, Date date);
    // By exchange, then date; assistant messages with their tool calls.
    Result<std::vector<ChatMessage>> messages(const QUuid& chatID);
    // Newest first.
    Result<std::vector<ChatSummary>> recentChats(std::int64_t limit);
    Result<void> deleteChat(const QUuid& id);
    Result<void> deleteAllChats();
    // Deletes every chat and vacuums, so that deleted text does not linger
    // in free pages. A failing vacuum is not reported.
    Result<void> wipe();
    Result<std::int64_t> chatCount();
    Result<std::int64_t> messageCount();
    Result<std::int64_t> toolCallCount();

    // Closes the connection; every later operation fails with "database is
    // closed".
    void close();

private:
    class Statement;

    ChatStore(std::string url, AgentConfig config);
    // One attempt at open() of the file at `place`; `unusable` tells that
    // the file itself can't be used (no database, damaged, or tables that
    // are not this build's).
    static std::expected<std::shared_ptr<ChatStore>, OpenError> openOnce(const std::string& url,
                                                                        const DatabaseFiles::Place& place,
                                                                        const AgentConfig& config, int busyTimeoutMs,
                                                                        bool& unusable);

    // The primitives; the caller holds `lock_`.
    Result<void> exec(const char* sql);
    Result<Statement> query(std::string_view sql, const std::vector<SqlValue>& values);
    // Steps the statement to its end, handing each row to `row`.
    Result<void> forEachRow(std::string_view sql, const std::vector<SqlValue>& values,
                            const std::function<void(const Statement&)>& row);
    Result<void> run(std::string_view sql, const std::vector<SqlValue>& values);
    Result<std::int64_t> count(const char* sql);
    // BEGIN IMMEDIATE, the steps, COMMIT; ROLLBACK when a step or the commit
    // fails, passing on the first error.
    Result<void> transaction(const std::function<Result<void>()>& steps);
    Result<void> migrate();

    Result<std::vector<ChatRecord>> selectChats(std::string_view condition, const std::vector<SqlValue>& values);
    Result<std::optional<ChatRecord>> findChatLocked(const AgentSubject& subject);
    Result<void> insertMessage(const QUuid& chatID, const ChatMessage& message);
    Result<void> enforceRetention(const QUuid& currentID);
    Result<void> compact(const QUuid& chatID);
    Result<void> connected() const;

    std::string url_;
    AgentConfig config_;
    std::mutex lock_;
    sqlite3* db_ = nullptr;
};

}  // namespace brackwyn
