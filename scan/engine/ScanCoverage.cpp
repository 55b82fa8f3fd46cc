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

}  // namespace

QJsonObject encode(const SkippedItem& item)
{
    QJsonObject o;
    o.insert(QStringLiteral("path"), QString::fromLatin1(item.path.data(), static_cast<qsizetype>(item.path.size())));
    const auto reason = rawValue(item.reason);
    o.insert(QStringLiteral("reason"), QString::fromLatin1(reason.data(), static_cast<qsizetype>(reason.size())));
    o.insert(QStringLiteral("timestamp"), secondsSince1970(item.timestamp));
    return o;
}

std::optional<SkippedItem> decodeSkippedItem(const QJsonObject& object)
{
    const auto path = object.value(QStringLiteral("path"));
    const auto reason = object.value(QStringLiteral("reason"));
    const auto timestamp = object.value(QStringLiteral("timestamp"));
    if (!path.isString() || !reason.isString() || !timestamp.isDouble()) return std::nullopt;
    const QString pathText = path.toString();
    // Only Latin-1 code points can stand for bytes.
    for (QChar c : pathText)
        if (c.unicode() > 0xFF) return std::nullopt;
    const auto parsedReason = permissionDenialReasonFromRaw(reason.toString().toStdString());
    if (!parsedReason) return std::nullopt;
    const QByteArray bytes = pathText.toLatin1();
    return SkippedItem{std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), *parsedReason,
                       fromSeconds(timestamp.toDouble())};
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
    return c;
}

}  // namespace CoverageCoding

}  // namespace brackwyn
