#pragma once

// A language model is the one thing that cannot run here, so the adapter's
// tests drive it through this scripted platform: each streamed response
// plays a script of snapshots, tool calls (made on the fake's own thread
// while the stream runs, through the session's real tools), an error or a
// cancellation at a chosen step, and pauses at a gate. It records every
// session with its tools and instructions, every request with its options,
// every prewarm and every tool answer.

#include "platform/EventLoopThread.h"
#include "platform/ModelPlatform.h"
#include "platform/PartialJson.h"
#include "support/Gate.h"

#include <QThread>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brackwyn::testing {

class FakeModelPlatform final : public platform::ModelPlatform {
public:
    using Json = platform::Json::Value;

    struct Step {
        enum class Kind { snapshot, toolCall, fail, cancel, wait, tokenLimit };
        Kind kind = Kind::snapshot;
        platform::ResponseSnapshot snapshot;
        std::string tool;
        Json arguments;
        platform::GenerationError error;
        Gate* gate = nullptr;

        // A snapshot of the raw text generated so far; its content is read
        // leniently, as a real stream's is.
        static Step text(std::string raw)
        {
            Step s;
            s.snapshot.generationID = "fake-generation";
            s.snapshot.content = platform::Json::readPartial(raw).value_or(Json());
            s.snapshot.rawContent = std::move(raw);
            return s;
        }
        // A snapshot whose content is `content` (written as its raw text).
        static Step content(const Json& content) { return text(platform::Json::write(content).value_or("")); }
        // A partial reply with a verdict (when given) and an answer text.
        static Step answer(std::optional<std::string> verdict, std::string answer)
        {
            platform::Json::Object o;
            if (verdict) o.add("verdict", *verdict);
            o.add("answer", std::move(answer));
            return content(o);
        }
        static Step toolCall(std::string tool, Json arguments)
        {
            Step s;
            s.kind = Kind::toolCall;
            s.tool = std::move(tool);
            s.arguments = std::move(arguments);
            return s;
        }
        static Step failure(platform::GenerationError::Kind kind, std::string description = "scripted failure",
                            int serverStatus = 0)
        {
            Step s;
            s.kind = Kind::fail;
            s.error = {kind, std::move(description), serverStatus};
            return s;
        }
        // The generation ends here at its limit of response tokens.
        static Step tokenLimit()
        {
            Step s;
            s.kind = Kind::tokenLimit;
            return s;
        }
        static Step cancellation()
        {
            Step s;
            s.kind = Kind::cancel;
            return s;
        }
        // The fake's thread stops at the gate until the test opens it.
        static Step waitAt(Gate& gate)
        {
            Step s;
            s.kind = Kind::wait;
            s.gate = &gate;
            return s;
        }
    };

    // The snapshots of a whole reply written in `chunks` pieces.
    static std::vector<Step> chunked(const Json& reply, std::size_t chunks)
    {
        const std::string raw = platform::Json::write(reply).value_or("");
        std::vector<Step> steps;
        for (std::size_t i = 1; i <= chunks; ++i) steps.push_back(Step::text(raw.substr(0, raw.size() * i / chunks)));
        return steps;
    }

    struct Request {
        std::string prompt;
        std::optional<platform::GenerationSchema> schema;  // streamed requests only
        bool includeSchemaInPrompt = false;
        platform::GenerationOptions options;
    };

    struct SessionRecord {
        platform::ModelTools tools;
        std::string instructions;
        int prewarms = 0;
        std::vector<Request> requests;
        std::vector<std::string> toolNames() const
        {
            std::vector<std::string> names;
            for (const auto& t : tools) names.push_back(t->name());
            return names;
        }
    };

    struct ToolAnswer {
        std::string tool;
        std::optional<platform::ModelTool::Answer> answer;  // nothing: cancelled
        bool onPlatformThread = false;
    };

    FakeModelPlatform() : core_(std::make_shared<Core>()) { core_->executor = thread_.executor(); }

    bool hasModel() const override { return true; }

    void setAvailability(platform::ModelAvailability availability)
    {
        std::lock_guard lock(core_->mutex);
        core_->availability = std::move(availability);
    }
    QFuture<platform::ModelAvailability> availability() override
    {
        std::lock_guard lock(core_->mutex);
        ++core_->availabilityChecks;
        return QtFuture::makeReadyFuture(core_->availability);
    }

    // Scripts for the streamed responses to come, in order; a stream
    // without a script ends at once without a snapshot.
    void addStream(std::vector<Step> steps)
    {
        std::lock_guard lock(core_->mutex);
        core_->streams.push_back(std::move(steps));
    }
    // Answers of the plain responses to come, in order.
    void addResponse(platform::ModelTool::Answer answer)
    {
        std::lock_guard lock(core_->mutex);
        core_->responses.push_back(std::move(answer));
    }

    std::vector<SessionRecord> sessions() const
    {
        std::lock_guard lock(core_->mutex);
        std::vector<SessionRecord> out;
        for (const auto& s : core_->sessions) out.push_back(*s);
        return out;
    }
    std::vector<ToolAnswer> toolAnswers() const
    {
        std::lock_guard lock(core_->mutex);
        return core_->toolAnswers;
    }
    // How many steps of each stream ran before it ended or was stopped.
    std::vector<std::size_t> stepsRun() const
    {
        std::lock_guard lock(core_->mutex);
        return core_->stepsRun;
    }
    int availabilityChecks() const
    {
        std::lock_guard lock(core_->mutex);
        return core_->availabilityChecks;
    }

    std::shared_ptr<platform::ModelSession> makeSession(platform::ModelTools tools, std::string instructions) override
    {
        auto record = std::make_shared<SessionRecord>();
        record->tools = std::move(tools);
        record->instructions = std::move(instructions);
        std::lock_guard lock(core_->mutex);
        core_->sessions.push_back(record);
        return std::make_shared<Session>(core_, record.get());
    }

private:
    struct Core {
        mutable std::mutex mutex;
        platform::Executor executor;
        platform::ModelAvailability availability = platform::ModelAvailability::available();
        int availabilityChecks = 0;
        std::deque<std::vector<Step>> streams;
        std::deque<platform::ModelTool::Answer> responses;
        std::vector<std::shared_ptr<SessionRecord>> sessions;
        std::vector<ToolAnswer> toolAnswers;
        std::vector<std::size_t> stepsRun;
    };

    class Session final : public platform::ModelSession {
    public:
        Session(std::shared_ptr<Core> core, SessionRecord* record) : core_(std::move(core)), record_(record) {}

        void prewarm() override
        {
            std::lock_guard lock(core_->mutex);
            ++record_->prewarms;
        }

        std::shared_ptr<platform::ResponseStream> streamResponse(const std::string& prompt,
                                                                 const platform::GenerationSchema& schema,
                                                                 bool includeSchemaInPrompt,
                                                                 const platform::GenerationOptions& options,
                                                                 platform::Executor consumer,
                                                                 platform::ResponseStream::Handler handler) override
        {
            auto stream = std::make_shared<platform::ResponseStream>(std::move(consumer), std::move(handler));
            std::vector<Step> steps;
            std::size_t index = 0;
            {
                std::lock_guard lock(core_->mutex);
                record_->requests.push_back(Request{prompt, schema, includeSchemaInPrompt, options});
                if (!core_->streams.empty()) {
                    steps = std::move(core_->streams.front());
                    core_->streams.pop_front();
                }
                index = core_->stepsRun.size();
                core_->stepsRun.push_back(0);
            }
            auto run = std::make_shared<Run>(Run{core_, record_->tools, std::move(steps), stream, index});
            core_->executor.post([run] { Run::step(run, 0); });
            return stream;
        }

        QFuture<platform::ModelTool::Answer> respond(const std::string& prompt,
                                                     const platform::GenerationOptions& options) override
        {
            platform::ModelTool::Answer answer = std::string();
            {
                std::lock_guard lock(core_->mutex);
                record_->requests.push_back(Request{prompt, std::nullopt, false, options});
                if (!core_->responses.empty()) {
                    answer = std::move(core_->responses.front());
                    core_->responses.pop_front();
                }
            }
            return core_->executor.run([answer] { return answer; });
        }

    private:
        std::shared_ptr<Core> core_;
        SessionRecord* record_;  // kept alive by the core
    };

    // One scripted stream, played on the fake's thread one step per event.
    struct Run {
        std::shared_ptr<Core> core;
        platform::ModelTools tools;
        std::vector<Step> steps;
        std::shared_ptr<platform::ResponseStream> stream;
        std::size_t index = 0;

        static void step(const std::shared_ptr<Run>& run, std::size_t i)
        {
            if (run->stream->isStopped()) return;  // the consumer read no further
            {
                std::lock_guard lock(run->core->mutex);
                run->core->stepsRun[run->index] = i;
            }
            if (i == run->steps.size()) {
                run->stream->finish();
                return;
            }
            const Step& s = run->steps[i];
            const auto next = [run, i] { run->core->executor.post([run, i] { step(run, i + 1); }); };
            switch (s.kind) {
            case Step::Kind::snapshot:
                run->stream->yield(s.snapshot);
                return next();
            case Step::Kind::fail:
                run->stream->fail(s.error);
                return;
            case Step::Kind::cancel:
                run->stream->cancel();
                return;
            case Step::Kind::tokenLimit:
                run->stream->finish(true);
                return;
            case Step::Kind::wait:
                s.gate->pass();
                return next();
            case Step::Kind::toolCall: {
                platform::ModelTool* tool = nullptr;
                for (const auto& t : run->tools)
                    if (t->name() == s.tool) tool = t.get();
                if (!tool) {
                    run->stream->fail({platform::GenerationError::Kind::decodingFailure, "no such tool"});
                    return;
                }
                const std::string name = s.tool;
                const bool onPlatform = run->core->executor.isCurrent();
                run->core->executor.whenFinished(
                    tool->call(s.arguments),
                    [run, i, name, onPlatform](std::optional<platform::ModelTool::Answer> answer) {
                        {
                            std::lock_guard lock(run->core->mutex);
                            run->core->toolAnswers.push_back(ToolAnswer{name, answer, onPlatform});
                        }
                        if (!answer) {
                            run->stream->cancel();
                            return;
                        }
                        if (!*answer) {
                            run->stream->fail(answer->error());
                            return;
                        }
                        step(run, i + 1);
                    });
                return;
            }
            }
        }
    };

    std::shared_ptr<Core> core_;
    // Last, so that it ends first.
    platform::EventLoopThread thread_{"fake-model"};
};

}  // namespace brackwyn::testing
