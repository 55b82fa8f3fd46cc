#include "assistant/model/ChatStore.h"

#include "config/Log.h"
#include "persistence/DatabaseFiles.h"
#include "platform/Graphemes.h"
#include "platform/Json.h"
#include "platform/PathText.h"
#include "platform/UniqueFd.h"
#include "platform/Uuid.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace brackwyn {

namespace Json = platform::Json;
namespace Graphemes = platform::Graphemes;
using platform::UniqueFd;

namespace {

// Executed exactly as written: the schema is part of the file's format.
constexpr const char* schemaSQL = R"SQL(CREATE TABLE IF NOT EXISTS agent_chat (
    id TEXT PRIMARY KEY,
    subject_key TEXT NOT NULL UNIQUE,
    subject_json TEXT NOT NULL,
    path TEXT NOT NULL,
    goal TEXT,
    prompt_version INTEGER NOT NULL,
    created_at REAL NOT NULL,
    updated_at REAL NOT NULL,
    last_facts_json TEXT,
    summary TEXT NOT NULL DEFAULT ''
) STRICT;
CREATE TABLE IF NOT EXISTS agent_message (
    id TEXT PRIMARY KEY,
    chat_id TEXT NOT NULL REFERENCES agent_chat(id) ON DELETE CASCADE,
    exchange INTEGER NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('user','assistant','note')),
    text TEXT NOT NULL,
    answer_json TEXT,
    facts_json TEXT,
    created_at REAL NOT NULL
) STRICT;
CREATE TABLE IF NOT EXISTS agent_tool_call (
    id TEXT PRIMARY KEY,
    message_id TEXT NOT NULL REFERENCES agent_message(id) ON DELETE CASCADE,
    tool TEXT NOT NULL,
    arguments TEXT NOT NULL,
    output TEXT NOT NULL,
    duration_ms INTEGER NOT NULL,
    created_at REAL NOT NULL
) STRICT;
CREATE INDEX IF NOT EXISTS agent_chat_recent ON agent_chat(updated_at);
CREATE INDEX IF NOT EXISTS agent_message_chat ON agent_message(chat_id, exchange);
CREATE INDEX IF NOT EXISTS agent_tool_message ON agent_tool_call(message_id);
PRAGMA user_version = 1;)SQL";

constexpr const char* closedMessage = "database is closed";

// Compaction keeps this much of each folded exchange and of the summary.
constexpr std::size_t questionCharacters = 80;
// The verdict and its ": " are joined to the answer before the cut, so they use up part of this
// length.
constexpr std::size_t answerCharacters = 120;
// Measured over the joined text, newlines included, and cut from the front, so the oldest lines go
// first.
constexpr std::size_t summaryCharacters = 800;

using SqlValue = ChatStore::SqlValue;

// Ids are stored and compared in SQL as text, so each one bound must have this same form; another
// letter case would match no row.
SqlValue idValue(const QUuid& id) { return platform::Uuid::text(id); }
SqlValue dateValue(Date date) { return Json::secondsSince1970(date); }
// An absent text becomes the empty alternative, which `query` binds as NULL. `appendExchange`
// relies on that: COALESCE then keeps the stored column.
SqlValue textOrNull(const std::optional<std::string>& text) { return text ? SqlValue(*text) : SqlValue(); }

// A record as JSON text; nothing when it cannot be written.
template <typename Record>
std::optional<std::string> jsonText(const Record& record)
{
    // Optional columns take the absent result as NULL, so a record that can't be written doesn't
    // by itself fail the statement.
    auto text = Json::write(record.toJson());
    if (!text) return std::nullopt;
    return std::move(*text);
}

// A stored record that no longer reads back is absent.
template <typename Record>
std::optional<Record> decoded(const std::optional<std::string>& text)
{
    // A NULL column, text that is not JSON and JSON that is not such a record all end as absent.
    // The caller decides what that means: a chat without its subject is left out, while missing
    // facts or a missing answer leave the row in place.
    if (!text) return std::nullopt;
    const auto value = Json::read(*text);
    if (!value) return std::nullopt;
    auto record = Record::fromJson(*value);
    if (!record) return std::nullopt;
    return std::move(*record);
}

// A number that gives no date becomes the default `Date`, so a bad date column doesn't cost the
// whole row.
Date dateFromColumn(double seconds) { return Json::dateFromSecondsSince1970(seconds).value_or(Date{}); }

// The `subject_json` column is NOT NULL, so a subject that can't be written is stored as an empty
// object and not as NULL.
std::string subjectJson(const AgentSubject& subject) { return jsonText(subject).value_or("{}"); }

}  // namespace

// ---------------------------------------------------------------------------
// Errors

std::string ChatStore::StoreError::description() const
{
    return (kind == Kind::open ? "couldn't open the chat database: " : "chat database error: ") + message;
}

std::string ChatStore::OpenError::description() const
{
    // Both alternatives offer `description()`, so one generic lambda serves either; a type added
    // to the variant needs the method too.
    return std::visit([](const auto& e) { return e.description(); }, error);
}

// ---------------------------------------------------------------------------
// Statements

// One prepared statement, finalised on every path.
class ChatStore::Statement {
public:
    // Takes over the prepared statement. The connection is borrowed, for error messages, and must
    // stay open as long as this object lives.
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    ~Statement() { sqlite3_finalize(stmt_); }
    // The source is left with a null statement, which `sqlite3_finalize` ignores, so the statement
    // is finalised once however often `query`'s result is moved.
    Statement(Statement&& other) noexcept : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;

    // True for a row, false when the statement is done.
    Result<bool> step()
    {
        // `sqlite3_errmsg` tells of the connection's latest call, so the message is copied right
        // here, before another call can replace it.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        return std::unexpected(StoreError::sql(sqlite3_errmsg(db_), rc));
    }

    bool isNull(int c) const { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
    std::int64_t integer(int c) const { return sqlite3_column_int64(stmt_, c); }
    double real(int c) const { return sqlite3_column_double(stmt_, c); }
    // The column's bytes as stored; NULL reads as empty.
    std::string text(int c) const { return optionalText(c).value_or(std::string()); }
    std::optional<std::string> optionalText(int c) const
    {
        // The text is fetched before its length because fetching may convert the value, and the
        // length must be that of the converted text. Copying by length keeps an embedded NUL, and
        // the copy is needed since SQLite's pointer doesn't outlast the next step.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
        if (!p) return std::nullopt;
        return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)));
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

ChatStore::Result<void> ChatStore::connected() const
{
    // `exec` and `query` both begin with this check, so after `close()` they return an error
    // instead of handing SQLite a null connection.
    if (!db_) return std::unexpected(StoreError::open(closedMessage));
    return {};
}

ChatStore::Result<void> ChatStore::exec(const char* sql)
{
    if (auto c = connected(); !c) return c;
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    std::string text = message ? message : "exec failed";
    // The message is SQLite's own allocation: copied above, then released here. Freeing a null
    // pointer does nothing.
    sqlite3_free(message);
    return std::unexpected(StoreError::sql(std::move(text), rc));
}

ChatStore::Result<ChatStore::Statement> ChatStore::query(std::string_view sql, const std::vector<SqlValue>& values)
{
    if (auto c = connected(); !c) return std::unexpected(c.error());
    sqlite3_stmt* stmt = nullptr;
    // The length is passed along, so the view need not end in a NUL. SQLite reports success with a
    // null statement for text that holds no SQL, hence the second test.
    if (const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
        rc != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        return std::unexpected(StoreError::sql(sqlite3_errmsg(db_), rc));
    }
    // Owned from here on, before anything is bound, so each way out of this function below
    // finalises it.
    Statement statement(db_, stmt);
    // SQLite numbers parameters from 1: `values[0]` is ?1. A number used twice in the SQL, like ?6
    // in `createChat`, still takes one value.
    int index = 1;
    for (const SqlValue& value : values) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so `values` need not outlive the returned
        // statement.
        if (const auto* text = std::get_if<std::string>(&value)) {
            // With its byte length: the text may hold any byte, NUL included.
            sqlite3_bind_text64(stmt, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            sqlite3_bind_int64(stmt, index, *integer);
        } else if (const auto* real = std::get_if<double>(&value)) {
            sqlite3_bind_double(stmt, index, *real);
        } else {
            // Only the empty alternative is left here.
            sqlite3_bind_null(stmt, index);
        }
        ++index;
    }
    return statement;
}

// The handler returns nothing and so can't end the loop early; it passes results out through what
// it captures. After an error halfway, rows already handed over remain there, and callers must
// check the result before using them.
ChatStore::Result<void> ChatStore::forEachRow(std::string_view sql, const std::vector<SqlValue>& values,
                                              const std::function<void(const Statement&)>& row)
{
    auto statement = query(sql, values);
    if (!statement) return std::unexpected(statement.error());
    for (;;) {
        auto stepped = statement->step();
        if (!stepped) return std::unexpected(stepped.error());
        if (!*stepped) return {};
        row(*statement);
    }
}

ChatStore::Result<void> ChatStore::run(std::string_view sql, const std::vector<SqlValue>& values)
{
    // A write does its work while it is stepped, so the loop is needed even though its rows are
    // ignored.
    return forEachRow(sql, values, [](const Statement&) {});
}

ChatStore::Result<std::int64_t> ChatStore::count(const char* sql)
{
    std::int64_t value = 0;  // the last row's first column
    auto counted = forEachRow(sql, {}, [&](const Statement& row) { value = row.integer(0); });
    if (!counted) return std::unexpected(counted.error());
    return value;
}

ChatStore::Result<void> ChatStore::transaction(const std::function<Result<void>()>& steps)
{
    // IMMEDIATE takes the write lock at once, so waiting for another process happens here, before
    // the steps have read anything. Transactions don't nest: a second BEGIN on this connection
    // fails, so the steps must not call anything that starts its own.
    if (auto begun = exec("BEGIN IMMEDIATE;"); !begun) return begun;
    Result<void> outcome = steps();
    if (outcome) outcome = exec("COMMIT;");
    // Needed after a failed COMMIT too: one that finds the file busy leaves the transaction open,
    // and the next BEGIN would fail. The rollback's own result is dropped so that the first error
    // reaches the caller; SQLite may already have rolled back by itself, and then this merely
    // fails.
    if (!outcome) (void)exec("ROLLBACK;");
    return outcome;
}

// ---------------------------------------------------------------------------
// Opening

std::string ChatStore::defaultURL(std::string_view dataFolder)
{
    return platform::PathText::appendingPathComponent(dataFolder, fileName);
}

ChatStore::ChatStore(std::string url, AgentConfig config) : url_(std::move(url)), config_(std::move(config)) {}

ChatStore::~ChatStore() { close(); }

void ChatStore::close()
{
    // Waits for a running operation to end before the connection goes away. Clearing `db_` makes a
    // second call, such as the destructor's after an explicit `close()`, do nothing.
    std::lock_guard guard(lock_);
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

namespace {

// Names the same tables and columns as `schemaSQL`, in the same order. Change the two together: a
// mismatch found with this list makes `openOnce` call the file unusable, and `open` then sets it
// aside.
const DatabaseFiles::TableShape chatTables[] = {
    {"agent_chat",
     {"id", "subject_key", "subject_json", "path", "goal", "prompt_version", "created_at", "updated_at",
      "last_facts_json", "summary"}},
    {"agent_message", {"id", "chat_id", "exchange", "role", "text", "answer_json", "facts_json", "created_at"}},
    {"agent_tool_call", {"id", "message_id", "tool", "arguments", "output", "duration_ms", "created_at"}},
};

}  // namespace

std::expected<std::shared_ptr<ChatStore>, ChatStore::OpenError> ChatStore::open(std::string url, AgentConfig config,
                                                                                int busyTimeoutMs)
{
    auto placed = DatabaseFiles::place(url, true);
    if (!placed) {
        // A folder that cannot be made is the system's error as it is; a
        // folder that is refused is said in words.
        if (!placed.error().refused) return std::unexpected(OpenError{PosixError{placed.error().code}});
        return std::unexpected(OpenError{StoreError::open(placed.error().sentence)});
    }

    bool unusable = false;
    auto opened = openOnce(url, *placed, config, busyTimeoutMs, unusable);
    // A failure that doesn't condemn the file, such as a lock held by another process, is returned
    // as it is, and the history stays where it was.
    if (opened || !unusable) return opened;
    // No database, a damaged one, another program's file, or a version
    // number its tables do not bear out: every exchange would fail to be
    // saved, on every launch. It is kept under a dated name and the history
    // starts anew.
    auto moved = DatabaseFiles::setAsideUnusable(placed->path, "chat database", opened.error().description(),
                                                 std::chrono::system_clock::now(), Log::agent());
    // When the file can't be set aside, the caller gets the reason it was unusable, from the first
    // attempt.
    if (!moved) return opened;
    // The last attempt: whatever it returns is final, even if it calls the new file unusable
    // again.
    return openOnce(url, *placed, config, busyTimeoutMs, unusable);
}

std::expected<std::shared_ptr<ChatStore>, ChatStore::OpenError> ChatStore::openOnce(const std::string& url,
                                                                                    const DatabaseFiles::Place& place,
                                                                                    const AgentConfig& config,
                                                                                    int busyTimeoutMs, bool& unusable)
{
    const auto fail = [](StoreError e) { return std::unexpected(OpenError{std::move(e)}); };
    // Cleared for each attempt, so the failures before the first statement below, such as a
    // refused link or a folder that moved, never lead to the file being set aside.
    unusable = false;

    // SQLite opens its journal by name: a FIFO there would hold the open
    // (and every later write) for ever.
    if (auto cleared = DatabaseFiles::clearSideFiles(place.path, std::chrono::system_clock::now()); !cleared)
        return fail(StoreError::open(cleared.error()));

    // The file is made (or opened) here first, in the reached folder and
    // without following a link at its name, and narrowed to 0600 through
    // that descriptor: a link planted there is refused, and the file never
    // exists with wider bits.
    UniqueFd file(::openat(place.folder.fd.get(), place.name.c_str(),
                           O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!file) return fail(StoreError::open(std::strerror(errno)));
    struct stat st {};
    // O_NONBLOCK keeps the open from waiting on a special file, so the type is tested here. Asking
    // the descriptor describes the file that was really opened, whatever its name leads to by now.
    if (::fstat(file.get(), &st) != 0) return fail(StoreError::open(std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) return fail(StoreError::open("not a regular file"));
    ::fchmod(file.get(), 0600);

    // The constructor is private, out of reach for `make_shared`. `db_` is still null, so if a
    // step fails before it is set, the store's destructor has nothing to close and the connection
    // must be closed by hand.
    std::shared_ptr<ChatStore> store(new ChatStore(url, config));
    sqlite3* db = nullptr;
    // FULLMUTEX asks for serialized mode, in which several threads may use the one connection.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
    const int rc = sqlite3_open_v2(place.path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle. It holds the message, which must be copied
        // first, and has to be closed as well; without a handle there is only the fixed text.
        std::string message = db ? sqlite3_errmsg(db) : "open failed";
        sqlite3_close_v2(db);
        return fail(StoreError::open(std::move(message), rc));
    }
    if (!db) return fail(StoreError::open("open failed"));
    // Comes after SQLite's open because SQLite went by path, while the descriptor above was
    // reached through the folder's own descriptor; the place has to hold for both.
    if (const auto moved = DatabaseFiles::movedSince(place)) {
        sqlite3_close_v2(db);
        return fail(StoreError::open(*moved));
    }
    // Must come before the first statement. Under POSIX, closing any descriptor of a file drops
    // the process's locks on it, so a later close here could take away locks that SQLite holds.
    file.reset();
    // The store owns the connection from here, so the failures below close it through the
    // destructor.
    store->db_ = db;
    sqlite3_busy_timeout(db, busyTimeoutMs);

    // Declared after `store`, and so released before it. On a failing return the destructor calls
    // `close()`, which takes this same lock and would otherwise block.
    std::lock_guard guard(store->lock_);
    // Foreign keys are set per connection and can't be switched inside a transaction, so this
    // comes before `migrate`. Without them ON DELETE CASCADE does nothing, and deleted chats would
    // leave their messages and tool calls behind.
    if (auto set = store->exec("PRAGMA foreign_keys = ON; PRAGMA journal_mode = DELETE; PRAGMA synchronous = NORMAL;");
        !set) {
        unusable = DatabaseFiles::isDamaged(set.error().code);
        return fail(set.error());
    }
    // The mask keeps the primary code in the low byte of an extended one: 257 & 0xff is 1,
    // SQLITE_ERROR, and counts, while SQLITE_BUSY, 5, stays 5 and does not.
    if (auto migrated = store->migrate(); !migrated) {
        // Besides damage, a plain SQL error here means that the schema text
        // met tables of the same names it cannot build on (another
        // program's, at version 0); busy, full or read-only never counts.
        unusable = DatabaseFiles::isDamaged(migrated.error().code) || (migrated.error().code & 0xff) == SQLITE_ERROR;
        return fail(migrated.error());
    }
    // Still needed after a successful `migrate`: a file at version 1 or above skips the schema
    // text, and IF NOT EXISTS passes over a table of the same name whatever its columns are.
    if (auto mismatch = DatabaseFiles::schemaMismatch(store->db_, chatTables)) {
        unusable = true;
        return fail(StoreError::sql(*mismatch));
    }
    return store;
}

ChatStore::Result<void> ChatStore::migrate()
{
    // A new file reports 0, as does one whose program never set a version.
    auto version = count("PRAGMA user_version;");
    if (!version) return std::unexpected(version.error());
    // A file of this version or a later one is used as it is.
    if (*version >= schemaVersion) return {};
    // The schema text sets `user_version` as its last statement, inside the same transaction, so a
    // failure halfway rolls back tables and version together and the next opening starts again
    // from the old version.
    return transaction([this] { return exec(schemaSQL); });
}

// ---------------------------------------------------------------------------
// Chats

ChatStore::Result<std::vector<ChatRecord>> ChatStore::selectChats(std::string_view condition,
                                                                  const std::vector<SqlValue>& values)
{
    // The condition becomes part of the SQL, so it must be fixed text, as both callers pass;
    // values belong in the bindings. The column order here sets the indexes read below.
    const std::string sql = "SELECT id, subject_json, goal, prompt_version, created_at, updated_at, "
                            "last_facts_json, summary FROM agent_chat WHERE " +
                            std::string(condition);
    std::vector<ChatRecord> chats;
    auto read = forEachRow(sql, values, [&](const Statement& row) {
        // A row whose identity no longer reads is left out.
        const auto id = platform::Uuid::parse(row.text(0));
        auto subject = decoded<AgentSubject>(row.optionalText(1));
        if (!id || !subject) return;
        // Facts that no longer read become absent, and the chat itself is kept.
        chats.push_back(ChatRecord{*id, std::move(*subject), row.optionalText(2), row.integer(3),
                                   dateFromColumn(row.real(4)), dateFromColumn(row.real(5)),
                                   decoded<ItemFacts>(row.optionalText(6)), row.text(7)});
    });
    if (!read) return std::unexpected(read.error());
    return chats;
}

// The caller holds `lock_` and must not be inside a transaction, since a moved item starts one
// here.
ChatStore::Result<std::optional<ChatRecord>> ChatStore::findChatLocked(const AgentSubject& subject)
{
    auto chats = selectChats("subject_key = ?1", {subject.key()});
    if (!chats) return std::unexpected(chats.error());
    // Also the outcome when a matching row exists but `selectChats` left it out.
    if (chats->empty()) return std::nullopt;
    ChatRecord chat = std::move(chats->front());
    // Paths are bytes: compared as they are.
    if (chat.subject.path == subject.path) return chat;

    // The item moved: the chat follows it, committed on its own.
    chat.subject = subject;
    // The key needs no update, since it is what found the row. `updated_at` is left alone, so
    // looking up a moved item doesn't change its place in retention or in the recent list. If the
    // write fails, the error is returned and not the changed record.
    auto updated = transaction([&] {
        return run("UPDATE agent_chat SET path = ?1, subject_json = ?2 WHERE id = ?3",
                   {subject.path, subjectJson(subject), idValue(chat.id)});
    });
    if (!updated) return std::unexpected(updated.error());
    return chat;
}

ChatStore::Result<std::optional<ChatRecord>> ChatStore::findChat(const AgentSubject& subject)
{
    std::lock_guard guard(lock_);
    return findChatLocked(subject);
}

ChatStore::Result<std::optional<ChatRecord>> ChatStore::loadChat(const QUuid& id)
{
    std::lock_guard guard(lock_);
    // Looks up by id alone, with no path to compare, so unlike `findChat` this writes nothing.
    auto chats = selectChats("id = ?1", {idValue(id)});
    if (!chats) return std::unexpected(chats.error());
    if (chats->empty()) return std::nullopt;
    return std::move(chats->front());
}

ChatStore::Result<ChatRecord> ChatStore::createChat(const QUuid& id, const AgentSubject& subject,
                                                    std::int64_t promptVersion, Date date)
{
    // `findChat` takes the lock itself, so it must run before the guard below; the mutex can't be
    // locked twice by one thread.
    auto existing = findChat(subject);
    if (!existing) return std::unexpected(existing.error());
    // The given id, prompt version and date are ignored then, so callers must go on with the id of
    // the returned record.
    if (*existing) return std::move(**existing);

    ChatRecord chat{id, subject, std::nullopt, promptVersion, date, date, std::nullopt, std::string()};
    std::lock_guard guard(lock_);
    auto inserted = transaction([&]() -> Result<void> {
        // ?6 fills both dates from one value, and `last_facts_json` is left NULL, which matches
        // the record built above.
        auto insert = run("INSERT INTO agent_chat (id, subject_key, subject_json, path, goal, prompt_version, "
                          "created_at, updated_at, summary) VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?6, ?6, '')",
                          {idValue(id), subject.key(), subjectJson(subject), subject.path, promptVersion,
                           dateValue(date)});
        if (!insert) return insert;
        // Passing the new id protects this chat even when its date is older than those of the
        // others. A failure here undoes the insert as well.
        return enforceRetention(id);
    });
    if (!inserted) return std::unexpected(inserted.error());
    return chat;
}

ChatStore::Result<void> ChatStore::enforceRetention(const QUuid& currentID)
{
    // Sorts the current chat first and the rest from newest to oldest, skips `maxChats` of them
    // and deletes what is left. With a limit of 3 and 5 chats, the current one and the two newest
    // others stay and two go. LIMIT -1 means no limit and is there because SQLite takes OFFSET
    // only with LIMIT. The outer test spares the current chat even at a limit of 0, and the id
    // settles equal dates. Messages and tool calls go by cascade.
    return run(R"SQL(DELETE FROM agent_chat WHERE id != ?1 AND id IN (
    SELECT id FROM agent_chat ORDER BY (id = ?1) DESC, updated_at DESC, id LIMIT -1 OFFSET ?2
))SQL",
               {idValue(currentID), config_.maxChats});
}

// ---------------------------------------------------------------------------
// Messages

ChatStore::Result<void> ChatStore::insertMessage(const QUuid& chatID, const ChatMessage& message)
{
    const auto answer = message.answer ? jsonText(*message.answer) : std::nullopt;
    const auto facts = message.facts ? jsonText(*message.facts) : std::nullopt;
    // The message goes in before its tool calls, whose foreign key must find it. The role's text
    // must be one that the table's CHECK accepts.
    auto inserted = run("INSERT INTO agent_message (id, chat_id, exchange, role, text, answer_json, facts_json, "
                        "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                        {idValue(message.id), idValue(chatID), message.exchange, std::string(rawValue(message.role)),
                         message.text, textOrNull(answer), textOrNull(facts), dateValue(message.date)});
    if (!inserted) return inserted;
    for (const ToolCallRecord& call : message.toolCalls) {
        // One failed call ends the loop; the message already inserted is undone by the caller's
        // transaction.
        auto stored = run("INSERT INTO agent_tool_call (id, message_id, tool, arguments, output, duration_ms, "
                          "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                          {idValue(call.id), idValue(message.id), call.tool, call.arguments, call.output,
                           call.durationMs, dateValue(call.date)});
        if (!stored) return stored;
    }
    return {};
}

ChatStore::Result<void> ChatStore::appendExchange(const QUuid& chatID, const ChatMessage& userMessage,
                                                  const ChatMessage& assistantMessage,
                                                  const std::optional<std::string>& goal,
                                                  const std::optional<ItemFacts>& facts, Date date)
{
    std::lock_guard guard(lock_);
    return transaction([&]() -> Result<void> {
        // An id without a chat row fails on the first insert, through the foreign key, and nothing
        // of the exchange is kept.
        for (const ChatMessage* message : {&userMessage, &assistantMessage})
            if (auto inserted = insertMessage(chatID, *message); !inserted) return inserted;
        const auto factsText = facts ? jsonText(*facts) : std::nullopt;
        auto updated = run("UPDATE agent_chat SET updated_at = ?1, goal = COALESCE(?2, goal), last_facts_json = "
                           "COALESCE(?3, last_facts_json) WHERE id = ?4",
                           {dateValue(date), textOrNull(goal), textOrNull(factsText), idValue(chatID)});
        if (!updated) return updated;
        // Runs after the inserts, so the new exchange counts towards the limit.
        if (auto compacted = compact(chatID); !compacted) return compacted;
        return enforceRetention(chatID);
    });
}

// Runs inside the caller's transaction: the summary and the deletion must be committed together,
// or exchanges would be lost or folded twice.
ChatStore::Result<void> ChatStore::compact(const QUuid& chatID)
{
    // An exchange spans several rows, hence DISTINCT. Ascending order puts the ones to fold at the
    // front.
    std::vector<std::int64_t> exchanges;
    auto listed = forEachRow("SELECT DISTINCT exchange FROM agent_message WHERE chat_id = ?1 ORDER BY exchange",
                             {idValue(chatID)}, [&](const Statement& row) { exchanges.push_back(row.integer(0)); });
    if (!listed) return listed;
    // Made signed before subtracting, so a short chat gives a negative number: 3 exchanges under a
    // limit of 10 give -7 and nothing happens, while 12 give 2 and the two oldest are folded.
    const auto surplus = static_cast<std::int64_t>(exchanges.size()) - config_.maxExchangesPerChat;
    if (surplus <= 0) return {};

    std::vector<std::string> parts(1);  // the current summary, then one line per folded exchange
    auto summarised = forEachRow("SELECT summary FROM agent_chat WHERE id = ?1", {idValue(chatID)},
                                 [&](const Statement& row) { parts[0] = row.text(0); });
    if (!summarised) return summarised;

    // Oldest first, so the lines added to the summary stay in the order of the conversation.
    for (std::int64_t i = 0; i < surplus; ++i) {
        std::string question;
        std::string answer;
        bool stopped = false;
        auto folded = forEachRow(
            "SELECT role, text, answer_json FROM agent_message WHERE chat_id = ?1 AND exchange = ?2",
            {idValue(chatID), exchanges[static_cast<std::size_t>(i)]}, [&](const Statement& row) {
                const auto role = row.optionalText(0);
                if (!role) return;
                if (*role == "user") {
                    question = row.text(1);
                } else if (*role == "assistant") {
                    // An answer that reads back is shown as its verdict, ": " and its text;
                    // otherwise the message's plain text stands in.
                    if (const auto stored = decoded<AdvisorAnswer>(row.optionalText(2)))
                        answer = std::string(rawValue(stored->verdict)) + ": " + stored->answer;
                    else
                        answer = row.text(1);
                } else if (*role == "note" && row.text(1) == ChatMessage::stoppedText) {
                    stopped = true;
                }
            });
        if (!folded) return folded;
        const std::string asked =
            "The person asked \u201C" + std::string(Graphemes::prefix(question, questionCharacters)) + "\u201D";
        // A stop counts only when there is no answer text; an exchange with both is summed up by
        // its answer.
        if (stopped && answer.empty())
            parts.push_back(asked + " and stopped your answer.");
        else
            parts.push_back(asked + " and you said " + std::string(Graphemes::prefix(answer, answerCharacters)) + ".");
    }

    std::string joined;
    for (const std::string& part : parts) {
        // Skips an empty summary, so the first compaction doesn't begin with a blank line.
        if (part.empty()) continue;
        if (!joined.empty()) joined.push_back('\n');
        joined += part;
    }
    // Keeps the end, where the newest lines are. The cut goes by length and not by line, so the
    // first line left may be a partial one.
    joined = std::string(Graphemes::suffix(joined, summaryCharacters));

    if (auto updated = run("UPDATE agent_chat SET summary = ?1 WHERE id = ?2", {joined, idValue(chatID)}); !updated)
        return updated;
    // The list is ascending, so the entry at `surplus - 1` is the highest exchange folded. With
    // exchanges 3 to 14 and a limit of 10, the surplus is 2, exchanges 3 and 4 are folded, and
    // rows up to 4 are deleted, their tool calls by cascade.
    return run("DELETE FROM agent_message WHERE chat_id = ?1 AND exchange <= ?2",
               {idValue(chatID), exchanges[static_cast<std::size_t>(surplus - 1)]});
}

ChatStore::Result<void> ChatStore::resetChat(const QUuid& chatID, const ChatMessage& note, Date date)
{
    std::lock_guard guard(lock_);
    return transaction([&]() -> Result<void> {
        // Written directly and not through `insertMessage`, so the role is 'note' whatever the
        // message says. Neither compaction nor retention runs here; a surplus is folded by the
        // next `appendExchange`.
        auto inserted = run("INSERT INTO agent_message (id, chat_id, exchange, role, text, answer_json, facts_json, "
                            "created_at) VALUES (?1, ?2, ?3, 'note', ?4, NULL, NULL, ?5)",
                            {idValue(note.id), idValue(chatID), note.exchange, note.text, dateValue(note.date)});
        if (!inserted) return inserted;
        // Only the summary is emptied; the earlier messages stay stored, and `messages` still
        // returns them.
        if (note.isNewConversationNote())
            return run("UPDATE agent_chat SET updated_at = ?1, summary = '' WHERE id = ?2",
                       {dateValue(date), idValue(chatID)});
        return run("UPDATE agent_chat SET updated_at = ?1 WHERE id = ?2", {dateValue(date), idValue(chatID)});
    });
}

ChatStore::Result<std::vector<ChatMessage>> ChatStore::messages(const QUuid& chatID)
{
    std::lock_guard guard(lock_);
    std::vector<ChatMessage> out;
    auto read = forEachRow("SELECT id, exchange, role, text, answer_json, facts_json, created_at FROM agent_message "
                           "WHERE chat_id = ?1 ORDER BY exchange, created_at",
                           {idValue(chatID)}, [&](const Statement& row) {
                               const auto id = platform::Uuid::parse(row.text(0));
                               const auto role = chatMessageRole(row.text(2));
                               // A row with an unreadable id or an unknown role is skipped, and
                               // the rest of the chat is still returned.
                               if (!id || !role) return;
                               out.emplace_back(*id, row.integer(1), *role, row.text(3),
                                                decoded<AdvisorAnswer>(row.optionalText(4)),
                                                decoded<ItemFacts>(row.optionalText(5)), std::vector<ToolCallRecord>(),
                                                dateFromColumn(row.real(6)));
                           });
    if (!read) return std::unexpected(read.error());
    // A second pass, once the first statement has finished, with one query for each assistant
    // message. If one fails, the whole result is an error and not a list lacking some calls.
    for (ChatMessage& message : out) {
        if (message.role != ChatMessage::Role::assistant) continue;
        auto calls = forEachRow(
            "SELECT id, tool, arguments, output, duration_ms, created_at FROM agent_tool_call WHERE message_id = ?1 "
            "ORDER BY created_at",
            {idValue(message.id)}, [&](const Statement& row) {
                // A call whose identifier no longer reads still belongs to
                // the answer; it gets a new one.
                const QUuid id = platform::Uuid::parse(row.text(0)).value_or(platform::Uuid::make());
                // A replacement id is not written back, so it doesn't identify the stored row.
                message.toolCalls.push_back(ToolCallRecord{id, row.text(1), row.text(2), row.text(3), row.integer(4),
                                                           dateFromColumn(row.real(5))});
            });
        if (!calls) return std::unexpected(calls.error());
    }
    return out;
}

ChatStore::Result<std::vector<ChatSummary>> ChatStore::recentChats(std::int64_t limit)
{
    std::lock_guard guard(lock_);
    std::vector<ChatSummary> out;
    // The subqueries fetch the latest question, the latest answer that has JSON, and the number of
    // questions; the first two are NULL when there is none. LIMIT applies before unreadable rows
    // are dropped below, so fewer than `limit` chats may come back. SQLite takes a negative limit
    // as none.
    auto read = forEachRow(R"SQL(SELECT c.id, c.subject_json, c.updated_at,
       (SELECT text FROM agent_message m WHERE m.chat_id = c.id AND m.role = 'user' ORDER BY exchange DESC LIMIT 1),
       (SELECT answer_json FROM agent_message m WHERE m.chat_id = c.id AND m.role = 'assistant' AND m.answer_json IS NOT NULL ORDER BY exchange DESC LIMIT 1),
       (SELECT COUNT(*) FROM agent_message m WHERE m.chat_id = c.id AND m.role = 'user')
FROM agent_chat c ORDER BY c.updated_at DESC LIMIT ?1)SQL",
                           {limit}, [&](const Statement& row) {
                               const auto id = platform::Uuid::parse(row.text(0));
                               auto subject = decoded<AgentSubject>(row.optionalText(1));
                               if (!id || !subject) return;
                               // Stays absent when there is no answer, when it doesn't read, or
                               // when the latest one is an action reply; an older answer's verdict
                               // is not looked up instead.
                               std::optional<AdvisorAnswer::Verdict> verdict;
                               if (const auto answer = decoded<AdvisorAnswer>(row.optionalText(4));
                                   answer && answer->isActionReply != true)
                                   verdict = answer->verdict;
                               out.push_back(ChatSummary{*id, std::move(*subject), dateFromColumn(row.real(2)),
                                                         row.optionalText(3), verdict, row.integer(5)});
                           });
    if (!read) return std::unexpected(read.error());
    return out;
}

// ---------------------------------------------------------------------------
// Deleting and counting

ChatStore::Result<void> ChatStore::deleteChat(const QUuid& id)
{
    std::lock_guard guard(lock_);
    // Deletes the chat's row alone; messages and tool calls follow by cascade. An id that matches
    // nothing is a success too.
    return transaction([&] { return run("DELETE FROM agent_chat WHERE id = ?1", {idValue(id)}); });
}

ChatStore::Result<void> ChatStore::deleteAllChats()
{
    std::lock_guard guard(lock_);
    return transaction([&] { return run("DELETE FROM agent_chat", {}); });
}

ChatStore::Result<void> ChatStore::wipe()
{
    std::lock_guard guard(lock_);
    if (auto c = connected(); !c) return c;
    // Committed before the VACUUM below, which SQLite refuses while a transaction is open.
    if (auto deleted = transaction([&] { return exec("DELETE FROM agent_chat;"); }); !deleted) return deleted;
    (void)exec("VACUUM;");
    return {};
}

ChatStore::Result<std::int64_t> ChatStore::chatCount()
{
    std::lock_guard guard(lock_);
    // Counts rows as stored, including chats that `selectChats` and `recentChats` leave out
    // because they don't read back.
    return count("SELECT COUNT(*) FROM agent_chat;");
}

ChatStore::Result<std::int64_t> ChatStore::messageCount()
{
    std::lock_guard guard(lock_);
    // Notes count as well as questions and answers; exchanges folded into a summary no longer do.
    return count("SELECT COUNT(*) FROM agent_message;");
}

ChatStore::Result<std::int64_t> ChatStore::toolCallCount()
{
    std::lock_guard guard(lock_);
    // Calls go with their message, so those of folded exchanges are not in this number.
    return count("SELECT COUNT(*) FROM agent_tool_call;");
}

}  // namespace brackwyn
