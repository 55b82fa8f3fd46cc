/*
 * Checks the SQLite chat history on real files in a temporary folder: how the file is opened,
 * refused or set aside, how an exchange is saved as a whole or not at all, and how retention and
 * compaction bound what is kept. The fixture opens stores at one path and has helpers that add
 * chats and exchanges with dates given as plain numbers. A second connection, Peek, reads or
 * alters the same file behind the store's back. Tests that reopen the file keep the first store in
 * a block of its own, so it is released before the file is touched again.
 */
#include "assistant/model/ChatStore.h"

#include "AssistantTestSupport.h"
#include "assistant/coordinator/AgentCoordinator.h"
#include "platform/Graphemes.h"
#include "platform/Uuid.h"
#include "support/LinkedDataHome.h"
#include "support/SqlitePeek.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace brackwyn {
namespace {

using testing::assistantMessage;
using testing::at;
using testing::sampleAnswer;
using testing::sampleToolCall;
using testing::TempDir;
using testing::userMessage;
using Kind = AgentSubject::Kind;
using Verdict = AdvisorAnswer::Verdict;

using Peek = testing::SqlitePeek;

// Tests that aren't about the limits take the defaults and stay within them. The others pass their
// own: with config(100, 2) the third exchange already folds the first into the summary.
AgentConfig config(std::int64_t maxChats = 100, std::int64_t maxExchanges = 10)
{
    AgentConfig c;
    c.maxChats = maxChats;
    c.maxExchangesPerChat = maxExchanges;
    return c;
}

// The name is what follows the last slash, so "/home/x/photos" gives "photos"; without a slash
// rfind returns npos, npos + 1 wraps to 0, and the whole path is the name. The volume is given
// only together with a file ID, so a subject has both or neither.
AgentSubject subject(const std::string& path, std::optional<std::uint64_t> fileID = std::nullopt)
{
    const std::string name = path.substr(path.rfind('/') + 1);
    return AgentSubject(path, name, Kind::folder, fileID ? std::optional<std::string>("VOL") : std::nullopt, fileID);
}

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
// type and keeps the permission bits, which lets the result be compared with values such as 0600.
mode_t modeOf(const std::string& path)
{
    // Zeroed first: if lstat fails the mode comes out as 0, which none of the expectations accept.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

using testing::entriesStartingWith;

// GoogleTest builds a new fixture for each test, so each one starts with its own temporary folder
// and no database. The helpers record a failure with the store's own error text and then return,
// so a test that goes on with the result has to expect a null store or an empty record.
class ChatStoreTest : public ::testing::Test {
protected:
    // Uses EXPECT and not ASSERT because ASSERT returns without a value, which a function with a
    // result can't do. A busyMs of 0 makes a locked database fail at once instead of waiting.
    std::shared_ptr<ChatStore> open(AgentConfig c = config(), int busyMs = ChatStore::defaultBusyTimeoutMs)
    {
        auto store = ChatStore::open(path, c, busyMs);
        EXPECT_TRUE(store.has_value()) << (store ? "" : store.error().description());
        return store ? *store : nullptr;
    }
    // The subject has no file ID and the prompt version is 3; the time given becomes the chat's
    // updatedAt, which retention and the recent list sort by.
    ChatRecord create(ChatStore& store, const std::string& itemPath, double when)
    {
        auto chat = store.createChat(platform::Uuid::make(), subject(itemPath), 3, at(when));
        EXPECT_TRUE(chat.has_value()) << (chat ? "" : chat.error().description());
        return chat ? *chat : ChatRecord{};
    }
    // One exchange: a question and an answer with one tool call.
    void exchange(ChatStore& store, const ChatRecord& chat, std::int64_t number, std::string question,
                  std::optional<AdvisorAnswer> answer, double when)
    {
        // The answer is dated half a second after the question, so the two stay in order when
        // messages are sorted by date. Goal and facts are passed as absent, which leaves the
        // stored ones as they are.
        auto done = store.appendExchange(chat.id, userMessage(number, std::move(question), when),
                                         assistantMessage(number, std::move(answer), when + 0.5, {sampleToolCall()}),
                                         std::nullopt, std::nullopt, at(when));
        EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().description());
    }

    // Has to be declared before path, whose initializer uses it: members are initialized in the
    // order of their declaration.
    TempDir dir;
    // Neither folder in this path exists at the start, so the first open has to make them.
    std::string path = dir.file("data/Brackwyn/agent.sqlite");
};

TEST_F(ChatStoreTest, OpensAPrivateFileInAPrivateFolderWithTheSchema)
{
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(ChatStore::defaultURL(dir.file("data/Brackwyn")), path);
    // Both folders were missing, so the private mode has to be set on each one made on the way,
    // not just on the last.
    EXPECT_EQ(modeOf(dir.file("data")), 0700u);
    EXPECT_EQ(modeOf(dir.file("data/Brackwyn")), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);

    Peek peek(path);
    EXPECT_EQ(peek.integer("PRAGMA user_version;"), 1);
    // The sets are compared as a whole, so an extra table or index fails the test as much as a
    // missing one.
    EXPECT_EQ(peek.names("table"), (std::set<std::string>{"agent_chat", "agent_message", "agent_tool_call"}));
    EXPECT_EQ(peek.names("index"),
              (std::set<std::string>{"agent_chat_recent", "agent_message_chat", "agent_tool_message"}));
    EXPECT_EQ(peek.text("SELECT sql FROM sqlite_master WHERE name = 'agent_chat_recent'"),
              "CREATE INDEX agent_chat_recent ON agent_chat(updated_at)");
    // STRICT tables: a text in an INTEGER column is refused.
    EXPECT_FALSE(peek.exec("INSERT INTO agent_chat VALUES ('A','k','{}','/', NULL, 'one', 1, 1, NULL, '')"));
    // In this mode SQLite deletes the rollback journal when a transaction ends, so no write-ahead
    // log stays beside the database.
    EXPECT_EQ(peek.text("PRAGMA journal_mode;"), "delete");
}

// Three paths that can't hold the database. Each must give an error that names the cause and must
// leave what is already there as it was.
TEST_F(ChatStoreTest, RefusesALinkAtThePathAFolderAndAnUnmakeableFolder)
{
    // The file gets mode 0644, which differs from the 0600 the store gives its own file, so a mode
    // change that went through the link would show.
    const std::string target = dir.write("elsewhere/precious", "keep me");
    ::chmod(target.c_str(), 0644);
    dir.mkdir("data/Brackwyn");
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    auto linked = ChatStore::open(path, config());
    ASSERT_FALSE(linked.has_value());
    EXPECT_TRUE(linked.error().description().starts_with("couldn't open the chat database: "))
        << linked.error().description();
    EXPECT_EQ(modeOf(target), 0644u) << "nothing was changed through the link";
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");

    const std::string folder = dir.mkdir("a-folder");
    auto named = ChatStore::open(folder, config());
    ASSERT_FALSE(named.has_value());
    EXPECT_EQ(named.error().description(), "couldn't open the chat database: Is a directory");

    // An ordinary file stands where a folder is needed, so making the folder below it fails with
    // ENOTDIR. The error keeps the PosixError itself, which lets the code be checked and not just
    // its text.
    const std::string file = dir.write("plain-file", "");
    auto below = ChatStore::open(file + "/sub/agent.sqlite", config());
    ASSERT_FALSE(below.has_value());
    ASSERT_TRUE(std::holds_alternative<PosixError>(below.error().error));
    EXPECT_EQ(std::get<PosixError>(below.error().error).code, ENOTDIR);
}

// Dotfile managers link ~/.local or ~/.local/share into a repository: the
// history below such a link of the person's own opens and keeps its chats.
TEST_F(ChatStoreTest, AHistoryBelowADataHomeLinkedByThePersonOpensAndKeepsItsChats)
{
    // The link is either the last folder of the data home or its parent, so the check of the way
    // to the file has to accept one at both depths.
    for (const std::string linked : {".local/share", ".local"}) {
        SCOPED_TRACE(linked);
        testing::LinkedDataHome home(linked);
        ASSERT_TRUE(home.linkMade());
        {
            // Goes through the coordinator's default location instead of a path of the test's own,
            // so the link really lies on the way. The block ends the first store's life before the
            // second open.
            auto opening = AgentCoordinator::openChatStore(AgentCoordinator::defaultStoreURL(), config());
            ASSERT_TRUE(opening.store) << opening.error.value_or("");
            create(*opening.store, "/kept", 10);
        }
        auto again = AgentCoordinator::openChatStore(AgentCoordinator::defaultStoreURL(), config());
        ASSERT_TRUE(again.store) << again.error.value_or("");
        EXPECT_EQ(again.store->chatCount(), 1);
        const std::string& realData = home.realDataFolder();
        // Reads through the real folder, not through the link, to show that the chat was written
        // at the link's target and not into a new folder beside it.
        EXPECT_EQ(Peek(realData + "/agent.sqlite").integer("SELECT count(*) FROM agent_chat"), 1);
        EXPECT_TRUE(entriesStartingWith(realData, "agent.sqlite.unusable-").empty());
    }
}

// A link that someone else could have made (here: in a folder others may
// write) does not lead to the history: nothing is made through it.
TEST_F(ChatStoreTest, ALinkAboveItInAFolderOthersMayWriteIsRefused)
{
    const std::string target = dir.mkdir("elsewhere");
    const std::string shared = dir.mkdir("open");
    ::chmod(shared.c_str(), 0777);
    // The link belongs to the user running the test, so the refusal rests on the mode 0777 of the
    // folder around it: anyone who may write there could swap the link.
    ASSERT_EQ(::symlink(target.c_str(), dir.file("open/share").c_str()), 0);
    const std::string url = dir.file("open/share/Brackwyn/agent.sqlite");
    auto refused = ChatStore::open(url, config());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().description(), "couldn't open the chat database: A symbolic link on the way to " +
                                                 dir.file("open/share/Brackwyn") +
                                                 " isn't yours or lies in a folder others can change");
    // The refusal has to come before any folder is made, or "Brackwyn" would already stand in the
    // target.
    EXPECT_TRUE(std::filesystem::is_empty(target));
}

TEST_F(ChatStoreTest, AFileAtALaterVersionWithTheseTablesIsLeftAsItIs)
{
    {
        auto store = open();
        create(*store, "/kept", 10);
    }
    {
        Peek peek(path);
        // Raises the version and adds a foreign table but leaves the three chat tables alone.
        // Since these still fit, the store must open the file without lowering the version or
        // dropping what it doesn't know.
        ASSERT_TRUE(peek.exec("CREATE TABLE other (x INTEGER); INSERT INTO other VALUES (7); PRAGMA user_version = 2;"));
    }
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->chatCount(), 1);
    Peek peek(path);
    EXPECT_EQ(peek.integer("PRAGMA user_version;"), 2);
    EXPECT_EQ(peek.integer("SELECT x FROM other"), 7);
}

TEST_F(ChatStoreTest, AFileWhoseTablesAreNotTheseIsSetAsideAndTheHistoryStartsAnew)
{
    // Each used to be taken as good by its version number, and every
    // exchange then failed to be saved.
    struct Case {
        const char* what;
        const char* sql;
        std::int64_t version;  // what the set-aside file still says
    };
    // The cases part version and tables from each other: a higher version with foreign tables, a
    // higher version with none, and the current version with tables that match by name only. Only
    // the columns give the last one away.
    const Case cases[] = {
        {"other tables at version 2",
         "CREATE TABLE other (x INTEGER); INSERT INTO other VALUES (7); PRAGMA user_version = 2;", 2},
        {"version 99 and no tables", "PRAGMA user_version = 99;", 99},
        {"the right names with other columns",
         "CREATE TABLE agent_chat (id TEXT PRIMARY KEY, body TEXT); CREATE TABLE agent_message (id TEXT); "
         "CREATE TABLE agent_tool_call (id TEXT); PRAGMA user_version = 1;",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from an empty folder, so the one set-aside file counted below belongs
        // to this case.
        std::filesystem::remove_all(dir.file("data"));
        dir.mkdir("data/Brackwyn");
        {
            // The file is gone at this point, so Peek is told to create it. The block closes the
            // connection before the store opens the file.
            Peek peek(path, true);
            ASSERT_TRUE(peek.exec(c.sql));
        }
        auto store = open();
        ASSERT_TRUE(store);
        // Opening alone proves little, because a file with wrong tables can open and then fail on
        // the first write. Creating a chat shows that the new tables work.
        create(*store, "/new", 10);
        EXPECT_EQ(store->chatCount(), 1) << "exchanges are saved again";
        const auto aside = entriesStartingWith(dir.file("data/Brackwyn"), "agent.sqlite.unusable-");
        ASSERT_EQ(aside.size(), 1u) << "the old file is kept for a look";
        // The new database is at version 1, so reading 2 or 99 here shows that the set-aside file
        // is the old one.
        EXPECT_EQ(Peek(dir.file("data/Brackwyn/" + aside.front())).integer("PRAGMA user_version;"), c.version);
    }
}

TEST_F(ChatStoreTest, ADamagedFileIsSetAsideAndTheHistoryStartsAnew)
{
    // Each failed on every launch ("file is not a database", "database disk
    // image is malformed", "no such column: updated_at"), so no chat was
    // ever saved again.
    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"bytes that are no database", [this] { dir.write("data/Brackwyn/agent.sqlite", std::string(5000, 'x')); }},
        {"a file cut off in its first page",
         [this] {
             {
                 // The store lives in an inner block so that it is released before the file is
                 // cut; otherwise an open connection could still be working on the pages being
                 // removed.
                 auto store = open();
                 for (int i = 0; i < 20; ++i) create(*store, "/item" + std::to_string(i), 10 + i);
             }
             ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
         }},
        {"another program's table of the same name at version 0",
         [this] {
             // Version 0 is also what a brand-new SQLite file reports, so the version can't tell
             // this file from an empty one; the table's columns have to.
             Peek peek(path, true);
             ASSERT_TRUE(peek.exec("CREATE TABLE agent_chat (id TEXT PRIMARY KEY, body TEXT);"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.file("data"));
        dir.mkdir("data/Brackwyn");
        c.damage();
        // Taken before the open, so the comparison below shows that the file was moved aside byte
        // for byte, with no attempt to repair or rewrite it.
        const std::string damaged = testing::readBytes(path);

        auto store = open();
        if (!store) continue;  // open() has said why
        create(*store, "/new", 100);
        EXPECT_EQ(store->chatCount(), 1) << "chats are saved again";
        const auto aside = entriesStartingWith(dir.file("data/Brackwyn"), "agent.sqlite.unusable-");
        ASSERT_EQ(aside.size(), 1u) << "the damaged file is kept for a look";
        EXPECT_EQ(testing::readBytes(dir.file("data/Brackwyn/" + aside.front())), damaged);
        // Lets go of the new file first, so the next open reads it from disk the way a fresh
        // launch would. One chat must still be there: a file that was set aside again would give
        // 0.
        store.reset();
        EXPECT_EQ(open()->chatCount(), 1) << "the new file opens as it is at the next launch";
    }
}

TEST_F(ChatStoreTest, AFileAnotherConnectionHoldsIsNeverSetAside)
{
    // Busy is not damage: a second instance creating the same new file must
    // not have it taken away.
    dir.mkdir("data/Brackwyn");
    Peek other(path, true);
    // BEGIN IMMEDIATE takes the write lock at once, and the table exists only inside this open
    // transaction. That is the state of a file which another instance is just setting up.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; CREATE TABLE agent_chat (id TEXT PRIMARY KEY, body TEXT);"));
    // With a wait of 0 the lock is reported straight away. The error must be passed on as it is
    // and not be treated like the damage in the tests above.
    auto blocked = ChatStore::open(path, config(), 0);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error().description(), "chat database error: database is locked");
    EXPECT_TRUE(entriesStartingWith(dir.file("data/Brackwyn"), "agent.sqlite.unusable-").empty());
    ASSERT_TRUE(other.exec("ROLLBACK;"));
    // The rollback took the half-made table away, so the same file now opens and gets the schema.
    EXPECT_TRUE(open());
}

// SQLite looks for "-journal" and "-wal" files next to the database. Opening a FIFO can block
// until somebody opens its other end, so one lying there has to be moved away before SQLite gets
// to it.
TEST_F(ChatStoreTest, AJournalThatIsNotAFileIsSetAsideInsteadOfHangingTheOpen)
{
    {
        auto store = open();
        create(*store, "/kept", 10);
    }
    for (const std::string suffix : {"-journal", "-wal"}) {
        SCOPED_TRACE(suffix);
        ASSERT_EQ(::mkfifo((path + suffix).c_str(), 0600), 0);
        // Opened on another thread so that a hang can be noticed from here.
        auto opened = std::async(std::launch::async, [&] { return ChatStore::open(path, config()); });
        if (opened.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            std::fprintf(stderr, "FAILED: opening the chat database hangs on a FIFO at %s\n", suffix.c_str());
            // Leaves the process at once. Returning would not do: the future from std::async waits
            // for its thread when destroyed, so the test itself would hang.
            std::_Exit(1);
        }
        auto store = opened.get();
        ASSERT_TRUE(store.has_value()) << store.error().description();
        EXPECT_EQ((*store)->chatCount(), 1);
        struct stat st {};
        // lstat must fail, because nothing may be left under the journal's name; the FIFO is found
        // under its new name instead.
        EXPECT_NE(::lstat((path + suffix).c_str(), &st), 0);
        EXPECT_EQ(entriesStartingWith(dir.file("data/Brackwyn"), "agent.sqlite" + suffix + ".unusable-").size(), 1u);
    }
}

TEST_F(ChatStoreTest, AFileAtVersionZeroWithTheTablesKeepsItsRows)
{
    {
        auto store = open();
        create(*store, "/kept", 10);
    }
    {
        Peek peek(path);
        // Puts back the version of a new file while tables and rows stay. The open has to notice
        // the fitting tables and only raise the version to 1, neither creating them again nor
        // setting the file aside.
        ASSERT_TRUE(peek.exec("PRAGMA user_version = 0;"));
    }
    auto store = open();
    EXPECT_EQ(store->chatCount(), 1);
    EXPECT_EQ(Peek(path).integer("PRAGMA user_version;"), 1);
}

TEST_F(ChatStoreTest, AFailingStatementRollsTheExchangeBackAndFreesTheLock)
{
    auto store = open();
    const ChatRecord chat = create(*store, "/x", 10);

    ChatMessage question = userMessage(1, "Is this safe?", 20);
    ChatMessage answer = assistantMessage(1, sampleAnswer(), 20, {sampleToolCall()});
    // The question is inserted first and succeeds, then the answer with the same id fails. Without
    // one transaction around both, the question would stay behind alone.
    answer.id = question.id;  // the second insert breaks the primary key
    // Goal, facts and a later date are passed too, so the checks below show that the chat's own
    // row is rolled back along with the messages: updatedAt stays at 10.
    auto failed = store->appendExchange(chat.id, question, answer, "freeSpace", testing::fullFacts(), at(20));
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().description().starts_with("chat database error: UNIQUE constraint failed"))
        << failed.error().description();
    EXPECT_EQ(store->messageCount(), 0);
    EXPECT_EQ(store->toolCallCount(), 0);
    const auto unchanged = store->loadChat(chat.id);
    EXPECT_EQ((*unchanged)->updatedAt, at(10));
    EXPECT_EQ((*unchanged)->goal, std::nullopt);
    EXPECT_EQ((*unchanged)->lastFacts, std::nullopt);

    // No chat has this new id, so the foreign key refuses the message. It only does so if foreign
    // keys are switched on for the connection, which SQLite leaves to the program.
    auto orphan = store->appendExchange(platform::Uuid::make(), userMessage(1, "q", 30),
                                        assistantMessage(1, sampleAnswer(), 30), std::nullopt, std::nullopt, at(30));
    ASSERT_FALSE(orphan.has_value());
    EXPECT_EQ(orphan.error().description(), "chat database error: FOREIGN KEY constraint failed");

    // The lock is free: the next exchange goes through, with goal and facts.
    answer.id = platform::Uuid::make();
    ASSERT_TRUE(store->appendExchange(chat.id, question, answer, "freeSpace", testing::fullFacts(), at(40)));
    const auto stored = store->loadChat(chat.id);
    EXPECT_EQ((*stored)->goal, "freeSpace");
    EXPECT_EQ((*stored)->lastFacts, testing::fullFacts());
    EXPECT_EQ((*stored)->updatedAt, at(40));
    // An exchange without goal or facts keeps the stored ones.
    exchange(*store, chat, 2, "And now?", sampleAnswer(), 50);
    EXPECT_EQ((*store->loadChat(chat.id))->goal, "freeSpace");
    EXPECT_EQ((*store->loadChat(chat.id))->lastFacts, testing::fullFacts());
}

TEST_F(ChatStoreTest, AWriteWaitingForAnotherProcessFailsCleanlyWithoutATimeout)
{
    // A wait of 0 gives the error at once, so the test doesn't have to sit through the default
    // timeout.
    auto store = open(config(), 0);
    const ChatRecord chat = create(*store, "/x", 10);
    Peek other(path);
    // Holds the write lock without changing anything, the way another process in the middle of a
    // write would.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE;"));
    auto blocked = store->appendExchange(chat.id, userMessage(1, "q", 20), assistantMessage(1, sampleAnswer(), 20),
                                         std::nullopt, std::nullopt, at(20));
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error().description(), "chat database error: database is locked");
    ASSERT_TRUE(other.exec("COMMIT;"));
    // The same exchange number goes through now, and the count of 2 shows that the refused attempt
    // left no rows.
    exchange(*store, chat, 1, "q", sampleAnswer(), 20);
    EXPECT_EQ(store->messageCount(), 2);
}

TEST_F(ChatStoreTest, DeletingAChatTakesItsMessagesAndToolCalls)
{
    auto store = open();
    const ChatRecord a = create(*store, "/a", 10);
    const ChatRecord b = create(*store, "/b", 11);
    exchange(*store, a, 1, "q", sampleAnswer(), 12);
    exchange(*store, b, 1, "q", sampleAnswer(), 13);
    ASSERT_TRUE(store->deleteChat(a.id));
    EXPECT_EQ(store->chatCount(), 1);
    // What is left belongs to b: one question, one answer and the answer's single tool call.
    // Counting all three tables shows that the delete reached down to the tool calls and didn't
    // touch the other chat.
    EXPECT_EQ(store->messageCount(), 2);
    EXPECT_EQ(store->toolCallCount(), 1);
    ASSERT_TRUE(store->deleteAllChats());
    EXPECT_EQ(store->messageCount(), 0);
    EXPECT_EQ(store->toolCallCount(), 0);
}

TEST_F(ChatStoreTest, ChatsAreFoundByIdentityAndFollowAMovedItem)
{
    auto store = open();
    // Volume and file ID are set here, which gives the item an identity that outlasts a change of
    // its path.
    const AgentSubject original("/home/ann/photos", "photos", Kind::folder, "VOL", 99);
    const auto created = store->createChat(platform::Uuid::make(), original, 4, at(10));
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->promptVersion, 4);
    EXPECT_EQ(created->summary, "");

    // Same path, another name: the stored subject comes back unchanged.
    const AgentSubject renamedOnly("/home/ann/photos", "Photos", Kind::folder, "VOL", 99);
    EXPECT_EQ((*store->findChat(renamedOnly))->subject, original);

    // Moved: same identity, new path. The chat follows; its date stays.
    const AgentSubject moved("/home/ann/old/photos", "photos", Kind::folder, "VOL", 99);
    const auto again = store->createChat(platform::Uuid::make(), moved, 9, at(20));
    // The call offers a new id, prompt version 9 and date 20, but the item already has a chat.
    // That chat is returned with its own id, version 4 and date 10; only the subject is replaced.
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->id, created->id);
    EXPECT_EQ(again->subject, moved);
    EXPECT_EQ(again->promptVersion, 4);
    EXPECT_EQ(again->updatedAt, at(10));
    EXPECT_EQ(store->chatCount(), 1);
    // The path column and the subject inside the record are checked separately, since both have to
    // follow the move.
    EXPECT_EQ(Peek(path).text("SELECT path FROM agent_chat"), "/home/ann/old/photos");
    EXPECT_EQ((*store->loadChat(created->id))->subject, moved);
    EXPECT_EQ(*store->findChat(subject("/elsewhere")), std::nullopt);
}

TEST_F(ChatStoreTest, RetentionKeepsTheNewestAndTheCurrentChat)
{
    auto store = open(config(10));
    std::vector<ChatRecord> chats;
    for (int i = 0; i < 10; ++i) chats.push_back(create(*store, "/c" + std::to_string(i), 100 + i));
    // Brings the count down to 8, so the two chats added next reach the limit of 10 exactly and
    // nothing is dropped yet.
    ASSERT_TRUE(store->deleteChat(chats[0].id));
    ASSERT_TRUE(store->deleteChat(chats[1].id));
    // Two chats share the oldest time: the one whose id text sorts first stays.
    const QUuid low = *platform::Uuid::parse("00000000-0000-4000-8000-000000000001");
    const QUuid high = *platform::Uuid::parse("FFFFFFFF-0000-4000-8000-000000000001");
    ASSERT_TRUE(store->createChat(high, subject("/high"), 1, at(50)));
    ASSERT_TRUE(store->createChat(low, subject("/low"), 1, at(50)));
    EXPECT_EQ(store->chatCount(), 10);
    // The eleventh chat forces one out. The two at time 50 are the oldest, and the tie is settled
    // by id text: "0000..." sorts before "FFFF...", so high goes and low stays.
    create(*store, "/newest", 200);
    EXPECT_EQ(store->chatCount(), 10);
    EXPECT_TRUE(*store->loadChat(low));
    EXPECT_FALSE(*store->loadChat(high));

    // The current chat stays even when it is the oldest of all.
    const ChatRecord ancient = create(*store, "/ancient", 1);
    EXPECT_TRUE(*store->loadChat(ancient.id));
    EXPECT_FALSE(*store->loadChat(low)) << "the oldest other chat made room";
    EXPECT_EQ(store->chatCount(), 10);

    // Writing an exchange applies retention too.
    const ChatRecord extra = create(*store, "/extra", 2);
    EXPECT_FALSE(*store->loadChat(ancient.id));
    // The exchange moves extra's date to 500. The count stays at 10, the limit.
    exchange(*store, extra, 1, "q", sampleAnswer(), 500);
    EXPECT_EQ(store->chatCount(), 10);
}

TEST_F(ChatStoreTest, CompactionFoldsTheOldestExchangeIntoTheSummary)
{
    auto store = open(config(100, 10));
    const ChatRecord chat = create(*store, "/photos", 10);
    exchange(*store, chat, 1, "Is this safe?", sampleAnswer(Verdict::keep, "It holds your photos"), 11);
    // Ten exchanges are exactly the limit, so the summary must still be empty; the eleventh is the
    // first to push one out.
    for (int n = 2; n <= 10; ++n) exchange(*store, chat, n, "q" + std::to_string(n), sampleAnswer(), 10 + n);
    EXPECT_EQ((*store->loadChat(chat.id))->summary, "");
    EXPECT_EQ(store->toolCallCount(), 10);

    exchange(*store, chat, 11, "q11", sampleAnswer(), 30);
    const auto messages = *store->messages(chat.id);
    // Ten exchanges of two messages each remain, numbers 2 to 11. Question and answer are dropped
    // together, so half an exchange doesn't stay behind.
    EXPECT_EQ(messages.size(), 20u);
    EXPECT_EQ(messages.front().exchange, 2);
    EXPECT_EQ(store->toolCallCount(), 10) << "the folded exchange's tool calls went with it";
    EXPECT_EQ((*store->loadChat(chat.id))->summary,
              "The person asked \u201CIs this safe?\u201D and you said keep: It holds your photos.")
        << "the verdict's raw name, then the answer";
}

TEST_F(ChatStoreTest, CompactionLinesAndTheirCuts)
{
    auto store = open(config(100, 2));
    const ChatRecord chat = create(*store, "/x", 10);
    // The 80th character takes two bytes. A cut after 80 bytes would split it, while a cut after
    // 80 characters keeps it whole and drops just the 20 letters behind it.
    const std::string hundred = std::string(79, 'q') + "\xC3\xA9" + std::string(20, 'r');  // 100 characters
    const std::string longAnswer(200, 'a');
    exchange(*store, chat, 1, hundred, sampleAnswer(Verdict::partlySafe, longAnswer), 11);
    // Without answer JSON the message's own text counts.
    exchange(*store, chat, 2, "plain?", std::nullopt, 12);
    // A note alone makes a line with empty parts.
    ASSERT_TRUE(store->resetChat(chat.id, ChatMessage(platform::Uuid::make(), 3, ChatMessage::Role::note, "Some note",
                                                      std::nullopt, std::nullopt, {}, at(13)),
                                 at(13)));
    exchange(*store, chat, 4, "q4", sampleAnswer(), 14);
    // The note counts as exchange 3, so with a limit of 2 only 4 and 5 stay as messages, and 1, 2
    // and 3 have become summary lines.
    exchange(*store, chat, 5, "q5", sampleAnswer(), 15);

    // The question is cut to 80 characters, and the reply to 120 with the verdict's name included:
    // "partlySafe: " takes 12, which leaves 108 of the 200 letters. The closing period is added
    // after the cut.
    const std::string expected = "The person asked \u201C" + std::string(79, 'q') + "\xC3\xA9" + "\u201D and you said " +
                                 ("partlySafe: " + longAnswer).substr(0, 120) + ".\n" +
                                 "The person asked \u201Cplain?\u201D and you said plain reply.\n" +
                                 "The person asked \u201C\u201D and you said .";
    EXPECT_EQ((*store->loadChat(chat.id))->summary, expected);
}

TEST_F(ChatStoreTest, TheSummaryKeepsItsLastEightHundredCharacters)
{
    auto store = open(config(100, 2));
    const ChatRecord chat = create(*store, "/x", 10);
    // Each folded line: 18 + 80 + 15 + 120 + 1 = 234 characters, joined by line feeds.
    for (int n = 1; n <= 5; ++n)
        exchange(*store, chat, n, std::string(80, static_cast<char>('a' + n)),
                 sampleAnswer(Verdict::keep, std::string(114, 'z')), 10 + n);
    // Three lines (3 * 234 + 2 = 704) plus the first line again would pass 800.
    const std::string summary = (*store->loadChat(chat.id))->summary;
    // Counts characters, not bytes: each curly quote takes three bytes in UTF-8, so the same three
    // lines are 716 bytes long.
    EXPECT_EQ(platform::Graphemes::count(summary), 704u);
    exchange(*store, chat, 6, std::string(80, 'g'), sampleAnswer(Verdict::keep, std::string(114, 'z')), 20);
    const std::string longer = (*store->loadChat(chat.id))->summary;
    // The fourth folded line makes 704 + 1 + 234 = 939 characters, so the first 139 are dropped.
    // That falls inside the oldest line, which therefore starts in the middle.
    EXPECT_EQ(platform::Graphemes::count(longer), 800u);
    // Six exchanges with a limit of 2 leave 5 and 6, so the line folded last is exchange 4, whose
    // letter is 'a' + 4 = 'e'.
    const std::string newest = "The person asked \u201C" + std::string(80, 'e') + "\u201D and you said keep: " +
                               std::string(114, 'z') + ".";
    EXPECT_TRUE(longer.ends_with("\n" + newest));
    EXPECT_TRUE((summary + "\n" + newest).ends_with(longer)) << "the text is cut at its start";
}

TEST_F(ChatStoreTest, ANewConversationNoteEmptiesTheSummaryAndOtherNotesDoNot)
{
    auto store = open(config(100, 2));
    const ChatRecord chat = create(*store, "/x", 10);
    // Three exchanges with a limit of 2 fold the first one, so there is a summary that could be
    // emptied.
    for (int n = 1; n <= 3; ++n) exchange(*store, chat, n, "q", sampleAnswer(), 10 + n);
    ASSERT_FALSE((*store->loadChat(chat.id))->summary.empty());

    // Carries all that a note shouldn't have: the role of a user, an answer, facts and a tool
    // call. Its text differs from the conversation break in one capital, so the summary must stay.
    ChatMessage other(platform::Uuid::make(), 4, ChatMessage::Role::user, "new conversation", sampleAnswer(),
                      testing::fullFacts(), {sampleToolCall()}, at(20));
    ASSERT_TRUE(store->resetChat(chat.id, other, at(20)));
    EXPECT_FALSE((*store->loadChat(chat.id))->summary.empty());
    EXPECT_EQ((*store->loadChat(chat.id))->updatedAt, at(20));
    const auto stored = store->messages(chat.id)->back();
    EXPECT_EQ(stored.role, ChatMessage::Role::note) << "stored as a note whatever its role";
    EXPECT_EQ(stored.answer, std::nullopt);
    EXPECT_EQ(stored.facts, std::nullopt);
    EXPECT_TRUE(stored.toolCalls.empty());

    // Now the exact text, which clears the summary: what was folded before the break no longer
    // belongs to the conversation.
    ChatMessage reset(platform::Uuid::make(), 5, ChatMessage::Role::note, "New conversation", std::nullopt,
                      std::nullopt, {}, at(21));
    ASSERT_TRUE(store->resetChat(chat.id, reset, at(21)));
    EXPECT_EQ((*store->loadChat(chat.id))->summary, "");
}

TEST_F(ChatStoreTest, MessagesComeInOrderWithTheAnswersToolCalls)
{
    auto store = open();
    const ChatRecord chat = create(*store, "/x", 10);
    // Dates and order of writing are turned round on purpose: the question is stored first but
    // dated 30, the answer 20. The tool calls are handed over with the later one first as well.
    ChatMessage later = userMessage(1, "second by date", 30);
    ChatMessage earlier = assistantMessage(1, sampleAnswer(), 20,
                                           {sampleToolCall("findInScan", 25), sampleToolCall("listChildren", 21)});
    later.toolCalls = {sampleToolCall("itemDetails")};  // a user message's calls are not read back
    ASSERT_TRUE(store->appendExchange(chat.id, later, earlier, std::nullopt, std::nullopt, at(30)));
    // Written last and dated latest, yet it has to come first: messages are ordered by exchange
    // number, and by date only within one exchange.
    exchange(*store, chat, 0, "exchange zero", sampleAnswer(), 40);

    const auto messages = *store->messages(chat.id);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].exchange, 0);
    EXPECT_EQ(messages[2].text, earlier.text);
    EXPECT_EQ(messages[3].text, "second by date");
    EXPECT_TRUE(messages[3].toolCalls.empty());
    ASSERT_EQ(messages[2].toolCalls.size(), 2u);
    EXPECT_EQ(messages[2].toolCalls[0].tool, "listChildren") << "tool calls by their date";
    ChatMessage expected = earlier;
    // Apart from the order of its two tool calls, the message must come back exactly as it was
    // stored.
    std::swap(expected.toolCalls[0], expected.toolCalls[1]);
    EXPECT_EQ(messages[2], expected);
    // Two calls from the answer, one from exchange 0 and one from the user's message: that last
    // one is stored and counted, though messages() doesn't return it.
    EXPECT_EQ(store->toolCallCount(), 4);
}

TEST_F(ChatStoreTest, RecentChatsNewestFirstWithTheirLastQuestionAndVerdict)
{
    auto store = open();
    const ChatRecord a = create(*store, "/a", 10);
    const ChatRecord b = create(*store, "/b", 11);
    const ChatRecord empty = create(*store, "/empty", 12);
    exchange(*store, a, 1, "first a", sampleAnswer(Verdict::safeToRemove), 20);
    // An answer that reports an action still has a verdict field, here notSure. The flag has to
    // win over it, or the list would show a verdict nobody gave about the item.
    AdvisorAnswer action = sampleAnswer(Verdict::notSure, "Added it to the Collector.");
    action.isActionReply = true;
    exchange(*store, a, 2, "add it", action, 21);
    exchange(*store, b, 1, "first b", sampleAnswer(Verdict::keep), 30);

    const auto recent = *store->recentChats(10);
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[0].id, b.id);
    EXPECT_EQ(recent[0].lastQuestion, "first b");
    EXPECT_EQ(recent[0].lastVerdict, Verdict::keep);
    EXPECT_EQ(recent[0].exchangeCount, 1);
    EXPECT_EQ(recent[1].id, a.id);
    EXPECT_EQ(recent[1].lastQuestion, "add it");
    // It must not fall back to safeToRemove from the exchange before: question and verdict both
    // belong to the latest exchange.
    EXPECT_EQ(recent[1].lastVerdict, std::nullopt) << "the latest answer reports an action";
    EXPECT_EQ(recent[1].exchangeCount, 2);
    EXPECT_EQ(recent[1].updatedAt, at(21));
    // A chat without messages is still listed, by its creation time 12, with no question and a
    // count of 0.
    EXPECT_EQ(recent[2].id, empty.id);
    EXPECT_EQ(recent[2].lastQuestion, std::nullopt);
    EXPECT_EQ(recent[2].exchangeCount, 0);
    EXPECT_EQ(store->recentChats(1)->size(), 1u);
}

TEST_F(ChatStoreTest, UnreadableStoredJsonIsAbsentOrLeavesTheRowOut)
{
    auto store = open();
    const ChatRecord good = create(*store, "/good", 10);
    const ChatRecord broken = create(*store, "/broken", 11);
    exchange(*store, good, 1, "q", sampleAnswer(), 12);
    {
        Peek peek(path);
        // The answer is valid JSON but lacks most of its fields, while the facts aren't JSON at
        // all. In both cases the message is kept and only the unreadable part is absent.
        ASSERT_TRUE(peek.exec("UPDATE agent_message SET answer_json = '{\"verdict\":\"safe\"}', facts_json = 'nope'"));
        ASSERT_TRUE(peek.exec("UPDATE agent_chat SET subject_json = '{}' WHERE path = '/broken'"));
    }
    const auto messages = *store->messages(good.id);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].answer, std::nullopt);
    // The text has a column of its own, so the reply can still be shown when its answer can't be
    // decoded.
    EXPECT_EQ(messages[1].text, sampleAnswer().answer);
    // A chat can't do without its subject, so here the whole row is left out, whether it is looked
    // up by id, by subject or in the recent list.
    EXPECT_EQ(*store->loadChat(broken.id), std::nullopt);
    EXPECT_EQ(*store->findChat(subject("/broken")), std::nullopt);
    EXPECT_EQ(store->recentChats(10)->size(), 1u);
    // The unreadable row still holds its subject key. The lookup doesn't find it, so a new row is
    // tried and the unique key refuses it; the caller gets that error and not a second chat.
    auto duplicate = store->createChat(platform::Uuid::make(), subject("/broken"), 1, at(20));
    ASSERT_FALSE(duplicate.has_value());
    EXPECT_EQ(duplicate.error().description(), "chat database error: UNIQUE constraint failed: agent_chat.subject_key");
}

TEST_F(ChatStoreTest, NamesAndTextsThatAreNotUtf8SurviveByteForByte)
{
    auto store = open();
    // The bytes FF and FE never occur in UTF-8, but a Linux file name may contain them. Path and
    // name have to come back unchanged, or the chat would no longer match its file.
    const AgentSubject raw("/data/f\xFF\xFEle", "f\xFF\xFEle", Kind::file);
    const auto chat = store->createChat(platform::Uuid::make(), raw, 1, at(10));
    ASSERT_TRUE(chat.has_value());
    ItemFacts facts = testing::fullFacts();
    // The length 15 is given because the text contains a zero byte: without it the string would
    // end there and lose the question mark.
    ChatMessage question = userMessage(1, std::string("what is f\xFF\xFEle\0?", 15), 11);
    ChatMessage answer = assistantMessage(1, sampleAnswer(), 11.5, {sampleToolCall()});
    // Puts such bytes into the nested parts as well: a candidate's name and path inside the
    // answer's JSON, and below it a tool output that ends in the middle of a character.
    answer.answer->candidates = std::vector<CleanupCandidate>{
        CleanupCandidate{"c\xFF", "/data/c\xFF", 10, false, SafetyLabel::safe, "cache"}};
    answer.toolCalls[0].output = "b\xC3";
    ASSERT_TRUE(store->appendExchange(chat->id, question, answer, std::nullopt, facts, at(11)));

    const auto found = store->findChat(raw);
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_EQ((*found)->subject, raw);
    EXPECT_EQ((*found)->lastFacts, facts);
    // EF BF BD is the replacement character that a lossy conversion puts in place of a bad byte.
    // If paths were stored that way, this different path would find the chat.
    EXPECT_EQ(*store->findChat(AgentSubject("/data/f\xEF\xBF\xBD\xEF\xBF\xBDle", "x", Kind::file)), std::nullopt)
        << "paths compare as bytes, not as repaired text";
    const auto messages = *store->messages(chat->id);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], question);
    EXPECT_EQ(messages[1], answer);
}

TEST_F(ChatStoreTest, WipeDeletesEverythingAndAClosedStoreSaysSo)
{
    auto store = open();
    const ChatRecord chat = create(*store, "/x", 10);
    exchange(*store, chat, 1, "a private question", sampleAnswer(), 11);
    ASSERT_TRUE(store->wipe());
    EXPECT_EQ(store->chatCount(), 0);
    EXPECT_EQ(store->messageCount(), 0);
    // Closed before the file is read, so the bytes on disk are final.
    store->close();
    // Searches the raw file, because deleting rows in SQLite only marks their space as free and
    // can leave the text readable until the database is rebuilt.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(bytes.find("a private question"), std::string::npos) << "the vacuum left no deleted text behind";

    // After close() the store object is still there, but its calls return an error instead of
    // reaching for the connection.
    const auto wiped = store->wipe();
    ASSERT_FALSE(wiped.has_value());
    EXPECT_EQ(wiped.error().description(), "couldn't open the chat database: database is closed");
    EXPECT_FALSE(store->chatCount().has_value());
    EXPECT_FALSE(store->findChat(subject("/x")).has_value());
}

TEST_F(ChatStoreTest, TwoWritersAndAReaderShareOneStore)
{
    // The limit of 50 lies above the 40 exchanges written to each chat, so compaction doesn't
    // remove any and the totals below can be exact.
    auto store = open(config(100, 50));
    const ChatRecord a = create(*store, "/a", 10);
    const ChatRecord b = create(*store, "/b", 11);
    std::atomic<bool> writing{true};
    std::atomic<int> failures{0};
    const auto writer = [&](const ChatRecord& chat, double base) {
        for (int n = 1; n <= 40; ++n) {
            auto done = store->appendExchange(chat.id, userMessage(n, "q", base + n),
                                              assistantMessage(n, sampleAnswer(), base + n, {sampleToolCall()}),
                                              std::nullopt, std::nullopt, at(base + n));
            // Failures are only counted here and checked once on the main thread after the joins,
            // so the threads share nothing but the store and two atomics.
            if (!done) ++failures;
        }
    };
    std::thread first(writer, a, 100);
    std::thread second(writer, b, 200);
    std::thread reader([&] {
        while (writing) {
            auto recent = store->recentChats(10);
            auto messages = store->messages(a.id);
            // An exchange adds its two messages in one transaction, so an odd number would mean
            // the reader saw half of one.
            if (!recent || !messages || messages->size() % 2 != 0) ++failures;
        }
    });
    first.join();
    second.join();
    // Cleared only after both writers are done, so the reader keeps reading for as long as they
    // write; its join would not return otherwise.
    writing = false;
    reader.join();
    EXPECT_EQ(failures, 0);
    // Two chats with 40 exchanges of two messages make 160, and one tool call per exchange makes
    // 80, so no write was lost or doubled.
    EXPECT_EQ(store->messageCount(), 160);
    EXPECT_EQ(store->toolCallCount(), 80);
}

}  // namespace
}  // namespace brackwyn
