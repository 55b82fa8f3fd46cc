/*
 * Checks how a log runs tool calls under a shared budget of characters, cuts their results and
 * keeps a record of each. A call goes through run, which looks at what is left, starts the
 * operation or refuses it, and records the text it hands back once the operation ends. drain
 * returns the records and frees the budget. Operations are either futures that are ready at once
 * or promises the test finishes itself, so that time, cancelling and threads can be controlled.
 * The last test covers the labels and the JSON form of a single record.
 */
#include "assistant/model/ToolCallLog.h"

#include "platform/Graphemes.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace brackwyn {
namespace {

namespace Json = platform::Json;
using platform::Graphemes::count;

// An operation that answers at once with `text`, counting its runs.
std::function<QFuture<std::string>()> answering(std::string text, int* runs = nullptr)
{
    // The text is copied into the function, but runs is a bare pointer and must outlive the calls.
    return [text, runs] {
        if (runs) ++*runs;
        return QtFuture::makeReadyFuture(text);
    };
}

// Blocks until the call has ended. Not for cancelled calls: those hold no result to return.
std::string result(QFuture<std::string> future)
{
    future.waitForFinished();
    return future.result();
}

TEST(ToolCallLog, TheWorkedExampleUsesUpTheBudgetInThreeCalls)
{
    ToolCallLog log;
    const std::string thousand(1000, 'x');
    std::vector<std::size_t> lengths;
    for (int call = 0; call < 4; ++call)
        lengths.push_back(count(result(log.run("listChildren", "path: /", 800, answering(thousand)))));
    // Each cut adds one character for the ellipsis. Two calls use 801 each, together 1602 of 2000,
    // which leaves 398 for the third: 398 + 1 = 399. That makes 2001, so the fourth call gets the
    // refusal text of 67 characters.
    EXPECT_EQ(lengths, (std::vector<std::size_t>{801, 801, 399, 67}));
    // The refusal text counts as used too, which is why the sum may pass the budget.
    EXPECT_EQ(log.usedCharacters(), 2001 + 67);

    int runs = 0;
    EXPECT_EQ(result(log.run("itemDetails", "path: /a", 800, answering("short", &runs))),
              ToolCallLog::exhaustedMessage);
    EXPECT_EQ(runs, 0) << "a refused call never runs its operation";

    const std::vector<ToolCallRecord> records = log.drain();
    // The two refused calls are recorded as well, in the order of the calls.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[2].output, std::string(398, 'x') + "\u2026");
    EXPECT_EQ(records[4].tool, "itemDetails");
    EXPECT_EQ(records[4].arguments, "path: /a");
    EXPECT_EQ(records[4].output, ToolCallLog::exhaustedMessage);
    // A refusal has no operation to time.
    EXPECT_EQ(records[4].durationMs, 0);
    // The used count falls to zero with the records that made it up.
    EXPECT_EQ(log.usedCharacters(), 0);
    EXPECT_TRUE(log.drain().empty());
    EXPECT_EQ(count(result(log.run("listChildren", "path: /", 800, answering(thousand)))), 801u)
        << "after draining the whole budget is back";
}

TEST(ToolCallLog, OneHundredTwentyLeftStillRunsAndOneHundredNineteenDoesNot)
{
    struct Row {
        std::size_t used;
        bool runs;
        std::size_t returned;  // characters handed to the model
    };
    // 1880 used leaves 120, just enough to run: the result is cut at 120 and the ellipsis makes
    // 121. 1881 leaves 119, and 2100 is already past the budget; both get the 67 characters of the
    // refusal.
    for (const Row& row : std::vector<Row>{{1880, true, 121}, {1881, false, 67}, {2100, false, 67}}) {
        ToolCallLog log;
        // A record added by hand counts against the budget by the length of its output.
        log.append(ToolCallRecord{QUuid::createUuid(), "earlier", "", std::string(row.used, 'y'), 1, Date{}});
        int runs = 0;
        const std::string text = result(log.run("findInScan", "name: x", 800, answering(std::string(500, 'z'), &runs)));
        EXPECT_EQ(runs, row.runs ? 1 : 0) << row.used;
        EXPECT_EQ(count(text), row.returned) << row.used;
    }
}

TEST(ToolCallLog, CutsCountAndKeepUserPerceivedCharacters)
{
    // Three bytes and two code points, but one character to a reader.
    const std::string accented = "e\xCC\x81";              // e and a combining acute accent
    // Two emoji held together by a zero-width joiner: eleven bytes, three code points, one
    // character. A cut inside it would leave a different picture.
    const std::string emoji = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";  // woman technologist
    struct Row {
        std::string text;
        std::int64_t limit;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"abcd", 4, "abcd"},                            // exactly the limit stays whole
        {"abcde", 4, "abcd\u2026"},                     // one more is cut, with the ellipsis
        {accented + accented + accented, 2, accented + accented + "\u2026"},
        {emoji + emoji + "x", 2, emoji + emoji + "\u2026"},
        {emoji + emoji, 2, emoji + emoji},
    };
    for (const Row& row : rows) {
        ToolCallLog log;
        EXPECT_EQ(result(log.run("listChildren", "path: /", row.limit, answering(row.text))), row.expected);
    }
    ToolCallLog log;
    (void)result(log.run("listChildren", "path: /", 800, answering(accented + emoji)));
    // 14 bytes and 5 code points, yet only 2 characters are charged to the budget.
    EXPECT_EQ(log.usedCharacters(), 2);
}

TEST(ToolCallLog, RecordsTheTimeFromTheBudgetCheckToTheCut)
{
    platform::ManualClock clock;
    // The log reads this very clock later on, so the clock must outlive it and moving it forward
    // below shows in the record.
    ToolCallLog log(clock);
    QPromise<std::string> promise;
    QFuture<std::string> operation = promise.future();
    promise.start();
    QFuture<std::string> call = log.run("recentChanges", "path: /x", 800, [&] { return operation; });
    EXPECT_FALSE(call.isFinished());
    // This drain comes back empty and does not disturb the call still running: its record appears
    // in the next one.
    EXPECT_TRUE(log.drain().empty()) << "nothing is recorded before the call ends";

    clock.advance(std::chrono::microseconds(1'234'567));
    promise.addResult(std::string("3 files changed"));
    promise.finish();
    EXPECT_EQ(result(call), "3 files changed");
    const auto records = log.drain();
    ASSERT_EQ(records.size(), 1u);
    // 1,234,567 microseconds are cut down to whole milliseconds; rounding would give 1235.
    EXPECT_EQ(records[0].durationMs, 1234);
    // The record is dated when the call ends, not when it began.
    EXPECT_EQ(records[0].date, clock.now());
}

TEST(ToolCallLog, ACancelledOperationRecordsNothingAndCancelsTheCall)
{
    ToolCallLog log;
    QPromise<std::string> promise;
    QFuture<std::string> operation = promise.future();
    promise.start();
    QFuture<std::string> call = log.run("itemDetails", "path: /x", 800, [&] { return operation; });
    // Cancelling through one future reaches the others of the same promise, including the one the
    // log waits on. finish is still needed to end the operation.
    promise.future().cancel();
    promise.finish();
    call.waitForFinished();
    EXPECT_TRUE(call.isCanceled());
    EXPECT_TRUE(log.drain().empty());
}

TEST(ToolCallLog, CallsFinishingOnSeveralThreadsAreAllRecorded)
{
    ToolCallLog log;
    std::vector<std::shared_ptr<QPromise<std::string>>> promises;
    std::vector<QFuture<std::string>> calls;
    for (int i = 0; i < 8; ++i) {
        // Shared, because a QPromise cannot be copied while both the operation and the thread
        // below need it.
        auto promise = std::make_shared<QPromise<std::string>>();
        promise->start();
        promises.push_back(promise);
        // All eight calls pass the budget check here, with nothing used yet, before the first of
        // them finishes.
        calls.push_back(log.run("findInScan", "name: " + std::to_string(i), 800, [promise] { return promise->future(); }));
    }
    std::vector<std::thread> threads;
    for (const auto& promise : promises)
        threads.emplace_back([promise] {
            promise->addResult(std::string(10, 'r'));
            promise->finish();
        });
    // After the joins every promise is finished, so the loop below cannot wait for ever.
    for (auto& t : threads) t.join();
    for (auto& c : calls) EXPECT_EQ(result(c), std::string(10, 'r'));
    EXPECT_EQ(log.drain().size(), 8u);
}

TEST(ToolCallRecord, LabelsAndJson)
{
    struct Row {
        std::string tool;
        std::string label;
    };
    // Names are matched with their exact case, and an unknown tool shows its own name.
    for (const Row& row : std::vector<Row>{{"listChildren", "Listed the largest items"},
                                           {"itemDetails", "Read item details"},
                                           {"classifyPath", "Checked the safety label"},
                                           {"findInScan", "Searched the scan"},
                                           {"recentChanges", "Checked recent changes"},
                                           {"ListChildren", "ListChildren"},
                                           {"somethingElse", "somethingElse"}})
        EXPECT_EQ((ToolCallRecord{QUuid(), row.tool, "", "", 0, Date{}}.displayLabel()), row.label);

    // The byte FF is not valid UTF-8 and the date has 125 milliseconds. Both are there to put the
    // round trip through text below to the test.
    const ToolCallRecord record{QUuid::createUuid(), "findInScan", "name: b\xFF, minSizeMB: 5", "2 matches", 17,
                                Date(std::chrono::milliseconds(1'700'000'000'125))};
    const Json::Value json = record.toJson();
    std::vector<std::string> keys;
    for (const auto& m : json.object()->members()) keys.push_back(m.key);
    // The order of the keys is part of the check, not only their presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "tool", "arguments", "output", "durationMs", "date"}));
    EXPECT_EQ(ToolCallRecord::fromJson(*Json::read(*Json::write(json))), record);

    // Rebuilds the object without one key at a time; a record lacking any of these three is
    // rejected as a whole instead of being filled with defaults.
    for (const char* key : {"durationMs", "id", "date"}) {
        Json::Object without;
        for (const auto& m : json.object()->members())
            if (m.key != key) without.add(m.key, m.value);
        EXPECT_FALSE(ToolCallRecord::fromJson(without).has_value()) << key;
    }
    Json::Object badID = *json.object();
    badID.add("id", "not-a-uuid");
    EXPECT_FALSE(ToolCallRecord::fromJson(badID).has_value());
}

}  // namespace
}  // namespace brackwyn
