/*
 * Exercises threads with their own event loop, the executors that post work to them, and the
 * streams that deliver model output through such an executor. Results arrive on another thread, so
 * several tests queue a trivial task and await its future before reading them; because work runs
 * in posting order, whatever was queued earlier is done by then. The remaining checks cover strict
 * reading of finished content, the exact JSON text of a schema, and a platform without a model
 * that answers requests with errors.
 */
#include "platform/EventLoopThread.h"
#include "platform/ModelPlatform.h"
#include "support/Await.h"

#include <QCoreApplication>
#include <QPromise>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

using namespace brackwyn::platform;

namespace {

using brackwyn::testing::await;

}  // namespace

TEST(EventLoopThread, RunsWorkInOrderOnItsOwnThreadAndDropsWorkAfterItEnds)
{
    auto order = std::make_shared<std::vector<int>>();
    auto thread = std::make_unique<EventLoopThread>("test-loop");
    const Executor executor = thread->executor();
    EXPECT_FALSE(executor.isCurrent());
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(executor.post([order, i] { order->push_back(i); }));
    // This task also acts as a barrier: it is queued behind the fifty posts, so once its future is
    // ready the vector is complete and can be read here without a lock.
    EXPECT_TRUE(await(executor.run([executor] { return executor.isCurrent() && QThread::currentThread() != qApp->thread(); })));
    EXPECT_EQ(order->size(), 50u);
    EXPECT_TRUE(std::is_sorted(order->begin(), order->end()));

    // The executor copy outlives its thread, so it must notice that the loop is gone: post()
    // returns false, and run() gives a cancelled future rather than one that stays pending.
    thread.reset();
    auto dropped = std::make_shared<int>(0);
    EXPECT_FALSE(executor.post([dropped] { ++*dropped; }));
    QFuture<int> never = executor.run([] { return 1; });
    EXPECT_TRUE(never.isCanceled()) << "work that can never run cancels its future";
}

// Threads started and ended one after another: each start hands its caller
// a thread whose loop runs, and nothing the start used outlives it
// (ThreadSanitizer watches these repeats; see scripts/tsan-tests).
TEST(EventLoopThread, StartsAndEndsManyTimesOver)
{
    for (int round = 0; round < 200; ++round) {
        EventLoopThread thread("test-loop");
        const Executor executor = thread.executor();
        ASSERT_NE(executor.context(), nullptr) << "round " << round;
        std::atomic<bool> ran{false};
        ASSERT_TRUE(executor.post([&] { ran = true; }));
        // The deadline turns a loop that never runs its work into a failure of this round instead
        // of a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ran && std::chrono::steady_clock::now() < deadline) QThread::usleep(100);
        ASSERT_TRUE(ran) << "round " << round;
    }
}

TEST(EventLoopThread, WhenFinishedHandsResultsAndCancellationsToTheExecutor)
{
    EventLoopThread thread("test-loop");
    const Executor executor = thread.executor();
    struct Seen {
        // The callbacks write on the loop's thread while the test thread polls the size, so both
        // sides take this lock.
        std::mutex mutex;
        // A cancelled future is recorded as nullopt, which keeps it distinct from any real result.
        std::vector<std::optional<int>> values;
        bool allOnExecutor = true;
    };
    auto seen = std::make_shared<Seen>();
    const auto watch = [&](QFuture<int> f) {
        executor.whenFinished(f, [seen, executor](std::optional<int> v) {
            std::lock_guard lock(seen->mutex);
            seen->values.push_back(v);
            seen->allOnExecutor = seen->allOnExecutor && executor.isCurrent();
        });
    };
    // This future is finished before it is watched, whereas the next one is still running at that
    // point and ends later. Both orders must lead to a callback.
    watch(QtFuture::makeReadyFuture(7));
    QPromise<int> cancelled;
    cancelled.start();
    watch(cancelled.future());
    cancelled.future().cancel();
    cancelled.finish();
    // qWaitFor keeps processing this thread's events between checks and gives up after its
    // timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard lock(seen->mutex);
        return seen->values.size() == 2;
    }));
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->values, (std::vector<std::optional<int>>{7, std::nullopt}));
    EXPECT_TRUE(seen->allOnExecutor);
}

TEST(ResponseStream, DeliversInOrderUntilItEndsOrTheConsumerStops)
{
    using Kind = ResponseStream::Event::Kind;
    EventLoopThread consumer("consumer");
    // The vector needs no lock because events are appended on the consumer thread and the test
    // reads or clears it only after awaiting a task queued behind them.
    auto seen = std::make_shared<std::vector<Kind>>();
    auto stream = std::make_shared<ResponseStream>(consumer.executor(),
                                                   [seen](const ResponseStream::Event& e) { seen->push_back(e.kind); });
    EXPECT_TRUE(stream->yield(ResponseSnapshot{"g", Json::Value(), "{"}));
    // A failure is itself an accepted event, hence true, and it closes the stream just as finish()
    // would.
    EXPECT_TRUE(stream->fail(GenerationError{GenerationError::Kind::refusal, "no"}));
    EXPECT_FALSE(stream->yield(ResponseSnapshot{})) << "nothing arrives after the end";
    EXPECT_FALSE(stream->finish());
    await(consumer.executor().run([] { return 0; }));
    EXPECT_EQ(*seen, (std::vector<Kind>{Kind::snapshot, Kind::failed}));

    // The consumer stops: the producer hears of it once, and events already
    // on their way are dropped.
    seen->clear();
    // The queued stop() runs on the consumer thread while the count is read here, hence the
    // atomic.
    auto stops = std::make_shared<std::atomic<int>>(0);
    auto second = std::make_shared<ResponseStream>(consumer.executor(),
                                                   [seen](const ResponseStream::Event& e) { seen->push_back(e.kind); });
    second->onStop([stops] { ++*stops; });
    // Blocking the consumer fixes the queue before any of it runs: snapshot, stop, snapshot. The
    // second yield is accepted because the stop is still waiting its turn, yet its event is
    // discarded on arrival, so one entry remains.
    QPromise<void> gate;
    gate.start();
    consumer.executor().post([f = gate.future()]() mutable { f.waitForFinished(); });  // holds the consumer
    EXPECT_TRUE(second->yield(ResponseSnapshot{}));
    consumer.executor().post([second] { second->stop(); });
    EXPECT_TRUE(second->yield(ResponseSnapshot{}));  // before the stop has run
    gate.finish();
    await(consumer.executor().run([] { return 0; }));
    EXPECT_EQ(*seen, (std::vector<Kind>{Kind::snapshot})) << "the snapshot sent before the stop arrives; later ones not";
    EXPECT_FALSE(second->yield(ResponseSnapshot{}));
    // Stopping again must not call the hook a second time, so the count stays at 1.
    second->stop();
    EXPECT_EQ(stops->load(), 1);
    int late = 0;
    second->onStop([&] { ++late; });
    EXPECT_EQ(late, 1) << "a stop hook set after the stop runs at once";
}

TEST(ResponseSnapshot, TheCompleteContentIsReadStrictly)
{
    const ResponseSnapshot whole{"g", Json::Value(), R"({"answer":"done"})"};
    ASSERT_TRUE(whole.completeContent().has_value());
    EXPECT_EQ(*whole.completeContent()->find("answer")->string(), "done");
    // The text breaks off inside the string. Strict reading must report a decoding failure here
    // and not pass "do" off as the answer.
    const auto broken = ResponseSnapshot{"g", Json::Value(), R"({"answer":"do)"}.completeContent();
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind, GenerationError::Kind::decodingFailure);
}

TEST(GenerationSchema, JsonSchemaKeepsOrderGuidesAndRequiredProperties)
{
    // The flag after a property's schema makes it optional, which leaves "size" out of the
    // required list. A CountGuide holds the minimum and then the maximum, and an absent bound
    // writes no key: {nullopt, 3} gives only maxItems.
    const GenerationSchema schema = GenerationSchema::object(
        "Reply",
        {SchemaProperty{"verdict", std::nullopt, GenerationSchema::choice("Verdict", {"keep", "notSure"})},
         SchemaProperty{"reasons", std::string("Why"), GenerationSchema::array(GenerationSchema::text()), false,
                        CountGuide{std::nullopt, 3}},
         SchemaProperty{"size", std::nullopt, GenerationSchema::integer(), true},
         SchemaProperty{"choices", std::nullopt, GenerationSchema::array(GenerationSchema::text()), false,
                        CountGuide{2, 4}}});
    // The comparison is on the written text, so key order matters too: properties must appear as
    // declared, verdict before reasons, and not sorted by name.
    EXPECT_EQ(Json::write(schema.jsonSchema()).value(),
              R"({"type":"object","properties":{"verdict":{"type":"string","enum":["keep","notSure"]},)"
              R"("reasons":{"type":"array","items":{"type":"string"},"description":"Why","maxItems":3},)"
              R"("size":{"type":"integer"},)"
              R"("choices":{"type":"array","items":{"type":"string"},"minItems":2,"maxItems":4}},)"
              R"("required":["verdict","reasons","choices"],"additionalProperties":false})");
    EXPECT_EQ(schema.property("size")->isOptional, true);
    EXPECT_EQ(schema.property("missing"), nullptr);
}

TEST(NoModelPlatform, HasNoModelAndFailsEverySession)
{
    NoModelPlatform none;
    EXPECT_FALSE(none.hasModel());
    EXPECT_EQ(await(none.availability()),
              ModelAvailability::unavailable(ModelAvailability::Reason::deviceNotEligible));
    // A session is handed out even without a model; the error appears only in the reply to each
    // request, so callers need no special case here.
    const auto session = none.makeSession({}, "instructions");
    const auto answer = await(session->respond("hello", {}));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, GenerationError::Kind::other);

    EventLoopThread consumer("consumer");
    auto kinds = std::make_shared<std::vector<ResponseStream::Event::Kind>>();
    // The failure has to be queued by the time this call returns, because the task awaited next is
    // the only thing the test waits for before it reads the kinds.
    const auto stream = session->streamResponse("q", GenerationSchema::text(), true, {}, consumer.executor(),
                                                [kinds](const ResponseStream::Event& e) { kinds->push_back(e.kind); });
    await(consumer.executor().run([] { return 0; }));
    EXPECT_EQ(*kinds, std::vector<ResponseStream::Event::Kind>{ResponseStream::Event::Kind::failed});
}
