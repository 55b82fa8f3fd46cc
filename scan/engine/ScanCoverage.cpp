#include "scan/engine/ScanCoverage.h"

#include <QJsonArray>
#include <QString>

#include <chrono>
#include <cmath>

namespace brackwyn {

namespace CoverageCoding {

namespace {

double secondsSince1970(std::chrono::system_clock::time_point t)
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    return static_cast<double>(us) / 1e6;
}

std::chrono::system_clock::time_point fromSeconds(double seconds)
{
    const auto us = static_cast<std::int64_t>(std::llround(seconds * 1e6));
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::microseconds(us)));
}

std::optional<std::int64_t> integer(const QJsonObject& object, const char* key)
{
    const auto value = object.value(QLatin1String(key));
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    if (d != std::floor(d) || std::abs(d) > 9.0e15) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

QString latin1(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The bytes a Latin-1 string stands for; nothing for another value or a
// code point above U+00FF.
std::optional<std::string> bytesOf(const QJsonValue& value)
{
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString();
    for (QChar c : text)
        if (c.unicode() > 0xFF) return std::nullopt;
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

QJsonObject encode(const SkippedItem& item)
{
    QJsonObject o;
    o.insert(QStringLiteral("path"), latin1(item.path));
    const auto reason = rawValue(item.reason);
    o.insert(QStringLiteral("reason"), QString::fromLatin1(reason.data(), static_cast<qsizetype>(reason.size())));
    o.insert(QStringLiteral("timestamp"), secondsSince1970(item.timestamp));
    return o;
}

std::optional<SkippedItem> decodeSkippedItem(const QJsonObject& object)
{
    const auto path = bytesOf(object.value(QStringLiteral("path")));
    const auto reason = object.value(QStringLiteral("reason"));
    const auto timestamp = object.value(QStringLiteral("timestamp"));
    if (!path || !reason.isString() || !timestamp.isDouble()) return std::nullopt;
    const auto parsedReason = permissionDenialReasonFromRaw(reason.toString().toStdString());
    if (!parsedReason) return std::nullopt;
    return SkippedItem{*path, *parsedReason, fromSeconds(timestamp.toDouble())};
}

QJsonObject encode(const ScanCoverage& coverage)
{
    QJsonObject o;
    o.insert(QStringLiteral("measuredBytes"), static_cast<double>(coverage.measuredBytes));
    o.insert(QStringLiteral("measuredItemCount"), static_cast<double>(coverage.measuredItemCount));
    QJsonArray items;
    for (const auto& item : coverage.skippedItems) items.append(encode(item));
    o.insert(QStringLiteral("skippedItems"), items);
    o.insert(QStringLiteral("unexplainedRemainderBytes"), static_cast<double>(coverage.unexplainedRemainderBytes));
    QJsonArray moved;
    for (const auto& folder : coverage.movedFolders)
        moved.append(QJsonObject{{QStringLiteral("from"), latin1(folder.from)}, {QStringLiteral("to"), latin1(folder.to)}});
    o.insert(QStringLiteral("movedFolders"), moved);
    return o;
}

std::optional<ScanCoverage> decodeCoverage(const QJsonObject& object)
{
    ScanCoverage c;
    const auto bytes = integer(object, "measuredBytes");
    const auto count = integer(object, "measuredItemCount");
    const auto remainder = integer(object, "unexplainedRemainderBytes");
    const auto items = object.value(QStringLiteral("skippedItems"));
    if (!bytes || !count || !remainder || !items.isArray()) return std::nullopt;
    c.measuredBytes = *bytes;
    c.measuredItemCount = *count;
    c.unexplainedRemainderBytes = *remainder;
    for (const auto& value : items.toArray()) {
        if (!value.isObject()) return std::nullopt;
        auto item = decodeSkippedItem(value.toObject());
        if (!item) return std::nullopt;
        c.skippedItems.push_back(std::move(*item));
    }
    const auto moved = object.value(QStringLiteral("movedFolders"));
    if (moved.isUndefined()) return c;
    if (!moved.isArray()) return std::nullopt;
    for (const auto& value : moved.toArray()) {
        if (!value.isObject()) return std::nullopt;
        const auto from = bytesOf(value.toObject().value(QStringLiteral("from")));
        const auto to = bytesOf(value.toObject().value(QStringLiteral("to")));
        if (!from || !to) return std::nullopt;
        c.movedFolders.push_back({*from, *to});
    }
    return c;
}

}  // namespace CoverageCoding

}  // namespace brackwyn
