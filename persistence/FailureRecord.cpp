/*
 * Passes each failure or event to one destination: the installed sink if there is one, otherwise
 * the local log and then the crash reporter. Both sinks sit behind one mutex, held only while a
 * sink is copied or swapped, never while it runs.
 */
#include "persistence/FailureRecord.h"

#include "config/CrashReporting.h"
#include "config/Log.h"

#include <mutex>
#include <utility>

namespace brackwyn::FailureRecord {

namespace {

// A function-local static is built on first use, so a record made during another file's static
// initialization finds it ready.
std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The reference is to be used only with sinkMutex() held.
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

// The crash reporter hears of the failure while reporting runs: its
// identifier, and the underlying error's domain (when allow-listed) and
// code. The detail may name paths and stays in the local log.
void reportFailure(const Failure& failure)
{
    // An identifier the crash reporter has no value for stays in the log.
    const auto known = crashReportFailureFromRaw(failure.identifier);
    if (!known) return;
    if (hasUnderlyingError(*known) && failure.domain) {
        CrashReportingManager::recordError(*known, ReportedError{*failure.domain, failure.code, nullptr});
        return;
    }
    CrashReportingManager::recordFailure(*known);
}

// Only the events without properties can be named alone.
void reportEvent(std::string_view name)
{
    // A name matching none of these is dropped here without a word.
    for (const CrashReportEvent& event :
         {CrashReportEvent::appLaunch(), CrashReportEvent::searchIndexStarted(),
          CrashReportEvent::persistenceRestoreStarted(), CrashReportEvent::persistenceRestoreFailed(),
          CrashReportEvent::databaseMigrationFailed()}) {
        if (event.name() == name) {
            CrashReportingManager::recordEvent(event);
            return;
        }
    }
}

}  // namespace

void recordFailure(Failure failure)
{
    // Called from a copy after the lock is released: the mutex isn't recursive, so a sink that
    // records or replaces a sink itself would otherwise deadlock. A sink just replaced may
    // therefore still get a call already under way.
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
    reportFailure(failure);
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
    // The view need not end in a null, so its length is passed as the precision.
    qCInfo(Log::persistence(), "event %.*s", static_cast<int>(name.size()), name.data());
    reportEvent(name);
}

FailureSink setFailureSink(FailureSink sink)
{
    std::lock_guard guard(sinkMutex());
    // Handing the returned sink back later restores the earlier state, an empty one included.
    return std::exchange(failureSink(), std::move(sink));
}

EventSink setEventSink(EventSink sink)
{
    std::lock_guard guard(sinkMutex());
    return std::exchange(eventSink(), std::move(sink));
}

}  // namespace brackwyn::FailureRecord
