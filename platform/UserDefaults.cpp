/*
 * Keeps the preferences as one JSON object in memory, backed by a file. reload fills the object
 * from readFile, or leaves it empty when the file is missing or cannot be used. The typed getters
 * go through value, and the setters through setValue, which like remove rewrites the whole file.
 * One mutex guards the object and the record of the last reset; it is held during a write but
 * released before changed is emitted. A stored value that a getter cannot convert reads as absent.
 */
#include "platform/UserDefaults.h"

#include "platform/AtomicFile.h"
#include "platform/SetAside.h"
#include "platform/System.h"
#include "platform/UniqueFd.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

namespace brackwyn::platform {

namespace {

Q_LOGGING_CATEGORY(settingsLog, "com.Brackwyn.settings")

struct FileRead {
    std::optional<QJsonObject> values;  // the file's object, or nothing
    std::string problem;                // why the file cannot be used; empty: missing or fine
};

// O_NOFOLLOW and O_NONBLOCK: a link or a FIFO planted in the file's place is
// neither followed nor waited on, and the file kind and size are checked on
// the descriptor before anything is read.
FileRead readFile(const std::string& path, std::size_t limit)
{
    FileRead out;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        // A missing file leaves both fields empty, which reload takes as no values and no reset.
        if (errno == ENOENT) return out;
        // O_NOFOLLOW makes open fail with ELOOP when the last component of the path is a link;
        // links in the folders above it are still followed.
        out.problem = errno == ELOOP ? "it is a symbolic link" : std::string("it cannot be opened: ") + std::strerror(errno);
        return out;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        out.problem = std::string("it cannot be examined: ") + std::strerror(errno);
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.problem = "it is not a regular file";
        return out;
    }
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        out.problem = "it is larger than " + std::to_string(limit) + " bytes";
        return out;
    }
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.problem = std::string("it cannot be read: ") + std::strerror(errno);
            return out;
        }
        if (n == 0) break;
        // The file may have grown since fstat, so the total is checked again before each append
        // and `bytes` never exceeds `limit`.
        if (static_cast<std::size_t>(bytes.size()) + static_cast<std::size_t>(n) > limit) {
            out.problem = "it is larger than " + std::to_string(limit) + " bytes";
            return out;
        }
        bytes.append(buffer, n);
    }
    // An empty file is what a fresh, never written file looks like.
    if (bytes.trimmed().isEmpty()) {
        out.values = QJsonObject();
        return out;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        out.problem = "it is not valid JSON (" + error.errorString().toStdString() + " at byte " +
                      std::to_string(error.offset) + ")";
        return out;
    }
    if (!doc.isObject()) {
        out.problem = "it does not hold a JSON object";
        return out;
    }
    out.values = doc.object();
    return out;
}

}  // namespace

std::string numberText(double value)
{
    // The bound is 2^53, far inside the range of long long, so the cast is exact: 512.0 gives
    // "512". NaN, infinities, fractions and larger values fall through to to_chars, which writes
    // 1e16 as "1e+16".
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.007199254740992e15) {
        return std::to_string(static_cast<long long>(value));
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    // to_chars writes no terminating NUL, so the length must come from the end pointer. The
    // shortest form of a double has at most 24 characters and fits the buffer.
    return std::string(buffer, result.ptr);
}

UserDefaults::UserDefaults(QString filePath, QObject* parent)
    : QObject(parent), filePath_(std::move(filePath))
{
    reload();
}

UserDefaults& UserDefaults::standard()
{
    // Never deleted, so it can still be used while other static objects are destroyed at exit. The
    // static is initialized once even when several threads arrive together.
    static UserDefaults* instance =
        new UserDefaults(QString::fromStdString(appConfigDir() + "/defaults.json"));
    return *instance;
}

// The file is read, and if need be set aside, before the lock is taken, so other threads go on
// seeing the old values until both fields are swapped together. No changed signal is emitted, so
// whoever keeps a copy of a value must ask for it again.
void UserDefaults::reload()
{
    const std::string path = filePath_.toStdString();
    FileRead read = readFile(path, maxFileBytes);
    std::optional<Reset> reset;
    if (!read.problem.empty()) {
        // Set aside before anything is written: the next write would
        // otherwise replace whatever the person had there.
        auto moved = SetAside::move(path, std::chrono::system_clock::now());
        reset = Reset{read.problem, std::nullopt};
        if (moved) {
            reset->setAsidePath = *moved;
            qCWarning(settingsLog, "The preferences file %s could not be used (%s); it was set aside as %s and "
                                   "the defaults are used.",
                      path.c_str(), read.problem.c_str(), moved->c_str());
        } else {
            qCWarning(settingsLog, "The preferences file %s could not be used (%s) nor set aside (%s); the defaults "
                                   "are used.",
                      path.c_str(), read.problem.c_str(), std::strerror(moved.error()));
        }
    }
    std::lock_guard lock(mutex_);
    values_ = read.values.value_or(QJsonObject());
    // A read without a problem also clears the record of an earlier reset.
    lastReset_ = std::move(reset);
}

std::optional<UserDefaults::Reset> UserDefaults::lastReset() const
{
    std::lock_guard lock(mutex_);
    return lastReset_;
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

// Hands out a copy made under the lock, which later changes do not touch. A stored JSON null comes
// back as a null value, not as absent; the typed getters then turn it into nothing.
std::optional<QJsonValue> UserDefaults::value(const QString& key) const
{
    std::lock_guard lock(mutex_);
    const auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    return it.value();
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const auto v = value(key);
    if (!v || !v->isString()) return std::nullopt;
    return v->toString();
}

std::optional<bool> UserDefaults::boolean(const QString& key) const
{
    const auto v = value(key);
    if (!v) return std::nullopt;
    if (v->isBool()) return v->toBool();
    // A number other than zero reads as true: 2 gives true and 0 gives false. number does the
    // reverse, with 1 and 0.
    if (v->isDouble()) return v->toDouble() != 0.0;
    return std::nullopt;
}

std::optional<double> UserDefaults::number(const QString& key) const
{
    const auto v = value(key);
    if (!v) return std::nullopt;
    if (v->isDouble()) return v->toDouble();
    if (v->isBool()) return v->toBool() ? 1.0 : 0.0;
    return std::nullopt;
}

std::optional<QStringList> UserDefaults::stringList(const QString& key) const
{
    const auto v = value(key);
    if (!v || !v->isArray()) return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : v->toArray()) {
        // One item of another type makes the whole list absent instead of silently shortening it.
        // An empty array still gives an empty list.
        if (!item.isString()) return std::nullopt;
        list.push_back(item.toString());
    }
    return list;
}

std::optional<std::string> UserDefaults::text(const std::string& key) const
{
    const auto v = value(QString::fromStdString(key));
    if (!v) return std::nullopt;
    if (v->isString()) return v->toString().toStdString();
    if (v->isBool()) return std::string(v->toBool() ? "1" : "0");
    if (v->isDouble()) return numberText(v->toDouble());
    return std::nullopt;
}

bool UserDefaults::setStringList(const QString& key, const QStringList& v)
{
    return setValue(key, QJsonArray::fromStringList(v));
}

bool UserDefaults::setValue(const QString& key, const QJsonValue& value)
{
    bool written = true;
    {
        std::lock_guard lock(mutex_);
        const auto it = values_.constFind(key);
        // An equal value is neither written nor announced, so a slot that sets a key to what it
        // already holds does not start an endless round of signals.
        if (it != values_.constEnd() && it.value() == value) return true;
        values_.insert(key, value);
        written = writeLocked();
    }
    // Emitted after the lock is released: the mutex is not recursive, and a directly connected
    // slot that reads a value would otherwise deadlock. The signal goes out even after a failed
    // write, because the value in memory has changed.
    emit changed(key);
    return written;
}

bool UserDefaults::remove(const QString& key)
{
    bool written = true;
    {
        std::lock_guard lock(mutex_);
        // Removing an absent key counts as success, with no write and no signal.
        if (!values_.contains(key)) return true;
        values_.remove(key);
        written = writeLocked();
    }
    emit changed(key);
    return written;
}

// Call with mutex_ held: the object cannot change while it is turned into text, and writes from
// several threads reach the file in the order of their changes.
bool UserDefaults::writeLocked()
{
    const QByteArray bytes = QJsonDocument(values_).toJson(QJsonDocument::Indented);
    return writeFileAtomically(filePath_.toStdString(), std::string_view(bytes.constData(), bytes.size()));
}

}  // namespace brackwyn::platform

#include "moc_UserDefaults.cpp"
