/*
 * Provides the logging categories, the process-wide message handler and the signposts that time
 * named intervals. Category functions go through one locked registry that creates a category on
 * first use and returns the same one afterwards. Signposts write through their own category, so
 * their lines take the same path to the handler as other Qt messages. An interval starts in
 * beginInterval, is held by the caller, and is handed back to endInterval, which logs the elapsed
 * time.
 */
#include "config/Log.h"

#include "config/AppConfig.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstdio>
#include <mutex>
#include <string>

namespace brackwyn {

namespace Log {

namespace {

const QLoggingCategory& make(const char* name)
{
    // Categories must outlive every message; they are kept for the process.
    // Never destroyed, so a message logged during exit still finds its category.
    struct Entry {
        // QLoggingCategory keeps the pointer it is given and does not copy the text, so the entry
        // owns the bytes. This member must stay declared before the category, because members are
        // initialised in declaration order.
        QByteArray name;
        QLoggingCategory category;
        explicit Entry(const QByteArray& n) : name(n), category(name.constData()) {}
    };
    static std::mutex mutex;
    static auto* categories = new QHash<QByteArray, Entry*>();
    // Lookup and insertion happen under one lock, so two threads asking for a new name cannot
    // create it twice. The returned reference stays valid after unlocking because the hash stores
    // pointers, and growing it does not move the entries.
    std::lock_guard lock(mutex);
    const QByteArray full = QByteArray(subsystem) + "." + name;
    auto it = categories->find(full);
    if (it == categories->end()) it = categories->insert(full, new Entry(full));
    return (*it)->category;
}

}  // namespace

const QLoggingCategory& scan() { return make("scan"); }
const QLoggingCategory& topology() { return make("topology"); }
const QLoggingCategory& scanSession() { return make("scan-session"); }
const QLoggingCategory& agent() { return make("agent"); }
const QLoggingCategory& persistence() { return make("persistence"); }
const QLoggingCategory& fsevents() { return make("fsevents"); }
const QLoggingCategory& search() { return make("search"); }
const QLoggingCategory& ui() { return make("ui"); }
const QLoggingCategory& updates() { return make("updates"); }
const QLoggingCategory& signposts() { return make("signposts"); }
// Each distinct name adds an entry that is kept until the process ends, so pass names from a small
// fixed set, not generated ones.
const QLoggingCategory& category(const char* name) { return make(name); }

void installMessageHandler()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        const char* level = "info";
        switch (type) {
        case QtDebugMsg: level = "debug"; break;
        case QtInfoMsg: level = "info"; break;
        case QtWarningMsg: level = "warning"; break;
        case QtCriticalMsg: level = "error"; break;
        case QtFatalMsg: level = "fatal"; break;
        }
        // The whole line is built first and written with a single fwrite, so that messages from
        // several threads are not mixed piece by piece. A message without a category is labelled
        // "default".
        const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + " " +
                                QByteArray(context.category ? context.category : "default") + " " + level + ": " +
                                message.toUtf8() + "\n";
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        // Must come after the write, otherwise the fatal message would be lost with the process.
        if (type == QtFatalMsg) std::abort();
    });
}

}  // namespace Log

Signposter& Signposter::shared()
{
    // The setting is read once, on the first call; later changes to it do not reach this instance.
    static Signposter signposter(AppConfig::shared().signpostsEnabled);
    return signposter;
}

std::optional<SignpostInterval> Signposter::beginInterval(const char* name)
{
    if (!enabled_) return std::nullopt;
    // Intervals and events draw from the same counter. Relaxed ordering is enough because the id
    // only has to be unique and orders no other memory.
    const std::uint64_t id = nextID_.fetch_add(1, std::memory_order_relaxed);
    SignpostInterval interval(id, std::chrono::steady_clock::now());
    if (Log::signposts().isInfoEnabled()) qCInfo(Log::signposts).noquote() << "begin" << name << "id=" << id;
    return interval;
}

void Signposter::endInterval(const char* name, std::optional<SignpostInterval>& interval)
{
    // An empty interval is what beginInterval returns while signposts are disabled, so callers can
    // pass it on unchecked.
    if (!interval) return;
    if (!Log::signposts().isInfoEnabled()) return;
    // The caller's optional is not cleared here, so a second call with the same interval gets this
    // far and is logged as already ended, without a duration.
    if (interval->consumeOpen()) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - interval->start()).count();
        qCInfo(Log::signposts).noquote() << "end" << name << "id=" << interval->id() << "ms=" << ms;
    } else {
        qCInfo(Log::signposts).noquote() << "end" << name << "id=" << interval->id()
                                         << "[Error] Interval already ended";
    }
}

void Signposter::event(const char* name)
{
    if (!enabled_) return;
    const std::uint64_t id = nextID_.fetch_add(1, std::memory_order_relaxed);
    if (Log::signposts().isInfoEnabled()) qCInfo(Log::signposts).noquote() << "event" << name << "id=" << id;
}

}  // namespace brackwyn
