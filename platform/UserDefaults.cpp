#include "platform/UserDefaults.h"

#include "platform/AtomicFile.h"
#include "platform/System.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <cmath>

namespace brackwyn::platform {

std::string numberText(double value)
{
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.007199254740992e15) {
        return std::to_string(static_cast<long long>(value));
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

UserDefaults::UserDefaults(QString filePath, QObject* parent)
    : QObject(parent), filePath_(std::move(filePath))
{
    reload();
}

UserDefaults& UserDefaults::standard()
{
    static UserDefaults* instance =
        new UserDefaults(QString::fromStdString(appConfigDir() + "/defaults.json"));
    return *instance;
}

void UserDefaults::reload()
{
    QJsonObject loaded;
    QFile file(filePath_);
    if (file.open(QIODevice::ReadOnly)) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error == QJsonParseError::NoError && doc.isObject()) loaded = doc.object();
    }
    std::lock_guard lock(mutex_);
    values_ = loaded;
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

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
        if (it != values_.constEnd() && it.value() == value) return true;
        values_.insert(key, value);
        written = writeLocked();
    }
    emit changed(key);
    return written;
}

bool UserDefaults::remove(const QString& key)
{
    bool written = true;
    {
        std::lock_guard lock(mutex_);
        if (!values_.contains(key)) return true;
        values_.remove(key);
        written = writeLocked();
    }
    emit changed(key);
    return written;
}

bool UserDefaults::writeLocked()
{
    const QByteArray bytes = QJsonDocument(values_).toJson(QJsonDocument::Indented);
    return writeFileAtomically(filePath_.toStdString(), std::string_view(bytes.constData(), bytes.size()));
}

}  // namespace brackwyn::platform
