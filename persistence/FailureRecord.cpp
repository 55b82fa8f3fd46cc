#include "persistence/FailureRecord.h"

#include "config/Log.h"

#include <mutex>
#include <utility>

namespace brackwyn::FailureRecord {

namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

FailureSink& failureSink()
{
    static FailureSink sink;
    return sink;
}

EventSink& eventSink()
{
    static EventSink sink;
    return sink;
}

}  // namespace

void recordFailure(Failure failure)
{
    FailureSink sink;
    {
        std::lock_guard guard(sinkMutex());
        sink = failureSink();
    }
    if (sink) {
        sink(failure);
        return;
    }
    qCWarning(Log::persistence(), "failure %s (%s %lld): %s", failure.identifier.c_str(),
              failure.domain ? failure.domain->c_str() : "-", static_cast<long long>(failure.code),
              failure.detail.c_str());
}

void recordEvent(std::string_view name)
{
    EventSink sink;
    {
        std::lock_guard guard(sinkMutex());
        sink = eventSink();
    }
    if (sink) {
        sink(name);
        return;
    }
    qCInfo(Log::persistence(), "event %.*s", static_cast<int>(name.size()), name.data());
}

FailureSink setFailureSink(FailureSink sink)
{
    std::lock_guard guard(sinkMutex());
    return std::exchange(failureSink(), std::move(sink));
}

EventSink setEventSink(EventSink sink)
{
    std::lock_guard guard(sinkMutex());
    return std::exchange(eventSink(), std::move(sink));
}

}  // namespace brackwyn::FailureRecord
