/*
 * Turns crash reports and breadcrumbs into JSON objects and back. The helpers come mostly in
 * pairs, one that writes a record and one that reads it, built up from text and plain values
 * through frames, traces and mechanisms to the whole report. Writing leaves out absent optional
 * parts, and reading takes a missing or mistyped part as absent, empty or a default, so both sides
 * must agree on the key names. Only a missing event id, or for a breadcrumb a missing category,
 * makes reading fail as a whole. No state is shared between calls.
 */
#include "platform/CrashReport.h"

#include <QJsonArray>
#include <QString>

#include <cmath>
#include <cstdio>

namespace brackwyn::platform {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }
// A value that is not a string gives an empty string, so readers that must tell absent from empty
// use optionalText instead.
std::string ss(const QJsonValue& value) { return value.toString().toStdString(); }

// Only a JSON string counts as present. An empty string is still present, while a missing key, a
// null or a number gives nothing.
std::optional<std::string> optionalText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) return std::nullopt;
    return ss(value);
}

// Leaves the key out when there is no text, which optionalText reads back as absent. Text that is
// present but empty is written as "" and so survives the round trip.
void putText(QJsonObject& object, const char* key, const std::optional<std::string>& text)
{
    if (text) object.insert(QLatin1String(key), qs(*text));
}

// Addresses are written as "0x…" text: JSON numbers lose precision above 2^53.
QString addressText(std::uint64_t address)
{
    // The longest result is "0x", 16 hex digits and the terminator, 19 bytes in all.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(address));
    return QString::fromLatin1(buffer);
}

// Reads what addressText writes. Base 16 accepts the 0x prefix, so "0x1f" gives 31. A JSON number,
// empty text, stray characters or a value above 64 bits give nothing.
std::optional<std::uint64_t> addressFrom(const QJsonValue& value)
{
    if (!value.isString()) return std::nullopt;
    bool ok = false;
    const std::uint64_t address = value.toString().toULongLong(&ok, 16);
    if (!ok) return std::nullopt;
    return address;
}

QJsonValue toJsonValue(const CrashValue& value)
{
    return std::visit(
        [](const auto& v) -> QJsonValue {
            using V = std::decay_t<decltype(v)>;
            // The cast to qint64 is needed because std::int64_t can be a different type of the
            // same width, which would match no single QJsonValue constructor. Doubles and flags
            // take the last branch and convert directly.
            if constexpr (std::is_same_v<V, std::string>)
                return qs(v);
            else if constexpr (std::is_same_v<V, std::int64_t>)
                return static_cast<qint64>(v);
            else
                return v;
        },
        value);
}

// JSON has a single number type, so the kind is chosen from the value: 3.0 comes back as the whole
// number 3, and 2.5 as a double. Null, arrays and objects give nothing.
std::optional<CrashValue> valueFrom(const QJsonValue& value)
{
    if (value.isString()) return CrashValue(ss(value));
    if (value.isBool()) return CrashValue(value.toBool());
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The bound lies just under 2^53 (about 9.007e15), below which a double holds each whole
        // number exactly. A number at or above it comes back as a double, even if it was written
        // from a std::int64_t.
        if (std::trunc(d) == d && std::fabs(d) < 9.0e15) return CrashValue(static_cast<std::int64_t>(d));
        return CrashValue(d);
    }
    return std::nullopt;
}

QJsonObject jsonOf(const CrashValueMap& map)
{
    QJsonObject object;
    for (const auto& [key, value] : map) object.insert(qs(key), toJsonValue(value));
    return object;
}

// Anything but an object gives an empty map. An entry that valueFrom cannot hold is dropped on its
// own, and the others are kept.
CrashValueMap valueMapFrom(const QJsonValue& value)
{
    CrashValueMap map;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (auto v = valueFrom(it.value())) map.emplace(it.key().toStdString(), std::move(*v));
    return map;
}

QJsonObject jsonOf(const std::map<std::string, std::string>& map)
{
    QJsonObject object;
    for (const auto& [key, value] : map) object.insert(qs(key), qs(value));
    return object;
}

// Keeps only entries whose value is text: a number under a key is dropped, not converted.
std::map<std::string, std::string> textMapFrom(const QJsonValue& value)
{
    std::map<std::string, std::string> map;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString()) map.emplace(it.key().toStdString(), ss(it.value()));
    return map;
}

QJsonArray jsonOf(const std::vector<std::string>& lines)
{
    QJsonArray array;
    for (const auto& line : lines) array.append(qs(line));
    return array;
}

// Items that are not text are skipped, so the result can be shorter than the array and later lines
// move up.
std::vector<std::string> linesFrom(const QJsonValue& value)
{
    std::vector<std::string> lines;
    for (const auto& item : value.toArray())
        if (item.isString()) lines.push_back(ss(item));
    return lines;
}

// Absent and empty parts are left out, so a frame that knows only its instruction address becomes
// an object with one key. An address of 0 counts as known and is written as "0x0".
QJsonObject jsonOf(const CrashFrame& frame)
{
    QJsonObject object;
    if (frame.instructionAddress) object.insert("instruction_addr", addressText(*frame.instructionAddress));
    if (frame.imageAddress) object.insert("image_addr", addressText(*frame.imageAddress));
    putText(object, "package", frame.package);
    putText(object, "filename", frame.fileName);
    putText(object, "function", frame.function);
    putText(object, "module", frame.module);
    if (!frame.vars.empty()) object.insert("vars", jsonOf(frame.vars));
    if (!frame.preContext.empty()) object.insert("pre_context", jsonOf(frame.preContext));
    putText(object, "context_line", frame.contextLine);
    if (!frame.postContext.empty()) object.insert("post_context", jsonOf(frame.postContext));
    return object;
}

// Cannot fail: an object with none of these keys gives a frame with nothing set.
CrashFrame frameFrom(const QJsonObject& object)
{
    CrashFrame frame;
    frame.instructionAddress = addressFrom(object.value("instruction_addr"));
    frame.imageAddress = addressFrom(object.value("image_addr"));
    frame.package = optionalText(object, "package");
    frame.fileName = optionalText(object, "filename");
    frame.function = optionalText(object, "function");
    frame.module = optionalText(object, "module");
    frame.vars = valueMapFrom(object.value("vars"));
    frame.preContext = linesFrom(object.value("pre_context"));
    frame.contextLine = optionalText(object, "context_line");
    frame.postContext = linesFrom(object.value("post_context"));
    return frame;
}

// Keeps the order of the frames, oldest caller first. The "frames" key is written even for an
// empty list, so that stackTraceFrom can tell a trace without frames from no trace at all.
QJsonObject jsonOf(const CrashStackTrace& trace)
{
    QJsonArray frames;
    for (const auto& frame : trace.frames) frames.append(jsonOf(frame));
    return QJsonObject{{"frames", frames}};
}

// A value that is not an object means no trace, while an object without a "frames" array means a
// trace with no frames. An array item that is not an object still becomes an empty frame, which
// keeps the position of the others.
std::optional<CrashStackTrace> stackTraceFrom(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    CrashStackTrace trace;
    for (const auto& frame : value.toObject().value("frames").toArray()) trace.frames.push_back(frameFrom(frame.toObject()));
    return trace;
}

QJsonObject jsonOf(const CrashMechanism& mechanism)
{
    QJsonObject object{{"type", qs(mechanism.type)}};
    putText(object, "description", mechanism.description);
    if (!mechanism.data.empty()) object.insert("data", jsonOf(mechanism.data));
    putText(object, "help_link", mechanism.helpLink);
    if (!mechanism.meta.empty()) object.insert("meta", jsonOf(mechanism.meta));
    // There are three states here: unknown leaves the key out, while false is written, so "not
    // handled" and "not known" stay apart.
    if (mechanism.handled) object.insert("handled", *mechanism.handled);
    return object;
}

CrashMechanism mechanismFrom(const QJsonObject& object)
{
    CrashMechanism mechanism;
    mechanism.type = ss(object.value("type"));
    mechanism.description = optionalText(object, "description");
    mechanism.data = valueMapFrom(object.value("data"));
    mechanism.helpLink = optionalText(object, "help_link");
    mechanism.meta = valueMapFrom(object.value("meta"));
    // The type is checked first because toBool would turn a missing key into false.
    if (object.value("handled").isBool()) mechanism.handled = object.value("handled").toBool();
    return mechanism;
}

QJsonObject jsonOf(const CrashException& exception)
{
    QJsonObject object;
    putText(object, "type", exception.type);
    putText(object, "value", exception.value);
    putText(object, "module", exception.module);
    if (exception.mechanism) object.insert("mechanism", jsonOf(*exception.mechanism));
    if (exception.stacktrace) object.insert("stacktrace", jsonOf(*exception.stacktrace));
    return object;
}

CrashException exceptionFrom(const QJsonObject& object)
{
    CrashException exception;
    exception.type = optionalText(object, "type");
    exception.value = optionalText(object, "value");
    exception.module = optionalText(object, "module");
    // The check stands here because mechanismFrom returns a mechanism for whatever object it gets;
    // stackTraceFrom below does its own check.
    if (object.value("mechanism").isObject()) exception.mechanism = mechanismFrom(object.value("mechanism").toObject());
    exception.stacktrace = stackTraceFrom(object.value("stacktrace"));
    return exception;
}

QJsonObject jsonOf(const CrashThread& thread)
{
    QJsonObject object{{"id", static_cast<qint64>(thread.id)}, {"crashed", thread.crashed}, {"current", thread.current}};
    putText(object, "name", thread.name);
    if (thread.stacktrace) object.insert("stacktrace", jsonOf(*thread.stacktrace));
    return object;
}

// A missing id becomes 0 and missing flags become false, the same as the defaults of a new
// CrashThread.
CrashThread threadFrom(const QJsonObject& object)
{
    CrashThread thread;
    thread.id = object.value("id").toInteger();
    thread.name = optionalText(object, "name");
    thread.crashed = object.value("crashed").toBool();
    thread.current = object.value("current").toBool();
    thread.stacktrace = stackTraceFrom(object.value("stacktrace"));
    return thread;
}

// The size passes through a signed JSON integer, and the cast in debugImageFrom turns it back.
QJsonObject jsonOf(const CrashDebugImage& image)
{
    QJsonObject object{{"type", qs(image.type)},
                       {"image_addr", addressText(image.imageAddress)},
                       {"image_size", static_cast<qint64>(image.imageSize)}};
    putText(object, "code_file", image.codeFile);
    putText(object, "code_id", image.codeID);
    return object;
}

CrashDebugImage debugImageFrom(const QJsonObject& object)
{
    CrashDebugImage image;
    // A missing type gives empty text here, not the "elf" that a new CrashDebugImage starts with.
    image.type = ss(object.value("type"));
    // The field is not optional, so a missing or unreadable address becomes 0.
    image.imageAddress = addressFrom(object.value("image_addr")).value_or(0);
    image.imageSize = static_cast<std::uint64_t>(object.value("image_size").toInteger());
    image.codeFile = optionalText(object, "code_file");
    image.codeID = optionalText(object, "code_id");
    return image;
}

// Wraps a list as an object with one "values" array, the shape fromJson unwraps for exceptions,
// threads and breadcrumbs. Callers pass a lambda because the type F could not be deduced from the
// overloaded name jsonOf.
template <typename T, typename F>
QJsonObject valuesObject(const std::vector<T>& items, F convert)
{
    QJsonArray values;
    for (const auto& item : items) values.append(convert(item));
    return QJsonObject{{"values", values}};
}

}  // namespace

// Returns views of string literals, so the text ends in a null character; the toJson functions
// depend on that when they pass only data(). The last return covers a number that is none of the
// levels.
std::string_view rawValue(CrashLevel level)
{
    switch (level) {
    case CrashLevel::debug: return "debug";
    case CrashLevel::info: return "info";
    case CrashLevel::warning: return "warning";
    case CrashLevel::error: return "error";
    case CrashLevel::fatal: return "fatal";
    }
    return "error";
}

// Searches by asking rawValue, so the names exist in one place. A new level must also join this
// list, or it would be written but not recognised when read. The match is exact: "Error" gives
// nothing.
std::optional<CrashLevel> crashLevelFromRaw(std::string_view raw)
{
    for (auto level : {CrashLevel::debug, CrashLevel::info, CrashLevel::warning, CrashLevel::error, CrashLevel::fatal})
        if (rawValue(level) == raw) return level;
    return std::nullopt;
}

QJsonObject toJson(const CrashBreadcrumb& breadcrumb)
{
    QJsonObject object{{"timestamp", breadcrumb.timestamp},
                       {"level", QString::fromLatin1(rawValue(breadcrumb.level).data())},
                       {"category", qs(breadcrumb.category)}};
    putText(object, "message", breadcrumb.message);
    putText(object, "type", breadcrumb.type);
    if (!breadcrumb.data.empty()) object.insert("data", jsonOf(breadcrumb.data));
    return object;
}

std::optional<CrashBreadcrumb> breadcrumbFromJson(const QJsonObject& object)
{
    if (!object.value("category").isString()) return std::nullopt;
    CrashBreadcrumb breadcrumb;
    breadcrumb.timestamp = object.value("timestamp").toDouble();
    // A missing or unknown level becomes info, the default of a new breadcrumb, and does not cost
    // the breadcrumb.
    breadcrumb.level = crashLevelFromRaw(ss(object.value("level"))).value_or(CrashLevel::info);
    breadcrumb.category = ss(object.value("category"));
    breadcrumb.message = optionalText(object, "message");
    breadcrumb.type = optionalText(object, "type");
    breadcrumb.data = valueMapFrom(object.value("data"));
    return breadcrumb;
}

// The member toJson hides the free function of the same name, so the using declaration is needed
// for the breadcrumb lambda near the end. The "platform" entry is fixed text that fromJson does
// not read back.
QJsonObject CrashReport::toJson() const
{
    using platform::toJson;
    QJsonObject object{{"event_id", qs(eventID)},
                       {"timestamp", timestamp},
                       {"level", QString::fromLatin1(rawValue(level).data())},
                       {"platform", "native"},
                       {"release", qs(release)},
                       {"dist", qs(dist)},
                       {"environment", qs(environment)}};
    if (!user.empty()) object.insert("user", jsonOf(user));
    if (!request.empty()) object.insert("request", jsonOf(request));
    putText(object, "server_name", serverName);
    if (!extra.empty()) object.insert("extra", jsonOf(extra));
    if (!modules.empty()) object.insert("modules", jsonOf(modules));
    putText(object, "transaction", transaction);
    if (error)
        object.insert("error", QJsonObject{{"domain", qs(error->domain)}, {"code", static_cast<qint64>(error->code)}});
    putText(object, "message", message);
    if (!fingerprint.empty()) object.insert("fingerprint", jsonOf(fingerprint));
    putText(object, "logger", logger);
    if (!tags.empty()) object.insert("tags", jsonOf(tags));
    if (!contexts.empty()) {
        QJsonObject all;
        for (const auto& [name, entries] : contexts) all.insert(qs(name), jsonOf(entries));
        object.insert("contexts", all);
    }
    if (!exceptions.empty())
        object.insert("exception", valuesObject(exceptions, [](const CrashException& e) { return jsonOf(e); }));
    if (!threads.empty()) object.insert("threads", valuesObject(threads, [](const CrashThread& t) { return jsonOf(t); }));
    if (stacktrace) object.insert("stacktrace", jsonOf(*stacktrace));
    if (!debugImages.empty()) {
        QJsonArray images;
        for (const auto& image : debugImages) images.append(jsonOf(image));
        object.insert("debug_meta", QJsonObject{{"images", images}});
    }
    // Tested for presence and not for emptiness, unlike the lists above: an empty list is written
    // with an empty "values" array and comes back as present but empty.
    if (breadcrumbs)
        object.insert("breadcrumbs",
                      valuesObject(*breadcrumbs, [](const CrashBreadcrumb& b) { return toJson(b); }));
    return object;
}

std::optional<CrashReport> CrashReport::fromJson(const QJsonObject& object)
{
    if (!object.value("event_id").isString()) return std::nullopt;
    CrashReport report;
    report.eventID = ss(object.value("event_id"));
    report.timestamp = object.value("timestamp").toDouble();
    // A missing or unknown level becomes error, the default of a new report.
    report.level = crashLevelFromRaw(ss(object.value("level"))).value_or(CrashLevel::error);
    report.release = ss(object.value("release"));
    report.dist = ss(object.value("dist"));
    report.environment = ss(object.value("environment"));
    report.user = textMapFrom(object.value("user"));
    report.request = textMapFrom(object.value("request"));
    report.serverName = optionalText(object, "server_name");
    report.extra = valueMapFrom(object.value("extra"));
    report.modules = textMapFrom(object.value("modules"));
    report.transaction = optionalText(object, "transaction");
    if (object.value("error").isObject()) {
        const QJsonObject error = object.value("error").toObject();
        report.error = CrashErrorRecord{ss(error.value("domain")), error.value("code").toInteger()};
    }
    report.message = optionalText(object, "message");
    report.fingerprint = linesFrom(object.value("fingerprint"));
    report.logger = optionalText(object, "logger");
    report.tags = textMapFrom(object.value("tags"));
    // A context whose value is not an object still gets its entry, with an empty map.
    const QJsonObject contexts = object.value("contexts").toObject();
    for (auto it = contexts.begin(); it != contexts.end(); ++it)
        report.contexts.emplace(it.key().toStdString(), valueMapFrom(it.value()));
    // A missing key at any step of this chain ends in an empty array, so the loop simply does not
    // run. The same holds for threads and images below.
    for (const auto& e : object.value("exception").toObject().value("values").toArray())
        report.exceptions.push_back(exceptionFrom(e.toObject()));
    for (const auto& t : object.value("threads").toObject().value("values").toArray())
        report.threads.push_back(threadFrom(t.toObject()));
    report.stacktrace = stackTraceFrom(object.value("stacktrace"));
    for (const auto& image : object.value("debug_meta").toObject().value("images").toArray())
        report.debugImages.push_back(debugImageFrom(image.toObject()));
    if (object.value("breadcrumbs").isObject()) {
        std::vector<CrashBreadcrumb> breadcrumbs;
        // A breadcrumb without a category is left out on its own, and the report is kept.
        for (const auto& b : object.value("breadcrumbs").toObject().value("values").toArray())
            if (auto breadcrumb = breadcrumbFromJson(b.toObject())) breadcrumbs.push_back(std::move(*breadcrumb));
        report.breadcrumbs = std::move(breadcrumbs);
    }
    return report;
}

}  // namespace brackwyn::platform
